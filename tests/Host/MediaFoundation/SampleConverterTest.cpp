// Frames made by the ffmpeg tool are converted and compared byte for byte with
// the tool's own raw output: ffmpeg's rawvideo layout of nv12, yuv420p and
// yuyv422 is the platform's contiguous layout of NV12, I420 and YUY2 when rows
// are packed, and its s16le/f32le output is interleaved PCM.
#include <wrl/client.h>
#include <MediaFoundation/MFException.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/MediaBuffer.h>
#include <MediaFoundation/SampleConverters.h>

#include <Processing/DataFactory.h>

#include <mfapi.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "FfmpegTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace MF = Orvane::Proc::MediaFoundation;
using Microsoft::WRL::ComPtr;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;
namespace Conf = Orvane::Conf;
namespace Proc = Orvane::Proc;
using Bytes = std::vector<std::uint8_t>;

namespace {

using WrapperTests::RunFfmpeg;

// Produces one picture without row padding. An odd size such as 33x17 is scaled down from 66x34.
// Format and size are both part of the output name, so different cases use different names.
Bytes RawVideo(char const* pixFmt, int width, int height) {
    // testsrc2 makes even sizes only; scaling down from twice the size gives odd ones too.
    std::string const size = std::to_string(width) + "x" + std::to_string(height);
    return RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(2 * width) + "x" + std::to_string(2 * height) +
                         ":rate=1 -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                         " -pix_fmt " + pixFmt + " -f rawvideo",
                     std::string("frame_") + pixFmt + "_" + size + ".yuv");
}

// A host frame holding the picture of a packed (align 1) raw buffer.
boost::intrusive_ptr<Proc::IDataVideo> FrameFromRaw(Bytes const& raw, Orvane::PixFmt format, int width, int height) {
    // Rows are copied one at a time, since the frame chooses its own line sizes while the raw
    // buffer has no gaps.
    Conf::FrameInfo info;
    info.width = width;
    info.height = height;
    info.pixelFormat = format;
    auto frame = Proc::CreateDataVideo(info);
    std::uint8_t* planes[4] = {};
    int lines[4] = {};
    // Copies nothing and only points the planes into raw. With an alignment of 1 a line size
    // equals the bytes in a row, so lines[p] serves both as step and as copy length. For yuv420p
    // at 33x17 the lines are 33, 17 and 17, and the planes start at bytes 0, 561 and 714.
    av_image_fill_arrays(planes, lines, raw.data(), static_cast<AVPixelFormat>(format), width, height, 1);
    for (int p = 0; p < frame->GetPlaneCount(); ++p) {
        for (int row = 0; row < frame->GetPlaneHeight(p); ++row)
            std::memcpy(frame->GetData(p) + row * frame->GetLineSize(p), planes[p] + row * lines[p],
                        static_cast<std::size_t>(lines[p]));
    }
    return frame;
}

// Describes an uncompressed picture with the attributes given here and no others. A stride of 0
// leaves MF_MT_DEFAULT_STRIDE unset, which stands for packed rows in these tests.
MF::MFMediaType VideoType(GUID subtype, int width, int height, int stride = 0) {
    MF::MFMediaType type = MF::MFMediaType::Create();
    type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type.SetGUID(MF_MT_SUBTYPE, subtype);
    // The width goes in the upper 32 bits and the height in the lower: 64x36 becomes
    // 0x0000004000000024.
    type.SetInt64(MF_MT_FRAME_SIZE, (static_cast<UINT64>(width) << 32) | static_cast<UINT32>(height));
    if (stride)
        type.SetInt(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(stride));
    return type;
}

// Returns a copy that stays valid after the reader is gone. An unreadable sample fails the test
// and yields an empty result, and a reader of size zero is never asked for its data pointer.
Bytes SampleBytes(IMFSample* sample) {
    MF::MediaBufferReader reader(sample);
    EXPECT_TRUE(reader.IsValid());
    if (!reader.IsValid() || reader.GetSize() == 0)
        return {};
    return Bytes(reader.GetData(), reader.GetData() + reader.GetSize());
}

// Conversion must not invent times, which are the caller's to set. The getters fail as long as no
// value has been stored, so failure is the expected outcome.
void ExpectUnsetTimes(IMFSample* sample) {
    LONGLONG value = 0;
    EXPECT_TRUE(FAILED(sample->GetSampleTime(&value)));
    EXPECT_TRUE(FAILED(sample->GetSampleDuration(&value)));
}

} // namespace

TEST(Video2MFSampleTest, PackedRowsMatchTheToolsRawLayout) {
    struct Case {
        GUID subtype;
        char const* ffmpegName;
        Orvane::PixFmt format;
        int width, height;
    };
    Case const cases[] = {
        {MFVideoFormat_NV12, "nv12", Orvane::PIX_FMT_NV12, 64, 36},
        {MFVideoFormat_I420, "yuv420p", Orvane::PIX_FMT_YUV420P, 64, 36},
        {MFVideoFormat_IYUV, "yuv420p", Orvane::PIX_FMT_YUV420P, 48, 20},
        {MFVideoFormat_YUY2, "yuyv422", Orvane::PIX_FMT_YUYV422, 64, 36},
        {MFVideoFormat_UYVY, "uyvy422", Orvane::PIX_FMT_UYVY422, 32, 16},
        {MFVideoFormat_P010, "p010le", Orvane::PIX_FMT_P010LE, 32, 18},
        // Odd sizes: chroma planes round up.
        {MFVideoFormat_I420, "yuv420p", Orvane::PIX_FMT_YUV420P, 33, 17},
        {MFVideoFormat_NV12, "nv12", Orvane::PIX_FMT_NV12, 33, 17},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.ffmpegName) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        Bytes const raw = RawVideo(c.ffmpegName, c.width, c.height);
        ASSERT_FALSE(raw.empty());
        auto converter = MF2FF::Video2MFSample::Create(VideoType(c.subtype, c.width, c.height));
        EXPECT_EQ(converter->GetPixelFormat(), c.format);
        // Rounding up counts here: NV12 at 33x17 has 33 * 17 = 561 luma bytes and 9 chroma rows of
        // 34 bytes, 867 in all. I420 reaches the same total with two planes of 17 * 9.
        EXPECT_EQ(converter->GetSampleSize(), raw.size());
        ComPtr<IMFSample> sample = converter->Convert(FrameFromRaw(raw, c.format, c.width, c.height));
        ASSERT_TRUE(sample);
        EXPECT_EQ(SampleBytes(sample.Get()), raw);
        ExpectUnsetTimes(sample.Get());
    }
}

TEST(Video2MFSampleTest, StrideSpacesTheRows) {
    struct Case {
        GUID subtype;
        char const* ffmpegName;
        Orvane::PixFmt format;
        int stride;
        std::vector<int> planeStrides;  // bytes from row to row, per plane, in the sample
    };
    int const width = 40, height = 10;
    // The planar format spaces its chroma rows at half the luma stride, while interleaved chroma
    // in NV12 keeps the full one. A YUY2 row of 40 pixels already takes 80 bytes, hence the wider
    // stride of 96.
    Case const cases[] = {
        {MFVideoFormat_NV12, "nv12", Orvane::PIX_FMT_NV12, 64, {64, 64}},
        {MFVideoFormat_I420, "yuv420p", Orvane::PIX_FMT_YUV420P, 64, {64, 32, 32}},
        {MFVideoFormat_YUY2, "yuyv422", Orvane::PIX_FMT_YUYV422, 96, {96}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.ffmpegName);
        Bytes const raw = RawVideo(c.ffmpegName, width, height);
        auto converter = MF2FF::Video2MFSample::Create(VideoType(c.subtype, width, height, c.stride));
        Bytes const got = SampleBytes(converter->Convert(FrameFromRaw(raw, c.format, width, height)).Get());

        std::uint8_t* planes[4] = {};
        int lines[4] = {};
        av_image_fill_arrays(planes, lines, raw.data(), static_cast<AVPixelFormat>(c.format), width, height, 1);
        // The expected sample is built without the converter: each row followed by zeros up to the
        // next row's start, 24 of them for a 40 byte row at stride 64. The padding must therefore
        // be zero, and it must follow the last row too. All three cases come to 960 bytes.
        Bytes expected;
        for (std::size_t p = 0; p < c.planeStrides.size(); ++p) {
            // Halving is exact because the height of 10 is even.
            int const rows = p == 0 ? height : height / 2;
            int const rowBytes = lines[p];
            for (int row = 0; row < rows; ++row) {
                expected.insert(expected.end(), planes[p] + row * rowBytes, planes[p] + (row + 1) * rowBytes);
                expected.insert(expected.end(), static_cast<std::size_t>(c.planeStrides[p] - rowBytes), 0);
            }
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(Video2MFSampleTest, RefusesWhatDoesNotFit) {
    // Input types without a usable layout.
    MF::MFMediaType noSize = MF::MFMediaType::Create();
    noSize.SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    // These lack a supported pixel layout, lack a frame size, or have numbers that give no usable
    // one. A stride of 32 is shorter than the 64 byte row, and a negative stride means rows stored
    // bottom-up.
    MF::MFMediaType const badTypes[] = {
        VideoType(MFVideoFormat_H264, 64, 36), VideoType(MFVideoFormat_YV12, 64, 36), noSize,
        VideoType(MFVideoFormat_NV12, 0, 36),  VideoType(MFVideoFormat_NV12, 64, 36, 32),
        VideoType(MFVideoFormat_NV12, 64, 36, -64),
        VideoType(MFVideoFormat_NV12, 64, 36, 0x7FFFFFFF),  // rows too far apart for one buffer
        VideoType(MFVideoFormat_NV12, 40000, 36),
    };
    for (MF::MFMediaType const& type : badTypes)
        EXPECT_THROW(MF2FF::Video2MFSample::Create(type), MF::CodecException) << type;

    // From here the type is good and the frames are wrong. A different pixel format, a height off
    // by two and a null frame each have to throw, as the converter neither scales nor changes
    // formats.
    auto converter = MF2FF::Video2MFSample::Create(VideoType(MFVideoFormat_NV12, 64, 36));
    Conf::FrameInfo info{64, 36, Orvane::PIX_FMT_YUV420P};
    EXPECT_THROW(converter->Convert(Proc::CreateDataVideo(info)), MF::CodecException);
    info = {64, 38, Orvane::PIX_FMT_NV12};
    EXPECT_THROW(converter->Convert(Proc::CreateDataVideo(info)), MF::CodecException);
    EXPECT_THROW(converter->Convert(nullptr), MF::CodecException);
}

// A frame whose planes already lie as the sample wants them (rows without
// padding, planes back to back) is lent to the sample, which keeps it alive;
// any other frame is copied.
TEST(Video2MFSampleTest, AFrameInTheSampleLayoutIsSharedOthersAreCopied) {
    struct Case {
        char const* ffmpegName;
        GUID subtype;
        Orvane::PixFmt format;
        int width, height;
        bool shared;
    };
    // Sharing needs every plane to match: one plane with padded rows is enough to force a copy.
    Case const cases[] = {
        {"nv12", MFVideoFormat_NV12, Orvane::PIX_FMT_NV12, 64, 36, true},
        {"yuv420p", MFVideoFormat_I420, Orvane::PIX_FMT_YUV420P, 64, 36, true},
        {"nv12", MFVideoFormat_NV12, Orvane::PIX_FMT_NV12, 40, 36, false},         // rows padded to 64 bytes
        {"yuv420p", MFVideoFormat_I420, Orvane::PIX_FMT_YUV420P, 96, 36, false},  // chroma rows 48 of 64
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.ffmpegName) + " " + std::to_string(c.width));
        Bytes const raw = RawVideo(c.ffmpegName, c.width, c.height);
        auto converter = MF2FF::Video2MFSample::Create(VideoType(c.subtype, c.width, c.height));
        auto frame = FrameFromRaw(raw, c.format, c.width, c.height);
        // The address and the reference count are taken before the conversion, so that the checks
        // afterwards can tell a lent buffer from a copy.
        std::uint8_t const* const planes = frame->GetData(0);
        unsigned const references = frame->GetRefCount();
        ComPtr<IMFSample> sample = converter->Convert(frame);

        {
            // The braces end this reader before SampleBytes opens another one on the same sample.
            MF::MediaBufferReader reader(sample.Get());
            ASSERT_TRUE(reader.IsValid());
            EXPECT_EQ(reader.GetData() == planes, c.shared);
            EXPECT_EQ(reader.GetSize(), raw.size());
        }
        // A lent frame gains exactly one reference, held through the sample; a copied one gains
        // none.
        EXPECT_EQ(frame->GetRefCount(), c.shared ? references + 1 : references);
        // The sample outlives the caller's reference to the frame.
        frame.reset();
        // In the shared cases the sample now holds the remaining reference. If it had kept just
        // the plane pointer, this would read freed memory.
        EXPECT_EQ(SampleBytes(sample.Get()), raw);
    }
}

TEST(Video2MFSampleTest, EmptyFrameHasTheInputTypesShape) {
    // The stride of 128 belongs to the sample and not to the picture, so the frame is still 64
    // wide.
    auto converter = MF2FF::Video2MFSample::Create(VideoType(MFVideoFormat_NV12, 64, 36, 128));
    auto frame = converter->CreateEmptyFrame(Conf::ColorSpaceBT709);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetFrameInfo().width, 64);
    EXPECT_EQ(frame->GetFrameInfo().height, 36);
    EXPECT_EQ(frame->GetFrameInfo().pixelFormat, Orvane::PIX_FMT_NV12);
    EXPECT_EQ(frame->GetColorSpace(), Conf::ColorSpaceBT709);
    // It converts like any frame.
    EXPECT_EQ(SampleBytes(converter->Convert(frame).Get()).size(), 128u * 36 * 3 / 2);
}

namespace {

// Sets no derived attributes such as block alignment or bytes per second, so the converter has to
// manage with bit depth, channel count and rate.
MF::MFMediaType AudioType(GUID subtype, std::uint32_t bits, std::uint32_t channels, std::uint32_t rate = 48000) {
    MF::MFMediaType type = MF::MFMediaType::Create();
    type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type.SetGUID(MF_MT_SUBTYPE, subtype);
    type.SetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    type.SetInt(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type.SetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    return type;
}

// A host frame of `format` holding the interleaved samples of `raw`.
boost::intrusive_ptr<Proc::IDataAudio> AudioFrame(Bytes const& raw, Conf::SampleFormats format, int channels,
                                                  int bytesPerSample) {
    // Counted per channel: 5760 bytes of 16-bit stereo are 5760 / (2 * 2) = 1440 samples.
    int const samples = static_cast<int>(raw.size()) / (channels * bytesPerSample);
    Conf::ChannelLayout const layout = channels == 1 ? Conf::CH_LAYOUT_MONO : Conf::CH_LAYOUT_STEREO;
    auto frame = Proc::CreateDataAudio(Conf::SampleInfo(format, 48000, layout), samples);
    // A single plane means packed samples or planar mono. In both cases the bytes already lie in
    // the order of the raw data.
    if (frame->GetPlaneCount() == 1) {
        std::memcpy(frame->GetPlane(0), raw.data(), raw.size());
        return frame;
    }
    // Takes the interleaved samples apart, one plane per channel. Sample 3 of channel 1 in 16-bit
    // stereo is read from byte (3 * 2 + 1) * 2 = 14 and written at byte 6 of plane 1.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            std::memcpy(frame->GetPlane(c) + i * bytesPerSample, raw.data() + (i * channels + c) * bytesPerSample,
                        static_cast<std::size_t>(bytesPerSample));
    return frame;
}

} // namespace

TEST(Audio2MFSampleTest, PackedAndPlanarFramesBecomeInterleavedPcm) {
    struct Case {
        GUID subtype;
        std::uint32_t bits;
        char const* ffmpegFormat;
        Conf::SampleFormats frameFormat;
        int channels;
    };
    // The type fixes the interleaved output, while the frame may be packed or planar, so one type
    // appears with several frame formats. Planar mono is the case where both layouts coincide.
    Case const cases[] = {
        {MFAudioFormat_PCM, 16, "s16le", Conf::SAMPLE_FMT_S16, 2},
        {MFAudioFormat_PCM, 16, "s16le", Conf::SAMPLE_FMT_S16P, 2},
        {MFAudioFormat_PCM, 16, "s16le", Conf::SAMPLE_FMT_S16P, 1},
        {MFAudioFormat_PCM, 32, "s32le", Conf::SAMPLE_FMT_S32P, 2},
        {MFAudioFormat_Float, 32, "f32le", Conf::SAMPLE_FMT_FLT, 2},
        {MFAudioFormat_Float, 32, "f32le", Conf::SAMPLE_FMT_FLTP, 2},
        {MFAudioFormat_PCM, 8, "u8", Conf::SAMPLE_FMT_U8P, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.ffmpegFormat) + " " + Conf::SampleFmtRecord::Find(c.frameFormat).name + " " +
                     std::to_string(c.channels));
        // 0.03 seconds at 48000 Hz are 1440 samples per channel, a short tone that still fills
        // many rows of interleaving.
        Bytes const raw = RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.03 -ac " +
                                        std::to_string(c.channels) + " -f " + c.ffmpegFormat,
                                    std::string("tone_") + c.ffmpegFormat + std::to_string(c.channels) + ".raw");
        ASSERT_FALSE(raw.empty());
        auto converter = MF2FF::Audio2MFSample::Create(AudioType(c.subtype, c.bits, static_cast<UINT32>(c.channels)));
        ComPtr<IMFSample> sample =
            converter->Convert(AudioFrame(raw, c.frameFormat, c.channels, static_cast<int>(c.bits / 8)));
        ASSERT_TRUE(sample);
        EXPECT_EQ(SampleBytes(sample.Get()), raw);
        ExpectUnsetTimes(sample.Get());
    }
}

TEST(Audio2MFSampleTest, RefusesWhatDoesNotFit) {
    // A compressed subtype, 24-bit integers, 16-bit floats and a channel count of zero must all be
    // refused when the converter is created, before any frame is seen.
    MF::MFMediaType const badTypes[] = {
        AudioType(MFAudioFormat_AAC, 16, 2), AudioType(MFAudioFormat_PCM, 24, 2),
        AudioType(MFAudioFormat_Float, 16, 2), AudioType(MFAudioFormat_PCM, 16, 0),
    };
    for (MF::MFMediaType const& type : badTypes)
        EXPECT_THROW(MF2FF::Audio2MFSample::Create(type), MF::CodecException) << type;

    auto converter = MF2FF::Audio2MFSample::Create(AudioType(MFAudioFormat_PCM, 16, 2));
    // Each refused frame below differs from the type in one property only: sample format, channel
    // layout or rate. The converter does not resample or remix to make up for it.
    auto const frame = [](Conf::SampleFormats format, Conf::ChannelLayout layout, int rate = 48000) {
        return Proc::CreateDataAudio(Conf::SampleInfo(format, rate, layout), 16);
    };
    EXPECT_THROW(converter->Convert(frame(Conf::SAMPLE_FMT_FLT, Conf::CH_LAYOUT_STEREO)), MF::CodecException);
    EXPECT_THROW(converter->Convert(frame(Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_MONO)), MF::CodecException);
    EXPECT_THROW(converter->Convert(frame(Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_STEREO, 44100)), MF::CodecException);
    EXPECT_THROW(converter->Convert(nullptr), MF::CodecException);
    // The same helper with all properties matching must pass, which shows that the refusals above
    // come from the changed property.
    EXPECT_NO_THROW(converter->Convert(frame(Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_STEREO)));
}
