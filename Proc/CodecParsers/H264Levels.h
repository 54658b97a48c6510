#pragma once
// The level limits of H.264 (the columns of Table A-1) by level_idc; the
// H264_SPS getters built on them are declared with the SPS.
#include <cstdint>

namespace Orvane::Proc::CodecParsers {

struct LevelLimits {
    uint32_t MaxMBPS;   // macroblocks per second
    uint32_t MaxFS;     // frame size in macroblocks
    uint32_t MaxDpbMbs; // decoded picture buffer size in macroblocks
    uint32_t MaxBR;     // VCL bit rate of Baseline, Main and Extended, 1000 bits/s

    friend bool operator==(LevelLimits const&, LevelLimits const&) = default;
};

// The row of level_idc, with 9 for level 1b; all zero for a level the table
// lacks.
LevelLimits GetLevelLimits(uint8_t level_idc);

} // namespace Orvane::Proc::CodecParsers
