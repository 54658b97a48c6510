#pragma once
// The slice header of an H.264 coded slice (NAL unit types 1 to 5) with its
// list modifications, weight table and reference marking, decoded against a
// parameter-set store and written back; and the slice, which adds the fields
// of a data partition and, for CABAC, the slice data bytes, so that a slice
// can be rewritten with a changed header.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// One entry of ref_pic_list_modification().
struct H264RefPicListModification {
    uint8_t modification_of_pic_nums_idc;
    uint32_t abs_diff_pic_num_minus1;
    uint8_t long_term_pic_num;

    friend bool operator==(H264RefPicListModification const&, H264RefPicListModification const&) = default;
};

// The weights of one reference list; index i is the reference index. Where a
// flag is 0 the weight and offset stay 0 (the inferred defaults are not
// filled in). Chroma entries are Cb then Cr.
struct H264PredWeights {
    std::array<uint8_t, 32> luma_weight_flag;
    std::array<int8_t, 32> luma_weight;
    std::array<int8_t, 32> luma_offset;
    std::array<uint8_t, 32> chroma_weight_flag;
    std::array<std::array<int8_t, 2>, 32> chroma_weight;
    std::array<std::array<int8_t, 2>, 32> chroma_offset;

    friend bool operator==(H264PredWeights const&, H264PredWeights const&) = default;
};

// One memory_management_control_operation with its arguments.
struct H264MemoryManagementOperation {
    uint32_t memory_management_control_operation;
    uint32_t difference_of_pic_nums_minus1;
    uint8_t long_term_pic_num;
    uint8_t long_term_frame_idx;
    uint8_t max_long_term_frame_idx_plus1;

    friend bool operator==(H264MemoryManagementOperation const&, H264MemoryManagementOperation const&) = default;
};

// slice_header(). Every decision on the slice type uses slice_type mod 5.
// The header keeps no pic_parameter_set_id of its own: it is that of pps.
struct H264SliceHeader {
    uint8_t nal_ref_idc;
    uint32_t nal_unit_type;
    uint32_t first_mb_in_slice;
    uint8_t slice_type;
    uint8_t colour_plane_id;
    uint16_t frame_num;
    uint8_t field_pic_flag;
    uint8_t bottom_field_flag;
    uint16_t idr_pic_id;
    uint16_t pic_order_cnt_lsb;
    int32_t delta_pic_order_cnt_bottom;
    std::array<int32_t, 2> delta_pic_order_cnt;
    uint8_t redundant_pic_cnt;
    uint8_t direct_spatial_mv_pred_flag;
    uint8_t num_ref_idx_active_override_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t ref_pic_list_modification_flag_l0;
    uint8_t ref_pic_list_modification_flag_l1;
    // The operations in coded order, then the entry with idc 3 that ended
    // the list.
    std::array<H264RefPicListModification, 33> ref_pic_list_modification_l0;
    std::array<H264RefPicListModification, 33> ref_pic_list_modification_l1;
    uint8_t luma_log2_weight_denom;
    uint8_t chroma_log2_weight_denom;
    H264PredWeights pred_weight_l0;
    H264PredWeights pred_weight_l1;
    uint8_t no_output_of_prior_pics_flag;
    uint8_t long_term_reference_flag;
    uint8_t adaptive_ref_pic_marking_mode_flag;
    // The operations in coded order, then the entry with operation 0 that
    // ended the list.
    std::array<H264MemoryManagementOperation, 67> memory_management_operations;
    uint8_t cabac_init_idc;
    int8_t slice_qp_delta;
    uint8_t sp_for_switch_flag;
    int8_t slice_qs_delta;
    uint8_t disable_deblocking_filter_idc;
    int8_t slice_alpha_c0_offset_div2;
    int8_t slice_beta_offset_div2;
    // Up to Ceil(Log2(PicSizeInMapUnits + 1)) bits, 21 for the largest
    // pictures.
    uint32_t slice_group_change_cycle;
    // The records the header was decoded with.
    std::shared_ptr<H264_SPS> sps;
    std::shared_ptr<H264_PPS> pps;

    // Resets the header and decodes it from the start of the unit: the first
    // 60 bytes of an IDR or non-reference unit, the first 1000 of any other
    // (a longer header fails with "End of stream").
    void Decode(NALU const& unit, H264_PS const& store);
    // The header syntax, NAL header byte included, from an RBSP reader; the
    // reader is left after the last header element.
    void DecodeHeader(BitsReader& reader, H264_PS const& store);
    // BeginNALU and the header syntax; the unit stays open. Needs sps and
    // pps.
    void AppendHeader(H26xBitstreamBuilder& builder) const;

    friend bool operator==(H264SliceHeader const&, H264SliceHeader const&) = default;
};

// A slice: its header, the fields of a data partition (the header comes
// first in partitions B and C too) and, for CABAC, the slice data bytes from
// the byte after cabac_alignment_one_bit to the end of the RBSP.
struct H264Slice {
    H264SliceHeader header;
    uint32_t slice_id;
    uint8_t colour_plane_id;
    uint8_t redundant_pic_cnt;
    std::vector<uint8_t> slice_data;

    // Resets the slice and decodes the whole unit.
    void Decode(NALU const& unit, H264_PS const& store);
    // The whole NAL unit, CABAC slices only.
    void Append(H26xBitstreamBuilder& builder) const;
};

} // namespace Orvane::Proc::CodecParsers
