// In-memory frames: layout as FFmpeg's, Clone(0) independence, Fill.
#include <Processing/DataFactory.h>
#include <Processing/Testing/Frames.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>

using namespace Orvane;
using namespace Orvane::Proc;

namespace {

Conf::FrameInfo Info(int w, int h, PixFmt f) {
    Conf::FrameInfo info;
    info.width = w;
    info.height = h;
    info.pixelFormat = f;
    return info;
}

// Component c of pixel (x, y), in the component's own units, read the way FFmpeg reads it.
int Component(IDataVideo const& frame, int c, int x, int y) {
    auto const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.GetFrameInfo().pixelFormat));
    // Planes the format lacks stay null with a line size of 0, since FFmpeg takes arrays of four
    // whatever the format.
    std::array<std::uint8_t const*, 4> data{};
    std::array<int, 4> lines{};
    for (int p = 0; p < frame.GetPlaneCount(); ++p) {
        data[static_cast<std::size_t>(p)] = frame.GetData(p);
        lines[static_cast<std::size_t>(p)] = frame.GetLineSize(p);
    }
    std::uint16_t value = 0;
    // Reads one value into a 2-byte element, so components deeper than 16 bits do not fit. FFmpeg
    // shifts the value down to the component's depth: a P010 sample stored as 0x1000 reads as
    // 0x40. x and y count in the component's own plane, so chroma needs subsampled coordinates.
    av_read_image_line2(&value, data.data(), lines.data(), desc, x, y, c, 1, 0, 2);
    return value;
}

class FrameLayout : public testing::TestWithParam<PixFmt> {};

} // namespace

TEST_P(FrameLayout, MatchesFFmpegForOddAndEvenSizes) {
    PixFmt const f = GetParam();
    auto const av = static_cast<AVPixelFormat>(f);
    // The odd sizes show whether halved chroma is rounded up: 33 x 17 needs 17 x 9 chroma samples
    // in YUV420P, and 1 x 1 still needs one.
    for (auto [w, h] : {std::pair{64, 48}, std::pair{33, 17}, std::pair{1, 1}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        auto frame = CreateDataVideo(Info(w, h, f), Conf::ColorSpaceBT709);
        ASSERT_EQ(frame->GetPlaneCount(), av_pix_fmt_count_planes(av));
        std::array<ptrdiff_t, 4> lines{};
        for (int p = 0; p < frame->GetPlaneCount(); ++p) {
            // Lines may be longer than the pixels need, because they are padded to a multiple of
            // 32 bytes. Code walking a plane must step by GetLineSize, not by the width.
            EXPECT_GE(frame->GetLineSize(p), av_image_get_linesize(av, w, p));
            EXPECT_EQ(frame->GetLineSize(p) % 32, 0);
            lines[static_cast<std::size_t>(p)] = frame->GetLineSize(p);
        }
        std::array<size_t, 4> sizes{};
        // FFmpeg is given the frame's own line sizes, so a difference in the plane sizes can only
        // come from the plane heights.
        ASSERT_GE(av_image_fill_plane_sizes(sizes.data(), av, h, lines.data()), 0);
        for (int p = 0; p < frame->GetPlaneCount(); ++p)
            EXPECT_EQ(static_cast<size_t>(frame->GetPlaneHeight(p)) * static_cast<size_t>(frame->GetLineSize(p)),
                      sizes[static_cast<std::size_t>(p)]);
        // Asking for the plane just past the last one gives null, and a new frame has no time.
        EXPECT_EQ(frame->GetData(frame->GetPlaneCount()), nullptr);
        EXPECT_EQ(frame->GetTimestamp(), std::numeric_limits<std::int64_t>::min());
    }
}

INSTANTIATE_TEST_SUITE_P(DataVideo, FrameLayout,
                         testing::Values(PIX_FMT_YUV420P, PIX_FMT_NV12, PIX_FMT_P010LE, PIX_FMT_YUV422P10LE,
                                         PIX_FMT_RGB24, PIX_FMT_BGRA, PIX_FMT_YUYV422, PIX_FMT_YUVA420P),
                         [](auto const& info) { return std::string(av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.param))); });

TEST(DataVideo, RefusesWhatCannotBeHeldInMemory) {
    EXPECT_THROW(CreateDataVideo(Info(0, 16, PIX_FMT_YUV420P)), std::invalid_argument);
    EXPECT_THROW(CreateDataVideo(Info(16, -2, PIX_FMT_YUV420P)), std::invalid_argument);
    EXPECT_THROW(CreateDataVideo(Info(16, 16, PIX_FMT_NONE)), std::invalid_argument);
    // VAAPI frames are surfaces held by the graphics driver, without pixel planes in ordinary
    // memory.
    EXPECT_THROW(CreateDataVideo(Info(16, 16, static_cast<PixFmt>(AV_PIX_FMT_VAAPI))), std::invalid_argument);
    // PAL8 pixels are indices that mean nothing without a separate palette.
    EXPECT_THROW(CreateDataVideo(Info(16, 16, static_cast<PixFmt>(AV_PIX_FMT_PAL8))), std::invalid_argument);
    // Each side is an acceptable int, but the picture has 2^40 pixels, so sizes must be checked
    // for overflow before anything is allocated.
    EXPECT_THROW(CreateDataVideo(Info(1 << 20, 1 << 20, PIX_FMT_YUV420P)), std::invalid_argument);
}

TEST(DataVideo, CloneIsIndependent) {
    auto original = Testing::MakeVideoFrames(Info(32, 16, PIX_FMT_NV12), Conf::ColorSpaceBT709, 1)[0];
    auto clone = original->Clone(0);
    ASSERT_NE(clone, original);
    // The new pointer is the sole owner of the clone.
    EXPECT_EQ(clone->GetRefCount(), 1u);
    EXPECT_EQ(clone->GetTimestamp(), original->GetTimestamp());
    EXPECT_EQ(clone->GetDuration(), original->GetDuration());
    EXPECT_EQ(clone->GetColorSpace(), Conf::ColorSpaceBT709);
    EXPECT_EQ(clone->GetFrameInfo(), original->GetFrameInfo());
    for (int p = 0; p < 2; ++p) {
        EXPECT_NE(clone->GetData(p), original->GetData(p));
        // Compares whole lines, padding included, not just the visible pixels.
        EXPECT_EQ(std::memcmp(clone->GetData(p), original->GetData(p),
                              static_cast<std::size_t>(original->GetLineSize(p) * original->GetPlaneHeight(p))),
                  0);
    }
    // Taken before the clone is changed, to show that writing to the clone does not reach the
    // original.
    int const before = Component(*original, 0, 3, 3);
    // The arguments run height, top, width, left, so this covers the full 32 x 16 picture.
    clone->Fill(16, 0, 32, 0, nullptr);  // a null value clears too
    clone->SetTimestamp(123);
    clone->SetColorSpace(Conf::ColorSpaceBT601);
    EXPECT_EQ(Component(*original, 0, 3, 3), before);
    EXPECT_NE(original->GetTimestamp(), 123);
    EXPECT_EQ(original->GetColorSpace(), Conf::ColorSpaceBT709);
    // The clone must stay readable after the original is gone, which a shared buffer without its
    // own reference would not allow.
    original.reset();
    EXPECT_EQ(Component(*clone, 0, 3, 3), 0);
}

namespace {

struct FillCase {
    PixFmt format;
    // The 8-bit values reach 10-bit formats shifted left by 2: 0x10 becomes 0x40, 0x40 becomes
    // 0x100 and 0x80 becomes 0x200.
    std::array<int, 3> expected;  // Y, U, V in the component's units
};

class FillRect : public testing::TestWithParam<FillCase> {};

} // namespace

// Y 0x10, U 0x40, V 0x80, scaled to the depth, over the rectangle of 4 x 2
// pixels at (2, 2): luma exactly there, chroma over the subsampled cover.
TEST_P(FillRect, SetsTheRectangleAndNothingElse) {
    auto const& c = GetParam();
    auto frame = Testing::MakeVideoFrames(Info(16, 8, c.format), Conf::ColorSpaceBT709, 1)[0];
    // Cloned before the fill, as the reference for the samples outside the rectangle.
    auto const untouched = frame->Clone(0);
    // Y is the lowest byte, then U, then V.
    std::uint32_t const value = 0x00804010;
    frame->Fill(2, 2, 4, 2, &value);

    auto const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(c.format));
    for (int comp = 0; comp < 3; ++comp) {
        // Component 0 is luma, which is never subsampled; the descriptor's shifts apply to the
        // other two.
        int const sw = comp ? desc->log2_chroma_w : 0;
        int const sh = comp ? desc->log2_chroma_h : 0;
        for (int y = 0; y < (8 >> sh); ++y)
            for (int x = 0; x < (16 >> sw); ++x) {
                bool const inside = x >= (2 >> sw) && x < ((6 + (1 << sw) - 1) >> sw) && y >= (2 >> sh) &&
                                    y < ((4 + (1 << sh) - 1) >> sh);
                int const want = inside ? c.expected[static_cast<std::size_t>(comp)] : Component(*untouched, comp, x, y);
                ASSERT_EQ(Component(*frame, comp, x, y), want) << "component " << comp << " at " << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(DataVideo, FillRect,
                         testing::Values(FillCase{PIX_FMT_YUV420P, {0x10, 0x40, 0x80}},
                                         FillCase{PIX_FMT_NV12, {0x10, 0x40, 0x80}},
                                         FillCase{PIX_FMT_YUV422P, {0x10, 0x40, 0x80}},
                                         FillCase{PIX_FMT_P010LE, {0x40, 0x100, 0x200}},
                                         FillCase{PIX_FMT_YUV444P10LE, {0x40, 0x100, 0x200}}),
                         [](auto const& info) {
                             return std::string(av_get_pix_fmt_name(static_cast<AVPixelFormat>(info.param.format)));
                         });

// Components of 32 bits (float formats) are cleared whole, not left as they were.
TEST(DataVideo, FillClearsThirtyTwoBitComponents) {
    // Component reads 16 bits at most, so this test looks at raw bytes instead: 8 pixels of 4
    // bytes make 32 bytes per line. Zero as a float is all zero bits.
    auto frame = Testing::MakeVideoFrames(Info(8, 4, PIX_FMT_GBRPF32LE), Conf::ColorSpaceBT709, 1)[0];
    std::uint32_t const zero = 0;
    frame->Fill(4, 0, 8, 0, &zero);
    for (int p = 0; p < frame->GetPlaneCount(); ++p)
        for (int y = 0; y < frame->GetPlaneHeight(p); ++y)
            for (int x = 0; x < 8 * 4; ++x)
                ASSERT_EQ(frame->GetData(p)[y * frame->GetLineSize(p) + x], 0) << "plane " << p << " at " << x << "," << y;
}

TEST(DataVideo, FillClipsToThePicture) {
    // Nothing is written before the fill, so the zeros expected below also require that a new
    // frame starts cleared.
    auto frame = CreateDataVideo(Info(8, 8, PIX_FMT_YUV420P));
    std::uint32_t const white = 0x008080FF;
    frame->Fill(100, 6, 100, -50, &white);
    EXPECT_EQ(Component(*frame, 0, 0, 6), 0xFF);
    EXPECT_EQ(Component(*frame, 0, 7, 7), 0xFF);
    EXPECT_EQ(Component(*frame, 0, 7, 5), 0);
    // A negative height counts as empty: nothing is written and nothing is thrown.
    frame->Fill(-3, 0, 4, 0, &white);  // empty rectangle
    EXPECT_EQ(Component(*frame, 0, 0, 0), 0);
}

TEST(DataAudio, PlanesFollowTheSampleFormat) {
    Conf::SampleInfo const planar(Conf::SAMPLE_FMT_FLTP, 48000, Conf::CH_LAYOUT_5POINT1);
    auto p = CreateDataAudio(planar, 1024);
    EXPECT_EQ(p->GetPlaneCount(), 6);
    // The plane size is in bytes. Planar 5.1 has six planes of 1024 * 4 = 4096 bytes; packed
    // stereo below has one plane with both channels, 1000 * 2 * 2 = 4000 bytes.
    EXPECT_EQ(p->GetPlaneSize(), 1024 * 4);
    Conf::SampleInfo const packed(Conf::SAMPLE_FMT_S16, 44100, Conf::CH_LAYOUT_STEREO);
    auto q = CreateDataAudio(packed, 1000);
    EXPECT_EQ(q->GetPlaneCount(), 1);
    EXPECT_EQ(q->GetPlaneSize(), 1000 * 2 * 2);
    EXPECT_EQ(q->GetPlane(1), nullptr);
    EXPECT_THROW(CreateDataAudio(packed, 0), std::invalid_argument);
    EXPECT_THROW(CreateDataAudio(Conf::SampleInfo(Conf::SAMPLE_FMT_NONE, 44100, Conf::CH_LAYOUT_STEREO), 10),
                 std::invalid_argument);
    EXPECT_THROW(CreateDataAudio(Conf::SampleInfo(Conf::SAMPLE_FMT_S16, 44100, Conf::CH_LAYOUT_NONE), 10),
                 std::invalid_argument);
}

TEST(DataAudio, CloneIsIndependent) {
    Conf::SampleInfo const info(Conf::SAMPLE_FMT_S16P, 48000, Conf::CH_LAYOUT_STEREO);
    auto original = Testing::MakeAudioFrames(info, 480, 1, 10000)[0];
    auto clone = original->Clone(0);
    EXPECT_EQ(clone->GetTimestamp(), 10000);
    // 480 samples at 48000 Hz last 10 ms, in microseconds. With 2 bytes per sample, each plane
    // holds the 960 bytes compared next.
    EXPECT_EQ(clone->GetDuration(), 10000);
    EXPECT_EQ(std::memcmp(clone->GetPlane(1), original->GetPlane(1), 960), 0);
    std::uint8_t const first = original->GetPlane(1)[2];
    // The cast wraps 255 to 0, so the byte changes whatever its value was.
    clone->GetPlane(1)[2] = static_cast<std::uint8_t>(first + 1);
    EXPECT_EQ(original->GetPlane(1)[2], first);
}
