/*
 * Checks BitsReader in two ways: against a slow model that walks a vector of single bits, and
 * against tables of hand-worked cases for the edges. In most of these tests a reader call goes
 * through Outcome, which folds a returned value or a BitstreamException's description into one
 * variant, and Describe turns that variant into text, so values and errors compare alike. The
 * position is taken as SizeInBits() minus BitsLeft(), and it is checked after failing calls too,
 * because how far a failed read moved is part of the contract. SetNoThrowAtEnd switches reads past
 * the end from throwing to giving 0, so it is set before the operation under test. Further tests
 * cover the data attached to the exception and what copies and moves do with the bytes.
 */
#include "Proc/CodecParsers/BitsReader.h"

#include "TestSupport.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/throw_exception.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <variant>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Bits;
using Testing::Hex;

TEST(BitstreamException, WhatIsFixedAndMessageTravelsAsDescription) {
    // With no bytes at all, a read of a single bit already passes the end, so this is the smallest
    // way to provoke the error.
    BitsReader reader(nullptr, 0);
    try {
        reader.GetBits<uint8_t>(1);
        FAIL() << "no throw";
    } catch (std::exception const& e) {
        EXPECT_STREQ(e.what(), "Bitstream exception");
        // The handler catches std::exception, so these casts test the dynamic type of what was
        // thrown. They are ASSERTs where a later line depends on the pointer: boostException is
        // dereferenced below and a null must stop the test first.
        auto const* bitstream = dynamic_cast<BitstreamException const*>(&e);
        ASSERT_NE(bitstream, nullptr);
        ASSERT_NE(dynamic_cast<Orvane::Exception const*>(&e), nullptr);
        auto const* boostException = dynamic_cast<boost::exception const*>(&e);
        ASSERT_NE(boostException, nullptr);
        EXPECT_EQ(*boost::get_error_info<Orvane::DescriptionInfo>(*boostException), "End of stream");
        EXPECT_NE(boost::get_error_info<Orvane::CallStackInfo>(*boostException), nullptr);
        // The location is the test inside the reader, not the throw idiom.
        EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(*boostException), "ShowBits");
        // The file is matched by a fragment because the recorded path can start with whatever
        // directory the build used.
        EXPECT_NE(std::string(*boost::get_error_info<boost::throw_file>(*boostException))
                      .find("Proc/CodecParsers/BitsReader"),
                  std::string::npos);
    }
}

TEST(BitstreamException, ThrowFunctionNamesTheOperation) {
    struct Case {
        char const* function;
        std::function<void(BitsReader&)> op;
    };
    // The first two names differ from the method called: GetBits1 and GetBytes report the peeking
    // function they read through, ShowBits1 and ShowBytes. Moving the end test into the advancing
    // functions would change these names. SkipBits and GetUEGolomb report themselves.
    std::vector<Case> const cases = {
        {"ShowBits1", [](BitsReader& r) { r.GetBits1(); }},
        {"ShowBytes", [](BitsReader& r) { r.GetBytes(1); }},
        {"SkipBits", [](BitsReader& r) { r.SkipBits(1); }},
        {"GetUEGolomb", [](BitsReader& r) { r.GetUEGolomb(); }},
    };
    for (auto const& c : cases) {
        // Each case gets its own empty reader, so no operation sees a position left by the one
        // before.
        BitsReader reader(nullptr, 0);
        try {
            c.op(reader);
            ADD_FAILURE() << c.function << ": no throw";
        } catch (BitstreamException const& e) {
            EXPECT_STREQ(*boost::get_error_info<boost::throw_function>(e), c.function);
        }
    }
}

// A bit-by-bit model of the reader, written straight from the rules, that the
// real reader (which reads words and counts leading zeros) must agree with.
class ModelReader {
public:
    using Result = std::variant<int64_t, std::string>;

    // Bits are stored most significant first, one element per bit, so m_pos can index them
    // directly. 0xA5 becomes 1,0,1,0,0,1,0,1.
    ModelReader(std::vector<uint8_t> const& bytes, bool noThrowAtEnd) : m_noThrow(noThrowAtEnd) {
        for (uint8_t b : bytes)
            for (int i = 7; i >= 0; --i)
                m_bits.push_back((b >> i) & 1);
    }

    size_t Position() const { return m_pos; }

    // A read that doesn't fit yields no partial value: with 3 bits left and n = 4, the result is 0
    // under no-throw and an error otherwise, whatever the 3 bits hold. Callers here pass at most
    // 32 bits, so the int64_t accumulator cannot overflow.
    Result Show(size_t n, bool isSigned) const {
        if (m_pos + n > m_bits.size())
            return m_noThrow ? Result{int64_t{0}} : Result{std::string("End of stream")};
        int64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = (v << 1) | m_bits[m_pos + i];
        // Two's complement by hand: four bits 1010 read as 10, the top bit is set, and 10 - 16
        // gives -6. The n > 0 test keeps a zero-width read from shifting by a huge count.
        if (isSigned && n > 0 && ((v >> (n - 1)) & 1))
            v -= int64_t{1} << n;
        return v;
    }
    // The position moves only when Show gave a value. Under no-throw that includes the 0 for a
    // read past the end, and the min then leaves the position exactly at the end instead of beyond
    // it.
    Result Get(size_t n, bool isSigned) {
        Result r = Show(n, isSigned);
        if (std::holds_alternative<int64_t>(r))
            m_pos = std::min(m_bits.size(), m_pos + n);
        return r;
    }
    // A skip has no value of its own, so success is reported as 0, which matches the 0 returned by
    // the lambdas that wrap SkipBits.
    Result Skip(size_t n) {
        if (m_pos + n > m_bits.size() && !m_noThrow)
            return std::string("End of stream");
        m_pos = std::min(m_bits.size(), m_pos + n);
        return int64_t{0};
    }
    // Rounds up to a multiple of 8: 13 becomes 20 / 8 * 8 = 16, and 16 stays 16. The bit count is
    // itself a multiple of 8, so aligning cannot pass the end.
    void Align() { m_pos = (m_pos + 7) / 8 * 8; }
    // Gives the byte offset of the view instead of a pointer, since the model has no buffer to
    // point into. Alignment is tested before length, so a request that breaks both rules reports
    // the alignment. m_noThrow plays no part: a view that doesn't fit is an error in both modes.
    Result Bytes(size_t n, bool advance) {
        if (m_pos % 8)
            return std::string("Position not on a byte boundary");
        // Dividing the remaining bits, instead of multiplying n by 8, keeps a very large n from
        // wrapping around and passing the test.
        if (n > (m_bits.size() - m_pos) / 8)
            return std::string("End of stream");
        int64_t const offset = static_cast<int64_t>(m_pos / 8);
        if (advance)
            m_pos += 8 * n;
        return offset;
    }
    // Counts the zeros before the first 1, reads that many suffix bits and returns 2^zeros - 1 +
    // suffix. For 00111 that is two zeros and a suffix of 3, so 3 + 3 = 6. The prefix is consumed
    // as it is scanned, which is why a failure can leave the position moved.
    Result UE() {
        size_t zeros = 0;
        for (;;) {
            if (m_pos >= m_bits.size()) {
                m_pos = m_bits.size();
                return m_noThrow ? Result{int64_t{0}} : Result{std::string("End of stream")};
            }
            if (m_bits[m_pos++])
                break;
            ++zeros;
        }
        // Tested only once the closing 1 has been found, so 32 zeros and a 1 fail at position 33,
        // with no suffix read. Zeros that run to the end of the buffer report the end instead,
        // however many there are.
        if (zeros > 31)
            return std::string("Invalid unsigned Exp-Golomb code");
        if (zeros == 0)
            return int64_t{0};
        // A missing or shortened suffix follows the rules of Get: an error leaves the position
        // just after the 1, while no-throw makes the suffix 0 and moves to the end.
        Result suffix = Get(zeros, false);
        if (!std::holds_alternative<int64_t>(suffix))
            return suffix;
        // With 31 zeros the base is already 2^31 - 1, so a suffix of 0 gives the largest accepted
        // value and anything greater is rejected. The suffix has been consumed by then, leaving
        // the position at 63 for a code that starts at 0.
        if (zeros == 31)
            return std::get<int64_t>(suffix) != 0 ? Result{std::string("Invalid unsigned Exp-Golomb code")}
                                                  : Result{int64_t{0x7FFFFFFF}};
        return (int64_t{1} << zeros) - 1 + std::get<int64_t>(suffix);
    }
    // Maps the unsigned code to alternating signs: 1, 2, 3 and 6 become 1, -1, 2 and -3. Errors
    // from UE pass through unchanged, and a 0 given at the end under no-throw stays 0.
    Result SE() {
        Result k = UE();
        if (!std::holds_alternative<int64_t>(k))
            return k;
        int64_t const v = std::get<int64_t>(k);
        return (v & 1) ? v / 2 + 1 : -(v / 2);
    }
    // The last 1 bit in the buffer is taken as the stop bit, and there is more data only while the
    // position is before it. For C0 00 00 that bit is at index 1, so the answer is true at
    // position 0 and false at position 1. A buffer without a 1 bit has no data.
    bool MoreRbspData() const {
        for (size_t i = m_bits.size(); i > 0; --i)
            if (m_bits[i - 1])
                return m_pos < i - 1;
        return false;
    }

private:
    std::vector<int> m_bits;
    // Stays within 0 to m_bits.size(): each method that moves it either checks the remaining
    // length first or clamps. The subtraction in Bytes relies on this.
    size_t m_pos = 0;
    bool m_noThrow;
};

// Only BitstreamException is turned into a result; another exception type escapes and fails the
// test. Widening to int64_t keeps both -1 from a signed read and 0xFFFFFFFF from an unsigned one
// exact, so they cannot be mistaken for each other.
template <class F>
ModelReader::Result Outcome(F&& f) {
    try {
        return static_cast<int64_t>(f());
    } catch (BitstreamException const& e) {
        return *boost::get_error_info<Orvane::DescriptionInfo>(e);
    }
}

// Errors are put in quotes so they stand apart from numbers in a failure message.
std::string Describe(ModelReader::Result const& r) {
    if (auto const* v = std::get_if<int64_t>(&r))
        return std::to_string(*v);
    return "\"" + std::get<std::string>(r) + "\"";
}

// Random buffers rich in zero bits and random operation sequences, in both end
// modes. Covers reads at every bit offset, near the end (where the reader
// cannot load whole words), long Exp-Golomb prefixes and the clamping rules.
TEST(BitsReader, AgreesWithBitByBitModelOnRandomOperations) {
    // The fixed seed makes the run repeatable, so the round and step printed on a failure identify
    // the same case next time. The standard fixes the output of mt19937, and taking a remainder
    // keeps the picks independent of how a library implements its distributions.
    std::mt19937 rng(20261225);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 23 bytes, so empty buffers occur and forty steps often reach the
        // end.
        size_t const size = pick(24);
        std::vector<uint8_t> bytes(size);
        for (auto& b : bytes) {
            // About a quarter of the bytes are zero, a quarter hold a single 1 bit and half are
            // random. Uniformly random bytes would seldom give the long zero runs that Exp-Golomb
            // prefixes need.
            size_t const kind = pick(4);
            b = kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>(1u << pick(8)) : static_cast<uint8_t>(rng());
        }
        bool const noThrow = pick(2) == 1;
        ModelReader model(bytes, noThrow);
        BitsReader reader(bytes.data(), bytes.size());
        reader.SetNoThrowAtEnd(noThrow);
        for (int step = 0; step < 40; ++step) {
            ModelReader::Result expected, actual;
            size_t const op = pick(13);
            size_t n = 0;
            // Both sides get the same operation and the same n, and their positions carry over
            // from step to step. Widths go up to the size of the type, as pick(9) gives 0 to 8 for
            // uint8_t, so the error for too many bits doesn't arise here.
            switch (op) {
            case 0: n = pick(9); expected = model.Show(n, false); actual = Outcome([&] { return reader.ShowBits<uint8_t>(n); }); break;
            case 1: n = pick(9); expected = model.Get(n, false); actual = Outcome([&] { return reader.GetBits<uint8_t>(n); }); break;
            case 2: n = pick(17); expected = model.Get(n, false); actual = Outcome([&] { return reader.GetBits<uint16_t>(n); }); break;
            case 3: n = pick(33); expected = model.Get(n, false); actual = Outcome([&] { return reader.GetBits<uint32_t>(n); }); break;
            case 4: n = pick(33); expected = model.Get(n, true); actual = Outcome([&] { return reader.GetBits<int32_t>(n); }); break;
            case 5: expected = model.Get(1, false); actual = Outcome([&] { return reader.GetBits1(); }); break;
            case 6: expected = model.Show(1, false); actual = Outcome([&] { return reader.ShowBits1(); }); break;
            // The range reaches up to 11 bits past the end, and the added 12 also keeps pick from
            // dividing by zero when no bits are left.
            case 7: n = pick(reader.BitsLeft() + 12); expected = model.Skip(n); actual = Outcome([&] { reader.SkipBits(n); return 0; }); break;
            // Aligning returns nothing, so both results are set to 0 and the position check below
            // does the work.
            case 8: model.Align(); reader.AlignToByte(); expected = actual = int64_t{0}; break;
            case 9: expected = model.UE(); actual = Outcome([&] { return reader.GetUEGolomb(); }); break;
            case 10: expected = model.SE(); actual = Outcome([&] { return reader.GetSEGolomb(); }); break;
            case 11: expected = int64_t{model.MoreRbspData()}; actual = int64_t{reader.MoreRbspData()}; break;
            case 12: {
                n = pick(4);
                bool const advance = pick(2) == 1;
                expected = model.Bytes(n, advance);
                actual = Outcome([&] {
                    // The pointer is reduced to an offset from the buffer, the form in which the
                    // model answers.
                    uint8_t const* p = advance ? reader.GetBytes(n) : reader.ShowBytes(n);
                    return p - bytes.data();
                });
                break;
            }
            }
            // ASSERT ends the test at the first difference. Once reader and model disagree on
            // value or position, later steps would only report the consequences.
            ASSERT_EQ(Describe(actual), Describe(expected))
                << "round " << round << " step " << step << " op " << op << " n " << n << " noThrow " << noThrow;
            ASSERT_EQ(reader.SizeInBits() - reader.BitsLeft(), model.Position())
                << "round " << round << " step " << step << " op " << op << " n " << n;
        }
    }
}

TEST(BitsReader, FixedWidthReads) {
    // The bits are 1010 0101 0000 1111. Zero-width reads give 0 and leave all 16 bits; four bits
    // then give 10, and the next eight cross the byte boundary as 0101 0000, or 0x50.
    auto const bytes = Hex("A5 0F");
    BitsReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.GetBits<uint8_t>(0), 0);
    EXPECT_EQ(reader.ShowBits<uint32_t>(0), 0u);
    EXPECT_EQ(reader.BitsLeft(), 16u);
    EXPECT_EQ(reader.GetBits<uint8_t>(4), 10);
    EXPECT_EQ(reader.GetBits<uint8_t>(8), 0x50);
    EXPECT_EQ(reader.ShowBits1(), 1u);
    EXPECT_EQ(reader.BitsLeft(), 4u);

    BitsReader fromStart(bytes.data(), bytes.size());
    // The same four bits 1010 as above, but a signed type extends their top bit: 10 - 16 = -6. The
    // other twelve bits are 0x50F.
    EXPECT_EQ(fromStart.GetBits<int32_t>(4), -6);
    EXPECT_EQ(fromStart.ShowBits<uint16_t>(12), 0x50F);

    // Holds 33 one bits and then 7 zeros. A 32-bit read from bit 1 ends on the last 1, so it is
    // still all ones and leaves 40 - 33 = 7 bits.
    auto const ones = Hex("FF FF FF FF 80");
    BitsReader wide(ones.data(), ones.size());
    EXPECT_EQ(wide.ShowBits<uint32_t>(32), 0xFFFFFFFFu);
    EXPECT_EQ(wide.ShowBits<int32_t>(32), -1);
    wide.SkipBits(1);
    EXPECT_EQ(wide.GetBits<uint32_t>(32), 0xFFFFFFFFu); // straddles five bytes
    EXPECT_EQ(wide.BitsLeft(), 7u);
}

TEST(BitsReader, ReadsAtTheEnd) {
    // Two bytes; every case starts at position 13 (3 bits left).
    struct Case {
        char const* name;
        bool noThrow;
        std::function<int64_t(BitsReader&)> op;
        ModelReader::Result expected;
        // A call that throws leaves the position at 13, except where the case first made a
        // successful SkipBits(3).
        size_t positionAfter;
    };
    // Under no-throw a read that doesn't fit gives 0 even though the bits left are 111. The huge
    // skip guards the length test against overflow: 13 + SIZE_MAX wraps to 12, which would look
    // like a valid position. The last case breaks two rules, nine bits in a uint8_t and only 3
    // left, and shows that the width is tested first.
    std::vector<Case> const cases = {
        {"exactly the last bits", false, [](BitsReader& r) { return r.GetBits<uint8_t>(3); }, int64_t{7}, 16},
        {"one bit too many", false, [](BitsReader& r) { return r.GetBits<uint8_t>(4); }, std::string("End of stream"), 13},
        {"one bit too many, no throw", true, [](BitsReader& r) { return r.GetBits<uint8_t>(4); }, int64_t{0}, 16},
        {"byte from 3 bits, no throw", true, [](BitsReader& r) { return r.GetBits<uint8_t>(8); }, int64_t{0}, 16},
        {"show past the end", false, [](BitsReader& r) { return r.ShowBits<uint16_t>(9); }, std::string("End of stream"), 13},
        {"skip past the end", false, [](BitsReader& r) { r.SkipBits(4); return 0; }, std::string("End of stream"), 13},
        {"skip past the end, no throw", true, [](BitsReader& r) { r.SkipBits(100); return 0; }, int64_t{0}, 16},
        {"huge skip, no throw", true, [](BitsReader& r) { r.SkipBits(SIZE_MAX); return 0; }, int64_t{0}, 16},
        {"one bit at the end", false, [](BitsReader& r) { r.SkipBits(3); return r.GetBits1(); }, std::string("End of stream"), 16},
        {"one bit at the end, no throw", true, [](BitsReader& r) { r.SkipBits(3); return r.GetBits1(); }, int64_t{0}, 16},
        {"align", false, [](BitsReader& r) { r.AlignToByte(); r.AlignToByte(); return 0; }, int64_t{0}, 16},
        {"more bits than the type", false, [](BitsReader& r) { return r.ShowBits<uint8_t>(9); }, std::string("Invalid number of bits"), 13},
    };
    auto const bytes = Hex("00 07");
    for (auto const& c : cases) {
        BitsReader reader(bytes.data(), bytes.size());
        reader.SetNoThrowAtEnd(c.noThrow);
        reader.SkipBits(13);
        EXPECT_EQ(Describe(Outcome([&] { return c.op(reader); })), Describe(c.expected)) << c.name;
        EXPECT_EQ(reader.SizeInBits() - reader.BitsLeft(), c.positionAfter) << c.name;
    }
}

TEST(BitsReader, ExpGolomb) {
    struct Case {
        std::string bits;     // the code, then bits that follow it
        ModelReader::Result ue;
        ModelReader::Result se;
        size_t positionAfter; // after the ue(v) read
    };
    // Thirty-one zeros are the longest prefix that can still decode, so the cases around it share
    // this string.
    std::string const z31(31, '0');
    // The long codes sit on both sides of the limits. With 28 zeros and a suffix of all ones the
    // value is (2^28 - 1) + (2^28 - 1) = 2^29 - 2, which is even, so the signed form is -(2^28 -
    // 1). With 31 zeros and a zero suffix it is 2^31 - 1, which is odd, so the signed form is
    // 2^30.
    std::vector<Case> const cases = {
        {"1", int64_t{0}, int64_t{0}, 1},
        {"010", int64_t{1}, int64_t{1}, 3},
        {"011", int64_t{2}, int64_t{-1}, 3},
        {"00100", int64_t{3}, int64_t{2}, 5},
        {"00111", int64_t{6}, int64_t{-3}, 5},
        {std::string(28, '0') + "1" + std::string(28, '1'), int64_t{(1 << 29) - 2}, int64_t{-((1 << 28) - 1)}, 57},
        {std::string(29, '0') + "1" + std::string(29, '0'), int64_t{(1 << 29) - 1}, int64_t{1 << 28}, 59},
        {std::string(30, '0') + "1" + std::string(30, '1'), int64_t{0x7FFFFFFE}, int64_t{-1073741823}, 61},
        {z31 + "1" + z31, int64_t{0x7FFFFFFF}, int64_t{1073741824}, 63},
        {z31 + "1" + std::string(30, '0') + "1", std::string("Invalid unsigned Exp-Golomb code"), std::string("Invalid unsigned Exp-Golomb code"), 63},
        {std::string(32, '0') + "1" + z31, std::string("Invalid unsigned Exp-Golomb code"), std::string("Invalid unsigned Exp-Golomb code"), 33},
        {std::string(100, '0') + "1", std::string("Invalid unsigned Exp-Golomb code"), std::string("Invalid unsigned Exp-Golomb code"), 101},
    };
    // Each code alone (padded with zero bits, so the reader meets its end soon
    // after), and followed by 64 one bits (where the reader can load words).
    for (bool tail : {false, true}) {
        for (auto const& c : cases) {
            std::string const bits = c.bits + (tail ? std::string(64, '1') : std::string());
            auto const bytes = Bits(bits);
            BitsReader ue(bytes.data(), bytes.size());
            EXPECT_EQ(Describe(Outcome([&] { return ue.GetUEGolomb(); })), Describe(c.ue)) << c.bits << " tail " << tail;
            EXPECT_EQ(ue.SizeInBits() - ue.BitsLeft(), c.positionAfter) << c.bits << " tail " << tail;
            // The signed read needs its own reader because the unsigned one has already consumed
            // the code.
            BitsReader se(bytes.data(), bytes.size());
            EXPECT_EQ(Describe(Outcome([&] { return se.GetSEGolomb(); })), Describe(c.se)) << c.bits << " tail " << tail;
        }
    }
}

TEST(BitsReader, ExpGolombAtTheEnd) {
    struct Case {
        std::string bits;
        bool noThrow;
        ModelReader::Result ue;
        size_t positionAfter;
    };
    // In 00000011 six zeros call for six suffix bits but one is left. The throwing mode stops at
    // 7, after the closing 1; no-throw takes the suffix as 0, giving 63, and drops the leftover
    // bit. The last case has 31 zeros and only 24 of its 31 suffix bits, so it reports the end,
    // not an invalid code.
    std::vector<Case> const cases = {
        {"", false, std::string("End of stream"), 0},
        {"", true, int64_t{0}, 0},
        {"00000000", false, std::string("End of stream"), 8},  // the zeros are consumed
        {"00000000", true, int64_t{0}, 8},
        {"00010000", false, int64_t{7}, 7},
        {"00000001", false, std::string("End of stream"), 8}, // suffix missing: the 1 is consumed
        {"00000001", true, int64_t{127}, 8},                   // suffix read as 0 under no-throw
        {"00000011", false, std::string("End of stream"), 7}, // suffix cut short
        {"00000011", true, int64_t{63}, 8},
        {std::string(31, '0') + "1" + std::string(24, '0'), false, std::string("End of stream"), 32},
    };
    for (auto const& c : cases) {
        auto const bytes = Bits(c.bits);
        BitsReader reader(bytes.data(), bytes.size());
        reader.SetNoThrowAtEnd(c.noThrow);
        EXPECT_EQ(Describe(Outcome([&] { return reader.GetUEGolomb(); })), Describe(c.ue)) << c.bits;
        EXPECT_EQ(reader.SizeInBits() - reader.BitsLeft(), c.positionAfter) << c.bits;
    }
}

TEST(BitsReader, MoreRbspData) {
    struct Case {
        std::vector<uint8_t> bytes;
        size_t position;
        bool expected;
    };
    // Each answer follows from the index of the last 1 bit. From position 4, 0x08 has it at index
    // 4, the position itself, so nothing precedes it; 0x04 has it at index 5, which leaves one
    // data bit.
    std::vector<Case> const cases = {
        {{}, 0, false},
        {{0x08}, 4, false},             // remaining 1000: only the stop bit
        {{0x04}, 4, true},              // remaining 0100
        {{0x80}, 0, false},             // eight bits 10000000
        {{0x01, 0x00}, 7, false},       // nine bits, 1 then eight zeros: a stop bit and a zero byte
        {{0x01, 0x80}, 7, true},        // data before the stop bit in the next byte
        {{0xC0, 0x00, 0x00}, 0, true},  // data, stop bit, trailing_zero_8bits
        {{0xC0, 0x00, 0x00}, 1, false}, // at the stop bit, only zero bytes after it
        {{0x00, 0x00}, 0, false},       // no 1 bit at all
        {{0x80, 0x01}, 15, false},      // the last 1 bit is the stop bit
        {{0x80, 0x01}, 16, false},      // at the end
        {{0x80, 0x01}, 0, true},
    };
    for (auto const& c : cases) {
        BitsReader reader(c.bytes.data(), c.bytes.size());
        reader.SkipBits(c.position);
        EXPECT_EQ(reader.MoreRbspData(), c.expected) << Testing::ToHex(c.bytes.data(), c.bytes.size()) << " at " << c.position;
        // Asking must not move the reader, whichever answer it gives.
        EXPECT_EQ(reader.SizeInBits() - reader.BitsLeft(), c.position);
    }
}

TEST(BitsReader, ByteViews) {
    struct Case {
        size_t bytes;
        size_t position;
        size_t n;
        bool noThrow;
        ModelReader::Result expected; // offset of the view
    };
    std::vector<Case> const cases = {
        {3, 8, 2, false, int64_t{1}},
        {3, 8, 0, false, int64_t{1}},
        {3, 3, 1, false, std::string("Position not on a byte boundary")},
        {1, 3, 1, false, std::string("Position not on a byte boundary")}, // tested before the end
        {1, 8, 1, false, std::string("End of stream")},
        {1, 8, 1, true, std::string("End of stream")},                    // whatever noThrowAtEnd says
        {3, 0, 4, true, std::string("End of stream")},
        {3, 0, SIZE_MAX, false, std::string("End of stream")},
    };
    for (auto const& c : cases) {
        // The content is irrelevant, since views are compared by where they start.
        std::vector<uint8_t> const bytes(c.bytes, 0x5A);
        for (bool advance : {false, true}) {
            BitsReader reader(bytes.data(), bytes.size());
            reader.SetNoThrowAtEnd(c.noThrow);
            reader.SkipBits(c.position);
            auto const result = Outcome([&] { return (advance ? reader.GetBytes(c.n) : reader.ShowBytes(c.n)) - bytes.data(); });
            EXPECT_EQ(Describe(result), Describe(c.expected)) << c.bytes << " " << c.position << " " << c.n;
            // Only GetBytes moves, and only on success: two bytes from position 8 end at 24.
            // ShowBytes and failed calls stay where they were, and a view of zero bytes moves by
            // nothing.
            bool const moved = advance && std::holds_alternative<int64_t>(c.expected);
            EXPECT_EQ(reader.SizeInBits() - reader.BitsLeft(), c.position + (moved ? 8 * c.n : 0));
        }
    }
}

TEST(BitsReader, ShowBitAtIsAbsoluteAndSafePastTheEnd) {
    // Only bits 0 and 15 are set. After skipping five bits, index 0 still finds the first one, so
    // the index counts from the start of the buffer. Index 16 is the first past the end and gives
    // 0 although the reader is in its throwing mode.
    auto const bytes = Hex("80 01");
    BitsReader reader(bytes.data(), bytes.size());
    reader.SkipBits(5);
    EXPECT_EQ(reader.ShowBitAt(0), 1u);
    EXPECT_EQ(reader.ShowBitAt(1), 0u);
    EXPECT_EQ(reader.ShowBitAt(15), 1u);
    EXPECT_EQ(reader.ShowBitAt(16), 0u);
    EXPECT_EQ(reader.ShowBitAt(SIZE_MAX), 0u);
    EXPECT_EQ(reader.BitsLeft(), 11u);
}

TEST(BitsReader, CopiesOwnOrBorrowAsTheSourceDid) {
    // Held by pointer so the original can be destroyed before the copies are read. A copy that
    // still pointed into the owner's vector would then read freed memory.
    auto owner = std::make_unique<BitsReader>(Hex("12 34 56"));
    owner->SkipBits(8);
    owner->SetNoThrowAtEnd(true);
    BitsReader copy(*owner);
    // Starts without bytes of its own, so the assignment has to turn it into an owner.
    BitsReader assigned(nullptr, 0);
    assigned = *owner;
    owner.reset(); // the copies read their own bytes
    for (BitsReader* r : {&copy, &assigned}) {
        // Reading 0x3456 rather than 0x1234 shows that the position, 8, was copied along with the
        // bytes.
        EXPECT_EQ(r->GetBits<uint16_t>(16), 0x3456);
        EXPECT_EQ(r->GetBits<uint8_t>(8), 0); // noThrowAtEnd was copied
    }

    std::vector<uint8_t> callers = Hex("AB CD");
    BitsReader borrower(callers.data(), callers.size());
    BitsReader borrowedCopy(borrower);
    callers[0] = 0xEF; // a borrowing copy reads the caller's bytes
    EXPECT_EQ(borrowedCopy.GetBits<uint8_t>(8), 0xEF);

    BitsReader self(Hex("77"));
    auto& alias = self;
    // An assignment that released the old bytes before copying would lose the 0x77 here.
    self = alias;
    EXPECT_EQ(self.GetBits<uint8_t>(8), 0x77);
}

TEST(BitsReader, MovesKeepTheBytesAndEmptyTheSource) {
    BitsReader source(Hex("12 34 56"));
    // The odd position has to travel with the move: twelve bits from bit 4 are 0x234.
    source.SkipBits(4);
    BitsReader moved(std::move(source));
    EXPECT_EQ(moved.GetBits<uint16_t>(12), 0x234);
    EXPECT_EQ(source.SizeInBits(), 0u); // NOLINT(bugprone-use-after-move): the state after a move is specified here

    // The target owns four bytes of its own, so its size and position must both be replaced.
    // Position 16 of 24 comes over, which leaves 0x56 and then nothing.
    BitsReader target(Hex("99 99 99 99"));
    target = std::move(moved);
    EXPECT_EQ(target.GetBits<uint8_t>(8), 0x56);
    EXPECT_EQ(target.BitsLeft(), 0u);
}

TEST(BitsReader, OwningReaderOverEmptyVector) {
    // An empty vector may return a null data pointer, so an owning reader must manage without a
    // valid address. The same reader is then switched to no-throw, which shows the mode can change
    // after a failed call.
    BitsReader reader(std::vector<uint8_t>{});
    EXPECT_EQ(reader.SizeInBits(), 0u);
    EXPECT_FALSE(reader.MoreRbspData());
    EXPECT_EQ(BitstreamError([&] { reader.GetUEGolomb(); }), "End of stream");
    reader.SetNoThrowAtEnd(true);
    EXPECT_EQ(reader.GetUEGolomb(), 0u);
    EXPECT_EQ(reader.GetBits<int32_t>(32), 0);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
