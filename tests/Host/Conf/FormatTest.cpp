/*
 * Checks the audio, video and subtitle codec formats: clones are deep, typed accessors and the
 * property tree show the same values, and missing or implausible entries read as fixed fallbacks.
 * A format carries two separate stores, a Property tree and a private data blob, so the clone
 * tests compare both. The parameterized tests build each kind through its factory, fill it with
 * Filled and compare blobs through Bytes; the plain tests work on one or two kinds directly. Edits
 * to a tree are made on a copy and reach the format through SetProperty.
 */
#include <Conf/FormatFactory.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace Orvane;
using namespace Orvane::Conf;
using Core::Property;

namespace {

// Copies the blob's contents so that tests compare bytes rather than pointers. A null blob gives
// an empty vector, the same result as a blob of size zero; a test that cares about null has to
// compare the pointer itself.
std::vector<std::uint8_t> Bytes(boost::intrusive_ptr<IBlob> const& blob) {
    if (!blob)
        return {};
    // The two pointers act as an iterator range. They do not convert to uint8_t, so the braces
    // cannot be taken as a list of two elements.
    return {blob->GetData(), blob->GetData() + blob->GetSize()};
}

// Changes the format it is given and returns the same pointer, so callers must pass a fresh one.
// The clone tests rely on the values set here: codec ID "h264", the "Preset" option that a later
// change overwrites, and a private blob of six bytes.
boost::intrusive_ptr<IFormatCodec> Filled(boost::intrusive_ptr<IFormatCodec> format) {
    format->SetCodecID("h264");
    format->SetBitrate(4000000);
    Property options(IFormatCodec::TAG_OPTIONS_ENCODE);
    options.SetChild("Preset", "fast");
    format->SetOptionsEncode(options);
    // The array contains zero bytes, so its length has to come from sizeof; counting up to a
    // terminator would give 0.
    std::uint8_t const header[] = {0, 0, 0, 1, 0x67, 0x42};
    format->SetPrivateData(CreateBlob(header, sizeof header));
    return format;
}

// The factories return pointers to different interfaces. Wrapping them in a std::function that
// returns the common base lets one test body run on all three.
struct Kind {
    char const* name;
    std::function<boost::intrusive_ptr<IFormatCodec>()> make;
};

class CloneOf : public testing::TestWithParam<Kind> {};

// What may be done to one side of a clone; none of it may show on the other.
std::vector<std::pair<char const*, std::function<void(IFormatCodec&)>>> const kChanges{
    {"codec id", [](IFormatCodec& f) { f.SetCodecID("hevc"); }},
    {"options", [](IFormatCodec& f) {
         // A Property copies deeply, so editing this local copy changes nothing in the format
         // until SetOptionsEncode stores it back.
         auto o = f.GetOptionsEncode();
         o.SetChild("Preset", "slow");
         f.SetOptionsEncode(o);
     }},
    {"whole tree", [](IFormatCodec& f) { f.SetProperty(Property("Other")); }},
    {"private data replaced", [](IFormatCodec& f) { f.SetPrivateData(CreateBlob("xy", 2)); }},
    {"private data cleared", [](IFormatCodec& f) { f.SetPrivateData(nullptr); }},
};

} // namespace

// Each kind goes through ten rounds: five changes, each made once to the clone and once to the
// original. Every round builds a new pair, so one change cannot hide the effect of another.
TEST_P(CloneOf, IsDeepAndIndependentBothWays) {
    for (auto const& [what, change] : kChanges) {
        for (bool changeClone : {true, false}) {
            SCOPED_TRACE(std::string(what) + (changeClone ? " on the clone" : " on the original"));
            auto original = Filled(GetParam().make());
            auto clone = original->Clone();
            ASSERT_NE(clone, original);
            // The clone must start with a single owner, here the local pointer. A higher count
            // would mean that something else still holds it and that it would outlive this scope.
            EXPECT_EQ(clone->GetRefCount(), 1u);
            EXPECT_EQ(clone->GetProperty(), original->GetProperty());
            EXPECT_EQ(Bytes(clone->GetPrivateData()), Bytes(original->GetPrivateData()));
            // Compares addresses, where the check above compares contents. Equal bytes at the same
            // address would mean that the two formats share one blob.
            EXPECT_NE(clone->GetPrivateData(), original->GetPrivateData()) << "the clone has its own bytes";

            auto& changed = changeClone ? *clone : *original;
            auto& other = changeClone ? original : clone;
            // The snapshot has to be a copy. A reference into the other format would follow any
            // leaked change, and the comparison below would then compare the tree with itself.
            Property const tree = other->GetProperty();
            auto const bytes = Bytes(other->GetPrivateData());
            change(changed);
            EXPECT_EQ(other->GetProperty(), tree);
            EXPECT_EQ(Bytes(other->GetPrivateData()), bytes);
            // Compares with the literal that Filled stored, so it does not depend on the snapshot
            // having been right.
            EXPECT_EQ(other->GetCodecID(), "h264");
        }
    }
}

// Dropping the original must leave the clone complete. A clone that only borrowed the tree or the
// blob would read released memory here.
TEST_P(CloneOf, OutlivesItsOriginal) {
    auto original = Filled(GetParam().make());
    auto clone = original->Clone();
    original.reset();
    EXPECT_EQ(clone->GetCodecID(), "h264");
    EXPECT_EQ(Bytes(clone->GetPrivateData()).size(), 6u);
}

// The last argument names each instance after its Kind, giving for example
// Formats/CloneOf.OutlivesItsOriginal/Audio. GoogleTest requires these names to be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Formats, CloneOf,
                         testing::Values(Kind{"Audio", [] { return CreateFormatCodecAudio(); }},
                                         Kind{"Video", [] { return CreateFormatCodecVideo(); }},
                                         Kind{"Subtitle", [] { return CreateFormatCodecSubtitle(); }}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Format, CloneKeepsTheDerivedType) {
    boost::intrusive_ptr<IFormatCodecVideo> video = CreateFormatCodecVideo();
    video->SetPixelFormat(PIX_FMT_NV12);
    // Compiles only because Clone, called through the video interface, returns a pointer that
    // converts to the video type without a cast.
    boost::intrusive_ptr<IFormatCodecVideo> clone = video->Clone();
    EXPECT_EQ(clone->GetPixelFormat(), PIX_FMT_NV12);
    boost::intrusive_ptr<IFormat> base = video;
    // Here the static type is the plain IFormat, so only a virtual Clone that builds the real
    // class passes the cast. The temporary clone lives until the end of the statement, long enough
    // for the comparison.
    EXPECT_NE(dynamic_cast<IFormatCodecVideo*>(base->Clone().get()), nullptr);
}

TEST(Format, AccessorsReadAndWriteTheTree) {
    auto format = CreateFormatCodecVideo();
    // This is a copy: the format keeps its old values until SetProperty below.
    Property tree = format->GetProperty();
    tree.SetChild(IFormatCodec::TAG_CODEC_ID, IFormatCodecVideo::CODEC_ID_H265);
    tree.SetChild(IFormatCodec::TAG_BITRATE_MODE, IFormatCodec::TAG_BITRATE_MODE_VBR);
    tree.SetChild(IFormatCodecVideo::TAG_WIDTH, 1920);
    tree.SetChild(IFormatCodecVideo::TAG_HEIGHT, 1080);
    tree.SetChild(IFormatCodecVideo::TAG_TWO_PASS_ENCODING, true);
    // The non-const operator[] creates a missing child, so this works whether or not the new
    // format already has an options node.
    tree[IFormatCodec::TAG_OPTIONS_ENCODE].SetChild(IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY, true);
    format->SetProperty(tree);

    EXPECT_EQ(format->GetCodecID(), "hevc");
    EXPECT_EQ(format->GetBitrateMode(), "VBR");
    EXPECT_EQ(format->GetWidth(), 1920u);
    EXPECT_EQ(format->GetFrameInfo().height, 1080);
    EXPECT_TRUE(format->IsTwoPassEncodingEnabled());
    EXPECT_TRUE(format->GetOptionsEncode()[IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY].GetBool());

    format->SetThreadNumber(6);
    format->SetGlobalHeaderFlag(true);
    format->SetColorSpace(ColorSpaceBT709);
    format->SetFrameRate({30000, 1001});
    Property const& out = format->GetProperty();
    EXPECT_EQ(out[IFormatCodec::TAG_THREAD_NUMBER].GetInt(), 6);
    EXPECT_TRUE(out[IFormatCodec::TAG_GLOBAL_HEADER].GetBool());
    // The colour space is set as one struct, but its matrix is stored in the tree as a plain
    // integer under a tag of its own.
    EXPECT_EQ(out[IFormatCodecVideo::TAG_YCBCR_MATRIX].GetInt(), YCBCR_MATRIX_BT709);
    EXPECT_EQ(format->GetColorSpace(), ColorSpaceBT709);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // template brackets. 30000 and 1001 share no factor, so the rational keeps them as they are.
    EXPECT_EQ(format->GetFrameRate(), (boost::rational<std::int64_t>(30000, 1001)));
}

// The private data lives outside the tree, so replacing the whole tree with an empty one must
// leave the two bytes in place.
TEST(Format, SetPropertyKeepsPrivateData) {
    auto format = CreateFormatCodecAudio();
    format->SetPrivateData(CreateBlob("ab", 2));
    format->SetProperty(Property(IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO));
    EXPECT_EQ(Bytes(format->GetPrivateData()), (std::vector<std::uint8_t>{'a', 'b'}));
}

// A tree passed to the factory is taken as it is, even with a foreign name and no children. Each
// getter then has to supply its own fallback: 25/1 for the frame rate, the smallest int64 for the
// original duration, and an options node that still bears its proper tag name.
TEST(Format, MissingChildrenReadAsDefaults) {
    auto video = CreateFormatCodecVideo(Property("Bare"));
    EXPECT_EQ(video->GetProperty().Name(), "Bare");
    EXPECT_EQ(video->GetCodecID(), IFormatCodec::CODEC_ID_NONE);
    EXPECT_EQ(video->GetBitrate(), 0);
    EXPECT_EQ(video->GetOriginalDuration(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(video->GetPixelFormat(), PIX_FMT_NONE);
    EXPECT_EQ(video->GetFrameRate(), (boost::rational<std::int64_t>(25, 1)));
    EXPECT_EQ(video->GetColorSpace(), ColorSpace{});
    EXPECT_EQ(video->GetOptionsEncode().Name(), IFormatCodec::TAG_OPTIONS_ENCODE);
    EXPECT_EQ(video->GetPrivateData(), nullptr);

    auto audio = CreateFormatCodecAudio(Property("Bare"));
    // A frame size of 0 is also what a missing one reads as, so ExistsFrameSize is the way to tell
    // the two apart.
    EXPECT_FALSE(audio->ExistsFrameSize());
    EXPECT_EQ(audio->GetFrameSize(), 0);
    EXPECT_EQ(audio->GetSampleFormat(), SAMPLE_FMT_NONE);
    EXPECT_EQ(audio->GetChannelLayout(), CH_LAYOUT_NONE);
}

// Bad numbers in a tree must not reach callers as wrapped or throwing values. Converted directly
// to 32 unsigned bits, -16 would become 4294967280; the getter gives 0 instead. A boost::rational
// built with denominator 0 throws, so GetFrameRate has to catch that case first and gives 0/1.
TEST(Format, ImplausibleValuesReadSafely) {
    Property tree(IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO);
    tree.SetChild(IFormatCodecVideo::TAG_WIDTH, -16);
    tree.SetChild(IFormatCodecVideo::TAG_FRAME_RATE_DEN, 0);
    tree.SetChild(IFormatCodec::TAG_THREAD_NUMBER, -1);
    auto video = CreateFormatCodecVideo(tree);
    EXPECT_EQ(video->GetWidth(), 0u);
    EXPECT_EQ(video->GetFrameRate(), (boost::rational<std::int64_t>(0, 1)));
    EXPECT_EQ(video->GetThreadNumber(), 0u);
}

// One SetSampleInfo call fills several tree entries. The format is stored by name, "fltp", with
// its 32 bits beside it; the layout is stored as "5.1" with its 6 channels. Reading back must
// rebuild the same SampleInfo.
TEST(Format, AudioStoresNamesAndDerivedFields) {
    auto audio = CreateFormatCodecAudio();
    audio->SetSampleInfo(SampleInfo(SAMPLE_FMT_FLTP, 44100, CH_LAYOUT_5POINT1_BACK));
    Property const& tree = audio->GetProperty();
    EXPECT_EQ(tree[IFormatCodecAudio::TAG_SAMPLE_FORMAT].GetString(), "fltp");
    EXPECT_EQ(tree[IFormatCodecAudio::TAG_BITS_PER_SAMPLE].GetInt(), 32);
    EXPECT_EQ(tree[IFormatCodecAudio::TAG_LAYOUT].GetString(), "5.1");
    EXPECT_EQ(tree[IFormatCodecAudio::TAG_CHANNELS].GetInt(), 6);
    EXPECT_EQ(audio->GetSampleInfo(), SampleInfo(SAMPLE_FMT_FLTP, 44100, CH_LAYOUT_5POINT1_BACK));

    // A mask without a name survives the round trip; numbers in the tree are read too.
    auto const odd = static_cast<ChannelLayout>(CH_FRONT_LEFT | CH_BACK_CENTER);
    audio->SetChannelLayout(odd);
    EXPECT_EQ(audio->GetChannelLayout(), odd);
    EXPECT_EQ(audio->GetChannels(), 2);
    Property numeric = audio->GetProperty();
    // Replaces the stored name with the enum's integer, so the getter has to accept either form.
    numeric.SetChild(IFormatCodecAudio::TAG_SAMPLE_FORMAT, static_cast<int>(SAMPLE_FMT_S16));
    audio->SetProperty(numeric);
    EXPECT_EQ(audio->GetSampleFormat(), SAMPLE_FMT_S16);

    audio->SetFrameSize(1024);
    EXPECT_TRUE(audio->ExistsFrameSize());
    EXPECT_EQ(audio->GetFrameSize(), 1024);
}
