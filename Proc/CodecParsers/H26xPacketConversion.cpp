#include "Proc/CodecParsers/H26xPacketConversion.h"

#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <FFmpeg/Packet.h>
#include <Processing/DataPacketFF.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <cassert>
#include <climits>
#include <optional>
#include <span>
#include <vector>

namespace Orvane::Proc::CodecParsers {

namespace {

// Length sizes count only when both sides are length-prefixed; 4-byte and 2-byte lengths are
// different layouts.
bool SameLayout(H26xParser const& a, H26xParser const& b) {
    if (a.IsAnnexB() || b.IsAnnexB())
        return a.IsAnnexB() == b.IsAnnexB();
    return a.GetNalLengthSize() == b.GetNalLengthSize();
}

bool IsAud(H264Parser const&, NALU const& unit) { return H264::NalUnitType(unit) == H264::NalType::Aud; }
bool IsAud(HEVCParser const&, NALU const& unit) { return HEVC::NalUnitType(unit) == HEVC::NalType::Aud; }

bool HasParameterSets(H264Parser const&, std::span<NALU const> units) { return H264::HasParameterSets(units); }
bool HasParameterSets(HEVCParser const&, std::span<NALU const> units) { return HEVC::HasParameterSets(units); }

// The payload of the packet being converted. A packet over an FFmpeg packet is
// read in place, which the packet itself keeps alive for the whole call;
// packets of other kinds are read through a blob reference (none, or an
// empty one, is an empty payload).
class Payload {
public:
    explicit Payload(IDataPacket const& packet) {
        if (AVPacket const* av = packet.GetAVPacket()) {
            m_data = av->data;
            m_size = av->data != nullptr && av->size > 0 ? static_cast<size_t>(av->size) : 0;
        } else if ((m_blob = packet.GetBlob()) && m_blob->GetSize() > 0) {
            m_data = m_blob->GetData();
            m_size = m_blob->GetSize();
        }
    }

    uint8_t const* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }

private:
    BlobPtr m_blob;
    uint8_t const* m_data = nullptr;
    size_t m_size = 0;
};

// The unit list of the packet being converted. One list per thread serves
// packet after packet, so that converting a stream does not allocate a list
// for every packet; a conversion run from inside a modifier finds it taken
// and uses a list of its own. Storage grown by an unusually dense packet is
// given back when the conversion ends.
class PacketUnits {
public:
    PacketUnits() : m_shared(!Shared().taken), m_list(m_shared ? Shared().list : m_own) {
        if (m_shared)
            Shared().taken = true;
        m_list.clear();
    }
    ~PacketUnits() {
        if (!m_shared)
            return;
        if (m_list.capacity() > kKeptUnits)
            std::vector<NALU>().swap(m_list);
        Shared().taken = false;
    }
    PacketUnits(PacketUnits const&) = delete;
    PacketUnits& operator=(PacketUnits const&) = delete;

    std::vector<NALU>& list() noexcept { return m_list; }

private:
    struct ThreadList {
        std::vector<NALU> list;
        bool taken = false;
    };
    static ThreadList& Shared() {
        thread_local ThreadList shared;
        return shared;
    }
    static constexpr size_t kKeptUnits = 4096; // 64 KiB

    bool const m_shared;
    std::vector<NALU> m_own;
    std::vector<NALU>& m_list;
};

// Asks for the first bytes of a payload before it is split. A coded packet is
// a few pages long and arrives cold; left to itself the Annex B scan waits
// for memory at its start and again at the next pages while the processor's
// stream detection catches up, and the length-prefixed walk waits for every
// length field it reads before it can find the next. Asking for the head at
// once gets those lines in flight together, and the split and the copy then
// run behind them. A head of 8 KiB measured best on 720p x264 and x265
// packets: asking for much more holds the scan back until the requests are
// issued, much less leaves the early pages waiting.
void PrefetchPayloadHead(uint8_t const* data, size_t size) noexcept {
    constexpr size_t kLine = 64;
    constexpr size_t kHead = size_t{8} << 10;
    size_t const bytes = std::min(size, kHead);
    for (size_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(data + offset);
}

// The host packet made from a converted payload, with the input's
// properties and times.
PacketPtr ConvertedPacket(PacketPtr const& input, FFmpeg::PacketPtr packet) {
    AVPacket const* source = input->GetAVPacket();
    if (source == nullptr || av_packet_copy_props(packet.get(), source) != 0)
        ThrowWithCallStack(Orvane::Exception, "Can't copy packet properties");
    std::int64_t const pts = input->GetTimestamp();
    std::int64_t const dts = input->GetDecodeTimestamp();
    std::int64_t const duration = input->GetDuration();
    boost::intrusive_ptr<DataPacketFF> result = DataPacketFF::Create(std::move(packet), MediaType::Video);
    result->SetTimestamp(pts);
    result->SetDecodeTimestamp(dts);
    result->SetDuration(duration);
    return result;
}

FFmpeg::PacketPtr NewPayload(size_t size) {
    if (size > static_cast<size_t>(INT_MAX))
        ThrowWithCallStack(BitstreamException, "Packet is too large");
    return FFmpeg::CreatePacket(static_cast<int>(size));
}

// A new host packet of size bytes written by write. The payload is left as
// it is allocated: write fills every byte of it and returns the byte after
// the last.
template <class Write>
PacketPtr NewPacket(PacketPtr const& input, size_t size, Write&& write) {
    FFmpeg::PacketPtr packet = NewPayload(size);
    [[maybe_unused]] uint8_t const* const end = write(packet->data);
    assert(end == packet->data + size);
    return ConvertedPacket(input, std::move(packet));
}

// Room for the units of an Annex B payload written with 4-byte lengths in the
// same pass as the scan: each unit grows by a byte when its start code has
// three. Encoders begin nearly every unit of a picture with four, so this
// much more than the payload is nearly always enough; where it is not, the
// units found are written afresh into a packet of their exact size.
constexpr size_t kLengthsSlack = 64;

// Annex B to 4-byte lengths, written as the payload is scanned into units.
// Null when the result might not fit; parsed has the units either way.
PacketPtr ScanWritingLengths(PacketPtr const& packet, Payload const& payload, std::vector<NALU>& parsed) {
    size_t const capacity = payload.size() + kLengthsSlack;
    if (capacity > static_cast<size_t>(INT_MAX)) {
        FindAnnexBNalus(payload.data(), payload.size(), parsed);
        return {};
    }
    FFmpeg::PacketPtr out = NewPayload(capacity);
    std::optional<size_t> const written =
        FindAnnexBNalusWritingLengths(payload.data(), payload.size(), parsed, out->data, capacity);
    if (!written)
        return {};
    // Clears the padding after the result, over whatever the scan wrote there.
    av_shrink_packet(out.get(), static_cast<int>(*written));
    return ConvertedPacket(packet, std::move(out));
}

// The payload is split in the source's layout, as the source's packet parser
// would split it, into a list that is reused rather than into a new parser
// object; only the layout and the units of that parser are needed here.
template <class Parser>
PacketPtr Convert(PacketPtr const& packet, Parser const& source, Parser const& destination,
                  NaluModifier const& modifier) {
    bool const keyFrame = (packet->GetFlags() & IDataPacket::FLAG_KEY) != 0;
    bool const sameLayout = SameLayout(source, destination);
    if (sameLayout && !modifier && !(keyFrame && destination.IsAnnexB()))
        return packet;

    Payload const payload(*packet);
    PacketUnits scratch;
    std::vector<NALU>& parsed = scratch.list();
    PrefetchPayloadHead(payload.data(), payload.size());
    if (source.IsAnnexB() && !modifier && !destination.IsAnnexB() && destination.GetNalLengthSize() == 4) {
        // What encoders' packets go through on their way to a container: the
        // payload is read once, scanned and written in the same pass.
        if (PacketPtr converted = ScanWritingLengths(packet, payload, parsed))
            return converted;
    } else if (source.IsAnnexB()) {
        FindAnnexBNalus(payload.data(), payload.size(), parsed);
    } else {
        FindMP4Nalus(payload.data(), payload.size(), parsed, source.GetNalLengthSize());
    }

    std::optional<ModifiedNalus> modified;
    if (modifier)
        modified.emplace(parsed, modifier);
    bool const changed = modified && modified->IsModified();
    std::span<NALU const> units = modified ? std::span<NALU const>(modified->units) : std::span<NALU const>(parsed);

    if (!destination.IsAnnexB()) {
        size_t const lengthSize = destination.GetNalLengthSize();
        if (sameLayout && !changed)
            return packet;
        size_t const size = Mp4LayoutSize(lengthSize, units);
        return NewPacket(packet, size, [&](uint8_t* out) { return WriteMp4Layout(lengthSize, units, out); });
    }

    if (!destination.IsHeader())
        ThrowWithCallStack(BitstreamException, "Header with parameters is not available");
    // Written in three runs: a leading delimiter, the header's units, the rest.
    std::span<NALU const> lead;
    std::span<NALU const> header;
    if (keyFrame && !HasParameterSets(source, parsed)) {
        header = destination.GetNALUs();
        // The delimiter stays the first unit of the access unit.
        if (!units.empty() && IsAud(destination, units.front())) {
            lead = units.first(1);
            units = units.subspan(1);
        }
    } else if (source.IsAnnexB() && !changed) {
        return packet;
    }
    size_t const size = AnnexBLayoutSize(lead) + AnnexBLayoutSize(header) + AnnexBLayoutSize(units);
    return NewPacket(packet, size, [&](uint8_t* out) {
        return WriteAnnexBLayout(units, WriteAnnexBLayout(header, WriteAnnexBLayout(lead, out)));
    });
}

} // namespace

PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet, H264Parser const& source,
                                                     H264Parser const& destination, NaluModifier const& modifier) {
    return Convert(packet, source, destination, modifier);
}

PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet,
                                                     std::shared_ptr<H264Parser> const& source,
                                                     std::shared_ptr<H264Parser> const& destination,
                                                     NaluModifier const& modifier) {
    // Both parser pointers are dereferenced at once, so neither may be null.
    return Convert(packet, *source, *destination, modifier);
}

// HEVC takes the same path; the parser type selects the other IsAud overload.
PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet, HEVCParser const& source,
                                                     HEVCParser const& destination, NaluModifier const& modifier) {
    return Convert(packet, source, destination, modifier);
}

PacketPtr ConvertPacketFromSourceToDestinationFormat(PacketPtr const& packet,
                                                     std::shared_ptr<HEVCParser> const& source,
                                                     std::shared_ptr<HEVCParser> const& destination,
                                                     NaluModifier const& modifier) {
    return Convert(packet, *source, *destination, modifier);
}

} // namespace Orvane::Proc::CodecParsers
