/*
 * Checks that packets made from a size, from given bytes or from another packet own their memory.
 * The tests look at the AVPacket fields and the buffer behind them, and the copying ones then
 * change or free the source to show that the result does not depend on it. No state is shared
 * between tests.
 */
#include <FFmpeg/Packet.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

using namespace Orvane::FFmpeg;

// The payload is the caller's to write; the padding behind it is zeroed, as
// libavcodec's readers require, even in memory that held other bytes before
// (each size is allocated again right after a dirtied packet of that size is
// freed, which hands back the same block).
TEST(CreatePacket, OwnsItsBytesWithZeroedPadding) {
    // Size 0 must still give a buffer holding the padding: the zero check below then starts at
    // data itself.
    for (int size : {0, 1, 1000}) {
        SCOPED_TRACE(size);
        {
            PacketPtr dirty = CreatePacket(size);
            // Dirties buf->size bytes, not packet->size, so the padding is overwritten too; at
            // size 0 there is no payload to dirty.
            std::memset(dirty->buf->data, 0xA5, dirty->buf->size);
        }
        PacketPtr packet = CreatePacket(size);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(packet->size, size);
        ASSERT_NE(packet->buf, nullptr) << "reference counted, so others can share it";
        ASSERT_GE(packet->buf->size, static_cast<std::size_t>(size + AV_INPUT_BUFFER_PADDING_SIZE));
        EXPECT_TRUE(std::all_of(packet->data + size, packet->data + size + AV_INPUT_BUFFER_PADDING_SIZE,
                                [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(packet->pts, AV_NOPTS_VALUE);
        EXPECT_EQ(packet->flags, 0);
    }
    EXPECT_THROW(CreatePacket(-1), std::invalid_argument);
}

TEST(CreatePacket, CopiesTheGivenBytes) {
    std::uint8_t bytes[] = {0, 0, 0, 1, 0x65, 0x88};
    PacketPtr packet = CreatePacket(bytes, sizeof bytes);
    bytes[4] = 0;
    EXPECT_EQ(packet->data[4], 0x65);
    EXPECT_EQ(std::memcmp(packet->data, "\0\0\0\1", 4), 0);
}

TEST(CopyPacket, IsDeepAndKeepsEveryProperty) {
    PacketPtr source = CreatePacket("abcdef", 6);
    source->pts = 40000;
    source->dts = 20000;
    source->duration = 40000;
    source->flags = AV_PKT_FLAG_KEY;
    source->stream_index = 3;
    std::uint8_t* side = av_packet_new_side_data(source.get(), AV_PKT_DATA_NEW_EXTRADATA, 4);
    ASSERT_NE(side, nullptr);
    std::memcpy(side, "\x01\x02\x03\x04", 4);

    PacketPtr copy = CopyPacket(*source);
    EXPECT_NE(copy->data, source->data);
    // Two references to one buffer are separate AVBufferRef objects, so comparing buf alone would
    // miss sharing; the AVBuffer underneath tells.
    EXPECT_NE(copy->buf->buffer, source->buf->buffer) << "not a shared reference";
    source->data[0] = 'X';
    // Frees the source first, so the payload and side data checked below must be the copy's own.
    source.reset();

    EXPECT_EQ(std::memcmp(copy->data, "abcdef", 6), 0);
    EXPECT_EQ(copy->pts, 40000);
    EXPECT_EQ(copy->dts, 20000);
    EXPECT_EQ(copy->duration, 40000);
    EXPECT_EQ(copy->flags, AV_PKT_FLAG_KEY);
    EXPECT_EQ(copy->stream_index, 3);
    std::size_t sideSize = 0;
    std::uint8_t* copiedSide = av_packet_get_side_data(copy.get(), AV_PKT_DATA_NEW_EXTRADATA, &sideSize);
    ASSERT_NE(copiedSide, nullptr);
    EXPECT_EQ(sideSize, 4u);
    EXPECT_EQ(copiedSide[3], 4);
}

TEST(CopyPacket, CopiesPacketsThatDoNotOwnTheirBytes) {
    std::uint8_t bytes[] = {1, 2, 3};
    // With buf null there is nothing to reference, so the copy has to allocate; av_packet_free
    // leaves the stack array alone.
    AVPacket* borrowed = av_packet_alloc();
    borrowed->data = bytes;
    borrowed->size = 3;
    PacketPtr copy = CopyPacket(*borrowed);
    av_packet_free(&borrowed);
    bytes[0] = 9;
    EXPECT_EQ(copy->data[0], 1);
    ASSERT_NE(copy->buf, nullptr);
}
