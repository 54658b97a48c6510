/*
 * Builds SEI units bit by bit, decodes them and checks the resulting message list, including units
 * that are malformed on purpose. A test describes its messages as type, size and an optional
 * payload writer; SeiUnit turns them into bytes and Decode reads these into a fresh H264_SEI. The
 * size is written as stated and not derived from the payload, which lets a test claim a wrong one.
 * Tests that look at what is left after an error, or after two units, call H264_SEI's Decode on an
 * object of their own, since the helper's object is lost when it throws.
 */
#include "Proc/CodecParsers/H264SEI.h"

#include "Proc/CodecParsers/H26xBitstreamBuilder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Bytes = std::vector<uint8_t>;

// payloadType and payloadSize as ff_byte runs and a last byte.
void AppendPayloadNumber(H26xBitstreamBuilder& b, uint64_t value) {
    // The comparison includes 255, because a last byte of 255 would read as one more ff_byte: 255
    // is written as 255, 0 and 254 as the single byte 254.
    for (; value >= 255; value -= 255)
        b.AppendU64(255, 8);
    b.AppendU64(value, 8);
}

struct Message {
    uint64_t type;
    uint64_t size;
    // Writes the payload; by default size zero bytes.
    std::function<void(H26xBitstreamBuilder&)> payload = {};
};

// Unit type 6 is SEI; another type is passed only to see it refused. Messages without a writer are
// filled with 0x5A, which never forms the zero runs that need emulation prevention.
Bytes SeiUnit(std::vector<Message> const& messages, int nalUnitType = 6) {
    H26xBitstreamBuilder b(true);
    b.BeginNALU(nalUnitType, 0);
    for (auto const& m : messages) {
        AppendPayloadNumber(b, m.type);
        AppendPayloadNumber(b, m.size);
        if (m.payload)
            m.payload(b);
        else
            for (uint64_t i = 0; i < m.size; ++i)
                b.AppendU64(0x5A, 8);
    }
    b.FinishNALU();
    // Copied out, as the builder and its buffer end with this function.
    return Bytes(b.data(), b.data() + b.BytesInBuffer());
}

H264_SEI Decode(Bytes const& bytes) {
    H264_SEI sei;
    sei.Decode(NALU(bytes.data(), bytes.size()));
    return sei;
}

// recovery_frame_cnt ue(v), the two flags, changing_slice_group_idc u(2),
// then bit_equal_to_one and zeros to the byte boundary.
std::function<void(H26xBitstreamBuilder&)> RecoveryPoint(uint32_t frames, bool exact, bool broken, uint32_t idc) {
    // The parameters are captured by value because the writer runs later, inside SeiUnit.
    return [=](H26xBitstreamBuilder& b) {
        b.AppendUE(frames);
        b.AppendBit(exact);
        b.AppendBit(broken);
        b.AppendU64(idc, 2);
        b.AppendBit(1);
        // Counts the bits of the unit so far, which works because the payload starts on a byte
        // boundary. With 0 frames the fields take 1 + 2 + 2 bits, plus the one bit and two zeros:
        // 1 byte. With 300 frames the ue(v) takes 17 bits, and the total is 24 bits or 3 bytes.
        // The tests state these sizes.
        while ((b.PendingBits() + b.BitsInBuffer()) % 8)
            b.AppendBit(0);
    };
}

// Type 520 stands between two other messages, so the third is found only if the skip moves on by
// exactly the stated size.
TEST(H264SEI, RecoveryPointAndSkippedPayloads) {
    auto const sei = Decode(SeiUnit({{6, 1, RecoveryPoint(0, false, false, 2)}, {520, 3}, {5, 20}}));
    ASSERT_EQ(sei.messages.size(), 3u);
    EXPECT_EQ(sei.messages[0].payloadType, 6u);
    EXPECT_EQ(sei.messages[0].payloadSize, 1u);
    EXPECT_EQ(sei.messages[0].recovery_point.recovery_frame_cnt, 0u);
    EXPECT_FALSE(sei.messages[0].recovery_point.exact_match_flag);
    EXPECT_EQ(sei.messages[0].recovery_point.changing_slice_group_idc, 2u);
    // 255, 255, 10: type 520, recorded with a zero payload and skipped.
    EXPECT_EQ(sei.messages[1].payloadType, 520u);
    EXPECT_EQ(sei.messages[1].payloadSize, 3u);
    EXPECT_EQ(sei.messages[1].mastering_display_colour_volume.max_display_mastering_luminance, 0u);
    EXPECT_EQ(sei.messages[2].payloadType, 5u);
    EXPECT_EQ(sei.messages[2].payloadSize, 20u);

    auto const wide = Decode(SeiUnit({{6, 3, RecoveryPoint(300, true, true, 3)}}));
    EXPECT_EQ(wide.messages[0].recovery_point.recovery_frame_cnt, 300u);
    EXPECT_TRUE(wide.messages[0].recovery_point.exact_match_flag);
    EXPECT_TRUE(wide.messages[0].recovery_point.broken_link_flag);
    EXPECT_EQ(wide.messages[0].recovery_point.changing_slice_group_idc, 3u);
}

TEST(H264SEI, MasteringDisplayAndLightLevel) {
    auto const display = [](H26xBitstreamBuilder& b) {
        // Three x, y pairs for the primaries and one for the white point, 16 bits each. With the
        // two 32-bit luminances that makes 16 + 8 = 24 bytes, the size stated below.
        for (uint64_t v : {13250, 34500, 7500, 3000, 34000, 16000, 15635, 16450})
            b.AppendU64(v, 16);
        b.AppendU64(10000000, 32);
        b.AppendU64(50, 32);
    };
    auto const light = [](H26xBitstreamBuilder& b) {
        b.AppendU64(1000, 16);
        b.AppendU64(400, 16);
    };
    auto const sei = Decode(SeiUnit({{137, 24, display}, {144, 4, light}}));
    ASSERT_EQ(sei.messages.size(), 2u);
    auto const& d = sei.messages[0].mastering_display_colour_volume;
    EXPECT_EQ(d.display_primaries[0][0], 13250);
    EXPECT_EQ(d.display_primaries[0][1], 34500);
    EXPECT_EQ(d.display_primaries[2][1], 16000);
    EXPECT_EQ(d.white_point_x, 15635);
    EXPECT_EQ(d.white_point_y, 16450);
    EXPECT_EQ(d.max_display_mastering_luminance, 10000000u);
    EXPECT_EQ(d.min_display_mastering_luminance, 50u);
    EXPECT_EQ(sei.messages[1].content_light_level.max_content_light_level, 1000);
    EXPECT_EQ(sei.messages[1].content_light_level.max_pic_average_light_level, 400);

    // A mastering display message that says 10 bytes but parses 24 ends the
    // list quietly; what came before stays.
    auto const shortDisplay = [&](H26xBitstreamBuilder& b) {
        display(b);
        for (int i = 0; i < 10; ++i)
            b.AppendU64(0x11, 8);
    };
    // The light level message comes first and must survive; the message of type 5 after the bad
    // one must not be listed.
    auto const cut = Decode(SeiUnit({{144, 4, light}, {137, 10, shortDisplay}, {5, 2}}));
    ASSERT_EQ(cut.messages.size(), 1u);
    EXPECT_EQ(cut.messages[0].payloadType, 144u);
}

TEST(H264SEI, ListsAndLimits) {
    // A unit with no messages: the trailing bits must not be taken for one.
    EXPECT_TRUE(Decode(SeiUnit({})).messages.empty());
    EXPECT_EQ(BitstreamError([] { Decode(SeiUnit({{5, 1}}, 7)); }), "NALU is not a SEI");

    std::vector<Message> many(70, Message{5, 1});
    auto const capped = Decode(SeiUnit(many));
    // The list stops at 65 entries and the other five messages are dropped without an error.
    EXPECT_EQ(capped.messages.size(), 65u);

    H264_SEI both;
    auto const first = SeiUnit({{6, 1, RecoveryPoint(0, false, false, 0)}});
    auto const second = SeiUnit({{1, 2}, {0, 3}});
    // Decoding adds to the list rather than replacing it, so the messages of several units can be
    // gathered in one object, in order.
    both.Decode(NALU(first.data(), first.size()));
    both.Decode(NALU(second.data(), second.size()));
    ASSERT_EQ(both.messages.size(), 3u);
    EXPECT_EQ(both.messages[0].payloadType, 6u);
    EXPECT_EQ(both.messages[1].payloadType, 1u);
    EXPECT_EQ(both.messages[2].payloadType, 0u);
}

TEST(H264SEI, PayloadsPastTheUnitAreRefused) {
    // A payload longer than the unit: refused, the message before it kept.
    auto bytes = SeiUnit({{5, 2}, {5, 40}});
    // Takes away the end of the second payload, which still claims 40 bytes.
    bytes.resize(bytes.size() - 30);
    H264_SEI sei;
    EXPECT_EQ(BitstreamError([&] { sei.Decode(NALU(bytes.data(), bytes.size())); }), "End of stream");
    EXPECT_EQ(sei.messages.size(), 1u);

    // payloadSize 2^29 + 1: eight times that is 8 in 32 bits, which would
    // make the recovery point fit and the walk go on inside the payload.
    H26xBitstreamBuilder b(true);
    b.BeginNALU(6, 0);
    b.AppendU64(6, 8);
    // Writes 2105376 bytes of 255 and a last byte of 33, so this unit is over 2 MB long and still
    // far shorter than the size it states.
    AppendPayloadNumber(b, (uint64_t{1} << 29) + 1);
    RecoveryPoint(0, true, false, 0)(b);
    for (int i = 0; i < 4; ++i)
        b.AppendU64(0x05, 8); // what would read as further messages
    b.FinishNALU();
    H264_SEI huge;
    EXPECT_EQ(BitstreamError([&] { huge.Decode(NALU(b.data(), b.BytesInBuffer())); }), "End of stream");
    // Unlike the case above there is no earlier message, so the list shows that the oversized one
    // itself was not recorded.
    EXPECT_TRUE(huge.messages.empty());

    // A type or size that the unit cuts off.
    Bytes const cutType{0x06, 0xFF};
    // The 0xFF says that another byte of the type follows, but the unit ends there.
    EXPECT_EQ(BitstreamError([&] { Decode(cutType); }), "End of stream");
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
