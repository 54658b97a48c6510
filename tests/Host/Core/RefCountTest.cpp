/*
 * Checks that intrusive pointers keep an exact count on a RefCounted object and destroy it once,
 * on one thread and on several. Counted reports its destruction through an outside counter, which
 * can still be read after the object is gone.
 */
#include <Core/IRefCountable.h>
#include <Core/RefCounted.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct ICounted : Orvane::IRefCountable {};

struct Counted : Orvane::RefCounted<ICounted> {
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    int* m_destroyed;
};

} // namespace

TEST(RefCount, IntrusivePointerOwnsExactlyOnce) {
    int destroyed = 0;
    {
        auto p = Orvane::MakeRefCounted<Counted>(&destroyed);
        EXPECT_EQ(p->GetRefCount(), 1u);
        boost::intrusive_ptr<ICounted const> q = p;
        EXPECT_EQ(p->GetRefCount(), 2u);
        q.reset();
        EXPECT_EQ(p->GetRefCount(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCount, ConcurrentReferencesNeitherLeakNorDoubleFree) {
    int destroyed = 0;
    {
        auto p = Orvane::MakeRefCounted<Counted>(&destroyed);
        std::vector<std::thread> threads;
        // Each lambda holds its own reference while 8 threads make 80000 short-lived copies. A
        // count that is not atomic would probably end up wrong.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([p] {
                for (int i = 0; i < 10000; ++i) {
                    boost::intrusive_ptr<Counted> copy = p;
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(p->GetRefCount(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}
