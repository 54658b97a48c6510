#pragma once
#include <string>

namespace Orvane::Core {

// Names of the performance counters that statistics nodes carry.
struct PerformanceTimer {
    static inline std::string const CODEC = "Codec";
};

} // namespace Orvane::Core
