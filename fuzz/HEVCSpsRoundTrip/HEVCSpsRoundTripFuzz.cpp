// Any input taken as an SPS unit: when it decodes and holds only what the
// writer writes, the record written back must decode to the same record, and
// writing that again must give the same bytes.
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Fuzzing::Check;

std::vector<uint8_t> Written(HEVC_SPS const& sps) {
    H26xBitstreamBuilder builder(true);
    sps.Append(builder);
    return std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer());
}

// The packed PTL bytes keep the stream's reserved bits, which the writer
// writes as zeros.
void TakePackedBytes(HEVC_PTL& to, HEVC_PTL const& from) {
    to.general.constraint_bytes = from.general.constraint_bytes;
    for (size_t i = 0; i < to.sub_layer.size(); ++i)
        to.sub_layer[i].constraint_bytes = from.sub_layer[i].constraint_bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<uint8_t> unit(data, data + size);
    if (!unit.empty())
        unit[0] = static_cast<uint8_t>((unit[0] & 0x81) | (33 << 1));
    HEVC_SPS sps;
    try {
        sps.Decode(NALU(unit.data(), unit.size()));
    } catch (BitstreamException const&) {
        return 0;
    }
    if (sps.sps_multilayer_extension_flag || sps.sps_3d_extension_flag || sps.sps_extension_4bits)
        return 0; // not written
    std::vector<uint8_t> const first = Written(sps);
    HEVC_SPS again;
    try {
        again.Decode(NALU(first.data(), first.size()));
    } catch (BitstreamException const&) {
        // A picture size beyond 16 bits is kept in its low bits, which may
        // not be a valid size any more.
        uint32_t const minCb = 1u << (sps.log2_min_luma_coding_block_size_minus3 + 3);
        Check(sps.pic_width_in_luma_samples % minCb != 0 || sps.pic_height_in_luma_samples % minCb != 0 ||
              sps.pic_width_in_luma_samples == 0 || sps.pic_height_in_luma_samples == 0);
        return 0;
    }
    TakePackedBytes(sps.profile_tier_level, again.profile_tier_level);
    Check(again == sps);
    Check(Written(again) == first);
    return 0;
}
