// x265 streams (tools/make_bitstream_fixtures.sh, HEVC parameter sets): every
// VPS, SPS and PPS decoded into its record and compared, element by element,
// with what ffmpeg's trace_headers read from the same units; every SPS written
// back from its record must give the unit's bytes.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "HEVCTraceSupport.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {
namespace {

using namespace Testing;

// TARNEL_TEST_DATA_DIR has to expand to a string that the build supplies. Each stream is found
// here under its base name, with ".hevc" for the bitstream and ".trace" for ffmpeg's reading of
// it.
std::string const kDir = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/HEVCParamSets/";

// Gathers a record's values under ffmpeg's names, for the elements the record
// says the stream carries.
class Collector {
public:
    // Repeated elements share one name, so the list under that name keeps them in the order of the
    // calls. Order between different names leaves no mark, but a loop run in the wrong direction
    // would. int64_t holds both the negative offsets of a PPS and the 32-bit unsigned timing
    // values without change.
    void Add(std::string const& name, int64_t value) { m_values[name].push_back(value); }
    Values const& values() const { return m_values; }

    // Gathers one profile entry, used for the general entry and for each sub-layer that has one;
    // the prefix tells them apart. The level is left to PTL, because a sub-layer can carry a level
    // without a profile or a profile without a level.
    void PTLEntry(std::string const& prefix, HEVC_PTLEntry const& e) {
        Add(prefix + "profile_space", e.profile_space);
        Add(prefix + "tier_flag", e.tier_flag);
        Add(prefix + "profile_idc", e.profile_idc);
        // The flags go under a single name, so a flag's index is known only from its place in the
        // list.
        for (auto flag : e.profile_compatibility_flag)
            Add(prefix + "profile_compatibility_flag", flag);
        Add(prefix + "progressive_source_flag", e.progressive_source_flag);
        Add(prefix + "interlaced_source_flag", e.interlaced_source_flag);
        Add(prefix + "non_packed_constraint_flag", e.non_packed_constraint_flag);
        Add(prefix + "frame_only_constraint_flag", e.frame_only_constraint_flag);
        // A profile counts as signalled when it is the entry's profile_idc or when its
        // compatibility flag is set. Both have to be tested: an entry with profile_idc 1 and
        // compatibility flag 2 set also takes the branches for profile 2.
        auto has = [&](std::initializer_list<int> profiles) {
            for (int p : profiles)
                if (e.profile_idc == p || e.profile_compatibility_flag[static_cast<size_t>(p)])
                    return true;
            return false;
        };
        // Which constraint flags exist depends on the profile, and for the other profiles the same
        // bits are reserved. With profile_idc 4 and no other compatibility flag, nine flags are
        // gathered here, max_14bit_constraint_flag is skipped and inbld_flag follows. With only
        // profile 1 signalled, inbld_flag alone is added.
        if (has({4, 5, 6, 7, 8, 9, 10, 11})) {
            Add(prefix + "max_12bit_constraint_flag", e.max_12bit_constraint_flag);
            Add(prefix + "max_10bit_constraint_flag", e.max_10bit_constraint_flag);
            Add(prefix + "max_8bit_constraint_flag", e.max_8bit_constraint_flag);
            Add(prefix + "max_422chroma_constraint_flag", e.max_422chroma_constraint_flag);
            Add(prefix + "max_420chroma_constraint_flag", e.max_420chroma_constraint_flag);
            Add(prefix + "max_monochrome_constraint_flag", e.max_monochrome_constraint_flag);
            Add(prefix + "intra_constraint_flag", e.intra_constraint_flag);
            Add(prefix + "one_picture_only_constraint_flag", e.one_picture_only_constraint_flag);
            Add(prefix + "lower_bit_rate_constraint_flag", e.lower_bit_rate_constraint_flag);
            if (has({5, 9, 10, 11}))
                Add(prefix + "max_14bit_constraint_flag", e.max_14bit_constraint_flag);
        } else if (has({2})) {
            // Reached only when none of profiles 4 to 11 is signalled, so
            // one_picture_only_constraint_flag can't be gathered twice for an entry that is
            // compatible with both groups.
            Add(prefix + "one_picture_only_constraint_flag", e.one_picture_only_constraint_flag);
        }
        // This test is separate from the chain above because its list cuts across both branches:
        // profiles 1 and 3 have inbld_flag without the constraint flags, while 6, 7, 8 and 10 have
        // the constraint flags without inbld_flag.
        if (has({1, 2, 3, 4, 5, 9, 11}))
            Add(prefix + "inbld_flag", e.inbld_flag);
    }

    // Gathers the general entry, then what is signalled for the lower sub-layers. The loops stop
    // before maxSubLayersMinus1 because the highest sub-layer is described by the general entry:
    // with three sub-layers the value is 2 and only indexes 0 and 1 are visited. A stream with one
    // sub-layer adds no sub-layer element.
    void PTL(HEVC_PTL const& ptl, size_t maxSubLayersMinus1) {
        PTLEntry("general_", ptl.general);
        Add("general_level_idc", ptl.general.level_idc);
        for (size_t i = 0; i < maxSubLayersMinus1; ++i) {
            Add("sub_layer_profile_present_flag", ptl.sub_layer_profile_present_flag[i]);
            Add("sub_layer_level_present_flag", ptl.sub_layer_level_present_flag[i]);
        }
        // The stream carries the presence flags of all the sub-layers before the first sub-layer
        // entry, hence a second loop. Profile and level are tested separately since either may be
        // absent.
        for (size_t i = 0; i < maxSubLayersMinus1; ++i) {
            if (ptl.sub_layer_profile_present_flag[i])
                PTLEntry("sub_layer_", ptl.sub_layer[i]);
            if (ptl.sub_layer_level_present_flag[i])
                Add("sub_layer_level_idc", ptl.sub_layer[i].level_idc);
        }
    }

    // Gathers the rates and sizes of one sub-layer for either the NAL or the VCL parameters. Both
    // use the same element names, so their values end up in the same lists.
    void SubLayerHRD(HEVC_SubLayerHRD const& s, size_t cpbCntMinus1, bool subPic) {
        // The bound is inclusive because the count is coded minus one: a cpbCntMinus1 of 0 still
        // gives one entry.
        for (size_t k = 0; k <= cpbCntMinus1; ++k) {
            Add("bit_rate_value_minus1", s.bit_rate_value_minus1[k]);
            Add("cpb_size_value_minus1", s.cpb_size_value_minus1[k]);
            if (subPic) {
                Add("cpb_size_du_value_minus1", s.cpb_size_du_value_minus1[k]);
                Add("bit_rate_du_value_minus1", s.bit_rate_du_value_minus1[k]);
            }
            Add("cbr_flag", s.cbr_flag[k]);
        }
    }

    // Gathers one set of HRD parameters. The common part is present only when the caller says so,
    // but the sub-layer loop below needs its flags in both cases. A record without a coded common
    // part must therefore already hold the NAL, VCL and sub-picture flags that apply to it.
    void HRD(HEVC_HRD const& h, bool common, size_t maxSubLayersMinus1) {
        if (common) {
            Add("nal_hrd_parameters_present_flag", h.nal_hrd_parameters_present_flag);
            Add("vcl_hrd_parameters_present_flag", h.vcl_hrd_parameters_present_flag);
            // Scales and lengths mean something only if at least one kind of HRD follows. With
            // both flags at 0 the common part ends after these two elements, though the sub-layer
            // loop still runs.
            if (h.nal_hrd_parameters_present_flag || h.vcl_hrd_parameters_present_flag) {
                Add("sub_pic_hrd_params_present_flag", h.sub_pic_hrd_params_present_flag);
                if (h.sub_pic_hrd_params_present_flag) {
                    Add("tick_divisor_minus2", h.tick_divisor_minus2);
                    Add("du_cpb_removal_delay_increment_length_minus1",
                        h.du_cpb_removal_delay_increment_length_minus1);
                    Add("sub_pic_cpb_params_in_pic_timing_sei_flag", h.sub_pic_cpb_params_in_pic_timing_sei_flag);
                    Add("dpb_output_delay_du_length_minus1", h.dpb_output_delay_du_length_minus1);
                }
                Add("bit_rate_scale", h.bit_rate_scale);
                Add("cpb_size_scale", h.cpb_size_scale);
                if (h.sub_pic_hrd_params_present_flag)
                    Add("cpb_size_du_scale", h.cpb_size_du_scale);
                Add("initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1);
                Add("au_cpb_removal_delay_length_minus1", h.au_cpb_removal_delay_length_minus1);
                Add("dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1);
            }
        }
        // Unlike the loops in PTL this one includes the highest sub-layer, so even a stream with a
        // single sub-layer gives one round.
        for (size_t i = 0; i <= maxSubLayersMinus1; ++i) {
            Add("fixed_pic_rate_general_flag", h.fixed_pic_rate_general_flag[i]);
            if (!h.fixed_pic_rate_general_flag[i])
                Add("fixed_pic_rate_within_cvs_flag", h.fixed_pic_rate_within_cvs_flag[i]);
            // When fixed_pic_rate_general_flag is 1, the within-CVS flag is not in the stream and
            // the standard infers it as 1. The record must hold that inferred value: if it were
            // left at 0, low_delay_hrd_flag would be gathered here in place of
            // elemental_duration_in_tc_minus1.
            if (h.fixed_pic_rate_within_cvs_flag[i])
                Add("elemental_duration_in_tc_minus1", h.elemental_duration_in_tc_minus1[i]);
            else
                Add("low_delay_hrd_flag", h.low_delay_hrd_flag[i]);
            // With low_delay_hrd_flag set no count is coded, yet the calls below still use
            // cpb_cnt_minus1. The record's value must then be the inferred 0, which gives a single
            // entry per kind.
            if (!h.low_delay_hrd_flag[i])
                Add("cpb_cnt_minus1", h.cpb_cnt_minus1[i]);
            // NAL parameters precede VCL parameters in the stream. As both fill the same lists,
            // swapping these two calls would reorder the values whenever both kinds are present.
            if (h.nal_hrd_parameters_present_flag)
                SubLayerHRD(h.nal_sub_layer_hrd_parameters[i], h.cpb_cnt_minus1[i], h.sub_pic_hrd_params_present_flag);
            if (h.vcl_hrd_parameters_present_flag)
                SubLayerHRD(h.vcl_sub_layer_hrd_parameters[i], h.cpb_cnt_minus1[i], h.sub_pic_hrd_params_present_flag);
        }
    }

    // Gathers the VUI in two parts: the elements held in the common record, then those HEVC adds.
    // The sub-layer count is passed through only for the HRD parameters.
    void VUI(HEVC_VUI const& v, size_t maxSubLayersMinus1) {
        VUICommon const& c = v.common;
        Add("aspect_ratio_info_present_flag", c.aspect_ratio_info_present_flag);
        if (c.aspect_ratio_info_present_flag) {
            Add("aspect_ratio_idc", c.aspect_ratio_idc);
            // 255 is the value that says the sample aspect ratio is written out as width and
            // height; other values pick a ratio from a table and carry no sizes.
            if (c.aspect_ratio_idc == 255) {
                Add("sar_width", c.sar_width);
                Add("sar_height", c.sar_height);
            }
        }
        Add("overscan_info_present_flag", c.overscan_info_present_flag);
        if (c.overscan_info_present_flag)
            Add("overscan_appropriate_flag", c.overscan_appropriate_flag);
        Add("video_signal_type_present_flag", c.video_signal_type_present_flag);
        if (c.video_signal_type_present_flag) {
            Add("video_format", c.video_format);
            Add("video_full_range_flag", c.video_full_range_flag);
            Add("colour_description_present_flag", c.colour_description_present_flag);
            if (c.colour_description_present_flag) {
                Add("colour_primaries", c.colour_primaries);
                Add("transfer_characteristics", c.transfer_characteristics);
                // The key has to follow the spelling in the trace, which differs from the name of
                // the field.
                Add("matrix_coefficients", c.matrix_coeffs);
            }
        }
        Add("chroma_loc_info_present_flag", c.chroma_loc_info_present_flag);
        if (c.chroma_loc_info_present_flag) {
            Add("chroma_sample_loc_type_top_field", c.chroma_sample_loc_type_top_field);
            Add("chroma_sample_loc_type_bottom_field", c.chroma_sample_loc_type_bottom_field);
        }
        Add("neutral_chroma_indication_flag", v.neutral_chroma_indication_flag);
        Add("field_seq_flag", v.field_seq_flag);
        Add("frame_field_info_present_flag", v.frame_field_info_present_flag);
        Add("default_display_window_flag", v.default_display_window_flag);
        if (v.default_display_window_flag) {
            Add("def_disp_win_left_offset", v.def_disp_win_left_offset);
            Add("def_disp_win_right_offset", v.def_disp_win_right_offset);
            Add("def_disp_win_top_offset", v.def_disp_win_top_offset);
            Add("def_disp_win_bottom_offset", v.def_disp_win_bottom_offset);
        }
        Add("vui_timing_info_present_flag", v.vui_timing_info_present_flag);
        if (v.vui_timing_info_present_flag) {
            Add("vui_num_units_in_tick", v.vui_num_units_in_tick);
            Add("vui_time_scale", v.vui_time_scale);
            Add("vui_poc_proportional_to_timing_flag", v.vui_poc_proportional_to_timing_flag);
            if (v.vui_poc_proportional_to_timing_flag)
                Add("vui_num_ticks_poc_diff_one_minus1", v.vui_num_ticks_poc_diff_one_minus1);
            // The HRD flag sits inside the timing block, so a VUI without timing information has
            // no HRD flag to gather, not even a 0.
            Add("vui_hrd_parameters_present_flag", v.vui_hrd_parameters_present_flag);
            // A VUI has a single set of HRD parameters with nothing earlier to inherit from, so
            // its common part is always coded.
            if (v.vui_hrd_parameters_present_flag)
                HRD(v.hrd_parameters, true, maxSubLayersMinus1);
        }
        Add("bitstream_restriction_flag", v.bitstream_restriction_flag);
        if (v.bitstream_restriction_flag) {
            Add("tiles_fixed_structure_flag", v.tiles_fixed_structure_flag);
            Add("motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag);
            Add("restricted_ref_pic_lists_flag", v.restricted_ref_pic_lists_flag);
            Add("min_spatial_segmentation_idc", v.min_spatial_segmentation_idc);
            Add("max_bytes_per_pic_denom", v.max_bytes_per_pic_denom);
            Add("max_bits_per_min_cu_denom", v.max_bits_per_min_cu_denom);
            Add("log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal);
            Add("log2_max_mv_length_vertical", v.log2_max_mv_length_vertical);
        }
    }

    // Gathers the scaling lists of an SPS or a PPS. A list is either predicted, which costs one
    // delta, or written out coefficient by coefficient.
    void ScalingList(HEVC_ScalingList const& s) {
        for (size_t sizeId = 0; sizeId < 4; ++sizeId) {
            // The largest size has lists only for matrixId 0 and 3, so the step becomes 3 there.
            // That makes 6 + 6 + 6 + 2 = 20 lists, and the index keeps the spacing of the other
            // sizes.
            for (size_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                Add("scaling_list_pred_mode_flag", s.scaling_list_pred_mode_flag[sizeId][matrixId]);
                // A mode flag of 0 means the list is copied from a reference list or the default,
                // so no DC value or coefficients follow it.
                if (!s.scaling_list_pred_mode_flag[sizeId][matrixId]) {
                    Add("scaling_list_pred_matrix_id_delta", s.scaling_list_pred_matrix_id_delta[sizeId][matrixId]);
                    continue;
                }
                // Only the two larger sizes have a separate DC value. Its array starts at sizeId
                // 2, hence the shift: sizeId 2 reads row 0 and sizeId 3 reads row 1.
                if (sizeId > 1)
                    Add("scaling_list_dc_coef_minus8", s.scaling_list_dc_coef_minus8[sizeId - 2][matrixId]);
                // 4x4 lists have 16 coefficients. The larger sizes have 64 each, since 16x16 and
                // 32x32 matrices are upsampled from 8x8 values.
                for (size_t i = 0; i < (sizeId == 0 ? 16u : 64u); ++i)
                    Add("scaling_list_delta_coeff", s.scaling_list_delta_coef[sizeId][matrixId][i]);
            }
        }
    }

    // Gathers one short-term reference picture set. It takes the whole SPS because a predicted set
    // can only be read with the set before it at hand.
    void ShortTermRPS(HEVC_SPS const& sps, size_t index) {
        HEVC_ShortTermRPS const& r = sps.st_ref_pic_set[index];
        // The first set has nothing to be predicted from, so its flag is not in the stream. The
        // record must hold 0 for it, or index - 1 below would wrap around.
        if (index != 0)
            Add("inter_ref_pic_set_prediction_flag", r.inter_ref_pic_set_prediction_flag);
        if (r.inter_ref_pic_set_prediction_flag) {
            Add("delta_rps_sign", r.delta_rps_sign);
            Add("abs_delta_rps_minus1", r.abs_delta_rps_minus1);
            HEVC_ShortTermRPS const& ref = sps.st_ref_pic_set[index - 1];
            // One flag is coded for each picture of the reference set and one more for the
            // reference itself, so the bound is inclusive. If the reference has 1 negative and 0
            // positive pictures, j takes 0 and 1. Where the reference was itself predicted, its
            // counts are not in the stream and the record must hold the derived ones.
            for (size_t j = 0; j <= size_t{ref.num_negative_pics} + ref.num_positive_pics; ++j) {
                Add("used_by_curr_pic_flag", r.used_by_curr_pic_flag[j]);
                // use_delta_flag is coded only for a picture the current one does not use;
                // otherwise it is inferred as 1.
                if (!r.used_by_curr_pic_flag[j])
                    Add("use_delta_flag", r.use_delta_flag[j]);
            }
            return;
        }
        Add("num_negative_pics", r.num_negative_pics);
        Add("num_positive_pics", r.num_positive_pics);
        for (size_t i = 0; i < r.num_negative_pics; ++i) {
            Add("delta_poc_s0_minus1", r.delta_poc_s0_minus1[i]);
            Add("used_by_curr_pic_s0_flag", r.used_by_curr_pic_s0_flag[i]);
        }
        for (size_t i = 0; i < r.num_positive_pics; ++i) {
            Add("delta_poc_s1_minus1", r.delta_poc_s1_minus1[i]);
            Add("used_by_curr_pic_s1_flag", r.used_by_curr_pic_s1_flag[i]);
        }
    }

    // Gathers the buffering values that VPS and SPS share under different prefixes. The arrays
    // have seven places, one per possible sub-layer, so top must not exceed 6.
    void Ordering(std::string const& prefix, bool present, size_t top, std::array<uint8_t, 7> const& decPicBuffering,
                  std::array<uint8_t, 7> const& reorder, std::array<uint32_t, 7> const& latency) {
        // Without the presence flag only the highest sub-layer's values are coded and they hold
        // for the lower ones too. With top at 2, the loop visits 0, 1 and 2 when present is set,
        // and just 2 when it is not.
        for (size_t i = present ? 0 : top; i <= top; ++i) {
            Add(prefix + "max_dec_pic_buffering_minus1", decPicBuffering[i]);
            Add(prefix + "max_num_reorder_pics", reorder[i]);
            Add(prefix + "max_latency_increase_plus1", latency[i]);
        }
    }

    // Gathers a VPS. Its sub-layer count steers the profile, ordering and HRD parts alike, so a
    // wrong count would show up in several elements at once.
    void VPS(HEVC_VPS const& v) {
        Add("vps_video_parameter_set_id", v.vps_video_parameter_set_id);
        Add("vps_base_layer_internal_flag", v.vps_base_layer_internal_flag);
        Add("vps_base_layer_available_flag", v.vps_base_layer_available_flag);
        Add("vps_max_layers_minus1", v.vps_max_layers_minus1);
        Add("vps_max_sub_layers_minus1", v.vps_max_sub_layers_minus1);
        Add("vps_temporal_id_nesting_flag", v.vps_temporal_id_nesting_flag);
        PTL(v.profile_tier_level, v.vps_max_sub_layers_minus1);
        Add("vps_sub_layer_ordering_info_present_flag", v.vps_sub_layer_ordering_info_present_flag);
        Ordering("vps_", v.vps_sub_layer_ordering_info_present_flag, v.vps_max_sub_layers_minus1,
                 v.vps_max_dec_pic_buffering_minus1, v.vps_max_num_reorder_pics, v.vps_max_latency_increase_plus1);
        Add("vps_max_layer_id", v.vps_max_layer_id);
        Add("vps_num_layer_sets_minus1", v.vps_num_layer_sets_minus1);
        // Layer set 0 is fixed by the standard as the base layer alone and is not coded, so the
        // flags start with set 1. Each set has vps_max_layer_id + 1 flags, as ids count from 0.
        for (size_t i = 1; i < v.layer_sets.size(); ++i)
            for (size_t j = 0; j <= v.vps_max_layer_id; ++j)
                Add("layer_id_included_flag", v.layer_sets[i].layer_id_included_flag[j]);
        Add("vps_timing_info_present_flag", v.vps_timing_info_present_flag);
        if (v.vps_timing_info_present_flag) {
            Add("vps_num_units_in_tick", v.vps_num_units_in_tick);
            Add("vps_time_scale", v.vps_time_scale);
            Add("vps_poc_proportional_to_timing_flag", v.vps_poc_proportional_to_timing_flag);
            if (v.vps_poc_proportional_to_timing_flag)
                Add("vps_num_ticks_poc_diff_one_minus1", v.vps_num_ticks_poc_diff_one_minus1);
            Add("vps_num_hrd_parameters", v.vps_num_hrd_parameters);
            for (size_t i = 0; i < v.hrd_parameters.size(); ++i) {
                Add("hrd_layer_set_idx", v.hrd_layer_set_idx[i]);
                // The first HRD entry always carries its common part, so no flag is coded for it.
                if (i > 0)
                    Add("cprms_present_flag", v.cprms_present_flag[i]);
                // For entry 0 the argument is the record's own inferred flag, which must be 1 for
                // the common part to be gathered.
                HRD(v.hrd_parameters[i], v.cprms_present_flag[i], v.vps_max_sub_layers_minus1);
            }
        }
        Add("vps_extension_flag", v.vps_extension_flag);
    }

    // Gathers an SPS. Elements behind a condition are added only when the record's own flags say
    // they were coded, so a wrongly decoded flag shows up as missing or surplus elements as well
    // as a wrong value.
    void SPS(HEVC_SPS const& s) {
        Add("sps_video_parameter_set_id", s.sps_video_parameter_set_id);
        Add("sps_max_sub_layers_minus1", s.sps_max_sub_layers_minus1);
        Add("sps_temporal_id_nesting_flag", s.sps_temporal_id_nesting_flag);
        PTL(s.profile_tier_level, s.sps_max_sub_layers_minus1);
        Add("sps_seq_parameter_set_id", s.sps_seq_parameter_set_id);
        Add("chroma_format_idc", s.chroma_format_idc);
        // Only 4:4:4 video can have its colour planes coded separately, so the flag is absent for
        // the other chroma formats.
        if (s.chroma_format_idc == 3)
            Add("separate_colour_plane_flag", s.separate_colour_plane_flag);
        Add("pic_width_in_luma_samples", s.pic_width_in_luma_samples);
        Add("pic_height_in_luma_samples", s.pic_height_in_luma_samples);
        Add("conformance_window_flag", s.conformance_window_flag);
        if (s.conformance_window_flag) {
            Add("conf_win_left_offset", s.conf_win_left_offset);
            Add("conf_win_right_offset", s.conf_win_right_offset);
            Add("conf_win_top_offset", s.conf_win_top_offset);
            Add("conf_win_bottom_offset", s.conf_win_bottom_offset);
        }
        Add("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
        Add("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
        Add("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
        Add("sps_sub_layer_ordering_info_present_flag", s.sps_sub_layer_ordering_info_present_flag);
        Ordering("sps_", s.sps_sub_layer_ordering_info_present_flag, s.sps_max_sub_layers_minus1,
                 s.sps_max_dec_pic_buffering_minus1, s.sps_max_num_reorder_pics, s.sps_max_latency_increase_plus1);
        Add("log2_min_luma_coding_block_size_minus3", s.log2_min_luma_coding_block_size_minus3);
        Add("log2_diff_max_min_luma_coding_block_size", s.log2_diff_max_min_luma_coding_block_size);
        Add("log2_min_luma_transform_block_size_minus2", s.log2_min_luma_transform_block_size_minus2);
        Add("log2_diff_max_min_luma_transform_block_size", s.log2_diff_max_min_luma_transform_block_size);
        Add("max_transform_hierarchy_depth_inter", s.max_transform_hierarchy_depth_inter);
        Add("max_transform_hierarchy_depth_intra", s.max_transform_hierarchy_depth_intra);
        Add("scaling_list_enabled_flag", s.scaling_list_enabled_flag);
        if (s.scaling_list_enabled_flag) {
            Add("sps_scaling_list_data_present_flag", s.sps_scaling_list_data_present_flag);
            // Scaling may be enabled without lists in the SPS, in which case the default lists
            // apply and there is nothing more to gather.
            if (s.sps_scaling_list_data_present_flag)
                ScalingList(s.scaling_list);
        }
        Add("amp_enabled_flag", s.amp_enabled_flag);
        Add("sample_adaptive_offset_enabled_flag", s.sample_adaptive_offset_enabled_flag);
        Add("pcm_enabled_flag", s.pcm_enabled_flag);
        if (s.pcm_enabled_flag) {
            Add("pcm_sample_bit_depth_luma_minus1", s.pcm_sample_bit_depth_luma_minus1);
            Add("pcm_sample_bit_depth_chroma_minus1", s.pcm_sample_bit_depth_chroma_minus1);
            Add("log2_min_pcm_luma_coding_block_size_minus3", s.log2_min_pcm_luma_coding_block_size_minus3);
            Add("log2_diff_max_min_pcm_luma_coding_block_size", s.log2_diff_max_min_pcm_luma_coding_block_size);
            Add("pcm_loop_filter_disabled_flag", s.pcm_loop_filter_disabled_flag);
        }
        Add("num_short_term_ref_pic_sets", s.num_short_term_ref_pic_sets);
        // Sets must be visited in ascending order, as their elements share names and the trace
        // lists them in stream order.
        for (size_t i = 0; i < s.num_short_term_ref_pic_sets; ++i)
            ShortTermRPS(s, i);
        Add("long_term_ref_pics_present_flag", s.long_term_ref_pics_present_flag);
        if (s.long_term_ref_pics_present_flag) {
            Add("num_long_term_ref_pics_sps", s.num_long_term_ref_pics_sps);
            for (size_t i = 0; i < s.num_long_term_ref_pics_sps; ++i) {
                Add("lt_ref_pic_poc_lsb_sps", s.lt_ref_pic_poc_lsb_sps[i]);
                Add("used_by_curr_pic_lt_sps_flag", s.used_by_curr_pic_lt_sps_flag[i]);
            }
        }
        Add("sps_temporal_mvp_enabled_flag", s.sps_temporal_mvp_enabled_flag);
        Add("strong_intra_smoothing_enabled_flag", s.strong_intra_smoothing_enabled_flag);
        Add("vui_parameters_present_flag", s.vui_parameters_present_flag);
        if (s.vui_parameters_present_flag)
            VUI(s.vui_parameters, s.sps_max_sub_layers_minus1);
        Add("sps_extension_present_flag", s.sps_extension_present_flag);
        if (s.sps_extension_present_flag) {
            Add("sps_range_extension_flag", s.sps_range_extension_flag);
            Add("sps_multilayer_extension_flag", s.sps_multilayer_extension_flag);
            Add("sps_3d_extension_flag", s.sps_3d_extension_flag);
            Add("sps_scc_extension_flag", s.sps_scc_extension_flag);
            // The four remaining extension bits are kept as one number, not as four flags.
            Add("sps_extension_4bits", s.sps_extension_4bits);
        }
    }

    // Gathers a PPS from the record alone; the SPS it refers to is not consulted.
    void PPS(HEVC_PPS const& p) {
        Add("pps_pic_parameter_set_id", p.pps_pic_parameter_set_id);
        Add("pps_seq_parameter_set_id", p.pps_seq_parameter_set_id);
        Add("dependent_slice_segments_enabled_flag", p.dependent_slice_segments_enabled_flag);
        Add("output_flag_present_flag", p.output_flag_present_flag);
        Add("num_extra_slice_header_bits", p.num_extra_slice_header_bits);
        Add("sign_data_hiding_enabled_flag", p.sign_data_hiding_enabled_flag);
        Add("cabac_init_present_flag", p.cabac_init_present_flag);
        Add("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1);
        Add("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active_minus1);
        Add("init_qp_minus26", p.init_qp_minus26);
        Add("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
        Add("transform_skip_enabled_flag", p.transform_skip_enabled_flag);
        Add("cu_qp_delta_enabled_flag", p.cu_qp_delta_enabled_flag);
        if (p.cu_qp_delta_enabled_flag)
            Add("diff_cu_qp_delta_depth", p.diff_cu_qp_delta_depth);
        Add("pps_cb_qp_offset", p.pps_cb_qp_offset);
        Add("pps_cr_qp_offset", p.pps_cr_qp_offset);
        Add("pps_slice_chroma_qp_offsets_present_flag", p.pps_slice_chroma_qp_offsets_present_flag);
        Add("weighted_pred_flag", p.weighted_pred_flag);
        Add("weighted_bipred_flag", p.weighted_bipred_flag);
        Add("transquant_bypass_enabled_flag", p.transquant_bypass_enabled_flag);
        Add("tiles_enabled_flag", p.tiles_enabled_flag);
        Add("entropy_coding_sync_enabled_flag", p.entropy_coding_sync_enabled_flag);
        if (p.tiles_enabled_flag) {
            Add("num_tile_columns_minus1", p.num_tile_columns_minus1);
            Add("num_tile_rows_minus1", p.num_tile_rows_minus1);
            Add("uniform_spacing_flag", p.uniform_spacing_flag);
            // With uniform spacing the tile sizes follow from the picture size and the counts, so
            // none are coded.
            if (!p.uniform_spacing_flag) {
                // The last column and the last row take what is left of the picture and are not
                // coded. Three tile columns are stored as 2 and give two widths, which is why this
                // bound is exclusive although the count is coded minus one.
                for (size_t i = 0; i < p.num_tile_columns_minus1; ++i)
                    Add("column_width_minus1", p.column_width_minus1[i]);
                for (size_t i = 0; i < p.num_tile_rows_minus1; ++i)
                    Add("row_height_minus1", p.row_height_minus1[i]);
            }
            Add("loop_filter_across_tiles_enabled_flag", p.loop_filter_across_tiles_enabled_flag);
        }
        Add("pps_loop_filter_across_slices_enabled_flag", p.pps_loop_filter_across_slices_enabled_flag);
        Add("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
        if (p.deblocking_filter_control_present_flag) {
            Add("deblocking_filter_override_enabled_flag", p.deblocking_filter_override_enabled_flag);
            Add("pps_deblocking_filter_disabled_flag", p.pps_deblocking_filter_disabled_flag);
            // The offsets are coded only while the deblocking filter stays on; a PPS that disables
            // it ends this block at the flag.
            if (!p.pps_deblocking_filter_disabled_flag) {
                Add("pps_beta_offset_div2", p.pps_beta_offset_div2);
                Add("pps_tc_offset_div2", p.pps_tc_offset_div2);
            }
        }
        Add("pps_scaling_list_data_present_flag", p.pps_scaling_list_data_present_flag);
        if (p.pps_scaling_list_data_present_flag)
            ScalingList(p.scaling_list);
        Add("lists_modification_present_flag", p.lists_modification_present_flag);
        Add("log2_parallel_merge_level_minus2", p.log2_parallel_merge_level_minus2);
        Add("slice_segment_header_extension_present_flag", p.slice_segment_header_extension_present_flag);
        Add("pps_extension_present_flag", p.pps_extension_present_flag);
        if (p.pps_extension_present_flag) {
            Add("pps_range_extension_flag", p.pps_range_extension_flag);
            Add("pps_multilayer_extension_flag", p.pps_multilayer_extension_flag);
            Add("pps_3d_extension_flag", p.pps_3d_extension_flag);
            Add("pps_scc_extension_flag", p.pps_scc_extension_flag);
            Add("pps_extension_4bits", p.pps_extension_4bits);
        }
    }

private:
    Values m_values;
};

// One fixture with both views of it: the units found in the bitstream and the sets ffmpeg traced.
// Entry i of parameterSets has to be the same unit as entry i of traced.
struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<NALU> parameterSets; // VPS, SPS and PPS units in stream order
    std::vector<TracedSet> traced;
};

// Reads a stream and its trace by base name. Picture data and other units are dropped so that the
// indexes of the two lists line up.
Stream Load(std::string const& name) {
    Stream s;
    s.bytes = ReadBytes(kDir + name + ".hevc");
    s.traced = ReadTracedSets(kDir + name + ".trace");
    std::vector<NALU> units;
    FindAnnexBNalus(s.bytes.data(), s.bytes.size(), units);
    for (auto const& unit : units) {
        int const type = HEVC::NalUnitType(unit);
        // The HEVC unit types 32, 33 and 34 are VPS, SPS and PPS.
        if (type >= 32 && type <= 34)
            s.parameterSets.push_back(unit);
    }
    return s;
}

class HEVCParamSetsRealStream : public ::testing::TestWithParam<char const*> {};

// Each name needs a .hevc and a .trace file in the data directory. Every test of the suite runs on
// every name, so a stream added here must also meet the one-record-per-id test below.
INSTANTIATE_TEST_SUITE_P(X265, HEVCParamSetsRealStream,
                         ::testing::Values("main", "main10", "main422_10", "main444", "monochrome", "scaling_default",
                                           "scaling_file", "vui_colour_window", "hrd", "temporal_layers", "tools",
                                           "repeat_headers"));

// Decodes each unit into a fresh record, so no value can linger from an earlier unit of the same
// kind, then compares the gathered elements with the trace entry at the same index.
TEST_P(HEVCParamSetsRealStream, EveryElementMatchesTraceHeaders) {
    Stream const s = Load(GetParam());
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(s.parameterSets.size(), s.traced.size());
    HEVC_PS store;
    for (size_t i = 0; i < s.parameterSets.size(); ++i) {
        NALU const& unit = s.parameterSets[i];
        std::string const what = std::string(GetParam()) + " " + s.traced[i].kind + " " + std::to_string(i);
        Collector decoded;
        switch (HEVC::NalUnitType(unit)) {
        case 32: {
            ASSERT_EQ(s.traced[i].kind, "VPS");
            HEVC_VPS vps;
            vps.Decode(unit);
            decoded.VPS(vps);
            break;
        }
        case 33: {
            ASSERT_EQ(s.traced[i].kind, "SPS");
            HEVC_SPS sps;
            sps.Decode(unit);
            decoded.SPS(sps);
            break;
        }
        // Load lets through only three types, so what is left here is a PPS; the check on the
        // traced kind confirms it.
        default: {
            ASSERT_EQ(s.traced[i].kind, "PPS");
            HEVC_PPS pps;
            // Decoding a PPS takes the store, which at this point holds the units that came
            // earlier in the stream.
            pps.Decode(unit, store);
            decoded.PPS(pps);
            break;
        }
        }
        ExpectSameElements(s.traced[i].values, decoded.values(), what);
        // Added after the comparison and for every kind, so that a later PPS finds the parameter
        // sets before it.
        store.AddNALU(unit);
    }
}

// Checks the writer in two ways: the bytes must equal the unit's, from its begin to its end, and
// decoding them again must give an equal record.
TEST_P(HEVCParamSetsRealStream, SpsWrittenBackIsTheSameBytes) {
    Stream const s = Load(GetParam());
    size_t checked = 0;
    for (auto const& unit : s.parameterSets) {
        if (HEVC::NalUnitType(unit) != 33)
            continue;
        HEVC_SPS sps;
        sps.Decode(unit);
        H26xBitstreamBuilder builder(true);
        sps.Append(builder);
        std::vector<uint8_t> const written(builder.data(), builder.data() + builder.BytesInBuffer());
        EXPECT_EQ(written, std::vector<uint8_t>(unit.begin, unit.end)) << "SPS " << checked;

        HEVC_SPS again;
        again.Decode(NALU(written.data(), written.size()));
        EXPECT_TRUE(again == sps);
        ++checked;
    }
    // Without this a stream in which no SPS was found would pass with nothing compared.
    EXPECT_GT(checked, 0u);
}

// Feeds a whole stream to one store. A unit that repeats an id must replace the earlier record and
// not add a second one, so each list ends with one entry however often the headers recur.
TEST_P(HEVCParamSetsRealStream, StoreKeepsOneRecordPerId) {
    Stream const s = Load(GetParam());
    HEVC_PS store;
    for (auto const& unit : s.parameterSets)
        store.AddNALU(unit);
    ASSERT_EQ(store.vpsList.size(), 1u);
    ASSERT_EQ(store.spsList.size(), 1u);
    ASSERT_EQ(store.ppsList.size(), 1u);
    // The last unit of each kind is the one kept.
    std::shared_ptr<HEVC_SPS> const sps = store.GetSPS(0);
    ASSERT_TRUE(sps);
    // Compares pointers: the lookup by id must hand out the very record in the list, not an equal
    // copy.
    EXPECT_EQ(sps, store.spsList.front());
    EXPECT_TRUE(store.GetVPS(0));
    EXPECT_TRUE(store.GetPPS(0));
    // An id that was never stored gives an empty pointer and not an exception.
    EXPECT_FALSE(store.GetSPS(1));
    // The kept PPS must still refer to the kept SPS, or the pair could not be used together.
    EXPECT_EQ(store.GetPPS(0)->pps_seq_parameter_set_id, sps->sps_seq_parameter_set_id);
}

// x265's multi-pass-opt-rps SPS, which ffmpeg refuses at the 303 negative
// pictures of its second reference picture set: refused as well, after the
// elements ffmpeg read before it.
TEST(HEVCParamSetsRealStreamRefused, X265OptRpsSps) {
    auto const bytes = ReadBytes(kDir + "x265_opt_rps.hevc");
    std::vector<NALU> units;
    FindAnnexBNalus(bytes.data(), bytes.size(), units);
    HEVC_PS store;
    size_t refused = 0;
    for (auto const& unit : units) {
        if (HEVC::NalUnitType(unit) != 33)
            continue;
        // Declared outside the try block so that what was decoded before the exception can still
        // be examined.
        HEVC_SPS sps;
        // Stays empty if Decode does not throw, so the comparison below fails in that case too.
        std::string error;
        try {
            sps.Decode(unit);
        } catch (BitstreamException const& e) {
            error = *boost::get_error_info<Orvane::DescriptionInfo>(e);
        }
        EXPECT_EQ(error, "Too many refs in a short term RPS");
        EXPECT_EQ(sps.num_short_term_ref_pic_sets, 7);
        EXPECT_EQ(sps.st_ref_pic_set[0].num_negative_pics, 1);
        // The value is stored minus one, so the only picture of the first set lies 72 pictures
        // back.
        EXPECT_EQ(sps.st_ref_pic_set[0].delta_poc_s0_minus1[0], 71);
        EXPECT_EQ(sps.st_ref_pic_set[0].used_by_curr_pic_s0_flag[0], 0);
        // The refused count of 303 must not reach the record; the field still reads 0.
        EXPECT_EQ(sps.st_ref_pic_set[1].num_negative_pics, 0);
        // The store has to pass the failure on to its caller, and the check after the loop shows
        // that it keeps nothing of the refused SPS.
        EXPECT_ANY_THROW(store.AddNALU(unit));
        ++refused;
    }
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(store.spsList.empty());
}

// What the getters make of real streams, against ffmpeg's view of them.
TEST(HEVCParamSetsRealStreamGetters, SizesColoursAndReordering) {
    // The expected values for one stream: coded is the size before cropping and frame the size
    // after it. The chroma format uses the standard's numbers, 0 for monochrome, then 1, 2 and 3
    // for 4:2:0, 4:2:2 and 4:4:4.
    struct Case {
        char const* name;
        FrameSize coded;
        FrameSize frame;
        ColorDescription colour;
        uint32_t chromaFormat;
        uint32_t bitDepthLuma;
    };
    // Colour code 2 means unspecified, the answer expected from streams that describe no colours,
    // and 1 stands for BT.709. The last case loses 72 - 70 = 2 columns and 48 - 42 = 6 rows; in
    // 4:2:0 window offsets count in steps of two luma samples, so that is 1 and 3 units.
    std::vector<Case> const cases = {
        {"main", {64, 64}, {64, 64}, {2, 2, 2}, 1, 8},
        {"main10", {64, 64}, {64, 64}, {2, 2, 2}, 1, 10},
        {"main422_10", {64, 64}, {64, 64}, {2, 2, 2}, 2, 10},
        {"main444", {64, 64}, {64, 64}, {2, 2, 2}, 3, 8},
        {"monochrome", {64, 64}, {64, 64}, {2, 2, 2}, 0, 8},
        {"vui_colour_window", {72, 48}, {70, 42}, {1, 1, 1}, 1, 8},
    };
    for (auto const& c : cases) {
        Stream const s = Load(c.name);
        HEVC_PS store;
        for (auto const& unit : s.parameterSets)
            store.AddNALU(unit);
        auto const sps = store.GetSPS(0);
        auto const vps = store.GetVPS(0);
        // Stops the test before either pointer is used if a stream failed to yield its SPS or VPS.
        ASSERT_TRUE(sps && vps) << c.name;
        EXPECT_EQ(sps->GetCodedSize(), c.coded) << c.name;
        EXPECT_EQ(sps->GetFrameSize(), c.frame) << c.name;
        EXPECT_EQ(sps->GetColorDescription(), c.colour) << c.name;
        EXPECT_EQ(sps->chroma_format_idc, c.chromaFormat) << c.name;
        EXPECT_EQ(sps->bit_depth_luma_minus8 + 8u, c.bitDepthLuma) << c.name;
        // The getters must answer for the highest sub-layer. That entry is coded whether or not
        // the ordering information covers the lower sub-layers, so it is the right one in both
        // cases.
        EXPECT_EQ(sps->GetMaxNumReorderPics(), sps->sps_max_num_reorder_pics[sps->sps_max_sub_layers_minus1]);
        EXPECT_EQ(vps->GetMaxNumReorderPics(), vps->vps_max_num_reorder_pics[vps->vps_max_sub_layers_minus1]);
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
