#pragma once
#include <Conf/PixelFormat.h>

#include <cstdint>

namespace Orvane::Conf {

// The shape of a picture. The first two fields are its dimensions in pixels.
struct FrameInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixFmt pixelFormat = PIX_FMT_NONE;
    std::int32_t sampleAspectNum = 1;  // pixel aspect ratio
    std::int32_t sampleAspectDen = 1;
    bool interlaced = false;

    friend bool operator==(FrameInfo const&, FrameInfo const&) = default;
};

} // namespace Orvane::Conf
