#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <span>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;
using Testing::ToHex;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Detail::AnnexBScanKernel;

struct Scanner {
    char const* name;
    std::function<void(uint8_t const*, size_t, std::vector<NALU>&)> scan;
    std::optional<AnnexBScanKernel> kernel; // the instruction set it needs
};

Scanner WithKernel(char const* name, AnnexBScanKernel kernel) {
    return {name,
            [kernel](uint8_t const* data, size_t size, std::vector<NALU>& out) {
                Detail::FindAnnexBNalusWith(kernel, data, size, out);
            },
            kernel};
}

// The scan that writes 4-byte lengths as it goes, on one kernel (none: as
// callers get it). Its units are the scanner's result; the bytes it writes
// are checked against the units written afterwards. With room for any input
// (every unit and its code take four bytes or more, and a unit grows by one
// at most) it must write; with just the data's size it may stop, but what it
// writes must still be right. Each buffer is exactly its capacity long, so
// that the address sanitizer sees a write past it.
void ScanWritingLengths(std::optional<AnnexBScanKernel> kernel, uint8_t const* data, size_t size,
                        std::vector<NALU>& out) {
    auto const scan = [&](std::vector<NALU>& units, size_t capacity) {
        auto const buffer = std::make_unique<uint8_t[]>(capacity);
        std::optional<size_t> const written =
            kernel ? Detail::FindAnnexBNalusWritingLengthsWith(*kernel, data, size, units, buffer.get(), capacity)
                   : FindAnnexBNalusWritingLengths(data, size, units, buffer.get(), capacity);
        return written ? std::optional(std::vector<uint8_t>(buffer.get(), buffer.get() + *written)) : std::nullopt;
    };
    size_t const before = out.size();
    std::optional<std::vector<uint8_t>> const roomy = scan(out, size + size / 4 + 4);
    std::span<NALU const> const found(out.data() + before, out.size() - before);
    std::vector<uint8_t> expected(Mp4LayoutSize(4, found));
    WriteMp4Layout(4, found, expected.data());
    ASSERT_TRUE(roomy.has_value());
    EXPECT_EQ(ToHex(roomy->data(), roomy->size()), ToHex(expected.data(), expected.size()));

    std::vector<NALU> tightUnits;
    std::optional<std::vector<uint8_t>> const tight = scan(tightUnits, size);
    EXPECT_TRUE(std::equal(tightUnits.begin(), tightUnits.end(), found.begin(), found.end()));
    if (tight) {
        EXPECT_EQ(ToHex(tight->data(), tight->size()), ToHex(expected.data(), expected.size()));
    }
}

Scanner WritingLengths(char const* name, std::optional<AnnexBScanKernel> kernel) {
    return {name,
            [kernel](uint8_t const* data, size_t size, std::vector<NALU>& out) {
                ScanWritingLengths(kernel, data, size, out);
            },
            kernel};
}

// The scanner as callers get it, the reference, and the fast scanner on each
// instruction set it has (only some of them run on a given processor); each
// also as the scan that writes what it finds.
std::vector<Scanner> const kScanners = {
    {"Fast", &FindAnnexBNalus, std::nullopt},
    {"Reference", &FindAnnexBNalusReference, std::nullopt},
    WithKernel("Portable", AnnexBScanKernel::Portable),
    WithKernel("Sse2", AnnexBScanKernel::Sse2),
    WithKernel("Avx2", AnnexBScanKernel::Avx2),
    WithKernel("Avx512", AnnexBScanKernel::Avx512),
    WithKernel("Avx512Vbmi2", AnnexBScanKernel::Avx512Vbmi2),
    WritingLengths("WritingFast", std::nullopt),
    WritingLengths("WritingPortable", AnnexBScanKernel::Portable),
    WritingLengths("WritingSse2", AnnexBScanKernel::Sse2),
    WritingLengths("WritingAvx2", AnnexBScanKernel::Avx2),
    WritingLengths("WritingAvx512", AnnexBScanKernel::Avx512),
    WritingLengths("WritingAvx512Vbmi2", AnnexBScanKernel::Avx512Vbmi2),
};

class AnnexBScanners : public ::testing::TestWithParam<Scanner> {
protected:
    void SetUp() override {
        if (GetParam().kernel && !Detail::IsAnnexBScanKernelAvailable(*GetParam().kernel))
            GTEST_SKIP() << GetParam().name << " is not available on this processor";
    }
    void Scan(uint8_t const* data, size_t size, std::vector<NALU>& out) const { GetParam().scan(data, size, out); }
};

INSTANTIATE_TEST_SUITE_P(AllScanners, AnnexBScanners, ::testing::ValuesIn(kScanners),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_P(AnnexBScanners, BoundaryRules) {
    struct Case {
        char const* data;
        std::vector<std::string> units;
    };
    std::vector<Case> const cases = {
        {"00 00 00 01 65 AA 00 00 00 01 41 BB", {"65 AA", "41 BB"}},
        {"00 00 01 65 AA 00 00 01 41", {"65 AA", "41"}},                       // three-byte codes drop nothing
        {"65 AA 00 00 01 41 BB", {"41 BB"}},                                   // bytes before the first code are lost
        {"00 00 01 65 00 00 00 00 01 41", {"65 00", "41"}},                    // one zero dropped, one stays
        {"00 00 01 65 00 00 00 00 00 01 41", {"65 00 00", "41"}},
        {"00 00 01 65 AA 00 00", {"65 AA 00 00"}},                             // trailing zeros belong to the last unit
        {"00 00 01 00 00 01 00 00 01 65", {"65"}},                             // empty payloads give nothing
        {"00 00 00 01 00 00 00 01 65", {"65"}},
        {"65 AA BB", {}},
        {"00 00 01", {}},
        {"00 00 00 01", {}},
        {"00 00", {}},
        {"00", {}},
        {"00 00 01 65 00 00 03 01 00 00 01 41", {"65 00 00 03 01", "41"}},     // emulation prevention stays
        {"00 00 01 01 00 00 01 01", {"01", "01"}},
        {"00 00 01 65 00 00 02 00 00 01", {"65 00 00 02"}},                    // code at the very end
        {"00 00 00 00 00 00 01 67 42", {"67 42"}},                             // leading zeros before the first code
    };
    for (auto const& c : cases) {
        auto const data = Hex(c.data);
        std::vector<NALU> out;
        Scan(data.data(), data.size(), out);
        EXPECT_THAT(ToHex(out), ElementsAreArray(c.units)) << c.data;
        for (auto const& unit : out) {
            EXPECT_GE(unit.begin, data.data());
            EXPECT_LE(unit.end, data.data() + data.size());
        }
    }
}

TEST_P(AnnexBScanners, EmptyDataAndNullPointer) {
    std::vector<NALU> out;
    Scan(nullptr, 0, out);
    EXPECT_THAT(out, IsEmpty());
}

TEST_P(AnnexBScanners, AppendsAfterUnitsAlreadyThere) {
    auto const first = Hex("00 00 01 65 AA");
    auto const second = Hex("00 00 00 01 41 00 00 01 06");
    std::vector<NALU> out;
    Scan(first.data(), first.size(), out);
    Scan(second.data(), second.size(), out);
    EXPECT_THAT(ToHex(out), ElementsAre("65 AA", "41", "06"));
}

// Builds data in which start codes, zero runs and emulation prevention are
// frequent, across the 64-byte blocks of the vector scan and its tail.
std::vector<uint8_t> StartCodeRichData(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> data;
    while (data.size() < size) {
        switch (rng() % 6) {
        case 0: data.insert(data.end(), {0, 0, 1}); break;
        case 1: data.insert(data.end(), {0, 0, 0, 1}); break;
        case 2: data.insert(data.end(), rng() % 5, 0); break;
        case 3: data.push_back(static_cast<uint8_t>(rng() % 3)); break;
        default: {
            size_t const n = rng() % 80;
            for (size_t i = 0; i < n; ++i)
                data.push_back(static_cast<uint8_t>(rng()));
        }
        }
    }
    data.resize(size);
    return data;
}

TEST_P(AnnexBScanners, EqualsReferenceOnStartCodeRichData) {
    std::mt19937 rng(7);
    for (int round = 0; round < 4000; ++round) {
        size_t const size = round < 400 ? static_cast<size_t>(round) : 1 + rng() % 2000;
        auto const data = StartCodeRichData(rng, size + 16);
        size_t const offset = rng() % 16; // every alignment of the buffer start
        std::vector<NALU> fast, reference;
        Scan(data.data() + offset, size, fast);
        FindAnnexBNalusReference(data.data() + offset, size, reference);
        ASSERT_EQ(fast, reference) << "round " << round << " size " << size << " offset " << offset;
    }
}

TEST_P(AnnexBScanners, StartCodeOnEveryBlockBoundary) {
    // A code at each position around 64-byte block edges, alone in zeros or
    // in 0xFF, so that a match split over two blocks cannot hide.
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        for (size_t size : {66u, 67u, 130u, 200u, 450u, 700u}) {
            for (size_t at = 0; at + 3 <= size; ++at) {
                std::vector<uint8_t> data(size, fill);
                data[at] = 0;
                data[at + 1] = 0;
                data[at + 2] = 1;
                std::vector<NALU> fast, reference;
                Scan(data.data(), data.size(), fast);
                FindAnnexBNalusReference(data.data(), data.size(), reference);
                ASSERT_EQ(fast, reference) << "fill " << int(fill) << " size " << size << " at " << at;
                ASSERT_EQ(fast.size(), at + 3 < size ? 1u : 0u);
            }
        }
    }
}

TEST_P(AnnexBScanners, DenseStartCodes) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 1000; ++i)
        data.insert(data.end(), {0, 0, 1, static_cast<uint8_t>(0x41 + i % 3)});
    std::vector<NALU> out;
    Scan(data.data(), data.size(), out);
    ASSERT_EQ(out.size(), 1000u);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].begin, data.data() + 4 * i + 3);
        EXPECT_EQ(out[i].size(), 1u);
    }
}

// Codes so dense that blocks hold many of them, in the shapes that decide how
// a block's units are written: many per block (more than eight, sixteen),
// four-byte codes, empty units three or four bytes on, and few per block.
// Repeated over a few kilobytes and scanned at every alignment.
TEST_P(AnnexBScanners, DenseCodesOfEveryShapeEqualReference) {
    char const* const patterns[] = {
        "00 00 01 41",                         // 16 per block
        "00 00 01",                            // all units empty
        "00 00 01 41 00 00 01",                // an empty unit every other code
        "00 00 00 01 41",                      // four-byte codes, about 13 per block
        "00 00 01 00 00 00 01 41",             // a four-byte code right after a code: empty
        "00 00 01 41 42",                      // about 13 per block
        "00 00 01 41 42 43 44 45 46",          // about 7 per block
        "00 00 01 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53", // 3 per block
        "00 00 01 41 00",                      // zero after the unit, dropped before the next code
        "00 00 01 41 00 00",                   // two zeros: one dropped, one kept
        "00 00 01 41 00 00 01 42 42 00 00 00 01 43 43 43", // mixed lengths
    };
    for (char const* pattern : patterns) {
        auto const unit = Hex(pattern);
        std::vector<uint8_t> data(64);
        while (data.size() < 4096 + 64)
            data.insert(data.end(), unit.begin(), unit.end());
        for (size_t offset = 0; offset < 64; ++offset) {
            size_t const size = data.size() - 64 - offset % 7; // and a ragged tail
            std::vector<NALU> fast, reference;
            Scan(data.data() + offset, size, fast);
            FindAnnexBNalusReference(data.data() + offset, size, reference);
            ASSERT_EQ(fast, reference) << pattern << " offset " << offset;
        }
    }
}

// Long buffers run a loop that reads ahead and, for its last stretch, one
// that does not; buffers cut at every length around the point where one hands
// over to the other, with codes everywhere, must not lose or add a unit.
TEST_P(AnnexBScanners, LongBuffersAroundTheReadAheadEnd) {
    std::mt19937 rng(11);
    auto const data = StartCodeRichData(rng, 8192 + 1024);
    for (size_t offset : {0u, 1u, 33u, 63u}) {
        for (size_t size = 8192 + 64; size < 8192 + 448 && offset + size <= data.size(); ++size) {
            std::vector<NALU> fast, reference;
            Scan(data.data() + offset, size, fast);
            FindAnnexBNalusReference(data.data() + offset, size, reference);
            ASSERT_EQ(fast, reference) << "offset " << offset << " size " << size;
        }
    }
}

// Many units, appended after units already there and into a vector with room
// to spare (which the scanner may ask the processor to fetch ahead of use):
// every unit is in order, and nothing is left over past the last one.
TEST_P(AnnexBScanners, ManyUnitsAppendAfterExistingOnes) {
    std::vector<uint8_t> data;
    for (int i = 0; i < 20000; ++i)
        data.insert(data.end(), {0, 0, 1, static_cast<uint8_t>(0x41 + i % 5), static_cast<uint8_t>(0x80 | i)});
    for (size_t spare : {size_t{0}, size_t{100000}}) {
        std::vector<NALU> out(3, NALU(data.data(), 1));
        out.reserve(out.size() + spare);
        Scan(data.data(), data.size(), out);
        ASSERT_EQ(out.size(), 3u + 20000u) << "spare " << spare;
        EXPECT_EQ(out[2], NALU(data.data(), 1));
        for (size_t i = 0; i < 20000; ++i)
            ASSERT_EQ(out[3 + i], NALU(data.data() + 5 * i + 3, 2)) << "unit " << i << " spare " << spare;
    }
}

TEST(FindMP4Nalus, LengthPrefixedWalk) {
    struct Case {
        char const* data;
        size_t lengthSize;
        std::vector<std::string> units;
        std::optional<std::string> error;
    };
    std::vector<Case> const cases = {
        {"00 00 00 02 65 AA 00 00 00 01 41", 4, {"65 AA", "41"}, std::nullopt},
        {"02 65 AA", 1, {"65 AA"}, std::nullopt},
        {"00 02 65 AA 00 01 41", 2, {"65 AA", "41"}, std::nullopt},
        {"00 00 03 65 AA BB", 3, {"65 AA BB"}, std::nullopt},
        {"", 4, {}, std::nullopt},
        {"00 00 00 00 65", 4, {}, "The MP4 packet contains zero NALU length"},
        {"00 00 00 05 65 AA", 4, {}, "End of stream"},
        {"00 00 00 01 41 00 00", 4, {"41"}, "End of stream"}, // dangling length field; the unit before stays
        {"00 00 00", 4, {}, "End of stream"},
        {"01 41 00", 1, {"41"}, "The MP4 packet contains zero NALU length"},
        {"FF FF FF FF 65", 4, {}, "End of stream"},
        {"02 65 AA", 0, {}, "Invalid NALU length size"},
        {"02 65 AA", 5, {}, "Invalid NALU length size"},
        {"", 8, {}, "Invalid NALU length size"},
    };
    for (auto const& c : cases) {
        auto const data = Hex(c.data);
        std::vector<NALU> out;
        EXPECT_EQ(BitstreamError([&] { FindMP4Nalus(data.data(), data.size(), out, c.lengthSize); }), c.error)
            << c.data << " / " << c.lengthSize;
        EXPECT_THAT(ToHex(out), ElementsAreArray(c.units)) << c.data << " / " << c.lengthSize;
    }
}

TEST(FindMP4Nalus, AppendsAfterUnitsAlreadyThere) {
    auto const data = Hex("01 41");
    std::vector<NALU> out(1, NALU(data.data(), 1));
    FindMP4Nalus(data.data(), data.size(), out, 1);
    EXPECT_THAT(ToHex(out), ElementsAre("01", "41"));
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
