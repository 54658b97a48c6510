// Any input after its first byte, as one Annex B packet (H.264 or HEVC by bit
// 0 of the first byte, a key frame by bit 1, a length size of 1 to 4 from
// bits 2 and 3): converted to length-prefixed and back to Annex B, it keeps
// its units, or the length-prefixed step refuses a unit too long for the
// size. A key frame without parameter sets converted to Annex B gets the
// header's units in front, after a leading delimiter.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xPacketConversion.h"

#include "../CodecParsersFuzzSupport.h"

#include <Processing/DataPacketFF.h>

#include <cstdint>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Fuzzing::Check;
using Orvane::MediaType;
using Orvane::Proc::DataPacketFF;
using Orvane::Proc::IDataPacket;

std::vector<NALU> AnnexBUnits(PacketPtr const& packet) {
    std::vector<NALU> units;
    BlobPtr const blob = packet->GetBlob();
    FindAnnexBNalus(blob->GetData(), blob->GetSize(), units);
    return units;
}

bool SameUnits(std::vector<NALU> const& a, std::vector<NALU> const& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!std::equal(a[i].begin, a[i].end, b[i].begin, b[i].end))
            return false;
    return true;
}

template <class Parser>
void RoundTrip(PacketPtr const& packet, size_t lengthSize, std::vector<uint8_t> const& headerBytes, int audType,
               bool (*isParameterSet)(NALU const&)) {
    auto const source = std::make_shared<Parser>(false);
    source->ParsePacketData(Orvane::CreateBlob(nullptr, 0), std::nullopt);
    auto const lp = std::make_shared<Parser>(false);
    lp->ParsePacketData(Orvane::CreateBlob(nullptr, 0), lengthSize);
    auto const header = std::make_shared<Parser>(true);
    Check(header->ParseAnnexBHeader(Orvane::CreateBlob(headerBytes.data(), headerBytes.size())));

    std::vector<NALU> const units = AnnexBUnits(packet);
    PacketPtr converted;
    try {
        converted = ConvertPacketFromSourceToDestinationFormat(packet, source, lp, {});
    } catch (BitstreamException const&) {
        return; // a unit too long for the length size
    }
    Check(converted->GetTimestamp() == packet->GetTimestamp());
    PacketPtr const back = ConvertPacketFromSourceToDestinationFormat(converted, lp, header, {});
    std::vector<NALU> const returned = AnnexBUnits(back);
    bool const key = packet->GetFlags() & IDataPacket::FLAG_KEY;
    bool hasSets = false;
    for (NALU const& unit : units)
        hasSets = hasSets || isParameterSet(unit);
    if (!key || hasSets) {
        Check(SameUnits(returned, units));
        return;
    }
    std::vector<NALU> expected;
    size_t rest = 0;
    if (!units.empty() && (audType == 9 ? H264::NalUnitType(units[0]) : HEVC::NalUnitType(units[0])) == audType)
        expected.push_back(units[rest++]);
    expected.insert(expected.end(), header->GetNALUs().begin(), header->GetNALUs().end());
    expected.insert(expected.end(), units.begin() + static_cast<std::ptrdiff_t>(rest), units.end());
    Check(SameUnits(returned, expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    bool const hevc = data[0] & 1;
    bool const key = data[0] & 2;
    size_t const lengthSize = ((data[0] >> 2) & 3) + 1u;
    auto packet = DataPacketFF::Create(data + 1, static_cast<int>(size - 1), MediaType::Video);
    packet->SetFlags(key ? IDataPacket::FLAG_KEY : 0);
    packet->SetTimestamp(1234);
    if (hevc) {
        std::vector<uint8_t> const header = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 0, 1, 0x42, 0x01, 0x01,
                                             0, 0, 0, 1, 0x44, 0x01, 0xC1};
        RoundTrip<HEVCParser>(packet, lengthSize, header, 35, [](NALU const& unit) {
            int const type = HEVC::NalUnitType(unit);
            return type >= 32 && type <= 34;
        });
    } else {
        std::vector<uint8_t> const header = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
        RoundTrip<H264Parser>(packet, lengthSize, header, 9, [](NALU const& unit) {
            int const type = H264::NalUnitType(unit);
            return type == 7 || type == 8;
        });
    }
    return 0;
}
