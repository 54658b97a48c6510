// The SPS and PPS units of x264 streams (tools/make_bitstream_fixtures.sh)
// against what ffmpeg's trace_headers reads in them: every element the trace
// shows must be in the record with the same value, and an SPS written back
// from its record must be the unit's bytes.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "TestSupport.h"
#include "TraceSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::FixturePath;
using Testing::ReadBytes;
using Testing::ReadTrace;
using Testing::SplitIndex;
using Testing::TraceUnit;

using HrdField = std::function<int64_t(H264_HRD const&, int)>;
// Each key is an element name as the trace prints it, each value a reader for that element. The
// NAL and the VCL HRD use the same element names, so the readers take whichever H264_HRD the
// caller has picked. The int is the index from the trace name: scalar readers ignore it, and the
// per-CPB ones use at(), so an index past the array throws instead of reading beyond it.
std::map<std::string, HrdField> const kHrdFields{
    {"cpb_cnt_minus1", [](H264_HRD const& h, int) { return h.cpb_cnt_minus1; }},
    {"bit_rate_scale", [](H264_HRD const& h, int) { return h.bit_rate_scale; }},
    {"cpb_size_scale", [](H264_HRD const& h, int) { return h.cpb_size_scale; }},
    {"bit_rate_value_minus1", [](H264_HRD const& h, int i) { return h.bit_rate_value_minus1.at(i); }},
    {"cpb_size_value_minus1", [](H264_HRD const& h, int i) { return h.cpb_size_value_minus1.at(i); }},
    {"cbr_flag", [](H264_HRD const& h, int i) { return h.cbr_flag.at(i); }},
    {"initial_cpb_removal_delay_length_minus1",
     [](H264_HRD const& h, int) { return h.initial_cpb_removal_delay_length_minus1; }},
    {"cpb_removal_delay_length_minus1", [](H264_HRD const& h, int) { return h.cpb_removal_delay_length_minus1; }},
    {"dpb_output_delay_length_minus1", [](H264_HRD const& h, int) { return h.dpb_output_delay_length_minus1; }},
    {"time_offset_length", [](H264_HRD const& h, int) { return h.time_offset_length; }},
};

using SpsField = std::function<int64_t(H264_SPS const&, int)>;
// The macro argument serves both as map key and as member name, so it fits only elements whose
// member is spelled exactly as in the trace. Elements that differ, or that need the index, are
// written out as lambdas in the table.
#define SPS_FIELD(name) {#name, [](H264_SPS const& s, int) -> int64_t { return s.name; }}
// The same pairing for members that sit in the SPS's vui record.
#define VUI_FIELD(name) {#name, [](H264_SPS const& s, int) -> int64_t { return s.vui.name; }}
// The same pairing one level deeper, for members in vui.common.
#define COMMON_FIELD(name) {#name, [](H264_SPS const& s, int) -> int64_t { return s.vui.common.name; }}
// Every SPS and VUI element a trace may show needs an entry here, or ExpectSpsMatches reports it
// as having no field. Two entries join differing spellings: gaps_in_frame_num_allowed_flag and
// matrix_coefficients. The scaling list flags are kept as one mask with bit i for list i, so a
// mask of 9 reads as 1 for indices 0 and 3 and as 0 for the others.
std::map<std::string, SpsField> const kSpsFields{
    SPS_FIELD(profile_idc),
    SPS_FIELD(constraint_set0_flag),
    SPS_FIELD(constraint_set1_flag),
    SPS_FIELD(constraint_set2_flag),
    SPS_FIELD(constraint_set3_flag),
    SPS_FIELD(constraint_set4_flag),
    SPS_FIELD(constraint_set5_flag),
    SPS_FIELD(level_idc),
    SPS_FIELD(seq_parameter_set_id),
    SPS_FIELD(chroma_format_idc),
    SPS_FIELD(separate_colour_plane_flag),
    SPS_FIELD(bit_depth_luma_minus8),
    SPS_FIELD(bit_depth_chroma_minus8),
    SPS_FIELD(qpprime_y_zero_transform_bypass_flag),
    SPS_FIELD(seq_scaling_matrix_present_flag),
    {"seq_scaling_list_present_flag",
     [](H264_SPS const& s, int i) -> int64_t { return (s.scaling_list_present_mask >> i) & 1; }},
    SPS_FIELD(log2_max_frame_num_minus4),
    SPS_FIELD(pic_order_cnt_type),
    SPS_FIELD(log2_max_pic_order_cnt_lsb_minus4),
    SPS_FIELD(delta_pic_order_always_zero_flag),
    SPS_FIELD(offset_for_non_ref_pic),
    SPS_FIELD(offset_for_top_to_bottom_field),
    SPS_FIELD(num_ref_frames_in_pic_order_cnt_cycle),
    {"offset_for_ref_frame", [](H264_SPS const& s, int i) -> int64_t { return s.offset_for_ref_frame.at(i); }},
    SPS_FIELD(max_num_ref_frames),
    {"gaps_in_frame_num_allowed_flag",
     [](H264_SPS const& s, int) -> int64_t { return s.gaps_in_frame_num_value_allowed_flag; }},
    SPS_FIELD(pic_width_in_mbs_minus1),
    SPS_FIELD(pic_height_in_map_units_minus1),
    SPS_FIELD(frame_mbs_only_flag),
    SPS_FIELD(mb_adaptive_frame_field_flag),
    SPS_FIELD(direct_8x8_inference_flag),
    SPS_FIELD(frame_cropping_flag),
    SPS_FIELD(frame_crop_left_offset),
    SPS_FIELD(frame_crop_right_offset),
    SPS_FIELD(frame_crop_top_offset),
    SPS_FIELD(frame_crop_bottom_offset),
    SPS_FIELD(vui_parameters_present_flag),
    COMMON_FIELD(aspect_ratio_info_present_flag),
    COMMON_FIELD(aspect_ratio_idc),
    COMMON_FIELD(sar_width),
    COMMON_FIELD(sar_height),
    COMMON_FIELD(overscan_info_present_flag),
    COMMON_FIELD(overscan_appropriate_flag),
    COMMON_FIELD(video_signal_type_present_flag),
    COMMON_FIELD(video_format),
    COMMON_FIELD(video_full_range_flag),
    COMMON_FIELD(colour_description_present_flag),
    COMMON_FIELD(colour_primaries),
    COMMON_FIELD(transfer_characteristics),
    {"matrix_coefficients", [](H264_SPS const& s, int) -> int64_t { return s.vui.common.matrix_coeffs; }},
    COMMON_FIELD(chroma_loc_info_present_flag),
    COMMON_FIELD(chroma_sample_loc_type_top_field),
    COMMON_FIELD(chroma_sample_loc_type_bottom_field),
    VUI_FIELD(timing_info_present_flag),
    VUI_FIELD(num_units_in_tick),
    VUI_FIELD(time_scale),
    VUI_FIELD(fixed_frame_rate_flag),
    VUI_FIELD(nal_hrd_parameters_present_flag),
    VUI_FIELD(vcl_hrd_parameters_present_flag),
    VUI_FIELD(low_delay_hrd_flag),
    VUI_FIELD(pic_struct_present_flag),
    VUI_FIELD(bitstream_restriction_flag),
    VUI_FIELD(motion_vectors_over_pic_boundaries_flag),
    VUI_FIELD(max_bytes_per_pic_denom),
    VUI_FIELD(max_bits_per_mb_denom),
    VUI_FIELD(log2_max_mv_length_horizontal),
    VUI_FIELD(log2_max_mv_length_vertical),
    VUI_FIELD(max_num_reorder_frames),
    VUI_FIELD(max_dec_frame_buffering),
};

using PpsField = std::function<int64_t(H264_PPS const&, int)>;
// Pairs a trace name with the PPS member of the same spelling and drops the index.
#define PPS_FIELD(name) {#name, [](H264_PPS const& p, int) -> int64_t { return p.name; }}
// For members that are arrays: the index in the trace name selects the entry, and at() throws when
// it is out of range.
#define PPS_ARRAY(name) {#name, [](H264_PPS const& p, int i) -> int64_t { return p.name.at(i); }}
// Plays the part of kSpsFields for the PPS. The list flags again come out of a mask by bit
// position, here named pic_scaling_list_present_flag in the trace.
std::map<std::string, PpsField> const kPpsFields{
    PPS_FIELD(pic_parameter_set_id),
    PPS_FIELD(seq_parameter_set_id),
    PPS_FIELD(entropy_coding_mode_flag),
    PPS_FIELD(bottom_field_pic_order_in_frame_present_flag),
    PPS_FIELD(num_slice_groups_minus1),
    PPS_FIELD(slice_group_map_type),
    PPS_ARRAY(run_length_minus1),
    PPS_ARRAY(top_left),
    PPS_ARRAY(bottom_right),
    PPS_FIELD(slice_group_change_direction_flag),
    PPS_FIELD(slice_group_change_rate_minus1),
    PPS_FIELD(pic_size_in_map_units_minus1),
    PPS_ARRAY(slice_group_id),
    PPS_FIELD(num_ref_idx_l0_default_active_minus1),
    PPS_FIELD(num_ref_idx_l1_default_active_minus1),
    PPS_FIELD(weighted_pred_flag),
    PPS_FIELD(weighted_bipred_idc),
    PPS_FIELD(pic_init_qp_minus26),
    PPS_FIELD(pic_init_qs_minus26),
    PPS_FIELD(chroma_qp_index_offset),
    PPS_FIELD(deblocking_filter_control_present_flag),
    PPS_FIELD(constrained_intra_pred_flag),
    PPS_FIELD(redundant_pic_cnt_present_flag),
    PPS_FIELD(transform_8x8_mode_flag),
    PPS_FIELD(pic_scaling_matrix_present_flag),
    {"pic_scaling_list_present_flag",
     [](H264_PPS const& p, int i) -> int64_t { return (p.scaling_list_present_mask >> i) & 1; }},
    PPS_FIELD(second_chroma_qp_index_offset),
};

// Elements the records do not keep: reserved_zero_2bits has no field and the
// scaling lists hold the decoded values rather than the deltas.
bool Unheld(std::string const& base) {
    // The name is compared without its index, so one entry covers every delta_scale of a list. For
    // the PPS the decoded lists are compared with expected values in the test below, which makes
    // up for the skipped deltas.
    return base == "reserved_zero_2bits" || base == "delta_scale";
}

// Goes through the trace rather than the record, so an element that was not coded is not compared.
// The elements must be visited in stream order, because the HRD names get their meaning from the
// flag that came before them.
void ExpectSpsMatches(H264_SPS const& sps, TraceUnit const& trace, std::string const& where) {
    // The HRD that the next HRD elements belong to; null until one of the two presence flags has
    // been seen.
    H264_HRD const* hrd = nullptr;
    for (auto const& [name, value] : trace.elements) {
        auto const [base, index] = SplitIndex(name);
        // Each flag stands right before its own HRD in the syntax, so it switches the target: a
        // cpb_cnt_minus1 after the NAL flag is read from nal_hrd, one after the VCL flag from
        // vcl_hrd. A flag of 0 switches too, which does no harm as no HRD elements follow it.
        // There is no continue here, so the flag's own value is still compared below.
        if (base == "nal_hrd_parameters_present_flag")
            hrd = &sps.vui.nal_hrd;
        else if (base == "vcl_hrd_parameters_present_flag")
            hrd = &sps.vui.vcl_hrd;
        if (Unheld(base))
            continue;
        // An HRD name that turns up before either flag fails this condition, is not found in
        // kSpsFields either, and so ends as a failure instead of going through a null pointer.
        if (auto const h = kHrdFields.find(base); h != kHrdFields.end() && hrd) {
            EXPECT_EQ(h->second(*hrd, index), value) << where << " " << name;
        } else if (auto const f = kSpsFields.find(base); f != kSpsFields.end()) {
            EXPECT_EQ(f->second(sps, index), value) << where << " " << name;
        } else {
            // An element without an entry must fail, or a gap in the tables would pass unnoticed.
            // ADD_FAILURE does not return, so the remaining elements are still compared.
            ADD_FAILURE() << where << ": no field for " << name;
        }
    }
}

// The PPS has no repeated substructure like the HRDs, so one table lookup per element is enough
// and the order of the elements does not matter.
void ExpectPpsMatches(H264_PPS const& pps, TraceUnit const& trace, std::string const& where) {
    for (auto const& [name, value] : trace.elements) {
        auto const [base, index] = SplitIndex(name);
        if (Unheld(base))
            continue;
        if (auto const f = kPpsFields.find(base); f != kPpsFields.end())
            EXPECT_EQ(f->second(pps, index), value) << where << " " << name;
        else
            ADD_FAILURE() << where << ": no field for " << name;
    }
}

// 16 or 64 values from `first` up, in raster order, as x264 takes its
// custom matrices.
template <size_t N>
std::array<uint8_t, N> Ramp(int first) {
    // Ramp<16>(6) gives 6 to 21 and Ramp<64>(20) gives 20 to 83. The cast keeps only the low 8
    // bits, so `first` plus N - 1 must stay at or below 255.
    std::array<uint8_t, N> list{};
    for (size_t i = 0; i < N; ++i)
        list[i] = static_cast<uint8_t>(first + static_cast<int>(i));
    return list;
}

// A list with 16 in every place is H.264's flat matrix, the one that applies when no scaling
// matrix is coded.
template <size_t N>
std::array<uint8_t, N> Flat() {
    std::array<uint8_t, N> list{};
    list.fill(16);
    return list;
}

// What a stream's parameter sets must come to once decoded. The lists are compared with those in
// the PPS record, the frame size with what the SPS computes.
struct Expected {
    char const* name;
    ScalingLists4x4 lists4x4;
    ScalingLists8x8 lists8x8;
    // The size after cropping: 100x60 does not divide into 16x16 macroblocks, so the first case
    // only comes out right if the crop offsets are taken off.
    FrameSize frameSize;
};

// Pairs the nth SPS or PPS unit of a stream with the nth unit of its trace, and checks the
// record's elements and the values derived from them. For an SPS it also checks the bytes written
// back.
TEST(H264RealStreams, ParameterSetsMatchTheTraceAndWriteBack) {
    auto const& d = DefaultScalingLists;
    auto const flat4 = Flat<16>();
    auto const flat8 = Flat<64>();
    // The six lists run intra Y, Cb, Cr, then inter Y, Cb, Cr. The 8x8 lists are held in this
    // order too, although the bitstream codes them with intra and inter alternating, which is why
    // luma stands at places 0 and 3 below.
    ScalingLists4x4 const allFlat4{flat4, flat4, flat4, flat4, flat4, flat4};
    ScalingLists8x8 const allFlat8{flat8, flat8, flat8, flat8, flat8, flat8};
    // The 8x8 chroma lists of a 4:2:0 PPS matrix are not coded and keep the
    // SPS's flat lists.
    Expected const cases[] = {
        {"h264ps_baseline", allFlat4, allFlat8, {100, 60}},
        {"h264ps_main", allFlat4, allFlat8, {96, 64}},
        {"h264ps_high",
         {d.Default_4x4_Intra, d.Default_4x4_Intra, d.Default_4x4_Intra, d.Default_4x4_Inter, d.Default_4x4_Inter,
          d.Default_4x4_Inter},
         {d.Default_8x8_Intra, flat8, flat8, d.Default_8x8_Inter, flat8, flat8},
         {96, 64}},
        {"h264ps_high10", allFlat4, allFlat8, {96, 64}},
        {"h264ps_422intra", allFlat4, allFlat8, {96, 64}},
        {"h264ps_444intra", allFlat4, {Ramp<64>(10), Ramp<64>(10), Ramp<64>(10), Ramp<64>(20), Ramp<64>(20), Ramp<64>(20)},
         {96, 64}},
        {"h264ps_444lossless", allFlat4, allFlat8, {64, 32}},
        {"h264ps_interlaced", allFlat4, allFlat8, {96, 136}},
        {"h264ps_cqm",
         {Ramp<16>(6), Ramp<16>(7), Ramp<16>(7), Ramp<16>(8), Ramp<16>(9), Ramp<16>(9)},
         {Ramp<64>(11), flat8, flat8, Ramp<64>(12), flat8, flat8},
         {96, 64}},
        {"h264ps_vui", allFlat4, allFlat8, {96, 64}},
    };
    for (auto const& c : cases) {
        std::string const name = c.name;
        // The units found below point into this buffer, so it has to live as long as they do.
        auto const stream = ReadBytes(FixturePath(name + ".annexb"));
        auto const trace = ReadTrace(FixturePath(name + ".ps.txt"));
        std::vector<NALU> units;
        FindAnnexBNalus(stream.data(), stream.size(), units);
        // A new store for each stream, so that no parameter set of the stream before can be looked
        // up or counted.
        H264_PS store;
        size_t next = 0;
        for (auto const& unit : units) {
            int const type = H264::NalUnitType(unit);
            // All units go into the store, also those that are not compared. It must happen before
            // the checks, which read the record of this unit from the front of the list.
            store.AddNALU(unit);
            if (type != 7 && type != 8)
                continue;
            std::string const where = name + " unit " + std::to_string(next);
            // ASSERT and not EXPECT, because the next line indexes the trace. A failure here
            // leaves the whole test, so later streams are not run.
            ASSERT_LT(next, trace.size()) << where;
            TraceUnit const& traced = trace[next++];
            // If the two sides are out of step, each comparison after this would be of unrelated
            // units, so the test stops.
            ASSERT_EQ(traced.kind, type == 7 ? "sps" : "pps") << where;
            if (type == 7) {
                auto const sps = store.spsList.front();
                ExpectSpsMatches(*sps, traced, where);
                EXPECT_EQ(sps->GetFrameSize(), c.frameSize) << where;
                // Written back: the same bytes (x264 writes nal_ref_idc 3
                // and reserved zero bits, which Append rewrites).
                H26xBitstreamBuilder builder(true);
                sps->Append(builder);
                // Compared as hex text, so that a mismatch prints readable bytes.
                EXPECT_EQ(Testing::ToHex(builder.data(), builder.BytesInBuffer()),
                          Testing::ToHex(unit.begin, unit.size()))
                    << where;
            } else {
                auto const pps = store.ppsList.front();
                ExpectPpsMatches(*pps, traced, where);
                // These are the lists in force after falling back to the SPS or the defaults,
                // which the trace does not show as such.
                EXPECT_EQ(pps->ScalingList4x4, c.lists4x4) << where;
                EXPECT_EQ(pps->ScalingList8x8, c.lists8x8) << where;
            }
        }
        // Catches trace units left over, which would mean that the split into units missed a
        // parameter set.
        EXPECT_EQ(next, trace.size()) << name;
        // One entry of each kind must remain, however many parameter set units the stream carried.
        EXPECT_EQ(store.spsList.size(), 1u) << name;
        EXPECT_EQ(store.ppsList.size(), 1u) << name;
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
