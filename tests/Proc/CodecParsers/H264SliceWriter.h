#pragma once
// Writes H.264 slice units field by field for the tests, against the SPS and
// PPS of a store, from a map of syntax element values over plain defaults
// (the element writer of H264ParamSetWriter.h), so that a test can ask for
// values no header can hold and for headers of any length.
#include "Proc/CodecParsers/H264CodecParams.h"

#include "H264ParamSetWriter.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

struct SliceLists {
    // modification_of_pic_nums_idc and its value, for list 0 and list 1; the
    // ending 3 is written after them.
    std::vector<std::pair<uint32_t, uint32_t>> l0 = {};
    std::vector<std::pair<uint32_t, uint32_t>> l1 = {};
    // memory_management_control_operation and its one or two values; the
    // ending 0 is written after them.
    std::vector<std::array<uint32_t, 3>> operations = {};
};

inline void WriteModifications(ElementWriter& w, std::vector<std::pair<uint32_t, uint32_t>> const& list) {
    auto& b = w.Builder();
    for (auto const& [idc, value] : list) {
        b.AppendUE(idc);
        if (idc != 3)
            b.AppendUE(value);
    }
    b.AppendUE(3);
}

inline void WriteWeights(ElementWriter& w, int64_t count, bool chroma) {
    auto& b = w.Builder();
    for (int64_t i = 0; i < count; ++i) {
        b.AppendBit(1);
        b.AppendSE(static_cast<int32_t>(i + 1)); // luma_weight
        b.AppendSE(static_cast<int32_t>(-i));    // luma_offset
        if (!chroma)
            continue;
        b.AppendBit(1);
        for (int c = 0; c < 2; ++c) {
            b.AppendSE(static_cast<int32_t>(2 + c)); // chroma_weight
            b.AppendSE(static_cast<int32_t>(-1 - c)); // chroma_offset
        }
    }
}

inline void WriteOperations(ElementWriter& w, std::vector<std::array<uint32_t, 3>> const& operations) {
    auto& b = w.Builder();
    for (auto const& [op, first, second] : operations) {
        b.AppendUE(op);
        if (op == 1 || op == 2 || op == 3 || op == 4 || op == 6)
            b.AppendUE(first);
        if (op == 3)
            b.AppendUE(second);
    }
    b.AppendUE(0);
}

// The unit's conditions come from the store's SPS and PPS (the PPS with the
// written pic_parameter_set_id, or the first one when the store lacks it).
// Defaults: a non-IDR P slice, nal_ref_idc 2.
inline Bytes SliceUnit(H264_PS const& store, Fields const& fields, SliceLists const& lists = {}) {
    H26xBitstreamBuilder builder(true);
    ElementWriter w(builder, fields);
    int64_t const type = w.Value("nal_unit_type", 1);
    int64_t const refIdc = w.Value("nal_ref_idc", 2);
    builder.BeginNALU(static_cast<int>(type), static_cast<int>(refIdc));
    w.UE("first_mb_in_slice", 0);
    int64_t const st = w.UE("slice_type", type == 5 ? 7 : 5) % 5;
    int64_t const ppsId = w.UE("pic_parameter_set_id", 0);
    auto pps = store.GetPPS(static_cast<uint8_t>(ppsId));
    if (!pps || ppsId > 255)
        pps = store.ppsList.front();
    auto const sps = store.GetSPS(pps->seq_parameter_set_id);
    bool const p = st == 0 || st == 3;
    bool const b = st == 1;
    bool const intra = st == 2 || st == 4;
    bool const chroma = sps->chroma_format_idc != 0 && !sps->separate_colour_plane_flag;

    if (sps->separate_colour_plane_flag)
        w.U("colour_plane_id", 2, 1);
    w.U("frame_num", sps->log2_max_frame_num_minus4 + 4u, 1);
    int64_t field = 0;
    if (!sps->frame_mbs_only_flag && (field = w.U("field_pic_flag", 1, 0)))
        w.U("bottom_field_flag", 1, 1);
    if (type == 5)
        w.UE("idr_pic_id", 3);
    bool const bottomDelta = pps->bottom_field_pic_order_in_frame_present_flag && !field;
    if (sps->pic_order_cnt_type == 0) {
        w.U("pic_order_cnt_lsb", sps->log2_max_pic_order_cnt_lsb_minus4 + 4u, 2);
        if (bottomDelta)
            w.SE("delta_pic_order_cnt_bottom", -1);
    } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
        w.SE("delta_pic_order_cnt[0]", 3);
        if (bottomDelta)
            w.SE("delta_pic_order_cnt[1]", -2);
    }
    if (pps->redundant_pic_cnt_present_flag)
        w.UE("redundant_pic_cnt", 1);
    if (b)
        w.U("direct_spatial_mv_pred_flag", 1, 1);
    int64_t l0 = pps->num_ref_idx_l0_default_active_minus1;
    int64_t l1 = pps->num_ref_idx_l1_default_active_minus1;
    if ((p || b) && w.U("num_ref_idx_active_override_flag", 1, 0)) {
        l0 = w.UE("num_ref_idx_l0_active_minus1", 0);
        if (b)
            l1 = w.UE("num_ref_idx_l1_active_minus1", 0);
    }
    if (!intra) {
        if (w.U("ref_pic_list_modification_flag_l0", 1, !lists.l0.empty()))
            WriteModifications(w, lists.l0);
        if (b && w.U("ref_pic_list_modification_flag_l1", 1, !lists.l1.empty()))
            WriteModifications(w, lists.l1);
    }
    if ((pps->weighted_pred_flag && p) || (pps->weighted_bipred_idc == 1 && b)) {
        w.UE("luma_log2_weight_denom", 5);
        if (chroma)
            w.UE("chroma_log2_weight_denom", 4);
        WriteWeights(w, l0 + 1, chroma);
        if (b)
            WriteWeights(w, l1 + 1, chroma);
    }
    if (refIdc != 0) {
        if (type == 5) {
            w.U("no_output_of_prior_pics_flag", 1, 1);
            w.U("long_term_reference_flag", 1, 0);
        } else if (w.U("adaptive_ref_pic_marking_mode_flag", 1, !lists.operations.empty())) {
            WriteOperations(w, lists.operations);
        }
    }
    if (pps->entropy_coding_mode_flag && !intra)
        w.UE("cabac_init_idc", 1);
    w.SE("slice_qp_delta", 3);
    if (st == 3)
        w.U("sp_for_switch_flag", 1, 1);
    if (st == 3 || st == 4)
        w.SE("slice_qs_delta", -4);
    if (pps->deblocking_filter_control_present_flag && w.UE("disable_deblocking_filter_idc", 0) != 1) {
        w.SE("slice_alpha_c0_offset_div2", 2);
        w.SE("slice_beta_offset_div2", -3);
    }
    if (pps->num_slice_groups_minus1 > 0 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) {
        uint64_t const units = (sps->pic_width_in_mbs_minus1 + 1u) * (sps->pic_height_in_map_units_minus1 + 1u);
        uint64_t const rate = pps->slice_group_change_rate_minus1 + 1u;
        size_t bits = 0;
        while ((uint64_t{1} << bits) < (units + rate - 1) / rate + 1)
            ++bits;
        w.U("slice_group_change_cycle", bits, 5);
    }
    if (w.Value("slice_id", -1) >= 0)
        w.UE("slice_id", 0);
    // Zero bits after the header, as slice data may begin.
    builder.AppendU64(0, static_cast<size_t>(w.Value("zero_bits_after", 0)));
    return FinishUnit(builder, w);
}

} // namespace Orvane::Proc::CodecParsers::Testing
