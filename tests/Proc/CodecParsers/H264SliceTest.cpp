/*
 * Checks how H.264 slice headers and whole slices are decoded and written back. Store builds the
 * parameter sets, SliceUnit builds a slice unit from them with some fields changed, Decode reads
 * that unit, and WrittenBack writes the header again for a byte comparison. The unit must be built
 * and decoded with the same store, because the parameter sets decide which elements are present
 * and how many bits some take. Range tests mostly pair the last accepted value of an element with
 * the first refused one.
 */
#include "Proc/CodecParsers/H264Slice.h"
#include "Proc/CodecParsers/H26xCommon.h"

#include "H264ParamSetWriter.h"
#include "H264SliceWriter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Bytes;
using Testing::Fields;
using Testing::PpsUnit;
using Testing::SliceLists;
using Testing::SliceUnit;
using Testing::SpsUnit;
using Testing::ToHex;

// Makes a NALU from a pointer and a length. Callers pass either a local or a temporary that lives
// until the end of the full expression, so the bytes are still there while the unit is being
// decoded.
NALU Unit(Bytes const& bytes) {
    return NALU(bytes.data(), bytes.size());
}

// The writer's default SPS (High, 20 x 15 macroblocks, 4 references,
// frame_num in 4 bits) and PPS (CABAC, default counts 3 and 2, weighted P
// prediction, deblocking control), or the ones given.
H264_PS Store(Fields const& sps = {}, Fields const& pps = {}) {
    // The SPS is added before the PPS that refers to it. An empty Fields leaves the writer's
    // defaults in place, and a given one overrides just the named elements.
    H264_PS store;
    store.AddNALU(Unit(SpsUnit(sps)));
    store.AddNALU(Unit(PpsUnit(pps)));
    return store;
}

// Starting from a value-initialized header makes elements absent from the unit read as 0, which
// several tests below rely on. Errors pass through to the caller.
H264SliceHeader Decode(Bytes const& bytes, H264_PS const& store) {
    H264SliceHeader header{};
    header.Decode(Unit(bytes), store);
    return header;
}

// The decoded header is thrown away; an empty result means that the unit was accepted.
std::optional<std::string> DecodeError(Bytes const& bytes, H264_PS const& store) {
    return BitstreamError([&] { Decode(bytes, store); });
}

// The header written back and closed with the trailing bits: the writer's
// unit when nothing follows the header.
std::string WrittenBack(H264SliceHeader const& header) {
    H26xBitstreamBuilder builder(true);
    header.AppendHeader(builder);
    builder.FinishNALU();
    return ToHex(builder.data(), builder.BytesInBuffer());
}

// Packs a marking operation with up to two operands, whose meaning depends on op. The checks below
// show it: Op(1, 5) sets the picture number difference, Op(2, 3) long_term_pic_num, Op(3, 1, 2) a
// difference of 1 and long_term_frame_idx 2, Op(4, 4) the last member, and Op(6, 3)
// long_term_frame_idx. Op(5) takes no operand.
std::array<uint32_t, 3> Op(uint32_t op, uint32_t first = 0, uint32_t second = 0) {
    return {op, first, second};
}

TEST(H264SliceHeader, DecodesAndWritesBackEveryPart) {
    // frame_mbs_only_flag 0 allows the field picture among the cases, and the PPS flag adds
    // delta_pic_order_cnt_bottom to the frame pictures.
    auto const store = Store({{"frame_mbs_only_flag", 0}}, {{"bottom_field_pic_order_in_frame_present_flag", 1}});
    struct Case {
        char const* what;
        Fields fields;
        SliceLists lists;
    };
    Case const cases[] = {
        {"IDR I frame", {{"nal_unit_type", 5}, {"nal_ref_idc", 3}, {"slice_type", 7}}, {}},
        {"P frame, weights, list 0 modified, marking",
         {{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 3}},
         {{{0, 4}, {1, 2}, {2, 3}}, {}, {Op(1, 5), Op(2, 3), Op(3, 1, 2), Op(4, 4), Op(5), Op(6, 3)}}},
        {"B bottom field, both lists", {{"slice_type", 6}, {"field_pic_flag", 1}, {"nal_ref_idc", 0}},
         {{{1, 31}}, {{0, 0}, {2, 7}}, {}}},
        {"SP slice", {{"slice_type", 3}, {"disable_deblocking_filter_idc", 1}}, {}},
        {"SI slice", {{"slice_type", 9}, {"slice_qs_delta", 51}}, {}},
    };
    for (auto const& c : cases) {
        auto const bytes = SliceUnit(store, c.fields, c.lists);
        auto const h = Decode(bytes, store);
        // Equal bytes show that reader and writer agree, but two members swapped in both would
        // still pass. The value checks after the loop cover that.
        EXPECT_EQ(WrittenBack(h), ToHex(bytes.data(), bytes.size())) << c.what;
    }

    auto const p = Decode(SliceUnit(store, cases[1].fields, cases[1].lists), store);
    EXPECT_EQ(p.nal_ref_idc, 2);
    EXPECT_EQ(p.nal_unit_type, 1u);
    EXPECT_EQ(p.frame_num, 1);
    EXPECT_EQ(p.pic_order_cnt_lsb, 2);
    EXPECT_EQ(p.delta_pic_order_cnt_bottom, -1);
    EXPECT_EQ(p.num_ref_idx_l0_active_minus1, 3);
    ASSERT_EQ(p.ref_pic_list_modification_flag_l0, 1);
    // The members are the idc, the picture number difference and the long-term number. Idc 0 and 1
    // fill the second and idc 2 the third, so the unused one stays 0.
    EXPECT_EQ(p.ref_pic_list_modification_l0[0], (H264RefPicListModification{0, 4, 0}));
    EXPECT_EQ(p.ref_pic_list_modification_l0[1], (H264RefPicListModification{1, 2, 0}));
    EXPECT_EQ(p.ref_pic_list_modification_l0[2], (H264RefPicListModification{2, 0, 3}));
    // The closing idc 3 is stored as an entry of its own after the last change.
    EXPECT_EQ(p.ref_pic_list_modification_l0[3].modification_of_pic_nums_idc, 3);
    EXPECT_EQ(p.luma_log2_weight_denom, 5);
    EXPECT_EQ(p.chroma_log2_weight_denom, 4);
    // num_ref_idx_l0_active_minus1 is 3, so index 3 is the last reference with weights; index 4
    // below lies past it and must stay unset.
    EXPECT_EQ(p.pred_weight_l0.luma_weight[3], 4);
    EXPECT_EQ(p.pred_weight_l0.luma_offset[3], -3);
    EXPECT_EQ(p.pred_weight_l0.chroma_weight[3][1], 3);
    EXPECT_EQ(p.pred_weight_l0.chroma_offset[3][1], -2);
    EXPECT_EQ(p.pred_weight_l0.luma_weight_flag[4], 0);
    ASSERT_EQ(p.adaptive_ref_pic_marking_mode_flag, 1);
    auto const& ops = p.memory_management_operations;
    EXPECT_EQ(ops[0], (H264MemoryManagementOperation{1, 5, 0, 0, 0}));
    EXPECT_EQ(ops[1], (H264MemoryManagementOperation{2, 0, 3, 0, 0}));
    EXPECT_EQ(ops[2], (H264MemoryManagementOperation{3, 1, 0, 2, 0}));
    EXPECT_EQ(ops[3], (H264MemoryManagementOperation{4, 0, 0, 0, 4}));
    EXPECT_EQ(ops[4].memory_management_control_operation, 5u);
    EXPECT_EQ(ops[5], (H264MemoryManagementOperation{6, 0, 0, 3, 0}));
    // The 0 that ends the list is kept behind the six operations, in the same way as the closing
    // idc of the list changes.
    EXPECT_EQ(ops[6].memory_management_control_operation, 0u);
    EXPECT_EQ(p.cabac_init_idc, 1);
    EXPECT_EQ(p.slice_qp_delta, 3);
    EXPECT_EQ(p.slice_alpha_c0_offset_div2, 2);
    EXPECT_EQ(p.slice_beta_offset_div2, -3);

    auto const field = Decode(SliceUnit(store, cases[2].fields, cases[2].lists), store);
    EXPECT_EQ(field.field_pic_flag, 1);
    EXPECT_EQ(field.bottom_field_flag, 1);
    EXPECT_EQ(field.delta_pic_order_cnt_bottom, 0); // not coded for a field
    EXPECT_EQ(field.direct_spatial_mv_pred_flag, 1);
    // This slice does not override the counts, so the 1 comes from the PPS default of two list 1
    // references.
    EXPECT_EQ(field.num_ref_idx_l1_active_minus1, 1);
    EXPECT_EQ(field.ref_pic_list_modification_l1[1], (H264RefPicListModification{2, 0, 7}));
    // With nal_ref_idc 0 the slice belongs to a non-reference picture, and the header carries no
    // marking.
    EXPECT_EQ(field.adaptive_ref_pic_marking_mode_flag, 0);

    auto const si = Decode(SliceUnit(store, cases[4].fields), store);
    // The coded value 9 is kept and not reduced to 4; otherwise the header could not be written
    // back unchanged.
    EXPECT_EQ(si.slice_type, 9);
    EXPECT_EQ(si.slice_qs_delta, 51);
    EXPECT_EQ(si.cabac_init_idc, 0);
}

TEST(H264SliceHeader, RangeTests) {
    // frame_num has 4 bits here, so MaxFrameNum is 16 and abs_diff_pic_num_minus1 may reach 15 in
    // a frame.
    auto const store = Store();
    // Field pictures of an interlaced SPS: MaxPicNum 32, long_term_pic_num
    // up to 7 for 4 reference frames.
    auto const fields = Store({{"frame_mbs_only_flag", 0}});
    // Two extra luma bits widen the QP range by 6 x 2 = 12, so slice_qp_delta may reach 51 + 12 =
    // 63 instead of 51.
    auto const deep = Store({{"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}});
    // With weighted_bipred_idc 1 a B slice codes explicit weights for both lists, which makes the
    // very long headers of the last two cases possible.
    auto const bipred = Store({}, {{"weighted_bipred_idc", 1}});
    Fields const fieldPic{{"field_pic_flag", 1}};
    Fields const bSlice{{"slice_type", 1}, {"num_ref_idx_active_override_flag", 1}};
    struct Case {
        // A reference, so the stores above have to outlive the table.
        H264_PS const& store;
        Fields fields;
        SliceLists lists;
        // Empty when the unit has to decode.
        std::optional<std::string> error;
    };
    // Long-term limits come from 4 reference frames: indexes end at 3, picture numbers at 3 in a
    // frame and 2 x 3 + 1 = 7 in a field. The picture decides, not the SPS, so a frame under the
    // interlaced SPS still refuses 4. Operation 4 carries the largest index plus one and therefore
    // accepts 4. List changes may not outnumber the references: with three in list 0, the fourth
    // change is refused.
    Case const cases[] = {
        {store, {{"nal_unit_type", 6}}, {}, "NALU is not a Slice"},
        {store, {{"first_mb_in_slice", 139263}}, {}, std::nullopt},
        {store, {{"first_mb_in_slice", 139264}}, {}, "first_mb_in_slice out of range"},
        {store, {{"nal_unit_type", 5}, {"slice_type", 0}}, {}, "invalid slice tipe in header"},
        {store, {{"nal_unit_type", 5}, {"slice_type", 4}}, {}, std::nullopt},
        {store, {{"nal_unit_type", 5}, {"slice_type", 7}}, {}, std::nullopt},
        // Nothing above 9 is a slice type, in an IDR unit (12 mod 5 is I)
        // or in any other.
        {store, {{"slice_type", 10}}, {}, "slice_type out of range"},
        {store, {{"nal_unit_type", 5}, {"slice_type", 12}}, {}, "slice_type out of range"},
        {store, {{"pic_parameter_set_id", 256}}, {}, "pic_parameter_set_id out of range"},
        {store, {{"pic_parameter_set_id", 1}}, {}, "invalid pic_parameter_set_id in slice header"},
        {store, {{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 32}}, {},
         "num_ref_idx_l0_active_minus1 out of range"},
        {store, {{"slice_type", 1}, {"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l1_active_minus1", 32}},
         {}, "num_ref_idx_l1_active_minus1 out of range"},
        {store, {}, {{{4, 0}}}, "modification_of_pic_nums_idc out of range"},
        {store, {}, {{{0, 15}}}, std::nullopt},
        {store, {}, {{{1, 16}}}, "abs_diff_pic_num_minus1 out of range"},
        {fields, fieldPic, {{{0, 31}}}, std::nullopt},
        {fields, fieldPic, {{{0, 32}}}, "abs_diff_pic_num_minus1 out of range"},
        {store, {}, {{{2, 3}}}, std::nullopt},
        {store, {}, {{{2, 4}}}, "long_term_pic_num out of range"},
        // A field's long-term picture numbers are 2 x LongTermFrameIdx + 1.
        {fields, fieldPic, {{{2, 7}}}, std::nullopt},
        {fields, fieldPic, {{{2, 8}}}, "long_term_pic_num out of range"},
        {fields, {}, {{{2, 4}}}, "long_term_pic_num out of range"},
        // The PPS's three list 0 references.
        {store, {}, {{{0, 0}, {0, 0}, {1, 0}}}, std::nullopt},
        {store, {}, {{{0, 0}, {0, 0}, {1, 0}, {1, 0}}}, "reference count overflow"},
        {store, bSlice, {{}, {{0, 0}}}, std::nullopt},
        {store, bSlice, {{}, {{0, 0}, {0, 0}}}, "reference count overflow"},
        {store, {}, {{}, {}, {Op(7)}}, "memory_management_control_operation out of range"},
        {store, {}, {{}, {}, {Op(2, 3)}}, std::nullopt},
        {store, {}, {{}, {}, {Op(2, 4)}}, "long_term_pic_num out of range"},
        {fields, fieldPic, {{}, {}, {Op(2, 7)}}, std::nullopt},
        {fields, fieldPic, {{}, {}, {Op(2, 8)}}, "long_term_pic_num out of range"},
        {store, {}, {{}, {}, {Op(3, 0, 3), Op(6, 3)}}, std::nullopt},
        {store, {}, {{}, {}, {Op(3, 0, 4)}}, "long_term_frame_idx out of range"},
        {store, {}, {{}, {}, {Op(6, 4)}}, "long_term_frame_idx out of range"},
        {store, {}, {{}, {}, {Op(4, 4)}}, std::nullopt},
        {store, {}, {{}, {}, {Op(4, 5)}}, "max_long_term_frame_idx_plus1 out of range"},
        {store, {{"cabac_init_idc", 2}}, {}, std::nullopt},
        {store, {{"cabac_init_idc", 3}}, {}, "cabac_init_idc out of range"},
        {store, {{"slice_qp_delta", 51}}, {}, std::nullopt},
        {store, {{"slice_qp_delta", -52}}, {}, "slice_qp_delta out of range"},
        {deep, {{"slice_qp_delta", -63}}, {}, std::nullopt},
        {deep, {{"slice_qp_delta", 63}}, {}, std::nullopt},
        {deep, {{"slice_qp_delta", 64}}, {}, "slice_qp_delta out of range"},
        {store, {{"slice_type", 3}, {"slice_qs_delta", -51}}, {}, std::nullopt},
        {store, {{"slice_type", 3}, {"slice_qs_delta", 52}}, {}, "slice_qs_delta out of range"},
        {store, {{"disable_deblocking_filter_idc", 3}}, {}, "disable_deblocking_filter_idc out of range"},
        {store, {{"slice_alpha_c0_offset_div2", -6}, {"slice_beta_offset_div2", 6}}, {}, std::nullopt},
        {store, {{"slice_alpha_c0_offset_div2", 7}}, {}, "slice_alpha_c0_offset_div2 out of range"},
        {store, {{"slice_beta_offset_div2", -7}}, {}, "slice_beta_offset_div2 out of range"},
        {store, {{"stop_before:slice_qp_delta", 1}}, {}, "End of stream"},
        // 31 + 1 weighted references in each list: more than the 60 bytes a
        // non-reference slice may use for its header, less than 1000.
        {bipred,
         {{"nal_ref_idc", 0}, {"slice_type", 1}, {"num_ref_idx_active_override_flag", 1},
          {"num_ref_idx_l0_active_minus1", 31}, {"num_ref_idx_l1_active_minus1", 31}},
         {}, "End of stream"},
        {bipred,
         {{"nal_ref_idc", 1}, {"slice_type", 1}, {"num_ref_idx_active_override_flag", 1},
          {"num_ref_idx_l0_active_minus1", 31}, {"num_ref_idx_l1_active_minus1", 31}},
         {}, std::nullopt},
    };
    for (auto const& c : cases) {
        // Built with the case's own store, because the field and bit-depth cases decode against
        // other parameter sets than the plain ones.
        auto const bytes = SliceUnit(c.store, c.fields, c.lists);
        EXPECT_EQ(DecodeError(bytes, c.store), c.error) << ToHex(bytes.data(), bytes.size());
    }
    // An empty unit has not even a header byte, and must give an error instead of a read.
    EXPECT_EQ(BitstreamError([&] { H264SliceHeader{}.Decode(NALU(), store); }), "End of stream");
}

TEST(H264SliceHeader, MarkingOperationCount) {
    auto const store = Store();
    // 66 operations are the most that are accepted: they take indexes 0 to 65, and the closing 0
    // goes to index 66.
    std::vector<std::array<uint32_t, 3>> operations(66, Op(1, 0));
    auto const h = Decode(SliceUnit(store, {{"nal_ref_idc", 3}}, {{}, {}, operations}), store);
    EXPECT_EQ(h.memory_management_operations[65].memory_management_control_operation, 1u);
    EXPECT_EQ(h.memory_management_operations[66].memory_management_control_operation, 0u);
    // Writing has to reach the closing 0 in the last place as well, or the bytes would differ from
    // the unit.
    EXPECT_EQ(WrittenBack(h), [&] {
        auto const bytes = SliceUnit(store, {{"nal_ref_idc", 3}}, {{}, {}, operations});
        return ToHex(bytes.data(), bytes.size());
    }());
    // One operation more would leave no room for the closing 0, so the decode is refused.
    operations.push_back(Op(5));
    EXPECT_EQ(DecodeError(SliceUnit(store, {{"nal_ref_idc", 3}}, {{}, {}, operations}), store),
              "Too many memory management control operations");
}

// Headers of every length around the first 32 bytes a header is looked for
// in, with runs of zero bytes (and so emulation prevention) at many places:
// the header must be the one the whole unit gives, also when those 32 bytes
// end in a 00 00 03 whose 03 the whole unit drops and the header ends in
// the byte after it.
TEST(H264SliceHeader, AnyLengthDecodesAsFromTheWholeUnit) {
    // The header ends in 24 zero bits, the end of slice_beta_offset_div2 4
    // and a 21-bit slice_group_change_cycle of 0 (1056 x 1056 map units at a
    // change rate of 1), and zero bits follow it.
    auto const store = Store({{"pic_width_in_mbs_minus1", 1055}, {"pic_height_in_map_units_minus1", 1055}},
                             {{"num_slice_groups_minus1", 1},
                              {"slice_group_map_type", 4},
                              {"slice_group_change_rate_minus1", 0}});
    // Counts how often the sweep hits the rare layout described above, so the test can tell that
    // it was exercised.
    size_t cutAtEscape = 0;
    // first_mb_in_slice from 0 to 127 takes 1 to 15 bits as an Exp-Golomb code, which moves
    // everything after it by different amounts within a byte.
    for (uint32_t first = 0; first < 128; ++first) {
        // Half of shift is the k of a third operation, which adds 2k + 4 bits, and an odd shift
        // adds the 5 bits of operation 5. Shift 7 gives k = 3 and so 10 + 5 = 15 bits, while shift
        // 55 gives 58 + 5 = 63.
        for (uint32_t shift = 0; shift < 56; ++shift) {
            // Operation 1 with 2^k - 1 takes 2k + 4 bits: 28 zero bits, a 1
            // and 28 zero bits for k = 28; operation 5 takes 5.
            std::vector<std::array<uint32_t, 3>> operations(2, Op(1, (1u << 28) - 1));
            operations.push_back(Op(1, (1u << (shift / 2)) - 1));
            if (shift % 2)
                operations.push_back(Op(5));
            Fields const fields{{"first_mb_in_slice", first},
                                {"slice_type", 7},
                                {"slice_alpha_c0_offset_div2", 0},
                                {"slice_beta_offset_div2", 4},
                                {"slice_group_change_cycle", 0},
                                {"zero_bits_after", 40}};
            auto const bytes = SliceUnit(store, fields, {{}, {}, operations});
            auto const header = Decode(bytes, store);
            // The whole-slice decoder provides the reference result. Both must fill the header
            // with equal values, whatever the header's length.
            H264Slice whole{};
            whole.Decode(Unit(bytes), store);
            ASSERT_TRUE(header == whole.header) << first << " " << shift;
            // Where the header ends in the RBSP of the whole unit, and in
            // that of the first 32 bytes.
            BitsReader reader(RemoveEmulationPrevention(bytes.data(), bytes.size()));
            H264SliceHeader{}.DecodeHeader(reader, store);
            // The size of the RBSP less what is left unread is the length of the header in bits,
            // counted without emulation prevention bytes.
            size_t const bits = reader.SizeInBits() - reader.BitsLeft();
            // The first 32 bytes shrink by one for each emulation prevention byte dropped from
            // them, so the cut falls at a different RBSP position from unit to unit.
            size_t const prefix = RemoveEmulationPrevention(bytes.data(), 32).size();
            // The three bytes before the cut are 00 00 03, and the next byte, at most 3, makes
            // that 03 an emulation prevention byte in the whole unit. A header of 8 x prefix - 1
            // bits ends on the seventh bit of the last prefix byte; in 03, which is 00000011, that
            // bit is 1, whereas the true header ends in zeros.
            bool const escapeAtCut = bytes[29] == 0 && bytes[30] == 0 && bytes[31] == 3 && bytes[32] <= 3;
            // Read from the 03 kept there, the header's last bit would be 1
            // (a header that takes the whole byte is decoded again anyway).
            cutAtEscape += escapeAtCut && bits == 8 * prefix - 1;
        }
    }
    // Were the layout never produced, the comparisons above would pass without having tested it.
    EXPECT_GT(cutAtEscape, 0u);
}

TEST(H264SliceHeader, CountsAndWeightsFromTheParameterSets) {
    auto const store = Store();
    auto const p = Decode(SliceUnit(store, {}), store);
    EXPECT_EQ(p.num_ref_idx_active_override_flag, 0);
    // Without an override the PPS counts apply: three and two references, held as 2 and 1.
    EXPECT_EQ(p.num_ref_idx_l0_active_minus1, 2);
    EXPECT_EQ(p.num_ref_idx_l1_active_minus1, 1);
    auto const i = Decode(SliceUnit(store, {{"slice_type", 2}}), store);
    EXPECT_EQ(i.num_ref_idx_l0_active_minus1, 0);
    EXPECT_EQ(i.num_ref_idx_l1_active_minus1, 0);

    // Denominators of 8 and 9 lie above the limit of 7 that H.264 sets. The decode does not fail
    // on them; both are held as 0.
    auto const denom = Decode(SliceUnit(store, {{"luma_log2_weight_denom", 8}, {"chroma_log2_weight_denom", 9}}), store);
    EXPECT_EQ(denom.luma_log2_weight_denom, 0);
    EXPECT_EQ(denom.chroma_log2_weight_denom, 0);
    EXPECT_EQ(denom.pred_weight_l0.luma_weight[0], 1);

    // 4:4:4 coded as three colour planes: colour_plane_id, and no chroma
    // weights.
    auto const planes = Store({{"chroma_format_idc", 3}, {"separate_colour_plane_flag", 1}});
    auto const bytes = SliceUnit(planes, {{"colour_plane_id", 2}});
    auto const h = Decode(bytes, planes);
    EXPECT_EQ(h.colour_plane_id, 2);
    // Each colour plane is coded like a monochrome picture, so luma weights are still present
    // while the chroma flags and denominator stay 0.
    EXPECT_EQ(h.pred_weight_l0.luma_weight_flag[2], 1);
    EXPECT_EQ(h.pred_weight_l0.chroma_weight_flag[0], 0);
    EXPECT_EQ(h.chroma_log2_weight_denom, 0);
    EXPECT_EQ(WrittenBack(h), ToHex(bytes.data(), bytes.size()));

    // Picture order type 1 with its two deltas.
    auto const poc1 = Store({{"pic_order_cnt_type", 1}}, {{"bottom_field_pic_order_in_frame_present_flag", 1}});
    // Type 1 codes the first delta for every picture here, and the second because the PPS flag is
    // set and the picture is a frame.
    auto const d = Decode(SliceUnit(poc1, {}), poc1);
    EXPECT_EQ(d.delta_pic_order_cnt[0], 3);
    EXPECT_EQ(d.delta_pic_order_cnt[1], -2);
}

TEST(H264SliceHeader, SliceGroupChangeCycleKeepsAllItsBits) {
    // 1000 x 1000 map units at a change rate of 1: the cycle takes 20 bits.
    auto const store = Store({{"pic_width_in_mbs_minus1", 999}, {"pic_height_in_map_units_minus1", 999}},
                             {{"num_slice_groups_minus1", 1},
                              {"slice_group_map_type", 4},
                              {"slice_group_change_rate_minus1", 0}});
    // The largest value the cycle can take here. Ceil(log2(1000000 + 1)) is 20, and 1000000 still
    // fits below 2^20 = 1048576.
    auto const bytes = SliceUnit(store, {{"slice_group_change_cycle", 1000000}});
    auto const h = Decode(bytes, store);
    // A member of 16 bits would hold 1000000 - 15 x 65536 = 16960 instead.
    EXPECT_EQ(h.slice_group_change_cycle, 1000000u);
    EXPECT_EQ(WrittenBack(h), ToHex(bytes.data(), bytes.size()));
}

TEST(H264SliceHeader, WritingTestsTheValues) {
    auto const store = Store();
    // The base header carries one list change and one marking operation with a long-term index, so
    // that the cases below find coded elements to spoil.
    auto const base = Decode(SliceUnit(store, {{"nal_ref_idc", 3}}, {{{0, 1}}, {}, {Op(3, 0, 1)}}), store);
    struct Case {
        void (*change)(H264SliceHeader&);
        char const* error;
    };
    // The two fill cases overwrite the closing entries as well, so the writer finds no end: it has
    // to stop at the reference count or at the operation limit and not run off the array.
    Case const cases[] = {
        {[](H264SliceHeader& h) { h.first_mb_in_slice = 139264; }, "first_mb_in_slice out of range"},
        {[](H264SliceHeader& h) { h.slice_type = 10; }, "slice_type out of range"},
        {[](H264SliceHeader& h) {
             h.nal_unit_type = 5;
             h.slice_type = 5;
         }, "invalid slice tipe in header"},
        {[](H264SliceHeader& h) { h.num_ref_idx_l0_active_minus1 = 32; }, "num_ref_idx_l0_active_minus1 out of range"},
        {[](H264SliceHeader& h) { h.ref_pic_list_modification_l0[0].modification_of_pic_nums_idc = 4; },
         "modification_of_pic_nums_idc out of range"},
        {[](H264SliceHeader& h) { h.ref_pic_list_modification_l0[0].abs_diff_pic_num_minus1 = 16; },
         "abs_diff_pic_num_minus1 out of range"},
        {[](H264SliceHeader& h) { h.ref_pic_list_modification_l0.fill({0, 0, 0}); }, "reference count overflow"},
        {[](H264SliceHeader& h) { h.memory_management_operations[0].long_term_frame_idx = 4; },
         "long_term_frame_idx out of range"},
        {[](H264SliceHeader& h) { h.memory_management_operations[0].memory_management_control_operation = 7; },
         "memory_management_control_operation out of range"},
        {[](H264SliceHeader& h) { h.memory_management_operations.fill({5, 0, 0, 0, 0}); },
         "Too many memory management control operations"},
        {[](H264SliceHeader& h) { h.cabac_init_idc = 3; }, "cabac_init_idc out of range"},
        {[](H264SliceHeader& h) { h.slice_qp_delta = 52; }, "slice_qp_delta out of range"},
        {[](H264SliceHeader& h) { h.disable_deblocking_filter_idc = 3; }, "disable_deblocking_filter_idc out of range"},
        {[](H264SliceHeader& h) { h.slice_beta_offset_div2 = 7; }, "slice_beta_offset_div2 out of range"},
        {[](H264SliceHeader& h) { h.pps.reset(); }, "Slice header without parameter sets"},
    };
    for (auto const& c : cases) {
        // A copy for each case keeps one change from reaching the next.
        H264SliceHeader h = base;
        c.change(h);
        H26xBitstreamBuilder builder(true);
        // The expected error also serves as the label, since it tells the cases apart.
        EXPECT_EQ(BitstreamError([&] { h.AppendHeader(builder); }), c.error) << c.error;
    }
}

TEST(H264SliceHeader, RefusedModificationKindStaysWritten) {
    // modification_of_pic_nums_idc is tested after its ue(v) is written,
    // abs_diff_pic_num_minus1 before: the two refused units differ by idc 4
    // (00101) against idc 0 (1) at the same place.
    auto const store = Store();
    auto const base = Decode(SliceUnit(store, {{"nal_ref_idc", 3}}, {{{0, 1}}, {}, {Op(3, 0, 1)}}), store);
    // Applies a change that must be refused, then returns the bits that were written before the
    // error, as text.
    auto const bitsLeftBy = [&](void (*change)(H264SliceHeader&)) {
        H264SliceHeader h = base;
        change(h);
        H26xBitstreamBuilder builder(false); // lets a partial byte be flushed
        EXPECT_TRUE(BitstreamError([&] { h.AppendHeader(builder); }));
        builder.Flush();
        std::string bits;
        // Bits are read from the top of each byte down: bit 0 is 0x80 of the first byte and bit 9
        // is 0x40 of the second.
        for (uint64_t i = 0; i < builder.BitsInBuffer(); ++i)
            bits += ((builder.data()[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        return bits;
    };
    std::string const beforeTest = bitsLeftBy(
        [](H264SliceHeader& h) { h.ref_pic_list_modification_l0[0].abs_diff_pic_num_minus1 = 16; });
    std::string const afterWrite = bitsLeftBy(
        [](H264SliceHeader& h) { h.ref_pic_list_modification_l0[0].modification_of_pic_nums_idc = 4; });
    ASSERT_FALSE(beforeTest.empty());
    // This last bit is the one-bit code of idc 0, written just before the difference was refused.
    // It is cut off below and replaced by the code of idc 4, as everything before it is the same
    // in both units.
    ASSERT_EQ(beforeTest.back(), '1');
    EXPECT_EQ(afterWrite, beforeTest.substr(0, beforeTest.size() - 1) + "00101");
}

TEST(H264Refusals, ThrownByTheDecoderOrWriterOfTheElement) {
    // Ranged elements of every record, each refused where it is read or
    // written rather than in a helper that reads it.
    auto const store = Store();
    H264_SPS withHrd{};
    withHrd.Decode(Unit(SpsUnit({{"vui_parameters_present_flag", 1}, {"nal_hrd_parameters_present_flag", 1}})));
    // The record is decoded with a valid count and changed afterwards, so the bad value first
    // meets a range test in Append.
    withHrd.vui.nal_hrd.cpb_cnt_minus1 = 32;
    // Each row gives an action, then the message, the function and the source file of the expected
    // throw. Moving a range test into a helper or renaming the function therefore fails here even
    // if the message stays the same.
    Testing::ExpectThrownAt({
        {[] { H264_SPS{}.Decode(Unit(SpsUnit({{"seq_parameter_set_id", 32}}))); },
         {"seq_parameter_set_id out of range", "Decode", "H264CodecParams.cpp"}},
        {[&] { H264_PPS{}.Decode(Unit(PpsUnit({{"chroma_qp_index_offset", 13}})), store); },
         {"chroma_qp_index_offset out of range", "Decode", "H264CodecParams.cpp"}},
        // The header's decoder proper, shared with H264Slice::Decode.
        {[&] { Decode(SliceUnit(store, {{"slice_type", 10}}), store); },
         {"slice_type out of range", "DecodeHeader", "H264Slice.cpp"}},
        {[&] {
             H26xBitstreamBuilder builder(true);
             withHrd.Append(builder);
         },
         {"cpb_cnt_minus1 out of range", "Append", "H264CodecParams.cpp"}},
    });
}

TEST(H264Slice, CabacDataAndPartitions) {
    auto const store = Store();
    // The header ends mid-byte; alignment ones, then data bytes that need
    // emulation prevention, then the trailing bits.
    H26xBitstreamBuilder builder(true);
    H264Slice slice{};
    slice.header = Decode(SliceUnit(store, {}), store);
    // 00 00 01 may not appear inside a unit, so the writer has to put an 03 before the 01. The
    // last check on this unit finds it as 00 00 03 01 42 80.
    slice.slice_data = {0x00, 0x00, 0x01, 0x42, 0x80};
    slice.Append(builder);
    Bytes const unit(builder.data(), builder.data() + builder.BytesInBuffer());
    H264Slice decoded{};
    decoded.Decode(Unit(unit), store);
    // Equal to the five bytes put in: the inserted 03 is gone again after decoding.
    EXPECT_EQ(decoded.slice_data, slice.slice_data);
    EXPECT_TRUE(decoded.header == slice.header);
    EXPECT_NE(ToHex(unit.data(), unit.size()).find("00 00 03 01 42 80"), std::string::npos);

    // Partition A carries slice_id after its header.
    auto const a = SliceUnit(store, {{"nal_unit_type", 2}, {"slice_id", 9}});
    H264Slice partition{};
    partition.Decode(Unit(a), store);
    EXPECT_EQ(partition.slice_id, 9u);
    EXPECT_EQ(partition.header.nal_unit_type, 2u);

    // Partitions B and C carry a whole header too, then slice_id and their
    // own colour_plane_id and redundant_pic_cnt.
    auto const planes = Store({{"chroma_format_idc", 3}, {"separate_colour_plane_flag", 1}},
                              {{"redundant_pic_cnt_present_flag", 1}});
    // Types 3 and 4 are partitions B and C. Both go through the same steps, as their layout is the
    // same.
    for (int type : {3, 4}) {
        H264Slice b{};
        b.header = Decode(SliceUnit(planes, {{"nal_unit_type", type}}), planes);
        b.slice_id = 7;
        // Set on the slice and not on its header, with values of their own, so that reading them
        // back shows they were written separately from the header's elements.
        b.colour_plane_id = 2;
        b.redundant_pic_cnt = 5;
        b.slice_data = {0x12, 0x80};
        H26xBitstreamBuilder written(true);
        b.Append(written);
        H264Slice back{};
        back.Decode(NALU(written.data(), written.BytesInBuffer()), planes);
        EXPECT_TRUE(back.header == b.header) << type;
        EXPECT_EQ(back.slice_id, 7u);
        EXPECT_EQ(back.colour_plane_id, 2);
        EXPECT_EQ(back.redundant_pic_cnt, 5);
        EXPECT_EQ(back.slice_data, b.slice_data);
    }

    // A unit of another type, or an empty one, gives a null pointer instead of an error. A slice
    // whose PPS is not in the store does throw, as the last check shows, so callers have both
    // outcomes to handle.
    EXPECT_EQ(store.CreateSlice(Unit(SpsUnit({}))), nullptr);
    EXPECT_EQ(store.CreateSliceHeader(Unit(PpsUnit({}))), nullptr);
    EXPECT_EQ(store.CreateSliceHeader(NALU()), nullptr);
    EXPECT_EQ(BitstreamError([&] { store.CreateSlice(Unit(SliceUnit(store, {{"pic_parameter_set_id", 3}}))); }),
              "invalid pic_parameter_set_id in slice header");
}

TEST(H264Slice, CavlcSlicesDecodeButDoNotWrite) {
    // entropy_coding_mode_flag 0 selects CAVLC in place of the default CABAC.
    auto const store = Store({}, {{"entropy_coding_mode_flag", 0}});
    auto const slice = store.CreateSlice(Unit(SliceUnit(store, {})));
    ASSERT_TRUE(slice);
    // The slice is returned with its header decoded, but its data is left empty.
    EXPECT_TRUE(slice->slice_data.empty());
    H26xBitstreamBuilder builder(true);
    EXPECT_EQ(BitstreamError([&] { slice->Append(builder); }),
              "Serialization for the CAVLC entropy coding method is not implemented");
    // The refusal comes before the header is written, so the builder holds no partial unit after
    // the error.
    EXPECT_EQ(builder.BytesInBuffer(), 0u);
}

TEST(H264SliceHeader, KeepsItsParameterSetsAlive) {
    auto store = Store();
    auto const bytes = SliceUnit(store, {});
    auto const header = store.CreateSliceHeader(Unit(bytes));
    // Keeps the first PPS for comparison, because the next call replaces it in the list.
    auto const pps = store.ppsList.front();
    // The new PPS has the same id as the old one and takes its place, while the header must go on
    // pointing at the PPS it was decoded with.
    store.AddNALU(Unit(PpsUnit({{"num_ref_idx_l0_default_active_minus1", 5}})));
    store.spsList.clear();
    EXPECT_EQ(header->pps, pps);
    EXPECT_NE(store.ppsList.front(), pps);
    // The store's SPS list has been cleared, so this value can be read because the header shares
    // ownership of the record.
    EXPECT_EQ(header->sps->max_num_ref_frames, 4);
    EXPECT_NE(WrittenBack(*header), "");
    // A decode starts over: the earlier records are released.
    H264SliceHeader again = *header;
    // The copy holds valid records from the first decode. Decoding against an empty store fails at
    // the PPS lookup, and sps must be null by then, so a failed decode does not leave the header
    // tied to the old parameter sets.
    EXPECT_EQ(BitstreamError([&] { again.Decode(Unit(bytes), H264_PS{}); }),
              "invalid pic_parameter_set_id in slice header");
    EXPECT_EQ(again.sps, nullptr);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
