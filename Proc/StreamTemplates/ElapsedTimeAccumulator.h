#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace Orvane::Proc {

// Scoped timer: adds the monotonic nanoseconds between its construction and
// its destruction to a counter, also when the scope ends by an exception.
//
// The counter is updated with one atomic read-modify-write, so that a reader on
// another thread (statistics queried while a pump runs) never sees a torn
// value; such a reader loads it through std::atomic_ref as well.
class ElapsedTimeAccumulator {
public:
    explicit ElapsedTimeAccumulator(std::int64_t& counter) noexcept
        : m_counter(counter), m_start(std::chrono::steady_clock::now()) {}

    ~ElapsedTimeAccumulator() {
        auto const elapsed = std::chrono::steady_clock::now() - m_start;
        std::atomic_ref<std::int64_t>(m_counter).fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count(), std::memory_order_relaxed);
    }

    ElapsedTimeAccumulator(ElapsedTimeAccumulator const&) = delete;
    ElapsedTimeAccumulator& operator=(ElapsedTimeAccumulator const&) = delete;

private:
    std::int64_t& m_counter;
    std::chrono::steady_clock::time_point const m_start;
};

} // namespace Orvane::Proc
