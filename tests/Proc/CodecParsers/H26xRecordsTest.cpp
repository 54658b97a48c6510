// avcC and hvcC records, Annex B and length-prefixed blobs: hand-written
// parameter sets, and the records ffmpeg's MP4 muxer wrote for the x264 and
// x265 fixtures (tools/make_bitstream_fixtures.sh records).
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"

#include "H264ParamSetWriter.h"
#include "HEVCParamSetsTestSupport.h"
#include "TraceSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;
using Testing::PpsUnit;
using Testing::SpsUnit;
using Testing::ToHex;
using Testing::Unit;

// Copies the blob's bytes out, so the result stays usable after a temporary blob has been
// released.
std::vector<uint8_t> Bytes(boost::intrusive_ptr<IBlob> const& blob) {
    return {blob->GetData(), blob->GetData() + blob->GetSize()};
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto const& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Big-endian 16-bit length as both record formats store it: 300 gives 01 2C. The casts drop higher
// bits, so n must stay below 65536.
std::vector<uint8_t> Length16(size_t n) {
    return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// --- avcC ------------------------------------------------------------------

TEST(NalusToAVCC, WritesTheRecordFromTheFirstSps) {
    auto const sps = SpsUnit({{"profile_idc", 100}, {"level_idc", 40}});
    auto const pps = PpsUnit({});
    auto const record = Bytes(NalusToAVCC({Unit(sps), Unit(pps)}, 4));
    // Version 1, then profile 100 (64), compatibility 0 and level 40 (28). FF is six reserved one
    // bits plus length size minus one, here 3. E1 is three reserved one bits plus an SPS count of
    // 1, while the PPS count is a plain byte.
    EXPECT_EQ(record, Cat({Hex("01 64 00 28 FF E1"), Length16(sps.size()), sps, Hex("01"), Length16(pps.size()), pps}));
    // Byte 4 holds the length size minus one in its two low bits, so size 1 leaves just the
    // reserved bits, FC.
    EXPECT_EQ(Bytes(NalusToAVCC({Unit(sps), Unit(pps)}, 1))[4], 0xFC);

    // Constraint flags go into the compatibility byte, the two low bits stay 0.
    auto const constrained = SpsUnit({{"profile_idc", 66}, {"constraint_set1_flag", 1}, {"constraint_set5_flag", 1},
                                      {"reserved_zero_2bits", 3}});
    // constraint_set0_flag is the top bit of the byte, so set1 gives 40 and set5 gives 04,
    // together 44. The reserved bits are 3 in the SPS and must still come out as 0.
    EXPECT_EQ(ToHex(Bytes(NalusToAVCC({Unit(constrained), Unit(pps)}, 4)).data(), 4), "01 42 44 1E");

    // Profile and level from the lowest id; arrays in input order; other and
    // empty units are ignored.
    auto const sps3 = SpsUnit({{"seq_parameter_set_id", 3}, {"profile_idc", 100}, {"level_idc", 40}});
    auto const sps1 = SpsUnit({{"seq_parameter_set_id", 1}, {"profile_idc", 77}, {"level_idc", 31}});
    auto const pps1 = PpsUnit({{"seq_parameter_set_id", 1}});
    auto const idr = Hex("65 88 80");
    auto const two = Bytes(NalusToAVCC({NALU(), Unit(sps3), Unit(idr), Unit(sps1), Unit(pps1)}, 4));
    // The id 1 SPS supplies profile 77 (4D) and level 31 (1F) although the id 3 SPS comes first in
    // the input and in the array. E2 counts two SPS, and neither the empty unit nor the slice is
    // counted.
    EXPECT_EQ(two, Cat({Hex("01 4D 00 1F FF E2"), Length16(sps3.size()), sps3, Length16(sps1.size()), sps1, Hex("01"),
                        Length16(pps1.size()), pps1}));
}

TEST(NalusToAVCC, Refusals) {
    auto const sps = SpsUnit({});
    auto const pps = PpsUnit({});
    // The SPS count has five bits, so 32 is the first value that cannot be stored. The PPS list is
    // held to the same limit. Each list also gets one unit of the other kind, so that the count is
    // what fails and not a missing set; the SPS goes ahead of the PPS that refer to it.
    std::vector<NALU> manySps(32, Unit(sps)), manyPps(32, Unit(pps));
    manySps.push_back(Unit(pps));
    manyPps.insert(manyPps.begin(), Unit(sps));
    std::vector<uint8_t> longSps = sps;
    // 65536 is one more than a 16-bit length can hold. Zeros after the stop bit leave the SPS
    // readable, so the refusal comes from its length and not from parsing.
    longSps.resize(65536, 0); // trailing zero bytes after the stop bit
    // Takes the parser's own message for a PPS whose SPS is unknown, so the text is not repeated
    // here. The dereference relies on AddNALU refusing that unit.
    std::string const ppsAlone = *BitstreamError([&] { H264_PS().AddNALU(Unit(pps)); });

    struct Case {
        std::vector<NALU> units;
        size_t lengthSize;
        // Null stands for the parser's message in ppsAlone. Those rows show that units are parsed
        // in input order: a PPS ahead of its SPS fails just like a PPS alone.
        char const* message;
    };
    std::vector<Case> const cases = {
        {{Unit(sps)}, 4, "No sps or pps found!"},
        {{Unit(pps)}, 4, nullptr},
        {{Unit(pps), Unit(sps)}, 4, nullptr},
        {manySps, 4, "SPS count is too high"},
        {manyPps, 4, "PPS count is too high"},
        {{Unit(longSps), Unit(pps)}, 4, "SPS length is too high"},
        {{Unit(sps), Unit(pps)}, 0, "Invalid NALU length size"},
        {{Unit(sps), Unit(pps)}, 5, "Invalid NALU length size"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto const& c = cases[i];
        EXPECT_EQ(BitstreamError([&] { NalusToAVCC(c.units, c.lengthSize); }), c.message ? c.message : ppsAlone) << i;
    }
    // 31 of each are fine.
    std::vector<NALU> most(31, Unit(sps));
    most.insert(most.end(), 31, Unit(pps));
    // 31 fills all five count bits, giving FF. The units are identical copies, so this also pins
    // that duplicates are counted and not merged.
    EXPECT_EQ(Bytes(NalusToAVCC(most, 4))[5], 0xE0 | 31);
}

// --- hvcC ------------------------------------------------------------------

using Testing::WritePPS;
using Testing::WriteSPS;
using Testing::WriteVPS;

TEST(NalusToHVCC, WritesTheRecord) {
    auto const vps = WriteVPS();
    auto const sps = WriteSPS();
    auto const pps = WritePPS();
    auto const record = Bytes(NalusToHVCC({Unit(vps), Unit(sps), Unit(pps)}, 4));
    // Main, compatible with Main and Main 10, progressive frame-only, level 93.
    EXPECT_EQ(ToHex(record.data(), 23),
              "01 01 60 00 00 00 90 00 00 00 00 00 5D F0 00 FC FD F8 F8 00 00 0F 03");
    // Each array opens with its NAL unit type (20, 21, 22 for VPS, SPS, PPS) and a 16-bit unit
    // count, then each unit follows behind its own 16-bit length. The completeness bit above the
    // type stays 0.
    std::vector<uint8_t> const arrays =
        Cat({Hex("20 00 01"), Length16(vps.size()), vps, Hex("21 00 01"), Length16(sps.size()), sps, Hex("22 00 01"),
             Length16(pps.size()), pps});
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 23, record.end()), arrays);

    // Length size 1, sub-layers, 4:2:2 10 bit.
    auto const vps3 = WriteVPS({{{"vps_max_sub_layers_minus1", 2}, {"vps_temporal_id_nesting_flag", 0}}});
    auto const sps422 = WriteSPS({{{"chroma_format_idc", 2}, {"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}}});
    auto const other = Bytes(NalusToHVCC({Unit(vps3), Unit(sps422), Unit(pps)}, 1));
    // From byte 16: FE is chroma format 2, and each FA is a depth of 10 stored as 2. 18 is 00 011
    // 0 00: three temporal layers, no nesting, length size 1. Only the VPS was given three
    // sub-layers here.
    EXPECT_EQ(ToHex(other.data() + 16, 7), "FE FA FA 00 00 18 03");

    // SEI arrays after the parameter sets; AUD and slice units leave no trace.
    auto const prefix = Hex("4E 01 05 01 AA 80");
    auto const suffix = Hex("50 01 05 01 BB 80");
    auto const aud = Hex("46 01 50");
    auto const slice = Hex("26 01 AF 00");
    // The type sits in bits 1 to 6 of the first byte, so 4E is 39 (prefix SEI), 50 is 40 (suffix
    // SEI), 46 is 35 (AUD) and 26 is 19 (a slice).
    auto const withPrefix = Bytes(NalusToHVCC({Unit(aud), Unit(vps), Unit(prefix), Unit(sps), Unit(slice), Unit(pps)}, 4));
    EXPECT_EQ(withPrefix[22], 4);
    EXPECT_EQ(std::vector<uint8_t>(withPrefix.begin() + 23, withPrefix.end()),
              Cat({arrays, Hex("27 00 01"), Length16(prefix.size()), prefix}));
    // The suffix SEI goes in first and must come out last: arrays are ordered by type, not by
    // input position.
    auto const both = Bytes(NalusToHVCC({Unit(suffix), Unit(vps), Unit(sps), Unit(pps), Unit(prefix)}, 4));
    EXPECT_EQ(both[22], 5);
    EXPECT_EQ(std::vector<uint8_t>(both.begin() + 23, both.end()),
              Cat({arrays, Hex("27 00 01"), Length16(prefix.size()), prefix, Hex("28 00 01"), Length16(suffix.size()),
                   suffix}));
}

TEST(NalusToHVCC, Refusals) {
    auto const vps = WriteVPS();
    auto const sps = WriteSPS();
    auto const pps = WritePPS();
    auto const sei = Hex("4E 01 05 01 AA 80");
    std::vector<uint8_t> longSei = sei;
    longSei.resize(65536, 0);
    auto const upperVps = WriteVPS({{{"nal_unit_type", 32}}});
    std::vector<uint8_t> layer1Vps = upperVps;
    // The low three bits of the second header byte hold the temporal id plus one, so 08 is the
    // lowest layer bit and the temporal id is unchanged.
    layer1Vps[1] |= 0x08; // nuh_layer_id 1

    // Starts from a complete set, so a row fails for what it adds and not for a missing unit. The
    // added units count on top of it: 15 more VPS make 16, and 63 more PPS make 64.
    auto with = [&](std::vector<NALU> more) {
        std::vector<NALU> units = {Unit(vps), Unit(sps), Unit(pps)};
        units.insert(units.end(), more.begin(), more.end());
        return units;
    };
    struct Case {
        std::vector<NALU> units;
        size_t lengthSize;
        char const* message;
    };
    std::vector<Case> const cases = {
        {{Unit(vps), Unit(sps)}, 4, "No vps or sps or pps found!"},
        {{Unit(sps), Unit(pps)}, 4, "No vps or sps or pps found!"},
        {with(std::vector<NALU>(15, Unit(vps))), 4, "VPS count is too high"},
        {with(std::vector<NALU>(15, Unit(sps))), 4, "SPS count is too high"},
        {with(std::vector<NALU>(63, Unit(pps))), 4, "PPS count is too high"},
        {with(std::vector<NALU>(65536, Unit(sei))), 4, "SEI count is too high"},
        {with({Unit(longSei)}), 4, "NALU length is too high"},
        // A VPS of another layer is not stored: no record to take fields from.
        {{Unit(layer1Vps), Unit(sps), Unit(pps)}, 4, "No vps or sps or pps found!"},
        {with({}), 0, "Invalid NALU length size"},
        {with({}), 5, "Invalid NALU length size"},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(BitstreamError([&] { NalusToHVCC(cases[i].units, cases[i].lengthSize); }), cases[i].message) << i;
    // The largest array still has its count.
    auto const record = Bytes(NalusToHVCC(with(std::vector<NALU>(65534, Unit(sei))), 4));
    EXPECT_EQ(record[22], 4);
}

// --- Annex B and length-prefixed blobs ----------------------------------------

TEST(PacketBlobs, Layouts) {
    auto const a = Hex("65 AA");
    auto const b = Hex("41");
    std::vector<NALU> const units = {Unit(a), Unit(b)};
    // Every unit gets the four-byte start code, not just the first: 4 + 2 + 4 + 1 = 11 bytes.
    EXPECT_EQ(ToHex(Bytes(MakeAnnexBBlob(units)).data(), 11), "00 00 00 01 65 AA 00 00 00 01 41");
    EXPECT_EQ(MakeAnnexBBlob({})->GetSize(), 0u);
    EXPECT_EQ(ToHex(Bytes(MakeMp4Blob(units, 2)).data(), 7), "00 02 65 AA 00 01 41");
    EXPECT_EQ(ToHex(Bytes(MakeMp4Blob(units, 1)).data(), 5), "02 65 AA 01 41");
    EXPECT_EQ(ToHex(Bytes(MakeMp4Blob(units, 3)).data(), 9), "00 00 02 65 AA 00 00 01 41");
    EXPECT_EQ(MakeMp4Blob({}, 4)->GetSize(), 0u);

    BlobMp4Maker const maker(4, units);
    // A four-byte length takes as much room as a start code, so both makers plan the same 11
    // bytes.
    EXPECT_EQ(maker.totalSize, 11u);
    EXPECT_EQ(BlobAnnexBMaker(units).totalSize, 11u);

    std::vector<uint8_t> const big(65536, 0x41);
    std::vector<uint8_t> const byte256(256, 0x41);
    // 65536 needs 17 bits and 256 needs 9, each one past what its length field can hold. With
    // three length bytes the big unit fits, and the blob is 3 + 65536 bytes.
    EXPECT_EQ(BitstreamError([&] { MakeMp4Blob({Unit(big)}, 2); }), "NALU length is too high");
    EXPECT_EQ(BitstreamError([&] { MakeMp4Blob({Unit(byte256)}, 1); }), "NALU length is too high");
    EXPECT_EQ(MakeMp4Blob({Unit(big)}, 3)->GetSize(), 65539u);
    EXPECT_EQ(BitstreamError([&] { MakeMp4Blob(units, 0); }), "Invalid NALU length size");
    EXPECT_EQ(BitstreamError([&] { MakeMp4Blob(units, 5); }), "Invalid NALU length size");
    EXPECT_EQ(BitstreamError([&] { BlobMp4Maker(8, units); }), "Invalid NALU length size");
}

// --- the records ffmpeg wrote ----------------------------------------------

std::string const kData = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/";

// The parameter sets of the stream's first packet.
std::vector<NALU> ParameterSets(std::vector<uint8_t> const& stream, bool hevc) {
    std::vector<NALU> units, sets;
    FindAnnexBNalus(stream.data(), stream.size(), units);
    for (auto const& unit : units) {
        // Types 32 to 34 are VPS, SPS and PPS in HEVC; 7 and 8 are SPS and PPS in H.264.
        // Collection stops at the first slice after a set has been found, so sets repeated later
        // in the stream do not enter the record twice. A slice ahead of any set is passed over,
        // and a stream without sets gives an empty list.
        int const type = hevc ? HEVC::NalUnitType(unit) : H264::NalUnitType(unit);
        if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8))
            sets.push_back(unit);
        else if (!sets.empty() && (hevc ? HEVCVclNalUnitTypes.count(type) != 0 : H264::IsSlice(type)))
            break;
    }
    return sets;
}

TEST(RecordsOfRealStreams, AvcCAsFfmpegWritesIt) {
    for (char const* name : {"h264_1slice", "h264_4slices_aud"}) {
        auto const stream = Testing::ReadBytes(kData + name + ".annexb");
        auto const expected = Testing::ReadBytes(kData + name + ".avcC");
        auto const record = Bytes(NalusToAVCC(ParameterSets(stream, false), 4));
        // ffmpeg adds the High profile fields after the PPS array; nothing
        // follows it here.
        ASSERT_EQ(expected[1], 100) << name;
        // Must hold before the next check, which builds a range of record.size() bytes from the
        // start of expected.
        ASSERT_LT(record.size(), expected.size()) << name;
        EXPECT_EQ(record, std::vector<uint8_t>(expected.begin(), expected.begin() + record.size())) << name;
        // The four bytes are the chroma format, the two bit depths and the count of SPS
        // extensions, one byte each.
        EXPECT_EQ(expected.size() - record.size(), 4u) << name;
    }
}

TEST(RecordsOfRealStreams, HvcCAsFfmpegWritesIt) {
    for (std::string const name : {"hevc_1slice", "hevc_3slices", "HEVCSlices/ipb_slices", "HEVCSlices/temporal_layers",
                                   "HEVCSlices/open_gop", "HEVCSlices/long_gop"}) {
        // Streams in the subdirectory end in .hevc and the others in .annexb; the expected record
        // is .hvcC for both.
        bool const inDir = name.find('/') != std::string::npos;
        auto const stream = Testing::ReadBytes(kData + name + (inDir ? ".hevc" : ".annexb"));
        auto const expected = Testing::ReadBytes(kData + name + ".hvcC");
        auto const record = Bytes(NalusToHVCC(ParameterSets(stream, true), 4));
        // Unlike avcC above, the whole record must match, length included. Comparing hex text
        // makes a mismatch readable.
        EXPECT_EQ(ToHex(record.data(), record.size()), ToHex(expected.data(), expected.size())) << name;
    }
}

// --- the layout writers over units in place ------------------------------------

// Each writer fills exactly the size its planner gave, and what it wrote
// splits back into the same units: every unit of the x264 and x265 fixtures,
// and the odd lists (none, a one-byte unit, a unit ending in a zero).
TEST(PacketLayouts, WritersFillExactlyThePlannedSize) {
    std::vector<std::vector<uint8_t>> const streams = {
        Testing::ReadBytes(kData + "h264_1slice.annexb"), Testing::ReadBytes(kData + "h264_4slices_aud.annexb"),
        Testing::ReadBytes(kData + "hevc_1slice.annexb"), Testing::ReadBytes(kData + "hevc_3slices.annexb")};
    auto const odd = Hex("41 65 AA 00 09 10");
    // The three-byte unit is 65 AA 00. In Annex B its last zero runs straight into the next start
    // code, 00 00 00 00 01, and the round trip needs it to stay with the unit.
    std::vector<std::vector<NALU>> lists = {
        {}, {NALU(odd.data(), 1)}, {NALU(odd.data() + 1, 3), NALU(odd.data() + 4, 2), NALU(odd.data(), 1)}};
    for (auto const& stream : streams) {
        // An empty fixture would only repeat the empty list and pass without testing anything.
        ASSERT_FALSE(stream.empty());
        FindAnnexBNalus(stream.data(), stream.size(), lists.emplace_back());
    }
    // Fills the buffer and 16 spare bytes behind the planned size, so a write past the end shows
    // up as a changed byte.
    constexpr uint8_t kUntouched = 0xA5;
    for (size_t l = 0; l < lists.size(); ++l) {
        std::vector<NALU> const& units = lists[l];
        SCOPED_TRACE("list " + std::to_string(l));
        size_t longest = 0;
        for (NALU const& unit : units)
            longest = std::max(longest, unit.size());
        // Length sizes 1 to 4, then 0 for Annex B.
        for (size_t lengthSize : {1u, 2u, 3u, 4u, 0u}) {
            SCOPED_TRACE("length size " + std::to_string(lengthSize));
            // True when the longest unit does not fit the length field: 300 >> 8 is 1, so size 1
            // is refused, while 300 >> 16 is 0. The test for 0 comes first because a shift by 0
            // would leave longest itself and skip Annex B.
            if (lengthSize != 0 && longest >> (8 * lengthSize) != 0) {
                // The planner itself refuses, before there is a buffer to write to.
                EXPECT_EQ(BitstreamError([&] { Mp4LayoutSize(lengthSize, units); }), "NALU length is too high");
                continue;
            }
            size_t const size = lengthSize ? Mp4LayoutSize(lengthSize, units) : AnnexBLayoutSize(units);
            std::vector<uint8_t> buffer(size + 16, kUntouched);
            uint8_t const* const end = lengthSize ? WriteMp4Layout(lengthSize, units, buffer.data())
                                                  : WriteAnnexBLayout(units, buffer.data());
            // The writers return the position after their last byte; for the empty list that is
            // the start of the buffer.
            ASSERT_EQ(end, buffer.data() + size);
            EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(),
                                    [](uint8_t b) { return b == kUntouched; }));
            std::vector<NALU> back;
            // Splits only the planned size, so the spare bytes are not read as units.
            if (lengthSize)
                FindMP4Nalus(buffer.data(), size, back, lengthSize);
            else
                FindAnnexBNalus(buffer.data(), size, back);
            EXPECT_EQ(ToHex(back), ToHex(units));
        }
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
