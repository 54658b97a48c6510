// Who owns the bytes of packets and blobs.
#include <Processing/BlobFF.h>
#include <Processing/DataPacketFF.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>

using namespace Orvane;
using namespace Orvane::Proc;

namespace {
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
std::uint8_t const kAccessUnit[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
} // namespace

TEST(DataPacketFF, BlobKeepsTheBytesAliveAfterThePacket) {
    auto packet = DataPacketFF::Create(kAccessUnit, sizeof kAccessUnit, MediaType::Video);
    auto blob = packet->GetBlob();
    EXPECT_EQ(blob->GetData(), packet->GetAVPacket()->data) << "the blob shares the packet's bytes";
    EXPECT_EQ(blob->GetSize(), sizeof kAccessUnit) << "the payload, not the padded buffer";
    packet.reset();
    ASSERT_EQ(blob->GetSize(), sizeof kAccessUnit);
    EXPECT_EQ(std::memcmp(blob->GetData(), kAccessUnit, sizeof kAccessUnit), 0);
}

TEST(DataPacketFF, TakesOverAnOwnedPacketWithoutCopying) {
    FFmpeg::PacketPtr av = FFmpeg::CreatePacket(kAccessUnit, sizeof kAccessUnit);
    std::uint8_t const* bytes = av->data;
    av->pts = 1000;
    av->dts = 500;
    av->duration = 40000;
    av->flags = AV_PKT_FLAG_KEY;
    auto packet = DataPacketFF::Create(std::move(av), MediaType::Video);
    EXPECT_EQ(packet->GetRefCount(), 1u);
    EXPECT_EQ(packet->GetAVPacket()->data, bytes);
    EXPECT_EQ(packet->GetSize(), static_cast<int>(sizeof kAccessUnit));
    EXPECT_EQ(packet->GetTimestamp(), 1000);
    EXPECT_EQ(packet->GetDecodeTimestamp(), 500);
    EXPECT_EQ(packet->GetDuration(), 40000);
    EXPECT_EQ(packet->GetFlags() & IDataPacket::FLAG_KEY, IDataPacket::FLAG_KEY);
    EXPECT_EQ(packet->GetMediaType(), MediaType::Video);
}

TEST(DataPacketFF, CopiesBytesItDoesNotOwn) {
    std::uint8_t bytes[sizeof kAccessUnit];
    std::memcpy(bytes, kAccessUnit, sizeof bytes);
    FFmpeg::PacketPtr borrowed(av_packet_alloc());
    borrowed->data = bytes;
    borrowed->size = sizeof bytes;
    auto packet = DataPacketFF::Create(std::move(borrowed), MediaType::Audio);
    bytes[4] = 0;
    EXPECT_NE(packet->GetAVPacket()->data, bytes);
    EXPECT_EQ(packet->GetAVPacket()->data[4], 0x67);
    EXPECT_NE(packet->GetAVPacket()->buf, nullptr);
}

TEST(DataPacketFF, ReferenceFormSharesBytesAndCopiesProperties) {
    FFmpeg::PacketPtr av = FFmpeg::CreatePacket(kAccessUnit, sizeof kAccessUnit);
    av->pts = 7;
    auto packet = DataPacketFF::Create(*av, MediaType::Video);
    EXPECT_EQ(packet->GetAVPacket()->data, av->data);
    EXPECT_EQ(packet->GetTimestamp(), 7);
    av->pts = 8;  // properties are the packet's own
    av.reset();   // the bytes stay with the packet's reference
    EXPECT_EQ(packet->GetTimestamp(), 7);
    EXPECT_EQ(std::memcmp(packet->GetBlob()->GetData(), kAccessUnit, sizeof kAccessUnit), 0);
}

TEST(DataPacketFF, TimesAreMicrosecondsInTheAVPacket) {
    auto packet = DataPacketFF::Create(kAccessUnit, 4, MediaType::Audio);
    EXPECT_EQ(packet->GetTimestamp(), kNone);
    EXPECT_EQ(packet->GetDecodeTimestamp(), kNone);
    EXPECT_EQ(packet->GetFlags(), 0);
    packet->SetTimestamp(-1);
    packet->SetDecodeTimestamp(-1);
    packet->SetDuration(21333);
    EXPECT_EQ(packet->GetAVPacket()->pts, -1);
    EXPECT_EQ(packet->GetAVPacket()->dts, -1);
    EXPECT_EQ(packet->GetAVPacket()->duration, 21333);
    packet->SetTimestamp(kNone);
    EXPECT_EQ(packet->GetAVPacket()->pts, AV_NOPTS_VALUE);
}

TEST(DataPacketFF, EmptyPackets) {
    for (auto const& packet : {DataPacketFF::Create(FFmpeg::PacketPtr(), MediaType::Video),
                               DataPacketFF::Create(nullptr, 0, MediaType::Video)}) {
        EXPECT_EQ(packet->GetSize(), 0);
        auto blob = packet->GetBlob();
        EXPECT_EQ(blob->GetSize(), 0u);
        EXPECT_EQ(blob->GetData(), nullptr);
    }
}

TEST(BlobFF, CopyAndReferenceForms) {
    auto copy = BlobFF::Create(kAccessUnit, sizeof kAccessUnit);
    EXPECT_NE(copy->GetData(), kAccessUnit);
    EXPECT_EQ(std::memcmp(copy->GetData(), kAccessUnit, sizeof kAccessUnit), 0);
    EXPECT_EQ(copy->GetRefCount(), 1u);

    FFmpeg::PacketPtr av = FFmpeg::CreatePacket(kAccessUnit, sizeof kAccessUnit);
    auto part = BlobFF::Create(av->buf, av->data + 4, 4);
    av.reset();
    EXPECT_EQ(part->GetData()[0], 0x67);

    FFmpeg::PacketPtr other = FFmpeg::CreatePacket(8);
    EXPECT_THROW(BlobFF::Create(other->buf, other->data + 4, other->buf->size), std::out_of_range);
    EXPECT_THROW(BlobFF::Create(other->buf, kAccessUnit, 4), std::out_of_range);
}

TEST(CoreBlob, HoldsItsOwnCopy) {
    std::uint8_t bytes[] = {1, 2, 3};
    auto blob = CreateBlob(bytes, sizeof bytes);
    bytes[0] = 9;
    EXPECT_EQ(blob->GetData()[0], 1);
    EXPECT_EQ(CreateBlob(nullptr, 0)->GetData(), nullptr);
}
