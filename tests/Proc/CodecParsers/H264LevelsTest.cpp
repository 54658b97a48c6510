/*
 * Checks the limits that follow from an H.264 level and how an H264_SPS combines them with its
 * profile, flags and picture size. GetLevelLimits is tested first as a plain table; the getters on
 * the SPS then build on it, so a level outside the table shows up in them as 0. Sps builds a
 * minimal parameter set, and each case changes only the fields it is about.
 */
#include "Proc/CodecParsers/H264Levels.h"

#include "Proc/CodecParsers/H264CodecParams.h"

#include <Conf/IFormatCodecVideo.h>

#include <gtest/gtest.h>

namespace Orvane::Proc::CodecParsers {
namespace {

using Video = Orvane::Conf::IFormatCodecVideo;

TEST(H264Levels, TableA1) {
    struct Row {
        uint8_t level_idc;
        // In order: macroblocks per second, macroblocks per frame, macroblocks in the decoded
        // picture buffer, and the bitrate before any profile factor. Levels missing from the table
        // must give an all-zero value.
        LevelLimits limits;
    };
    // The standard's Table A-1, every row, and levels it lacks.
    Row const rows[] = {
        {9, {1485, 99, 396, 128}},          {10, {1485, 99, 396, 64}},
        {11, {3000, 396, 900, 192}},        {12, {6000, 396, 2376, 384}},
        {13, {11880, 396, 2376, 768}},      {20, {11880, 396, 2376, 2000}},
        {21, {19800, 792, 4752, 4000}},     {22, {20250, 1620, 8100, 4000}},
        {30, {40500, 1620, 8100, 10000}},   {31, {108000, 3600, 18000, 14000}},
        {32, {216000, 5120, 20480, 20000}}, {40, {245760, 8192, 32768, 20000}},
        {41, {245760, 8192, 32768, 50000}}, {42, {522240, 8704, 34816, 50000}},
        {50, {589824, 22080, 110400, 135000}}, {51, {983040, 36864, 184320, 240000}},
        {52, {2073600, 36864, 184320, 240000}}, {60, {4177920, 139264, 696320, 240000}},
        {61, {8355840, 139264, 696320, 480000}}, {62, {16711680, 139264, 696320, 800000}},
        {0, {}}, {8, {}}, {14, {}}, {19, {}}, {63, {}}, {255, {}},
    };
    // The cast makes a failure print the level as a number; a uint8_t would be streamed as a
    // character.
    for (auto const& row : rows)
        EXPECT_EQ(GetLevelLimits(row.level_idc), row.limits) << int(row.level_idc);
}

// Takes sizes as counts and stores them minus one, as the syntax does, so both must be at least 1.
// With frameMbsOnly false the height counts pairs of field rows, and 34 units make 68 rows of
// macroblocks.
H264_SPS Sps(uint8_t profile, uint8_t level, uint16_t widthMbs, uint16_t heightMapUnits, bool frameMbsOnly = true) {
    H264_SPS sps{};
    sps.profile_idc = profile;
    sps.level_idc = level;
    sps.pic_width_in_mbs_minus1 = widthMbs - 1;
    sps.pic_height_in_map_units_minus1 = heightMapUnits - 1;
    sps.frame_mbs_only_flag = frameMbsOnly;
    return sps;
}

TEST(H264Levels, Level1bAndTheLimitGetters) {
    auto main = Sps(77, 11, 11, 9);
    // For Main, level_idc 11 with this flag means level 1b, which the table holds as 9. High
    // ignores the flag and stays at 11; it states 1b by a level_idc of 9, as the later lines
    // check.
    main.constraint_set3_flag = 1;
    EXPECT_EQ(main.GetLevel(), 9);
    EXPECT_EQ(main.GetMaxMBPS(), 1485u);
    EXPECT_EQ(main.GetMaxFS(), 99u);
    EXPECT_EQ(main.GetMaxDpbMbs(), 396u);
    auto high = main;
    high.profile_idc = 100;
    EXPECT_EQ(high.GetLevel(), 11);
    EXPECT_EQ(high.GetMaxMBPS(), 3000u);
    high.level_idc = 9;
    EXPECT_EQ(high.GetLevel(), 9);
    auto plain = main;
    plain.constraint_set3_flag = 0;
    EXPECT_EQ(plain.GetLevel(), 11);
}

TEST(H264Levels, MaxBitrateByProfileName) {
    // Level 4.1 has a base of 50000, scaled by 5/4 for High, 3 for High 10, and 4 for High 4:2:2
    // and 4:4:4. The factor follows the name passed in, not the SPS's own profile, which is 100
    // throughout. A name that isn't recognised gives 0.
    auto const sps = Sps(100, 41, 120, 68);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_BASELINE), 50000u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_MAIN), 50000u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_EXTENDED), 50000u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_HIGH), 62500u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_HIGH10), 150000u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_HIGH422), 200000u);
    EXPECT_EQ(sps.GetMaxBitrate(Video::TAG_X264_PROFILE_HIGH444), 200000u);
    EXPECT_EQ(sps.GetMaxBitrate(""), 0u);
    EXPECT_EQ(sps.GetMaxBitrate("High"), 0u);
    // Level 1.1 High: 192 x 5 / 4.
    EXPECT_EQ(Sps(100, 11, 11, 9).GetMaxBitrate(Video::TAG_X264_PROFILE_HIGH), 240u);
    EXPECT_EQ(Sps(100, 14, 11, 9).GetMaxBitrate(Video::TAG_X264_PROFILE_MAIN), 0u);
}

TEST(H264Levels, ReorderDepth) {
    struct Case {
        char const* what;
        H264_SPS sps;
        uint32_t frames;
    };
    // Takes the SPS by value, so a change for one case doesn't leak into hd or the other cases.
    auto with = [](H264_SPS sps, auto change) {
        change(sps);
        return sps;
    };
    // 120 x 68 is 8160 macroblocks, so the 32768 of level 4.1 hold 4 whole frames. That is the
    // answer when nothing else limits reordering.
    auto const hd = Sps(100, 41, 120, 68);
    Case const cases[] = {
        {"1080p at 4.1: 32768 / 8160", hd, 4},
        {"1080i at 4.1, 34 map units of field pairs", Sps(100, 41, 120, 34, false), 4},
        {"VUI says 2", with(hd, [](H264_SPS& s) {
             s.vui_parameters_present_flag = 1;
             s.vui.bitstream_restriction_flag = 1;
             s.vui.max_num_reorder_frames = 2;
         }), 2},
        {"VUI says more than the buffer holds", with(hd, [](H264_SPS& s) {
             // The stream claims 9, but the buffer holds 4, so the smaller number wins.
             s.vui_parameters_present_flag = 1;
             s.vui.bitstream_restriction_flag = 1;
             s.vui.max_num_reorder_frames = 9;
         }), 4},
        {"restriction without a VUI", with(hd, [](H264_SPS& s) {
             // vui_parameters_present_flag stays 0, so the values in vui don't count and the depth
             // falls back to the buffer size.
             s.vui.bitstream_restriction_flag = 1;
             s.vui.max_num_reorder_frames = 2;
         }), 4},
        {"picture order type 2", with(hd, [](H264_SPS& s) { s.pic_order_cnt_type = 2; }), 0},
        {"level outside the table", Sps(100, 14, 120, 68), 0},
        {"QCIF at 3.0: 8100 / 99, at most 16", Sps(77, 30, 11, 9), 16},
        {"720p at 3.1: 18000 / 3600", Sps(100, 31, 80, 45), 5},
        {"High 10 Intra", with(Sps(110, 41, 120, 68), [](H264_SPS& s) { s.constraint_set3_flag = 1; }), 0},
        {"High 10 Intra with restriction", with(Sps(110, 41, 120, 68), [](H264_SPS& s) {
             // An intra-only profile needs no reordering and gives 0 by default, but a number
             // stated in the VUI takes precedence over that.
             s.constraint_set3_flag = 1;
             s.vui_parameters_present_flag = 1;
             s.vui.bitstream_restriction_flag = 1;
             s.vui.max_num_reorder_frames = 1;
         }), 1},
        {"Main with constraint_set3_flag is not intra", with(Sps(77, 41, 120, 68), [](H264_SPS& s) {
             // The flag marks intra-only streams for profiles such as High 10; for Main it
             // doesn't, so the full depth of 4 remains.
             s.constraint_set3_flag = 1;
         }), 4},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.sps.GetMaxNumReorderFrames(), c.frames) << c.what;
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
