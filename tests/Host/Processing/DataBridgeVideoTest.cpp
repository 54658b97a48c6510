// The video data bridge's pixel-format conversion: frames in another format
// than the settings ask for come out converted, with their times and colour
// space; frames already in it come out as the very same objects. YCbCr comes
// out in the matrix of the stream's colour space, the encoder's.
#include <Processing/IDataBridgeVideo.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <gtest/gtest.h>

#include <optional>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Testing;

namespace {

// Conversion has to be asked for through AllowFF. A default SettingsDataBridgeVideo, which never
// makes that call, is what the pass-through test uses to get native frames back.
SettingsDataBridgeVideo AskFor(PixFmt format) {
    SettingsDataBridgeVideo settings;
    settings.AllowFF(SettingsPixelFormatConverter(format, true));
    return settings;
}

// A bridge over a stream of `frames` whose format has their size and pixel
// format and `colorSpace` (by default the first frame's).
boost::intrusive_ptr<IDataBridgeVideo> BridgeOver(std::vector<boost::intrusive_ptr<IDataVideo>> frames,
                                                  std::optional<Conf::ColorSpace> colorSpace = std::nullopt) {
    auto const info = frames.front()->GetFrameInfo();
    auto stream = MakeRefCounted<FrameStreamVideo>(
        MakeVideoFormat("rawvideo", info.width, info.height, info.pixelFormat,
                        colorSpace.value_or(frames.front()->GetColorSpace())),
        std::move(frames));
    return CreateDataBridgeVideo(stream, nullptr);
}

// A picture of one colour: (c0, c1, c2) in every pixel, whatever the layout.
boost::intrusive_ptr<IDataVideo> Solid(Conf::FrameInfo const& info, Conf::ColorSpace const& colorSpace,
                                       std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    auto frame = CreateDataVideo(info, colorSpace);
    std::uint32_t const value = c0 | std::uint32_t{c1} << 8 | std::uint32_t{c2} << 16;
    frame->Fill(info.height, 0, info.width, 0, &value);
    return frame;
}

} // namespace

TEST(DataBridgeVideoConversion, Yuv420pBecomesNv12SampleForSampleWithTimesAndColourSpace) {
    Conf::FrameInfo info = {64, 36, PIX_FMT_YUV420P};
    // An aspect other than square makes the comparison of the whole FrameInfo below fail if
    // conversion drops or resets it.
    info.sampleAspectNum = 4;
    info.sampleAspectDen = 3;
    auto const frames = MakeVideoFrames(info, Conf::ColorSpaceBT601, 3, {30000, 1001}, 5000);
    auto bridge = BridgeOver(frames);
    bridge->SetSettings(AskFor(PIX_FMT_NV12));

    for (auto const& source : frames) {
        auto const out = bridge->GetNextData();
        ASSERT_TRUE(out);
        EXPECT_NE(out, source);
        Conf::FrameInfo expected = info;
        expected.pixelFormat = PIX_FMT_NV12;
        EXPECT_EQ(out->GetFrameInfo(), expected);
        EXPECT_EQ(out->GetColorSpace(), Conf::ColorSpaceBT601);
        EXPECT_EQ(out->GetTimestamp(), source->GetTimestamp());
        EXPECT_EQ(out->GetDuration(), source->GetDuration());
        // Same size: a pure repacking, every sample kept.
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(out->GetData(0)[y * out->GetLineSize(0) + x], source->GetData(0)[y * source->GetLineSize(0) + x])
                    << x << "," << y;
        // Both formats halve chroma in each direction, so a 64 x 36 picture has 32 x 18 chroma
        // samples per component.
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 32; ++x) {
                // NV12 keeps U and V side by side in plane 1, while YUV420P has them in planes 1
                // and 2. The pair for x starts at byte 2 * x: for x = 5, U is byte 10 and V is
                // byte 11 of the line.
                std::uint8_t const* uv = out->GetData(1) + y * out->GetLineSize(1) + 2 * x;
                ASSERT_EQ(uv[0], source->GetData(1)[y * source->GetLineSize(1) + x]) << x << "," << y;
                ASSERT_EQ(uv[1], source->GetData(2)[y * source->GetLineSize(2) + x]) << x << "," << y;
            }
    }
    // Once the three source frames are used up the bridge returns null, so conversion neither
    // holds a frame back nor adds one.
    EXPECT_EQ(bridge->GetNextData(), nullptr);
}

TEST(DataBridgeVideoConversion, FramesPassUnconvertedInTheAskedFormatOrWithoutConversionAllowed) {
    struct Case {
        char const* name;
        PixFmt frameFormat;
        SettingsDataBridgeVideo settings;
    };
    // The last two cases differ in what is missing: one never allows a converter, the other allows
    // it but names no target format. Both must leave YUV420P frames alone.
    Case const cases[] = {
        {"already in the asked format", PIX_FMT_NV12, AskFor(PIX_FMT_NV12)},
        {"native frames only", PIX_FMT_YUV420P, SettingsDataBridgeVideo()},
        {"no pixel format asked for", PIX_FMT_YUV420P, AskFor(PIX_FMT_NONE)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const frames = MakeVideoFrames(Conf::FrameInfo{32, 16, c.frameFormat}, Conf::ColorSpaceBT709, 2);
        auto bridge = BridgeOver(frames);
        bridge->SetSettings(c.settings);
        // Comparing intrusive pointers compares addresses, so a copy with equal pixels would fail
        // here.
        EXPECT_EQ(bridge->GetNextData(), frames[0]);
        EXPECT_EQ(bridge->GetNextData(), frames[1]);
    }
}

// RGB pictures take the matrix of the stream's colour space, in limited range.
TEST(DataBridgeVideoConversion, RgbIsConvertedWithTheStreamsMatrix) {
    struct Case {
        Conf::ColorSpace colorSpace;
        std::uint8_t red, green, blue;
        int y, cb, cr;  // limited range
    };
    Case const cases[] = {
        {Conf::ColorSpaceBT709, 255, 255, 255, 235, 128, 128},
        {Conf::ColorSpaceBT709, 0, 0, 0, 16, 128, 128},
        {Conf::ColorSpaceBT709, 255, 0, 0, 63, 102, 240},  // 16 + 219 x 0.2126
        {Conf::ColorSpaceBT601, 255, 0, 0, 81, 90, 240},   // 16 + 219 x 0.299
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.red) << "," << int(c.green) << "," << int(c.blue) << " matrix "
                                        << c.colorSpace.matrix);
        Conf::ColorSpace rgb = c.colorSpace;
        rgb.matrix = Conf::YCBCR_MATRIX_RGB;
        auto bridge = BridgeOver({Solid({16, 8, PIX_FMT_RGB24}, rgb, c.red, c.green, c.blue)}, c.colorSpace);
        bridge->SetSettings(AskFor(PIX_FMT_NV12));
        auto const out = bridge->GetNextData();
        ASSERT_TRUE(out);
        EXPECT_EQ(out->GetColorSpace(), c.colorSpace);
        EXPECT_NEAR(out->GetData(0)[3 * out->GetLineSize(0) + 5], c.y, 1);
        EXPECT_NEAR(out->GetData(1)[2 * out->GetLineSize(1) + 4], c.cb, 2);
        EXPECT_NEAR(out->GetData(1)[2 * out->GetLineSize(1) + 5], c.cr, 2);
    }
}

// YCbCr of another matrix than the stream's is recomputed, also when it is in
// the asked pixel format already; a matrix libswscale has no coefficients for
// (on either side) leaves the samples as they are.
TEST(DataBridgeVideoConversion, YuvOfAnotherMatrixIsRecomputedInTheStreams) {
    Conf::ColorSpace const unspecified{};
    Conf::ColorSpace ycgco = Conf::ColorSpaceBT709;
    ycgco.matrix = Conf::YCBCR_MATRIX_YCGCO;
    struct Case {
        char const* what;
        PixFmt format;
        Conf::ColorSpace frame, stream;
        int y, cb, cr;                // pure red in limited range
        Conf::ColorSpace out;
        bool same;                    // the very frame comes out
    };
    Case const cases[] = {
        {"BT.601 into a BT.709 stream", PIX_FMT_NV12, Conf::ColorSpaceBT601, Conf::ColorSpaceBT709, 63, 102, 240,
         {Conf::ColorSpaceBT601.primaries, Conf::ColorSpaceBT601.transfer, Conf::YCBCR_MATRIX_BT709}, false},
        {"BT.601 into a BT.709 stream, repacked", PIX_FMT_YUV420P, Conf::ColorSpaceBT601, Conf::ColorSpaceBT709, 63,
         102, 240, {Conf::ColorSpaceBT601.primaries, Conf::ColorSpaceBT601.transfer, Conf::YCBCR_MATRIX_BT709},
         false},
        {"same matrix", PIX_FMT_NV12, Conf::ColorSpaceBT601, Conf::ColorSpaceBT601, 81, 90, 240,
         Conf::ColorSpaceBT601, true},
        {"stream without a matrix", PIX_FMT_NV12, Conf::ColorSpaceBT601, unspecified, 81, 90, 240,
         Conf::ColorSpaceBT601, true},
        {"frame of a matrix without coefficients", PIX_FMT_NV12, ycgco, Conf::ColorSpaceBT601, 81, 90, 240, ycgco,
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Pure red as BT.601 puts it: Y 81, Cb 90, Cr 240.
        auto const frame = Solid({16, 8, c.format}, c.frame, 81, 90, 240);
        auto bridge = BridgeOver({frame}, c.stream);
        bridge->SetSettings(AskFor(PIX_FMT_NV12));
        auto const out = bridge->GetNextData();
        ASSERT_TRUE(out);
        EXPECT_EQ(out == frame, c.same);
        EXPECT_EQ(out->GetColorSpace(), c.out);
        EXPECT_EQ(out->GetFrameInfo().pixelFormat, PIX_FMT_NV12);
        EXPECT_NEAR(out->GetData(0)[3 * out->GetLineSize(0) + 5], c.y, 1);
        EXPECT_NEAR(out->GetData(1)[2 * out->GetLineSize(1) + 4], c.cb, 2);
        EXPECT_NEAR(out->GetData(1)[2 * out->GetLineSize(1) + 5], c.cr, 2);
    }
}
