/*
 * Checks the decoding, derived values and writing of H.264 sequence parameter sets, together with
 * their scaling lists and VUI. SpsUnit writes a unit from named elements over defaults, DecodeSps
 * reads it, and the tests compare the record, a derived size or colour, or the bytes that Append
 * produces. A wrong read shifts the elements after it, so several tests also look at a later
 * element, often the picture width, to prove that the position is right. The scaling list helpers
 * turn values into coded deltas and into the expected raster order. The VUI edge cases bypass the
 * SPS and feed hand-written bits to H264_VUI.
 */
#include "Proc/CodecParsers/H264CodecParams.h"

#include "H264ParamSetWriter.h"
#include "TestSupport.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <numeric>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Bits;
using Testing::CodedScalingList;
using Testing::CodedScalingMatrix;
using Testing::Fields;
using Testing::PpsUnit;
using Testing::SpsUnit;

// The record starts zeroed and decode errors pass through as exceptions. The bytes outlive the
// NALU built on them, as the parameter refers to the caller's vector for the whole call.
H264_SPS DecodeSps(Testing::Bytes const& bytes) {
    H264_SPS sps{};
    sps.Decode(NALU(bytes.data(), bytes.size()));
    return sps;
}

// Gives the message of a failed decode, or no value when the unit is accepted; the record is
// dropped.
std::optional<std::string> SpsError(Testing::Bytes const& bytes) {
    return BitstreamError([&] { DecodeSps(bytes); });
}

// The values differ from the defaults and, where it matters, from their neighbours. The four crop
// offsets are 1, 2, 3 and 4, for example, so reading two of them in the wrong order is noticed.
TEST(H264Sps, DecodesTheElementsItWasWritten) {
    auto const sps = DecodeSps(SpsUnit({{"profile_idc", 100},
                                        {"constraint_set1_flag", 1},
                                        {"level_idc", 41},
                                        {"seq_parameter_set_id", 3},
                                        {"chroma_format_idc", 2},
                                        {"bit_depth_luma_minus8", 2},
                                        {"bit_depth_chroma_minus8", 2},
                                        {"qpprime_y_zero_transform_bypass_flag", 1},
                                        {"log2_max_frame_num_minus4", 5},
                                        {"log2_max_pic_order_cnt_lsb_minus4", 6},
                                        {"max_num_ref_frames", 3},
                                        {"gaps_in_frame_num_value_allowed_flag", 1},
                                        {"frame_mbs_only_flag", 0},
                                        {"mb_adaptive_frame_field_flag", 1},
                                        {"direct_8x8_inference_flag", 1},
                                        {"frame_cropping_flag", 1},
                                        {"frame_crop_left_offset", 1},
                                        {"frame_crop_right_offset", 2},
                                        {"frame_crop_top_offset", 3},
                                        {"frame_crop_bottom_offset", 4}}));
    EXPECT_EQ(sps.profile_idc, 100);
    // The flag next to the one that is set must be 0, which pins constraint_set1_flag to its bit.
    EXPECT_EQ(sps.constraint_set0_flag, 0);
    EXPECT_EQ(sps.constraint_set1_flag, 1);
    EXPECT_EQ(sps.level_idc, 41);
    EXPECT_EQ(sps.seq_parameter_set_id, 3);
    EXPECT_EQ(sps.chroma_format_idc, 2);
    EXPECT_EQ(sps.bit_depth_luma_minus8, 2);
    EXPECT_EQ(sps.bit_depth_chroma_minus8, 2);
    EXPECT_EQ(sps.qpprime_y_zero_transform_bypass_flag, 1);
    EXPECT_EQ(sps.log2_max_frame_num_minus4, 5);
    // Type 0 is the writer's default and the reason why log2_max_pic_order_cnt_lsb_minus4 is coded
    // at all.
    EXPECT_EQ(sps.pic_order_cnt_type, 0);
    EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb_minus4, 6);
    EXPECT_EQ(sps.max_num_ref_frames, 3);
    EXPECT_EQ(sps.gaps_in_frame_num_value_allowed_flag, 1);
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
    EXPECT_EQ(sps.pic_height_in_map_units_minus1, 14);
    EXPECT_EQ(sps.frame_mbs_only_flag, 0);
    EXPECT_EQ(sps.mb_adaptive_frame_field_flag, 1);
    EXPECT_EQ(sps.frame_cropping_flag, 1);
    EXPECT_EQ(sps.frame_crop_left_offset, 1);
    EXPECT_EQ(sps.frame_crop_right_offset, 2);
    EXPECT_EQ(sps.frame_crop_top_offset, 3);
    EXPECT_EQ(sps.frame_crop_bottom_offset, 4);
    // The last element of the unit: reading 0 here means that nothing before it was read too long
    // or too short.
    EXPECT_EQ(sps.vui_parameters_present_flag, 0);
}

// The two offsets lie on either side of a change in code length. 1073741824 is 2^30, coded as the
// number 2^31 - 1 with 31 leading zeros, 63 bits in total; -1073741823 is coded as 2^31 - 2 and
// takes 61. A reader limited to 32 bits for a code would fail on both.
TEST(H264Sps, PictureOrderType1ReadsItsCycle) {
    auto const sps = DecodeSps(SpsUnit({{"pic_order_cnt_type", 1},
                                        {"delta_pic_order_always_zero_flag", 1},
                                        {"offset_for_non_ref_pic", -1073741823},
                                        {"offset_for_top_to_bottom_field", 1073741824},
                                        {"num_ref_frames_in_pic_order_cnt_cycle", 255}}));
    EXPECT_EQ(sps.delta_pic_order_always_zero_flag, 1);
    EXPECT_EQ(sps.offset_for_non_ref_pic, -1073741823);
    EXPECT_EQ(sps.offset_for_top_to_bottom_field, 1073741824);
    EXPECT_EQ(sps.num_ref_frames_in_pic_order_cnt_cycle, 255);
    // The offsets alternate in sign and grow: 1, -2, 3, -4 and so on. A shifted index or a lost
    // sign therefore shows at the first entry concerned.
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(sps.offset_for_ref_frame[i], (i & 1) ? -(i + 1) : i + 1) << i;
    // 255 offsets fill entries 0 to 254, so the last place in the array must be untouched.
    EXPECT_EQ(sps.offset_for_ref_frame[255], 0);
    // The elements after the cycle are in their place.
    EXPECT_EQ(sps.max_num_ref_frames, 4);
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
}

// Each unit departs from a valid SPS in the named elements, and the exact message tells which test
// refused it. Where two tests could apply, the case also fixes their order.
TEST(H264Sps, RangeTests) {
    struct Case {
        Fields fields;
        char const* message;
    };
    // A seq_parameter_set_id of 256 would become 0 in 8 bits, and a cycle of 65536 would become 0
    // in 16, so both have to be tested before the value is narrowed. Bit depth ranges come before
    // the comparison of luma with chroma: chroma 7 over luma 0 reports the range, while luma 2
    // over chroma 0, both valid, reports the difference. The prefixes nal: and vcl: choose which
    // HRD part gets the bad count.
    Case const cases[] = {
        {{{"nal_unit_type", 8}}, "NALU is not a SPS"},
        {{{"seq_parameter_set_id", 32}}, "seq_parameter_set_id out of range"},
        {{{"seq_parameter_set_id", 256}}, "seq_parameter_set_id out of range"},
        {{{"chroma_format_idc", 4}}, "chroma_format_idc out of range"},
        {{{"bit_depth_luma_minus8", 7}, {"bit_depth_chroma_minus8", 7}}, "bit_depth_luma_minus8 out of range"},
        {{{"bit_depth_chroma_minus8", 7}}, "bit_depth_chroma_minus8 out of range"},
        {{{"bit_depth_luma_minus8", 2}}, "Different chroma and luma bit depth"},
        {{{"log2_max_frame_num_minus4", 13}}, "log2_max_frame_num_minus4 out of range (0-12)"},
        {{{"pic_order_cnt_type", 3}}, "illegal pic_order_cnt_type"},
        {{{"log2_max_pic_order_cnt_lsb_minus4", 13}}, "log2_max_pic_order_cnt_lsb_minus4 out of range (0-12)"},
        // The cycle's offsets have room for 256 entries; a longer cycle is
        // refused before any of them is read.
        {{{"pic_order_cnt_type", 1}, {"num_ref_frames_in_pic_order_cnt_cycle", 256}},
         "num_ref_frames_in_pic_order_cnt_cycle out of range"},
        {{{"pic_order_cnt_type", 1}, {"num_ref_frames_in_pic_order_cnt_cycle", 65536}},
         "num_ref_frames_in_pic_order_cnt_cycle out of range"},
        {{{"max_num_ref_frames", 17}}, "too many reference frames"},
        {{{"pic_width_in_mbs_minus1", 1056}}, "pic_width_in_mbs_minus1 out of range"},
        {{{"pic_height_in_map_units_minus1", 1056}}, "pic_height_in_map_units_minus1 out of range"},
        {{{"vui_parameters_present_flag", 1}, {"nal_hrd_parameters_present_flag", 1}, {"nal:cpb_cnt_minus1", 32}},
         "cpb_cnt_minus1 out of range"},
        {{{"vui_parameters_present_flag", 1}, {"vcl_hrd_parameters_present_flag", 1}, {"vcl:cpb_cnt_minus1", 32}},
         "cpb_cnt_minus1 out of range"},
        // Tested only after max_dec_frame_buffering is read, which is valid.
        {{{"vui_parameters_present_flag", 1}, {"max_num_reorder_frames", 17}}, "max_num_reorder_frames out of range"},
        {{{"stop_before:level_idc", 1}, {"raw_end", 1}}, "End of stream"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(SpsError(SpsUnit(c.fields)), c.message) << c.message;
    // Without any byte there is no unit type to object to, so the end of the stream is reported.
    EXPECT_EQ(BitstreamError([] { H264_SPS{}.Decode(NALU()); }), "End of stream");
}

// The counterpart of the range tests: the highest legal values must decode and must also be held
// unchanged, which a member that is too narrow would not manage.
TEST(H264Sps, LimitsAreAccepted) {
    Fields const cases[] = {
        {{"seq_parameter_set_id", 31}},
        {{"chroma_format_idc", 3}},
        {{"bit_depth_luma_minus8", 6}, {"bit_depth_chroma_minus8", 6}},
        {{"log2_max_frame_num_minus4", 12}, {"log2_max_pic_order_cnt_lsb_minus4", 12}},
        {{"max_num_ref_frames", 16}},
        {{"pic_width_in_mbs_minus1", 1055}, {"pic_height_in_map_units_minus1", 1055}},
        {{"vui_parameters_present_flag", 1},
         {"nal_hrd_parameters_present_flag", 1},
         {"nal:cpb_cnt_minus1", 31},
         {"max_num_reorder_frames", 16}},
    };
    // The record is declared outside the lambda so that its members can be read after the decode.
    // BitstreamError gives no value on success, hence EXPECT_FALSE.
    for (auto const& fields : cases) {
        auto const bytes = SpsUnit(fields);
        H264_SPS sps{};
        EXPECT_FALSE(BitstreamError([&] { sps.Decode(NALU(bytes.data(), bytes.size())); }))
            << fields.begin()->first;
        // Ties element names to the members that hold them. A new limit case needs its name added
        // here, or its value is decoded but not compared.
        std::map<std::string, int64_t> const held{
            {"seq_parameter_set_id", sps.seq_parameter_set_id},
            {"chroma_format_idc", sps.chroma_format_idc},
            {"bit_depth_luma_minus8", sps.bit_depth_luma_minus8},
            {"bit_depth_chroma_minus8", sps.bit_depth_chroma_minus8},
            {"log2_max_frame_num_minus4", sps.log2_max_frame_num_minus4},
            {"log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_pic_order_cnt_lsb_minus4},
            {"max_num_ref_frames", sps.max_num_ref_frames},
            {"pic_width_in_mbs_minus1", sps.pic_width_in_mbs_minus1},
            {"pic_height_in_map_units_minus1", sps.pic_height_in_map_units_minus1},
            {"nal:cpb_cnt_minus1", sps.vui.nal_hrd.cpb_cnt_minus1},
            {"max_num_reorder_frames", sps.vui.max_num_reorder_frames},
        };
        for (auto const& [name, value] : fields) {
            // Names without an entry are passed over. In these cases they are the flags that
            // switch on the VUI and the HRD part so that the tested elements are coded.
            auto const it = held.find(name);
            if (it != held.end()) {
                EXPECT_EQ(it->second, value) << name;
            }
        }
    }
}

// Whether the chroma part is present depends on profile_idc alone, so the decoder must know the
// same profiles as the writer, and must fill in values when the part is left out.
TEST(H264Sps, ProfilesWithoutChromaPart) {
    // The writer leaves the chroma part out for these profiles; a decoder
    // that read it anyway would misread every later element.
    for (int profile : {66, 77, 88, 139, 134, 135}) {
        // The width of 44 differs from the default 19, so it cannot be right by accident. The
        // inferred values are 4:2:0, 8 bits for luma and chroma, and no scaling lists.
        auto const sps = DecodeSps(SpsUnit({{"profile_idc", profile}, {"pic_width_in_mbs_minus1", 44}}));
        EXPECT_EQ(sps.chroma_format_idc, 1) << profile;
        EXPECT_EQ(sps.bit_depth_luma_minus8, 0) << profile;
        EXPECT_EQ(sps.bit_depth_chroma_minus8, 0) << profile;
        EXPECT_EQ(sps.scaling_list_present_mask, 0) << profile;
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, 44) << profile;
        // Flat lists of 16 stand in for a matrix that is not coded. Leaving them at zero would
        // make them look like the unused slots of a coded matrix.
        for (auto const& list : sps.ScalingList4x4)
            EXPECT_EQ(std::count(list.begin(), list.end(), 16), 16) << profile;
        for (auto const& list : sps.ScalingList8x8)
            EXPECT_EQ(std::count(list.begin(), list.end(), 16), 64) << profile;
    }
    // These profiles do code the part. Format 0 and a depth of 9 bits differ from the inferred
    // 4:2:0 and 8 bits, so a decoder that skipped the part for one of them would be caught.
    for (int profile : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144}) {
        auto const sps = DecodeSps(SpsUnit(
            {{"profile_idc", profile}, {"chroma_format_idc", 0}, {"bit_depth_luma_minus8", 1}, {"bit_depth_chroma_minus8", 1}}));
        EXPECT_EQ(sps.chroma_format_idc, 0) << profile;
        EXPECT_EQ(sps.bit_depth_luma_minus8, 1) << profile;
        EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19) << profile;
    }
}

// The zig-zag scans walk the anti-diagonals of the block, alternating
// direction, starting to the right.
template <size_t N>
std::array<uint8_t, N * N> ZigzagWalk() {
    // Builds the scan from its geometry instead of from a table, giving the library's tables
    // something independent to be compared with. For N = 4 it starts 0, 1, 4, 8, 5, 2.
    std::array<uint8_t, N * N> scan{};
    size_t j = 0;
    // d is row + col, constant along an anti-diagonal, and a block of side N has 2N - 1 of them:
    // seven for N = 4.
    for (size_t d = 0; d < 2 * N - 1; ++d) {
        for (size_t k = 0; k <= d; ++k) {
            // Odd diagonals run downwards from row 0 and even ones upwards from row d. Diagonal 1
            // gives (0, 1) and (1, 0), raster positions 1 and 4; diagonal 2 gives 8, 5 and 2.
            size_t const row = d % 2 ? k : d - k;
            size_t const col = d - row;
            // Past the middle a diagonal sticks out of the block, as (4, 0) does for N = 4. Those
            // positions are skipped without advancing j, so exactly N x N entries are filled.
            if (row < N && col < N)
                scan[j++] = static_cast<uint8_t>(row * N + col);
        }
    }
    return scan;
}

// The default lists are coded in zig-zag order but held in raster order. Comparing whole rows
// shows that the conversion took place, since in scan order the second row would start elsewhere.
TEST(H264ScalingLists, ScansAndDefaults) {
    EXPECT_EQ(ZigzagScan4x4, ZigzagWalk<4>());
    EXPECT_EQ(ZigzagScan8x8, ZigzagWalk<8>());
    // Tables 7-3 and 7-4 in raster order: rows of the 4x4 intra list, and
    // the first row and the last element of the 8x8 lists.
    std::array<uint8_t, 16> const intra4{6, 13, 20, 28, 13, 20, 28, 32, 20, 28, 32, 37, 28, 32, 37, 42};
    std::array<uint8_t, 16> const inter4{10, 14, 20, 24, 14, 20, 24, 27, 20, 24, 27, 30, 24, 27, 30, 34};
    EXPECT_EQ(DefaultScalingLists.Default_4x4_Intra, intra4);
    EXPECT_EQ(DefaultScalingLists.Default_4x4_Inter, inter4);
    std::array<uint8_t, 8> const intra8Row0{6, 10, 13, 16, 18, 23, 25, 27};
    std::array<uint8_t, 8> const inter8Row0{9, 13, 15, 17, 19, 21, 22, 24};
    EXPECT_TRUE(std::equal(intra8Row0.begin(), intra8Row0.end(), DefaultScalingLists.Default_8x8_Intra.begin()));
    EXPECT_TRUE(std::equal(inter8Row0.begin(), inter8Row0.end(), DefaultScalingLists.Default_8x8_Inter.begin()));
    EXPECT_EQ(DefaultScalingLists.Default_8x8_Intra[63], 42);
    EXPECT_EQ(DefaultScalingLists.Default_8x8_Inter[63], 35);
    // Position 56 is the first element of the last row. It has to equal the last one of the first
    // row, 27, which would fail if the list had been left in scan order.
    EXPECT_EQ(DefaultScalingLists.Default_8x8_Intra[7 * 8], 27); // symmetric
}

// A coded list of the given values, in scan order.
CodedScalingList Coded(std::vector<int> const& values) {
    // The flag true marks the list as present. Deltas are taken from the previous value, and the
    // first one from 8, the scale a decoder starts with.
    CodedScalingList list{true, {}};
    int last = 8;
    for (int v : values) {
        int delta = v - last;
        // A delta must fit in -128 to 127, and the decoder adds modulo 256, so larger steps go the
        // other way round. A list starting at 150 needs 142, coded as 142 - 256 = -114, and 8 -
        // 114 + 256 gives 150 again. Values must lie in 1 to 255, because a scale of 0 has a
        // meaning of its own.
        if (delta > 127)
            delta -= 256;
        if (delta < -128)
            delta += 256;
        list.deltas.push_back(delta);
        last = v;
    }
    return list;
}

// Consecutive values make every position distinguishable, so a misplaced entry cannot hide. The
// last one, from + size - 1, has to stay below 256; the highest ramp used here ends at 150 + 63 =
// 213.
std::vector<int> Ramp(size_t size, int from) {
    std::vector<int> values(size);
    std::iota(values.begin(), values.end(), from);
    return values;
}

template <size_t N>
std::array<uint8_t, N> RampRaster(int from) {
    // The expected result of decoding Coded(Ramp(N, from)): the value read at step j belongs at
    // raster position scan[j]. With N = 16 and from = 10, positions 0, 1 and 4 hold 10, 11 and 12.
    std::array<uint8_t, N> raster{};
    // N picks the scan table, and anything but 16 is treated as 64, the one other size used.
    auto const& scan = N == 16 ? ZigzagScan4x4.data() : ZigzagScan8x8.data();
    for (size_t j = 0; j < N; ++j)
        raster[scan[j]] = static_cast<uint8_t>(from + static_cast<int>(j));
    return raster;
}

// Two ways not to send values, with different results. An absent list falls back by its position,
// to an earlier list of its kind or to a default. A present list whose first scale is 0 asks for
// the default table and still sets its bit in the present mask.
CodedScalingList const kAbsent{false, {}};
CodedScalingList const kUseDefault{true, {-8}}; // nextScale 0 at once

// Shows the fallback rule on 4x4 lists. Lists 1 and 2 repeat list 0, but list 3 is the first inter
// list and takes the default instead of repeating an intra one; 4 and 5 then repeat list 3.
TEST(H264ScalingLists, SpsMatrixWithOnlyTheFirstList) {
    CodedScalingMatrix matrix{Coded(Ramp(16, 10)), kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
    auto const sps = DecodeSps(SpsUnit({{"seq_scaling_matrix_present_flag", 1}}, matrix));
    auto const& d = DefaultScalingLists;
    // Bit i of the mask stands for list i as coded, so lists filled by fallback leave theirs at 0.
    EXPECT_EQ(sps.scaling_list_present_mask, 1);
    EXPECT_EQ(sps.ScalingList4x4[0], RampRaster<16>(10));
    EXPECT_EQ(sps.ScalingList4x4[1], sps.ScalingList4x4[0]);
    EXPECT_EQ(sps.ScalingList4x4[2], sps.ScalingList4x4[0]);
    EXPECT_EQ(sps.ScalingList4x4[3], d.Default_4x4_Inter);
    EXPECT_EQ(sps.ScalingList4x4[4], d.Default_4x4_Inter);
    EXPECT_EQ(sps.ScalingList4x4[5], d.Default_4x4_Inter);
    EXPECT_EQ(sps.ScalingList8x8[0], d.Default_8x8_Intra);
    EXPECT_EQ(sps.ScalingList8x8[3], d.Default_8x8_Inter);
    // Outside 4:4:4 just the two luma 8x8 lists are coded, held in slots 0 and 3. The chroma slots
    // stay zero and are not filled by fallback.
    for (int slot : {1, 2, 4, 5})
        EXPECT_EQ(std::count(sps.ScalingList8x8[slot].begin(), sps.ScalingList8x8[slot].end(), 0), 64) << slot;
    // The elements after the matrix are in their place.
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
}

// Coded order and storage order differ for the 8x8 lists. Even list numbers are intra and go to
// slots 0 to 2, odd ones are inter and go to slots 3 to 5, so list 8 lands in slot 1 and list 9 in
// slot 4. The ramps start at different values to tell the lists apart.
TEST(H264ScalingLists, FourFourFourMatrixPlacesAllTwelveLists) {
    // Lists 6 to 11 are intra Y, inter Y, intra Cb, inter Cb, intra Cr,
    // inter Cr; an absent chroma list repeats the one before it of its kind.
    CodedScalingMatrix matrix{Coded(Ramp(16, 1)), Coded(Ramp(16, 21)), kUseDefault, Coded(Ramp(16, 41)),
                              kAbsent,            Coded(Ramp(16, 61)), Coded(Ramp(64, 100)), kAbsent,
                              Coded(Ramp(64, 120)), kUseDefault,       kAbsent,             Coded(Ramp(64, 150))};
    auto const sps =
        DecodeSps(SpsUnit({{"profile_idc", 244}, {"chroma_format_idc", 3}, {"seq_scaling_matrix_present_flag", 1}},
                          matrix));
    auto const& d = DefaultScalingLists;
    // Lists 2 and 9 ask for the default and count as present, so their bits are set although no
    // values were sent for them.
    EXPECT_EQ(sps.scaling_list_present_mask, 0b1011'0110'1111); // lists 4, 7 and 10 absent
    EXPECT_EQ(sps.ScalingList4x4[0], RampRaster<16>(1));
    EXPECT_EQ(sps.ScalingList4x4[1], RampRaster<16>(21));
    EXPECT_EQ(sps.ScalingList4x4[2], d.Default_4x4_Intra);
    EXPECT_EQ(sps.ScalingList4x4[3], RampRaster<16>(41));
    // List 4 is absent and repeats list 3, the inter list before it, and not the default.
    EXPECT_EQ(sps.ScalingList4x4[4], RampRaster<16>(41));
    EXPECT_EQ(sps.ScalingList4x4[5], RampRaster<16>(61));
    EXPECT_EQ(sps.ScalingList8x8[0], RampRaster<64>(100)); // list 6
    EXPECT_EQ(sps.ScalingList8x8[3], d.Default_8x8_Inter);  // list 7, absent: rule A
    EXPECT_EQ(sps.ScalingList8x8[1], RampRaster<64>(120)); // list 8
    EXPECT_EQ(sps.ScalingList8x8[4], d.Default_8x8_Inter);  // list 9, default
    // List 10 skips back over list 9, which is inter, and repeats list 8.
    EXPECT_EQ(sps.ScalingList8x8[2], RampRaster<64>(120)); // list 10, from intra Cb
    EXPECT_EQ(sps.ScalingList8x8[5], RampRaster<64>(150)); // list 11
    EXPECT_EQ(sps.pic_width_in_mbs_minus1, 19);
}

TEST(H264ScalingLists, DeltaScaleRangeAndWrap) {
    // The scale wraps modulo 256: from 8, +127 gives 135, then +127 gives 6.
    CodedScalingList wrap{true, {127, 127}};
    // Zero deltas hold the scale at 6 for the other 14 entries. A list has to supply all 16 unless
    // a zero scale ends it early.
    for (int i = 2; i < 16; ++i)
        wrap.deltas.push_back(0);
    CodedScalingMatrix matrix{wrap, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
    auto const sps = DecodeSps(SpsUnit({{"seq_scaling_matrix_present_flag", 1}}, matrix));
    EXPECT_EQ(sps.ScalingList4x4[0][0], 135);
    EXPECT_EQ(sps.ScalingList4x4[0][1], 6);
    EXPECT_EQ(sps.ScalingList4x4[0][15], 6);

    // A zero scale after the first entry repeats the last scale to the end.
    CodedScalingList repeat{true, {4, -12}};
    matrix[0] = repeat;
    auto const repeated = DecodeSps(SpsUnit({{"seq_scaling_matrix_present_flag", 1}}, matrix));
    EXPECT_EQ(std::count(repeated.ScalingList4x4[0].begin(), repeated.ScalingList4x4[0].end(), 12), 16);
    EXPECT_EQ(repeated.pic_width_in_mbs_minus1, 19);

    // The nearest values outside -128 to 127. Although the sum wraps modulo 256, a delta beyond
    // the range is refused and not reduced.
    for (int bad : {128, -129}) {
        matrix[0] = CodedScalingList{true, {bad}};
        EXPECT_EQ(SpsError(SpsUnit({{"seq_scaling_matrix_present_flag", 1}}, matrix)), "Delta scale is invalid");
    }
}

// Lets a test spell out a VUI bit by bit; the spaces in the strings separate syntax elements for
// the reader.
BitsReader ReaderOfBits(std::string const& bits) {
    return BitsReader(Bits(bits));
}

TEST(H264Vui, TimingWithAZeroValueIsMarkedAbsent) {
    // Common part empty (4 flags), timing 1, num_units_in_tick 1, time_scale
    // 0, fixed_frame_rate_flag 1, no HRD, no pic_struct, no restriction.
    H264_VUI vui{};
    // num_units_in_tick and time_scale take 32 bits each, here 31 zeros and a 1, then 32 zeros.
    // Writing them as strings of counted zeros keeps the widths visible.
    auto reader = ReaderOfBits("0000 1" + std::string(31, '0') + "1" + std::string(32, '0') + "1 0 0 0 0");
    vui.Decode(reader);
    // A time scale of 0 gives no usable frame rate, so the flag is cleared for those who test it
    // before dividing. The values read are kept, and reading goes on past them.
    EXPECT_EQ(vui.timing_info_present_flag, 0);
    EXPECT_EQ(vui.num_units_in_tick, 1u);
    EXPECT_EQ(vui.time_scale, 0u);
    EXPECT_EQ(vui.fixed_frame_rate_flag, 1);
}

TEST(H264Vui, CutShortAfterTheCommonPartEndsQuietly) {
    // Common part of 7 bits (overscan present, chroma location 0 and 0),
    // then the stop bit and 8 zero bits: 9 bits left, the first of them 1.
    H264_VUI vui{};
    // The adjacent literals join into one string. Taken as VUI data, the 1 after the common part
    // would be a timing flag with just 8 bits behind it, so a decoder without this exception would
    // run out of data.
    auto reader = ReaderOfBits("0 10 0 111" "1 00000000");
    vui.Decode(reader);
    EXPECT_EQ(vui.common.chroma_loc_info_present_flag, 1);
    EXPECT_EQ(vui.timing_info_present_flag, 0);
    EXPECT_EQ(vui.bitstream_restriction_flag, 0);
    // With 10 bits left the rest is read, and here runs out.
    H264_VUI longer{};
    // Here the 1 is taken as the timing flag. num_units_in_tick then needs 32 bits and 16 are
    // left, so the decode fails instead of ending quietly.
    auto more = ReaderOfBits("0 10 0 111" "1 000000000" "0000000");
    EXPECT_EQ(BitstreamError([&] { longer.Decode(more); }), "End of stream");
}

// Four bits follow the common part, and the first of them is 0, so this is not the cut-short form
// and reading goes on. The stream ends right after pic_struct_present_flag, and the restriction
// flag counts as 0 instead of raising an error.
TEST(H264Vui, EndingAfterPicStructLeavesTheRestrictionAbsent) {
    H264_VUI vui{};
    auto reader = ReaderOfBits("0000 0 0 0 1");
    vui.Decode(reader);
    EXPECT_EQ(vui.pic_struct_present_flag, 1);
    EXPECT_EQ(vui.bitstream_restriction_flag, 0);
}

// The NAL and VCL parts have different entry counts, three and one, so one record used for both
// would be noticed. low_delay_hrd_flag comes after both of them and depends on their being read in
// full.
TEST(H264Vui, HrdEntries) {
    auto const sps = DecodeSps(SpsUnit({{"vui_parameters_present_flag", 1},
                                        {"nal_hrd_parameters_present_flag", 1},
                                        {"nal:cpb_cnt_minus1", 2},
                                        {"vcl_hrd_parameters_present_flag", 1},
                                        {"vcl:cpb_cnt_minus1", 0},
                                        {"low_delay_hrd_flag", 1},
                                        {"pic_struct_present_flag", 1}}));
    auto const& nal = sps.vui.nal_hrd;
    EXPECT_EQ(nal.cpb_cnt_minus1, 2);
    EXPECT_EQ(nal.bit_rate_scale, 3);
    EXPECT_EQ(nal.cpb_size_scale, 5);
    // The values rise with the index, and cbr_flag alternates 0, 1, 0, so an entry stored one
    // place off does not match.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nal.bit_rate_value_minus1[i], 1000 + i);
        EXPECT_EQ(nal.cpb_size_value_minus1[i], 2000 + i);
        EXPECT_EQ(nal.cbr_flag[i], i & 1);
    }
    // Entry 3 is one past the three that were coded and must have stayed 0.
    EXPECT_EQ(nal.bit_rate_value_minus1[3], 0u);
    // The four lengths are all different, 23 down to 20, because they are neighbours of the same
    // kind that are easily swapped.
    EXPECT_EQ(nal.initial_cpb_removal_delay_length_minus1, 23);
    EXPECT_EQ(nal.cpb_removal_delay_length_minus1, 22);
    EXPECT_EQ(nal.dpb_output_delay_length_minus1, 21);
    EXPECT_EQ(nal.time_offset_length, 20);
    EXPECT_EQ(sps.vui.vcl_hrd.cpb_cnt_minus1, 0);
    EXPECT_EQ(sps.vui.vcl_hrd.bit_rate_value_minus1[0], 1000u);
    EXPECT_EQ(sps.vui.low_delay_hrd_flag, 1);
    EXPECT_EQ(sps.vui.pic_struct_present_flag, 1);
    EXPECT_EQ(sps.vui.bitstream_restriction_flag, 1);
    EXPECT_EQ(sps.vui.max_dec_frame_buffering, 4);
}

// The coded size is in whole macroblocks, and the frame size takes off the cropping, whose unit
// depends on the chroma format and on frame_mbs_only_flag.
TEST(H264Sps, CodedAndFrameSize) {
    struct Case {
        Fields fields;
        uint32_t codedWidth, codedHeight, width, height;
    };
    // In the first case (119 + 1) x 16 = 1920 and (67 + 1) x 16 = 1088, and 4 rows of 2 samples
    // leave 1080. The interlaced one has 34 map units of 32 rows, again 1088, and crops in units
    // of 4 rows, so 2 suffices. For 4:2:2, 3 columns of 2 leave 314 of 320. In the cases that
    // leave nothing, 80 + 80 columns of 2 take the full 320, and the huge bottom offset would wrap
    // around in an unsigned subtraction.
    Case const cases[] = {
        {{{"pic_width_in_mbs_minus1", 119}, {"pic_height_in_map_units_minus1", 67}, {"frame_cropping_flag", 1},
          {"frame_crop_bottom_offset", 4}},
         1920, 1088, 1920, 1080},
        {{{"pic_width_in_mbs_minus1", 119}, {"pic_height_in_map_units_minus1", 33}, {"frame_mbs_only_flag", 0},
          {"frame_cropping_flag", 1}, {"frame_crop_bottom_offset", 2}},
         1920, 1088, 1920, 1080},
        // 4:4:4 crops in samples, 4:2:2 in two columns and one row.
        {{{"chroma_format_idc", 3}, {"frame_cropping_flag", 1}, {"frame_crop_left_offset", 1},
          {"frame_crop_bottom_offset", 3}},
         320, 240, 319, 237},
        {{{"chroma_format_idc", 2}, {"frame_cropping_flag", 1}, {"frame_crop_right_offset", 3},
          {"frame_crop_top_offset", 5}},
         320, 240, 314, 235},
        // Monochrome and separate colour planes crop in luma samples.
        {{{"chroma_format_idc", 0}, {"frame_cropping_flag", 1}, {"frame_crop_right_offset", 3},
          {"frame_crop_bottom_offset", 5}},
         320, 240, 317, 235},
        {{{"chroma_format_idc", 3}, {"separate_colour_plane_flag", 1}, {"frame_mbs_only_flag", 0},
          {"frame_cropping_flag", 1}, {"frame_crop_right_offset", 3}, {"frame_crop_bottom_offset", 5}},
         320, 480, 317, 470},
        // A window that leaves nothing gives the coded size.
        {{{"frame_cropping_flag", 1}, {"frame_crop_left_offset", 80}, {"frame_crop_right_offset", 80}}, 320, 240,
         320, 240},
        {{{"frame_cropping_flag", 1}, {"frame_crop_top_offset", 60}, {"frame_crop_bottom_offset", 60000}}, 320, 240,
         320, 240},
        {{{"frame_cropping_flag", 0}}, 320, 240, 320, 240},
    };
    for (auto const& c : cases) {
        auto const sps = DecodeSps(SpsUnit(c.fields));
        EXPECT_EQ(sps.GetCodedSize(), FrameSize(c.codedWidth, c.codedHeight)) << c.width << "x" << c.height;
        EXPECT_EQ(sps.GetFrameSize(), FrameSize(c.width, c.height)) << c.width << "x" << c.height;
    }
}

// Without a VUI the description is 2, 2, 2, the codes for unspecified, and not the zeros that the
// absent record holds.
TEST(H264Sps, ColorDescription) {
    auto sps = DecodeSps(SpsUnit({}));
    EXPECT_EQ(sps.GetColorDescription(), ColorDescription(2, 2, 2));
    auto const withVui = DecodeSps(SpsUnit({{"vui_parameters_present_flag", 1},
                                            {"colour_primaries", 9},
                                            {"transfer_characteristics", 16},
                                            {"matrix_coeffs", 9}}));
    EXPECT_EQ(withVui.GetColorDescription(), ColorDescription(9, 16, 9));

    // The stale 4 is there to be overwritten.
    sps.vui.common.colour_primaries = 4; // stale values in an absent VUI
    sps.SetColorDescription(Orvane::Conf::ColorSpaceBT709);
    // Setting a colour has to switch the VUI on, or the new values would be neither written nor
    // reported.
    EXPECT_EQ(sps.vui_parameters_present_flag, 1);
    EXPECT_EQ(sps.vui.common.video_format, 5);
    EXPECT_EQ(sps.GetColorDescription(), ColorDescription(1, 1, 1));
}

// The answer combines profile_idc with the constraint flags, so the record is filled by hand and
// no unit is decoded.
TEST(H264Sps, AllowsPPSExtension) {
    struct Case {
        int profile;
        int flag; // constraint_set<flag>_flag set, or -1
        bool allows;
    };
    // Profile 66 allows the extension by itself but not with flag 0 or 1 set, and flag 3 makes no
    // difference to it. With profile 100 the flags 0 and 1 do not count.
    Case const cases[] = {
        {66, -1, true}, {66, 0, false}, {66, 1, false}, {77, 2, false}, {88, 0, false},
        {66, 3, true},  {100, 0, true}, {100, 1, true}, {77, -1, true},
    };
    for (auto const& c : cases) {
        H264_SPS sps{};
        sps.profile_idc = static_cast<uint8_t>(c.profile);
        // Makes the flag number of a case an index into the members. With -1 the lookup is skipped
        // and the four flags stay 0.
        uint8_t* flags[] = {&sps.constraint_set0_flag, &sps.constraint_set1_flag, &sps.constraint_set2_flag,
                            &sps.constraint_set3_flag};
        if (c.flag >= 0)
            *flags[c.flag] = 1;
        EXPECT_EQ(sps.AllowsPPSExtension(), c.allows) << c.profile << " " << c.flag;
    }
}

// The first SPS has a VUI, a picture order cycle and cropping, none of which the second one codes.
// Decoding the second into the same record must not leave the first one's values behind in members
// it does not reach.
TEST(H264Sps, DecodeStartsFromAnEmptyRecord) {
    auto const bytes = SpsUnit({{"vui_parameters_present_flag", 0}});
    H264_SPS sps = DecodeSps(SpsUnit({{"vui_parameters_present_flag", 1},
                                      {"pic_order_cnt_type", 1},
                                      {"frame_cropping_flag", 1},
                                      {"frame_crop_left_offset", 3}}));
    sps.Decode(NALU(bytes.data(), bytes.size()));
    // Equality with a freshly decoded record covers the members in general; the two checks after
    // it look directly at values from the parts that are no longer coded.
    EXPECT_EQ(sps, DecodeSps(bytes));
    EXPECT_EQ(sps.vui.common.colour_primaries, 0);
    EXPECT_EQ(sps.offset_for_ref_frame[0], 0);
}

// Append produces a complete unit, header byte and trailing bits included, which is why the copy
// can be compared with SpsUnit's output and decoded again.
Testing::Bytes Appended(H264_SPS const& sps) {
    H26xBitstreamBuilder builder(true);
    sps.Append(builder);
    return Testing::Bytes(builder.data(), builder.data() + builder.BytesInBuffer());
}

// The cases switch optional parts on and off: profiles with and without the chroma part, the three
// picture order types, interlaced coding with cropping, and a VUI that is nearly full or nearly
// empty. Scaling matrices are left out because Append refuses them.
TEST(H264Sps, AppendWritesTheUnitItWasDecodedFrom) {
    Fields const cases[] = {
        {},
        {{"profile_idc", 66}, {"constraint_set0_flag", 1}, {"constraint_set1_flag", 1}},
        {{"profile_idc", 244}, {"chroma_format_idc", 3}, {"separate_colour_plane_flag", 1},
         {"bit_depth_luma_minus8", 4}, {"bit_depth_chroma_minus8", 4}, {"qpprime_y_zero_transform_bypass_flag", 1}},
        {{"pic_order_cnt_type", 1}, {"num_ref_frames_in_pic_order_cnt_cycle", 40}},
        {{"pic_order_cnt_type", 2}, {"frame_mbs_only_flag", 0}, {"frame_cropping_flag", 1},
         {"frame_crop_bottom_offset", 9}},
        {{"vui_parameters_present_flag", 1}, {"aspect_ratio_idc", 255}, {"overscan_info_present_flag", 1},
         {"chroma_loc_info_present_flag", 1}, {"chroma_sample_loc_type_top_field", 2},
         {"nal_hrd_parameters_present_flag", 1}, {"vcl_hrd_parameters_present_flag", 1},
         {"vcl:cpb_cnt_minus1", 31}, {"pic_struct_present_flag", 1}},
        {{"vui_parameters_present_flag", 1}, {"bitstream_restriction_flag", 0}, {"timing_info_present_flag", 0},
         {"video_signal_type_present_flag", 0}},
    };
    for (auto const& fields : cases) {
        auto const bytes = SpsUnit(fields);
        auto const sps = DecodeSps(bytes);
        // The bytes show that the syntax is right, and the second comparison that no decoded
        // member is lost on the way.
        EXPECT_EQ(Testing::ToHex(Appended(sps).data(), Appended(sps).size()), Testing::ToHex(bytes.data(), bytes.size()));
        EXPECT_EQ(DecodeSps(Appended(sps)), sps);
    }
}

// Two things are not carried over from the source unit: nal_ref_idc is written as 3, whatever it
// was, and the reserved bits as 0.
TEST(H264Sps, AppendRewritesTheHeaderAndReservedBits) {
    auto bytes = SpsUnit({{"reserved_zero_2bits", 3}});
    // 0x27 is type 7 with nal_ref_idc 1. The writer gives 0x67, the same type with nal_ref_idc 3.
    bytes[0] = 0x27; // nal_ref_idc 1
    auto const written = Appended(DecodeSps(bytes));
    // Must stop the test on a difference, since the comparisons below index both vectors and walk
    // them in parallel.
    ASSERT_EQ(written.size(), bytes.size());
    EXPECT_EQ(written[0], 0x67);
    // Byte 0 is the unit header and byte 1 profile_idc, so the constraint flags are in byte 2 with
    // the reserved bits as its lowest two; masking with ~3 clears those.
    EXPECT_EQ(written[2], bytes[2] & ~3); // the reserved bits end the constraint flags' byte
    EXPECT_TRUE(std::equal(written.begin() + 3, written.end(), bytes.begin() + 3));
}

TEST(H264Sps, AppendRefusesWhatItCannotWrite) {
    // Eight absent lists still make a coded matrix. The present flag alone leads to the refusal,
    // because dropping the matrix would silently change what the SPS says.
    CodedScalingMatrix matrix(8, kAbsent);
    auto const withMatrix = DecodeSps(SpsUnit({{"seq_scaling_matrix_present_flag", 1}}, matrix));
    H26xBitstreamBuilder builder(true);
    EXPECT_EQ(BitstreamError([&] { withMatrix.Append(builder); }), "Feature not implemented");

    H264_SPS sps = DecodeSps(SpsUnit({{"vui_parameters_present_flag", 1}, {"nal_hrd_parameters_present_flag", 1}}));
    // The decoder would not let this value through, but members can be set directly, so Append has
    // to test the count itself before it loops over the entries. The highest valid value is 31,
    // for 32 entries.
    sps.vui.nal_hrd.cpb_cnt_minus1 = 32; // beyond the arrays
    H26xBitstreamBuilder other(true);
    EXPECT_EQ(BitstreamError([&] { sps.Append(other); }), "cpb_cnt_minus1 out of range");
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
