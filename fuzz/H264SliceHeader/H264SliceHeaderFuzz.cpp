// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code): its parameter sets fill a store, and every slice unit is
// decoded against it as a header alone and as a whole slice, without reading
// past the unit. When both decode they hold the same header; a CABAC slice
// written back decodes to the same header, writing that again gives the
// same bytes, and no written unit ends in a zero byte.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H264Slice.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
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
    std::vector<NALU> units;
    FindAnnexBNalus(data, size, units);
    if (units.empty())
        units.emplace_back(data, size);
    H264_PS store;
    for (auto const& unit : units) {
        // Each unit is copied to a buffer of its own size, so that a read past
        // its end is a read past the buffer.
        std::vector<uint8_t> const copy(unit.begin, unit.end);
        NALU const own(copy.data(), copy.size());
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
            continue;
        CheckHeader(slice->header);
        if (header)
            Check(*header == slice->header);
        Check(slice->slice_data.size() <= copy.size());
        if (!slice->header.pps->entropy_coding_mode_flag) {
            Check(slice->slice_data.empty());
            continue;
        }
        auto const first = Written(*slice);
        Check(!first.empty() && first.back() != 0);
        H264Slice again{};
        again.Decode(NALU(first.data(), first.size()), store);
        Check(again.header == slice->header);
        Check(again.slice_id == slice->slice_id);
        Check(Written(again) == first);
    }
    return 0;
}
