/*
 * Checks the helper that puts preset settings into a codec format's property tree and then makes
 * that tree consistent. A tree is taken from a format or built by hand, the helper changes it in
 * place, and a format filled from the result is read through its accessors. Both helper steps
 * report whether they changed anything, so a repeated call has to return false.
 */
#include <Conf/DataHelper.h>
#include <Conf/FormatFactory.h>
#include <Conf/IPreset.h>

#include <gtest/gtest.h>

using namespace Orvane::Conf;
using Orvane::Core::Property;

namespace {

Property VideoSettings() {
    Property settings(IPreset::KEY_FILTER_VIDEO_CODEC);
    settings.SetChild(IFormatCodec::TAG_CODEC_ID, IFormatCodecVideo::CODEC_ID_H264);
    settings.SetChild(IFormatCodec::TAG_BITRATE, std::int64_t{6000000});
    settings.SetChild(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_VBR);
    // Nested under the encode options, so applying it meets the Profile option the target already
    // holds there.
    settings[IFormatCodec::TAG_OPTIONS_ENCODE].SetChild(IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY, true);
    return settings;
}

} // namespace

TEST(DataHelper, AppliedSettingsReachTheAccessors) {
    auto input = CreateFormatCodecVideo();
    input->SetCodecID(IFormatCodecVideo::CODEC_ID_RAWVIDEO);
    Property options(IFormatCodec::TAG_OPTIONS_ENCODE);
    options.SetChild("Profile", "high");
    input->SetOptionsEncode(options);

    Property tree = input->GetProperty();
    auto helper = CreateDataHelper(IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::CODEC_ID_H264);
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(helper->ApplySettings(VideoSettings(), tree));
    helper->Normalize(tree);

    auto output = input->Clone();
    output->SetProperty(tree);
    EXPECT_EQ(output->GetCodecID(), "h264");
    EXPECT_EQ(output->GetBitrate(), 6000000);
    EXPECT_EQ(output->GetBitrateMode(), "VBR");
    Property const merged = output->GetOptionsEncode();
    EXPECT_TRUE(merged[IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY].GetBool());
    EXPECT_EQ(merged["Profile"].GetString(), "high") << "options are merged, not replaced";
    EXPECT_EQ(tree.Name(), IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO) << "the tree keeps its name";
    // The helper worked on the tree and the output is a clone, so the input must keep its first
    // codec.
    EXPECT_EQ(input->GetCodecID(), "rawvideo");

    // This runs after Normalize, so it also fails if normalizing altered an applied value.
    EXPECT_FALSE(helper->ApplySettings(VideoSettings(), tree)) << "applying again changes nothing";
}

TEST(DataHelper, NormalizeMakesTheTreeConsistent) {
    // Neither name is a real one, yet a helper is still expected.
    auto helper = CreateDataHelper("AnyName", "anycodec");
    ASSERT_NE(helper, nullptr);

    Property tree(IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO);
    tree.SetChild(IFormatCodec::TAG_BITRATE, std::int64_t{-5});
    tree.SetChild(IFormatCodec::TAG_BITRATE_MODE, "sometimes");
    tree.SetChild(IFormatCodecAudio::TAG_SAMPLE_FORMAT, "s16");
    tree.SetChild(IFormatCodecAudio::TAG_BITS_PER_SAMPLE, 32);
    tree.SetChild(IFormatCodecAudio::TAG_LAYOUT, "5.1");
    EXPECT_TRUE(helper->Normalize(tree));

    auto format = CreateFormatCodecAudio(tree);
    EXPECT_EQ(format->GetCodecID(), IFormatCodec::CODEC_ID_NONE);
    // Asks the tree itself, because the id must be written there and not just reported by the
    // accessor.
    EXPECT_TRUE(tree.ChildExists(IFormatCodec::TAG_CODEC_ID));
    EXPECT_EQ(format->GetBitrate(), 0);
    EXPECT_EQ(format->GetBitrateMode(), IFormatCodec::TAG_BITRATE_MODE_CBR);
    // The sample format wins over the stored depth: s16 turns 32 into 16.
    EXPECT_EQ(format->GetBitsPerSample(), 16);
    // No channel count was set; layout 5.1 gives 5 + 1 = 6.
    EXPECT_EQ(format->GetChannels(), 6);
    EXPECT_FALSE(helper->Normalize(tree)) << "a normal tree stays as it is";
}

TEST(DataHelper, GlobalHeaderCodecs) {
    EXPECT_TRUE(CodecHasGlobalHeader(IFormatCodecVideo::CODEC_ID_H264));
    EXPECT_TRUE(CodecHasGlobalHeader(IFormatCodecVideo::CODEC_ID_H265));
    // The match is case-sensitive: h264 passes above, H264 must not.
    for (auto const& id : {IFormatCodecVideo::CODEC_ID_MPEG2, IFormatCodecAudio::CODEC_ID_AAC,
                           IFormatCodec::CODEC_ID_NONE, std::string("H264"), std::string()})
        EXPECT_FALSE(CodecHasGlobalHeader(id)) << id;
}
