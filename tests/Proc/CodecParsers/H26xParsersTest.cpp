// Parser objects and packet conversion: hand-written headers and packets, the
// records ffmpeg wrote for the fixtures read back, and the fixtures' packets
// converted against the MP4 samples ffmpeg wrote for them.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xPacketConversion.h"
#include "Proc/CodecParsers/H26xParsers.h"
#include "Proc/CodecParsers/H26xRecords.h"

#include "H264ParamSetWriter.h"
#include "HEVCParamSetsTestSupport.h"
#include "TraceSupport.h"
#include "TestSupport.h"

#include <Core/RefCounted.h>
#include <Processing/DataPacketFF.h>

#include <boost/exception/get_error_info.hpp>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
}

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;
using Testing::ToHex;

// An empty vector may hand over a null data pointer with size 0, so the tests with empty data pass
// that pair on to CreateBlob.
BlobPtr Blob(std::vector<uint8_t> const& bytes) {
    return CreateBlob(bytes.data(), bytes.size());
}

// Returns a copy, so the result stays valid when the blob was a temporary, as in
// Bytes(lp->GetBlob()). An empty blob takes the other branch and its data pointer is not touched.
std::vector<uint8_t> Bytes(BlobPtr const& blob) {
    return blob->GetSize() ? std::vector<uint8_t>(blob->GetData(), blob->GetData() + blob->GetSize())
                           : std::vector<uint8_t>();
}

// The strings hold the units' bytes without start codes or length fields, so parsers of different
// layouts can be compared directly.
std::vector<std::string> Units(H26xParser const& parser) {
    return ToHex(parser.GetNALUs());
}

std::shared_ptr<H264Parser> H264Header(std::string const& hex) {
    return H264::CreateHeaderParser(Blob(Hex(hex)));
}

// --- header and packet parsing ------------------------------------------------

TEST(H264Parser, HeaderLayouts) {
    // Byte 4 is FC: its upper six bits are reserved ones and its low two bits, 00, give a length
    // size of 0 + 1 = 1. E1 then announces one SPS of 00 02 bytes, and 01 one PPS, again of two
    // bytes.
    auto const avcc = H264Header("01 64 00 28 FC E1 00 02 67 64 01 00 02 68 EE");
    EXPECT_FALSE(avcc->IsAnnexB());
    EXPECT_TRUE(avcc->IsMP4Header());
    EXPECT_EQ(avcc->GetNalLengthSize(), 1u);
    EXPECT_EQ(Units(*avcc), (std::vector<std::string>{"67 64", "68 EE"}));

    // Start codes carry no length field, so such a parser has no length size to report; asking for
    // it below throws instead of giving a default.
    auto const annexB = H264Header("00 00 00 01 67 64 00 00 00 01 68 EE");
    EXPECT_TRUE(annexB->IsAnnexB());
    EXPECT_FALSE(annexB->IsMP4Header());
    EXPECT_TRUE(annexB->IsHeader());
    EXPECT_EQ(Units(*annexB), (std::vector<std::string>{"67 64", "68 EE"}));
    EXPECT_THROW(annexB->GetNalLengthSize(), std::bad_optional_access);

    struct Case {
        char const* hex;
        char const* message;
    };
    // Rows differ in where parsing stops. A fifth byte of 00 lacks the reserved one bits. "00 00
    // 02 67" starts neither with version 1 nor with a start code. After E1 00 02 only one byte is
    // left in the first "End of stream" row, and in the next the data stops where the PPS count is
    // due.
    std::vector<Case> const cases = {
        {"01 64 00 28 00 E1 00 02 67 64 01 00 02 68 EE", "The avcC header contains invalid data"},
        {"00 00 02 67", "Unable determine h264 header type"},
        {"00 00 01", "Not enougth data to determine header type"},
        {"", "Not enougth data to determine h264 header type"},
        {"01 64 00 28 FF E1 00 02 67", "End of stream"},
        {"01 64 00 28 FF E1 00 02 67 64 01", "End of stream"},
        // An entry of no bytes has no unit in it.
        {"01 64 00 28 FF E1 00 00 01 00 02 68 EE", "The avcC header contains invalid data"},
        {"01 64 00 28 FF E1 00 02 67 64 01 00 00", "The avcC header contains invalid data"},
    };
    // BitstreamError yields the message of the exception the call raised, so a case that parses
    // without error fails here too.
    for (auto const& c : cases)
        EXPECT_EQ(BitstreamError([&] { H264Header(c.hex); }), c.message) << c.hex;

    // A failed parse leaves the parser as it was.
    auto parser = std::make_shared<H264Parser>(true);
    // The blob is a temporary. The units read back after the failed parse are pointers into bytes
    // that the parser itself has to keep alive.
    parser->ParseHeader(Blob(Hex("00 00 01 67 64")));
    // This record breaks off after the SPS count and its fifth byte lacks the reserved bits. The
    // unit 67 64 from the first parse must still be there, so a parse may replace the parser's
    // state only once it has succeeded.
    EXPECT_TRUE(BitstreamError([&] { parser->ParseHeader(Blob(Hex("01 64 00 28 00 E1"))); }));
    EXPECT_EQ(Units(*parser), (std::vector<std::string>{"67 64"}));
}

TEST(H26xParser, ModesAreKeptApart) {
    // The constructor's flag fixes the mode for the life of the object: true parses headers, false
    // parses packets.
    auto const packet = std::make_shared<H264Parser>(false);
    EXPECT_EQ(BitstreamError([&] { packet->ParseHeader(Blob(Hex("00 00 01 67"))); }),
              "The parser is not suitable for parsing header data");
    EXPECT_EQ(BitstreamError([&] { packet->ParseAnnexBHeader(Blob(Hex("00 00 01 67"))); }),
              "The parser is not suitable for parsing header data");
    auto const hevcPacket = std::make_shared<HEVCParser>(false);
    // A lone 01 is no complete hvcC record, yet the error is about the mode: the mode is checked
    // before the data is judged.
    EXPECT_EQ(BitstreamError([&] { hevcPacket->ParseHeader(Blob(Hex("01"))); }),
              "The parser is not suitable for parsing header data");
    auto const header = std::make_shared<H264Parser>(true);
    // The same rule the other way round: the data is a good Annex B packet, but a header parser
    // refuses it.
    EXPECT_EQ(BitstreamError([&] { header->ParsePacketData(Blob(Hex("00 00 01 65")), std::nullopt); }),
              "The parser is not suitable for parsing packet data");

    // Packets: either layout, empty data gives no units.
    packet->ParsePacketData(Blob(Hex("00 00 01 65 AA 00 00 00 01 41")), std::nullopt);
    EXPECT_EQ(Units(*packet), (std::vector<std::string>{"65 AA", "41"}));
    // The second argument is the size of the length field; std::nullopt stands for Annex B. The
    // parser is reused, and a parse replaces the unit list instead of adding to it: two units
    // remain here, not four.
    packet->ParsePacketData(Blob(Hex("00 02 65 AA 00 01 41")), 2);
    EXPECT_EQ(Units(*packet), (std::vector<std::string>{"65 AA", "41"}));
    EXPECT_EQ(packet->GetNalLengthSize(), 2u);
    packet->ParsePacketData(Blob({}), std::nullopt);
    EXPECT_TRUE(packet->GetNALUs().empty());
    // The one-byte length says 2, but a single byte follows it.
    EXPECT_EQ(BitstreamError([&] { packet->ParsePacketData(Blob(Hex("02 65")), 1); }), "End of stream");
    // Length sizes run from 1 to 4, and 5 is refused whatever the data holds.
    EXPECT_EQ(BitstreamError([&] { packet->ParsePacketData(Blob(Hex("00 02 65 AA")), 5); }),
              "Invalid NALU length size");
    // The packet parser of a header takes the header's layout.
    auto const avcc = H264Header("01 64 00 28 FD E1 00 02 67 64 01 00 02 68 EE");
    // The record's fifth byte is FD, whose low bits 01 mean two-byte lengths, so 00 02 65 AA is
    // read as one unit of two bytes.
    auto const fromHeader = avcc->CreatePacketParser(Blob(Hex("00 02 65 AA")));
    EXPECT_FALSE(fromHeader->IsHeader());
    EXPECT_EQ(fromHeader->GetNalLengthSize(), 2u);
    EXPECT_EQ(Units(*fromHeader), (std::vector<std::string>{"65 AA"}));
}

// Builds an hvcC record from raw units. The NALU entries only point into the caller's vectors, so
// the loop variable has to be a reference: a copy would be gone after its iteration and leave the
// list dangling.
std::vector<uint8_t> HvccOf(std::vector<std::vector<uint8_t>> const& units, size_t lengthSize = 4) {
    std::vector<NALU> list;
    for (auto const& u : units)
        list.emplace_back(u.data(), u.size());
    return Bytes(NalusToHVCC(list, lengthSize));
}

TEST(HEVCParser, HeaderLayouts) {
    auto const vps = Testing::WriteVPS();
    auto const sps = Testing::WriteSPS();
    auto const pps = Testing::WritePPS();
    // The 2 is stored in the record as the length size for the stream's packets; the units inside
    // the record have 16-bit lengths in any case.
    auto const record = HvccOf({vps, sps, pps}, 2);
    auto const parser = HEVC::CreateHeaderParser(Blob(record));
    EXPECT_EQ(parser->GetNalLengthSize(), 2u);
    EXPECT_EQ(parser->GetNALUs().size(), 3u);
    EXPECT_EQ(parser->GetParameterSets()->ppsList.size(), 1u);
    EXPECT_EQ(HEVC::ParseParameterSets(Blob(record))->spsList.size(), 1u);

    // A PPS in the SPS array.
    std::vector<uint8_t> wrongType = record;
    // Index of the SPS array's type byte: 23 fixed bytes, then the VPS array with one type byte,
    // two count bytes, two length bytes and the VPS itself. With a VPS of 24 bytes it would be 23
    // + 5 + 24 = 52.
    size_t const spsArray = 23 + 5 + vps.size();
    // 0x21 is 33, the SPS type. The check stops the test if the offset is off, since the next line
    // would otherwise damage some other byte and the error could come from that.
    ASSERT_EQ(wrongType[spsArray], 0x21);
    // 0x22 is 34, PPS, while the unit inside the array still says SPS in its own header. A record
    // whose array type and unit type disagree is rejected.
    wrongType[spsArray] = 0x22;
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob(wrongType)); }), "The hvcC header contains invalid data");
    // An entry of no bytes.
    std::vector<uint8_t> empty = Hex("01 01 60 00 00 00 90 00 00 00 00 00 5D F0 00 FC FD F8 F8 00 00 0F 01 20 00 01 00 00");
    // The fixed part ends with 01, one array. It is 20 00 01 00 00: type 32 (VPS), one unit,
    // length 0.
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob(empty)); }), "The hvcC header contains invalid data");
    // Without its last byte the record is one short of what the final unit's length promises,
    // which counts as running out of data and not as invalid data.
    std::vector<uint8_t> cut(record.begin(), record.end() - 1);
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob(cut)); }), "End of stream");

    // Another version: read, then rebuilt as version 1.
    std::vector<uint8_t> version0 = record;
    version0[0] = 0;
    // The upper four bits of byte 13 are reserved and set to one in version 1. With them cleared
    // the record can be read only if that rule is not applied to version 0.
    version0[13] = 0; // min_spatial_segmentation_idc's reserved bits, cleared
    auto const rebuilt = HEVC::CreateHeaderParser(Blob(version0));
    EXPECT_EQ(Units(*rebuilt), Units(*parser));
    EXPECT_EQ(rebuilt->GetNalLengthSize(), 2u);
    // Five bytes are enough to look at, but they hold no start code and are too short for a
    // record; the three bytes of the next case are refused earlier, with another message.
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob(Hex("00 11 22 33 44"))); }),
              "Unable determine hevc header type");
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob(Hex("00 00 01"))); }),
              "Not enougth data to determine header type");
    EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParser(Blob({})); }),
              "Not enougth data to determine hevc header type");

    // Length-prefixed parameter sets become a record.
    std::vector<NALU> list = {NALU(vps.data(), vps.size()), NALU(sps.data(), sps.size()), NALU(pps.data(), pps.size())};
    // Each unit goes behind a three-byte length, with no record around them.
    auto const lp = Bytes(MakeMp4Blob(list, 3));
    // The length size serves twice: it tells how to walk the input, and it is written into the new
    // record, where it is read back as 3 below.
    auto const fromMp4 = HEVC::CreateHeaderParserFromMP4(lp.data(), lp.size(), 3);
    EXPECT_EQ(Units(*fromMp4), Units(*parser));
    EXPECT_EQ(fromMp4->GetNalLengthSize(), 3u);
    // The loop variable is a uint8_t, so the failure text casts it to int; otherwise it would
    // print as a character.
    for (uint8_t size : {0, 5, 8})
        EXPECT_EQ(BitstreamError([&] { HEVC::CreateHeaderParserFromMP4(lp.data(), lp.size(), size); }),
                  "Invalid NALU length size")
            << int(size);
}

TEST(H26xParser, SelectingUnitsAndPictureFlags) {
    auto const h264 = std::make_shared<H264Parser>(false);
    // Four units: SPS (7), PPS (8), IDR slice (5) and SEI (6). Parameter sets and picture flags
    // are both looked up in this one list.
    h264->ParsePacketData(Blob(Hex("00 00 01 67 64 00 00 01 68 EE 00 00 01 65 88 84 00 00 01 06 05")), std::nullopt);
    EXPECT_TRUE(h264->HasParameterSets());
    EXPECT_EQ(h264->GetPictureFlags(), 7u); // slice_type 7: ue 0001000
    EXPECT_EQ(ToHex(h264->GetAllNALUs(6)), (std::vector<std::string>{"06 05"}));
    // The returned unit points into the packet's data, so its first two bytes can be read through
    // begin.
    EXPECT_EQ(ToHex(h264->GetFirstNALU(8).begin, 2), "68 EE");
    // A missing type raises an error; a caller cannot get an empty unit back by mistake.
    EXPECT_EQ(BitstreamError([&] { h264->GetFirstNALU(1); }), "Can't find nalu of type 1");

    // The slice header's first bits decide. 9A is 1 00110 10: the leading 1 is first_mb_in_slice
    // 0, and 00110 has two zeros before 110, so 6 - 1 = 5. 88 is 1 0001000: three zeros before
    // 1000, so 8 - 1 = 7.
    struct H264Case {
        char const* hex;
        PictureFlags flags;
    };
    // first_mb_in_slice 0, then slice_type: 5 (P) in 9A, 7 (I) in 88.
    for (auto const& c : std::vector<H264Case>{{"00 00 01 41 9A 80", 0},
                                               {"00 00 01 41 88 84", 1},
                                               {"00 00 01 41 9A 80 00 00 01 41 88 84", 1}, // P slices do not qualify
                                               {"00 00 01 41 88 84 00 00 01 65 88 84", 1}, // the first I slice decides
                                               {"00 00 01 09 10", 0}}) {
        auto const p = std::make_shared<H264Parser>(false);
        p->ParsePacketData(Blob(Hex(c.hex)), std::nullopt);
        EXPECT_EQ(p->GetPictureFlags(), c.flags) << c.hex;
        EXPECT_FALSE(p->HasParameterSets());
    }
    auto const pSlice = std::make_shared<H264Parser>(false);
    pSlice->ParsePacketData(Blob(Hex("00 00 01 41 9A 80")), std::nullopt);
    EXPECT_EQ(BitstreamError([&] { pSlice->GetFirstNALU(5); }), "Can't find nalu of type 5");

    // The expected values are sums of bits. IDR pictures (19, 20) give 7; the other random access
    // types here, BLA (16) and CRA (21), give 3. RADL (6, 7) gives 8 and RASL (8, 9) 8 + 16 = 24.
    // The trailing picture (1) and the VPS (32) give 0.
    struct HevcCase {
        int type;
        PictureFlags flags;
    };
    for (auto const& c : std::vector<HevcCase>{{21, 3}, {8, 24}, {9, 24}, {1, 0}, {19, 7}, {20, 7}, {16, 3}, {6, 8},
                                               {7, 8}, {32, 0}}) {
        auto const p = std::make_shared<HEVCParser>(false);
        // An HEVC unit header is two bytes, with the type in bits 1 to 6 of the first one: type 21
        // becomes 21 << 1 = 2A. The second byte, 1, is the temporal id plus one, which must not be
        // 0.
        p->ParsePacketData(Blob({0, 0, 1, static_cast<uint8_t>(c.type << 1), 1, 0xAF}), std::nullopt);
        EXPECT_EQ(p->GetPictureFlags(), c.flags) << c.type;
        // 32, the VPS, is the one parameter set type in the table.
        EXPECT_EQ(p->HasParameterSets(), c.type == 32);
    }
    auto const hevc = std::make_shared<HEVCParser>(false);
    hevc->ParsePacketData(Blob(Hex("00 00 01 02 01 AF")), std::nullopt);
    // The HEVC parser names the missing type in its message, where the H.264 parser gives its
    // number.
    EXPECT_EQ(BitstreamError([&] { hevc->GetFirstNALU(32); }), "Can't find nalu of type VPS_NUT");
}

TEST(H26xParser, LayoutConversions) {
    auto const sps = Testing::SpsUnit({});
    auto const pps = Testing::PpsUnit({});
    std::vector<uint8_t> annexB = {0, 0, 0, 1};
    annexB.insert(annexB.end(), sps.begin(), sps.end());
    annexB.insert(annexB.end(), {0, 0, 0, 1});
    annexB.insert(annexB.end(), pps.begin(), pps.end());
    auto const header = H264::CreateHeaderParser(Blob(annexB));
    // The parser is in Annex B form already, so the same object comes back, not a copy.
    EXPECT_EQ(header->ToAnnexB(), header);
    auto const mp4 = header->ToMP4Header();
    EXPECT_TRUE(mp4->IsMP4Header());
    // The Annex B source has no length size to pass on, and the record gets 4.
    EXPECT_EQ(mp4->GetNalLengthSize(), 4u);
    EXPECT_EQ(Units(*mp4), Units(*header));
    // The conversion's result is cast back to H264Parser for the calls below; a null result here
    // would mean the conversion had lost the codec's own type.
    auto const mp4Parser = std::dynamic_pointer_cast<H264Parser>(mp4);
    ASSERT_TRUE(mp4Parser);
    EXPECT_EQ(mp4Parser->ToMP4Header(), mp4);
    // There and back again: the units must survive both conversions and the result must still be a
    // header parser.
    auto const back = mp4Parser->ToAnnexB();
    EXPECT_TRUE(back->IsAnnexB() && back->IsHeader());
    EXPECT_EQ(Units(*back), Units(*header));
    EXPECT_EQ(H264::ParseParameterSets(Blob(annexB))->spsList.size(), 1u);

    // A length-prefixed packet gives the record of its parameter sets, with
    // its own length size.
    auto const packet = mp4Parser->CreatePacketParser(MakeMp4Blob(header->GetNALUs(), 4));
    auto const packetRecord = std::dynamic_pointer_cast<H264Parser>(packet)->ToMP4Header();
    EXPECT_TRUE(packetRecord->IsMP4Header());
    EXPECT_EQ(packetRecord->GetNalLengthSize(), 4u);
    // A packet converted to Annex B stays a packet, whereas ToMP4Header above turned the same
    // packet into a header.
    auto const annexBPacket = std::dynamic_pointer_cast<H264Parser>(packet)->ToAnnexB();
    EXPECT_FALSE(annexBPacket->IsHeader());
    EXPECT_TRUE(annexBPacket->IsAnnexB());

    // Not owned by a shared_ptr: no parser to hand back.
    H264Parser loose(true);
    loose.ParseHeader(Blob(annexB));
    // Returning the parser itself takes a shared_ptr made from this, which the standard library
    // refuses for an object that no shared_ptr owns, such as this one on the stack.
    EXPECT_THROW(loose.ToAnnexB(), std::bad_weak_ptr);
}

// --- modifiers ----------------------------------------------------------------

uint32_t DropSei(NALU const& unit, H26xBitstreamBuilder&) {
    // The return value decides the unit's fate: 0 drops it, 1 keeps it. Nothing is written to the
    // builder, so a kept unit goes through unchanged.
    return H264::NalUnitType(unit) == 6 ? 0 : 1;
}

TEST(H26xParser, ModifyNalus) {
    auto const packet = std::make_shared<H264Parser>(false);
    packet->ParsePacketData(Blob(Hex("00 00 01 09 10 00 00 01 06 05 01 AA 80 00 00 01 65 88 84")), std::nullopt);

    auto const noSei = packet->ModifyNalus(DropSei);
    EXPECT_EQ(Units(*noSei), (std::vector<std::string>{"09 10", "65 88 84"}));
    // The modifier's result is a new parser; the source still has its three units.
    EXPECT_EQ(packet->GetNALUs().size(), 3u);

    // Even with an empty modifier a separate parser comes back, unlike the layout conversions,
    // which may return the object they were called on.
    auto const copy = packet->ModifyNalus({});
    EXPECT_NE(copy, std::static_pointer_cast<H26xParser>(packet));
    EXPECT_EQ(Units(*copy), Units(*packet));
    EXPECT_FALSE(copy->IsHeader());

    // Replacing a unit: the writer's bytes, emulation prevention included.
    auto const rewritten = packet->ModifyNalus([](NALU const& unit, H26xBitstreamBuilder& w) -> uint32_t {
        if (H264::NalUnitType(unit) == 9) {
            // The header byte is 09. The 24 zero bits would be 00 00 00, so a 03 is put in after
            // the second zero, and FinishNALU adds the stop bit as 80: 09 00 00 03 00 80.
            w.BeginNALU(9, 0);
            w.AppendU64(0, 24);
            w.FinishNALU();
        }
        if (H264::NalUnitType(unit) == 6) {
            w.AppendNALU(unit); // written, then dropped
            // Zero wins over what was written: the bytes of this unit must not show up in the
            // result.
            return 0;
        }
        // The delimiter branch falls through to here. Since something was written for that unit, 1
        // keeps the written bytes in place of the original ones.
        return 1;
    });
    EXPECT_EQ(Units(*rewritten), (std::vector<std::string>{"09 00 00 03 00 80", "65 88 84"}));

    // Length-prefixed packets and headers keep their layout.
    auto const lp = std::make_shared<H264Parser>(false);
    lp->ParsePacketData(Blob(Hex("00 02 06 05 00 02 65 88")), 2);
    auto const lpNoSei = lp->ModifyNalus(DropSei);
    EXPECT_EQ(lpNoSei->GetNalLengthSize(), 2u);
    EXPECT_EQ(Units(*lpNoSei), (std::vector<std::string>{"65 88"}));

    EXPECT_EQ(BitstreamError([&] {
                  packet->ModifyNalus([](NALU const&, H26xBitstreamBuilder& w) -> uint32_t {
                      // The unit is begun and not finished when the modifier returns. That is an
                      // error and not a silently cut unit.
                      w.BeginNALU(9, 0);
                      return 1;
                  });
              }),
              "Pending bits not yet written to the buffer, call FinishNALU() first.");
}

TEST(H26xParser, ModifierRewritesTheSps) {
    // The level starts at 30 so that the 51 set by the modifier can be told apart from the value
    // it began with.
    auto const sps = Testing::SpsUnit({{"level_idc", 30}});
    auto const pps = Testing::PpsUnit({});
    auto const header = H264::CreateHeaderParser(
        NalusToAVCC({NALU(sps.data(), sps.size()), NALU(pps.data(), pps.size())}, 4));
    auto const raised = header->ModifyNalus([](NALU const& unit, H26xBitstreamBuilder& w) -> uint32_t {
        if (H264::NalUnitType(unit) == 7) {
            H264_PS store;
            store.AddNALU(unit);
            // The parsed set is copied before it is changed; the store keeps what was read.
            H264_SPS record = *store.spsList[0];
            record.level_idc = 51;
            // Append writes the whole SPS as a new unit, and the 1 returned at the end makes it
            // replace the old one.
            record.Append(w);
        }
        return 1;
    });
    ASSERT_TRUE(raised->IsMP4Header());
    // The parameter sets are parsed afresh from the rewritten record, so this checks the bytes
    // that were written and not the struct the modifier changed. The PPS passed through untouched.
    auto const store = std::dynamic_pointer_cast<H264Parser>(raised)->GetParameterSets();
    EXPECT_EQ(store->spsList.at(0)->level_idc, 51);
    EXPECT_EQ(store->ppsList.size(), 1u);
}

// --- real streams -------------------------------------------------------------

std::string const kData = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/";

// Two copies of one stream, in start code and in length-prefixed form, plus the decoder record.
// The size pairs cut both copies into the same packets, in stream order.
struct Fixture {
    std::vector<uint8_t> annexB, lp, record;
    std::vector<std::pair<size_t, size_t>> packetSizes; // Annex B, MP4
};

Fixture Load(std::string const& name, char const* recordExt) {
    Fixture f{Testing::ReadBytes(kData + name + ".annexb"), Testing::ReadBytes(kData + name + ".lp"),
              Testing::ReadBytes(kData + name + recordExt), {}};
    std::ifstream in(kData + name + ".txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        size_t a = 0, b = 0;
        // A line such as "packet 120 118" adds the pair (120, 118). Lines of another kind, or
        // without two numbers after the first word, are passed over.
        if (words >> kind >> a >> b && kind == "packet")
            f.packetSizes.emplace_back(a, b);
    }
    return f;
}

// Decode time and duration are set apart from the timestamp, so that a conversion that mixes them
// up or forgets one is noticed: pts 7 gives a decode time of -39993 and a duration of 40000.
PacketPtr Packet(uint8_t const* data, size_t size, bool key, int64_t pts) {
    auto packet = DataPacketFF::Create(data, static_cast<int>(size), MediaType::Video);
    packet->SetFlags(key ? IDataPacket::FLAG_KEY : 0);
    packet->SetTimestamp(pts);
    packet->SetDecodeTimestamp(pts - 40000);
    packet->SetDuration(40000);
    return packet;
}

// Only declared here. The parser type cannot be deduced from the blob, so callers name it, and the
// specializations below pick the codec's factory function; another type would fail to link.
template <class Parser>
std::shared_ptr<Parser> HeaderOf(BlobPtr const& record);
template <>
std::shared_ptr<H264Parser> HeaderOf(BlobPtr const& record) {
    return H264::CreateHeaderParser(record);
}
template <>
std::shared_ptr<HEVCParser> HeaderOf(BlobPtr const& record) {
    return HEVC::CreateHeaderParser(record);
}

template <class Parser>
void ConvertFixture(std::string const& name, char const* recordExt) {
    SCOPED_TRACE(name);
    Fixture const f = Load(name, recordExt);
    ASSERT_FALSE(f.packetSizes.empty());
    auto const mp4Header = HeaderOf<Parser>(Blob(f.record));
    ASSERT_TRUE(mp4Header->IsMP4Header());
    EXPECT_EQ(mp4Header->GetNalLengthSize(), 4u);
    // The record read back holds units that are the stream's own bytes.
    for (NALU const& unit : mp4Header->GetNALUs())
        EXPECT_NE(std::search(f.annexB.begin(), f.annexB.end(), unit.begin, unit.end), f.annexB.end());
    auto const annexBHeader = std::dynamic_pointer_cast<Parser>(mp4Header->ToAnnexB());
    // A packet parser of Annex B layout, and one with two-byte lengths.
    auto const annexBPackets = std::make_shared<Parser>(false);
    annexBPackets->ParsePacketData(Blob({}), std::nullopt);
    auto const twoBytes = std::make_shared<Parser>(false);
    // Parsing empty data is how a packet parser is given a layout: it holds no units afterwards,
    // but its two-byte length size is what the conversion needs to know.
    twoBytes->ParsePacketData(Blob({}), 2);

    // Running offsets into the Annex B and the MP4 copy. They move on separately, because a
    // packet's two sizes may differ: after the pair (120, 118) the next packet begins at 120 in
    // one and at 118 in the other.
    size_t a = 0, m = 0;
    for (size_t i = 0; i < f.packetSizes.size(); ++i) {
        auto const [annexBSize, mp4Size] = f.packetSizes[i];
        // The first packet alone is flagged as a key frame, whatever the later ones hold.
        auto const input = Packet(f.annexB.data() + a, annexBSize, i == 0, 1000 * int64_t(i));
        std::vector<uint8_t> const sample(f.lp.begin() + int64_t(m), f.lp.begin() + int64_t(m + mp4Size));
        a += annexBSize;
        m += mp4Size;

        auto const lp = ConvertPacketFromSourceToDestinationFormat(input, annexBHeader, mp4Header, {});
        EXPECT_NE(lp, input);
        // A byte for byte comparison, so length fields and the order of units must match as well
        // as the payloads.
        EXPECT_EQ(Bytes(lp->GetBlob()), sample) << "packet " << i;
        EXPECT_EQ(lp->GetTimestamp(), input->GetTimestamp());
        EXPECT_EQ(lp->GetDecodeTimestamp(), input->GetDecodeTimestamp());
        EXPECT_EQ(lp->GetDuration(), input->GetDuration());
        EXPECT_EQ(lp->GetFlags(), input->GetFlags());

        // Back to Annex B: the packet's units behind four-byte start codes.
        auto const back = ConvertPacketFromSourceToDestinationFormat(lp, mp4Header, annexBHeader, {});
        std::vector<NALU> original, returned;
        FindAnnexBNalus(input->GetBlob()->GetData(), input->GetBlob()->GetSize(), original);
        auto const backBlob = back->GetBlob();
        FindAnnexBNalus(backBlob->GetData(), backBlob->GetSize(), returned);
        // The first packet is a key frame and the destination is a header parser, so parameter
        // sets would be put in if the packet had none. Equal unit lists therefore also show that
        // none were added to a packet that brings its own.
        EXPECT_EQ(ToHex(returned), ToHex(original)) << "packet " << i;

        // Four-byte to two-byte lengths and back re-frames the units.
        auto const two = ConvertPacketFromSourceToDestinationFormat(lp, *mp4Header, *twoBytes, {});
        std::vector<NALU> twoUnits;
        auto const twoBlob = two->GetBlob();
        // Walking with length size 2 fails on any other framing, so this checks the new length
        // fields along with the units.
        FindMP4Nalus(twoBlob->GetData(), twoBlob->GetSize(), twoUnits, 2);
        EXPECT_EQ(ToHex(twoUnits), ToHex(original));
        auto const four = ConvertPacketFromSourceToDestinationFormat(two, *twoBytes, *mp4Header, {});
        EXPECT_EQ(Bytes(four->GetBlob()), sample);

        // Same layouts, no modifier: the packet itself.
        EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(lp, mp4Header, mp4Header, {}), lp);
    }
}

TEST(PacketConversion, RealStreamsMatchTheMp4Samples) {
    ConvertFixture<H264Parser>("h264_1slice", ".avcC");
    ConvertFixture<H264Parser>("h264_4slices_aud", ".avcC");
    ConvertFixture<HEVCParser>("hevc_1slice", ".hvcC");
    ConvertFixture<HEVCParser>("hevc_3slices", ".hvcC");
}

TEST(PacketConversion, KeyFramesGetTheHeadersParameterSets) {
    // The header: H.264 parameter sets in Annex B form.
    auto const sps = Testing::SpsUnit({});
    auto const pps = Testing::PpsUnit({});
    std::vector<NALU> const sets = {NALU(sps.data(), sps.size()), NALU(pps.data(), pps.size())};
    // The same two parameter sets are wrapped in both header forms, so that a test picks the
    // destination layout by picking the header.
    auto const header = H264::CreateHeaderParser(MakeAnnexBBlob(sets));
    auto const mp4Header = H264::CreateHeaderParser(NalusToAVCC(sets, 4));
    std::string const spsHex = ToHex(sps.data(), sps.size()), ppsHex = ToHex(pps.data(), pps.size());

    // The units point into a blob that may go away when the lambda returns, hence the conversion
    // to strings before that.
    auto const units = [](PacketPtr const& p) {
        std::vector<NALU> list;
        auto const blob = p->GetBlob();
        FindAnnexBNalus(blob->GetData(), blob->GetSize(), list);
        return ToHex(list);
    };
    auto const idrOnly = Hex("00 00 00 01 65 88 84");
    auto const withAud = Hex("00 00 00 01 09 10 00 00 00 01 65 88 84");
    // The + 4 skips the start code of idrOnly and leaves its unit, 65 88 84.
    auto const withSets = MakeAnnexBBlob({sets[0], sets[1], NALU(idrOnly.data() + 4, 3)});
    auto const nonKey = Hex("00 00 01 41 9A");

    // Annex B to Annex B, no modifier.
    auto const plain = Packet(nonKey.data(), nonKey.size(), false, 7);
    // Equal layouts, no modifier and no key frame: nothing has to change, and the very same packet
    // object comes back.
    EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(plain, header, header, {}), plain);
    auto const ownSets = Packet(withSets->GetData(), withSets->GetSize(), true, 7);
    // This key frame has its own SPS and PPS, so it too is handed back as it is.
    EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(ownSets, header, header, {}), ownSets);
    auto const idr = Packet(idrOnly.data(), idrOnly.size(), true, 7);
    auto const idrOut = ConvertPacketFromSourceToDestinationFormat(idr, header, header, {});
    EXPECT_EQ(units(idrOut), (std::vector<std::string>{spsHex, ppsHex, "65 88 84"}));
    EXPECT_EQ(Bytes(idrOut->GetBlob())[3], 1); // four-byte start codes
    EXPECT_EQ(idrOut->GetTimestamp(), 7);
    EXPECT_EQ(idrOut->GetDecodeTimestamp(), 7 - 40000);
    EXPECT_EQ(idrOut->GetDuration(), 40000);
    // A leading delimiter stays first.
    auto const aud = Packet(withAud.data(), withAud.size(), true, 7);
    EXPECT_EQ(units(ConvertPacketFromSourceToDestinationFormat(aud, header, header, {})),
              (std::vector<std::string>{"09 10", spsHex, ppsHex, "65 88 84"}));

    // Length-prefixed to Annex B: always a new packet.
    auto const lpIdr = MakeMp4Blob({NALU(idrOnly.data() + 4, 3)}, 4);
    // The unit is an IDR slice but the packet's key flag is off. The result below has no parameter
    // sets in front: the flag decides, not the unit type.
    auto const lpNonKey = Packet(lpIdr->GetData(), lpIdr->GetSize(), false, 1);
    auto const out = ConvertPacketFromSourceToDestinationFormat(lpNonKey, mp4Header, header, {});
    EXPECT_NE(out, lpNonKey);
    EXPECT_EQ(units(out), (std::vector<std::string>{"65 88 84"}));
    // Annex B to length-prefixed: no parameter sets added.
    auto const toLp = ConvertPacketFromSourceToDestinationFormat(idr, header, mp4Header, {});
    // Seven bytes are four of length and three of unit. The vector from Bytes is a temporary that
    // lives to the end of the full expression, which is long enough for ToHex to read it.
    EXPECT_EQ(ToHex(Bytes(toLp->GetBlob()).data(), 7), "00 00 00 03 65 88 84");

    // A destination that is no header parser.
    auto const packetParser = header->CreatePacketParser(Blob({}));
    auto const packetDestination = std::dynamic_pointer_cast<H264Parser>(packetParser);
    // A key frame without parameter sets needs them from the destination, and a packet parser has
    // none to give. The packet below is no key frame, needs none, and passes through.
    EXPECT_EQ(BitstreamError([&] { ConvertPacketFromSourceToDestinationFormat(idr, header, packetDestination, {}); }),
              "Header with parameters is not available");
    EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(plain, header, packetDestination, {}), plain);

    // A modifier that drops everything.
    auto const dropAll = [](NALU const&, H26xBitstreamBuilder&) -> uint32_t { return 0; };
    // Dropping the last unit leaves a packet of size 0, not a null pointer.
    EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(plain, header, header, dropAll)->GetSize(), 0);
    // The header's sets do not go through the modifier: it drops the slice, yet both sets are in
    // the result.
    EXPECT_EQ(units(ConvertPacketFromSourceToDestinationFormat(idr, header, header, dropAll)),
              (std::vector<std::string>{spsHex, ppsHex}));
    EXPECT_EQ(ConvertPacketFromSourceToDestinationFormat(idr, header, mp4Header, dropAll)->GetSize(), 0);

    // One-byte lengths cannot hold 256 bytes.
    std::vector<uint8_t> big = {0, 0, 0, 1, 0x41};
    // Behind the four-byte start code the unit is 41 and 255 bytes of 77, 256 in all, one more
    // than the 255 a one-byte length can state.
    big.resize(4 + 256, 0x77);
    auto const oneByte = std::make_shared<H264Parser>(false);
    oneByte->ParsePacketData(Blob({}), 1);
    auto const bigPacket = Packet(big.data(), big.size(), false, 1);
    EXPECT_EQ(BitstreamError([&] { ConvertPacketFromSourceToDestinationFormat(bigPacket, header, oneByte, {}); }),
              "NALU length is too high");
}

std::string Repeated(std::string const& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A new packet's payload is sized before it is written and is not cleared
// when it is made, so every byte of it must be written: a table of packets
// with three- and four-byte start codes, trailing zeros, empty units and
// bytes before the first code, each converted right after a packet of the
// expected size was filled with A5 and freed (which hands its memory back),
// must come out exactly, with FFmpeg's padding zeroed behind it. Annex B to
// 4-byte lengths is written as it is scanned, into a payload sized for the
// input, and its rows dirty that size too; a packet of many three-byte codes
// outgrows that payload and is written again at its exact size.
TEST(PacketConversion, NewPayloadsAreExactlyWhatIsWritten) {
    auto const header = H264Header("00 00 00 01 67 64 00 00 00 01 68 EE");
    std::string const sets = "00 00 00 01 67 64 00 00 00 01 68 EE";
    // Makes a parser that stands for a layout only, with no units of its own; std::nullopt gives
    // Annex B.
    auto const layout = [](std::optional<size_t> lengthSize) {
        auto parser = std::make_shared<H264Parser>(false);
        parser->ParsePacketData(Blob({}), lengthSize);
        return parser;
    };
    auto const annexB = layout(std::nullopt);
    auto const lengths = [&](size_t n) { return layout(n); };
    struct Case {
        char const* what;
        std::shared_ptr<H264Parser> source, destination;
        bool key;
        std::string input, expected;
    };
    // In "trailing zeros" four zeros stand between 41 and the next 01: two belong to the code, one
    // is dropped as its four-byte form, and one stays, giving the unit 41 00. In the last row 100
    // units of 4 input bytes make 400, while 100 times 5 output bytes need 500.
    Case const cases[] = {
        {"four-byte codes", annexB, lengths(4), false, "00 00 00 01 09 10 00 00 00 01 41 9A",
         "00 00 00 02 09 10 00 00 00 02 41 9A"},
        {"three-byte codes", annexB, lengths(4), false, "00 00 01 09 10 00 00 01 41 9A",
         "00 00 00 02 09 10 00 00 00 02 41 9A"},
        {"trailing zeros", annexB, lengths(4), false, "00 00 01 41 00 00 00 00 01 41 9A 00 00",
         "00 00 00 02 41 00 00 00 00 04 41 9A 00 00"},
        {"empty units", annexB, lengths(4), false, "00 00 01 00 00 01 00 00 00 01 41 9A 00 00 01",
         "00 00 00 02 41 9A"},
        {"bytes before the first code", annexB, lengths(4), false, "AA BB 00 00 01 41", "00 00 00 01 41"},
        {"no code at all", annexB, lengths(4), false, "AA BB CC", ""},
        {"one-byte lengths", annexB, lengths(1), false, "00 00 01 41 9A 00 00 00 01 09 10", "02 41 9A 02 09 10"},
        {"two-byte lengths", annexB, lengths(2), false, "00 00 01 41 9A 00 00 00 01 09 10",
         "00 02 41 9A 00 02 09 10"},
        {"three-byte lengths", annexB, lengths(3), false, "00 00 01 41 9A", "00 00 02 41 9A"},
        {"four to two bytes", lengths(4), lengths(2), false, "00 00 00 02 41 9A 00 00 00 01 09",
         "00 02 41 9A 00 01 09"},
        {"lengths to Annex B", lengths(4), header, false, "00 00 00 02 41 9A 00 00 00 01 09",
         "00 00 00 01 41 9A 00 00 00 01 09"},
        {"key frame, delimiter first", annexB, header, true, "00 00 01 09 10 00 00 01 65 88",
         "00 00 00 01 09 10 " + sets + " 00 00 00 01 65 88"},
        {"key frame, trailing zeros", annexB, header, true, "00 00 01 65 88 00 00",
         sets + " 00 00 00 01 65 88 00 00"},
        {"key frame, only a delimiter", annexB, header, true, "00 00 00 01 09 10", "00 00 00 01 09 10 " + sets},
        {"key frame, no units", annexB, header, true, "", sets},
        {"key frame with lengths", lengths(4), header, true, "00 00 00 02 65 88", sets + " 00 00 00 01 65 88"},
        {"more three-byte codes than room", annexB, lengths(4), false, Repeated("00 00 01 41 ", 100),
         Repeated("00 00 00 01 41 ", 100)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const input = Hex(c.input);
        auto const expected = Hex(c.expected);
        auto const packet = Packet(input.data(), input.size(), c.key, 5);
        // The input packet was made before this loop, so it cannot take the dirtied memory itself.
        // Each dirty packet is freed at the end of its round, just ahead of the conversion.
        for (size_t const size : {expected.size(), input.size() + 64}) {
            FFmpeg::PacketPtr dirty = FFmpeg::CreatePacket(static_cast<int>(size));
            // The fill covers the whole buffer, padding included, so padding that the conversion
            // leaves unwritten shows up as A5 in the check below.
            std::memset(dirty->buf->data, 0xA5, dirty->buf->size);
        }
        auto const out = ConvertPacketFromSourceToDestinationFormat(packet, c.source, c.destination, {});
        ASSERT_NE(out, packet);
        EXPECT_EQ(ToHex(Bytes(out->GetBlob()).data(), static_cast<size_t>(out->GetSize())),
                  ToHex(expected.data(), expected.size()));
        AVPacket const* av = out->GetAVPacket();
        ASSERT_NE(av, nullptr);
        // Makes sure that the padding lies inside the buffer before the next check reads past the
        // payload.
        ASSERT_GE(av->buf->size, expected.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        EXPECT_TRUE(std::all_of(av->data + av->size, av->data + av->size + AV_INPUT_BUFFER_PADDING_SIZE,
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(out->GetTimestamp(), 5);
    }
}

// The conversion keeps the unit list of the packet in hand while a modifier
// runs; a modifier that converts another packet itself on the same thread
// gets a list of its own and leaves the outer packet's units alone.
TEST(PacketConversion, AModifierMayConvertPacketsItself) {
    auto const annexB = std::make_shared<H264Parser>(false);
    annexB->ParsePacketData(Blob({}), std::nullopt);
    auto const lengths = std::make_shared<H264Parser>(false);
    lengths->ParsePacketData(Blob({}), 4);
    auto const innerBytes = Hex("00 00 01 41 01 00 00 01 41 02 00 00 01 41 03");
    auto const inner = Packet(innerBytes.data(), innerBytes.size(), false, 1);
    // Collects what the inner conversions gave; the lambda captures it by reference and adds one
    // entry per call.
    std::vector<std::string> innerResults;
    // Converts another packet while the outer conversion is still going through its units, then
    // returns 1 without writing, so the outer unit is kept as it is.
    auto const nested = [&](NALU const&, H26xBitstreamBuilder&) -> uint32_t {
        auto const converted = ConvertPacketFromSourceToDestinationFormat(inner, annexB, lengths, {});
        innerResults.push_back(ToHex(Bytes(converted->GetBlob()).data(), static_cast<size_t>(converted->GetSize())));
        return 1;
    };
    auto const outerBytes = Hex("00 00 00 01 09 10 00 00 01 65 88 84 00 00 01 06 05");
    auto const outer = Packet(outerBytes.data(), outerBytes.size(), false, 2);
    auto const out = ConvertPacketFromSourceToDestinationFormat(outer, annexB, lengths, nested);
    // If the inner conversion's units got into the outer list, bytes such as 41 01 would turn up
    // here or units would be missing.
    EXPECT_EQ(ToHex(Bytes(out->GetBlob()).data(), static_cast<size_t>(out->GetSize())),
              "00 00 00 02 09 10 00 00 00 03 65 88 84 00 00 00 02 06 05");
    // The outer packet has three units, and the modifier runs once for each.
    ASSERT_EQ(innerResults.size(), 3u);
    for (auto const& result : innerResults)
        EXPECT_EQ(result, "00 00 00 02 41 01 00 00 00 02 41 02 00 00 00 02 41 03");
}

// A host packet of another kind: its bytes and times, but no FFmpeg packet.
class PacketWithoutAVPacket final : public RefCounted<IDataPacket> {
public:
    // Takes over one reference to the wrapped packet; the overrides below pass calls on to it,
    // except GetAVPacket.
    explicit PacketWithoutAVPacket(PacketPtr inner) : m_inner(std::move(inner)) {}
    std::int64_t GetTimestamp() const override { return m_inner->GetTimestamp(); }
    std::int64_t GetDuration() const override { return m_inner->GetDuration(); }
    void SetTimestamp(std::int64_t t) override { m_inner->SetTimestamp(t); }
    void SetDuration(std::int64_t d) override { m_inner->SetDuration(d); }
    int GetSize() const override { return m_inner->GetSize(); }
    BlobPtr GetBlob() const override { return m_inner->GetBlob(); }
    MediaType GetMediaType() const override { return m_inner->GetMediaType(); }
    std::int64_t GetDecodeTimestamp() const override { return m_inner->GetDecodeTimestamp(); }
    void SetDecodeTimestamp(std::int64_t t) override { m_inner->SetDecodeTimestamp(t); }
    int GetFlags() const override { return m_inner->GetFlags(); }
    void SetFlags(int flags) override { m_inner->SetFlags(flags); }
    // The one deviation from the wrapped packet: there is no AVPacket from which properties such
    // as times and flags could be copied.
    AVPacket const* GetAVPacket() const override { return nullptr; }

private:
    PacketPtr m_inner;
};

// The new packet is made before the properties are copied; when that fails
// nothing is returned and nothing is left behind (the sanitizer run checks
// for leaks).
TEST(PacketConversion, PropertiesThatCannotBeCopied) {
    auto const header = H264::CreateHeaderParser(Blob(Hex("00 00 00 01 67 64 00 00 00 01 68 EE")));
    auto const lp = std::make_shared<H264Parser>(false);
    lp->ParsePacketData(Blob({}), 4);
    auto const bytes = Hex("00 00 00 01 65 88 84");
    PacketPtr const packet = MakeRefCounted<PacketWithoutAVPacket>(Packet(bytes.data(), bytes.size(), true, 3));
    // The two destinations take different routes: lp gets lengths written from start codes, while
    // header, with the key flag set, gets Annex B with parameter sets in front. Both must fail
    // alike.
    for (auto const& destination : {lp, header}) {
        // It stays empty if nothing is thrown, which fails the comparison below just as a wrong
        // message would.
        std::string message;
        try {
            ConvertPacketFromSourceToDestinationFormat(packet, header, destination, {});
        } catch (BitstreamException const&) {
            // This failure is not about the bitstream, so a BitstreamException is turned into a
            // text that cannot match the expected one.
            message = "a bitstream exception";
        } catch (Orvane::Exception const& e) {
            message = *boost::get_error_info<DescriptionInfo>(e);
        }
        EXPECT_EQ(message, "Can't copy packet properties");
    }
    // The one reference left is the local variable's own, so neither failed conversion has kept
    // hold of the source packet.
    EXPECT_EQ(packet->GetRefCount(), 1u);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
