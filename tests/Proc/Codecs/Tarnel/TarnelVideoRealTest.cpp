// The video path end to end over the stand-in platform's real encoder
// transforms (libx264, libx265; synchronous and asynchronous): yuv420p frames
// go through the data bridge (converted to the transform's NV12) into the
// video encoder, and the packets of the stream encoder, with nothing but the
// global header for parameter sets, decode with libavcodec to pictures close
// to the input.
#include "PacketDecoding.h"

#include "Proc/Codecs/CodecBase/StreamEncoderVideo.h"
#include "Proc/Codecs/Tarnel/TarnelVideo.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MFEncoders.h>

#include <Processing/DataFactory.h>
#include <Processing/DataPacketFF.h>
#include <Processing/IDataBridgeVideo.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cmath>
#include <cstring>
#include <memory>

namespace Orvane::Proc::Codec::MediaFoundation {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 60;
// Luma and chroma PSNR every decoded picture reaches at 4 Mbit/s (about 53 dB
// measured); swapped chroma or a wrong stride fall far below it.
constexpr double kPsnrFloorDb = 40.0;

// A yuv420p picture: a diagonal luma ramp moving right, a bright square
// moving down, chroma ramping across and down.
boost::intrusive_ptr<IDataVideo> PatternFrame(int index) {
    auto frame = CreateDataVideo(Conf::FrameInfo{kWidth, kHeight, PIX_FMT_YUV420P}, Conf::ColorSpaceBT709);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = frame->GetData(0) + y * frame->GetLineSize(0);
        for (int x = 0; x < kWidth; ++x) {
            bool const square = x >= 400 && x < 560 && y >= 8 * index && y < 8 * index + 160;
            row[x] = square ? 220 : static_cast<std::uint8_t>(32 + ((x + y / 2 + 6 * index) % 640) * 150 / 640);
        }
    }
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < kHeight / 2; ++y) {
            std::uint8_t* row = frame->GetData(p) + y * frame->GetLineSize(p);
            for (int x = 0; x < kWidth / 2; ++x)
                row[x] = static_cast<std::uint8_t>(p == 1 ? 64 + x * 128 / (kWidth / 2) : 64 + y * 128 / (kHeight / 2));
        }
    frame->SetTimestamp(index * 40000);
    frame->SetDuration(40000);
    return frame;
}

double Psnr(std::uint8_t const* a, int aStride, std::uint8_t const* b, int bStride, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double const d = double(a[y * aStride + x]) - double(b[y * bStride + x]);
            sum += d * d;
        }
    double const mse = sum / (double(width) * height);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Decodes the packets with `extradata` as the only parameter sets; the lowest
// PSNR of any plane of any picture against the source frames.
struct Decoded {
    int errors = 0;
    int pictures = 0;
    double worstPsnr = 99.0;
};

Decoded Decode(AVCodecID codecId, Bytes const& extradata, std::vector<Bytes> const& packets,
               std::vector<boost::intrusive_ptr<IDataVideo>> const& sources) {
    Decoded result;
    std::vector<boost::intrusive_ptr<IDataPacket>> payloads;
    for (Bytes const& bytes : packets)
        payloads.push_back(DataPacketFF::Create(bytes.data(), static_cast<int>(bytes.size()), MediaType::Video));
    result.errors = Testing::DecodePackets(codecId, payloads, extradata, [&](AVFrame const& frame) {
        if (result.pictures < static_cast<int>(sources.size()) && frame.format == AV_PIX_FMT_YUV420P) {
            IDataVideo const& source = *sources[static_cast<std::size_t>(result.pictures)];
            for (int p = 0; p < 3; ++p) {
                int const w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
                result.worstPsnr = std::min(result.worstPsnr, Psnr(frame.data[p], frame.linesize[p], source.GetData(p),
                                                                   source.GetLineSize(p), w, h));
            }
        } else {
            ++result.errors;
        }
        ++result.pictures;
    });
    return result;
}

struct RealCase {
    char const* name;
    CLSID const* clsid;
    char const* codec;
    AVCodecID decoder;
};

class VideoPathRealTransforms : public ::testing::TestWithParam<RealCase> {
protected:
    static void SetUpTestSuite() { MFStandIn::RegisterSystemEncoderTransforms(); }
};

TEST_P(VideoPathRealTransforms, PacketsDecodeWithTheGlobalHeaderAloneAndKeepTheirTimes) {
    RealCase const& c = GetParam();
    WMF::MF2FF::EncoderInfo info;
    for (auto const& candidate : WMF::MF2FF::GetEncoderInfoList(Orvane::MediaType::Video))
        if (IsEqualGUID(candidate.GetClassID(), *c.clsid))
            info = candidate;
    ASSERT_EQ(info.GetCodecID(), c.codec);

    std::vector<boost::intrusive_ptr<IDataVideo>> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(PatternFrame(i));
    auto input = MakeRefCounted<Proc::Testing::FrameStreamVideo>(
        Proc::Testing::MakeVideoFormat(c.codec, kWidth, kHeight, PIX_FMT_YUV420P), frames);
    auto format = Proc::Testing::MakeVideoFormat(c.codec, kWidth, kHeight, PIX_FMT_YUV420P);
    format->SetBitrate(4'000'000);

    auto manager = std::make_shared<Core::ComputingResourceManager>(8);
    std::unique_ptr<EncoderInternalVideo> encoder = std::make_unique<EncoderVideo>(format, info, manager, nullptr);
    auto bridge = CreateDataBridgeVideo(input, nullptr);
    auto stream = CreateStreamEncoderVideo(bridge, std::move(encoder));

    auto const output = stream->GetFormatCodec();
    EXPECT_TRUE(output->GetGlobalHeaderFlag());
    auto const privateData = output->GetPrivateData();
    ASSERT_TRUE(privateData);
    Bytes const header(privateData->GetData(), privateData->GetData() + privateData->GetSize());
    EXPECT_EQ(boost::static_pointer_cast<Conf::IFormatCodecVideo>(output)->GetPixelFormat(), PIX_FMT_NV12);
    EXPECT_EQ(output->GetThreadNumber(), 7u);

    std::vector<Bytes> packets;
    std::int64_t total = 0;
    while (auto packet = stream->GetNextData()) {
        SCOPED_TRACE(packets.size());
        ASSERT_LT(packets.size(), frames.size());
        EXPECT_EQ(packet->GetTimestamp(), frames[packets.size()]->GetTimestamp());
        EXPECT_EQ(packet->GetDuration(), 40000);
        auto const blob = packet->GetBlob();
        packets.emplace_back(blob->GetData(), blob->GetData() + blob->GetSize());
        total += packet->GetSize();
    }
    ASSERT_EQ(packets.size(), frames.size());
    EXPECT_EQ(stream->GetStatistic().Children().back()["m_outputSize"].GetInt64(), total);

    // The header is exactly the first packet's parameter sets; the decoder
    // gets it and the packets with their own parameter sets taken out.
    EXPECT_EQ(header, Testing::SplitParameterSets(c.codec, packets[0]).first);
    std::vector<Bytes> stripped;
    for (Bytes const& p : packets)
        stripped.push_back(Testing::SplitParameterSets(c.codec, p).second);
    Decoded const decoded = Decode(c.decoder, header, stripped, frames);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures, kFrames);
    EXPECT_GE(decoded.worstPsnr, kPsnrFloorDb);
}

INSTANTIATE_TEST_SUITE_P(Transforms, VideoPathRealTransforms,
                         ::testing::Values(RealCase{"H264Sync", &MFStandIn::CLSID_StandInH264EncoderMFT, "h264",
                                                    AV_CODEC_ID_H264},
                                           RealCase{"H264Async", &MFStandIn::CLSID_StandInH264AsyncEncoderMFT, "h264",
                                                    AV_CODEC_ID_H264},
                                           RealCase{"HevcSync", &MFStandIn::CLSID_StandInHEVCEncoderMFT, "hevc",
                                                    AV_CODEC_ID_HEVC},
                                           RealCase{"HevcAsync", &MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT, "hevc",
                                                    AV_CODEC_ID_HEVC}),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation
