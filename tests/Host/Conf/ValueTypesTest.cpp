// Sample formats, channel layouts and colour spaces, checked against libavutil,
// whose numbering and names they share.
#include <Conf/ChannelLayout.h>
#include <Conf/ColorSpace.h>
#include <Conf/SampleFormat.h>
#include <Conf/SampleInfo.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane::Conf;

// The record's format is cast straight to AVSampleFormat, which works only while both enums use
// the same numbers. The size check comes first, so a libavutil with more formats than the table
// stops the test at once.
TEST(SampleFmtRecord, MatchesFFmpeg) {
    ASSERT_EQ(SampleFmtRecord::All().size(), static_cast<std::size_t>(AV_SAMPLE_FMT_NB));
    for (auto const& r : SampleFmtRecord::All()) {
        SCOPED_TRACE(r.name);
        auto const av = static_cast<AVSampleFormat>(r.format);
        EXPECT_STREQ(r.name.c_str(), av_get_sample_fmt_name(av));
        EXPECT_EQ(r.bits, 8 * av_get_bytes_per_sample(av));
        EXPECT_EQ(r.planar, av_sample_fmt_is_planar(av) != 0);
        EXPECT_EQ(av_get_sample_fmt(r.name.c_str()), av);
        // Compares addresses: both lookups must return a reference to the same record, not two
        // equal copies.
        EXPECT_EQ(&SampleFmtRecord::Find(r.name), &SampleFmtRecord::Find(r.format));
    }
}

// A failed lookup is not an error: a wrong name, an empty name and a number outside the enum all
// yield the "none" record with 0 bits. Callers must therefore check the format they get back.
TEST(SampleFmtRecord, UnknownGivesTheNoneRecord) {
    for (auto const& r : {SampleFmtRecord::Find("s24"), SampleFmtRecord::Find(""),
                          SampleFmtRecord::Find(static_cast<SampleFormats>(99)),
                          SampleFmtRecord::Find(SAMPLE_FMT_NONE)}) {
        EXPECT_EQ(r.format, SAMPLE_FMT_NONE);
        EXPECT_EQ(r.name, "none");
        EXPECT_EQ(r.bits, 0);
    }
}

// Takes every record both ways: libavutil parses the name into a mask and a channel count, then
// describes that layout again, and the text must equal the name it started from. The table may
// hold fewer layouts than libavutil, since only its own records are visited.
TEST(LayoutRecord, MatchesFFmpeg) {
    for (auto const& r : LayoutRecord::All()) {
        SCOPED_TRACE(r.name);
        AVChannelLayout layout{};
        // The layout is zeroed before parsing because libavutil expects an initialized struct. A
        // return of 0 means the name was understood.
        ASSERT_EQ(av_channel_layout_from_string(&layout, r.name.c_str()), 0);
        EXPECT_EQ(layout.u.mask, static_cast<std::uint64_t>(r.layout));
        EXPECT_EQ(layout.nb_channels, r.channels);
        char described[64];
        ASSERT_GT(av_channel_layout_describe(&layout, described, sizeof described), 0);
        EXPECT_EQ(r.name, described);
        av_channel_layout_uninit(&layout);
        EXPECT_EQ(LayoutRecord::Find(r.layout).name, r.name);
        EXPECT_EQ(LayoutRecord::Find(r.name).layout, r.layout);
    }
}

TEST(LayoutRecord, UnnamedMasksAndUnknownNames) {
    // No table entry has this mask, so the record is made from the mask itself: three bits set
    // give 3 channels and the name "3 channels".
    auto const odd = LayoutRecord::Find(static_cast<ChannelLayout>(CH_FRONT_LEFT | CH_BACK_CENTER | CH_SIDE_RIGHT));
    EXPECT_EQ(odd.channels, 3);
    EXPECT_EQ(odd.name, "3 channels");
    // An unknown name cannot be turned into a mask, so it falls back to the empty layout instead
    // of a made-up one.
    EXPECT_EQ(LayoutRecord::Find("9.1").layout, CH_LAYOUT_NONE);
    EXPECT_EQ(LayoutRecord::Find(CH_LAYOUT_NONE).name, "none");
}

namespace {

// The order of the offered layouts matters, because it settles ties.
struct BestCase {
    char const* name;
    ChannelLayout requested;
    std::vector<ChannelLayout> offered;
    ChannelLayout expected;
};

class BestLayout : public testing::TestWithParam<BestCase> {};

// The mask sets bits 4 to 9 and 5.1(side) is 0x60F, so they have only 0x200 in common. 5.1 with
// back speakers is 0x3F and shares 0x00F, four speakers, which is why it wins the
// SameCountMostShared cases.
auto const k6Odd = static_cast<ChannelLayout>(0x3F0);  // six channels sharing one speaker with 5.1(side)

} // namespace

TEST_P(BestLayout, Chooses) {
    auto const& c = GetParam();
    EXPECT_EQ(FindBestChannelLayout(c.requested, c.offered), c.expected);
}

// The cases fix the order of preference. An offered layout equal to the request wins; next comes
// one with the same channel count, the most shared speakers first; then the smallest count above
// the request, so stereo takes 2.1 (3 channels) over 5.1 (6); and last the largest below it, so
// 7.1 falls to 5.1. Surround and 2.1 both have 3 channels and both contain stereo, so the earlier
// one is taken. An empty list gives CH_LAYOUT_NONE.
INSTANTIATE_TEST_SUITE_P(
    FindBestChannelLayout, BestLayout,
    testing::Values(
        BestCase{"Offered", CH_LAYOUT_5POINT1, {CH_LAYOUT_STEREO, CH_LAYOUT_5POINT1}, CH_LAYOUT_5POINT1},
        BestCase{"SameCountMostShared", CH_LAYOUT_5POINT1, {k6Odd, CH_LAYOUT_5POINT1_BACK}, CH_LAYOUT_5POINT1_BACK},
        BestCase{"SameCountMostSharedAnyOrder", CH_LAYOUT_5POINT1, {CH_LAYOUT_5POINT1_BACK, k6Odd},
                 CH_LAYOUT_5POINT1_BACK},
        BestCase{"SameCountBeatsMore", CH_LAYOUT_QUAD, {CH_LAYOUT_5POINT1, CH_LAYOUT_2_2}, CH_LAYOUT_2_2},
        BestCase{"FewestAbove", CH_LAYOUT_STEREO, {CH_LAYOUT_MONO, CH_LAYOUT_5POINT1, CH_LAYOUT_2POINT1},
                 CH_LAYOUT_2POINT1},
        BestCase{"MonoUpToStereo", CH_LAYOUT_MONO, {CH_LAYOUT_5POINT1, CH_LAYOUT_STEREO}, CH_LAYOUT_STEREO},
        BestCase{"NothingAboveTakesTheLargest", CH_LAYOUT_7POINT1,
                 {CH_LAYOUT_MONO, CH_LAYOUT_5POINT1, CH_LAYOUT_STEREO}, CH_LAYOUT_5POINT1},
        BestCase{"TieGoesToTheEarlier", CH_LAYOUT_STEREO, {CH_LAYOUT_SURROUND, CH_LAYOUT_2POINT1},
                 CH_LAYOUT_SURROUND},
        BestCase{"EmptyList", CH_LAYOUT_STEREO, {}, CH_LAYOUT_NONE}),
    [](auto const& info) { return std::string(info.param.name); });

// The caller gives only format, rate and layout; 8 channels follow from the layout, and 4 bytes
// and planar storage from the format. Init on a default object must lead to the same state as the
// constructor.
TEST(SampleInfo, DerivesFromTheTables) {
    SampleInfo const info(SAMPLE_FMT_S32P, 96000, CH_LAYOUT_7POINT1);
    EXPECT_EQ(info.GetChannels(), 8);
    EXPECT_EQ(info.GetBytesPerSample(), 4);
    EXPECT_TRUE(info.IsPlanar());
    SampleInfo other;
    other.Init(SAMPLE_FMT_S32P, 96000, CH_LAYOUT_7POINT1);
    EXPECT_EQ(other, info);
}

// Every code point FFmpeg names is valid except "unknown" (unspecified) and
// "reserved"; everything FFmpeg does not name is invalid.
namespace {
bool NamedAndMeaningful(char const* name) {
    // libavutil returns null for a code point it has no name for, so the pointer is tested before
    // strcmp reads it.
    return name && std::strcmp(name, "reserved") != 0 && std::strcmp(name, "unknown") != 0 &&
           std::strcmp(name, "unspecified") != 0;
}
} // namespace

TEST(ColorSpace, ValidityMatchesTheCodePointsFFmpegNames) {
    // Starting at -2 checks that negative values are rejected too. For those, v >= 0 is false and
    // the libavutil lookup is skipped.
    for (int v = -2; v < 40; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(IsValidColorPrimaries(static_cast<ColorPrimaries>(v)),
                  v >= 0 && NamedAndMeaningful(av_color_primaries_name(static_cast<AVColorPrimaries>(v))));
        EXPECT_EQ(IsValidTransferFunction(static_cast<TransferFunction>(v)),
                  v >= 0 && NamedAndMeaningful(av_color_transfer_name(static_cast<AVColorTransferCharacteristic>(v))));
        EXPECT_EQ(IsValidYCbCrMatrix(static_cast<YCbCrMatrix>(v)),
                  v >= 0 && NamedAndMeaningful(av_color_space_name(static_cast<AVColorSpace>(v))));
    }
}

// A default ColorSpace must fail all three checks, so that unset colours are not mistaken for real
// ones. The RGB matrix has code point 0 and is still valid, so a validity check cannot simply test
// for non-zero.
TEST(ColorSpace, DefaultIsUnspecifiedAndInvalid) {
    ColorSpace const cs;
    EXPECT_FALSE(IsValidColorPrimaries(cs.primaries));
    EXPECT_FALSE(IsValidTransferFunction(cs.transfer));
    EXPECT_FALSE(IsValidYCbCrMatrix(cs.matrix));
    EXPECT_TRUE(IsValidColorPrimaries(ColorSpaceBT709.primaries));
    EXPECT_TRUE(IsValidTransferFunction(ColorSpaceBT601.transfer));
    EXPECT_TRUE(IsValidYCbCrMatrix(YCBCR_MATRIX_RGB));
}
