#pragma once
// Pixel formats, numbered exactly as FFmpeg's AVPixelFormat numbers them, so a
// PixFmt goes to libavutil unchanged. Only the commonly used formats are named;
// every other AVPixelFormat value is a valid PixFmt too.
#include <cstdint>

namespace Orvane {

enum PixFmt : std::int32_t {
    PIX_FMT_NONE = -1,
    PIX_FMT_YUV420P = 0,
    PIX_FMT_YUYV422 = 1,
    PIX_FMT_RGB24 = 2,
    PIX_FMT_BGR24 = 3,
    PIX_FMT_YUV422P = 4,
    PIX_FMT_YUV444P = 5,
    PIX_FMT_GRAY8 = 8,
    PIX_FMT_YUVJ420P = 12,
    PIX_FMT_UYVY422 = 15,
    PIX_FMT_NV12 = 23,
    PIX_FMT_NV21 = 24,
    PIX_FMT_ARGB = 25,
    PIX_FMT_RGBA = 26,
    PIX_FMT_ABGR = 27,
    PIX_FMT_BGRA = 28,
    PIX_FMT_GRAY16LE = 30,
    PIX_FMT_YUVA420P = 33,
    PIX_FMT_RGB48LE = 35,
    PIX_FMT_YUV420P10LE = 62,
    PIX_FMT_YUV422P10LE = 64,
    PIX_FMT_YUV444P10LE = 68,
    PIX_FMT_NV16 = 101,
    PIX_FMT_AYUV64LE = 156,
    PIX_FMT_P010LE = 159,
    PIX_FMT_P016LE = 170,
    PIX_FMT_GBRPF32LE = 176,
    PIX_FMT_NV24 = 189,
    PIX_FMT_Y210LE = 193,
    PIX_FMT_X2RGB10LE = 194,
    PIX_FMT_P210LE = 199,
    PIX_FMT_P410LE = 201,
};

namespace Conf {
using Orvane::PixFmt;
}

} // namespace Orvane
