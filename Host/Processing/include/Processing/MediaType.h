#pragma once
#include <cstdint>

namespace Orvane {

// The kind of media a stream or packet carries.
enum class MediaType : std::int32_t {
    Unknown = 0,
    Video = 1,
    Audio = 2,
    Subtitle = 3,
};

} // namespace Orvane
