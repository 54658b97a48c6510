/*
 * Checks the COM ground that the other code stands on: how an object answers for its interfaces
 * and counts references, and how ComPtr adds, moves and gives up those references. A small class
 * with two interfaces serves as the test object, because its count can be read directly and its
 * destruction is noted in a global counter. The ownership rules run as a table, in which each case
 * performs one operation on an empty pointer and states the count it must leave. Compile-time
 * checks cover what must not compile at all, such as calling Release through a ComPtr.
 */
#include <MFStandIn.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// Shared by the tests in this file, so a test that reads it sets it to 0 first. A plain int is
// enough, as the last reference is dropped on the test's own thread.
int g_destroyed = 0;

// An object with two unrelated interfaces, one of them with a base.
class TwoFaced : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFActivate, IMFShutdown>> {
public:
    ~TwoFaced() override { ++g_destroyed; }
    // These methods exist only to make the class concrete; the tests need its identity and its
    // count, not its behaviour.
    STDMETHODIMP ActivateObject(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP ShutdownObject() override { return S_OK; }
    STDMETHODIMP DetachObject() override { return S_OK; }
    STDMETHODIMP Shutdown() override { return S_OK; }
    STDMETHODIMP GetShutdownStatus(MFSHUTDOWN_STATUS*) override { return E_NOTIMPL; }
};

TEST(ComObject, AnswersItsInterfacesAndTheirBases) {
    g_destroyed = 0;
    {
        ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
        // MakeCom hands over the first reference without adding a second one.
        EXPECT_EQ(object->RefCount(), 1u);

        ComPtr<IUnknown> unknown1, unknown2;
        ComPtr<IMFShutdown> shutdown;
        ComPtr<IMFAttributes> attributes;
        ComPtr<IMFActivate> activate;
        ASSERT_EQ(object.As(&unknown1), S_OK);
        ASSERT_EQ(object.As(&shutdown), S_OK);
        ASSERT_EQ(shutdown.As(&unknown2), S_OK);
        ASSERT_EQ(shutdown.As(&attributes), S_OK);  // base of the other interface
        ASSERT_EQ(object.As(&activate), S_OK);
        // COM identity: IUnknown is the same pointer from every interface.
        EXPECT_EQ(unknown1.Get(), unknown2.Get());
        // IMFActivate derives from IMFAttributes, so the plain upcast and the query must give the
        // same address.
        EXPECT_EQ(static_cast<IMFAttributes*>(activate.Get()), attributes.Get());
        // One for object and one for each of the five pointers filled above. A query that forgot
        // to add its reference would show here.
        EXPECT_EQ(object->RefCount(), 6u);

        ComPtr<IMFTransform> none;
        EXPECT_EQ(object.As(&none), E_NOINTERFACE);
        EXPECT_EQ(none.Get(), nullptr);
        // The missing out pointer is reported even though the interface is not supported either,
        // so that check comes first.
        EXPECT_EQ(object->QueryInterface(IID_IMFTransform, nullptr), E_POINTER);

        // The forwarded store works through either interface.
        activate->SetUINT32(MF_TRANSFORM_FLAGS_Attribute, 4);
        // Set through one interface and read through another, so there must be one store behind
        // both.
        EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_TRANSFORM_FLAGS_Attribute, 0), 4u);
    }
    // By now all the pointers are gone, and the object must have been destroyed exactly once.
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ComObject, CountIsThreadSafe) {
    g_destroyed = 0;
    ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
    // Four threads take and drop 20000 references each. With a count that is not atomic, some of
    // these 80000 pairs would lose an update, and the final count would not be 1.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Declared inside the loop, so each turn gives its reference back before the next
                // one.
                ComPtr<IMFShutdown> copy;
                object.As(&copy);
            }
        });
    // The threads use object by reference, so they must have ended before its count is read and
    // before it is reset.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(object->RefCount(), 1u);
    object.Reset();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(ComPtr, OwnsExactlyOneReference) {
    ComPtr<IMFSample> a;
    ASSERT_EQ(MFCreateSample(a.ReleaseAndGetAddressOf()), S_OK);  // adopts the created reference
    // Holds no reference of its own: it is valid only while some ComPtr keeps the sample alive.
    IMFSample* raw = a.Get();
    // Release answers the count that is left, so taking one reference and giving it back yields
    // the current count unchanged.
    auto count = [&] {
        raw->AddRef();
        return raw->Release();
    };
    EXPECT_EQ(count(), 1u);
    {
        ComPtr<IMFSample> b = a;
        EXPECT_EQ(count(), 2u);
        // The move passes b's reference to c, so the count stays at 2 and b ends up empty.
        ComPtr<IMFSample> c = std::move(b);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(b.Get(), nullptr);
        ComPtr<IMFAttributes> base = c;  // conversion to a base interface
        EXPECT_EQ(count(), 3u);
    }
    EXPECT_EQ(count(), 1u);
    IMFSample* out = nullptr;
    // CopyTo adds a reference for the raw pointer, which no ComPtr will release, hence the
    // explicit Release below.
    a.CopyTo(&out);
    EXPECT_EQ(count(), 2u);
    out->Release();
    // Detach gives up the pointer without releasing it, and Attach takes it back without adding to
    // it. The count is 1 throughout, so losing the raw pointer in between would leak the sample.
    IMFSample* detached = a.Detach();
    EXPECT_EQ(a.Get(), nullptr);
    a.Attach(detached);
    EXPECT_EQ(count(), 1u);
    // The old sample had one reference and is destroyed here, so raw dangles from now on and count
    // must not be called again.
    MFCreateSample(a.ReleaseAndGetAddressOf());  // releases the old sample before the new one is written
    EXPECT_NE(a.Get(), nullptr);
}

// The platform's ownership rules, one operation per case, on an object whose
// count can be read: the count right after the operation, whether the pointer
// then holds the object, and what the operation handed to the caller (which
// the test releases), so that every case ends with only the owner's reference.
struct OwnershipCase {
    // Becomes part of the test's name, so it has to be unique and made of characters that a test
    // name allows.
    char const* name;
    // Starts with `p` empty and the object's count at 1 (the owner's).
    std::function<IUnknown*(ComPtr<IMFActivate>& p, IMFActivate* raw)> operation;
    // Read while p is still in scope, so it is the owner's reference plus what p holds plus what
    // was handed out.
    ULONG countAfter;
    // Whether p still points to the object, which the count alone cannot tell: after Detach the
    // count is 2 but p is empty.
    bool holds;
};

class ComPtrOwnership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(ComPtrOwnership, FollowsThePlatformsRules) {
    g_destroyed = 0;
    {
        ComPtr<TwoFaced> owner = MFStandIn::MakeCom<TwoFaced>();
        IMFActivate* const raw = owner.Get();
        // Lives outside the inner block, so p gives up its reference first and the one handed out
        // is released after it.
        IUnknown* handedOut = nullptr;
        {
            ComPtr<IMFActivate> p;
            handedOut = GetParam().operation(p, raw);
            EXPECT_EQ(owner->RefCount(), GetParam().countAfter);
            EXPECT_EQ(p.Get() == raw, GetParam().holds);
        }
        if (handedOut != nullptr)
            handedOut->Release();
        // Back to the owner's reference alone. A higher count means that the operation leaked one;
        // a lower one that it released too much.
        EXPECT_EQ(owner->RefCount(), 1u);
    }
    EXPECT_EQ(g_destroyed, 1);
}

// Counts add up from the owner's 1. CopyTo, for example, gives 3: the owner, p and the copy handed
// to the caller.
OwnershipCase const kOwnershipCases[] = {
    {"ConstructionFromRawAddsAReference",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = ComPtr<IMFActivate>(raw);
         return nullptr;
     },
     2, true},
    {"AssignmentFromRawAddsAReference",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         return nullptr;
     },
     2, true},
    {"AssigningWhatIsHeldChangesNothing",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         // The second assignment and the one through a reference to p itself must each balance
         // what they add and release, leaving the count at 2.
         p = raw;
         p = raw;
         ComPtr<IMFActivate>& same = p;
         p = same;
         return nullptr;
     },
     2, true},
    {"AttachTakesTheReferenceOver",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         // Attach adds nothing, so the reference it takes over has to be made first. Without this
         // line p would later release the owner's.
         raw->AddRef();
         p.Attach(raw);
         return nullptr;
     },
     2, true},
    {"AttachReleasesWhatWasHeld",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         p.Attach(nullptr);
         return nullptr;
     },
     1, false},
    {"GetAddressOfReleasesNothing",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         EXPECT_EQ(*p.GetAddressOf(), raw);
         return nullptr;
     },
     2, true},
    {"ReleaseAndGetAddressOfReleasesFirst",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         // The slot has to be null before a creating function writes to it, or the old reference
         // would be overwritten and lost.
         EXPECT_EQ(*p.ReleaseAndGetAddressOf(), nullptr);
         return nullptr;
     },
     1, false},
    {"ResetReleasesAndAnswersTheCountLeft",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         // Only the owner's reference remains after the release, so the answer is 1.
         EXPECT_EQ(p.Reset(), 1u);
         EXPECT_EQ(p.Reset(), 0u);  // nothing held
         return nullptr;
     },
     1, false},
    {"DetachHandsTheReferenceOn",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         // The reference moves from p to the caller: still 2 in all, although p is empty.
         return p.Detach();
     },
     2, false},
    {"CopyToHandsOutAReferenceOfItsOwn",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         IMFActivate* copy = nullptr;
         EXPECT_EQ(p.CopyTo(&copy), S_OK);
         EXPECT_EQ(copy, raw);
         return copy;
     },
     3, true},
    {"CopyToAnotherInterfaceQueries",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         IMFShutdown* shutdown = nullptr;
         EXPECT_EQ(p.CopyTo(&shutdown), S_OK);
         return shutdown;
     },
     3, true},
    {"AsQueriesAndReleasesWhatTheTargetHeld",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         ComPtr<IMFShutdown> shutdown;
         EXPECT_EQ(p.As(&shutdown), S_OK);
         EXPECT_EQ(p.As(&shutdown), S_OK);  // the first answer is released
         // The owner, p and shutdown make 3; if the second As had not released the first answer,
         // it would be 4. The downcast is valid because raw came from a TwoFaced. The local
         // pointer then goes, which leaves the 2 expected below.
         EXPECT_EQ(static_cast<TwoFaced*>(raw)->RefCount(), 3u);
         return nullptr;
     },
     2, true},
    {"AsFailingLeavesTheTargetEmpty",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         p = raw;
         ComPtr<IMFTransform> none;
         EXPECT_EQ(p.As(&none), E_NOINTERFACE);
         EXPECT_FALSE(none);
         return nullptr;
     },
     2, true},
    {"MoveLeavesTheSourceEmpty",
     [](ComPtr<IMFActivate>& p, IMFActivate* raw) -> IUnknown* {
         ComPtr<IMFActivate> source(raw);
         p = std::move(source);
         EXPECT_FALSE(source);  // NOLINT: a moved-from pointer is empty
         return nullptr;
     },
     2, true},
    {"MoveToABaseInterfaceKeepsTheOneReference",
     [](ComPtr<IMFActivate>&, IMFActivate* raw) -> IUnknown* {
         ComPtr<IMFActivate> source(raw);
         ComPtr<IMFAttributes> base(std::move(source));
         EXPECT_FALSE(source);  // NOLINT: a moved-from pointer is empty
         EXPECT_EQ(base.Get(), static_cast<IMFAttributes*>(raw));
         // Detached so that the moved reference outlives base and reaches the test, which releases
         // it. The pointer under test is not used here and stays empty.
         return base.Detach();
     },
     2, false},
};
// The last argument names each test after its case instead of its index, so a failure shows at
// once which rule broke.
INSTANTIATE_TEST_SUITE_P(Cases, ComPtrOwnership, ::testing::ValuesIn(kOwnershipCases),
                         [](auto const& info) { return std::string(info.param.name); });

// What code written against the platform's header may and may not do.
template <class P>
concept CountsThroughArrow = requires(P p) { p->AddRef(); };
template <class P>
concept ReleasesThroughArrow = requires(P p) { p->Release(); };
static_assert(!CountsThroughArrow<ComPtr<IMFSample>> && !ReleasesThroughArrow<ComPtr<IMFSample>>,
              "the pointer owns the count: AddRef and Release are not reachable through it");
// The counterpart to the check above: a raw pointer satisfies the concept, so the refusal comes
// from ComPtr and not from a concept that is never met.
static_assert(CountsThroughArrow<IMFSample*>);
static_assert(std::is_constructible_v<ComPtr<IMFAttributes>, ComPtr<IMFSample> const&>);
static_assert(!std::is_constructible_v<ComPtr<IMFSample>, ComPtr<IMFAttributes> const&>,
              "no conversion down the interface tree: that is what As is for");
// On a const pointer the address leads to a const slot, so it cannot be used to overwrite what is
// held.
static_assert(std::is_same_v<decltype(std::declval<ComPtr<IMFSample> const&>().GetAddressOf()), IMFSample* const*>);

TEST(ComPtr, InterfaceIdsFollowTheTypes) {
    EXPECT_TRUE(IsEqualGUID(__uuidof(IMFSample), IID_IMFSample));
    // Only the type of the expression matters to __uuidof, so the null pointer is never read.
    IMFTransform* transform = nullptr;
    EXPECT_TRUE(IsEqualGUID(__uuidof(*transform), IID_IMFTransform));

    ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
    ComPtr<IMFShutdown> shutdown;
    // IID_PPV_ARGS derives the interface id from the pointer's type, so the id and the target
    // cannot disagree.
    ASSERT_EQ(object->QueryInterface(IID_PPV_ARGS(shutdown.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(static_cast<IMFShutdown*>(object.Get()), shutdown.Get());
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(shutdown.AsIID(IID_IUnknown, &unknown), S_OK);
    // object, shutdown and unknown hold one each.
    EXPECT_EQ(object->RefCount(), 3u);
}

TEST(ComPtr, ComparesByObject) {
    ComPtr<TwoFaced> object = MFStandIn::MakeCom<TwoFaced>();
    ComPtr<IMFActivate> activate = object;
    // A second object of the same class, so the comparison has to go by identity and not by type.
    ComPtr<IMFActivate> other = MFStandIn::MakeCom<TwoFaced>();
    ComPtr<IMFActivate> none;
    EXPECT_TRUE(activate == object);
    EXPECT_TRUE(activate != other);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(nullptr != activate);
    EXPECT_FALSE(none);
    EXPECT_TRUE(activate);
}

} // namespace
