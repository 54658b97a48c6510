#pragma once
// What the audio and the video stream encoders share in their statistics:
// the counters the pump writes while GetStatistic reads them from any thread
// (every access one atomic operation), and the node made of the record.
#include <Core/PerformanceTimer.h>
#include <Core/Property.h>
#include <Processing/MediaType.h>
#include <Processing/Statistics.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Orvane::Proc::Codec {

inline std::int64_t LoadCounter(std::int64_t const& counter) {
    return std::atomic_ref<std::int64_t const>(counter).load(std::memory_order_relaxed);
}

inline void AddToCounter(std::int64_t& counter, std::int64_t amount) {
    std::atomic_ref<std::int64_t>(counter).fetch_add(amount, std::memory_order_relaxed);
}

// The node of a stream encoder's statistics: the record (code 9, encoding
// work) with the encoding time and packet count read once each, and the
// codec id as its PerformanceTimer::CODEC child.
inline Core::Property MakeEncoderStatistics(std::string name, std::int64_t const& encodeTime,
                                            std::int64_t const& packetCount, MediaType mediaType,
                                            std::string implName, std::string const& codecId) {
    Statistics::StatisticInfo info;
    info.name = std::move(name);
    info.time = LoadCounter(encodeTime);
    info.count = LoadCounter(packetCount);
    info.code = 9;
    info.mediaType = mediaType;
    info.implName = std::move(implName);
    Core::Property node = Statistics::MakeStatistics(info);
    node.SetChild(Core::PerformanceTimer::CODEC, codecId);
    return node;
}

} // namespace Orvane::Proc::Codec
