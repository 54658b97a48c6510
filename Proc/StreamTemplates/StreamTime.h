#pragma once
#include <cstdint>
#include <limits>

namespace Orvane::Proc::StreamTime {

// A position, timestamp or duration that is not known.
inline constexpr std::int64_t None = std::numeric_limits<std::int64_t>::min();

// The end time of an item: its timestamp plus its duration when both are
// known, else None. The sum saturates instead of overflowing, and a sum that
// would land on None stops one above it, so a known time never turns into
// "no time".
constexpr std::int64_t EndOf(std::int64_t timestamp, std::int64_t duration) noexcept {
    if (timestamp == None || duration == None)
        return None;
    std::int64_t end = 0;
    if (__builtin_add_overflow(timestamp, duration, &end))
        return duration > 0 ? std::numeric_limits<std::int64_t>::max() : None + 1;
    return end == None ? None + 1 : end;
}

} // namespace Orvane::Proc::StreamTime
