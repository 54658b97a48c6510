/*
 * Builds whole H.264 SPS and PPS units as bytes, so that a test names just the elements it cares
 * about. SpsUnit and PpsUnit each set up a builder with an ElementWriter over it, walk the syntax
 * in bitstream order and pass both to FinishUnit, which closes the unit and copies the bytes out.
 * The writer returns the value of an element as it handles it, and the functions branch on these
 * values, so an override can also change which elements follow. No value is checked against the
 * standard's ranges here, since rejecting it is the decoder's part.
 */
#pragma once
// Writes H.264 SPS and PPS units field by field for the tests, from a map of
// syntax element values over a plain default set, so that a test can ask
// for values no record can hold (an id of 256, a depth of 7) and for units
// cut short at a chosen element.
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/NALU.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

using Fields = std::map<std::string, int64_t>;

// Writes one syntax element; the map's value, when it has the name, replaces
// the default. "stop_before" set to an element's name ends the unit just
// before that element (see Unit::truncated).
class ElementWriter {
public:
    // Keeps references only, so the builder and the map have to outlive the writer. SpsUnit and
    // PpsUnit hold the builder as a local and the map as a parameter, which covers both.
    ElementWriter(H26xBitstreamBuilder& builder, Fields const& fields) : m_builder(builder), m_fields(fields) {}

    // Looks a name up without writing it or testing for the stop. This suits entries that are not
    // elements of the unit's body, such as raw_end, extension and the type given to BeginNALU. A
    // name that is never looked up has no effect and raises no error.
    int64_t Value(std::string const& name, int64_t fallback) const {
        auto const it = m_fields.find(name);
        return it == m_fields.end() ? fallback : it->second;
    }
    bool Stopped() const { return m_stopped; }

    // Each returns the value written.
    int64_t U(std::string const& name, size_t bits, int64_t fallback) {
        // The value comes back even when the stop keeps its bits out, so callers go on branching
        // as if it had been written.
        int64_t const v = Value(name, fallback);
        if (Reached(name))
            m_builder.AppendU64(static_cast<uint64_t>(v), bits);
        return v;
    }
    int64_t UE(std::string const& name, int64_t fallback) {
        int64_t const v = Value(name, fallback);
        // Narrowed to 32 bits on the way: a negative entry wraps, so -1 is passed on as
        // 4294967295.
        if (Reached(name))
            m_builder.AppendUE(static_cast<uint32_t>(v));
        return v;
    }
    int64_t SE(std::string const& name, int64_t fallback) {
        int64_t const v = Value(name, fallback);
        if (Reached(name))
            m_builder.AppendSE(static_cast<int32_t>(v));
        return v;
    }
    H26xBitstreamBuilder& Builder() { return m_builder; }
    // The key is the element's name behind the prefix "stop_before:", and its presence alone
    // counts, not its value. The flag is never cleared, so once one element hits the stop, the U,
    // UE and SE calls after it write nothing. For a repeated name such as slice_group_id the stop
    // comes at the first occurrence.
    bool Reached(std::string const& name) {
        auto const stop = m_fields.find("stop_before:" + name);
        if (stop != m_fields.end())
            m_stopped = true;
        return !m_stopped;
    }

private:
    H26xBitstreamBuilder& m_builder;
    Fields const& m_fields;
    bool m_stopped = false;
};

// One coded scaling list: its present flag, then the delta_scale values.
struct CodedScalingList {
    // When false, deltas should be empty, because the decoder takes the next bit for the following
    // list's flag.
    bool present = false;
    std::vector<int32_t> deltas;
};
using CodedScalingMatrix = std::vector<CodedScalingList>;

// Appends to the builder directly, so the field map cannot replace these bits. The caller picks
// the number of lists, which has to match what the decoder reads: 8 as a rule, 12 for 4:4:4, and 6
// for a PPS without the 8x8 transform.
inline void WriteScalingMatrix(ElementWriter& w, CodedScalingMatrix const& matrix) {
    for (auto const& list : matrix) {
        w.Builder().AppendBit(list.present);
        for (int32_t delta : list.deltas)
            w.Builder().AppendSE(delta);
    }
}

// The prefix goes in front of each name, so the NAL and VCL sets can be overridden apart, as with
// "nal:cpb_cnt_minus1".
inline void WriteHrd(ElementWriter& w, std::string const& prefix) {
    int64_t const count = w.UE(prefix + "cpb_cnt_minus1", 1);
    w.U(prefix + "bit_rate_scale", 4, 3);
    w.U(prefix + "cpb_size_scale", 4, 5);
    // The count is coded as one less, so the default 1 gives two entries. The cap of 40 keeps an
    // absurd count from producing a huge unit.
    for (int64_t i = 0; i <= count && i < 40; ++i) {
        w.UE(prefix + "bit_rate_value_minus1", 1000 + i);
        w.UE(prefix + "cpb_size_value_minus1", 2000 + i);
        w.U(prefix + "cbr_flag", 1, i & 1);
    }
    w.U(prefix + "initial_cpb_removal_delay_length_minus1", 5, 23);
    w.U(prefix + "cpb_removal_delay_length_minus1", 5, 22);
    w.U(prefix + "dpb_output_delay_length_minus1", 5, 21);
    w.U(prefix + "time_offset_length", 5, 20);
}

inline void WriteVui(ElementWriter& w) {
    // The && leaves aspect_ratio_idc out when its flag is 0. Only idc 255 is followed by an
    // explicit width and height.
    if (w.U("aspect_ratio_info_present_flag", 1, 1) && w.U("aspect_ratio_idc", 8, 1) == 255) {
        w.U("sar_width", 16, 4);
        w.U("sar_height", 16, 3);
    }
    if (w.U("overscan_info_present_flag", 1, 0))
        w.U("overscan_appropriate_flag", 1, 1);
    if (w.U("video_signal_type_present_flag", 1, 1)) {
        w.U("video_format", 3, 5);
        w.U("video_full_range_flag", 1, 0);
        if (w.U("colour_description_present_flag", 1, 1)) {
            w.U("colour_primaries", 8, 1);
            w.U("transfer_characteristics", 8, 1);
            w.U("matrix_coeffs", 8, 1);
        }
    }
    if (w.U("chroma_loc_info_present_flag", 1, 0)) {
        w.UE("chroma_sample_loc_type_top_field", 0);
        w.UE("chroma_sample_loc_type_bottom_field", 0);
    }
    if (w.U("timing_info_present_flag", 1, 1)) {
        // By default 60000 / (2 * 1001), about 29.97 frames per second.
        w.U("num_units_in_tick", 32, 1001);
        w.U("time_scale", 32, 60000);
        w.U("fixed_frame_rate_flag", 1, 1);
    }
    bool const nal = w.U("nal_hrd_parameters_present_flag", 1, 0);
    if (nal)
        WriteHrd(w, "nal:");
    bool const vcl = w.U("vcl_hrd_parameters_present_flag", 1, 0);
    if (vcl)
        WriteHrd(w, "vcl:");
    // Coded once for both HRD sets, and present if either of them is.
    if (nal || vcl)
        w.U("low_delay_hrd_flag", 1, 0);
    w.U("pic_struct_present_flag", 1, 0);
    if (w.U("bitstream_restriction_flag", 1, 1)) {
        w.U("motion_vectors_over_pic_boundaries_flag", 1, 1);
        w.UE("max_bytes_per_pic_denom", 2);
        w.UE("max_bits_per_mb_denom", 1);
        w.UE("log2_max_mv_length_horizontal", 11);
        w.UE("log2_max_mv_length_vertical", 10);
        w.UE("max_num_reorder_frames", 2);
        w.UE("max_dec_frame_buffering", 4);
    }
}

// The profiles whose SPS carries the chroma part.
inline bool SpsHasChromaPart(int64_t profile) {
    for (int64_t p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 144})
        if (p == profile)
            return true;
    return false;
}

// A unit's bytes: header first, emulation prevention applied. Unless
// "stop_before" ends it early, it closes with rbsp_trailing_bits; an early
// end closes with the trailing bits too unless the field "raw_end" is set,
// which then needs the bits to end on a byte boundary.
using Bytes = std::vector<uint8_t>;

inline Bytes FinishUnit(H26xBitstreamBuilder& builder, ElementWriter const& w) {
    // Either call completes the pending bits, so it has to come before the bytes are taken from
    // the builder.
    if (w.Value("raw_end", 0))
        builder.Flush();
    else
        builder.FinishNALU();
    auto const* data = builder.data();
    // Copied, because the builder is a local of the calling function and ends with it.
    return Bytes(data, data + builder.BytesInBuffer());
}

inline Bytes SpsUnit(Fields const& fields, CodedScalingMatrix const& matrix = {}) {
    H26xBitstreamBuilder builder(true);
    ElementWriter w(builder, fields);
    builder.BeginNALU(static_cast<int>(w.Value("nal_unit_type", 7)), 3);
    int64_t const profile = w.U("profile_idc", 8, 100);
    for (int i = 0; i < 6; ++i)
        w.U("constraint_set" + std::to_string(i) + "_flag", 1, 0);
    w.U("reserved_zero_2bits", 2, 0);
    w.U("level_idc", 8, 30);
    w.UE("seq_parameter_set_id", 0);
    // Follows the profile as overridden: with 66 the whole block is left out, and map entries for
    // the bit depths or chroma format then do nothing.
    if (SpsHasChromaPart(profile)) {
        if (w.UE("chroma_format_idc", 1) == 3)
            w.U("separate_colour_plane_flag", 1, 0);
        w.UE("bit_depth_luma_minus8", 0);
        w.UE("bit_depth_chroma_minus8", 0);
        w.U("qpprime_y_zero_transform_bypass_flag", 1, 0);
        // "scaling_matrix" is no syntax element but a name for the stop, as the lists bypass the
        // writer's own check.
        if (w.U("seq_scaling_matrix_present_flag", 1, 0) && w.Reached("scaling_matrix"))
            WriteScalingMatrix(w, matrix);
    }
    w.UE("log2_max_frame_num_minus4", 0);
    int64_t const pocType = w.UE("pic_order_cnt_type", 0);
    // Type 2 has no elements of its own, and an out-of-range type gets none either.
    if (pocType == 0) {
        w.UE("log2_max_pic_order_cnt_lsb_minus4", 2);
    } else if (pocType == 1) {
        w.U("delta_pic_order_always_zero_flag", 1, 0);
        w.SE("offset_for_non_ref_pic", -3);
        w.SE("offset_for_top_to_bottom_field", 5);
        int64_t const cycle = w.UE("num_ref_frames_in_pic_order_cnt_cycle", 2);
        // Offsets run 1, -2, 3, -4 to cover both signs. The cap of 300 still lets a test go past
        // the standard's limit of 255.
        for (int64_t i = 0; i < cycle && i < 300; ++i)
            w.SE("offset_for_ref_frame", (i & 1) ? -(i + 1) : i + 1);
    }
    w.UE("max_num_ref_frames", 4);
    w.U("gaps_in_frame_num_value_allowed_flag", 1, 0);
    // 20 x 15 macroblocks, 300 map units. The default pic_size_in_map_units_minus1 in PpsUnit,
    // 299, relies on this size.
    w.UE("pic_width_in_mbs_minus1", 19);
    w.UE("pic_height_in_map_units_minus1", 14);
    if (!w.U("frame_mbs_only_flag", 1, 1))
        w.U("mb_adaptive_frame_field_flag", 1, 1);
    w.U("direct_8x8_inference_flag", 1, 1);
    if (w.U("frame_cropping_flag", 1, 0)) {
        w.UE("frame_crop_left_offset", 0);
        w.UE("frame_crop_right_offset", 0);
        w.UE("frame_crop_top_offset", 0);
        w.UE("frame_crop_bottom_offset", 0);
    }
    if (w.U("vui_parameters_present_flag", 1, 0))
        WriteVui(w);
    return FinishUnit(builder, w);
}

inline Bytes PpsUnit(Fields const& fields, CodedScalingMatrix const& matrix = {}) {
    H26xBitstreamBuilder builder(true);
    ElementWriter w(builder, fields);
    // The type is separate from the body, so a test can label this PPS body as an SPS by setting
    // 7.
    builder.BeginNALU(static_cast<int>(w.Value("nal_unit_type", 8)), 3);
    w.UE("pic_parameter_set_id", 0);
    w.UE("seq_parameter_set_id", 0);
    w.U("entropy_coding_mode_flag", 1, 1);
    w.U("bottom_field_pic_order_in_frame_present_flag", 1, 0);
    int64_t const groups = w.UE("num_slice_groups_minus1", 0);
    if (groups > 0) {
        int64_t const type = w.UE("slice_group_map_type", 0);
        if (type == 0) {
            // One run per group, hence groups + 1 of them; an override gives all of them the same
            // length.
            for (int64_t i = 0; i <= groups; ++i)
                w.UE("run_length_minus1", 10 + i);
        } else if (type == 2) {
            // One rectangle fewer than there are groups, as the last group is the background.
            for (int64_t i = 0; i < groups; ++i) {
                w.UE("top_left", i);
                w.UE("bottom_right", 20 + i);
            }
        } else if (type >= 3 && type <= 5) {
            w.U("slice_group_change_direction_flag", 1, 1);
            w.UE("slice_group_change_rate_minus1", 4);
        } else if (type == 6) {
            int64_t const size = w.UE("pic_size_in_map_units_minus1", 299);
            // Finds the smallest width that can number all groups, Ceil(Log2(groups + 1)). For
            // groups = 2 it ends at 2 bits: 1 and 2 are below 3, 4 is not.
            int bits = 0;
            while ((int64_t{1} << bits) < groups + 1)
                ++bits;
            // Cycles through the groups: 0, 1, 2, 0 and so on for three. The limit of 2^20 entries
            // and the stop test keep a huge announced size from looping on for nothing.
            for (int64_t i = 0; i <= size && i < (int64_t{1} << 20) && !w.Stopped(); ++i)
                w.U("slice_group_id", static_cast<size_t>(bits), i % (groups + 1));
        }
    }
    w.UE("num_ref_idx_l0_default_active_minus1", 2);
    w.UE("num_ref_idx_l1_default_active_minus1", 1);
    w.U("weighted_pred_flag", 1, 1);
    w.U("weighted_bipred_idc", 2, 2);
    w.SE("pic_init_qp_minus26", -3);
    w.SE("pic_init_qs_minus26", 1);
    w.SE("chroma_qp_index_offset", -2);
    w.U("deblocking_filter_control_present_flag", 1, 1);
    w.U("constrained_intra_pred_flag", 1, 0);
    w.U("redundant_pic_cnt_present_flag", 1, 0);
    // An "extension" of 0 ends the unit after redundant_pic_cnt_present_flag, which the syntax
    // allows. Testing the stop here as well keeps the scaling lists out of a unit that has ended
    // earlier.
    if (w.Value("extension", 1) && w.Reached("transform_8x8_mode_flag")) {
        w.U("transform_8x8_mode_flag", 1, 1);
        if (w.U("pic_scaling_matrix_present_flag", 1, 0))
            WriteScalingMatrix(w, matrix);
        w.SE("second_chroma_qp_index_offset", 3);
    }
    return FinishUnit(builder, w);
}

} // namespace Orvane::Proc::CodecParsers::Testing
