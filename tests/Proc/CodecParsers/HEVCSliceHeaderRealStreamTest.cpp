// x265 streams (tools/make_bitstream_fixtures.sh, HEVC slice headers): every
// slice segment header decoded against the parameter sets before it and
// compared, element by element, with what ffmpeg's trace_headers read, for
// the elements the decoder reads.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include "HEVCTraceSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {
namespace {

using namespace Testing;

// Runs encoded streams through the parser and compares each slice header it yields with a recorded
// trace of the same stream. The units of a stream go in order into one parameter set store, which
// then decodes a header from those that are slices. Coded turns that header back into lists of
// values keyed by element name, leaving out what the bitstream did not carry. The trace is cut
// down to slices and to the names in kRead, and the two sides are paired by position alone, so one
// header too many or too few shifts or ends the comparison.
std::string const kDir = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/HEVCSlices/";

// The elements up to collocated_ref_idx; ffmpeg's later ones are not read.
std::set<std::string> const kRead = {
    "first_slice_segment_in_pic_flag", "no_output_of_prior_pics_flag", "slice_pic_parameter_set_id",
    "dependent_slice_segment_flag", "slice_segment_address", "slice_type", "pic_output_flag", "colour_plane_id",
    "slice_pic_order_cnt_lsb", "short_term_ref_pic_set_sps_flag", "inter_ref_pic_set_prediction_flag",
    "delta_idx_minus1", "delta_rps_sign", "abs_delta_rps_minus1", "used_by_curr_pic_flag", "use_delta_flag",
    "num_negative_pics", "num_positive_pics", "delta_poc_s0_minus1", "used_by_curr_pic_s0_flag",
    "delta_poc_s1_minus1", "used_by_curr_pic_s1_flag", "short_term_ref_pic_set_idx", "num_long_term_sps",
    "num_long_term_pics", "lt_idx_sps", "poc_lsb_lt", "used_by_curr_pic_lt_flag", "delta_poc_msb_present_flag",
    "delta_poc_msb_cycle_lt", "slice_temporal_mvp_enabled_flag", "slice_sao_luma_flag", "slice_sao_chroma_flag",
    "num_ref_idx_active_override_flag", "num_ref_idx_l0_active_minus1", "num_ref_idx_l1_active_minus1",
    "ref_pic_list_modification_flag_l0", "list_entry_l0", "ref_pic_list_modification_flag_l1", "list_entry_l1",
    "mvd_l1_zero_flag", "cabac_init_flag", "collocated_from_l0_flag", "collocated_ref_idx"};

// The coded elements of a header, under ffmpeg's names.
Values Coded(HEVCSliceHeader const& h, int nalUnitType, HEVC_PPS const& pps, HEVC_SPS const& sps) {
    Values v;
    // An element that occurs several times in a header, such as delta_poc_s0_minus1, gathers its
    // values under one name in coding order, so the order of the add calls for a name matters.
    auto add = [&](char const* name, int64_t value) { v[name].push_back(value); };
    add("first_slice_segment_in_pic_flag", h.first_slice_segment_in_pic_flag);
    if (HEVC::IsIRAP(nalUnitType))
        add("no_output_of_prior_pics_flag", h.no_output_of_prior_pics_flag);
    add("slice_pic_parameter_set_id", h.slice_pic_parameter_set_id);
    // The first segment of a picture starts at address 0 by definition, so its address is not
    // coded and must not be added.
    if (!h.first_slice_segment_in_pic_flag) {
        if (pps.dependent_slice_segments_enabled_flag)
            add("dependent_slice_segment_flag", h.dependent_slice_segment_flag);
        add("slice_segment_address", h.slice_segment_address);
    }
    // A dependent segment ends here, as it takes the remaining elements from the slice segment
    // before it. Adding the fields anyway would put values in the result that the trace does not
    // have.
    if (h.dependent_slice_segment_flag)
        return v;
    add("slice_type", h.slice_type);
    if (pps.output_flag_present_flag)
        add("pic_output_flag", h.pic_output_flag);
    // IDR pictures code no picture order count and no reference sets; both are left out for them
    // rather than added as zeros.
    if (!HEVC::IsIDR(nalUnitType)) {
        add("slice_pic_order_cnt_lsb", h.slice_pic_order_cnt_lsb);
        add("short_term_ref_pic_set_sps_flag", h.short_term_ref_pic_set_sps_flag);
        HEVC_ShortTermRPS const& r = h.st_ref_pic_set;
        if (!h.short_term_ref_pic_set_sps_flag) {
            // A slice's own set comes after all the sets of the SPS. With none in the SPS there is
            // nothing to predict from, and the flag is not coded.
            if (sps.num_short_term_ref_pic_sets > 0)
                add("inter_ref_pic_set_prediction_flag", r.inter_ref_pic_set_prediction_flag);
            if (r.inter_ref_pic_set_prediction_flag) {
                add("delta_idx_minus1", r.delta_idx_minus1);
                add("delta_rps_sign", r.delta_rps_sign);
                add("abs_delta_rps_minus1", r.abs_delta_rps_minus1);
                // The index counts back from the end of the SPS sets: with 5 sets, a
                // delta_idx_minus1 of 0 gives set 4, the last one.
                HEVC_ShortTermRPS const& ref =
                    sps.st_ref_pic_set[sps.num_short_term_ref_pic_sets - (r.delta_idx_minus1 + 1u)];
                // The bound is inclusive because there is one flag for each picture of the
                // reference set and one more for the picture that set belongs to. A set of 2
                // pictures gives 3 flags.
                for (size_t j = 0; j <= size_t{ref.num_negative_pics} + ref.num_positive_pics; ++j) {
                    add("used_by_curr_pic_flag", r.used_by_curr_pic_flag[j]);
                    // use_delta_flag is coded only for a picture that is not used by the current
                    // one.
                    if (!r.used_by_curr_pic_flag[j])
                        add("use_delta_flag", r.use_delta_flag[j]);
                }
            } else {
                add("num_negative_pics", r.num_negative_pics);
                add("num_positive_pics", r.num_positive_pics);
                for (size_t i = 0; i < r.num_negative_pics; ++i) {
                    add("delta_poc_s0_minus1", r.delta_poc_s0_minus1[i]);
                    add("used_by_curr_pic_s0_flag", r.used_by_curr_pic_s0_flag[i]);
                }
                for (size_t i = 0; i < r.num_positive_pics; ++i) {
                    add("delta_poc_s1_minus1", r.delta_poc_s1_minus1[i]);
                    add("used_by_curr_pic_s1_flag", r.used_by_curr_pic_s1_flag[i]);
                }
            }
        } else if (sps.num_short_term_ref_pic_sets > 1) {
            add("short_term_ref_pic_set_idx", h.short_term_ref_pic_set_idx);
        }
        if (sps.long_term_ref_pics_present_flag) {
            if (sps.num_long_term_ref_pics_sps > 0)
                add("num_long_term_sps", h.num_long_term_sps);
            add("num_long_term_pics", h.num_long_term_pics);
            // Both kinds of long-term entry share one index: those chosen from the SPS table come
            // first, those coded in the slice follow.
            for (size_t i = 0; i < size_t{h.num_long_term_sps} + h.num_long_term_pics; ++i) {
                // For a table entry the header also holds the order count and the used flag, but
                // they come from the SPS. Only the index is coded, and only if the table has more
                // than one entry.
                if (i < h.num_long_term_sps) {
                    if (sps.num_long_term_ref_pics_sps > 1)
                        add("lt_idx_sps", h.lt_idx_sps[i]);
                } else {
                    add("poc_lsb_lt", h.poc_lsb_lt[i]);
                    add("used_by_curr_pic_lt_flag", h.used_by_curr_pic_lt_flag[i]);
                }
                add("delta_poc_msb_present_flag", h.delta_poc_msb_present_flag[i]);
                if (h.delta_poc_msb_present_flag[i])
                    add("delta_poc_msb_cycle_lt", h.delta_poc_msb_cycle_lt[i]);
            }
        }
        if (sps.sps_temporal_mvp_enabled_flag)
            add("slice_temporal_mvp_enabled_flag", h.slice_temporal_mvp_enabled_flag);
    }
    if (sps.sample_adaptive_offset_enabled_flag) {
        add("slice_sao_luma_flag", h.slice_sao_luma_flag);
        if (sps.chroma_format_idc != 0)
            add("slice_sao_chroma_flag", h.slice_sao_chroma_flag);
    }
    if (h.slice_type == 2)
        return v;
    bool const b = h.slice_type == 0;
    add("num_ref_idx_active_override_flag", h.num_ref_idx_active_override_flag);
    // Without the override the header holds the defaults of the PPS, which the slice did not code.
    if (h.num_ref_idx_active_override_flag) {
        add("num_ref_idx_l0_active_minus1", h.num_ref_idx_l0_active_minus1);
        if (b)
            add("num_ref_idx_l1_active_minus1", h.num_ref_idx_l1_active_minus1);
    }
    if (b)
        add("mvd_l1_zero_flag", h.mvd_l1_zero_flag);
    if (pps.cabac_init_present_flag)
        add("cabac_init_flag", h.cabac_init_flag);
    if (h.slice_temporal_mvp_enabled_flag) {
        if (b)
            add("collocated_from_l0_flag", h.collocated_from_l0_flag);
        // The index is coded only if the chosen list has more than one picture. In a P slice
        // collocated_from_l0_flag is not coded and holds 1, which selects list 0.
        if (h.collocated_from_l0_flag ? h.num_ref_idx_l0_active_minus1 > 0 : h.num_ref_idx_l1_active_minus1 > 0)
            add("collocated_ref_idx", h.collocated_ref_idx);
    }
    return v;
}

// The parameter is the base name shared by a .hevc stream and its .trace file.
class HEVCSliceHeaderRealStream : public ::testing::TestWithParam<char const*> {};

INSTANTIATE_TEST_SUITE_P(X265, HEVCSliceHeaderRealStream,
                         ::testing::Values("ipb_slices", "temporal_layers", "open_gop", "long_gop"));

TEST_P(HEVCSliceHeaderRealStream, EveryHeaderMatchesTraceHeaders) {
    std::string const name = GetParam();
    auto const bytes = ReadBytes(kDir + name + ".hevc");
    std::vector<TracedSet> traced = ReadTracedSets(kDir + name + ".trace");
    // With the other traced sets gone, an index into the vector counts slices only, as the counter
    // below does.
    std::erase_if(traced, [](TracedSet const& t) { return t.kind != "SLICE"; });
    std::vector<NALU> units;
    FindAnnexBNalus(bytes.data(), bytes.size(), units);

    HEVC_PS store;
    size_t slice = 0;
    std::set<int> types;
    for (auto const& unit : units) {
        // The unit is added before a header is asked of it, so a slice is decoded against the
        // parameter sets that precede it in the stream, not against later ones.
        store.AddNALU(unit);
        auto const header = store.CreateSliceHeader(unit);
        if (!header)
            continue;
        // Ends the test before the index below could run past the trace.
        ASSERT_LT(slice, traced.size());
        int const type = HEVC::NalUnitType(unit);
        types.insert(type);
        // Decoding needed this PPS and its SPS, so both are in the store once a header has come
        // back.
        auto const pps = store.GetPPS(header->slice_pic_parameter_set_id);
        Values expected;
        for (auto const& [element, values] : traced[slice].values)
            if (kRead.count(element))
                expected[element] = values;
        ExpectSameElements(expected, Coded(*header, type, *pps, *store.GetSPS(pps->pps_seq_parameter_set_id)),
                           name + " slice " + std::to_string(slice));
        ++slice;
    }
    // Catches slices at the end of the trace for which no header was decoded.
    EXPECT_EQ(slice, traced.size());
    // A stream whose slices all have one unit type fails here.
    EXPECT_GT(types.size(), 1u);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
