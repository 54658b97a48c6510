/*
 * Checks the translation from Media Foundation's descriptions to FFmpeg-style values: sample
 * formats, channel layouts, pixel formats and packet flags. The tests are mostly tables of an
 * input and its expected result, looped over. Input that has no counterpart, null included, must
 * give a NONE value or 0, not an error.
 */
#include <wrl/client.h>
#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFMediaType.h>

#include <mfapi.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

namespace MF = Orvane::Proc::MediaFoundation;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;
namespace Conf = Orvane::Conf;

TEST(MF2FFTest, SampleFormatOfBits) {
    struct Case {
        std::uint32_t bits;
        bool isFloat;
        Conf::SampleFormats expected;
    };
    // The bit count alone does not decide: 32 bits is S32 or FLT depending on isFloat.
    // Combinations with no matching format, such as 24-bit integer or 16-bit float, give NONE.
    Case const cases[] = {
        {8, false, Conf::SAMPLE_FMT_U8},   {16, false, Conf::SAMPLE_FMT_S16}, {32, false, Conf::SAMPLE_FMT_S32},
        {32, true, Conf::SAMPLE_FMT_FLT},  {64, true, Conf::SAMPLE_FMT_DBL},  {24, false, Conf::SAMPLE_FMT_NONE},
        {16, true, Conf::SAMPLE_FMT_NONE}, {64, false, Conf::SAMPLE_FMT_NONE}, {0, false, Conf::SAMPLE_FMT_NONE},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MF2FF::FindSampleFormatBits(c.bits, c.isFloat), c.expected) << c.bits << " " << c.isFloat;
}

TEST(MF2FFTest, SampleFormatAndLayoutOfAMediaType) {
    struct Case {
        GUID subtype;
        std::uint32_t bits;      // 0: not set
        std::uint32_t channels;  // 0: not set
        std::uint32_t mask;      // 0: not set
        Conf::SampleFormats format;
        Conf::ChannelLayout layout;
    };
    // Rows two channels wide or less follow from the count. Six channels without a mask give
    // 5POINT1_BACK, while the row with a mask gives 5POINT1 for the same count. The 24-bit row
    // shows that an unsupported sample format does not stop the layout from being found.
    Case const cases[] = {
        {MFAudioFormat_PCM, 16, 2, 0, Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_STEREO},
        {MFAudioFormat_Float, 32, 1, 0, Conf::SAMPLE_FMT_FLT, Conf::CH_LAYOUT_MONO},
        {MFAudioFormat_PCM, 24, 6, 0, Conf::SAMPLE_FMT_NONE, Conf::CH_LAYOUT_5POINT1_BACK},  // FFmpeg's default
        // The mask wins over the count's default layout.
        {MFAudioFormat_PCM, 16, 6, 0x60F, Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_5POINT1},
        // An AAC type describes its samples as 16-bit.
        {MFAudioFormat_AAC, 16, 2, 0, Conf::SAMPLE_FMT_S16, Conf::CH_LAYOUT_STEREO},
        {MFAudioFormat_PCM, 0, 0, 0, Conf::SAMPLE_FMT_NONE, Conf::CH_LAYOUT_NONE},
    };
    for (Case const& c : cases) {
        MF::MFMediaType type = MF::MFMediaType::Create();
        type.SetGUID(MF_MT_SUBTYPE, c.subtype);
        // A zero in the table leaves the attribute out entirely, so the functions meet a missing
        // key and not a stored 0.
        if (c.bits)
            type.SetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, c.bits);
        if (c.channels)
            type.SetInt(MF_MT_AUDIO_NUM_CHANNELS, c.channels);
        if (c.mask)
            type.SetInt(MF_MT_AUDIO_CHANNEL_MASK, c.mask);
        EXPECT_EQ(MF2FF::FindSampleFormat(type), c.format) << c.bits;
        EXPECT_EQ(MF2FF::FindChannelLayout(type), c.layout) << c.channels << " " << c.mask;
    }
    EXPECT_EQ(MF2FF::FindSampleFormat(nullptr), Conf::SAMPLE_FMT_NONE);
    EXPECT_EQ(MF2FF::FindChannelLayout(nullptr), Conf::CH_LAYOUT_NONE);
}

TEST(MF2FFTest, PixelFormatOfSubtype) {
    struct Case {
        GUID subtype;
        bool fullRange;
        Orvane::PixFmt expected;
    };
    // The range matters for I420, which becomes YUVJ420P when full, but not for NV12, which stays
    // the same either way. Compressed subtypes such as H264 have no pixel format.
    Case const cases[] = {
        {MFVideoFormat_NV12, false, Orvane::PIX_FMT_NV12},     {MFVideoFormat_I420, false, Orvane::PIX_FMT_YUV420P},
        {MFVideoFormat_IYUV, false, Orvane::PIX_FMT_YUV420P},  {MFVideoFormat_I420, true, Orvane::PIX_FMT_YUVJ420P},
        {MFVideoFormat_YUY2, false, Orvane::PIX_FMT_YUYV422},  {MFVideoFormat_UYVY, false, Orvane::PIX_FMT_UYVY422},
        {MFVideoFormat_P010, false, Orvane::PIX_FMT_P010LE},   {MFVideoFormat_NV12, true, Orvane::PIX_FMT_NV12},
        {MFVideoFormat_YV12, false, Orvane::PIX_FMT_NONE},     {MFVideoFormat_H264, false, Orvane::PIX_FMT_NONE},
        {MFVideoFormat_RGB32, false, Orvane::PIX_FMT_NONE},    {GUID_NULL, false, Orvane::PIX_FMT_NONE},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(MF2FF::FindPixelFormat(c.subtype, c.fullRange), c.expected) << MF::GuidName(c.subtype);
        if (c.expected != Orvane::PIX_FMT_NONE) {
            // The round trip starts from the pixel format, because I420 and IYUV both map to
            // YUV420P and the original subtype cannot always be recovered. The subtype does not
            // carry the range, so fullRange has to be passed again.
            EXPECT_EQ(MF2FF::FindPixelFormat(MF2FF::FindVideoSubtype(c.expected), c.fullRange), c.expected);
        }
    }
    // A format without a subtype gives GUID_NULL, which the table above maps back to NONE.
    EXPECT_TRUE(IsEqualGUID(MF2FF::FindVideoSubtype(Orvane::PIX_FMT_RGB24), GUID_NULL));
}

TEST(MF2FFTest, PacketFlagsFollowTheCleanPoint) {
    Microsoft::WRL::ComPtr<IMFSample> sample;
    ASSERT_TRUE(SUCCEEDED(MFCreateSample(sample.ReleaseAndGetAddressOf())));
    // A new sample lacks the attribute, and that counts as not being a key frame.
    EXPECT_EQ(MF2FF::GetPacketFlags(sample.Get()), 0);
    sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    EXPECT_EQ(MF2FF::GetPacketFlags(sample.Get()), AV_PKT_FLAG_KEY);
    // The attribute is present but 0, so the flag must follow its value and not its mere presence.
    sample->SetUINT32(MFSampleExtension_CleanPoint, 0);
    EXPECT_EQ(MF2FF::GetPacketFlags(sample.Get()), 0);
    EXPECT_EQ(MF2FF::GetPacketFlags(nullptr), 0);
}
