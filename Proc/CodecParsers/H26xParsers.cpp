/*
 * Splits H.264 and HEVC headers and packets into lists of NAL units and converts them between
 * Annex B and length-prefixed layouts. A parser works in header or packet mode; a successful parse
 * ends in Keep, which stores the units with their blob and length size, where no length size means
 * Annex B. Conversions leave the parser as it is: they parse a newly built blob, or return the
 * same object when the layout already fits. The shared templates reach what differs between the
 * codecs through two small structs of static functions.
 */
#include "Proc/CodecParsers/H26xParsers.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <algorithm>
#include <string>

namespace Orvane::Proc::CodecParsers {

namespace {

struct Bytes {
    uint8_t const* data;
    size_t size;
};

// A missing blob and an empty one look the same to the parsers, which need to test only the size.
// The pointer is good only while the blob lives.
Bytes BytesOf(BlobPtr const& blob) {
    if (!blob || blob->GetSize() == 0)
        return {nullptr, 0};
    return {blob->GetData(), blob->GetSize()};
}

void RequireHeaderParser(bool header) {
    if (!header)
        ThrowWithCallStack(BitstreamException, "The parser is not suitable for parsing header data");
}

// What the H.264 and HEVC parsers do alike, by the codec's own functions.
struct H264Codec {
    using Parser = H264Parser;
    static int Type(NALU const& unit) { return H264::NalUnitType(unit); }
    static std::string TypeText(int type) { return std::to_string(type); }
    static BlobPtr Record(std::vector<NALU> const& units, size_t lengthSize) { return NalusToAVCC(units, lengthSize); }
    static std::shared_ptr<Parser> HeaderParser(BlobPtr const& header) { return H264::CreateHeaderParser(header); }
};

struct HEVCCodec {
    using Parser = HEVCParser;
    static int Type(NALU const& unit) { return HEVC::NalUnitType(unit); }
    static std::string TypeText(int type) { return HEVC::NalUnitTypeName(type); }
    static BlobPtr Record(std::vector<NALU> const& units, size_t lengthSize) { return NalusToHVCC(units, lengthSize); }
    static std::shared_ptr<Parser> HeaderParser(BlobPtr const& header) { return HEVC::CreateHeaderParser(header); }
};

template <class Codec>
std::vector<NALU> AllOfType(std::vector<NALU> const& units, int type) {
    std::vector<NALU> found;
    for (NALU const& unit : units)
        if (Codec::Type(unit) == type)
            found.push_back(unit);
    return found;
}

template <class Codec>
NALU FirstOfType(std::vector<NALU> const& units, int type) {
    for (NALU const& unit : units)
        if (Codec::Type(unit) == type)
            return unit;
    ThrowWithCallStack(BitstreamException, "Can't find nalu of type " + Codec::TypeText(type));
}

// A new parser of the codec's kind and the given mode over the data.
template <class Codec>
std::shared_ptr<typename Codec::Parser> Reparse(bool header, BlobPtr const& data,
                                                std::optional<size_t> const& lengthSize) {
    // Owned by a shared_ptr from the start, because ToAnnexB and ToMP4Header call
    // shared_from_this. In header mode lengthSize goes unused: a record states its own and Annex B
    // has none.
    auto parser = std::make_shared<typename Codec::Parser>(header);
    if (header)
        parser->ParseHeader(data);
    else
        parser->ParsePacketData(data, lengthSize);
    return parser;
}

template <class Codec>
std::shared_ptr<H26xParser> ToAnnexBOf(typename Codec::Parser const& parser, std::vector<NALU> const& units,
                                       bool header, std::optional<size_t> const& lengthSize) {
    // The units are Annex B already, so the caller gets this very parser, not a copy.
    if (!lengthSize)
        return std::const_pointer_cast<typename Codec::Parser>(parser.shared_from_this());
    return Reparse<Codec>(header, MakeAnnexBBlob(units), std::nullopt);
}

template <class Codec>
std::shared_ptr<H26xParser> ToMP4HeaderOf(typename Codec::Parser const& parser, std::vector<NALU> const& units,
                                          bool header, std::optional<size_t> const& lengthSize) {
    if (header && lengthSize)
        return std::const_pointer_cast<typename Codec::Parser>(parser.shared_from_this());
    // A length-prefixed packet passes its own size on, so 2-byte lengths give a record that says
    // 2; Annex B input gets 4.
    size_t const recordLengthSize = (!header && lengthSize) ? *lengthSize : 4;
    return Codec::HeaderParser(Codec::Record(units, recordLengthSize));
}

template <class Codec>
std::shared_ptr<H26xParser> ModifyNalusOf(std::vector<NALU> const& units, bool header,
                                          std::optional<size_t> const& lengthSize, NaluModifier const& modifier) {
    // Has to live until the blob is built, as it owns the builders with the rewritten bytes.
    ModifiedNalus const modified(units, modifier);
    BlobPtr blob;
    if (!lengthSize)
        blob = MakeAnnexBBlob(modified.units);
    else if (header)
        blob = Codec::Record(modified.units, *lengthSize);
    else
        blob = MakeMp4Blob(modified.units, *lengthSize);
    return Reparse<Codec>(header, blob, lengthSize);
}

// One 16-bit length and the unit's bytes, as both records hold them. A unit
// of no bytes has no header to tell what it is.
NALU ReadSizedUnit(BitsReader& reader, char const* invalidData) {
    uint16_t const length = reader.GetBits<uint16_t>(16);
    if (length == 0)
        ThrowWithCallStack(BitstreamException, invalidData);
    return NALU(reader.GetBytes(length), length);
}

constexpr char kAvcCInvalid[] = "The avcC header contains invalid data";
constexpr char kHvcCInvalid[] = "The hvcC header contains invalid data";

} // namespace

// --- ModifiedNalus ----------------------------------------------------------

ModifiedNalus::ModifiedNalus(std::vector<NALU> const& input, NaluModifier const& modifier) {
    if (!modifier) {
        units = input;
        return;
    }
    units.reserve(input.size());
    auto writer = std::make_unique<H26xBitstreamBuilder>(true);
    for (NALU const& unit : input) {
        // Code 1 keeps the unit, any other drops it. With code 1, bytes in the writer replace the
        // unit and an empty writer leaves it unchanged; with another code, whatever was written is
        // thrown away.
        uint32_t const code = modifier(unit, *writer);
        uint64_t const written = writer->BytesInBuffer();
        if (written == 0) {
            if (code == 1)
                units.push_back(unit);
            else
                modified = true;
            continue;
        }
        modified = true;
        if (code == 1) {
            units.emplace_back(writer->data(), static_cast<size_t>(written));
            // Moving the pointer does not move the builder, so the address just given to the unit
            // stays good.
            builders.push_back(std::move(writer));
        }
        // A writer that holds bytes is not used again, even after a dropped unit, so the next unit
        // starts with an empty buffer.
        writer = std::make_unique<H26xBitstreamBuilder>(true);
    }
}

// --- H26xParser -------------------------------------------------------------

H26xParser::~H26xParser() = default;

// The parse methods change these three fields only here, once a list is complete, so input that
// throws while its units are being read leaves the former contents in place. Holding the blob
// keeps the bytes behind the units alive as long as the parser needs them.
void H26xParser::Keep(std::optional<size_t> lengthSize, BlobPtr const& data, std::vector<NALU>&& list) {
    nalLengthSize = lengthSize;
    blob = data;
    units = std::move(list);
}

// Returns false when the data does not begin with a start code, so that the caller can try another
// form. Fewer than 4 bytes throw, even 00 00 01, and a longer run of zeros such as 00 00 00 00 01
// is not taken as a start code.
bool H26xParser::ParseAnnexBHeader(BlobPtr const& data) {
    RequireHeaderParser(header);
    Bytes const bytes = BytesOf(data);
    if (bytes.size < 4)
        ThrowWithCallStack(BitstreamException, "Not enougth data to determine header type");
    bool const startCode = (bytes.data[0] == 0 && bytes.data[1] == 0 && bytes.data[2] == 0 && bytes.data[3] == 1) ||
                           (bytes.data[0] == 0 && bytes.data[1] == 0 && bytes.data[2] == 1);
    if (!startCode)
        return false;
    std::vector<NALU> list;
    FindAnnexBNalus(bytes.data, bytes.size, list);
    Keep(std::nullopt, data, std::move(list));
    return true;
}

void H26xParser::ParsePacketData(BlobPtr const& data, std::optional<size_t> const& lengthSize) {
    if (header)
        ThrowWithCallStack(BitstreamException, "The parser is not suitable for parsing packet data");
    Bytes const bytes = BytesOf(data);
    // Filled apart from the parser's own list, because FindMP4Nalus leaves the units found before
    // a failure in its output.
    std::vector<NALU> list;
    if (lengthSize)
        FindMP4Nalus(bytes.data, bytes.size, list, *lengthSize);
    else
        FindAnnexBNalus(bytes.data, bytes.size, list);
    Keep(lengthSize, data, std::move(list));
}

// --- H264Parser -------------------------------------------------------------

void H264Parser::ParseHeader(BlobPtr const& data) {
    RequireHeaderParser(header);
    Bytes const bytes = BytesOf(data);
    if (bytes.size == 0)
        ThrowWithCallStack(BitstreamException, "Not enougth data to determine h264 header type");
    // An avcC record begins with its version, 1, and a start code with 0, so the first byte tells
    // them apart.
    if (bytes.data[0] != 1) {
        if (!ParseAnnexBHeader(data))
            ThrowWithCallStack(BitstreamException, "Unable determine h264 header type");
        return;
    }

    BitsReader reader(bytes.data, bytes.size);
    reader.SkipBits(32);
    // The upper six bits of the fifth byte must all be set. A byte of FF gives 63 here and 3
    // below, a length size of 4.
    if (reader.GetBits<uint8_t>(6) != 63)
        ThrowWithCallStack(BitstreamException, kAvcCInvalid);
    size_t const lengthSize = reader.GetBits<uint8_t>(2) + 1u;
    // These reserved bits are not checked. With the five bits of the count they fill the sixth
    // byte, so the first unit length starts on a byte boundary.
    reader.SkipBits(3);
    std::vector<NALU> list;
    size_t const spsCount = reader.GetBits<uint8_t>(5);
    for (size_t i = 0; i < spsCount; ++i)
        list.push_back(ReadSizedUnit(reader, kAvcCInvalid));
    size_t const ppsCount = reader.GetBits<uint8_t>(8);
    for (size_t i = 0; i < ppsCount; ++i)
        list.push_back(ReadSizedUnit(reader, kAvcCInvalid));
    Keep(lengthSize, data, std::move(list));
}

NALU H264Parser::GetFirstNALU(int type) const { return FirstOfType<H264Codec>(units, type); }
std::vector<NALU> H264Parser::GetAllNALUs(int type) const { return AllOfType<H264Codec>(units, type); }

std::shared_ptr<H264_PS> H264Parser::GetParameterSets() const {
    auto store = std::make_shared<H264_PS>();
    // One pass for each type, so that an SPS reaches the store before the PPSs that refer to it: a
    // list of PPS, SPS goes in as SPS, PPS.
    for (int type : {H264::NalType::Sps, H264::NalType::Pps})
        for (NALU const& unit : units)
            if (H264::NalUnitType(unit) == type)
                store->AddNALU(unit);
    return store;
}

std::shared_ptr<H26xParser> H264Parser::ToAnnexB() const {
    return ToAnnexBOf<H264Codec>(*this, units, header, nalLengthSize);
}

std::shared_ptr<H26xParser> H264Parser::ToMP4Header() const {
    return ToMP4HeaderOf<H264Codec>(*this, units, header, nalLengthSize);
}

std::shared_ptr<H26xParser> H264Parser::ModifyNalus(NaluModifier const& modifier) const {
    return ModifyNalusOf<H264Codec>(units, header, nalLengthSize, modifier);
}

std::shared_ptr<H26xParser> H264Parser::CreatePacketParser(BlobPtr const& packetData) const {
    return Reparse<H264Codec>(false, packetData, nalLengthSize);
}

PictureFlags H264Parser::GetPictureFlags() const {
    for (NALU const& unit : units)
        if (H264::GetSliceType(unit) == 2)
            return H264::NalUnitType(unit) == H264::NalType::SliceIdr ? 7 : 1;
    return 0;
}

bool H264Parser::HasParameterSets() const { return H264::HasParameterSets(units); }

// --- HEVCParser -------------------------------------------------------------

void HEVCParser::ParseHeader(BlobPtr const& data) {
    RequireHeaderParser(header);
    Bytes const bytes = BytesOf(data);
    if (bytes.size == 0)
        ThrowWithCallStack(BitstreamException, "Not enougth data to determine hevc header type");
    if (bytes.data[0] == 1) {
        ParseHVCCHeader(data);
        return;
    }
    // Comes before the fallback: 00 01 60 00 has no start code and goes on to be read as a record
    // of version 0. The throw for short data lies outside the try and keeps its own message.
    if (ParseAnnexBHeader(data))
        return;
    // An hvcC record of another version: read it, then keep it rebuilt as
    // version 1.
    try {
        ParseHVCCHeader(data);
        // The parse above has set nalLengthSize, so it can be dereferenced. The second parse
        // replaces the kept blob and units by those of the rebuilt record.
        BlobPtr const rebuilt = NalusToHVCC(units, *nalLengthSize);
        ParseHVCCHeader(rebuilt);
    } catch (...) {
        ThrowWithCallStack(BitstreamException, "Unable determine hevc header type");
    }
}

void HEVCParser::ParseHVCCHeader(BlobPtr const& data) {
    Bytes const bytes = BytesOf(data);
    BitsReader reader(bytes.data, bytes.size);
    // The fields skipped here take 174 bits; the two bits of the length size complete 22 bytes,
    // and the array count is the 23rd. The version is skipped unchecked, which lets ParseHeader
    // use this for other versions too.
    for (size_t bits : {8, 8, 32, 48, 8, 4, 12, 6, 2, 6, 2, 5, 3, 5, 3, 16, 2, 3, 1})
        reader.SkipBits(bits);
    size_t const lengthSize = reader.GetBits<uint8_t>(2) + 1u;
    size_t const arrays = reader.GetBits<uint8_t>(8);
    std::vector<NALU> list;
    for (size_t i = 0; i < arrays; ++i) {
        // Two bits, six of type and a 16-bit count make three bytes, so the units stay
        // byte-aligned. A count of 0 is accepted and adds nothing.
        reader.SkipBits(2);
        int const type = reader.GetBits<uint8_t>(6);
        size_t const count = reader.GetBits<uint16_t>(16);
        for (size_t j = 0; j < count; ++j) {
            NALU const unit = ReadSizedUnit(reader, kHvcCInvalid);
            if (HEVC::NalUnitType(unit) != type)
                ThrowWithCallStack(BitstreamException, kHvcCInvalid);
            list.push_back(unit);
        }
    }
    Keep(lengthSize, data, std::move(list));
}

NALU HEVCParser::GetFirstNALU(int type) const { return FirstOfType<HEVCCodec>(units, type); }
std::vector<NALU> HEVCParser::GetAllNALUs(int type) const { return AllOfType<HEVCCodec>(units, type); }

std::shared_ptr<HEVC_PS> HEVCParser::GetParameterSets() const {
    auto store = std::make_shared<HEVC_PS>();
    // Each type goes in before the one that refers to it: VPS, then SPS, then PPS.
    for (int type : {HEVC::NalType::Vps, HEVC::NalType::Sps, HEVC::NalType::Pps})
        for (NALU const& unit : units)
            if (HEVC::NalUnitType(unit) == type)
                store->AddNALU(unit);
    return store;
}

std::shared_ptr<H26xParser> HEVCParser::ToAnnexB() const {
    return ToAnnexBOf<HEVCCodec>(*this, units, header, nalLengthSize);
}

std::shared_ptr<H26xParser> HEVCParser::ToMP4Header() const {
    return ToMP4HeaderOf<HEVCCodec>(*this, units, header, nalLengthSize);
}

std::shared_ptr<H26xParser> HEVCParser::ModifyNalus(NaluModifier const& modifier) const {
    return ModifyNalusOf<HEVCCodec>(units, header, nalLengthSize, modifier);
}

std::shared_ptr<H26xParser> HEVCParser::CreatePacketParser(BlobPtr const& packetData) const {
    return Reparse<HEVCCodec>(false, packetData, nalLengthSize);
}

PictureFlags HEVCParser::GetPictureFlags() const {
    for (NALU const& unit : units) {
        int const type = HEVC::NalUnitType(unit);
        // IDR pictures are IRAP pictures too, so this test has to come first or they would get 3,
        // as a CRA picture does.
        if (HEVC::IsIDR(type))
            return 7;
        if (HEVC::IsIRAP(type))
            return 3;
        // Types 6 and 7 are RADL pictures, 8 and 9 RASL. Units that match none of the tests, such
        // as parameter sets, do not end the search.
        if (type == 6 || type == 7)
            return 8;
        if (type == 8 || type == 9)
            return 24;
    }
    return 0;
}

bool HEVCParser::HasParameterSets() const { return HEVC::HasParameterSets(units); }

// --- creation ---------------------------------------------------------------

namespace H264 {

// One set of either type is enough, so in Annex B output a key frame with just a PPS gets no
// header units from packet conversion.
bool HasParameterSets(std::span<NALU const> units) {
    return std::any_of(units.begin(), units.end(), [](NALU const& unit) {
        int const type = NalUnitType(unit);
        return type == NalType::Sps || type == NalType::Pps;
    });
}

std::shared_ptr<H264Parser> CreateHeaderParser(BlobPtr const& header) {
    auto parser = std::make_shared<H264Parser>(true);
    parser->ParseHeader(header);
    return parser;
}

std::shared_ptr<H264_PS> ParseParameterSets(BlobPtr const& header) {
    return CreateHeaderParser(header)->GetParameterSets();
}

} // namespace H264

namespace HEVC {

bool HasParameterSets(std::span<NALU const> units) {
    return std::any_of(units.begin(), units.end(), [](NALU const& unit) {
        int const type = NalUnitType(unit);
        // The range works because the three types are consecutive: 32, 33 and 34.
        return type >= NalType::Vps && type <= NalType::Pps;
    });
}

std::shared_ptr<HEVCParser> CreateHeaderParser(BlobPtr const& header) {
    auto parser = std::make_shared<HEVCParser>(true);
    parser->ParseHeader(header);
    return parser;
}

// Takes parameter sets stored as length-prefixed units with no record around them, and wraps them
// in an hvcC record so that the ordinary header parse applies. The parser keeps that new record,
// so data need only last for the call. A length size outside 1 to 4 throws.
std::shared_ptr<HEVCParser> CreateHeaderParserFromMP4(uint8_t const* data, size_t size, uint8_t nalLengthSize) {
    std::vector<NALU> list;
    FindMP4Nalus(data, size, list, nalLengthSize);
    return CreateHeaderParser(NalusToHVCC(list, nalLengthSize));
}

std::shared_ptr<HEVC_PS> ParseParameterSets(BlobPtr const& header) {
    return CreateHeaderParser(header)->GetParameterSets();
}

} // namespace HEVC

} // namespace Orvane::Proc::CodecParsers
