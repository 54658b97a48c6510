// Any input after its first byte, as one packet of H.264 or HEVC (bit 0 of
// the first byte) in Annex B or length-prefixed layout (length size: the
// first byte's bits 1 to 3, 0 for Annex B): split without reading past it;
// its flags and selections, a modifier dropping SEI units and the layout
// conversions either work or refuse.
#include "Proc/CodecParsers/H26xParsers.h"

#include "../CodecParsersFuzzSupport.h"

#include <cstdint>
#include <optional>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Fuzzing::Check;

template <class Parser>
void Exercise(BlobPtr const& blob, std::optional<size_t> lengthSize, bool hevc) {
    auto parser = std::make_shared<Parser>(false);
    try {
        parser->ParsePacketData(blob, lengthSize);
    } catch (BitstreamException const&) {
        return;
    }
    Check(parser->IsAnnexB() == !lengthSize);
    try {
        parser->GetPictureFlags();
    } catch (BitstreamException const&) {
    }
    parser->HasParameterSets();
    size_t seiCount = parser->GetAllNALUs(hevc ? 39 : 6).size();
    try {
        auto const modified = parser->ModifyNalus([hevc](NALU const& unit, H26xBitstreamBuilder&) -> uint32_t {
            int const type = hevc ? HEVC::NalUnitType(unit) : H264::NalUnitType(unit);
            return type == (hevc ? 39 : 6) ? 0 : 1;
        });
        Check(modified->GetNALUs().size() + seiCount >= parser->GetNALUs().size());
    } catch (BitstreamException const&) {
    }
    try {
        auto const annexB = parser->ToAnnexB();
        Check(annexB->IsAnnexB() && !annexB->IsHeader());
    } catch (BitstreamException const&) {
    }
    try {
        parser->ToMP4Header();
    } catch (BitstreamException const&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size == 0)
        return 0;
    bool const hevc = data[0] & 1;
    size_t const code = (data[0] >> 1) & 7;
    std::optional<size_t> lengthSize;
    if (code != 0)
        lengthSize = code;
    BlobPtr const blob = Orvane::CreateBlob(data + 1, size - 1);
    if (hevc)
        Exercise<HEVCParser>(blob, lengthSize, true);
    else
        Exercise<H264Parser>(blob, lengthSize, false);
    return 0;
}
