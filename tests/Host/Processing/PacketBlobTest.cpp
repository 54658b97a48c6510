// Who owns the bytes of packets and blobs.
#include <Processing/BlobFF.h>
#include <Processing/DataPacketFF.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <limits>
#include <stdexcept>

using namespace Orvane;
using namespace Orvane::Proc;

namespace {
// The same value as FFmpeg's AV_NOPTS_VALUE, so a missing time needs no translation between the
// two.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
std::uint8_t const kAccessUnit[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80};
} // namespace

TEST(DataPacketFF, BlobKeepsTheBytesAliveAfterThePacket) {
    auto packet = DataPacketFF::Create(kAccessUnit, sizeof kAccessUnit, MediaType::Video);
    auto blob = packet->GetBlob();
    EXPECT_EQ(blob->GetData(), packet->GetAVPacket()->data) << "the blob shares the packet's bytes";
    EXPECT_EQ(blob->GetSize(), sizeof kAccessUnit) << "the payload, not the padded buffer";
    // From here on the blob alone keeps the buffer alive, so it has to hold a reference of its own
    // and not just a pointer.
    packet.reset();
    ASSERT_EQ(blob->GetSize(), sizeof kAccessUnit);
    EXPECT_EQ(std::memcmp(blob->GetData(), kAccessUnit, sizeof kAccessUnit), 0);
}

TEST(DataPacketFF, TakesOverAnOwnedPacketWithoutCopying) {
    FFmpeg::PacketPtr av = FFmpeg::CreatePacket(kAccessUnit, sizeof kAccessUnit);
    // Saved before the move below, after which av no longer holds the packet.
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
    // Masked, so that other flags set on the packet would not matter here.
    EXPECT_EQ(packet->GetFlags() & IDataPacket::FLAG_KEY, IDataPacket::FLAG_KEY);
    EXPECT_EQ(packet->GetMediaType(), MediaType::Video);
}

TEST(DataPacketFF, CopiesBytesItDoesNotOwn) {
    std::uint8_t bytes[sizeof kAccessUnit];
    std::memcpy(bytes, kAccessUnit, sizeof bytes);
    // Only data and size are set and buf stays null. That is how FFmpeg marks bytes that no
    // reference count protects, and it is what calls for a copy.
    FFmpeg::PacketPtr borrowed(av_packet_alloc());
    borrowed->data = bytes;
    borrowed->size = sizeof bytes;
    auto packet = DataPacketFF::Create(std::move(borrowed), MediaType::Audio);
    // Changing the caller's array after Create shows that the copy was made at once: the packet
    // must still hold 0x67.
    bytes[4] = 0;
    EXPECT_NE(packet->GetAVPacket()->data, bytes);
    EXPECT_EQ(packet->GetAVPacket()->data[4], 0x67);
    // The copy lives in a reference-counted buffer, so blobs can share it from then on.
    EXPECT_NE(packet->GetAVPacket()->buf, nullptr);
}

TEST(DataPacketFF, ReferenceFormSharesBytesAndCopiesProperties) {
    FFmpeg::PacketPtr av = FFmpeg::CreatePacket(kAccessUnit, sizeof kAccessUnit);
    av->pts = 7;
    // Passing the AVPacket by reference leaves it with the caller. The new packet adds its own
    // reference to the bytes and copies the times, which may then differ.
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
    // -1 is an ordinary time and must not be taken for a missing one; only the smallest value
    // means that.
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
    // A null packet pointer and null bytes of size 0 both make a valid, empty packet. Its blob
    // exists as well, so callers need not test it for null, only its data.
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
    // A blob may cover part of a buffer. This one keeps the whole buffer alive through its own
    // reference, although it shows just bytes 4 to 7.
    auto part = BlobFF::Create(av->buf, av->data + 4, 4);
    av.reset();
    EXPECT_EQ(part->GetData()[0], 0x67);

    FFmpeg::PacketPtr other = FFmpeg::CreatePacket(8);
    // The range is checked against the buffer's size, which includes padding and so exceeds the 8
    // payload bytes. Starting 4 bytes in and asking for the full buffer size runs 4 bytes past the
    // end.
    EXPECT_THROW(BlobFF::Create(other->buf, other->data + 4, other->buf->size), std::out_of_range);
    // Here the start itself lies outside the buffer, which a check on the size alone would let
    // through.
    EXPECT_THROW(BlobFF::Create(other->buf, kAccessUnit, 4), std::out_of_range);
}

TEST(CoreBlob, HoldsItsOwnCopy) {
    std::uint8_t bytes[] = {1, 2, 3};
    auto blob = CreateBlob(bytes, sizeof bytes);
    bytes[0] = 9;
    EXPECT_EQ(blob->GetData()[0], 1);
    // Null is fine as long as the size is 0; the tests below cover null with a size.
    EXPECT_EQ(CreateBlob(nullptr, 0)->GetData(), nullptr);
}

// Every form that copies bytes refuses a null source with a size, instead of
// reading through the null pointer.
TEST(CopiedBytes, NullSourceWithASizeIsRefused) {
    EXPECT_THROW(CreateBlob(nullptr, 4), std::invalid_argument);
    EXPECT_THROW(BlobFF::Create(nullptr, 4), std::invalid_argument);
    EXPECT_THROW(BlobFF::Create(nullptr, nullptr, 4), std::invalid_argument);
    EXPECT_THROW(FFmpeg::CreatePacket(nullptr, 4), std::invalid_argument);
    EXPECT_THROW(DataPacketFF::Create(nullptr, 4, MediaType::Video), std::invalid_argument);
}

// Real streams (x264/x265 through ffmpeg, see tools/make_bitstream_fixtures.sh)
// split into access units by FFmpeg's own parser. The parser hands out bytes
// that live in its internal buffer, so packets made from them must take their
// own copy: the blobs are checked after the parser is gone.

namespace {

struct StreamCase {
    char const* name;
    AVCodecID codec;
};

// GoogleTest prints the parameter through this when a test fails; without it the struct would show
// as raw bytes.
std::ostream& operator<<(std::ostream& out, StreamCase const& c) { return out << c.name; }

class ParsedStream : public testing::TestWithParam<StreamCase> {};

// A file that cannot be opened gives an empty vector and no error, so callers have to check for
// that.
std::vector<std::uint8_t> ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The Annex B packet sizes ffmpeg reported when the fixture was made.
std::vector<int> ReportedSizes(std::string const& path) {
    std::ifstream in(path);
    std::vector<int> sizes;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        int annexb = 0;
        // Only lines that start with "packet" and a number count. The number has to be read before
        // the word is compared, but a line where either fails is simply skipped.
        if (words >> kind >> annexb && kind == "packet")
            sizes.push_back(annexb);
    }
    return sizes;
}

} // namespace

TEST_P(ParsedStream, PacketsOwnTheirBytes) {
    std::string const base = std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/" + GetParam().name;
    std::vector<std::uint8_t> const stream = ReadFile(base + ".annexb");
    std::vector<int> const reported = ReportedSizes(base + ".txt");
    // Both readers return nothing for a missing file, so without these checks a missing fixture
    // would show up later as a confusing mismatch.
    ASSERT_FALSE(stream.empty());
    ASSERT_FALSE(reported.empty());

    // Declared outside the block so that the packets outlive the parser.
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    {
        AVCodecParserContext* parser = av_parser_init(GetParam().codec);
        AVCodecContext* context = avcodec_alloc_context3(nullptr);
        ASSERT_NE(parser, nullptr);
        // Fed in small pieces, as a reader would; a final empty call flushes.
        std::size_t offset = 0;
        bool flushed = false;
        // The flag is set after the call that had nothing left to feed, so the flushing call is
        // made exactly once. If the parser takes all it is given, 2500 bytes go in as 1000, 1000,
        // 500 and 0.
        while (!flushed) {
            int const chunk = static_cast<int>(std::min<std::size_t>(1000, stream.size() - offset));
            std::uint8_t* out = nullptr;
            int outSize = 0;
            int const used = av_parser_parse2(parser, context, &out, &outSize, stream.data() + offset, chunk,
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            ASSERT_GE(used, 0);
            // The parser may use less than the piece it got, for instance when an access unit ends
            // inside it. The rest is offered again at the start of the next piece.
            offset += static_cast<std::size_t>(used);
            flushed = chunk == 0;
            // Most calls may only gather input; there is a packet only when the parser reports a
            // size.
            if (outSize > 0) {
                // No buf is set, so Create must copy at this point: the next parser call may
                // already overwrite these bytes.
                FFmpeg::PacketPtr borrowed(av_packet_alloc());
                borrowed->data = out;
                borrowed->size = outSize;
                packets.push_back(DataPacketFF::Create(std::move(borrowed), MediaType::Video));
            }
        }
        av_parser_close(parser);
        avcodec_free_context(&context);
    }
    // The parser's buffer is gone; the packets' bytes must not be.
    std::vector<boost::intrusive_ptr<IBlob>> blobs;
    for (auto const& packet : packets)
        blobs.push_back(packet->GetBlob());
    // Blobs were taken first, so they are now the only owners of the bytes.
    packets.clear();

    // Fatal, because the loop indexes reported by the blob's position.
    ASSERT_EQ(blobs.size(), reported.size());
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        EXPECT_EQ(blobs[i]->GetSize(), static_cast<std::size_t>(reported[i])) << "packet " << i;
        joined.insert(joined.end(), blobs[i]->GetData(), blobs[i]->GetData() + blobs[i]->GetSize());
    }
    // Matching sizes alone could hide wrong contents. Joined in order, the packets must give back
    // the input byte for byte.
    EXPECT_EQ(joined, stream);
}

INSTANTIATE_TEST_SUITE_P(DataPacketFF, ParsedStream,
                         testing::Values(StreamCase{"h264_4slices_aud", AV_CODEC_ID_H264},
                                         StreamCase{"h264_1slice", AV_CODEC_ID_H264},
                                         StreamCase{"hevc_3slices", AV_CODEC_ID_HEVC}),
                         [](auto const& info) { return std::string(info.param.name); });
