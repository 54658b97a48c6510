// HEVC profile/tier/level, HRD and VUI decoders and the VPS, on hand-written
// bits: the edges of their syntax, their refusals and the VUI's handling of
// encoders that leave the default display window flag out.
#include "HEVCParamSetsTestSupport.h"

#include <gtest/gtest.h>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Position;
using Testing::ReaderOver;
using Testing::Syntax;
using Testing::SyntaxWriter;
using Testing::Unit;
using Testing::WarningCounter;
using Testing::WriteVPS;

constexpr char kWindowWarning[] = "Invalid default display window";

// --- profile, tier and level ----------------------------------------------

// One general entry: profile_idc and the 32 compatibility flags as given,
// then progressive 1, interlaced 0, non-packed 0, frame-only 1 and the 44
// bits of the profile-dependent part as given.
void WriteEntry(H26xBitstreamBuilder& b, uint32_t profileIdc, uint32_t compatibility, uint64_t rest44 = 0) {
    b.AppendU64(0, 2);
    b.AppendBit(false);
    b.AppendU64(profileIdc, 5);
    b.AppendU64(compatibility, 32);
    b.AppendU64(0x9, 4);
    b.AppendU64(rest44, 44);
}

TEST(HEVCPTL, PackedBytesAndLevel) {
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) {
        WriteEntry(b, 1, 0x60000000);
        b.AppendU64(93, 8);
    });
    HEVC_PTL ptl{};
    ptl.Decode(reader, 0);
    EXPECT_EQ(ptl.general.profile_idc, 1);
    EXPECT_EQ(ptl.general.profile_compatibility_bytes, (std::array<uint8_t, 4>{0x60, 0, 0, 0}));
    EXPECT_EQ(ptl.general.constraint_bytes, (std::array<uint8_t, 6>{0x90, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ptl.general.profile_compatibility_flag[1] && ptl.general.profile_compatibility_flag[2]);
    EXPECT_EQ(ptl.general.progressive_source_flag, 1);
    EXPECT_EQ(ptl.general.frame_only_constraint_flag, 1);
    EXPECT_EQ(ptl.general.level_idc, 93);
    EXPECT_EQ(reader.BitsLeft(), 0u);
}

// A zero profile_idc takes the first compatibility flag from 1 up; the
// profile-dependent bits then follow that profile's layout.
TEST(HEVCPTL, ZeroProfileTakesFirstCompatibleProfile) {
    struct Case {
        uint32_t compatibility;
        uint64_t rest44;
        uint8_t profile;
        char const* flag;
    };
    // Profile 2: 7 reserved bits, one_picture_only, 35 reserved, inbld.
    // Profile 4: eight flags, lower_bit_rate, 34 reserved, inbld.
    std::vector<Case> const cases = {
        {0xA0000000, uint64_t{1} << 36, 2, "one_picture_only"},
        {0x88000000, uint64_t{1} << 43, 4, "max_12bit"},
        {0x88000000, uint64_t{1} << 35, 4, "lower_bit_rate"},
        {0x80000000, 0, 0, "none"}, // flag 0 alone never replaces it
    };
    for (auto const& c : cases) {
        BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
            WriteEntry(b, 0, c.compatibility, c.rest44);
            b.AppendU64(30, 8);
        });
        HEVC_PTL ptl{};
        ptl.Decode(reader, 0);
        HEVC_PTLEntry const& e = ptl.general;
        EXPECT_EQ(e.profile_idc, c.profile) << c.flag;
        EXPECT_EQ(e.one_picture_only_constraint_flag, std::string(c.flag) == "one_picture_only") << c.flag;
        EXPECT_EQ(e.max_12bit_constraint_flag, std::string(c.flag) == "max_12bit") << c.flag;
        EXPECT_EQ(e.lower_bit_rate_constraint_flag, std::string(c.flag) == "lower_bit_rate") << c.flag;
        EXPECT_EQ(e.level_idc, 30) << c.flag;
    }
}

TEST(HEVCPTL, TooShort) {
    auto const decode = [](size_t bits, uint8_t maxSubLayersMinus1) {
        BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
            WriteEntry(b, 1, 0x60000000);
            b.AppendU64(0xFFFFFF, 24);
        });
        std::vector<uint8_t> bytes(reader.ShowBytes(12), reader.ShowBytes(12) + 12);
        BitsReader cut(bytes.data(), bytes.size());
        cut.SkipBits(96 - bits);
        HEVC_PTL ptl{};
        return BitstreamError([&] { ptl.Decode(cut, maxSubLayersMinus1); });
    };
    // 96 bits hold the general entry and its level; the entry alone needs 88.
    EXPECT_EQ(decode(96, 0), std::nullopt);
    EXPECT_EQ(decode(95, 0), "PTL information too short");
    EXPECT_EQ(decode(87, 0), "PTL information too short");
    // With sub-layers the level comes with 16 bits of flags and reserved bits.
    EXPECT_EQ(decode(96, 1), "PTL information too short");
}

TEST(HEVCPTL, SubLayersAfterTheirFlagsAndReservedBits) {
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) {
        WriteEntry(b, 2, 0x20000000);
        b.AppendU64(120, 8);
        b.AppendU64(0b11, 2); // sub-layer 0: profile and level
        b.AppendU64(0b01, 2); // sub-layer 1: level only
        b.AppendU64(0, 12);   // six reserved 2-bit fields
        WriteEntry(b, 1, 0x40000000);
        b.AppendU64(90, 8);
        b.AppendU64(60, 8);
        b.AppendU64(0x5, 3); // what follows
    });
    HEVC_PTL ptl{};
    ptl.Decode(reader, 2);
    EXPECT_EQ(ptl.general.profile_idc, 2);
    EXPECT_EQ(ptl.sub_layer_profile_present_flag, (std::array<uint8_t, 7>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ptl.sub_layer_level_present_flag, (std::array<uint8_t, 7>{1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ptl.sub_layer[0].profile_idc, 1);
    EXPECT_EQ(ptl.sub_layer[0].level_idc, 90);
    EXPECT_EQ(ptl.sub_layer[1].profile_idc, 0);
    EXPECT_EQ(ptl.sub_layer[1].level_idc, 60);
    EXPECT_EQ(reader.GetBits<uint8_t>(3), 0x5);
}

TEST(HEVCPTL, WrittenAndReadBack) {
    HEVC_PTL ptl{};
    ptl.general.profile_idc = 4;
    ptl.general.profile_compatibility_flag[4] = 1;
    ptl.general.tier_flag = 1;
    ptl.general.max_12bit_constraint_flag = 1;
    ptl.general.max_422chroma_constraint_flag = 1;
    ptl.general.lower_bit_rate_constraint_flag = 1;
    ptl.general.inbld_flag = 1;
    ptl.general.level_idc = 153;
    ptl.sub_layer_profile_present_flag[2] = 1;
    ptl.sub_layer_level_present_flag[0] = 1;
    ptl.sub_layer[2].profile_idc = 9;
    ptl.sub_layer[2].profile_compatibility_flag[9] = 1;
    ptl.sub_layer[2].max_14bit_constraint_flag = 1;
    ptl.sub_layer[0].level_idc = 63;
    BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) { ptl.Append(b, 3); });
    HEVC_PTL back{};
    back.Decode(reader, 3);
    // The packed bytes are the decoder's own; the rest must come back.
    back.general.profile_compatibility_bytes = {};
    back.general.constraint_bytes = {};
    back.sub_layer[2].profile_compatibility_bytes = {};
    back.sub_layer[2].constraint_bytes = {};
    EXPECT_TRUE(back == ptl);
}

// --- HRD -----------------------------------------------------------------

TEST(HEVCHRD, WithoutCommonInformation) {
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) {
        b.AppendBit(true); // fixed_pic_rate_general_flag
        b.AppendUE(7);     // elemental_duration_in_tc_minus1
        b.AppendUE(1);     // cpb_cnt_minus1
        // NAL sub-layer entries, two CPBs, no sub-picture values
        for (int k = 0; k < 2; ++k) {
            b.AppendUE(100 + k);
            b.AppendUE(200 + k);
            b.AppendBit(k == 1);
        }
    });
    HEVC_HRD hrd{};
    hrd.nal_hrd_parameters_present_flag = 1;
    hrd.sub_pic_hrd_params_present_flag = 1;
    hrd.Decode(reader, false, 0);
    EXPECT_EQ(hrd.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(hrd.vcl_hrd_parameters_present_flag, 0);
    EXPECT_EQ(hrd.sub_pic_hrd_params_present_flag, 0);
    EXPECT_EQ(hrd.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(hrd.au_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(hrd.dpb_output_delay_length_minus1, 23);
    EXPECT_EQ(hrd.fixed_pic_rate_within_cvs_flag[0], 1);
    EXPECT_EQ(hrd.elemental_duration_in_tc_minus1[0], 7);
    EXPECT_EQ(hrd.cpb_cnt_minus1[0], 1);
    EXPECT_EQ(hrd.nal_sub_layer_hrd_parameters[0].bit_rate_value_minus1[1], 101u);
    EXPECT_EQ(hrd.nal_sub_layer_hrd_parameters[0].cpb_size_value_minus1[1], 201u);
    EXPECT_EQ(hrd.nal_sub_layer_hrd_parameters[0].cbr_flag[1], 1);
    EXPECT_EQ(reader.BitsLeft() < 8, true);
}

TEST(HEVCHRD, CpbCount) {
    for (uint32_t cpbCnt : {31u, 32u, 256u}) {
        BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
            b.AppendBit(true);  // nal
            b.AppendBit(true);  // vcl
            b.AppendBit(false); // sub_pic
            b.AppendU64(0, 8 + 15);
            b.AppendBit(false); // fixed_pic_rate_general_flag
            b.AppendBit(false); // fixed_pic_rate_within_cvs_flag
            b.AppendBit(false); // low_delay_hrd_flag
            b.AppendUE(cpbCnt);
            for (uint32_t k = 0; k < 2 * 32; ++k) {
                b.AppendUE(k);
                b.AppendUE(k + 1);
                b.AppendBit(true);
            }
        });
        HEVC_HRD hrd{};
        auto const error = BitstreamError([&] { hrd.Decode(reader, true, 0); });
        if (cpbCnt == 31) {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(hrd.nal_sub_layer_hrd_parameters[0].bit_rate_value_minus1[31], 31u);
            EXPECT_EQ(hrd.vcl_sub_layer_hrd_parameters[0].bit_rate_value_minus1[0], 32u);
            EXPECT_EQ(hrd.vcl_sub_layer_hrd_parameters[0].cpb_size_value_minus1[31], 64u);
        } else {
            EXPECT_EQ(error, "cpb_cnt_minus1 out of range") << cpbCnt;
        }
    }
}

// fixed_pic_rate_general_flag 1: no fixed_pic_rate_within_cvs_flag and no
// low_delay_hrd_flag; low_delay_hrd_flag 1: no cpb_cnt_minus1.
TEST(HEVCHRD, InferredFlags) {
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) {
        b.AppendBit(true); // sub-layer 0: fixed_pic_rate_general_flag
        b.AppendUE(3);     //   elemental_duration_in_tc_minus1
        b.AppendUE(2);     //   cpb_cnt_minus1
        b.AppendBit(false);
        b.AppendBit(false);
        b.AppendBit(true); // sub-layer 1: low_delay_hrd_flag
        b.AppendU64(0x3, 2);
    });
    HEVC_HRD hrd{};
    hrd.Decode(reader, false, 1);
    EXPECT_EQ(hrd.fixed_pic_rate_within_cvs_flag[0], 1);
    EXPECT_EQ(hrd.low_delay_hrd_flag[0], 0);
    EXPECT_EQ(hrd.elemental_duration_in_tc_minus1[0], 3);
    EXPECT_EQ(hrd.cpb_cnt_minus1[0], 2);
    EXPECT_EQ(hrd.low_delay_hrd_flag[1], 1);
    EXPECT_EQ(hrd.cpb_cnt_minus1[1], 0);
    EXPECT_EQ(reader.GetBits<uint8_t>(2), 0x3);
}

HEVC_HRD FullHrd() {
    HEVC_HRD hrd{};
    hrd.nal_hrd_parameters_present_flag = 1;
    hrd.vcl_hrd_parameters_present_flag = 1;
    hrd.sub_pic_hrd_params_present_flag = 1;
    hrd.tick_divisor_minus2 = 200;
    hrd.du_cpb_removal_delay_increment_length_minus1 = 17;
    hrd.sub_pic_cpb_params_in_pic_timing_sei_flag = 1;
    hrd.dpb_output_delay_du_length_minus1 = 9;
    hrd.bit_rate_scale = 3;
    hrd.cpb_size_scale = 5;
    hrd.cpb_size_du_scale = 7;
    hrd.initial_cpb_removal_delay_length_minus1 = 22;
    hrd.au_cpb_removal_delay_length_minus1 = 21;
    hrd.dpb_output_delay_length_minus1 = 20;
    hrd.fixed_pic_rate_general_flag[1] = 1;
    hrd.fixed_pic_rate_within_cvs_flag[1] = 1;
    hrd.elemental_duration_in_tc_minus1[1] = 1000;
    hrd.cpb_cnt_minus1 = {1, 2};
    for (size_t i = 0; i < 2; ++i)
        for (size_t k = 0; k <= hrd.cpb_cnt_minus1[i]; ++k) {
            for (auto* s : {&hrd.nal_sub_layer_hrd_parameters[i], &hrd.vcl_sub_layer_hrd_parameters[i]}) {
                s->bit_rate_value_minus1[k] = static_cast<uint32_t>(1000 * i + k);
                s->cpb_size_value_minus1[k] = static_cast<uint32_t>(2000 * i + k);
                s->cpb_size_du_value_minus1[k] = static_cast<uint32_t>(3000 * i + k);
                s->bit_rate_du_value_minus1[k] = static_cast<uint32_t>(4000 * i + k);
                s->cbr_flag[k] = static_cast<uint8_t>(k & 1);
            }
        }
    return hrd;
}

TEST(HEVCHRD, WrittenAndReadBack) {
    HEVC_HRD const hrd = FullHrd();
    BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) { hrd.Append(b, true, 1); });
    HEVC_HRD back{};
    back.Decode(reader, true, 1);
    EXPECT_TRUE(back == hrd);
}

// --- VUI -----------------------------------------------------------------

// A VUI with an empty shared head and the three flags after it, then what f
// writes; lead zero bits come first (the reader is left after them), so that
// the VUI can end exactly at the end of the reader.
template <class F>
BitsReader VuiBits(size_t lead, F&& f) {
    BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
        b.AppendU64(0, lead);
        b.AppendU64(0, 4); // no aspect ratio, overscan, signal type, chroma location
        b.AppendU64(0, 3); // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag
        f(b);
    });
    reader.SkipBits(lead);
    return reader;
}

TEST(HEVCVUI, TimingValues) {
    WarningCounter warnings(kWindowWarning);
    BitsReader reader = VuiBits(0, [](H26xBitstreamBuilder& b) {
        b.AppendBit(false); // default_display_window_flag
        b.AppendBit(true);  // vui_timing_info_present_flag
        b.AppendU64(1001, 32);
        b.AppendU64(60000, 32);
        b.AppendBit(true);
        b.AppendUE(4);
        b.AppendBit(false); // vui_hrd_parameters_present_flag
        b.AppendBit(false); // bitstream_restriction_flag
        b.AppendU64(0xA5, 8);
    });
    HEVC_VUI vui{};
    vui.Decode(reader, 0);
    EXPECT_EQ(vui.vui_num_units_in_tick, 1001u);
    EXPECT_EQ(vui.vui_time_scale, 60000u);
    EXPECT_EQ(vui.vui_poc_proportional_to_timing_flag, 1);
    EXPECT_EQ(vui.vui_num_ticks_poc_diff_one_minus1, 4u);
    EXPECT_EQ(warnings.count(), 0);
    EXPECT_EQ(reader.GetBits<uint8_t>(8), 0xA5);
}

// A 1 and twenty 0 bits where default_display_window_flag stands would be a
// window whose first offset has a 41-bit code; with 68 or more bits left it
// is taken for an encoder that left the flag out.
TEST(HEVCVUI, ImplausibleWindowIsTakenAsAbsent) {
    WarningCounter warnings(kWindowWarning);
    BitsReader reader = VuiBits(5, [](H26xBitstreamBuilder& b) {
        b.AppendBit(true);      // vui_timing_info_present_flag
        b.AppendU64(2048, 32);  // vui_num_units_in_tick: twenty 0 bits first
        b.AppendU64(25, 32);    // vui_time_scale
        b.AppendU64(0, 3);      // poc proportional, HRD, restrictions
        b.AppendU64(0x80, 8);   // the rest of the SPS: 76 bits from the window on
    });
    HEVC_VUI vui{};
    vui.Decode(reader, 0);
    EXPECT_EQ(vui.default_display_window_flag, 0);
    EXPECT_EQ(vui.vui_timing_info_present_flag, 1);
    EXPECT_EQ(vui.vui_num_units_in_tick, 2048u);
    EXPECT_EQ(vui.vui_time_scale, 25u);
    EXPECT_EQ(warnings.count(), 1);
    EXPECT_EQ(reader.BitsLeft(), 8u);
}

TEST(HEVCVUI, WindowWithSixtySevenBitsLeftIsRead) {
    WarningCounter warnings(kWindowWarning);
    BitsReader reader = VuiBits(6, [](H26xBitstreamBuilder& b) {
        b.AppendBit(true);           // default_display_window_flag
        b.AppendU64(1, 21);          // def_disp_win_left_offset: 2^20 - 1 ...
        b.AppendU64(0, 20);          //   ... with a zero suffix
        b.AppendU64(0x7, 3);         // the other three offsets: 0
        b.AppendU64(0, 2);           // no timing, no restrictions
        b.AppendU64(0x80000, 20);    // 67 bits from the window on
    });
    HEVC_VUI vui{};
    vui.Decode(reader, 0);
    EXPECT_EQ(vui.default_display_window_flag, 1);
    EXPECT_EQ(vui.def_disp_win_left_offset, 0xFFFF); // 2^20 - 1 in 16 bits
    EXPECT_EQ(vui.vui_timing_info_present_flag, 0);
    EXPECT_EQ(warnings.count(), 0);
    EXPECT_EQ(reader.BitsLeft(), 20u);
}

// Timing announced with fewer than 66 bits after it: the VUI is read again
// from the window position as if the flag were absent.
TEST(HEVCVUI, ShortTimingRetriesWithoutWindow) {
    WarningCounter warnings(kWindowWarning);
    BitsReader reader = VuiBits(2, [](H26xBitstreamBuilder& b) {
        b.AppendBit(true);     // first attempt: default_display_window_flag ...
        b.AppendU64(0xF, 4);   //   ... and four offsets of 0
        b.AppendBit(true);     //   vui_timing_info_present_flag, 65 bits before the end
        b.AppendU64(0, 64);
        b.AppendBit(false);
    });
    HEVC_VUI vui{};
    vui.def_disp_win_bottom_offset = 5;
    EXPECT_EQ(BitstreamError([&] { vui.Decode(reader, 0); }), std::nullopt);
    EXPECT_EQ(warnings.count(), 1);
    // Second attempt: the window flag's bit is the timing flag, the offsets'
    // bits begin vui_num_units_in_tick.
    EXPECT_EQ(vui.default_display_window_flag, 0);
    EXPECT_EQ(vui.def_disp_win_bottom_offset, 5); // as before the first attempt
    EXPECT_EQ(vui.vui_timing_info_present_flag, 1);
    EXPECT_EQ(vui.vui_num_units_in_tick, 0xF8000000u);
    EXPECT_EQ(vui.vui_time_scale, 0u);
    EXPECT_EQ(reader.BitsLeft(), 3u);
}

TEST(HEVCVUI, VuiEndingTheReaderIsReadTwice) {
    for (bool trailing : {false, true}) {
        WarningCounter warnings(kWindowWarning);
        BitsReader reader = VuiBits(6, [&](H26xBitstreamBuilder& b) {
            b.AppendU64(0, 3); // no window, no timing, no restrictions
            if (trailing)
                b.AppendU64(0x80, 8);
        });
        HEVC_VUI vui{};
        vui.Decode(reader, 0);
        EXPECT_EQ(warnings.count(), trailing ? 0 : 1) << trailing;
        // The second attempt starts at the window's bit and makes no test.
        EXPECT_EQ(reader.BitsLeft(), trailing ? 8u : 1u) << trailing;
    }
}

TEST(HEVCVUI, WrittenAndReadBack) {
    HEVC_VUI vui{};
    vui.common.video_signal_type_present_flag = 1;
    vui.common.video_format = 5;
    vui.common.sar_height = 1;
    vui.field_seq_flag = 1;
    vui.default_display_window_flag = 1;
    vui.def_disp_win_left_offset = 3;
    vui.def_disp_win_bottom_offset = 700;
    vui.vui_timing_info_present_flag = 1;
    vui.vui_num_units_in_tick = 1001;
    vui.vui_time_scale = 24000;
    vui.vui_hrd_parameters_present_flag = 1;
    vui.hrd_parameters = FullHrd();
    vui.bitstream_restriction_flag = 1;
    vui.motion_vectors_over_pic_boundaries_flag = 1;
    vui.min_spatial_segmentation_idc = 4095;
    vui.max_bytes_per_pic_denom = 2;
    vui.log2_max_mv_length_vertical = 15;
    BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
        vui.Append(b, 1);
        b.AppendU64(0xFF, 8);
    });
    HEVC_VUI back{};
    back.Decode(reader, 1);
    EXPECT_TRUE(back == vui);

    // A window the stream left out is written as an explicit 0 flag.
    HEVC_VUI none{};
    none.common.sar_height = 1;
    BitsReader flags = ReaderOver([&](H26xBitstreamBuilder& b) { none.Append(b, 0); });
    EXPECT_EQ(flags.SizeInBits(), 16u); // 4 + 3 + window, timing, restriction = 10 bits
    flags.SkipBits(7);
    EXPECT_EQ(flags.GetBits<uint8_t>(3), 0);
}

// --- VPS -----------------------------------------------------------------

TEST(HEVCVPS, Refusals) {
    struct Case {
        Syntax syntax;
        char const* message;
    };
    std::vector<Case> const cases = {
        {{{{"nal_unit_type", 33}}}, "NALU is not a VPS"},
        {{{{"vps_max_layers_minus1", 63}}}, "vps_max_layers_minus1 out of range"},
        {{{{"vps_max_sub_layers_minus1", 7}}}, "vps_max_sub_layers_minus1 out of range"},
        {{{{"vps_reserved_0xffff_16bits", 0xFFFE}}}, "vps_reserved_ffff_16bits is not 0xffff"},
        {{{{"vps_max_dec_pic_buffering_minus1", 16}}}, "vps_max_dec_pic_buffering_minus1 out of range"},
        {{{{"vps_max_dec_pic_buffering_minus1", 256}}}, "vps_max_dec_pic_buffering_minus1 out of range"},
        {{{{"vps_max_dec_pic_buffering_minus1", 3}, {"vps_max_num_reorder_pics", 4}}},
         "vps_max_num_reorder_pics out of range"},
        {{{{"vps_max_layer_id", 63}}}, "vps_max_layer_id out of range"},
        {{{{"vps_num_layer_sets_minus1", 1024}}}, "vps_num_layer_sets_minus1 out of range"},
        {{{{"vps_max_layer_id", 3}, {"vps_num_layer_sets_minus1", 10}},
          {{"layer_sets", [](SyntaxWriter& w) { w.b.AppendU64(0, 30); }}}},
         "too many layer_id_included_flags"},
        {{{{"vps_num_layer_sets_minus1", 2}, {"vps_timing_info_present_flag", 1}, {"vps_num_hrd_parameters", 4}}},
         "vps_num_hrd_parameters out of range"},
    };
    for (auto const& c : cases) {
        auto const bytes = WriteVPS(c.syntax);
        HEVC_VPS vps;
        EXPECT_EQ(BitstreamError([&] { vps.Decode(Unit(bytes)); }), c.message);
    }
}

TEST(HEVCVPS, SubLayerOrdering) {
    HEVC_VPS vps;
    vps.Decode(Unit(WriteVPS({{{"vps_max_sub_layers_minus1", 6}}})));
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(vps.vps_max_dec_pic_buffering_minus1[i], 4 + i);
        EXPECT_EQ(vps.vps_max_num_reorder_pics[i], 2 + i);
        EXPECT_EQ(vps.vps_max_latency_increase_plus1[i], 10 * i);
    }
    EXPECT_EQ(vps.GetMaxNumReorderPics(), 8u);

    vps.Decode(Unit(WriteVPS({{{"vps_max_sub_layers_minus1", 2}, {"vps_sub_layer_ordering_info_present_flag", 0}}})));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vps.vps_max_dec_pic_buffering_minus1[i], 6);
        EXPECT_EQ(vps.vps_max_num_reorder_pics[i], 4);
        EXPECT_EQ(vps.vps_max_latency_increase_plus1[i], 20u);
    }
    EXPECT_EQ(vps.vps_max_num_reorder_pics[3], 0);
}

TEST(HEVCVPS, LayerSets) {
    HEVC_VPS vps;
    vps.Decode(Unit(WriteVPS({{{"vps_max_layer_id", 2}, {"vps_num_layer_sets_minus1", 300}}})));
    ASSERT_EQ(vps.layer_sets.size(), 301u);
    EXPECT_EQ(vps.layer_sets[0].layer_id_included_flag[0], 1);
    EXPECT_EQ(vps.layer_sets[0].layer_id_included_flag[1], 0);
    for (size_t i = 1; i <= 300; ++i)
        for (size_t j = 0; j < 63; ++j)
            ASSERT_EQ(vps.layer_sets[i].layer_id_included_flag[j], j <= 2 && (i + j) % 3 == 0) << i << " " << j;

    EXPECT_EQ(BitstreamError([&] { vps.Decode(Unit(WriteVPS({{{"vps_num_layer_sets_minus1", 1023}}}))); }),
              std::nullopt);
    EXPECT_EQ(vps.layer_sets.size(), 1024u);
}

// Two hrd_parameters(): the first with NAL HRD parameters and two CPBs, the
// second without common information of its own, then vps_extension_flag 1.
std::vector<uint8_t> VpsWithTwoHrds() {
    return WriteVPS({{{"vps_num_layer_sets_minus1", 1},
                      {"vps_timing_info_present_flag", 1},
                      {"vps_num_hrd_parameters", 2},
                      {"vps_extension_flag", 1}},
                     {{"hrd", [](SyntaxWriter& w) {
                           w.b.AppendUE(0);     // hrd_layer_set_idx[0]
                           w.b.AppendBit(true); // nal_hrd_parameters_present_flag
                           w.b.AppendBit(false);
                           w.b.AppendBit(true); // sub_pic_hrd_params_present_flag
                           w.b.AppendU64(0, 8 + 5 + 1 + 5);
                           w.b.AppendU64(0, 4 + 4 + 4 + 15);
                           for (int entry = 0; entry < 2; ++entry) {
                               if (entry == 1) {
                                   w.b.AppendUE(1);      // hrd_layer_set_idx[1]
                                   w.b.AppendBit(false); // cprms_present_flag[1]
                               }
                               w.b.AppendBit(false); // fixed_pic_rate_general_flag
                               w.b.AppendBit(false); // fixed_pic_rate_within_cvs_flag
                               w.b.AppendBit(false); // low_delay_hrd_flag
                               w.b.AppendUE(1);      // cpb_cnt_minus1
                               for (uint32_t k = 0; k < 2; ++k) {
                                   for (uint32_t v = 0; v < 4; ++v) // with sub-picture values
                                       w.b.AppendUE(100 * static_cast<uint32_t>(entry) + 10 * k + v);
                                   w.b.AppendBit(true);
                               }
                           }
                       }}}});
}

// An entry without common information has that of the entry before it, so
// its sub-layer HRD parameters are read and the VPS stays in step.
TEST(HEVCVPS, HrdEntryWithoutCommonInformationTakesThePreviousOne) {
    HEVC_VPS vps;
    vps.Decode(Unit(VpsWithTwoHrds()));
    ASSERT_EQ(vps.hrd_parameters.size(), 2u);
    EXPECT_EQ(vps.vps_num_hrd_parameters, 2);
    EXPECT_EQ(vps.cprms_present_flag[0], 1);
    EXPECT_EQ(vps.cprms_present_flag[1], 0);
    EXPECT_EQ(vps.hrd_layer_set_idx[1], 1);
    HEVC_HRD const& second = vps.hrd_parameters[1];
    EXPECT_EQ(second.nal_hrd_parameters_present_flag, 1);
    EXPECT_EQ(second.sub_pic_hrd_params_present_flag, 1);
    EXPECT_EQ(second.cpb_cnt_minus1[0], 1);
    EXPECT_EQ(second.nal_sub_layer_hrd_parameters[0].bit_rate_du_value_minus1[1], 113u);
    EXPECT_EQ(second.nal_sub_layer_hrd_parameters[0].cbr_flag[1], 1);
    EXPECT_EQ(vps.vps_extension_flag, 1);
}

TEST(HEVCVPS, WithoutTimingNoHrd) {
    HEVC_VPS vps;
    vps.Decode(Unit(VpsWithTwoHrds()));
    vps.Decode(Unit(WriteVPS({{{"vps_extension_flag", 1}, {"vps_num_layer_sets_minus1", 0}}})));
    EXPECT_EQ(vps.vps_timing_info_present_flag, 0);
    EXPECT_EQ(vps.vps_num_hrd_parameters, 0);
    EXPECT_TRUE(vps.hrd_parameters.empty());
    EXPECT_EQ(vps.layer_sets.size(), 1u); // nothing left of the VPS before
    EXPECT_EQ(vps.cprms_present_flag[1], 0);
}

TEST(HEVCVPS, ExtensionDataIgnored) {
    HEVC_VPS vps;
    auto const bytes = WriteVPS({{{"vps_extension_flag", 1}},
                                 {{"tail", [](SyntaxWriter& w) { w.b.AppendU64(0xDEADBEEF, 32); }}}});
    EXPECT_EQ(BitstreamError([&] { vps.Decode(Unit(bytes)); }), std::nullopt);
    EXPECT_EQ(vps.vps_extension_flag, 1);
}

// 1024 HRD entries announced in a unit that holds none: the decoder runs out
// of bits without first making room for all of them.
TEST(HEVCVPS, HrdCountTheUnitCannotHoldCostsNoMemory) {
    auto const bytes = WriteVPS({{{"vps_num_layer_sets_minus1", 1023},
                                  {"vps_timing_info_present_flag", 1},
                                  {"vps_num_hrd_parameters", 1024}}});
    HEVC_VPS vps;
    EXPECT_EQ(BitstreamError([&] { vps.Decode(Unit(bytes)); }), "End of stream");
    EXPECT_LE(vps.hrd_parameters.capacity(), 2u);
}

TEST(HEVCVPS, EmptyAndCutUnits) {
    HEVC_VPS vps;
    EXPECT_EQ(BitstreamError([&] { vps.Decode(NALU()); }), "End of stream");
    auto const bytes = WriteVPS();
    for (size_t size = 1; size < bytes.size() - 1; ++size) {
        std::vector<uint8_t> const cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(BitstreamError([&] { vps.Decode(Unit(cut)); }).has_value(), true) << size;
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
