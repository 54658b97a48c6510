/*
 * Checks the bytes, bit counts and errors of H26xBitstreamBuilder, which collects bit fields in a
 * register and moves them to a byte buffer. Each test drives a builder through appends, usually
 * ends with Flush or FinishNALU so that no bits stay pending, and compares the output as hex or as
 * a string of bits. The order matters, because the builder refuses to show its bytes while bits
 * are pending. Between BeginNALU and the end of the unit, a builder constructed with true also
 * inserts emulation prevention bytes; copied units and start codes pass unchanged. Expected
 * failures are compared by their message text.
 */
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"

#include "Proc/CodecParsers/BitsReader.h"

#include "TestSupport.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <random>
#include <string>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;
using Testing::ToHex;

// Call this with an empty register: both data() and BytesInBuffer() throw while bits are pending,
// so a forgotten Flush shows up as an exception rather than as missing bytes.
std::string Written(H26xBitstreamBuilder const& builder) {
    return ToHex(builder.data(), builder.BytesInBuffer());
}

// The builder's bytes as a string of bits, cut to the bits it says it wrote.
std::string WrittenBits(H26xBitstreamBuilder const& builder) {
    // Bits are taken from the highest of each byte down, the order in which they were written. The
    // cut drops the padding of Flush: after three bits 101 the buffer holds A0, and BitsInBuffer()
    // of 3 leaves "101".
    std::string bits;
    for (uint64_t i = 0; i < builder.BytesInBuffer(); ++i)
        for (int b = 7; b >= 0; --b)
            bits += ((builder.data()[i] >> b) & 1) ? '1' : '0';
    return bits.substr(0, builder.BitsInBuffer());
}

TEST(H26xBitstreamBuilder, NewBuilderIsEmptyOverZeroBytes) {
    H26xBitstreamBuilder builder(true);
    EXPECT_EQ(builder.BytesInBuffer(), 0u);
    EXPECT_EQ(builder.BitsInBuffer(), 0u);
    // Reads past BytesInBuffer(), which is 0 here: a new builder already owns at least 4096
    // readable bytes, all zero.
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(builder.data()[i], 0) << i;
}

// A model of the register: random field widths, from 0 to 64 bits, written
// one after the other must come out as the concatenation of their low bits,
// whichever way they straddle the 64-bit register.
TEST(H26xBitstreamBuilder, FieldsOfAnyWidthConcatenateAcrossTheRegister) {
    // The fixed seed repeats the same fields on every run, so a failing round can be reproduced.
    std::mt19937_64 random(7);
    for (int round = 0; round < 50; ++round) {
        H26xBitstreamBuilder builder(false);
        std::string expected;
        for (int field = 0; field < 40; ++field) {
            // Modulo 65 includes both edges: 0 must add nothing and 64 fills a whole register. The
            // value keeps its random bits above nbits, so the builder has to mask them off.
            size_t const nbits = random() % 65;
            uint64_t const value = random();
            builder.AppendU64(value, nbits);
            for (size_t i = nbits; i-- > 0;)
                expected += ((value >> i) & 1) ? '1' : '0';
        }
        // The total is rarely a multiple of 8; Flush pads the last byte, and WrittenBits cuts that
        // padding off again.
        builder.Flush();
        ASSERT_EQ(WrittenBits(builder), expected) << "round " << round;
    }
}

TEST(H26xBitstreamBuilder, FixedWidthEdges) {
    H26xBitstreamBuilder builder(false);
    // A width of 0 writes nothing even though the value has bits set, and the refused width of 65
    // leaves no trace either: the final string starts with the 1111 of the next append.
    builder.AppendU64(0xFFFF, 0);
    EXPECT_EQ(BitstreamError([&] { builder.AppendU64(1, 65); }), "Overflow error");
    builder.AppendU64(0x1FF, 4); // only the low bits count
    builder.AppendBit(false);
    builder.AppendBit(true);
    builder.Flush();
    EXPECT_EQ(WrittenBits(builder), "111101");
}

TEST(H26xBitstreamBuilder, ExpGolombCodes) {
    struct Case {
        // 64 bits wide so that one table can hold both 4294967294 for ue(v) and negative values
        // for se(v).
        int64_t value;
        bool isSigned;
        std::string bits;
    };
    std::string const zeros31(31, '0');
    // ue(v) writes value + 1 in binary after one zero fewer than it has digits: 3 becomes 4, or
    // 100, giving 00100. se(v) first maps positive v to 2v - 1 and the others to -2v, so 2 also
    // becomes 3 and shares that code. INT32_MAX maps to 4294967293, whose successor is 31 ones and
    // a zero; -INT32_MAX maps to 4294967294, the largest ue(v) in the table. Both of these take 63
    // bits.
    Case const cases[] = {
        {0, false, "1"},
        {1, false, "010"},
        {2, false, "011"},
        {3, false, "00100"},
        {4294967294, false, zeros31 + "1" + std::string(31, '1')},
        {0, true, "1"},
        {1, true, "010"},
        {-1, true, "011"},
        {2, true, "00100"},
        {INT32_MAX, true, zeros31 + "1" + std::string(30, '1') + "0"},
        {-INT32_MAX, true, zeros31 + "1" + std::string(31, '1')},
    };
    for (auto const& c : cases) {
        H26xBitstreamBuilder builder(false);
        if (c.isSigned)
            builder.AppendSE(static_cast<int32_t>(c.value));
        else
            builder.AppendUE(static_cast<uint32_t>(c.value));
        builder.Flush();
        EXPECT_EQ(WrittenBits(builder), c.bits) << (c.isSigned ? "se " : "ue ") << c.value;
    }
}

TEST(H26xBitstreamBuilder, ExpGolombReadsBackThroughTheReader) {
    // The two lists end at the same code number: 1073741824 maps to 2 * 1073741824 - 1 =
    // 2147483647, the largest unsigned entry, and -1073741823 maps to 2147483646.
    std::vector<uint32_t> unsignedValues{0, 1, 2, 6, 7, 254, 255, 65535, 1u << 20, 2147483646, 2147483647};
    std::vector<int32_t> signedValues{0, 1, -1, 127, -128, 1 << 20, -(1 << 20), 1073741824, -1073741823};
    H26xBitstreamBuilder builder(false);
    for (auto v : unsignedValues)
        builder.AppendUE(v);
    for (auto v : signedValues)
        builder.AppendSE(v);
    builder.Flush();
    // The codes follow each other without separators, so they must be read back in the order
    // written; one code of the wrong length would shift all the values after it.
    BitsReader reader(builder.data(), builder.BytesInBuffer());
    for (auto v : unsignedValues)
        EXPECT_EQ(reader.GetUEGolomb(), v);
    for (auto v : signedValues)
        EXPECT_EQ(reader.GetSEGolomb(), v);
}

// The second argument selects the header form. With it, one H.264 byte is written: 0, then 11 for
// 3, then 00111 for 7, which is 67. Without it, two HEVC bytes follow: 0, 100001 for 33, six zero
// bits and 001, which is 42 01. The 80 is the stop bit with its alignment.
TEST(H26xBitstreamBuilder, NalUnitHeaders) {
    H26xBitstreamBuilder h264(true);
    h264.BeginNALU(7, 3);
    h264.FinishNALU();
    EXPECT_EQ(Written(h264), "67 80");

    H26xBitstreamBuilder hevc(true);
    hevc.BeginNALU(33);
    hevc.FinishNALU();
    EXPECT_EQ(Written(hevc), "42 01 80");
}

TEST(H26xBitstreamBuilder, FinishNaluAlignsWithZeroBits) {
    H26xBitstreamBuilder builder(true);
    builder.BeginNALU(1, 2);
    builder.AppendU64(0b101, 3);
    builder.FinishNALU();
    // The payload 101, the stop bit 1 and four zero bits make 1011 0000, or B0. Unlike the padding
    // of Flush, these bits are counted: 16, not 12.
    EXPECT_EQ(Written(builder), "41 B0");
    EXPECT_EQ(builder.BitsInBuffer(), 16u);
    // A payload that ends on a byte boundary gets a whole stop byte.
    builder.BeginNALU(1, 2);
    builder.AppendU64(0xAB, 8);
    builder.FinishNALU();
    EXPECT_EQ(Written(builder), "41 B0 41 AB 80");
}

TEST(H26xBitstreamBuilder, EmulationPrevention) {
    struct Case {
        char const* what;
        bool emulationPrevention;
        bool insideUnit;
        char const* payload;
        char const* expected;
    };
    // A 03 goes in before a byte of 0 to 3 that follows two zeros. The count of zeros starts again
    // after it, so four zeros need one 03, not two; a following 04 needs none.
    Case const cases[] = {
        {"start code pattern", true, true, "00 00 01", "00 00 03 01"},
        {"zero run", true, true, "00 00 00 00", "00 00 03 00 00"},
        {"00 00 02 and 00 00 03", true, true, "00 00 02 00 00 03", "00 00 03 02 00 00 03 03"},
        {"larger byte after zeros", true, true, "00 00 04", "00 00 04"},
        {"off", false, true, "00 00 01 00 00 00", "00 00 01 00 00 00"},
        {"outside a unit", true, false, "00 00 01 00 00 00", "00 00 01 00 00 00"},
    };
    for (auto const& c : cases) {
        H26xBitstreamBuilder builder(c.emulationPrevention);
        if (c.insideUnit) {
            // The header byte is 01, so the zero run of the payload starts from nothing and is not
            // lengthened by the header.
            builder.BeginNALU(1, 0);
        }
        for (uint8_t byte : Hex(c.payload))
            builder.AppendU64(byte, 8);
        // Flush rather than FinishNALU, so that no stop byte follows the payload and the expected
        // strings hold just the escaped bytes.
        builder.Flush();
        std::string expected = c.expected;
        if (c.insideUnit)
            expected = "01 " + expected;
        EXPECT_EQ(Written(builder), expected) << c.what;
    }
}

TEST(H26xBitstreamBuilder, EmulationPreventionSeesBytesWrittenBeforeTheUnit) {
    // The zero run may start in a copied unit: an HEVC header 00 01 right after
    // it is escaped.
    H26xBitstreamBuilder builder(true);
    // The header 00 01 brings the third zero in a row, so 03 goes in before it; the run then
    // restarts and 01 stays as it is.
    auto const before = Hex("AA 00 00");
    builder.AppendNALU(NALU(before.data(), before.size()));
    builder.BeginNALU(0);
    builder.FinishNALU();
    EXPECT_EQ(Written(builder), "AA 00 00 03 00 01 80");
}

TEST(H26xBitstreamBuilder, FlushOutsideUnitPadsThePartialByte) {
    H26xBitstreamBuilder builder(true);
    builder.AppendU64(0b101, 3);
    builder.Flush();
    EXPECT_EQ(Written(builder), "A0");
    // The two counts differ on purpose: the padded byte is whole in the buffer, but just three
    // bits were asked for. The next bit opens a new byte instead of filling the padding, hence A0
    // 80.
    EXPECT_EQ(builder.BytesInBuffer(), 1u);
    EXPECT_EQ(builder.BitsInBuffer(), 3u);
    builder.AppendBit(true);
    builder.Flush();
    EXPECT_EQ(Written(builder), "A0 80");
}

TEST(H26xBitstreamBuilder, FlushInsideUnitNeedsWholeBytes) {
    H26xBitstreamBuilder builder(true);
    builder.BeginNALU(1, 0);
    builder.AppendU64(0, 4); // 12 bits pending with the header
    EXPECT_EQ(BitstreamError([&] { builder.Flush(); }),
              "Emulation prevention bytes only works on complete bytes being flushed");
}

TEST(H26xBitstreamBuilder, OperationsThatNeedAnEmptyRegister) {
    std::vector<uint8_t> const unit{0x65};
    // Even the two accessors are listed, since they would otherwise describe a buffer that lacks
    // the pending bits.
    std::pair<char const*, std::function<void(H26xBitstreamBuilder&)>> const operations[] = {
        {"AppendAnnexBStartCode", [](H26xBitstreamBuilder& b) { b.AppendAnnexBStartCode(); }},
        {"AppendNALU", [&](H26xBitstreamBuilder& b) { b.AppendNALU(NALU(unit.data(), unit.size())); }},
        {"BeginNALU H.264", [](H26xBitstreamBuilder& b) { b.BeginNALU(1, 0); }},
        {"BeginNALU HEVC", [](H26xBitstreamBuilder& b) { b.BeginNALU(1); }},
        {"BytesInBuffer", [](H26xBitstreamBuilder& b) { b.BytesInBuffer(); }},
        {"data", [](H26xBitstreamBuilder& b) { b.data(); }},
    };
    for (auto const& [name, operation] : operations) {
        H26xBitstreamBuilder builder(false);
        builder.AppendBit(true);
        EXPECT_EQ(BitstreamError([&] { operation(builder); }),
                  "Pending bits not yet written to the buffer, call FinishNALU() first.")
            << name;
        // The refused operation must leave the pending bit alone: flushing it afterwards gives
        // 1000 0000, with nothing added by the operation.
        builder.Flush();
        EXPECT_EQ(Written(builder), "80") << name;
    }
}

TEST(H26xBitstreamBuilder, ThrowsNameTheOperation) {
    // Flush is expected under the name FlushReg, where the check on whole bytes throws: 16 header
    // bits and one more make 17.
    std::pair<char const*, std::function<void(H26xBitstreamBuilder&)>> const operations[] = {
        {"AppendU64", [](H26xBitstreamBuilder& b) { b.AppendU64(0, 65); }},
        {"AppendAnnexBStartCode", [](H26xBitstreamBuilder& b) { b.AppendBit(true); b.AppendAnnexBStartCode(); }},
        {"BytesInBuffer", [](H26xBitstreamBuilder& b) { b.AppendBit(true); b.BytesInBuffer(); }},
        {"data", [](H26xBitstreamBuilder& b) { b.AppendBit(true); b.data(); }},
        {"BeginNALU", [](H26xBitstreamBuilder& b) { b.BeginNALU(0, 0); }},
        {"FlushReg", [](H26xBitstreamBuilder& b) { b.BeginNALU(1); b.AppendBit(true); b.Flush(); }},
    };
    for (auto const& [function, operation] : operations) {
        H26xBitstreamBuilder builder(true);
        try {
            operation(builder);
            ADD_FAILURE() << function << ": no throw";
        } catch (BitstreamException const& e) {
            // The function name must match exactly, while the file is searched for a part of its
            // path, as the leading directories depend on the build and the extension is left open.
            EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(e), function);
            EXPECT_NE(std::string(*boost::get_error_info<boost::throw_file>(e))
                          .find("Proc/CodecParsers/H26xBitstreamBuilder"),
                      std::string::npos);
        }
    }
}

TEST(H26xBitstreamBuilder, NalUnitTypeZeroIsRefusedInsideTheUnit) {
    H26xBitstreamBuilder builder(true);
    // The forbidden zero bit and nal_ref_idc 3 are written before the type is refused, leaving 011
    // in the register. Five more zero bits complete the byte 0110 0000, or 60, so that Flush
    // accepts it.
    EXPECT_EQ(BitstreamError([&] { builder.BeginNALU(0, 3); }), "Invalid NALU");
    // Three header bits are pending.
    EXPECT_TRUE(BitstreamError([&] { builder.BytesInBuffer(); }).has_value());
    builder.AppendU64(0, 5);
    builder.Flush();
    EXPECT_EQ(Written(builder), "60");
}

// Values a field cannot hold are refused before anything is written, instead
// of coming out as another value.
TEST(H26xBitstreamBuilder, ValuesTheFieldCannotHoldAreRefused) {
    // The limits follow the field widths: two bits for nal_ref_idc (0 to 3), five for the H.264
    // type (0 to 31), six for the HEVC type (0 to 63). UINT32_MAX plus one, and INT32_MIN once
    // mapped, no longer fit in 32 bits.
    std::pair<std::function<void(H26xBitstreamBuilder&)>, char const*> const cases[] = {
        {[](H26xBitstreamBuilder& b) { b.AppendUE(UINT32_MAX); }, "ue(v) value out of range"},
        {[](H26xBitstreamBuilder& b) { b.AppendSE(INT32_MIN); }, "se(v) value out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(5, 4); }, "nal_ref_idc out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(5, -1); }, "nal_ref_idc out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(32, 0); }, "nal_unit_type out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(-1, 0); }, "nal_unit_type out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(64); }, "nal_unit_type out of range"},
        {[](H26xBitstreamBuilder& b) { b.BeginNALU(-1); }, "nal_unit_type out of range"},
    };
    for (auto const& [operation, message] : cases) {
        H26xBitstreamBuilder builder(true);
        EXPECT_EQ(BitstreamError([&] { operation(builder); }), message);
        // That BytesInBuffer() returns at all also shows that no header bits are pending, in
        // contrast to type 0 above.
        EXPECT_EQ(builder.BytesInBuffer(), 0u) << message;
        EXPECT_EQ(builder.BitsInBuffer(), 0u) << message;
        // Not inside a unit: bytes come out unescaped.
        builder.AppendU64(0x000001, 24);
        // Had the refused BeginNALU entered the unit, this would come out as 00 00 03 01.
        builder.FlushReg();
        EXPECT_EQ(Written(builder), "00 00 01") << message;
    }
}

// A slice is closed with Flush (its data carries its own trailing bits); the
// start code of the next unit must not be escaped as if it were payload.
TEST(H26xBitstreamBuilder, FlushLeavesTheUnit) {
    H26xBitstreamBuilder builder(true);
    builder.BeginNALU(1, 2);
    builder.AppendU64(0x88, 8);
    builder.Flush();
    builder.AppendAnnexBStartCode();
    builder.BeginNALU(1, 2);
    builder.FinishNALU();
    // No stop byte follows 88, as Flush adds none; the second unit, closed by FinishNALU, gets its
    // 80.
    EXPECT_EQ(Written(builder), "41 88 00 00 00 01 41 80");
}

TEST(H26xBitstreamBuilder, StartCodesAndCopiedUnitsAreNeverEscaped) {
    H26xBitstreamBuilder builder(true);
    auto const unit = Hex("65 00 00 01 00 00 00");
    builder.AppendAnnexBStartCode();
    builder.AppendNALU(NALU(unit.data(), unit.size()));
    builder.AppendAnnexBStartCode();
    builder.AppendNALU(NALU());
    // The copied unit keeps its 00 00 01 without a 03, even with emulation prevention on: its
    // bytes are taken as already in their final form. The empty unit adds nothing, so the total is
    // 4 + 7 + 4 = 15 bytes.
    EXPECT_EQ(Written(builder), "00 00 00 01 65 00 00 01 00 00 00 00 00 00 01");
    EXPECT_EQ(builder.BitsInBuffer(), 8u * 15);
}

TEST(H26xBitstreamBuilder, EveryCopiedUnitCountsTheBitsAsWholeBytes) {
    // A partial byte flushed before the copy counts its real bits until a copy
    // follows; an empty unit is a copy like any other.
    auto const unit = Hex("41 BB");
    struct Case {
        char const* name;
        NALU copied;
        uint64_t bytes;
    } const cases[] = {
        {"empty unit", NALU(), 1},
        {"two-byte unit", NALU(unit.data(), unit.size()), 3},
    };
    // Both copies start from one byte that counts 3 bits. The empty unit raises the count to 8,
    // the two-byte unit to 24.
    for (auto const& c : cases) {
        H26xBitstreamBuilder builder(false);
        builder.AppendU64(0b101, 3);
        builder.Flush();
        ASSERT_EQ(builder.BitsInBuffer(), 3u) << c.name;
        builder.AppendNALU(c.copied);
        EXPECT_EQ(builder.BytesInBuffer(), c.bytes) << c.name;
        EXPECT_EQ(builder.BitsInBuffer(), 8 * c.bytes) << c.name;
    }
}

TEST(H26xBitstreamBuilder, GrowsPastItsFirstBuffer) {
    // Through the register, with and without emulation prevention, and by copy.
    for (bool emulationPrevention : {false, true}) {
        H26xBitstreamBuilder builder(emulationPrevention);
        builder.BeginNALU(1, 0);
        // The values run from 4 to 254, so no zero run arises and both modes must give the same
        // 5002 bytes: the header, 5000 payload bytes and the stop byte.
        for (int i = 0; i < 5000; ++i)
            builder.AppendU64(static_cast<uint64_t>(i % 251 + 4), 8);
        builder.FinishNALU();
        ASSERT_EQ(builder.BytesInBuffer(), 5002u);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(builder.data()[1 + i], i % 251 + 4) << i;
        EXPECT_EQ(builder.data()[5001], 0x80);
    }
    std::vector<uint8_t> big(10000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    H26xBitstreamBuilder builder(true);
    builder.AppendNALU(NALU(big.data(), big.size()));
    // A short copy after the large one: the first 10000 bytes must still be intact behind it.
    builder.AppendNALU(NALU(big.data(), 3));
    ASSERT_EQ(builder.BytesInBuffer(), 10003u);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), builder.data()));
    EXPECT_EQ(builder.BitsInBuffer(), 8u * 10003);
}

TEST(H26xBitstreamBuilder, ResetGoesBackToTheConstructedState) {
    H26xBitstreamBuilder builder(true);
    builder.BeginNALU(1, 0);
    // Reset comes with 20 bits pending inside a unit, a state in which Flush would throw.
    // Afterwards the counts can be read again, so the register was emptied too.
    builder.AppendU64(0, 12);
    builder.Reset();
    EXPECT_EQ(builder.BytesInBuffer(), 0u);
    EXPECT_EQ(builder.BitsInBuffer(), 0u);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(builder.data()[i], 0) << i;
    // Emulation prevention is kept.
    builder.BeginNALU(1, 0);
    builder.AppendU64(0x000001, 24);
    builder.FinishNALU();
    EXPECT_EQ(Written(builder), "01 00 00 03 01 80");
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
