#pragma once
#include <atomic>

namespace Orvane {

// The reference-count member that reference-counted classes forward to.
// Starts at 0: the first intrusive_ptr takes the first reference.
class RefCountImpl {
public:
    RefCountImpl() = default;
    // A copied object starts with its own count.
    RefCountImpl(RefCountImpl const&) noexcept {}
    RefCountImpl& operator=(RefCountImpl const&) noexcept { return *this; }

    unsigned int AddRefImpl() const noexcept { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    unsigned int GetRefCountImpl() const noexcept { return m_count.load(std::memory_order_acquire); }
    // Returns 0 exactly when the last reference was released.
    unsigned int ReleaseImpl() const noexcept { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    mutable std::atomic<unsigned int> m_count{0};
};

} // namespace Orvane
