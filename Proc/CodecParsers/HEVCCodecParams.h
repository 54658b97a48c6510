#pragma once
// HEVC NAL unit names, type predicates and the set of VCL types; the
// parameter-set records (VPS, SPS, PPS with the structures nested in them)
// with their decoders, the SPS writer, and the parameter-set store.
//
// Records hold the H.265 syntax elements under the standard's names, in
// syntax order; they are plain values, all zero when value-initialised.
// Decoders test a value as decoded, before it is narrowed into its field, and
// throw BitstreamException on a refusal.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/NALU.h"
#include "Proc/CodecParsers/H26xCommon.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>


namespace Orvane::Proc::CodecParsers {

// Indexed by nal_unit_type (0 to 63), as named in H.265 Table 7-1.
extern const std::array<NameEntry, 64> HEVCNalUnitTypeNames;
// Indexed by slice_type: 0 B, 1 P, 2 I (H.265 Table 7-7).
extern const std::array<NameEntry, 3> HEVCSliceTypeNames;

// The NAL unit types that carry slices: 0 to 9 (TRAIL_N to RASL_R) and 16 to
// 21 (BLA_W_LP to CRA_NUT); the reserved VCL types are left out. Built while
// the library loads and only read afterwards.
extern const std::unordered_set<int> HEVCVclNalUnitTypes;

namespace HEVC {

// The nal_unit_type values that are named in code (ITU-T H.265 Table 7-1);
// plain ints, like the type read from a unit.
namespace NalType {
inline constexpr int IdrWRadl = 19, IdrNLp = 20;
inline constexpr int Vps = 32, Sps = 33, Pps = 34, Aud = 35;
inline constexpr int PrefixSei = 39, SuffixSei = 40;
} // namespace NalType

// nal_unit_type of the unit's first header byte (7.3.1.2); -1 for an empty unit.
inline int NalUnitType(NALU const& unit) noexcept {
    return unit.empty() ? -1 : ((unit.begin[0] >> 1) & 0x3F);
}

// nuh_layer_id of the unit's two-byte header; 0 for a unit shorter than that.
inline int NuhLayerId(NALU const& unit) noexcept {
    return unit.size() < 2 ? 0 : (((unit.begin[0] & 1) << 5) | (unit.begin[1] >> 3));
}

// The HEVCNalUnitTypeNames text; "" outside 0 to 63.
std::string NalUnitTypeName(int type);
// The HEVCSliceTypeNames text; "" outside 0 to 2.
std::string SliceTypeName(int sliceType);

inline bool IsIDR(int type) noexcept { return type >= NalType::IdrWRadl && type <= NalType::IdrNLp; }
inline bool IsIRAP(int type) noexcept { return type >= 16 && type <= 23; }

} // namespace HEVC

// The profile and level of one layer: the general_* or one sub_layer_* part
// of profile_tier_level().
struct HEVC_PTLEntry {
    uint8_t profile_space;
    uint8_t tier_flag;
    // A coded 0 takes the first compatibility flag from 1 up that is set.
    uint8_t profile_idc;
    // The 32 compatibility flags as they stand in the stream, flag 0 in the
    // top bit of byte 0 (the layout of the hvcC record).
    std::array<uint8_t, 4> profile_compatibility_bytes;
    std::array<uint8_t, 32> profile_compatibility_flag;
    // The 48 bits from progressive_source_flag to the inbld or reserved bit,
    // as they stand in the stream.
    std::array<uint8_t, 6> constraint_bytes;
    uint8_t progressive_source_flag;
    uint8_t interlaced_source_flag;
    uint8_t non_packed_constraint_flag;
    uint8_t frame_only_constraint_flag;
    uint8_t max_12bit_constraint_flag;
    uint8_t max_10bit_constraint_flag;
    uint8_t max_8bit_constraint_flag;
    uint8_t max_422chroma_constraint_flag;
    uint8_t max_420chroma_constraint_flag;
    uint8_t max_monochrome_constraint_flag;
    uint8_t intra_constraint_flag;
    uint8_t one_picture_only_constraint_flag;
    uint8_t lower_bit_rate_constraint_flag;
    uint8_t max_14bit_constraint_flag;
    uint8_t inbld_flag;
    // Read and written by HEVC_PTL.
    uint8_t level_idc;

    // Needs 88 bits: "PTL information too short" otherwise.
    void Decode(BitsReader& reader);
    void Append(H26xBitstreamBuilder& builder) const;

    friend bool operator==(HEVC_PTLEntry const&, HEVC_PTLEntry const&) = default;
};

// profile_tier_level(1, maxNumSubLayersMinus1); maxNumSubLayersMinus1 is at
// most 6.
struct HEVC_PTL {
    HEVC_PTLEntry general;
    std::array<HEVC_PTLEntry, 7> sub_layer;
    std::array<uint8_t, 7> sub_layer_profile_present_flag;
    std::array<uint8_t, 7> sub_layer_level_present_flag;

    void Decode(BitsReader& reader, uint8_t maxNumSubLayersMinus1);
    void Append(H26xBitstreamBuilder& builder, uint8_t maxNumSubLayersMinus1) const;

    friend bool operator==(HEVC_PTL const&, HEVC_PTL const&) = default;
};

// sub_layer_hrd_parameters(): one entry per coded picture buffer (CPB).
struct HEVC_SubLayerHRD {
    std::array<uint32_t, 32> bit_rate_value_minus1;
    std::array<uint32_t, 32> cpb_size_value_minus1;
    std::array<uint32_t, 32> cpb_size_du_value_minus1;
    std::array<uint32_t, 32> bit_rate_du_value_minus1;
    std::array<uint8_t, 32> cbr_flag;

    void Decode(BitsReader& reader, uint8_t cpbCntMinus1, bool subPicHrdParamsPresentFlag);
    void Append(H26xBitstreamBuilder& builder, uint8_t cpbCntMinus1, bool subPicHrdParamsPresentFlag) const;

    friend bool operator==(HEVC_SubLayerHRD const&, HEVC_SubLayerHRD const&) = default;
};

// hrd_parameters(commonInfPresentFlag, maxNumSubLayersMinus1);
// maxNumSubLayersMinus1 is at most 6.
struct HEVC_HRD {
    uint8_t nal_hrd_parameters_present_flag;
    uint8_t vcl_hrd_parameters_present_flag;
    uint8_t sub_pic_hrd_params_present_flag;
    uint8_t tick_divisor_minus2;
    uint8_t du_cpb_removal_delay_increment_length_minus1;
    uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
    uint8_t dpb_output_delay_du_length_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    uint8_t cpb_size_du_scale;
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t au_cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    std::array<uint8_t, 7> fixed_pic_rate_general_flag;
    std::array<uint8_t, 7> fixed_pic_rate_within_cvs_flag;
    std::array<uint16_t, 7> elemental_duration_in_tc_minus1;
    std::array<uint8_t, 7> low_delay_hrd_flag;
    std::array<uint8_t, 7> cpb_cnt_minus1;
    std::array<HEVC_SubLayerHRD, 7> nal_sub_layer_hrd_parameters;
    std::array<HEVC_SubLayerHRD, 7> vcl_sub_layer_hrd_parameters;

    // Without commonInfPresentFlag the common information is taken from
    // commonInfFrom (the VPS's entry before this one) when given; otherwise
    // the NAL and VCL present flags keep the record's values,
    // sub_pic_hrd_params_present_flag becomes 0 and the three delay lengths 23.
    void Decode(BitsReader& reader, bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1,
                HEVC_HRD const* commonInfFrom = nullptr);
    void Append(H26xBitstreamBuilder& builder, bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1) const;

    friend bool operator==(HEVC_HRD const&, HEVC_HRD const&) = default;
};

// vui_parameters() of the SPS.
struct HEVC_VUI {
    VUICommon common;
    uint8_t neutral_chroma_indication_flag;
    uint8_t field_seq_flag;
    uint8_t frame_field_info_present_flag;
    uint8_t default_display_window_flag;
    uint16_t def_disp_win_left_offset;
    uint16_t def_disp_win_right_offset;
    uint16_t def_disp_win_top_offset;
    uint16_t def_disp_win_bottom_offset;
    uint8_t vui_timing_info_present_flag;
    uint32_t vui_num_units_in_tick;
    uint32_t vui_time_scale;
    uint8_t vui_poc_proportional_to_timing_flag;
    uint32_t vui_num_ticks_poc_diff_one_minus1;
    uint8_t vui_hrd_parameters_present_flag;
    HEVC_HRD hrd_parameters;
    uint8_t bitstream_restriction_flag;
    uint8_t tiles_fixed_structure_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t restricted_ref_pic_lists_flag;
    uint16_t min_spatial_segmentation_idc;
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_min_cu_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;

    // Some encoders leave default_display_window_flag out. A window that
    // looks implausible (a 1 and twenty 0 bits where the flag stands), or a
    // VUI that runs out of bits, is decoded once more as if the flag were
    // absent, with the warning "Invalid default display window".
    void Decode(BitsReader& reader, uint8_t sps_max_sub_layers_minus1);
    // Always writes the standard syntax, default_display_window_flag included.
    void Append(H26xBitstreamBuilder& builder, uint8_t sps_max_sub_layers_minus1) const;

    friend bool operator==(HEVC_VUI const&, HEVC_VUI const&) = default;
};

// layer_id_included_flag[i][j] of one layer set.
struct HEVC_LayerSet {
    std::array<uint8_t, 63> layer_id_included_flag;

    friend bool operator==(HEVC_LayerSet const&, HEVC_LayerSet const&) = default;
};

// video_parameter_set_rbsp(), decoded only.
struct HEVC_VPS {
    uint8_t vps_video_parameter_set_id;
    uint8_t vps_base_layer_internal_flag;
    uint8_t vps_base_layer_available_flag;
    uint8_t vps_max_layers_minus1;
    uint8_t vps_max_sub_layers_minus1;
    uint8_t vps_temporal_id_nesting_flag;
    HEVC_PTL profile_tier_level;
    uint8_t vps_sub_layer_ordering_info_present_flag;
    std::array<uint8_t, 7> vps_max_dec_pic_buffering_minus1;
    std::array<uint8_t, 7> vps_max_num_reorder_pics;
    std::array<uint32_t, 7> vps_max_latency_increase_plus1;
    uint8_t vps_max_layer_id;
    uint16_t vps_num_layer_sets_minus1;
    std::vector<HEVC_LayerSet> layer_sets;
    uint8_t vps_timing_info_present_flag;
    uint32_t vps_num_units_in_tick;
    uint32_t vps_time_scale;
    uint8_t vps_poc_proportional_to_timing_flag;
    uint32_t vps_num_ticks_poc_diff_one_minus1;
    uint16_t vps_num_hrd_parameters;
    std::array<uint16_t, 1024> hrd_layer_set_idx;
    std::array<uint8_t, 1024> cprms_present_flag;
    std::vector<HEVC_HRD> hrd_parameters;
    uint8_t vps_extension_flag;

    // Replaces the whole record with the VPS the unit carries (header first).
    void Decode(NALU const& unit);
    // min(vps_max_num_reorder_pics of the highest sub-layer, 16).
    uint32_t GetMaxNumReorderPics() const;
};

struct HEVC_SPS;

// st_ref_pic_set(stRpsIdx). After decoding the explicit form always
// describes the set, also for one coded by prediction from another set; the
// prediction fields stay beside it so that Append writes the set as coded.
// stRpsIdx is where the record lives: its index in the SPS's array, or, for a
// record outside that array (a slice header's), num_short_term_ref_pic_sets.
struct HEVC_ShortTermRPS {
    uint8_t inter_ref_pic_set_prediction_flag;
    uint8_t delta_idx_minus1;
    uint8_t delta_rps_sign;
    uint16_t abs_delta_rps_minus1;
    std::array<uint8_t, 16> used_by_curr_pic_flag;
    std::array<uint8_t, 16> use_delta_flag;
    uint8_t num_negative_pics;
    uint8_t num_positive_pics;
    std::array<uint16_t, 16> delta_poc_s0_minus1;
    std::array<uint8_t, 16> used_by_curr_pic_s0_flag;
    std::array<uint16_t, 16> delta_poc_s1_minus1;
    std::array<uint8_t, 16> used_by_curr_pic_s1_flag;

    // The SPS's sets before this one (for an SPS set) or all of them (for a
    // slice header's set) must be in place.
    void Decode(BitsReader& reader, HEVC_SPS const& sps);
    void Append(H26xBitstreamBuilder& builder, HEVC_SPS const& sps) const;

    friend bool operator==(HEVC_ShortTermRPS const&, HEVC_ShortTermRPS const&) = default;
};

// scaling_list_data() as coded; the lists themselves are not derived.
struct HEVC_ScalingList {
    std::array<std::array<uint8_t, 6>, 4> scaling_list_pred_mode_flag;
    std::array<std::array<uint8_t, 6>, 4> scaling_list_pred_matrix_id_delta;
    // [sizeId - 2][matrixId]
    std::array<std::array<int16_t, 6>, 2> scaling_list_dc_coef_minus8;
    // The coded deltas in coding order; sizeId 0 uses 16 of them.
    std::array<std::array<std::array<int8_t, 64>, 6>, 4> scaling_list_delta_coef;

    void Decode(BitsReader& reader);
    void Append(H26xBitstreamBuilder& builder) const;

    friend bool operator==(HEVC_ScalingList const&, HEVC_ScalingList const&) = default;
};

// seq_parameter_set_rbsp() with the range and screen content extensions; the
// multilayer and 3D extensions are read past and not kept.
struct HEVC_SPS {
    uint8_t sps_video_parameter_set_id;
    uint8_t sps_max_sub_layers_minus1;
    uint8_t sps_temporal_id_nesting_flag;
    HEVC_PTL profile_tier_level;
    uint8_t sps_seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint16_t pic_width_in_luma_samples;
    uint16_t pic_height_in_luma_samples;
    uint8_t conformance_window_flag;
    uint16_t conf_win_left_offset;
    uint16_t conf_win_right_offset;
    uint16_t conf_win_top_offset;
    uint16_t conf_win_bottom_offset;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t sps_sub_layer_ordering_info_present_flag;
    std::array<uint8_t, 7> sps_max_dec_pic_buffering_minus1;
    std::array<uint8_t, 7> sps_max_num_reorder_pics;
    std::array<uint32_t, 7> sps_max_latency_increase_plus1;
    uint8_t log2_min_luma_coding_block_size_minus3;
    uint8_t log2_diff_max_min_luma_coding_block_size;
    uint8_t log2_min_luma_transform_block_size_minus2;
    uint8_t log2_diff_max_min_luma_transform_block_size;
    uint8_t max_transform_hierarchy_depth_inter;
    uint8_t max_transform_hierarchy_depth_intra;
    uint8_t scaling_list_enabled_flag;
    uint8_t sps_scaling_list_data_present_flag;
    HEVC_ScalingList scaling_list;
    uint8_t amp_enabled_flag;
    uint8_t sample_adaptive_offset_enabled_flag;
    uint8_t pcm_enabled_flag;
    uint8_t pcm_sample_bit_depth_luma_minus1;
    uint8_t pcm_sample_bit_depth_chroma_minus1;
    uint8_t log2_min_pcm_luma_coding_block_size_minus3;
    uint8_t log2_diff_max_min_pcm_luma_coding_block_size;
    uint8_t pcm_loop_filter_disabled_flag;
    uint8_t num_short_term_ref_pic_sets;
    std::array<HEVC_ShortTermRPS, 64> st_ref_pic_set;
    uint8_t long_term_ref_pics_present_flag;
    uint8_t num_long_term_ref_pics_sps;
    std::array<uint16_t, 32> lt_ref_pic_poc_lsb_sps;
    std::array<uint8_t, 32> used_by_curr_pic_lt_sps_flag;
    uint8_t sps_temporal_mvp_enabled_flag;
    uint8_t strong_intra_smoothing_enabled_flag;
    uint8_t vui_parameters_present_flag;
    HEVC_VUI vui_parameters;
    uint8_t sps_extension_present_flag;
    uint8_t sps_range_extension_flag;
    uint8_t sps_multilayer_extension_flag;
    uint8_t sps_3d_extension_flag;
    uint8_t sps_scc_extension_flag;
    uint8_t sps_extension_4bits;
    uint8_t transform_skip_rotation_enabled_flag;
    uint8_t transform_skip_context_enabled_flag;
    uint8_t implicit_rdpcm_enabled_flag;
    uint8_t explicit_rdpcm_enabled_flag;
    uint8_t extended_precision_processing_flag;
    uint8_t intra_smoothing_disabled_flag;
    uint8_t high_precision_offsets_enabled_flag;
    uint8_t persistent_rice_adaptation_enabled_flag;
    uint8_t cabac_bypass_alignment_enabled_flag;
    uint8_t sps_curr_pic_ref_enabled_flag;
    uint8_t palette_mode_enabled_flag;
    uint8_t palette_max_size;
    uint8_t delta_palette_max_predictor_size;
    uint8_t sps_palette_predictor_initializers_present_flag;
    uint8_t sps_num_palette_predictor_initializers_minus1;
    std::array<std::array<uint16_t, 128>, 3> sps_palette_predictor_initializer;
    uint8_t motion_vector_resolution_control_idc;
    uint8_t intra_boundary_filtering_disabled_flag;

    // Replaces the whole record with the SPS the unit carries (header first).
    void Decode(NALU const& unit);
    // Writes the record as one whole NAL unit of type 33 (layer 0). Refuses
    // the multilayer and 3D extensions and extension data it cannot write.
    void Append(H26xBitstreamBuilder& builder) const;

    FrameSize GetCodedSize() const;
    // The size inside the conformance window; the coded size when the window
    // leaves no picture.
    FrameSize GetFrameSize() const;
    ColorDescription GetColorDescription() const;
    // min(sps_max_num_reorder_pics of the highest sub-layer, 16).
    uint32_t GetMaxNumReorderPics() const;
    void SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace);

    friend bool operator==(HEVC_SPS const&, HEVC_SPS const&) = default;
};

class HEVC_PS;
struct HEVCSliceHeader;

// pic_parameter_set_rbsp() with the range and screen content extensions,
// decoded only, against the SPS the store holds for it.
struct HEVC_PPS {
    uint8_t pps_pic_parameter_set_id;
    uint8_t pps_seq_parameter_set_id;
    uint8_t dependent_slice_segments_enabled_flag;
    uint8_t output_flag_present_flag;
    uint8_t num_extra_slice_header_bits;
    uint8_t sign_data_hiding_enabled_flag;
    uint8_t cabac_init_present_flag;
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    int8_t init_qp_minus26;
    uint8_t constrained_intra_pred_flag;
    uint8_t transform_skip_enabled_flag;
    uint8_t cu_qp_delta_enabled_flag;
    uint8_t diff_cu_qp_delta_depth;
    int8_t pps_cb_qp_offset;
    int8_t pps_cr_qp_offset;
    uint8_t pps_slice_chroma_qp_offsets_present_flag;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_flag;
    uint8_t transquant_bypass_enabled_flag;
    uint8_t tiles_enabled_flag;
    uint8_t entropy_coding_sync_enabled_flag;
    uint8_t num_tile_columns_minus1;
    uint8_t num_tile_rows_minus1;
    uint8_t uniform_spacing_flag;
    std::array<uint16_t, 20> column_width_minus1;
    std::array<uint16_t, 22> row_height_minus1;
    uint8_t loop_filter_across_tiles_enabled_flag;
    uint8_t pps_loop_filter_across_slices_enabled_flag;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t deblocking_filter_override_enabled_flag;
    uint8_t pps_deblocking_filter_disabled_flag;
    int8_t pps_beta_offset_div2;
    int8_t pps_tc_offset_div2;
    uint8_t pps_scaling_list_data_present_flag;
    HEVC_ScalingList scaling_list;
    uint8_t lists_modification_present_flag;
    uint8_t log2_parallel_merge_level_minus2;
    uint8_t slice_segment_header_extension_present_flag;
    uint8_t pps_extension_present_flag;
    uint8_t pps_range_extension_flag;
    uint8_t pps_multilayer_extension_flag;
    uint8_t pps_3d_extension_flag;
    uint8_t pps_scc_extension_flag;
    uint8_t pps_extension_4bits;
    uint8_t log2_max_transform_skip_block_size_minus2;
    uint8_t cross_component_prediction_enabled_flag;
    uint8_t chroma_qp_offset_list_enabled_flag;
    uint8_t diff_cu_chroma_qp_offset_depth;
    uint8_t chroma_qp_offset_list_len_minus1;
    std::array<int8_t, 6> cb_qp_offset_list;
    std::array<int8_t, 6> cr_qp_offset_list;
    uint8_t log2_sao_offset_scale_luma;
    uint8_t log2_sao_offset_scale_chroma;
    uint8_t pps_curr_pic_ref_enabled_flag;
    uint8_t residual_adaptive_colour_transform_enabled_flag;
    uint8_t pps_slice_act_qp_offsets_present_flag;
    int8_t pps_act_y_qp_offset_plus5;
    int8_t pps_act_cb_qp_offset_plus5;
    int8_t pps_act_cr_qp_offset_plus3;
    uint8_t pps_palette_predictor_initializers_present_flag;
    uint8_t pps_num_palette_predictor_initializers;
    uint8_t monochrome_palette_flag;
    uint8_t luma_bit_depth_entry_minus8;
    uint8_t chroma_bit_depth_entry_minus8;
    std::array<std::array<uint16_t, 128>, 3> pps_palette_predictor_initializer;

    // Replaces the whole record with the PPS the unit carries; its SPS must
    // be in the store.
    void Decode(NALU const& unit, HEVC_PS const& store);
};

using HEVC_VPSList = std::vector<std::shared_ptr<HEVC_VPS>>;
using HEVC_SPSList = std::vector<std::shared_ptr<HEVC_SPS>>;
using HEVC_PPSList = std::vector<std::shared_ptr<HEVC_PPS>>;

// The parameter sets of one stream, each kind in ascending id order with one
// record per id. Records are shared and replaced whole, never changed in place.
class HEVC_PS {
public:
    // Decodes a VPS, SPS or PPS unit of the base layer and inserts it, or
    // replaces the record with the same id. Other units, empty ones and
    // parameter sets of higher layers are left alone. A unit that fails to
    // decode leaves the store as it was.
    void AddNALU(NALU const& unit);

    // The record with that id, or an empty pointer.
    std::shared_ptr<HEVC_VPS> GetVPS(uint8_t id) const;
    std::shared_ptr<HEVC_SPS> GetSPS(uint8_t id) const;
    std::shared_ptr<HEVC_PPS> GetPPS(uint8_t id) const;

    // For a slice segment unit (a type of HEVCVclNalUnitTypes) a new header
    // decoded against this store (HEVCSliceHeader.h); an empty pointer for
    // any other unit, an empty one included, without reading it.
    std::shared_ptr<HEVCSliceHeader> CreateSliceHeader(NALU const& unit) const;

    // Sorted by id, one record per id; changed only through AddNALU and
    // InsertOrReplace. Destroyed in reverse: PPS first, then SPS, then VPS.
    HEVC_VPSList vpsList;
    HEVC_SPSList spsList;
    HEVC_PPSList ppsList;
};

// The insertion step of HEVC_PS::AddNALU: keeps the list sorted by id, a
// record with an equal id is replaced.
void InsertOrReplace(HEVC_VPSList& list, std::shared_ptr<HEVC_VPS> const& vps);
void InsertOrReplace(HEVC_SPSList& list, std::shared_ptr<HEVC_SPS> const& sps);
void InsertOrReplace(HEVC_PPSList& list, std::shared_ptr<HEVC_PPS> const& pps);

} // namespace Orvane::Proc::CodecParsers
