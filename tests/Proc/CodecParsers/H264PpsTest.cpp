/*
 * Checks how H264_PPS decodes a picture parameter set and how H264_PS keeps the decoded records.
 * The units come from PpsUnit and SpsUnit, whose defaults are valid, so a test overrides just the
 * elements it is about. A PPS is decoded against a store that must already hold the SPS it names,
 * because the map size, the inherited scaling lists and the reading of the extension depend on
 * that SPS. StoreWith therefore fills a store first, and DecodePps decodes against it without
 * adding the PPS. The H264PS tests go through AddNALU instead and inspect the store's lists.
 */
#include "Proc/CodecParsers/H264CodecParams.h"

#include "H264ParamSetWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Bytes;
using Testing::CodedScalingList;
using Testing::CodedScalingMatrix;
using Testing::Fields;
using Testing::PpsUnit;
using Testing::SpsUnit;

// Passes on a pointer and a length. Callers hand in temporary vectors, which live until the end of
// the full expression and so through the decoding call around it.
NALU Unit(Bytes const& bytes) {
    return NALU(bytes.data(), bytes.size());
}

// A store holding the writer's default SPS (id 0, 20 x 15 macroblocks, High
// profile) or the one given.
H264_PS StoreWith(Fields const& spsFields = {}, CodedScalingMatrix const& matrix = {}) {
    H264_PS store;
    store.AddNALU(Unit(SpsUnit(spsFields, matrix)));
    return store;
}

// Lets decoding errors through, so it can run inside BitstreamError. The default store is built
// anew for each call, which is why tests with several units pass their own. Since the record is
// returned by value, a test that wants to see it after a failure has to call Decode itself.
H264_PPS DecodePps(Bytes const& bytes, H264_PS const& store = StoreWith()) {
    H264_PPS pps{};
    pps.Decode(Unit(bytes), store);
    return pps;
}

TEST(H264Pps, DecodesTheElementsItWasWritten) {
    // The names listed take values other than the writer's defaults, and -26 and 25 are the ends
    // of the range for 8-bit video. Expectations for names not listed, such as the reference
    // counts 2 and 1, repeat the defaults in PpsUnit and have to change with them.
    auto const pps = DecodePps(PpsUnit({{"pic_parameter_set_id", 7},
                                        {"bottom_field_pic_order_in_frame_present_flag", 1},
                                        {"pic_init_qp_minus26", -26},
                                        {"pic_init_qs_minus26", 25},
                                        {"constrained_intra_pred_flag", 1},
                                        {"redundant_pic_cnt_present_flag", 1}}));
    EXPECT_EQ(pps.pic_parameter_set_id, 7);
    EXPECT_EQ(pps.seq_parameter_set_id, 0);
    EXPECT_EQ(pps.entropy_coding_mode_flag, 1);
    EXPECT_EQ(pps.bottom_field_pic_order_in_frame_present_flag, 1);
    EXPECT_EQ(pps.num_slice_groups_minus1, 0);
    EXPECT_EQ(pps.num_ref_idx_l0_default_active_minus1, 2);
    EXPECT_EQ(pps.num_ref_idx_l1_default_active_minus1, 1);
    EXPECT_EQ(pps.weighted_pred_flag, 1);
    EXPECT_EQ(pps.weighted_bipred_idc, 2);
    EXPECT_EQ(pps.pic_init_qp_minus26, -26);
    EXPECT_EQ(pps.pic_init_qs_minus26, 25);
    EXPECT_EQ(pps.chroma_qp_index_offset, -2);
    EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);
    EXPECT_EQ(pps.constrained_intra_pred_flag, 1);
    EXPECT_EQ(pps.redundant_pic_cnt_present_flag, 1);
    EXPECT_EQ(pps.transform_8x8_mode_flag, 1);
    EXPECT_EQ(pps.pic_scaling_matrix_present_flag, 0);
    EXPECT_EQ(pps.second_chroma_qp_index_offset, 3);
    // One slice group needs no map, so nothing may have been stored.
    EXPECT_TRUE(pps.slice_group_id.empty());
}

// Each unit is valid but for the element under test. Where a range ends, the first value beyond it
// is used: 256 after 255, 32 after 31, 300 after the last map unit 299. The pair 298 and 300 shows
// that the map size has to match the SPS exactly. seq_parameter_set_id 1 is within range but names
// an SPS the store does not hold, hence its different message.
TEST(H264Pps, RangeTests) {
    // PicSizeInMapUnits of the store's SPS is 300.
    struct Case {
        Fields fields;
        char const* message;
    };
    Case const cases[] = {
        {{{"nal_unit_type", 7}}, "NALU is not a PPS"},
        {{{"pic_parameter_set_id", 256}}, "pic_parameter_set_id out of range"},
        {{{"seq_parameter_set_id", 32}}, "seq_parameter_set_id out of range"},
        {{{"seq_parameter_set_id", 1}}, "invalid seq_parameter_set_id in pps"},
        {{{"num_slice_groups_minus1", 8}}, "num_slice_groups_minus1 out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 7}}, "slice_group_map_type out of range"},
        {{{"num_slice_groups_minus1", 1}, {"run_length_minus1", 300}}, "run_length_minus1 out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 2}, {"top_left", 300}}, "top_left out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 2}, {"bottom_right", 300}},
         "bottom_right out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 4}, {"slice_group_change_rate_minus1", 300}},
         "slice_group_change_rate_minus1 out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 6}, {"pic_size_in_map_units_minus1", 298}},
         "pic_size_in_map_units_minus1 out of range"},
        {{{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 6}, {"pic_size_in_map_units_minus1", 300}},
         "pic_size_in_map_units_minus1 out of range"},
        // Two bits per map unit for three slice groups; 3 is none of them.
        {{{"num_slice_groups_minus1", 2}, {"slice_group_map_type", 6}, {"slice_group_id", 3}},
         "slice_group_id out of range"},
        {{{"num_ref_idx_l0_default_active_minus1", 32}}, "num_ref_idx_l0_default_active_minus1 out of range"},
        {{{"num_ref_idx_l1_default_active_minus1", 32}}, "num_ref_idx_l1_default_active_minus1 out of range"},
        {{{"chroma_qp_index_offset", 13}}, "chroma_qp_index_offset out of range"},
        {{{"chroma_qp_index_offset", -13}}, "chroma_qp_index_offset out of range"},
        {{{"second_chroma_qp_index_offset", 13}}, "second_chroma_qp_index_offset out of range"},
        {{{"second_chroma_qp_index_offset", -13}}, "second_chroma_qp_index_offset out of range"},
        {{{"stop_before:entropy_coding_mode_flag", 1}}, "End of stream"},
    };
    auto const store = StoreWith();
    for (auto const& c : cases)
        EXPECT_EQ(BitstreamError([&] { DecodePps(PpsUnit(c.fields), store); }), c.message) << c.message;
    // A NALU without any bytes fails with the same message as a unit that is cut short.
    EXPECT_EQ(BitstreamError([&] { H264_PPS{}.Decode(NALU(), store); }), "End of stream");

    // delta_scale runs from -128 to 127, so 128 is the first value too large. The eight lists are
    // six 4x4 and two 8x8, as the writer turns the 8x8 transform on by default. List 3 needs no
    // further deltas because decoding ends at the first.
    CodedScalingMatrix matrix(8, CodedScalingList{});
    matrix[3] = CodedScalingList{true, {128}};
    EXPECT_EQ(BitstreamError([&] { DecodePps(PpsUnit({{"pic_scaling_matrix_present_flag", 1}}, matrix), store); }),
              "Delta scale is invalid");
}

// The counterpart of RangeTests: values at the very end of their ranges have to pass.
TEST(H264Pps, LimitsAreAccepted) {
    auto const store = StoreWith();
    auto const a = DecodePps(PpsUnit({{"pic_parameter_set_id", 255},
                                      {"num_ref_idx_l0_default_active_minus1", 31},
                                      {"num_ref_idx_l1_default_active_minus1", 31},
                                      {"chroma_qp_index_offset", -12},
                                      {"second_chroma_qp_index_offset", 12}}),
                             store);
    EXPECT_EQ(a.pic_parameter_set_id, 255);
    EXPECT_EQ(a.num_ref_idx_l0_default_active_minus1, 31);
    EXPECT_EQ(a.num_ref_idx_l1_default_active_minus1, 31);
    EXPECT_EQ(a.chroma_qp_index_offset, -12);
    EXPECT_EQ(a.second_chroma_qp_index_offset, 12);
    // Eight groups is the maximum. The single override gives all eight runs the length 300, the
    // whole picture, and entry 7 shows that the last slot is filled too.
    auto const b = DecodePps(
        PpsUnit({{"chroma_qp_index_offset", 12}, {"num_slice_groups_minus1", 7}, {"run_length_minus1", 299}}), store);
    EXPECT_EQ(b.chroma_qp_index_offset, 12);
    EXPECT_EQ(b.run_length_minus1[7], 299u);
}

TEST(H264Pps, SliceGroupSyntax) {
    auto const store = StoreWith();
    // With one slice group the writer never codes the type, so the 5 stays out of the unit and the
    // record keeps its zero.
    auto const none = DecodePps(PpsUnit({{"num_slice_groups_minus1", 0}, {"slice_group_map_type", 5}}), store);
    EXPECT_EQ(none.slice_group_map_type, 0);

    // Three groups have three runs, 10 + i each; the fourth slot has to stay untouched.
    auto const runs = DecodePps(PpsUnit({{"num_slice_groups_minus1", 2}, {"slice_group_map_type", 0}}), store);
    EXPECT_EQ(runs.run_length_minus1[0], 10u);
    EXPECT_EQ(runs.run_length_minus1[1], 11u);
    EXPECT_EQ(runs.run_length_minus1[2], 12u);
    EXPECT_EQ(runs.run_length_minus1[3], 0u);

    auto const boxes = DecodePps(PpsUnit({{"num_slice_groups_minus1", 2}, {"slice_group_map_type", 2}}), store);
    EXPECT_EQ(boxes.top_left[0], 0u);
    EXPECT_EQ(boxes.bottom_right[0], 20u);
    EXPECT_EQ(boxes.top_left[1], 1u);
    EXPECT_EQ(boxes.bottom_right[1], 21u);
    EXPECT_EQ(boxes.top_left[2], 0u); // the background has no rectangle
    EXPECT_EQ(boxes.bottom_right[2], 0u);

    // Type 1 is followed by no elements of its own.
    auto const dispersed = DecodePps(PpsUnit({{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 1}}), store);
    EXPECT_EQ(dispersed.slice_group_map_type, 1);

    auto const changing = DecodePps(PpsUnit({{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 5}}), store);
    EXPECT_EQ(changing.slice_group_change_direction_flag, 1);
    EXPECT_EQ(changing.slice_group_change_rate_minus1, 4u);

    // Three groups take two bits per map unit, and the writer gives unit i the group i % 3.
    auto const explicitMap = DecodePps(PpsUnit({{"num_slice_groups_minus1", 2}, {"slice_group_map_type", 6}}), store);
    EXPECT_EQ(explicitMap.pic_size_in_map_units_minus1, 299u);
    ASSERT_EQ(explicitMap.slice_group_id.size(), 300u);
    for (size_t i = 0; i < 300; ++i)
        ASSERT_EQ(explicitMap.slice_group_id[i], i % 3) << i;

    // Every one of them reads on to the same elements.
    for (auto const* pps : {&none, &runs, &boxes, &dispersed, &changing, &explicitMap}) {
        // These are the first element after the slice-group part and the last of the unit. A
        // branch that read too many or too few bits would throw both out of step.
        EXPECT_EQ(pps->num_ref_idx_l0_default_active_minus1, 2);
        EXPECT_EQ(pps->second_chroma_qp_index_offset, 3);
    }
}

// A picture of 300 x 300 macroblocks has 90000 map units: the slice-group
// values that count them do not fit 16 bits.
TEST(H264Pps, SliceGroupValuesOfLargePictures) {
    // Both sizes are coded as one less, so 299 stands for 300.
    auto const store = StoreWith({{"pic_width_in_mbs_minus1", 299}, {"pic_height_in_map_units_minus1", 299}});
    auto const runs = DecodePps(
        PpsUnit({{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 0}, {"run_length_minus1", 70000}}), store);
    // Cut to 16 bits, 70000 would come back as 4464.
    EXPECT_EQ(runs.run_length_minus1[0], 70000u);
    EXPECT_EQ(runs.run_length_minus1[1], 70000u);
    auto const boxes = DecodePps(
        PpsUnit({{"num_slice_groups_minus1", 1}, {"slice_group_map_type", 2}, {"top_left", 65536},
                 {"bottom_right", 89999}}),
        store);
    // 65536 is the smallest value that 16 bits would turn into 0, and 89999 is the last map unit
    // of the picture.
    EXPECT_EQ(boxes.top_left[0], 65536u);
    EXPECT_EQ(boxes.bottom_right[0], 89999u);
    auto const rate = DecodePps(PpsUnit({{"num_slice_groups_minus1", 1},
                                         {"slice_group_map_type", 3},
                                         {"slice_group_change_rate_minus1", 80000}}),
                                store);
    EXPECT_EQ(rate.slice_group_change_rate_minus1, 80000u);
    auto const map = DecodePps(PpsUnit({{"num_slice_groups_minus1", 1},
                                        {"slice_group_map_type", 6},
                                        {"pic_size_in_map_units_minus1", 89999}}),
                               store);
    EXPECT_EQ(map.pic_size_in_map_units_minus1, 89999u);
    ASSERT_EQ(map.slice_group_id.size(), 90000u);
    // Two groups alternate, so the odd index 89999 belongs to group 1. The element checked next
    // shows that reading went on at the right bit after 90000 entries.
    EXPECT_EQ(map.slice_group_id[89999], 1u);
    EXPECT_EQ(map.num_ref_idx_l0_default_active_minus1, 2);
}

TEST(H264Pps, SliceGroupMapLongerThanTheUnitIsNotAllocated) {
    // 1056 x 1056 macroblocks, a map of 1115136 entries announced in a unit
    // that ends right after the count.
    auto const store = StoreWith({{"pic_width_in_mbs_minus1", 1055}, {"pic_height_in_map_units_minus1", 1055}});
    // Four groups need two bits per entry, so the announced map would fill 278784 bytes. The stop
    // leaves only the trailing bits behind the count.
    auto const bytes = PpsUnit({{"num_slice_groups_minus1", 3},
                                {"slice_group_map_type", 6},
                                {"pic_size_in_map_units_minus1", 1056 * 1056 - 1},
                                {"stop_before:slice_group_id", 1}});
    // Decode is called directly, so that the record can still be inspected after the error.
    H264_PPS pps{};
    EXPECT_EQ(BitstreamError([&] { pps.Decode(Unit(bytes), store); }), "End of stream");
    // The count was read and stored, so the failure comes after it, at the map. A capacity of zero
    // shows that no memory was set aside on the strength of the count alone.
    EXPECT_EQ(pps.pic_size_in_map_units_minus1, 1056u * 1056 - 1);
    EXPECT_EQ(pps.slice_group_id.capacity(), 0u);
}

TEST(H264Pps, ExtensionPart) {
    auto const store = StoreWith();
    // A unit that ends after redundant_pic_cnt_present_flag.
    auto const shortPps = DecodePps(PpsUnit({{"extension", 0}, {"chroma_qp_index_offset", -7}}), store);
    EXPECT_EQ(shortPps.transform_8x8_mode_flag, 0);
    EXPECT_EQ(shortPps.pic_scaling_matrix_present_flag, 0);
    EXPECT_EQ(shortPps.second_chroma_qp_index_offset, -7);

    // The same with trailing zero bytes in the unit.
    auto padded = PpsUnit({{"extension", 0}, {"chroma_qp_index_offset", -7}});
    // Further elements are present only if bits come before the final 1 bit of the unit. Zeros
    // behind that bit must not be taken for an extension.
    padded.insert(padded.end(), {0, 0, 0});
    auto const paddedPps = DecodePps(padded, store);
    EXPECT_EQ(paddedPps.transform_8x8_mode_flag, 0);
    EXPECT_EQ(paddedPps.second_chroma_qp_index_offset, -7);

    // Constrained Baseline: the extension in the unit is not read.
    auto const baseline = StoreWith({{"profile_idc", 66}, {"constraint_set1_flag", 1}});
    auto const ignored = DecodePps(PpsUnit({{"chroma_qp_index_offset", 4}}), baseline);
    EXPECT_EQ(ignored.transform_8x8_mode_flag, 0);
    EXPECT_EQ(ignored.second_chroma_qp_index_offset, 4);
    // Unconstrained Baseline reads it.
    auto const read = DecodePps(PpsUnit({{"chroma_qp_index_offset", 4}}), StoreWith({{"profile_idc", 66}}));
    EXPECT_EQ(read.transform_8x8_mode_flag, 1);
    EXPECT_EQ(read.second_chroma_qp_index_offset, 3);
}

// Codes a list whose entries all equal value. Each entry is the one before it plus a delta,
// starting from 8, so the first delta is value - 8 and the rest are 0: for 50 that is 42 and then
// zeros. value has to lie between 1 and 135, since 0 would select the default list and a first
// delta above 127 is out of range.
CodedScalingList Flat(size_t size, int value) {
    // The inner braces make one element holding value - 8, not a vector of that length.
    CodedScalingList list{true, {value - 8}};
    list.deltas.resize(size, 0);
    return list;
}

// The expected side of Flat: the list as the decoded record should hold it.
template <size_t N>
std::array<uint8_t, N> Filled(uint8_t value) {
    std::array<uint8_t, N> list{};
    list.fill(value);
    return list;
}

// Traces where each list of a decoded PPS comes from: its own bits, an earlier list, the SPS or
// the default tables. The 8x8 lists are coded with intra and inter alternating, while the record
// keeps the three intra lists first. So coded list 7, inter Y, is ScalingList8x8[3], and coded
// list 10, intra Cr, is ScalingList8x8[2].
TEST(H264Pps, ScalingListsInForce) {
    auto const& d = DefaultScalingLists;
    CodedScalingList const absent{};
    // The SPS's matrix: every list flat, list i at 20 + i.
    CodedScalingMatrix spsMatrix;
    // A value of its own for each list makes a wrong source visible. The first six lists have 16
    // entries, the last two 64.
    for (int i = 0; i < 8; ++i)
        spsMatrix.push_back(Flat(i < 6 ? 16 : 64, 20 + i));
    auto const withMatrix = StoreWith({{"seq_scaling_matrix_present_flag", 1}}, spsMatrix);
    auto const sps = withMatrix.GetSPS(0);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->ScalingList8x8[3], Filled<64>(27));

    // Without a matrix of its own the PPS holds the SPS's lists.
    auto const plain = DecodePps(PpsUnit({}), withMatrix);
    EXPECT_EQ(plain.ScalingList4x4, sps->ScalingList4x4);
    EXPECT_EQ(plain.ScalingList8x8, sps->ScalingList8x8);

    // Rule B: absent first lists fall back on the SPS's, later ones on the
    // list before them.
    CodedScalingMatrix ppsMatrix{absent, absent, Flat(16, 50), absent, absent, absent, absent, Flat(64, 57)};
    auto const ruleB = DecodePps(PpsUnit({{"pic_scaling_matrix_present_flag", 1}}, ppsMatrix), withMatrix);
    EXPECT_EQ(ruleB.scaling_list_present_mask, (1 << 2) | (1 << 7));
    EXPECT_EQ(ruleB.ScalingList4x4[0], sps->ScalingList4x4[0]);
    // List 1 takes over list 0, which has the SPS's 20; the SPS's own list 1 would give 21.
    EXPECT_EQ(ruleB.ScalingList4x4[1], sps->ScalingList4x4[0]);
    EXPECT_EQ(ruleB.ScalingList4x4[2], Filled<16>(50));
    EXPECT_EQ(ruleB.ScalingList4x4[3], sps->ScalingList4x4[3]);
    // Handed on from list 3 through list 4, hence 23 and not the SPS's 25.
    EXPECT_EQ(ruleB.ScalingList4x4[5], sps->ScalingList4x4[3]);
    EXPECT_EQ(ruleB.ScalingList8x8[0], sps->ScalingList8x8[0]);
    EXPECT_EQ(ruleB.ScalingList8x8[3], Filled<64>(57));
    EXPECT_EQ(ruleB.second_chroma_qp_index_offset, 3);

    // Rule A over an SPS without matrix: the defaults.
    auto const ruleA = DecodePps(PpsUnit({{"pic_scaling_matrix_present_flag", 1}}, ppsMatrix), StoreWith());
    // Lists 0 and 3 and the first 8x8 list of each kind have no earlier list to copy, so they are
    // the ones that reach for the default tables.
    EXPECT_EQ(ruleA.ScalingList4x4[0], d.Default_4x4_Intra);
    EXPECT_EQ(ruleA.ScalingList4x4[2], Filled<16>(50));
    EXPECT_EQ(ruleA.ScalingList4x4[3], d.Default_4x4_Inter);
    EXPECT_EQ(ruleA.ScalingList8x8[0], d.Default_8x8_Intra);
    EXPECT_EQ(ruleA.ScalingList8x8[3], Filled<64>(57));

    // Without the 8x8 transform only six lists are coded; the 8x8 lists stay
    // the SPS's.
    CodedScalingMatrix sixLists{Flat(16, 40), absent, absent, absent, absent, absent};
    // Just six present flags may be read here. Two more would eat into
    // second_chroma_qp_index_offset, which is checked last for that reason.
    auto const no8x8 = DecodePps(
        PpsUnit({{"transform_8x8_mode_flag", 0}, {"pic_scaling_matrix_present_flag", 1}}, sixLists), withMatrix);
    EXPECT_EQ(no8x8.scaling_list_present_mask, 1);
    // List 2 inherits 40 from list 0 by way of list 1.
    EXPECT_EQ(no8x8.ScalingList4x4[2], Filled<16>(40));
    EXPECT_EQ(no8x8.ScalingList8x8, sps->ScalingList8x8);
    EXPECT_EQ(no8x8.second_chroma_qp_index_offset, 3);

    // 4:4:4 codes six 8x8 lists.
    CodedScalingMatrix twelve(12, absent);
    twelve[10] = Flat(64, 90); // intra Cr
    auto const chroma444 = DecodePps(PpsUnit({{"pic_scaling_matrix_present_flag", 1}}, twelve),
                                     StoreWith({{"profile_idc", 244}, {"chroma_format_idc", 3}}));
    // Coded list 8 copies list 6, itself the default, and is not affected by list 10 after it.
    EXPECT_EQ(chroma444.ScalingList8x8[1], d.Default_8x8_Intra);
    EXPECT_EQ(chroma444.ScalingList8x8[2], Filled<64>(90));
    EXPECT_EQ(chroma444.ScalingList8x8[5], d.Default_8x8_Inter);
    EXPECT_EQ(chroma444.second_chroma_qp_index_offset, 3);
}

TEST(H264PS, PpsNeedsItsSpsFirst) {
    H264_PS store;
    // The same bytes are refused at first and accepted once the SPS is there, so the order of the
    // units alone decides.
    auto const pps = PpsUnit({});
    EXPECT_EQ(BitstreamError([&] { store.AddNALU(Unit(pps)); }), "invalid seq_parameter_set_id in pps");
    EXPECT_TRUE(store.spsList.empty());
    EXPECT_TRUE(store.ppsList.empty());
    store.AddNALU(Unit(SpsUnit({})));
    store.AddNALU(Unit(pps));
    ASSERT_TRUE(store.GetPPS(0));
    EXPECT_EQ(store.GetPPS(0)->transform_8x8_mode_flag, 1);
    // An id that was never added gives an empty result, not an error.
    EXPECT_FALSE(store.GetPPS(1));
    EXPECT_FALSE(store.GetSPS(1));
}

TEST(H264PS, OneRecordPerIdInIdOrder) {
    H264_PS store;
    store.AddNALU(Unit(SpsUnit({{"seq_parameter_set_id", 5}, {"level_idc", 30}})));
    // Held across the replacement further down, to see that the old record survives it unchanged.
    auto const first = store.GetSPS(5);
    // Id 2 arrives after 5 but has to be listed before it, and the second unit with id 5 replaces
    // the first instead of adding an entry.
    store.AddNALU(Unit(SpsUnit({{"seq_parameter_set_id", 2}})));
    store.AddNALU(Unit(SpsUnit({{"seq_parameter_set_id", 5}, {"level_idc", 51}})));
    ASSERT_EQ(store.spsList.size(), 2u);
    EXPECT_EQ(store.spsList[0]->seq_parameter_set_id, 2);
    EXPECT_EQ(store.spsList[1]->seq_parameter_set_id, 5);
    EXPECT_EQ(store.spsList[1]->level_idc, 51);
    EXPECT_EQ(store.GetSPS(5), store.spsList[1]);
    EXPECT_EQ(first->level_idc, 30); // the replaced record lives on with its holder

    // The ids come unsorted and 9 comes twice, so four records in rising order have to remain. All
    // of them name SPS 2, which the store already holds.
    for (int id : {9, 0, 200, 9, 3})
        store.AddNALU(Unit(PpsUnit({{"pic_parameter_set_id", id}, {"seq_parameter_set_id", 2}})));
    std::vector<int> ids;
    for (auto const& pps : store.ppsList)
        ids.push_back(pps->pic_parameter_set_id);
    EXPECT_EQ(ids, (std::vector<int>{0, 3, 9, 200}));

    // InsertOrReplace is given finished records here, 5 before 2, and has to keep the id order by
    // itself.
    H264_PS direct;
    InsertOrReplace(direct.spsList, store.GetSPS(5));
    InsertOrReplace(direct.spsList, store.GetSPS(2));
    InsertOrReplace(direct.ppsList, store.GetPPS(9));
    EXPECT_EQ(direct.spsList[0], store.GetSPS(2));
    EXPECT_EQ(direct.spsList[1], store.GetSPS(5));
    EXPECT_EQ(direct.GetPPS(9), store.GetPPS(9));
}

TEST(H264PS, OtherUnitsAndFailuresLeaveTheStoreAsItWas) {
    H264_PS store = StoreWith({{"level_idc", 40}});
    store.AddNALU(Unit(PpsUnit({})));
    // Taken before the other units arrive, for comparison at the end.
    auto const sps = store.GetSPS(0);
    auto const pps = store.GetPPS(0);
    // None of these is an SPS or a PPS, and the last has no bytes at all; adding them must neither
    // fail nor store anything.
    std::vector<Bytes> const ignored{{0x06, 0x05, 0x01, 0x80}, {0x65, 0x88, 0x84}, {0x41}, {}};
    for (auto const& bytes : ignored)
        EXPECT_FALSE(BitstreamError([&] { store.AddNALU(Unit(bytes)); })) << bytes.size();
    EXPECT_FALSE(BitstreamError([&] { store.AddNALU(NALU()); }));
    // A failing SPS and PPS with the ids already held change nothing.
    EXPECT_TRUE(BitstreamError([&] { store.AddNALU(Unit(SpsUnit({{"max_num_ref_frames", 17}}))); }));
    EXPECT_TRUE(BitstreamError([&] { store.AddNALU(Unit(PpsUnit({{"chroma_qp_index_offset", 20}}))); }));
    ASSERT_EQ(store.spsList.size(), 1u);
    ASSERT_EQ(store.ppsList.size(), 1u);
    EXPECT_EQ(store.GetSPS(0), sps);
    EXPECT_EQ(store.GetPPS(0), pps);
}

TEST(H264PS, PpsKeepsTheSpsItWasDecodedAgainst) {
    CodedScalingMatrix matrix(8, CodedScalingList{});
    matrix[0] = Flat(16, 77);
    H264_PS store = StoreWith({{"seq_scaling_matrix_present_flag", 1}}, matrix);
    store.AddNALU(Unit(PpsUnit({})));
    // Replaces SPS 0 by one without a matrix, whose lists are flat 16. The PPS took over the 77
    // when it was decoded, so it must not follow the new SPS.
    store.AddNALU(Unit(SpsUnit({})));
    EXPECT_EQ(store.GetSPS(0)->ScalingList4x4[0], Filled<16>(16));
    EXPECT_EQ(store.GetPPS(0)->ScalingList4x4[0], Filled<16>(77));
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
