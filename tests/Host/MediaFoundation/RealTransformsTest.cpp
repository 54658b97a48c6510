// The wrapper against the platform's own encoder transforms: the types the
// format helpers build are accepted, pictures converted into the layouts the
// transforms offer come back intact through a real encode and decode, and the
// AAC configuration read from the output type opens a decoder.
#include <wrl/client.h>
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/MFStartuper.h>
#include <MediaFoundation/MediaBuffer.h>
#include <MediaFoundation/SampleConverters.h>

#include <Conf/FormatFactory.h>
#include <Processing/DataFactory.h>

#include <MFEncoderTransforms.h>

#include <mfapi.h>
#include <mferror.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include "FfmpegTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace MF = Orvane::Proc::MediaFoundation;
using Microsoft::WRL::ComPtr;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;
namespace Conf = Orvane::Conf;
namespace Proc = Orvane::Proc;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Puts the system encoders in an emptied transform registry before each test and empties it again
// afterwards, so that no test sees transforms another one registered.
class RealTransformsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing first also covers tests outside this fixture. The exact count of four video
        // encoders checked below depends on it.
        MFStandIn::ClearTransforms();
        MFStandIn::RegisterSystemEncoderTransforms();
        // Comes after the registration above, because the tests look the transforms up through the
        // wrapper's own encoder list.
        MF2FF::RegisterEncoders({}, {});
    }
    void TearDown() override { MFStandIn::ClearTransforms(); }

    // Looks a transform up by class id in the wrapper's list. The activation object goes back
    // through the out parameter because the caller has to call ShutdownObject on it at the end.
    // When nothing matches, a failure is recorded and the result is null, so callers assert on it
    // before use.
    static ComPtr<IMFTransform> Activate(Orvane::MediaType type, REFCLSID clsid,
                                             ComPtr<IMFActivate>& activate) {
        for (MF2FF::EncoderInfo const& info : MF2FF::GetEncoderInfoList(type)) {
            if (!IsEqualGUID(info.GetClassID(), clsid))
                continue;
            activate = info.GetActivateObject();
            ComPtr<IMFTransform> transform;
            // EXPECT and not ASSERT, since the ASSERT macros return void and do not compile in a
            // function with a result.
            EXPECT_TRUE(SUCCEEDED(
                activate->ActivateObject(IID_PPV_ARGS(transform.ReleaseAndGetAddressOf()))));
            return transform;
        }
        ADD_FAILURE() << "transform not listed";
        return {};
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives
    // every transform and sample a test body holds.
    MF::MFStartuper m_startuper;
};

// The frames arrive back to back without row padding, width * height * 3 / 2 bytes each: 80x48
// makes 5760 bytes a frame and 23040 for four.
Bytes RawFrames(int width, int height, int frames) {
    return WrapperTests::RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                       ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt nv12 -f rawvideo",
                                   "real_nv12_" + std::to_string(frames) + ".yuv");
}

// Copies row by row because the frame's line size can be larger than the width. Both planes have
// rows of width bytes, as a chroma row is width / 2 pairs of two bytes. The chroma plane starts at
// width * height, byte 3840 for 80x48. This arithmetic needs an even width.
boost::intrusive_ptr<Proc::IDataVideo> NV12Frame(std::uint8_t const* raw, int width, int height) {
    auto frame = Proc::CreateDataVideo({width, height, Orvane::PIX_FMT_NV12});
    for (int p = 0; p < 2; ++p)
        for (int row = 0; row < frame->GetPlaneHeight(p); ++row)
            std::memcpy(frame->GetData(p) + row * frame->GetLineSize(p),
                        raw + (p ? width * height : 0) + row * width, static_cast<std::size_t>(width));
    return frame;
}

// PSNR of a decoded yuv420p picture against an NV12 one: luma, then the two
// chroma planes (interleaved in NV12).
std::vector<double> Psnr(std::uint8_t const* nv12, AVFrame const* decoded, int width, int height) {
    // An identical plane has no error and would divide by zero, so it scores a fixed 99. Otherwise
    // a mean squared error of about 65 gives 65025 / 65 = 1000, or 30 dB, the limit the picture
    // test uses.
    auto const psnr = [](double sum, int count) {
        double const mse = sum / count;
        return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
    };
    double sums[3] = {};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The decoder may pad its rows, so they are stepped by linesize, while the NV12 rows
            // are packed and stepped by the width.
            double const d = double(nv12[y * width + x]) - double(decoded->data[0][y * decoded->linesize[0] + x]);
            sums[0] += d * d;
        }
    std::uint8_t const* uv = nv12 + width * height;
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            for (int c = 0; c < 2; ++c) {
                // An interleaved chroma row is width bytes long, with the first component on even
                // bytes and the second on odd ones. At width 80, x = 3 and y = 1 read uv[86] and
                // uv[87], which are compared with byte 3 of the second row in data[1] and data[2].
                double const d = double(uv[y * width + 2 * x + c]) -
                                 double(decoded->data[1 + c][y * decoded->linesize[1 + c] + x]);
                sums[1 + c] += d * d;
            }
    // Each chroma plane has a quarter of the luma samples, 40 * 24 = 960 for 80x48, so each is
    // averaged over its own count.
    int const chroma = (width / 2) * (height / 2);
    return {psnr(sums[0], width * height), psnr(sums[1], chroma), psnr(sums[2], chroma)};
}

// Owns an FFmpeg decoder context and all frames it has returned. Tests check opened first, then
// call Decode for each packet and once more with empty data to drain. The destructor frees the
// context before the frames member frees the pictures, which is fine because decoded frames hold
// their own buffer references.
struct Decoder {
    explicit Decoder(AVCodecID id, Bytes const& extradata = {}) {
        ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
        if (!extradata.empty()) {
            // Must come from FFmpeg's allocator, as avcodec_free_context releases it together with
            // the context. The zeroed padding is required because bitstream readers may read past
            // the end of the data. It has to be in place before avcodec_open2, which parses it.
            ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(ctx->extradata, extradata.data(), extradata.size());
            ctx->extradata_size = static_cast<int>(extradata.size());
        }
        // A constructor cannot use ASSERT, so the result is kept for the test to check.
        opened = avcodec_open2(ctx, nullptr, nullptr) == 0;
    }
    ~Decoder() { avcodec_free_context(&ctx); }

    // Decodes one packet (or drains with an empty one) and collects the frames.
    void Decode(Bytes const& data) {
        AVPacket* packet = av_packet_alloc();
        if (!data.empty()) {
            av_new_packet(packet, static_cast<int>(data.size()));
            std::memcpy(packet->data, data.data(), data.size());
        }
        // A null packet puts the decoder into draining mode, after which it refuses further
        // packets. The call with empty data therefore has to be the last one.
        EXPECT_EQ(avcodec_send_packet(ctx, data.empty() ? nullptr : packet), 0);
        av_packet_free(&packet);
        // One packet can yield no frame or several, so frames are taken until the decoder has none
        // ready. The frame allocated for the unsuccessful call is freed on the way out.
        for (;;) {
            AVFrame* frame = av_frame_alloc();
            if (avcodec_receive_frame(ctx, frame) != 0) {
                av_frame_free(&frame);
                break;
            }
            frames.push_back(frame);
        }
    }
    // A copy would free the same context and frames a second time.
    Decoder(Decoder const&) = delete;
    Decoder& operator=(Decoder const&) = delete;

    AVCodecContext* ctx = nullptr;
    bool opened = false;
    // Frees the frames when the decoder goes out of scope, also when an ASSERT leaves the test
    // early. The loop variable is a copy of the pointer, so av_frame_free clears that copy and the
    // stored pointers dangle until the vector itself is gone.
    struct Frames : std::vector<AVFrame*> {
        ~Frames() {
            for (AVFrame* f : *this)
                av_frame_free(&f);
        }
    } frames;
};

// The output of one synchronous ProcessOutput into a sample of the size the
// transform asks for; empty when it needs more input.
bool PullOutput(IMFTransform* transform, Bytes& data, int& flags) {
    MFT_OUTPUT_STREAM_INFO info{};
    EXPECT_TRUE(SUCCEEDED(transform->GetOutputStreamInfo(0, &info)));
    ComPtr<IMFSample> sample;
    MFCreateSample(sample.ReleaseAndGetAddressOf());
    EXPECT_TRUE(MF::MediaBufferWriter(sample.Get()).SetSize(info.cbSize, true));
    MFT_OUTPUT_DATA_BUFFER buffer{};
    buffer.pSample = sample.Get();
    DWORD status = 0;
    HRESULT const hr = transform->ProcessOutput(0, 1, &buffer, &status);
    // Attach takes over the reference without adding one, so the temporary releases the collection
    // at the end of the statement. A null pointer is harmless here.
    ComPtr<IMFCollection>().Attach(buffer.pEvents);  // events are not looked at
    // The ordinary end of a pull loop, so it is sorted out before the success check. The caller's
    // data and flags stay as they were.
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT)
        return false;
    EXPECT_TRUE(SUCCEEDED(hr)) << hr;
    MF::MediaBufferReader reader(sample.Get());
    EXPECT_TRUE(reader.IsValid());
    // Copied out because the sample is released when this function returns.
    data.assign(reader.GetData(), reader.GetData() + reader.GetSize());
    flags = MF2FF::GetPacketFlags(sample.Get());
    // A failed call also returns false, so the callers' while loops end instead of repeating the
    // failure.
    return SUCCEEDED(hr);
}

} // namespace

TEST_F(RealTransformsTest, EveryVideoEncoderTakesTheBuiltOutputType) {
    std::vector<MF2FF::EncoderInfo> const infos = MF2FF::GetEncoderInfoList(Orvane::MediaType::Video);
    ASSERT_EQ(infos.size(), 4u);
    for (MF2FF::EncoderInfo const& info : infos) {
        SCOPED_TRACE(info.GetName());
        ComPtr<IMFActivate> activate = info.GetActivateObject();
        ComPtr<IMFTransform> transform;
        ASSERT_TRUE(SUCCEEDED(
            activate->ActivateObject(IID_PPV_ARGS(transform.ReleaseAndGetAddressOf()))));
        if (info.IsAsync()) {
            // An asynchronous transform stays locked until its client sets
            // MF_TRANSFORM_ASYNC_UNLOCK, and until then it rejects calls such as SetOutputType
            // below.
            IMFAttributes* store = nullptr;
            ASSERT_TRUE(SUCCEEDED(transform->GetAttributes(&store)));
            MF::MFAttributes attributes(store, false);
            EXPECT_EQ(attributes.GetInt(MF_TRANSFORM_ASYNC, 0), 1u);
            attributes.SetInt(MF_TRANSFORM_ASYNC_UNLOCK, 1);
        }
        auto format = Conf::CreateFormatCodecVideo();
        format->SetCodecID(info.GetCodecID());
        format->SetFrameInfo({1280, 720, Orvane::PIX_FMT_NV12});
        format->SetFrameRate({30000, 1001});
        format->SetBitrate(3000000);
        format->SetColorSpace(Conf::ColorSpaceBT709);
        auto helper = MF::FormatHelperCodec::Create(info.GetCodecID());
        MF::MFMediaType output = helper->CreateOutputType(format, transform.Get());
        // The type is first set for real as built. After AdjustOutputType has changed it, it is
        // only tried with the test flag, which validates a type without replacing the current one.
        EXPECT_EQ(transform->SetOutputType(0, output, 0), S_OK) << output;
        helper->AdjustOutputType(output);
        EXPECT_EQ(transform->SetOutputType(0, output, MFT_SET_TYPE_TEST_ONLY), S_OK) << output;
        activate->ShutdownObject();
    }
}

TEST_F(RealTransformsTest, VideoPicturesSurviveEncodingInTheOfferedLayout) {
    struct Case {
        std::string codec;
        CLSID clsid;
        AVCodecID decoder;
        int stride;  // 0: packed rows
    };
    // A row of the 80 pixel wide picture takes 80 bytes, so strides of 128 and 96 leave 48 and 16
    // bytes of padding that the transform has to skip.
    Case const cases[] = {
        {"h264", MFStandIn::CLSID_StandInH264EncoderMFT, AV_CODEC_ID_H264, 0},
        {"h264", MFStandIn::CLSID_StandInH264EncoderMFT, AV_CODEC_ID_H264, 128},
        {"hevc", MFStandIn::CLSID_StandInHEVCEncoderMFT, AV_CODEC_ID_HEVC, 96},
    };
    int const width = 80, height = 48, count = 4;
    Bytes const raw = RawFrames(width, height, count);
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(width * height * 3 / 2 * count));

    for (Case const& c : cases) {
        SCOPED_TRACE(c.codec + " stride " + std::to_string(c.stride));
        ComPtr<IMFActivate> activate;
        ComPtr<IMFTransform> transform = Activate(Orvane::MediaType::Video, c.clsid, activate);
        ASSERT_TRUE(transform);

        auto format = Conf::CreateFormatCodecVideo();
        format->SetCodecID(c.codec);
        format->SetFrameInfo({width, height, Orvane::PIX_FMT_NV12});
        format->SetFrameRate({25, 1});
        format->SetBitrate(2000000);
        auto helper = MF::FormatHelperCodec::Create(c.codec);
        ASSERT_TRUE(helper->IsFormatSupported(format));
        // The output type is set before the input types are listed, since an encoder derives the
        // inputs it offers from its output.
        MF::MFMediaType output = helper->CreateOutputType(format, transform.Get());
        ASSERT_EQ(transform->SetOutputType(0, output, 0), S_OK) << output;

        // The first offered type with a pixel format, filled from the format.
        std::vector<MF::MFMediaType> offered;
        MF::FormatHelperCodec::GetAvailableTypeImpl(offered, transform.Get(), &IMFTransform::GetInputAvailableType,
                                                    "input");
        MF::MFMediaType input;
        for (MF::MFMediaType const& type : offered)
            if (MF2FF::FindPixelFormat(type.GetGUID(MF_MT_SUBTYPE), false) != Orvane::PIX_FMT_NONE) {
                input = type;
                break;
            }
        ASSERT_TRUE(input);
        ASSERT_TRUE(IsEqualGUID(input.GetGUID(MF_MT_SUBTYPE), MFVideoFormat_NV12));
        input.FillAttributes(format);
        // Set after FillAttributes, so that this value is the one both the transform and the
        // converter see.
        if (c.stride)
            input.SetInt(MF_MT_DEFAULT_STRIDE, static_cast<std::uint32_t>(c.stride));
        ASSERT_EQ(transform->SetInputType(0, input, 0), S_OK) << input;

        // Built from the very type the transform accepted, so both sides agree on where each row
        // starts.
        auto converter = MF2FF::Video2MFSample::Create(input);
        transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
        transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
        Decoder decoder(c.decoder);
        ASSERT_TRUE(decoder.opened);
        int keyFrames = 0;
        std::size_t const frameBytes = static_cast<std::size_t>(width * height * 3 / 2);
        for (int i = 0; i < count; ++i) {
            ComPtr<IMFSample> sample = converter->Convert(NV12Frame(raw.data() + i * frameBytes, width, height));
            // Convert leaves the times unset, so they are added here. The unit is 100 ns: at 25
            // frames per second a frame lasts 40 ms or 400000 units, and frame 3 starts at
            // 1200000.
            sample->SetSampleTime(i * 400000);
            sample->SetSampleDuration(400000);
            // Each input must be accepted at once, which works because the loop below empties the
            // transform after every frame.
            ASSERT_EQ(transform->ProcessInput(0, sample.Get(), 0), S_OK);
            Bytes packet;
            int flags = 0;
            while (PullOutput(transform.Get(), packet, flags)) {
                // Bit 0 is FFmpeg's AV_PKT_FLAG_KEY.
                keyFrames += (flags & 1);
                decoder.Decode(packet);
            }
        }
        // An encoder may hold frames back. Draining makes it hand them over, and without it the
        // frame count below could fall short.
        transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
        Bytes packet;
        int flags = 0;
        while (PullOutput(transform.Get(), packet, flags))
            decoder.Decode(packet);
        // The decoder can delay pictures too, so it is drained once the last packet is in.
        decoder.Decode({});
        activate->ShutdownObject();

        EXPECT_GE(keyFrames, 1);
        ASSERT_EQ(decoder.frames.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(decoder.frames[i]->width, width);
            // Asserted because Psnr reads data[1] and data[2] as separate chroma planes, which
            // only a planar layout has.
            ASSERT_EQ(decoder.frames[i]->format, AV_PIX_FMT_YUV420P);
            for (double const psnr : Psnr(raw.data() + i * frameBytes, decoder.frames[i], width, height))
                EXPECT_GT(psnr, 30.0) << "frame " << i;
        }
    }
}

TEST_F(RealTransformsTest, AacTypesAreAcceptedAndTheConfigurationDecodes) {
    ComPtr<IMFActivate> activate;
    ComPtr<IMFTransform> transform =
        Activate(Orvane::MediaType::Audio, MFStandIn::CLSID_StandInAACEncoderMFT, activate);
    ASSERT_TRUE(transform);

    auto format = Conf::CreateFormatCodecAudio();
    format->SetCodecID("aac");
    format->SetSampleInfo(Conf::SampleInfo(Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO));
    format->SetBitrate(160000);
    auto helper = MF::FormatHelperCodec::Create("aac");
    ASSERT_TRUE(helper->IsFormatSupported(format));
    MF::MFMediaType output = helper->CreateOutputType(format, transform.Get());
    // 160000 bits per second divided by 8 is 20000 bytes.
    EXPECT_EQ(output.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 20000u);
    ASSERT_EQ(transform->SetOutputType(0, output, 0), S_OK) << output;

    IMFMediaType* rawInput = nullptr;
    // Asked for only after the output type is set. The first offer is used unchanged, and the
    // checks below show it follows the output's 16-bit stereo format.
    ASSERT_EQ(transform->GetInputAvailableType(0, 0, &rawInput), S_OK);
    MF::MFMediaType input(rawInput);
    ASSERT_EQ(transform->SetInputType(0, input, 0), S_OK);
    EXPECT_EQ(MF2FF::FindSampleFormat(input), Conf::SAMPLE_FMT_S16);
    EXPECT_EQ(MF2FF::FindChannelLayout(input), Conf::CH_LAYOUT_STEREO);

    helper->ApplyOutputType(format, output);
    helper->FinalizeFormat(format);
    EXPECT_EQ(format->GetBitrate(), 160000);
    EXPECT_EQ(format->GetFrameSize(), 1024);
    // Read after both helper calls, as the configuration reaches the format from the negotiated
    // output type and not from the settings made above.
    auto asc = format->GetPrivateData();
    ASSERT_TRUE(asc);
    Decoder decoder(AV_CODEC_ID_AAC, Bytes(asc->GetData(), asc->GetData() + asc->GetSize()));
    ASSERT_TRUE(decoder.opened);
    // AAC-LC (object type 2), 48 kHz (frequency index 3), 2 channels.
    EXPECT_EQ(Bytes(asc->GetData(), asc->GetData() + asc->GetSize()), (Bytes{0x11, 0x90}));

    // Planar host frames converted to the offered interleaved layout encode
    // into packets that this configuration decodes.
    auto converter = MF2FF::Audio2MFSample::Create(input);
    // 4096 samples are exactly four AAC frames of 1024.
    auto frame = Proc::CreateDataAudio(Conf::SampleInfo(Conf::SAMPLE_FMT_S16P, 48000, Conf::CH_LAYOUT_STEREO), 4096);
    for (int c = 0; c < 2; ++c) {
        auto* samples = reinterpret_cast<std::int16_t*>(frame->GetPlane(c));
        // The channels carry 440 Hz and 880 Hz, so they differ from each other, and the peak of
        // 8000 stays far below the 16-bit limit of 32767.
        for (int i = 0; i < 4096; ++i)
            samples[i] = static_cast<std::int16_t>(8000 * std::sin(i * (c + 1) * 2 * M_PI * 440 / 48000));
    }
    transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    ComPtr<IMFSample> sample = converter->Convert(frame);
    sample->SetSampleTime(0);
    // All 4096 samples go in as one input, and the transform cuts them into frames itself.
    ASSERT_EQ(transform->ProcessInput(0, sample.Get(), 0), S_OK);
    transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    Bytes packet;
    int flags = 0;
    int packets = 0;
    while (PullOutput(transform.Get(), packet, flags)) {
        // Every output has to count as a single packet for the helper as well.
        ASSERT_EQ(helper->GetPacketSizes(static_cast<std::uint32_t>(packet.size())).size(), 1u);
        decoder.Decode(packet);
        ++packets;
    }
    decoder.Decode({});
    activate->ShutdownObject();
    // A lower bound only, because encoder delay can add a packet beyond the four. The sample count
    // below is a lower bound for the same reason.
    EXPECT_GE(packets, 4);
    int decodedSamples = 0;
    for (AVFrame* f : decoder.frames) {
        decodedSamples += f->nb_samples;
        EXPECT_EQ(f->sample_rate, 48000);
        EXPECT_EQ(f->ch_layout.nb_channels, 2);
    }
    EXPECT_GE(decodedSamples, 4096);
}
