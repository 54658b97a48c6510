// Any input, cut into units as an Annex B stream (or taken whole when it has
// no start code), each unit decoded as an SEI unit without reading past it:
// a fresh list holds at most 65 messages, every listed payload lies inside
// the unit, and the parsed fields hold what their bits can.
#include "Proc/CodecParsers/H264SEI.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

using Fuzzing::Check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::vector<NALU> units;
    FindAnnexBNalus(data, size, units);
    if (units.empty())
        units.emplace_back(data, size);
    H264_SEI all;
    for (auto const& unit : units) {
        std::vector<uint8_t> const copy(unit.begin, unit.end);
        NALU const own(copy.data(), copy.size());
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
        Check(payloadBytes + 2 * sei.messages.size() <= copy.size());
        size_t const before = all.messages.size();
        try {
            all.Decode(own);
        } catch (BitstreamException const&) {
        }
        Check(all.messages.size() >= before);
    }
    return 0;
}
