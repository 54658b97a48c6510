#pragma once
// Parser objects: one list of NAL units with the blob they point into and the
// layout they came in, for H.264 or HEVC. A header parser holds a stream's
// decoder configuration (avcC or hvcC, or parameter sets in Annex B form), a
// packet parser one packet's payload (Annex B or length-prefixed). Parsers
// are always owned by a std::shared_ptr: the conversions may hand back the
// parser itself.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"
#include "Proc/CodecParsers/NALU.h"

#include <Core/IBlob.h>

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Orvane::Proc::CodecParsers {

using BlobPtr = boost::intrusive_ptr<IBlob>;

// Called once per unit with a writer (emulation prevention on). Code 1 keeps
// the unit: unchanged when nothing was written, replaced by the one complete
// NAL unit written otherwise. Any other code drops the unit.
using NaluModifier = std::function<uint32_t(NALU const& unit, H26xBitstreamBuilder& writer)>;

// Bit 1 intra, 2 random access point, 4 IDR, 8 leading, 16 RASL picture.
using PictureFlags = uint32_t;

// A unit list after a modifier ran over it. The units point into the input's
// buffer or into the builders, so they are valid while both live.
struct ModifiedNalus {
    ModifiedNalus(std::vector<NALU> const& input, NaluModifier const& modifier);

    bool IsModified() const noexcept { return modified; }

    std::vector<NALU> units;
    std::vector<std::unique_ptr<H26xBitstreamBuilder>> builders;
    bool modified = false;
};

class H26xParser {
public:
    virtual ~H26xParser();

    // A new parser of the same kind, mode and layout over the modified units;
    // this one never changes.
    virtual std::shared_ptr<H26xParser> ModifyNalus(NaluModifier const& modifier) const = 0;
    // A new packet parser of the same kind over the data, in this parser's layout.
    virtual std::shared_ptr<H26xParser> CreatePacketParser(BlobPtr const& packetData) const = 0;
    virtual PictureFlags GetPictureFlags() const = 0;
    virtual bool HasParameterSets() const = 0;

    // False, changing nothing, when the data does not start with a start code.
    bool ParseAnnexBHeader(BlobPtr const& data);
    // The data in Annex B layout (no length size) or length-prefixed.
    void ParsePacketData(BlobPtr const& data, std::optional<size_t> const& lengthSize);

    std::vector<NALU> const& GetNALUs() const noexcept { return units; }
    // std::bad_optional_access in Annex B layout.
    size_t GetNalLengthSize() const { return nalLengthSize.value(); }
    bool IsAnnexB() const noexcept { return !nalLengthSize; }
    bool IsMP4Header() const noexcept { return header && nalLengthSize.has_value(); }
    bool IsHeader() const noexcept { return header; }

protected:
    explicit H26xParser(bool isHeader) : header(isHeader) {}
    H26xParser(H26xParser const&) = default;
    H26xParser& operator=(H26xParser const&) = default;

    // Replaces layout, blob and units together.
    void Keep(std::optional<size_t> lengthSize, BlobPtr const& data, std::vector<NALU>&& list);

    bool header;
    std::optional<size_t> nalLengthSize;
    BlobPtr blob;
    std::vector<NALU> units;
};

class H264Parser : public H26xParser, public std::enable_shared_from_this<H264Parser> {
public:
    explicit H264Parser(bool isHeader) : H26xParser(isHeader) {}

    // An avcC record (first byte 1) or parameter sets in Annex B form.
    void ParseHeader(BlobPtr const& data);

    NALU GetFirstNALU(int type) const;
    std::vector<NALU> GetAllNALUs(int type) const;
    // Every SPS, then every PPS, into a new store.
    std::shared_ptr<H264_PS> GetParameterSets() const;

    std::shared_ptr<H26xParser> ToAnnexB() const;
    std::shared_ptr<H26xParser> ToMP4Header() const;

    std::shared_ptr<H26xParser> ModifyNalus(NaluModifier const& modifier) const override;
    std::shared_ptr<H26xParser> CreatePacketParser(BlobPtr const& packetData) const override;
    PictureFlags GetPictureFlags() const override;
    bool HasParameterSets() const override;
};

class HEVCParser : public H26xParser, public std::enable_shared_from_this<HEVCParser> {
public:
    explicit HEVCParser(bool isHeader) : H26xParser(isHeader) {}

    // An hvcC record (first byte 1), parameter sets in Annex B form, or an
    // hvcC record of another version, which is rebuilt as version 1.
    void ParseHeader(BlobPtr const& data);
    void ParseHVCCHeader(BlobPtr const& data);

    NALU GetFirstNALU(int type) const;
    std::vector<NALU> GetAllNALUs(int type) const;
    // Every VPS, then every SPS, then every PPS, into a new store.
    std::shared_ptr<HEVC_PS> GetParameterSets() const;

    std::shared_ptr<H26xParser> ToAnnexB() const;
    std::shared_ptr<H26xParser> ToMP4Header() const;

    std::shared_ptr<H26xParser> ModifyNalus(NaluModifier const& modifier) const override;
    std::shared_ptr<H26xParser> CreatePacketParser(BlobPtr const& packetData) const override;
    PictureFlags GetPictureFlags() const override;
    bool HasParameterSets() const override;
};

namespace H264 {
// Whether any of the units is an SPS or a PPS (what HasParameterSets asks of
// a parser's units).
bool HasParameterSets(std::span<NALU const> units);
// A new header parser over the header.
std::shared_ptr<H264Parser> CreateHeaderParser(BlobPtr const& header);
// The parameter sets of an avcC record or of Annex B parameter sets.
std::shared_ptr<H264_PS> ParseParameterSets(BlobPtr const& header);
} // namespace H264

namespace HEVC {
// Whether any of the units is a VPS, an SPS or a PPS.
bool HasParameterSets(std::span<NALU const> units);
std::shared_ptr<HEVCParser> CreateHeaderParser(BlobPtr const& header);
// A header parser over the hvcC record written from length-prefixed
// parameter sets.
std::shared_ptr<HEVCParser> CreateHeaderParserFromMP4(uint8_t const* data, size_t size, uint8_t nalLengthSize);
std::shared_ptr<HEVC_PS> ParseParameterSets(BlobPtr const& header);
} // namespace HEVC

} // namespace Orvane::Proc::CodecParsers
