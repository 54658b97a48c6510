// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code), must feed an HEVC parameter-set store without reading past
// a unit, and the store must stay sorted by id with one record per id and
// records that hold together. Each unit is also decoded as a VPS, an SPS and
// a PPS whatever its type says, so that every decoder sees every input.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Fuzzing::Check;
using Fuzzing::CheckSortedAndUnique;

void CheckVPS(HEVC_VPS const& vps) {
    Check(vps.vps_max_sub_layers_minus1 <= 6 && vps.vps_max_layer_id <= 62);
    Check(vps.layer_sets.size() == size_t{vps.vps_num_layer_sets_minus1} + 1);
    Check(vps.hrd_parameters.size() == vps.vps_num_hrd_parameters);
    Check(vps.vps_num_hrd_parameters <= vps.layer_sets.size());
    for (size_t i = 0; i <= vps.vps_max_sub_layers_minus1; ++i)
        Check(vps.vps_max_num_reorder_pics[i] <= vps.vps_max_dec_pic_buffering_minus1[i]);
    vps.GetMaxNumReorderPics();
}

void CheckSPS(HEVC_SPS const& sps) {
    Check(sps.sps_seq_parameter_set_id <= 15 && sps.chroma_format_idc <= 3 && sps.sps_max_sub_layers_minus1 <= 6);
    Check(sps.bit_depth_luma_minus8 <= 8 && sps.bit_depth_chroma_minus8 <= 8);
    uint32_t const ctbLog2 =
        sps.log2_min_luma_coding_block_size_minus3 + 3u + sps.log2_diff_max_min_luma_coding_block_size;
    Check(ctbLog2 >= 4 && ctbLog2 <= 6);
    Check(sps.num_short_term_ref_pic_sets <= 64 && sps.num_long_term_ref_pics_sps <= 32);
    for (size_t i = 0; i < sps.num_short_term_ref_pic_sets; ++i)
        Check(sps.st_ref_pic_set[i].num_negative_pics <= 15 && sps.st_ref_pic_set[i].num_positive_pics <= 15);
    FrameSize const coded = sps.GetCodedSize();
    FrameSize const frame = sps.GetFrameSize();
    Check(frame.width <= coded.width && frame.height <= coded.height);
    sps.GetColorDescription();
    Check(sps.GetMaxNumReorderPics() <= 16);
}

void CheckPPS(HEVC_PPS const& pps) {
    Check(pps.pps_pic_parameter_set_id <= 63 && pps.pps_seq_parameter_set_id <= 15);
    Check(pps.num_tile_columns_minus1 <= 20 && pps.num_tile_rows_minus1 <= 22);
    Check(pps.pps_cb_qp_offset >= -12 && pps.pps_cb_qp_offset <= 12);
    Check(pps.chroma_qp_offset_list_len_minus1 <= 5);
    Check(!pps.pps_multilayer_extension_flag && !pps.pps_3d_extension_flag);
}

void CheckStore(HEVC_PS const& store) {
    CheckSortedAndUnique(store.vpsList, [](HEVC_VPS const& v) { return v.vps_video_parameter_set_id; });
    CheckSortedAndUnique(store.spsList, [](HEVC_SPS const& s) { return s.sps_seq_parameter_set_id; });
    CheckSortedAndUnique(store.ppsList, [](HEVC_PPS const& p) { return p.pps_pic_parameter_set_id; });
    for (auto const& vps : store.vpsList) {
        Check(store.GetVPS(vps->vps_video_parameter_set_id) == vps);
        CheckVPS(*vps);
    }
    for (auto const& sps : store.spsList) {
        Check(store.GetSPS(sps->sps_seq_parameter_set_id) == sps);
        CheckSPS(*sps);
    }
    for (auto const& pps : store.ppsList) {
        Check(store.GetPPS(pps->pps_pic_parameter_set_id) == pps);
        CheckPPS(*pps);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<NALU> units;
    FindAnnexBNalus(data, size, units);
    if (units.empty())
        units.emplace_back(data, size);
    HEVC_PS store;
    for (auto const& unit : units) {
        // Each unit is copied to a buffer of its own size, so that a read past
        // its end is a read past the buffer.
        std::vector<uint8_t> copy(unit.begin, unit.end);
        try {
            store.AddNALU(NALU(copy.data(), copy.size()));
        } catch (BitstreamException const&) {
        }
        if (copy.empty())
            continue;
        uint8_t const first = copy[0];
        for (int type : {32, 33, 34}) {
            copy[0] = static_cast<uint8_t>((first & 0x81) | (type << 1));
            NALU const as(copy.data(), copy.size());
            try {
                if (type == 32) {
                    HEVC_VPS vps;
                    vps.Decode(as);
                    CheckVPS(vps);
                } else if (type == 33) {
                    HEVC_SPS sps;
                    sps.Decode(as);
                    CheckSPS(sps);
                } else {
                    HEVC_PPS pps;
                    pps.Decode(as, store);
                    CheckPPS(pps);
                }
            } catch (BitstreamException const&) {
            }
        }
    }
    CheckStore(store);
    return 0;
}
