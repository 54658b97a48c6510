// The driver over the stand-in platform's real encoder transforms (libx264,
// libx265, FFmpeg's AAC): every frame goes in, every packet comes out in
// presentation order with the frame's times, and a standard decoder accepts
// the stream.
#include "PacketDecoding.h"
#include "TarnelTestSupport.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFEncoders.h>

#include <Processing/Testing/Frames.h>

#include <mfapi.h>
#include <mferror.h>

#include <gtest/gtest.h>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {
namespace {

using WMF::MF2FF::Audio2MFSample;
using WMF::MF2FF::EncoderInfo;
using WMF::MF2FF::Video2MFSample;

// Finds the registered transform of a class id.
EncoderInfo FindEncoder(Orvane::MediaType mediaType, CLSID const& clsid) {
    // Registered transforms are matched by class id alone, and the first match wins.
    for (auto const& info : WMF::MF2FF::GetEncoderInfoList(mediaType))
        if (IsEqualGUID(info.GetClassID(), clsid))
            return info;
    // ADD_FAILURE is not fatal and, unlike FAIL, may be used in a function that returns a value.
    // The test is marked failed, but the caller still goes on with a default-constructed info.
    ADD_FAILURE() << "transform not registered";
    return {};
}

// A video encoder as small as the driver allows: the first offered input type
// with a known pixel format, an asynchronous transform unlocked first.
class VideoEncoder final : public EncoderBase<Video2MFSample> {
public:
    using EncoderBase::EncoderBase;
    using EncoderBase::m_isAsync;
    using EncoderBase::m_outputType;

    bool PrepareInputType() override {
        // The loop header has no increment because the unlock branch must ask for the same index
        // again. Only an offered type that was looked at and rejected moves the index on.
        for (DWORD index = 0;;) {
            IMFMediaType* offered = nullptr;
            HRESULT const hr = m_transform->GetInputAvailableType(0, index, &offered);
            // The m_isAsync test limits unlocking to one try. If the transform still reports
            // itself locked afterwards, the call falls through to the FAILED check and returns
            // false instead of looping for ever.
            if (hr == MF_E_TRANSFORM_ASYNC_LOCKED && !m_isAsync) {
                Microsoft::WRL::ComPtr<IMFAttributes> store;
                if (FAILED(m_transform->GetAttributes(store.ReleaseAndGetAddressOf())) ||
                    FAILED(store->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1)))
                    return false;
                m_isAsync = true;
                continue;
            }
            // Running past the last offered type is also a failed HRESULT, so this is both the
            // error exit and the end of the search.
            if (FAILED(hr))
                return false;
            WMF::MFMediaType type(offered);
            type.FillAttributes(m_formatCodec);
            // The transform's own order decides: the first subtype that maps to the format's pixel
            // format is taken, and later matches are never looked at.
            if (WMF::MF2FF::FindPixelFormat(type.GetGUID(MF_MT_SUBTYPE), false) == m_formatCodec->GetPixelFormat()) {
                m_inputType = type;
                return true;
            }
            ++index;
        }
    }
};

// Picks an input type by sample layout instead of pixel format. It has no unlock step, so a
// transform that answers with the asynchronous lock error makes PrepareInputType return false on
// the first query.
class AudioEncoder final : public EncoderBase<Audio2MFSample> {
public:
    using EncoderBase::EncoderBase;
    using EncoderBase::m_outputType;

    bool PrepareInputType() override {
        for (DWORD index = 0;; ++index) {
            IMFMediaType* offered = nullptr;
            if (FAILED(m_transform->GetInputAvailableType(0, index, &offered)))
                return false;
            WMF::MFMediaType type(offered);
            // Rate and channel count must equal those of the format, and 16 bits fits the S16
            // samples the test feeds. A type that differs in any of the three is skipped.
            if (static_cast<int>(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0)) ==
                    m_formatCodec->GetSampleRate() &&
                static_cast<int>(type.GetInt(MF_MT_AUDIO_NUM_CHANNELS, 0)) ==
                    Conf::ChannelCount(m_formatCodec->GetChannelLayout()) &&
                type.GetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, 0) == 16) {
                m_inputType = type;
                return true;
            }
        }
    }
};

// Totals of one decoding run. The samples field sums nb_samples, which FFmpeg counts per channel,
// so a stereo frame of 1024 adds 1024 and not 2048.
struct Decoded {
    int errors = 0;
    int frames = 0;
    std::int64_t samples = 0;
};

// Feeds every packet to libavcodec's decoder and drains it.
Decoded Decode(AVCodecID codecId, std::vector<boost::intrusive_ptr<IDataPacket>> const& packets,
               std::vector<std::uint8_t> const& extradata = {}) {
    Decoded result;
    // The callback adds to the counters while DecodePackets runs; the error count is its return
    // value and is stored only at the end.
    result.errors = DecodePackets(codecId, packets, extradata, [&](AVFrame const& frame) {
        ++result.frames;
        result.samples += frame.nb_samples;
    });
    return result;
}

// Every packet of the frames and of the end of stream, popped as they come.
template <class Encoder, class Frames>
std::vector<boost::intrusive_ptr<IDataPacket>> EncodeAll(Encoder& encoder, Frames const& frames) {
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    // One Encode call may make no packet or several, so this pops until PopPacket returns null.
    auto const pop = [&] {
        while (auto packet = encoder.PopPacket())
            packets.push_back(packet);
    };
    for (auto const& frame : frames) {
        encoder.Encode(frame);
        pop();
    }
    // A null frame marks the end of the stream. Only one pop follows, so whatever the transform
    // still holds must be ready by the time this call returns.
    encoder.Encode(nullptr);
    pop();
    return packets;
}

class DriverRealTransforms : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite built on the fixture. A process that runs both the
    // video and the AAC suite therefore calls the registration twice.
    static void SetUpTestSuite() { MFStandIn::RegisterSystemEncoderTransforms(); }
};

// One row of the video table. The name becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores. The async field is the value expected in m_isAsync
// after opening; it does not switch anything on.
struct VideoCase {
    char const* name;
    CLSID const* clsid;
    char const* codecId;
    AVCodecID decoder;
    bool async;
};

class DriverRealVideoTransforms : public DriverRealTransforms, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(DriverRealVideoTransforms, EveryFrameComesOutOnceInOrderAndDecodes) {
    VideoCase const& c = GetParam();
    constexpr int kFrames = 240;
    auto format = Proc::Testing::MakeVideoFormat(c.codecId, 160, 96, PIX_FMT_NV12);
    VideoEncoder encoder(format, FindEncoder(Orvane::MediaType::Video, *c.clsid));
    ASSERT_TRUE(encoder.OpenCodec());
    EXPECT_EQ(encoder.m_isAsync, c.async);

    auto const frames = Proc::Testing::MakeVideoFrames(Conf::FrameInfo{160, 96, PIX_FMT_NV12}, Conf::ColorSpaceBT709,
                                                       kFrames, {25, 1}, 1'000'000);
    std::vector<boost::intrusive_ptr<IDataPacket>> const packets = EncodeAll(encoder, frames);

    // This has to be an ASSERT: the loop below indexes frames by packet number, and front() needs
    // at least one packet.
    ASSERT_EQ(packets.size(), frames.size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i]->GetTimestamp(), frames[i]->GetTimestamp());
        // Decode time is expected to equal presentation time on every packet, which rules out
        // reordered pictures such as B-frames.
        EXPECT_EQ(packets[i]->GetDecodeTimestamp(), frames[i]->GetTimestamp());
        EXPECT_EQ(packets[i]->GetDuration(), frames[i]->GetDuration());
        EXPECT_EQ(packets[i]->GetMediaType(), Orvane::MediaType::Video);
    }
    // The mask lets the first packet carry other flags as well; only the key flag is required.
    EXPECT_EQ(packets.front()->GetFlags() & IDataPacket::FLAG_KEY, IDataPacket::FLAG_KEY);

    // No extradata is passed, so the decoder has to find the parameter sets inside the packets
    // themselves.
    Decoded const decoded = Decode(c.decoder, packets);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.frames, kFrames);
}

VideoCase const kVideoCases[] = {
    {"H264Synchronous", &MFStandIn::CLSID_StandInH264EncoderMFT, "h264", AV_CODEC_ID_H264, false},
    {"HevcAsynchronous", &MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT, "hevc", AV_CODEC_ID_HEVC, true},
    {"H264Asynchronous", &MFStandIn::CLSID_StandInH264AsyncEncoderMFT, "h264", AV_CODEC_ID_H264, true},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverRealVideoTransforms, ::testing::ValuesIn(kVideoCases),
                         [](auto const& info) { return std::string(info.param.name); });

// Feeds frames of exactly 1024 samples, so that input frames and packets can be matched one to one
// apart from the priming packet.
TEST_F(DriverRealTransforms, AacFramesOfTheCodecSizeComeOutAsOnePacketEachAndDecode) {
    constexpr int kFrames = 200;
    constexpr int kFrameSize = 1024;
    constexpr int kRate = 48000;
    Conf::SampleInfo const info(Conf::SAMPLE_FMT_S16, kRate, Conf::CH_LAYOUT_STEREO);
    auto format = Proc::Testing::MakeAudioFormat("aac", info);
    AudioEncoder encoder(format, FindEncoder(Orvane::MediaType::Audio, MFStandIn::CLSID_StandInAACEncoderMFT));
    ASSERT_TRUE(encoder.OpenCodec());

    auto const frames = Proc::Testing::MakeAudioFrames(info, kFrameSize, kFrames);
    std::vector<boost::intrusive_ptr<IDataPacket>> const packets = EncodeAll(encoder, frames);

    // The encoder primes one frame: its packets start one frame before the
    // first input and there is one more packet than frames.
    std::int64_t const frameUs = std::int64_t{kFrameSize} * 1'000'000 / kRate;
    // With 200 input frames this expects 201 packets.
    ASSERT_EQ(packets.size(), frames.size() + 1);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        // The index is cast to a signed type before the subtraction, as 0 - 1 would wrap in
        // std::size_t. Packet 0 is expected at -21333, packet 1 at 0 and packet 2 at 21333
        // microseconds. Multiplying before dividing keeps the rounding error from growing with the
        // index.
        std::int64_t const expected = (static_cast<std::int64_t>(i) - 1) * kFrameSize * 1'000'000 / kRate;
        // 1024 samples at 48 kHz last 21333.33 microseconds, so times may be rounded either way;
        // the tolerance of 1 covers both.
        EXPECT_NEAR(static_cast<double>(packets[i]->GetTimestamp()), static_cast<double>(expected), 1.0);
        EXPECT_NEAR(static_cast<double>(packets[i]->GetDuration()), static_cast<double>(frameUs), 1.0);
        EXPECT_EQ(packets[i]->GetMediaType(), Orvane::MediaType::Audio);
        if (i > 0) {
            EXPECT_GT(packets[i]->GetTimestamp(), packets[i - 1]->GetTimestamp());
        }
    }

    std::vector<std::uint8_t> const userData = encoder.m_outputType.GetBlob(MF_MT_USER_DATA);
    // Media Foundation's AAC user data starts with 12 bytes of format fields, and the
    // AudioSpecificConfig the decoder needs follows them. The check also keeps begin() + 12 inside
    // the blob and the extradata from being empty.
    ASSERT_GT(userData.size(), 12u);
    Decoded const decoded = Decode(AV_CODEC_ID_AAC, packets, {userData.begin() + 12, userData.end()});
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.frames, static_cast<int>(packets.size()));
    // The input holds 200 * 1024 = 204800 samples. This is a lower bound because the priming
    // packet can add samples of its own.
    EXPECT_GE(decoded.samples, std::int64_t{kFrames} * kFrameSize);
}

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
