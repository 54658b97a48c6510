/*
 * Turns the level and profile codes of a sequence parameter set into the limits they imply. Each
 * getter passes GetLevel's answer, in which level 1b is 9 however it was coded, to a linear search
 * of one constant table and takes a column of the row found. The bit rate is then scaled by
 * profile name, and the reorder depth comes from dividing the picture buffer by the frame size. A
 * level without a row yields zeros, so its limits come out as 0 rather than as an error.
 */
#include "Proc/CodecParsers/H264Levels.h"

#include "Proc/CodecParsers/H264CodecParams.h"

#include <Conf/IFormatCodecVideo.h>

#include <algorithm>
#include <array>

namespace Orvane::Proc::CodecParsers {

namespace {

struct LevelRow {
    uint8_t level_idc;
    LevelLimits limits;
};

constexpr std::array<LevelRow, 20> kLevels{{
    {9, {1485, 99, 396, 128}},
    {10, {1485, 99, 396, 64}},
    {11, {3000, 396, 900, 192}},
    {12, {6000, 396, 2376, 384}},
    {13, {11880, 396, 2376, 768}},
    {20, {11880, 396, 2376, 2000}},
    {21, {19800, 792, 4752, 4000}},
    {22, {20250, 1620, 8100, 4000}},
    {30, {40500, 1620, 8100, 10000}},
    {31, {108000, 3600, 18000, 14000}},
    {32, {216000, 5120, 20480, 20000}},
    {40, {245760, 8192, 32768, 20000}},
    {41, {245760, 8192, 32768, 50000}},
    {42, {522240, 8704, 34816, 50000}},
    {50, {589824, 22080, 110400, 135000}},
    {51, {983040, 36864, 184320, 240000}},
    {52, {2073600, 36864, 184320, 240000}},
    {60, {4177920, 139264, 696320, 240000}},
    {61, {8355840, 139264, 696320, 480000}},
    {62, {16711680, 139264, 696320, 800000}},
}};

// The intra-only profiles, whose streams reorder nothing unless their VUI
// says otherwise.
bool IsIntraProfile(uint8_t profileIdc) {
    switch (profileIdc) {
    case 44: case 86: case 100: case 110: case 122: case 244:
        return true;
    default:
        return false;
    }
}

} // namespace

LevelLimits GetLevelLimits(uint8_t level_idc) {
    for (auto const& row : kLevels)
        if (row.level_idc == level_idc)
            return row.limits;
    return {};
}

uint8_t H264_SPS::GetLevel() const {
    // Level 1b of the Baseline, Main and Extended profiles is level_idc 11
    // with constraint_set3_flag; the other profiles code it as 9.
    bool const constrained = profile_idc == 66 || profile_idc == 77 || profile_idc == 88;
    // Such a stream gets a MaxBR of 128 from the row for 9; left at 11 it would get 192.
    if (constrained && level_idc == 11 && constraint_set3_flag)
        return 9;
    return level_idc;
}

uint32_t H264_SPS::GetMaxMBPS() const {
    return GetLevelLimits(GetLevel()).MaxMBPS;
}

uint32_t H264_SPS::GetMaxFS() const {
    return GetLevelLimits(GetLevel()).MaxFS;
}

uint32_t H264_SPS::GetMaxDpbMbs() const {
    return GetLevelLimits(GetLevel()).MaxDpbMbs;
}

uint32_t H264_SPS::GetMaxBitrate(std::string const& profileName) const {
    using Video = Orvane::Conf::IFormatCodecVideo;
    uint32_t const maxBR = GetLevelLimits(GetLevel()).MaxBR;
    // cpbBrVclFactor of Table A-2 over 1000.
    if (profileName == Video::TAG_X264_PROFILE_BASELINE || profileName == Video::TAG_X264_PROFILE_MAIN ||
        profileName == Video::TAG_X264_PROFILE_EXTENDED)
        return maxBR;
    // Multiplied before dividing, since 5 / 4 alone is 1 in integers: level 4 gives 20000 * 5 / 4
    // = 25000.
    if (profileName == Video::TAG_X264_PROFILE_HIGH)
        return maxBR * 5 / 4;
    if (profileName == Video::TAG_X264_PROFILE_HIGH10)
        return maxBR * 3;
    if (profileName == Video::TAG_X264_PROFILE_HIGH422 || profileName == Video::TAG_X264_PROFILE_HIGH444)
        return maxBR * 4;
    return 0;
}

uint32_t H264_SPS::GetMaxNumReorderFrames() const {
    if (pic_order_cnt_type == 2) // output order is decoding order
        return 0;
    // A map unit covers two macroblocks when field coding is allowed. A 1920x1088 frame has 8160
    // macroblocks either way, and level 4 then holds 32768 / 8160 = 4 frames.
    auto const frameMbs = static_cast<uint32_t>(PicSizeInMapUnits() * (frame_mbs_only_flag ? 1u : 2u));
    uint32_t const maxDpbFrames = std::min<uint32_t>(16, GetLevelLimits(GetLevel()).MaxDpbMbs / frameMbs);
    // The stream's own figure goes before the profile rule below, but it can only lower the limit:
    // 6 with room for 4 frames gives 4.
    if (vui_parameters_present_flag && vui.bitstream_restriction_flag)
        return std::min<uint32_t>(maxDpbFrames, vui.max_num_reorder_frames);
    // With these profiles the flag marks intra-only coding; with 66, 77 and 88 GetLevel takes it
    // for level 1b.
    if (constraint_set3_flag && IsIntraProfile(profile_idc))
        return 0;
    return maxDpbFrames;
}

} // namespace Orvane::Proc::CodecParsers
