/*
 * Rewrites a video packet from the source parser's layout to the destination's, length-prefixed or
 * Annex B, with an optional modifier applied to its units. Convert does the work for both codecs:
 * it parses the packet, picks the output units, sizes them with a maker and lets NewPacket build
 * the result. Annex B key frames without parameter sets get the destination header's units. When
 * nothing has to change, the caller gets the same packet pointer back, not a copy.
 */
#include "Proc/CodecParsers/H26xPacketConversion.h"

#include "Proc/CodecParsers/H26xRecords.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <FFmpeg/Packet.h>
#include <Processing/DataPacketFF.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <climits>

namespace Orvane::Proc::CodecParsers {

namespace {

// nal_unit_type of the access unit delimiter in each standard.
constexpr int kH264Aud = 9;
constexpr int kHevcAud = 35;

// Length sizes count only when both sides are length-prefixed; 4-byte and 2-byte lengths are
// different layouts.
bool SameLayout(H26xParser const& a, H26xParser const& b) {
    if (a.IsAnnexB() || b.IsAnnexB())
        return a.IsAnnexB() == b.IsAnnexB();
    return a.GetNalLengthSize() == b.GetNalLengthSize();
}

// The parser argument only selects the overload, so the Convert template reads the unit type by
// the right codec's rules.
bool IsAud(H264Parser const&, NALU const& unit) { return H264::NalUnitType(unit) == kH264Aud; }
bool IsAud(HEVCParser const&, NALU const& unit) { return HEVC::NalUnitType(unit) == kHevcAud; }

// A new host packet of size bytes written by write, with the input's
// properties and times.
template <class Write>
PacketPtr NewPacket(PacketPtr const& input, size_t size, Write&& write) {
    if (size > static_cast<size_t>(INT_MAX))
        ThrowWithCallStack(BitstreamException, "Packet is too large");
    FFmpeg::PacketPtr packet = FFmpeg::CreatePacket(static_cast<int>(size));
    write(packet->data);
    AVPacket const* source = input->GetAVPacket();
    if (source == nullptr || av_packet_copy_props(packet.get(), source) != 0)
        ThrowWithCallStack(Orvane::Exception, "Can't copy packet properties");
    // Times come from the host packet, not from the AVPacket whose properties were just copied.
    std::int64_t const pts = input->GetTimestamp();
    std::int64_t const dts = input->GetDecodeTimestamp();
    std::int64_t const duration = input->GetDuration();
    boost::intrusive_ptr<DataPacketFF> result = DataPacketFF::Create(std::move(packet), MediaType::Video);
    result->SetTimestamp(pts);
    result->SetDecodeTimestamp(dts);
    result->SetDuration(duration);
    return result;
}

template <class Parser>
PacketPtr Convert(PacketPtr const& packet, Parser const& source, Parser const& destination,
                  NaluModifier const& modifier) {
    bool const keyFrame = (packet->GetFlags() & IDataPacket::FLAG_KEY) != 0;
    bool const sameLayout = SameLayout(source, destination);
    // Key frames bound for Annex B go on even in the same layout, since only parsing tells whether
    // they carry parameter sets.
    if (sameLayout && !modifier && !(keyFrame && destination.IsAnnexB()))
        return packet;

    std::shared_ptr<H26xParser> const parsed = source.CreatePacketParser(packet->GetBlob());
    ModifiedNalus const modified(parsed->GetNALUs(), modifier);

    if (!destination.IsAnnexB()) {
        size_t const lengthSize = destination.GetNalLengthSize();
        // Asks the parsed packet, not source, for its layout; a modifier that changed nothing can
        // still end here with the input packet.
        if (SameLayout(*parsed, destination) && !modified.IsModified())
            return packet;
        BlobMp4Maker const maker(lengthSize, modified.units);
        return NewPacket(packet, maker.totalSize, [&](uint8_t* data) { maker.Write(data); });
    }

    // Applies to each packet that gets this far, key frame or not, so a missing header fails at
    // the first one.
    if (!destination.IsHeader())
        ThrowWithCallStack(BitstreamException, "Header with parameters is not available");
    std::vector<NALU> output;
    // With header units SPS and PPS, a key frame of AUD, IDR becomes AUD, SPS, PPS, IDR. The
    // header units do not pass through the modifier.
    if (keyFrame && !parsed->HasParameterSets()) {
        std::vector<NALU> const& headerUnits = destination.GetNALUs();
        output.reserve(headerUnits.size() + modified.units.size());
        // The delimiter stays the first unit of the access unit.
        auto rest = modified.units.begin();
        if (rest != modified.units.end() && IsAud(destination, *rest))
            output.push_back(*rest++);
        output.insert(output.end(), headerUnits.begin(), headerUnits.end());
        output.insert(output.end(), rest, modified.units.end());
    } else if (parsed->IsAnnexB() && !modified.IsModified()) {
        // Already Annex B, and either not a key frame or one with its own parameter sets.
        return packet;
    } else {
        output = modified.units;
    }
    BlobAnnexBMaker const maker(output);
    return NewPacket(packet, maker.totalSize, [&](uint8_t* data) { maker.Write(data); });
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
