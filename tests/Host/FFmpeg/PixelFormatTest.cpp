/*
 * Checks the pixel format helpers: line sizes against FFmpeg's own calculation, the choice of the
 * closest format from a list, and the lookup between formats and names. Unknown formats, bad
 * planes and empty lists must give -1 or PIX_FMT_NONE.
 */
#include <FFmpeg/PixelFormat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::FFmpeg;

TEST(GetLineSize, AgreesWithFFmpegAndRefusesNonsense) {
    for (PixFmt f : {PIX_FMT_YUV420P, PIX_FMT_NV12, PIX_FMT_P010LE, PIX_FMT_RGB24, PIX_FMT_BGRA, PIX_FMT_YUYV422,
                     PIX_FMT_YUV444P10LE, PIX_FMT_Y210LE})
        for (int width : {1, 2, 33, 1920, 4096})
            for (int plane = 0; plane < 4; ++plane) {
                // The cast relies on PixFmt having the same numeric values as AVPixelFormat.
                // FFmpeg reports errors as various negative codes, which GetLineSize must fold
                // into -1. Odd widths test the rounding: at width 33 a YUV420P chroma line has 17
                // samples.
                int const expected = av_image_get_linesize(static_cast<AVPixelFormat>(f), width, plane);
                EXPECT_EQ(GetLineSize(f, width, plane), expected < 0 ? -1 : expected)
                    << GetPixelFormatName(f) << " width " << width << " plane " << plane;
            }
    EXPECT_EQ(GetLineSize(PIX_FMT_YUV420P, 1920, 0), 1920);
    // NV12's second plane holds 960 interleaved chroma pairs of two bytes, so 1920 again, while
    // P010 needs two bytes per luma sample: 1920 * 2 = 3840.
    EXPECT_EQ(GetLineSize(PIX_FMT_NV12, 1920, 1), 1920);
    EXPECT_EQ(GetLineSize(PIX_FMT_P010LE, 1920, 0), 3840);
    EXPECT_EQ(GetLineSize(PIX_FMT_NONE, 1920, 0), -1);
    EXPECT_EQ(GetLineSize(static_cast<PixFmt>(100000), 1920, 0), -1);
    EXPECT_EQ(GetLineSize(PIX_FMT_YUV420P, -2, 0), -1);
    EXPECT_EQ(GetLineSize(PIX_FMT_YUV420P, 16, 7), -1);
}

namespace {

struct BestCase {
    char const* name;
    std::vector<PixFmt> candidates;
    PixFmt source;
    PixFmt expected;
};

class BestPixelFormat : public testing::TestWithParam<BestCase> {};

} // namespace

TEST_P(BestPixelFormat, Chooses) {
    auto const& c = GetParam();
    // Starting at -1 makes the check below prove that the function wrote a loss, even for an empty
    // list.
    int loss = -1;
    EXPECT_EQ(FindBestPixelFormatOfList(c.candidates, c.source, true, &loss), c.expected);
    EXPECT_GE(loss, 0);
}

// In KeepsDepth the 10-bit source goes to P010 rather than 8-bit NV12. In KeepsChroma both
// candidates lose depth, so the one with full chroma resolution wins. The lambda makes each name
// part of the test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    FindBestPixelFormatOfList, BestPixelFormat,
    testing::Values(BestCase{"Exact", {PIX_FMT_NV12, PIX_FMT_YUV420P}, PIX_FMT_YUV420P, PIX_FMT_YUV420P},
                    BestCase{"KeepsDepth", {PIX_FMT_NV12, PIX_FMT_P010LE}, PIX_FMT_YUV420P10LE, PIX_FMT_P010LE},
                    BestCase{"KeepsChroma", {PIX_FMT_NV12, PIX_FMT_YUV444P}, PIX_FMT_YUV444P10LE, PIX_FMT_YUV444P},
                    BestCase{"OnlyOne", {PIX_FMT_NV12}, PIX_FMT_RGB24, PIX_FMT_NV12},
                    BestCase{"UnknownCandidatesSkipped", {static_cast<PixFmt>(100000), PIX_FMT_NV12},
                             PIX_FMT_YUV420P, PIX_FMT_NV12},
                    BestCase{"UnknownSourceTakesTheFirst", {PIX_FMT_P010LE, PIX_FMT_NV12}, PIX_FMT_NONE,
                             PIX_FMT_P010LE},
                    BestCase{"Empty", {}, PIX_FMT_YUV420P, PIX_FMT_NONE},
                    BestCase{"NothingKnown", {PIX_FMT_NONE}, PIX_FMT_YUV420P, PIX_FMT_NONE}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FindBestPixelFormatOfList, AcceptsANullLoss) {
    EXPECT_EQ(FindBestPixelFormatOfList({PIX_FMT_NV12}, PIX_FMT_YUV420P, false, nullptr), PIX_FMT_NV12);
}

TEST(PixelFormatName, RoundTrips) {
    EXPECT_STREQ(GetPixelFormatName(PIX_FMT_P010LE), "p010le");
    EXPECT_STREQ(GetPixelFormatName(PIX_FMT_NONE), "none");
    EXPECT_EQ(GetPixelFormatByName("nv12"), PIX_FMT_NV12);
    // Failed lookups, a null name included, return PIX_FMT_NONE instead of throwing.
    EXPECT_EQ(GetPixelFormatByName("no such format"), PIX_FMT_NONE);
    EXPECT_EQ(GetPixelFormatByName(nullptr), PIX_FMT_NONE);
}
