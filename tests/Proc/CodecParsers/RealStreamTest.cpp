// x264 and x265 streams (tools/make_bitstream_fixtures.sh), scanned as Annex B
// and as the length-prefixed samples of ffmpeg's MP4 muxer, against what
// ffmpeg's trace_headers and MP4 muxer report about them.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers {
namespace {

// One NAL unit as the fixture's text file lists it: the numeric unit type and the size in bytes,
// which is compared with NALU::size().
struct ExpectedUnit {
    int type;
    size_t size;
};

// One packet in both framings. The two sizes can differ for the same units, since a three-byte
// start code takes one byte less than a four-byte length: a single 10-byte unit may take 13 bytes
// as Annex B and 14 as a sample.
struct ExpectedPacket {
    size_t annexBSize;
    size_t mp4Size;
    std::vector<ExpectedUnit> units;
};

// The packets lie back to back in both buffers, so the start of a packet is the sum of the sizes
// before it. The tests walk the buffers that way.
struct Fixture {
    bool hevc = false;
    std::vector<uint8_t> annexB;
    std::vector<uint8_t> lengthPrefixed;
    std::vector<ExpectedPacket> packets;
};

std::vector<uint8_t> ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    // The function returns a value, so the check can't be a fatal one. A file that doesn't open is
    // reported here and reads as empty, and the size totals in SetUp then stop the test.
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the two binary forms and the text list of one fixture. In the list a "packet" line opens a
// packet and each "unit" line goes to the latest one; lines of other kinds, and units before the
// first packet, are skipped.
Fixture Load(std::string const& name) {
    std::string const base = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/" + name;
    Fixture f;
    // A prefix test: rfind with position 0 can match only at the start of the name.
    f.hevc = name.rfind("hevc", 0) == 0;
    f.annexB = ReadFile(base + ".annexb");
    f.lengthPrefixed = ReadFile(base + ".lp");
    std::ifstream in(base + ".txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "packet") {
            ExpectedPacket p{};
            words >> p.annexBSize >> p.mp4Size;
            f.packets.push_back(p);
        } else if (kind == "unit" && !f.packets.empty()) {
            ExpectedUnit u{};
            words >> u.type >> u.size;
            f.packets.back().units.push_back(u);
        }
    }
    return f;
}

int TypeOf(Fixture const& f, NALU const& unit) {
    return f.hevc ? HEVC::NalUnitType(unit) : H264::NalUnitType(unit);
}

void ExpectUnits(Fixture const& f, std::vector<NALU> const& found, std::vector<ExpectedUnit> const& expected,
                 std::string const& what) {
    // The fatal check leaves this helper before the loop could index past the shorter list. It
    // doesn't end the calling test, which goes on to its next check.
    ASSERT_EQ(found.size(), expected.size()) << what;
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(TypeOf(f, found[i]), expected[i].type) << what << " unit " << i;
        EXPECT_EQ(found[i].size(), expected[i].size) << what << " unit " << i;
    }
}

class RealStream : public ::testing::TestWithParam<char const*> {
protected:
    // Checks the fixture against itself first: the packet sizes must add up to exactly the length
    // of each buffer. The tests advance raw pointers by these sizes, so a mismatch would take them
    // past the end. A fatal failure here keeps the test body from running.
    void SetUp() override {
        m_f = Load(GetParam());
        ASSERT_FALSE(m_f.packets.empty());
        size_t annexB = 0, mp4 = 0;
        for (auto const& p : m_f.packets) {
            annexB += p.annexBSize;
            mp4 += p.mp4Size;
        }
        ASSERT_EQ(annexB, m_f.annexB.size());
        ASSERT_EQ(mp4, m_f.lengthPrefixed.size());
    }
    Fixture m_f;
};

INSTANTIATE_TEST_SUITE_P(X264AndX265, RealStream,
                         ::testing::Values("h264_1slice", "h264_4slices_aud", "hevc_1slice", "hevc_3slices"));

// ffmpeg's parsers cut some packets between the zero_byte of a four-byte
// start code and its 00 00 01; the zero then ends the packet, and with it the
// packet's last unit (the last unit runs to the end of the data). Scanned as
// one stream the zero is part of the start code and the unit is one byte
// shorter, as H.264/H.265 Annex B have it.
std::vector<ExpectedUnit> WholeStreamUnits(Fixture const& f) {
    std::vector<ExpectedUnit> all;
    size_t offset = 0;
    for (size_t i = 0; i < f.packets.size(); ++i) {
        all.insert(all.end(), f.packets[i].units.begin(), f.packets[i].units.end());
        offset += f.packets[i].annexBSize;
        // The bound is tested first: after the last packet offset equals the stream size, so no
        // byte there is read. Before that, a zero ending this packet and 00 00 01 opening the next
        // form one four-byte start code. A last unit listed with 10 bytes is then expected with 9.
        bool const splitCode = offset + 3 <= f.annexB.size() && f.annexB[offset - 1] == 0 && f.annexB[offset] == 0 &&
                               f.annexB[offset + 1] == 0 && f.annexB[offset + 2] == 1;
        if (splitCode && !all.empty())
            --all.back().size;
    }
    return all;
}

TEST_P(RealStream, AnnexBScanFindsTheUnitsFfmpegReports) {
    std::vector<NALU> fast, reference;
    FindAnnexBNalus(m_f.annexB.data(), m_f.annexB.size(), fast);
    FindAnnexBNalusReference(m_f.annexB.data(), m_f.annexB.size(), reference);
    ExpectUnits(m_f, fast, WholeStreamUnits(m_f), "whole stream");
    EXPECT_EQ(fast, reference);
}

// As the video encoder does with one packet's payload.
TEST_P(RealStream, EachPacketScansToItsOwnUnits) {
    // Each scan sees only its own packet, so the listed sizes apply as they are, without the
    // correction WholeStreamUnits makes.
    uint8_t const* packet = m_f.annexB.data();
    for (size_t i = 0; i < m_f.packets.size(); ++i) {
        std::vector<NALU> units, reference;
        FindAnnexBNalus(packet, m_f.packets[i].annexBSize, units);
        FindAnnexBNalusReference(packet, m_f.packets[i].annexBSize, reference);
        ExpectUnits(m_f, units, m_f.packets[i].units, "packet " + std::to_string(i));
        EXPECT_EQ(units, reference);
        packet += m_f.packets[i].annexBSize;
    }
}

TEST_P(RealStream, LengthPrefixedSamplesGiveTheSameUnits) {
    // Scanned packet by packet and not as one stream, so that a zero at the end of a packet stays
    // in its last unit, as it does in the samples. The scan appends, so the list grows across the
    // packets.
    std::vector<NALU> annexB;
    uint8_t const* packet = m_f.annexB.data();
    for (auto const& p : m_f.packets) {
        FindAnnexBNalus(packet, p.annexBSize, annexB);
        packet += p.annexBSize;
    }

    std::vector<NALU> samples;
    uint8_t const* sample = m_f.lengthPrefixed.data();
    for (size_t i = 0; i < m_f.packets.size(); ++i) {
        // FindMP4Nalus appends too; the count before the call marks where this sample's units
        // begin.
        size_t const before = samples.size();
        FindMP4Nalus(sample, m_f.packets[i].mp4Size, samples, 4);
        std::vector<NALU> const units(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end());
        ExpectUnits(m_f, units, m_f.packets[i].units, "sample " + std::to_string(i));
        sample += m_f.packets[i].mp4Size;
    }
    // Counts and sizes are settled with fatal checks first, so the memcmp below never reads beyond
    // the shorter unit.
    ASSERT_EQ(samples.size(), annexB.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i].size(), annexB[i].size()) << i;
        EXPECT_EQ(std::memcmp(samples[i].begin, annexB[i].begin, annexB[i].size()), 0) << "bytes of unit " << i;
    }

    // The samples back to back are one valid length-prefixed walk too.
    std::vector<NALU> all;
    FindMP4Nalus(m_f.lengthPrefixed.data(), m_f.lengthPrefixed.size(), all, 4);
    EXPECT_EQ(all, samples);
}

TEST_P(RealStream, SliceUnitsAreRecognised) {
    std::vector<NALU> units;
    FindAnnexBNalus(m_f.annexB.data(), m_f.annexB.size(), units);
    size_t slices = 0;
    for (auto const& unit : units) {
        int const type = TypeOf(m_f, unit);
        if (m_f.hevc) {
            // Two sources must agree: the set of VCL types, and the HEVC numbering, which puts the
            // VCL units below 32.
            bool const vcl = HEVCVclNalUnitTypes.count(type) != 0;
            EXPECT_EQ(vcl, type < 32) << HEVC::NalUnitTypeName(type);
            slices += vcl;
            if (HEVC::IsIDR(type)) {
                EXPECT_TRUE(HEVC::IsIRAP(type));
            }
        } else if (H264::IsSlice(type)) {
            ++slices;
            int const sliceType = H264::GetSliceType(unit);
            EXPECT_GE(sliceType, 0);
            if (H264::IsIDR(type)) {
                EXPECT_EQ(sliceType, 2);
                EXPECT_EQ(H264::NaluToString(unit), "IDR [I]");
            }
        } else {
            // A unit that isn't a slice gives -1 as its slice type, and its text is then the bare
            // type name, without a bracketed slice letter.
            EXPECT_EQ(H264::GetSliceType(unit), -1);
            EXPECT_EQ(H264::NaluToString(unit), H264::NalUnitTypeName(type));
        }
    }
    // A lower bound only: every packet carries at least one slice, and the fixtures with several
    // slices per picture give more.
    EXPECT_GE(slices, m_f.packets.size());
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
