// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code), must feed a parameter-set store without reading past a
// unit, and the store must stay sorted by id with one record per id and
// records that hold together.
#include "Proc/CodecParsers/H264CodecParams.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>

namespace {

using namespace Orvane::Proc::CodecParsers;

using Fuzzing::Check;
using Fuzzing::CheckSortedAndUnique;

void CheckStore(H264_PS const& store) {
    CheckSortedAndUnique(store.spsList, [](H264_SPS const& s) { return s.seq_parameter_set_id; });
    CheckSortedAndUnique(store.ppsList, [](H264_PPS const& p) { return p.pic_parameter_set_id; });
    for (auto const& sps : store.spsList) {
        Check(store.GetSPS(sps->seq_parameter_set_id) == sps);
        Check(sps->seq_parameter_set_id <= 31 && sps->chroma_format_idc <= 3);
        Check(sps->num_ref_frames_in_pic_order_cnt_cycle <= 255);
        FrameSize const coded = sps->GetCodedSize();
        FrameSize const frame = sps->GetFrameSize();
        Check(frame.width > 0 && frame.width <= coded.width && frame.height > 0 && frame.height <= coded.height);
        sps->GetColorDescription();
        sps->AllowsPPSExtension();
    }
    for (auto const& pps : store.ppsList) {
        Check(store.GetPPS(pps->pic_parameter_set_id) == pps);
        Check(pps->num_slice_groups_minus1 <= 7 && pps->slice_group_map_type <= 6);
        Check(pps->chroma_qp_index_offset >= -12 && pps->chroma_qp_index_offset <= 12);
        Check(pps->slice_group_id.empty() ||
              pps->slice_group_id.size() == static_cast<size_t>(pps->pic_size_in_map_units_minus1) + 1);
        for (uint32_t id : pps->slice_group_id)
            Check(id <= pps->num_slice_groups_minus1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    H264_PS store;
    Fuzzing::ForEachUnit(data, size, [&](NALU const& unit) {
        try {
            store.AddNALU(unit);
        } catch (BitstreamException const&) {
        }
    });
    CheckStore(store);
    return 0;
}
