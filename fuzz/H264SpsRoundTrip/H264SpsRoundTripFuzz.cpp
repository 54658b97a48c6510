// Any input taken as an SPS unit: when it decodes, the record written back
// must decode to the same record, and writing that again must give the same
// bytes.
#include "Proc/CodecParsers/H264CodecParams.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Written(H264_SPS const& sps) {
    H26xBitstreamBuilder builder(true);
    sps.Append(builder);
    return std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<uint8_t> const unit(data, data + size);
    H264_SPS sps{};
    try {
        sps.Decode(NALU(unit.data(), unit.size()));
    } catch (BitstreamException const&) {
        return 0;
    }
    if (sps.seq_scaling_matrix_present_flag)
        return 0; // not written
    // Timing with a zero tick or time scale is kept as absent, and what it
    // held is not written.
    if (sps.vui_parameters_present_flag && !sps.vui.timing_info_present_flag) {
        sps.vui.num_units_in_tick = 0;
        sps.vui.time_scale = 0;
        sps.vui.fixed_frame_rate_flag = 0;
    }
    std::vector<uint8_t> const first = Written(sps);
    H264_SPS again{};
    again.Decode(NALU(first.data(), first.size()));
    Check(again == sps);
    Check(Written(again) == first);
    return 0;
}
