#pragma once
// The leading part of an HEVC slice segment header (slice_segment_header(),
// H.265 7.3.6.1), decoded against the stream's parameter-set store: up to
// the SAO flags for an I slice, up to collocated_ref_idx for a P or B slice,
// up to slice_segment_address for a dependent slice segment. Nothing of
// pred_weight_table() and what follows it is read.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <cstdint>

namespace Orvane::Proc::CodecParsers {

struct HEVCSliceHeader {
    // Segment
    uint8_t first_slice_segment_in_pic_flag;
    uint8_t no_output_of_prior_pics_flag;
    uint8_t slice_pic_parameter_set_id;
    uint8_t dependent_slice_segment_flag;
    // 32 bits: an 8K picture of 16x16 CTBs has more than 65535 of them.
    uint32_t slice_segment_address;

    // Slice
    std::array<uint8_t, 8> slice_reserved_flag;
    uint8_t slice_type;
    uint8_t pic_output_flag;
    uint8_t colour_plane_id;

    // The short-term set in force for the picture: the slice's own, or a copy
    // of the SPS's set short_term_ref_pic_set_idx.
    uint16_t slice_pic_order_cnt_lsb;
    uint8_t short_term_ref_pic_set_sps_flag;
    HEVC_ShortTermRPS st_ref_pic_set;
    uint8_t short_term_ref_pic_set_idx;

    // Long-term pictures: num_long_term_sps entries from the SPS's table
    // (PocLsbLt and UsedByCurrPicLt), then num_long_term_pics coded ones.
    uint8_t num_long_term_sps;
    uint8_t num_long_term_pics;
    std::array<uint8_t, 16> lt_idx_sps;
    std::array<uint16_t, 16> poc_lsb_lt;
    std::array<uint8_t, 16> used_by_curr_pic_lt_flag;
    std::array<uint8_t, 16> delta_poc_msb_present_flag;
    std::array<uint32_t, 16> delta_poc_msb_cycle_lt;

    // Temporal and SAO
    uint8_t slice_temporal_mvp_enabled_flag;
    uint8_t slice_sao_luma_flag;
    uint8_t slice_sao_chroma_flag;

    // Reference lists; the counts hold the PPS defaults unless overridden.
    uint8_t num_ref_idx_active_override_flag;
    uint8_t num_ref_idx_l0_active_minus1;
    uint8_t num_ref_idx_l1_active_minus1;
    uint8_t ref_pic_list_modification_flag_l0;
    std::array<uint8_t, 16> list_entry_l0;
    uint8_t ref_pic_list_modification_flag_l1;
    std::array<uint8_t, 16> list_entry_l1;
    uint8_t mvd_l1_zero_flag;
    uint8_t cabac_init_flag;
    uint8_t collocated_from_l0_flag;
    uint8_t collocated_ref_idx;

    // Replaces the record with the header of the unit (a slice segment, NAL
    // header first), read from at most its first 1000 bytes against the PPS
    // and SPS the store holds for it. The store is not kept.
    void Decode(NALU const& unit, HEVC_PS const& store);

    // 0 B, 1 P, 2 I.
    uint8_t GetSliceType() const noexcept { return slice_type; }

    friend bool operator==(HEVCSliceHeader const&, HEVCSliceHeader const&) = default;

private:
    // The header from the reader over the unit's RBSP, header bytes first;
    // false when the last byte of that RBSP was read.
    bool Decode(BitsReader& reader, int nalUnitType, HEVC_PS const& store);
};

} // namespace Orvane::Proc::CodecParsers
