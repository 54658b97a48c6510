// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code): its parameter sets fill a store, and every slice unit is
// decoded against it as a header alone and as a whole slice, without reading
// past the unit. When both decode they hold the same header; a CABAC slice
// written back decodes to the same header, writing that again gives the
// same bytes, and no written unit ends in a zero byte.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H264Slice.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

using Fuzzing::Check;

std::vector<uint8_t> Written(H264Slice const& slice) {
    H26xBitstreamBuilder builder(true);
    slice.Append(builder);
    return std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer());
}

void CheckHeader(H264SliceHeader const& h) {
    Check(h.sps && h.pps);
    Check(h.nal_unit_type >= 1 && h.nal_unit_type <= 5 && h.slice_type <= 9);
    Check(h.first_mb_in_slice < 139264);
    Check(h.num_ref_idx_l0_active_minus1 <= 31 && h.num_ref_idx_l1_active_minus1 <= 31);
    Check(h.cabac_init_idc <= 2 && h.disable_deblocking_filter_idc <= 2);
    Check(h.luma_log2_weight_denom <= 7 && h.chroma_log2_weight_denom <= 7);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    H264_PS store;
    Fuzzing::ForEachUnit(data, size, [&](NALU const& own) {
        try {
            store.AddNALU(own);
        } catch (BitstreamException const&) {
        }
        std::shared_ptr<H264SliceHeader> header;
        std::shared_ptr<H264Slice> slice;
        try {
            header = store.CreateSliceHeader(own);
        } catch (BitstreamException const&) {
        }
        try {
            slice = store.CreateSlice(own);
        } catch (BitstreamException const&) {
        }
        if (header)
            CheckHeader(*header);
        if (!slice)
            return;
        CheckHeader(slice->header);
        if (header)
            Check(*header == slice->header);
        Check(slice->slice_data.size() <= own.size());
        if (!slice->header.pps->entropy_coding_mode_flag) {
            Check(slice->slice_data.empty());
            return;
        }
        auto const first = Written(*slice);
        Check(!first.empty() && first.back() != 0);
        H264Slice again{};
        again.Decode(NALU(first.data(), first.size()), store);
        Check(again.header == slice->header);
        Check(again.slice_id == slice->slice_id);
        Check(Written(again) == first);
    });
    return 0;
}
