// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code), each unit decoded as an SEI unit without reading past it:
// a fresh list holds at most 65 messages, every listed payload lies inside
// the unit, and the parsed fields hold what their bits can.
#include "Proc/CodecParsers/H264SEI.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>

namespace {

using namespace Orvane::Proc::CodecParsers;

using Fuzzing::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    H264_SEI all;
    Fuzzing::ForEachUnit(data, size, [&](NALU const& own) {
        H264_SEI sei;
        try {
            sei.Decode(own);
        } catch (BitstreamException const&) {
        }
        Check(sei.messages.size() <= 65);
        uint64_t payloadBytes = 0;
        for (auto const& m : sei.messages) {
            payloadBytes += m.payloadSize;
            if (m.payloadType == 6)
                Check(m.recovery_point.changing_slice_group_idc <= 3);
        }
        // Each message takes at least its two header bytes besides its
        // payload.
        Check(payloadBytes + 2 * sei.messages.size() <= own.size());
        size_t const before = all.messages.size();
        try {
            all.Decode(own);
        } catch (BitstreamException const&) {
        }
        Check(all.messages.size() >= before);
    });
    return 0;
}
