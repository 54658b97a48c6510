// Any input read as an H.264 and as an HEVC stream header (avcC, hvcC or
// Annex B parameter sets) must be read without going past it; a header that
// reads converts to the other layout with the units that layout holds. Its units
// fill an HEVC store, and every unit is then decoded as a slice header
// against it.
#include "Proc/CodecParsers/HEVCSliceHeader.h"
#include "Proc/CodecParsers/H26xParsers.h"

#include "../CodecParsersFuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Fuzzing::Check;

bool Same(NALU const& a, NALU const& b) {
    return std::equal(a.begin, a.end, b.begin, b.end);
}

// Whether the unit survives Annex B framing: no start code or zero run inside
// it, no zero at its end.
bool AnnexBSafe(NALU const& unit) {
    if (unit.empty() || unit.end[-1] == 0)
        return false;
    for (uint8_t const* p = unit.begin; p + 2 < unit.end; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] <= 2)
            return false;
    return true;
}

// A record read as Annex B gives its units unchanged (when Annex B can frame
// them); Annex B units written
// as a record keep those of the kinds a record holds, each one of the input.
template <class Parser>
void CheckRoundTrip(Parser const& parser) {
    try {
        auto const other = parser.IsAnnexB() ? parser.ToMP4Header() : parser.ToAnnexB();
        auto const* typed = dynamic_cast<Parser const*>(other.get());
        Check(typed != nullptr && typed->IsHeader() && typed->IsAnnexB() != parser.IsAnnexB());
        std::vector<NALU> const& in = parser.GetNALUs();
        std::vector<NALU> const& out = typed->GetNALUs();
        if (!parser.IsAnnexB()) {
            if (!std::all_of(in.begin(), in.end(), AnnexBSafe))
                return;
            Check(out.size() == in.size());
            for (size_t i = 0; i < in.size(); ++i)
                Check(Same(in[i], out[i]));
            return;
        }
        Check(out.size() <= in.size());
        for (NALU const& unit : out)
            Check(std::any_of(in.begin(), in.end(), [&](NALU const& u) { return Same(u, unit); }));
    } catch (BitstreamException const&) {
        // Records are written only from units that decode.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    BlobPtr const blob = Orvane::CreateBlob(data, size);
    try {
        auto const h264 = H264::CreateHeaderParser(blob);
        Check(h264->IsHeader());
        CheckRoundTrip(*h264);
        h264->GetPictureFlags();
    } catch (BitstreamException const&) {
    }
    std::shared_ptr<HEVCParser> hevc;
    try {
        hevc = HEVC::CreateHeaderParser(blob);
        Check(hevc->IsHeader());
        CheckRoundTrip(*hevc);
    } catch (BitstreamException const&) {
    }
    if (!hevc)
        return 0;
    HEVC_PS store;
    for (NALU const& unit : hevc->GetNALUs()) {
        try {
            store.AddNALU(unit);
        } catch (BitstreamException const&) {
        }
    }
    for (NALU const& unit : hevc->GetNALUs()) {
        // A buffer of the unit's own size, so that a read past it is caught.
        std::vector<uint8_t> copy(unit.begin, unit.end);
        try {
            auto const header = store.CreateSliceHeader(NALU(copy.data(), copy.size()));
            if (header) {
                Check(header->slice_type <= 2);
                Check(header->num_long_term_sps + header->num_long_term_pics <= 15);
                Check(header->num_ref_idx_l0_active_minus1 <= 14 && header->num_ref_idx_l1_active_minus1 <= 14);
            }
        } catch (BitstreamException const&) {
        }
    }
    return 0;
}
