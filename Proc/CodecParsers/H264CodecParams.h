#pragma once
// H.264 NAL unit names and type predicates; the sequence and picture
// parameter sets with their VUI, HRD and scaling lists, and the store that
// keeps a stream's parameter sets by id.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/H26xCommon.h"
#include "Proc/CodecParsers/NALU.h"

#include <Conf/ColorSpace.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// Indexed by nal_unit_type (0 to 31).
extern const std::array<NameEntry, 32> H264NalUnitTypeNames;
// Indexed by slice_type modulo 5: P, B, I, SP, SI.
extern const std::array<NameEntry, 5> H264SliceTypeNames;

namespace H264 {

// The nal_unit_type values that are named in code (ITU-T H.264 Table 7-1);
// plain ints, like the type read from a unit.
namespace NalType {
inline constexpr int SliceNonIdr = 1, SliceIdr = 5;
inline constexpr int Sei = 6, Sps = 7, Pps = 8, Aud = 9;
} // namespace NalType

// nal_unit_type of the unit's header byte (7.3.1); -1 for an empty unit.
inline int NalUnitType(NALU const& unit) noexcept {
    return unit.empty() ? -1 : (unit.begin[0] & 0x1F);
}

// The H264NalUnitTypeNames text; "" outside 0 to 31.
std::string NalUnitTypeName(int type);

// The type's name; for slices (types 1 to 5) a space and the slice type tag
// follow, as in "IDR [I]". Throws BitstreamException for a slice header cut
// short or an invalid Exp-Golomb code, and "End of stream" for an empty unit.
std::string NaluToString(NALU const& unit);

// slice_type modulo 5 of a slice unit, read from the bytes as they are
// (emulation-prevention bytes kept); -1 for other units and for a header cut
// short. Throws only for an invalid Exp-Golomb code.
int GetSliceType(NALU const& unit);

inline bool IsSlice(int type) noexcept { return type >= 1 && type <= 5; }
inline bool IsIDR(int type) noexcept { return type == 5; }

} // namespace H264

// Scaling lists in raster order: element j of a coded list (scan order) is
// held at scan[j].
using ScalingLists4x4 = std::array<std::array<uint8_t, 16>, 6>;
using ScalingLists8x8 = std::array<std::array<uint8_t, 64>, 6>;

// Raster position of each scan position: the 4x4 zig-zag scan and the 8x8
// frame zig-zag scan.
extern const std::array<uint8_t, 16> ZigzagScan4x4;
extern const std::array<uint8_t, 64> ZigzagScan8x8;

// Tables 7-3 and 7-4, in raster order.
struct H264DefaultScalingLists {
    std::array<uint8_t, 16> Default_4x4_Intra;
    std::array<uint8_t, 16> Default_4x4_Inter;
    std::array<uint8_t, 64> Default_8x8_Intra;
    std::array<uint8_t, 64> Default_8x8_Inter;
};
extern const H264DefaultScalingLists DefaultScalingLists;

// hrd_parameters(). Only entries 0 to cpb_cnt_minus1 carry data.
struct H264_HRD {
    uint8_t cpb_cnt_minus1;
    uint8_t bit_rate_scale;
    uint8_t cpb_size_scale;
    std::array<uint32_t, 32> bit_rate_value_minus1;
    std::array<uint32_t, 32> cpb_size_value_minus1;
    std::array<uint8_t, 32> cbr_flag;
    uint8_t initial_cpb_removal_delay_length_minus1;
    uint8_t cpb_removal_delay_length_minus1;
    uint8_t dpb_output_delay_length_minus1;
    uint8_t time_offset_length;

    void Decode(BitsReader& reader);
    // Refuses a cpb_cnt_minus1 above 31, which the arrays cannot hold.
    void Append(H26xBitstreamBuilder& builder) const;

    friend bool operator==(H264_HRD const&, H264_HRD const&) = default;
};

// vui_parameters().
struct H264_VUI {
    VUICommon common;
    uint8_t timing_info_present_flag;
    uint32_t num_units_in_tick;
    uint32_t time_scale;
    uint8_t fixed_frame_rate_flag;
    uint8_t nal_hrd_parameters_present_flag;
    H264_HRD nal_hrd;
    uint8_t vcl_hrd_parameters_present_flag;
    H264_HRD vcl_hrd;
    uint8_t low_delay_hrd_flag;
    uint8_t pic_struct_present_flag;
    uint8_t bitstream_restriction_flag;
    uint8_t motion_vectors_over_pic_boundaries_flag;
    uint8_t max_bytes_per_pic_denom;
    uint8_t max_bits_per_mb_denom;
    uint8_t log2_max_mv_length_horizontal;
    uint8_t log2_max_mv_length_vertical;
    uint8_t max_num_reorder_frames;
    uint8_t max_dec_frame_buffering;

    // A VUI cut short after its common part, or right after
    // pic_struct_present_flag, ends quietly with the rest zero; timing with a
    // zero tick or time scale is marked absent (the values stay).
    void Decode(BitsReader& reader);
    // Every flag up to bitstream_restriction_flag is written.
    void Append(H26xBitstreamBuilder& builder) const;

    friend bool operator==(H264_VUI const&, H264_VUI const&) = default;
};

struct H264_PPS;
class H264_PS;
struct H264SliceHeader;
struct H264Slice;

// seq_parameter_set_rbsp(), NAL unit type 7.
struct H264_SPS {
    uint8_t profile_idc;
    uint8_t constraint_set0_flag;
    uint8_t constraint_set1_flag;
    uint8_t constraint_set2_flag;
    uint8_t constraint_set3_flag;
    uint8_t constraint_set4_flag;
    uint8_t constraint_set5_flag;
    uint8_t level_idc;
    uint8_t seq_parameter_set_id;
    uint8_t chroma_format_idc;
    uint8_t separate_colour_plane_flag;
    uint8_t bit_depth_luma_minus8;
    uint8_t bit_depth_chroma_minus8;
    uint8_t qpprime_y_zero_transform_bypass_flag;
    uint8_t seq_scaling_matrix_present_flag;
    // Bit i is seq_scaling_list_present_flag[i].
    uint16_t scaling_list_present_mask;
    ScalingLists4x4 ScalingList4x4;
    // Intra Y, Cb, Cr, then inter Y, Cb, Cr.
    ScalingLists8x8 ScalingList8x8;
    uint8_t log2_max_frame_num_minus4;
    uint8_t pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle;
    std::array<int32_t, 256> offset_for_ref_frame;
    uint8_t max_num_ref_frames;
    uint8_t gaps_in_frame_num_value_allowed_flag;
    uint16_t pic_width_in_mbs_minus1;
    uint16_t pic_height_in_map_units_minus1;
    uint8_t frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag;
    uint8_t direct_8x8_inference_flag;
    uint8_t frame_cropping_flag;
    uint16_t frame_crop_left_offset;
    uint16_t frame_crop_right_offset;
    uint16_t frame_crop_top_offset;
    uint16_t frame_crop_bottom_offset;
    uint8_t vui_parameters_present_flag;
    // Meaningful only when vui_parameters_present_flag is 1.
    H264_VUI vui;

    // Resets the record and fills it from the unit (header byte first).
    // Nothing after the VUI is read.
    void Decode(NALU const& unit);
    // The record as one NAL unit with nal_ref_idc 3; a scaling matrix is not
    // written ("Feature not implemented").
    void Append(H26xBitstreamBuilder& builder) const;

    // Luma samples of the coded frame, and of the cropping window when it
    // leaves something.
    FrameSize GetCodedSize() const;
    FrameSize GetFrameSize() const;
    // PicWidthInMbs times PicHeightInMapUnits.
    uint64_t PicSizeInMapUnits() const;
    ColorDescription GetColorDescription() const;
    void SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace);
    // Whether a PPS naming this SPS may carry the fields after
    // redundant_pic_cnt_present_flag: not for Baseline, Main or Extended
    // streams that are constrained to one of those profiles.
    bool AllowsPPSExtension() const;

    // Level limits (H264Levels.h). GetLevel is level_idc, or 9 for level 1b
    // signalled through constraint_set3_flag; the limits are 0 for a level
    // the table lacks.
    uint8_t GetLevel() const;
    uint32_t GetMaxMBPS() const;
    uint32_t GetMaxFS() const;
    uint32_t GetMaxDpbMbs() const;
    // MaxBR of the level (1000 bits/s) times the factor of the named profile
    // (the host's x264 profile names); 0 for any other name.
    uint32_t GetMaxBitrate(std::string const& profileName) const;
    // How many frames may precede a frame in decoding order and follow it in
    // output order.
    uint32_t GetMaxNumReorderFrames() const;

    friend bool operator==(H264_SPS const&, H264_SPS const&) = default;
};

// pic_parameter_set_rbsp(), NAL unit type 8.
struct H264_PPS {
    uint8_t pic_parameter_set_id;
    uint8_t seq_parameter_set_id;
    uint8_t entropy_coding_mode_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag;
    uint8_t num_slice_groups_minus1;
    uint8_t slice_group_map_type;
    // The slice-group values count map units, and a picture may have more
    // than 65536 of them.
    std::array<uint32_t, 8> run_length_minus1;
    std::array<uint32_t, 8> top_left;
    std::array<uint32_t, 8> bottom_right;
    uint8_t slice_group_change_direction_flag;
    uint32_t slice_group_change_rate_minus1;
    uint32_t pic_size_in_map_units_minus1;
    // One entry per map unit; empty unless slice_group_map_type is 6.
    std::vector<uint32_t> slice_group_id;
    uint8_t num_ref_idx_l0_default_active_minus1;
    uint8_t num_ref_idx_l1_default_active_minus1;
    uint8_t weighted_pred_flag;
    uint8_t weighted_bipred_idc;
    int8_t pic_init_qp_minus26;
    int8_t pic_init_qs_minus26;
    int8_t chroma_qp_index_offset;
    uint8_t deblocking_filter_control_present_flag;
    uint8_t constrained_intra_pred_flag;
    uint8_t redundant_pic_cnt_present_flag;
    uint8_t transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag;
    // Bit i is pic_scaling_list_present_flag[i].
    uint16_t scaling_list_present_mask;
    // The lists in force for pictures using this PPS: the SPS's, replaced by
    // the PPS's own where it carries a matrix.
    ScalingLists4x4 ScalingList4x4;
    ScalingLists8x8 ScalingList8x8;
    int8_t second_chroma_qp_index_offset;

    // Resets the record and fills it from the unit, against the SPS the store
    // holds for its seq_parameter_set_id.
    void Decode(NALU const& unit, H264_PS const& store);

    friend bool operator==(H264_PPS const&, H264_PPS const&) = default;
};

// One scaling_list() with its present flag in front; returns the flag shifted
// left by listIndex. An absent list copies fallback, a list that asks for
// the default copies defaultList; size is 16 or 64.
uint16_t DecodeScalingList(BitsReader& reader, uint8_t* list, size_t size, uint8_t const* defaultList,
                           uint8_t const* fallback, int listIndex);

// The present flags and lists of a whole matrix, for the SPS (pps null) or
// for a PPS naming sps, with the fall-back rules of both; returns the OR of
// the list results.
uint16_t DecodeScalingMatrix(BitsReader& reader, H264_SPS const& sps, H264_PPS const* pps, ScalingLists4x4& lists4x4,
                             ScalingLists8x8& lists8x8);

// The parameter sets of one stream, each kind once per id in ascending id
// order. A set added with an id already held replaces the earlier record
// whole; records handed out live on while somebody holds them.
class H264_PS {
public:
    // Decodes an SPS or PPS unit and inserts it; a PPS is decoded against
    // the SPS held at this moment. Other types, and empty units, are
    // ignored. A unit that fails to decode leaves the store as it was.
    void AddNALU(NALU const& unit);

    // Empty when no record has the id.
    std::shared_ptr<H264_SPS> GetSPS(uint8_t id) const;
    std::shared_ptr<H264_PPS> GetPPS(uint8_t id) const;

    // For slice units (types 1 to 5) a new slice or slice header decoded
    // against this store (H264Slice.h); empty for any other type.
    std::shared_ptr<H264Slice> CreateSlice(NALU const& unit) const;
    std::shared_ptr<H264SliceHeader> CreateSliceHeader(NALU const& unit) const;

    // Declared in this order so that the PPS records go first.
    std::vector<std::shared_ptr<H264_SPS>> spsList;
    std::vector<std::shared_ptr<H264_PPS>> ppsList;
};

// The insertion step of H264_PS::AddNALU: the record goes where its id keeps
// the list sorted, or in place of the record with the same id.
void InsertOrReplace(std::vector<std::shared_ptr<H264_SPS>>& list, std::shared_ptr<H264_SPS> record);
void InsertOrReplace(std::vector<std::shared_ptr<H264_PPS>>& list, std::shared_ptr<H264_PPS> record);

} // namespace Orvane::Proc::CodecParsers
