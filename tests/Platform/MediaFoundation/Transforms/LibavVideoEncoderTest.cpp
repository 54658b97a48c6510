/*
 * Runs the libav video encoder directly, without a Media Foundation transform around it. Generated
 * patterns are wrapped as picture views, sent in, and collected as packets, which a decoder turns
 * back into pictures for comparison with the sources. Other tests cover refused settings and calls
 * out of order: an encoder must be opened before use, takes no frames after a drain, and works
 * again once reopened. The two helpers on either side of it, plane layout for input and start code
 * clean-up for output, are checked on small buffers.
 */
#include "Platform/MediaFoundation/Transforms/LibavVideoEncoder.h"
#include "TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

extern "C" {
#include <libavutil/error.h>
}

using namespace MFStandIn::Transforms;
using namespace TransformTests;

namespace {

// The layout varies as well as the codec because I420 and YV12 have planes of equal size with the
// two chroma planes in opposite order. Mixing them up causes no error, just wrong colours.
struct VideoCase {
    VideoCodec codec;
    PictureLayout layout;
    char const* name;
};

class VideoCoreEncode : public ::testing::TestWithParam<VideoCase> {};

// One packet per frame in input order (x264 at once; x265 holds a few frames
// for its frame threads and gives them as later frames go in, the last ones
// with the drain), parameter sets in band at the start, times carried
// through, and a standard decoder gets back the very pictures (which also
// shows that chroma planes are not swapped or misplaced).
TEST_P(VideoCoreEncode, EncodesPicturesThatDecodeBack) {
    VideoCase const c = GetParam();
    int const w = 320, h = 240, frames = 30;
    VideoEncoderSettings s;
    s.codec = c.codec;
    s.layout = c.layout;
    s.width = w;
    s.height = h;
    s.frameRateNum = 25;
    s.bitrate = 1500000;
    s.keyFrameInterval = 10;
    LibavVideoEncoder enc;
    ASSERT_EQ(enc.Open(s), 0);

    std::vector<std::vector<uint8_t>> sources;
    std::vector<EncodedPacket> packets;
    int mostHeld = 0;
    for (int i = 0; i < frames; ++i) {
        sources.push_back(MakePattern(c.layout, w, h, i));
        PictureView view;
        // The view points into the stored picture rather than holding a copy, so it is made after
        // push_back. The sources stay alive for the comparison at the end.
        ASSERT_TRUE(MakePictureView(c.layout, w, h, w, sources.back().data(), sources.back().size(), view));
        // Starting at 1000 rather than 0 exposes times rebuilt from a frame count: frame 3 must
        // come back as 1201000, not 1200000.
        ASSERT_EQ(enc.SendFrame(view, 1000 + i * 400000, 400000), 0);
        size_t const before = packets.size();
        EncodedPacket p;
        int err = 0;
        while ((err = enc.ReceivePacket(p)) == 0)
            packets.push_back(p);
        // EAGAIN means the encoder wants more input. Another code here would be a real failure,
        // not an empty queue.
        EXPECT_EQ(err, AVERROR(EAGAIN));
        EXPECT_LE(packets.size(), before + 1) << "more than one packet for frame " << i;
        // Frames sent so far less packets received: after the fourth frame (i = 3) with one packet
        // out, 3 are held.
        mostHeld = std::max(mostHeld, i + 1 - int(packets.size()));
    }
    if (c.codec == VideoCodec::H264) {
        EXPECT_EQ(mostHeld, 0) << "x264 holds no frame back";
    } else {
        EXPECT_LE(mostHeld, 16) << "x265 holds at most a frame thread's worth";
    }
    ASSERT_EQ(enc.Drain(), 0);
    EncodedPacket p;
    int err = 0;
    while ((err = enc.ReceivePacket(p)) == 0)
        packets.push_back(p);
    // After a drain the queue ends with EOF instead of EAGAIN, which tells a finished stream from
    // one waiting for input.
    EXPECT_EQ(err, AVERROR_EOF);
    // This stops the test on a wrong count, since the loop below indexes packets up to frames.
    ASSERT_EQ(packets.size(), size_t(frames));

    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(packets[i].time, 1000 + i * 400000) << "frame " << i;
        EXPECT_EQ(packets[i].duration, 400000);
        EXPECT_EQ(packets[i].key, i % 10 == 0) << "frame " << i;
        EXPECT_TRUE(AllStartCodesLong(packets[i].data)) << "frame " << i;
        payloads.push_back(packets[i].data);
    }
    ExpectParameterSets(c.codec, payloads.front());

    VideoDecodeResult const decoded = DecodeVideo(c.codec, payloads);
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_EQ(decoded.pictures.size(), size_t(frames));
    // Samples frames 0, 7, 14, 21 and 28. Just the first is a key frame, so predicted pictures are
    // compared too.
    for (int i = 0; i < frames; i += 7) {
        // The differences come back as luma, Cb, Cr whatever the layout, so swapped chroma planes
        // show up in d[1] and d[2].
        std::vector<double> const d = PlaneDifferences(decoded.pictures[i], c.layout, sources[i]);
        EXPECT_LT(d[0], 6.0) << "luma of frame " << i;
        EXPECT_LT(d[1], 6.0) << "Cb of frame " << i;
        EXPECT_LT(d[2], 6.0) << "Cr of frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, VideoCoreEncode,
    ::testing::Values(VideoCase{VideoCodec::H264, PictureLayout::NV12, "H264_NV12"},
                      VideoCase{VideoCodec::H264, PictureLayout::I420, "H264_I420"},
                      VideoCase{VideoCodec::H264, PictureLayout::YV12, "H264_YV12"},
                      VideoCase{VideoCodec::HEVC, PictureLayout::NV12, "HEVC_NV12"},
                      VideoCase{VideoCodec::HEVC, PictureLayout::YV12, "HEVC_YV12"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(VideoCore, RefusesBadSettingsAndMisuseWithErrorCodes) {
    VideoEncoderSettings good;
    good.width = 64;
    good.height = 64;
    struct Bad {
        char const* what;
        void (*change)(VideoEncoderSettings&);
    };
    Bad const bad[] = {
        {"odd width", [](VideoEncoderSettings& s) { s.width = 63; }},
        {"odd height", [](VideoEncoderSettings& s) { s.height = 33; }},
        {"zero size", [](VideoEncoderSettings& s) { s.width = 0; }},
        {"zero rate", [](VideoEncoderSettings& s) { s.frameRateNum = 0; }},
        {"zero bitrate", [](VideoEncoderSettings& s) { s.bitrate = 0; }},
        {"unknown profile", [](VideoEncoderSettings& s) { s.h264Profile = 44; }},
        {"unknown preset", [](VideoEncoderSettings& s) { s.preset = "warp"; }},
    };
    // Each change is applied to a fresh copy of good, so one bad value at a time is on trial. That
    // good itself opens is shown further down, which pins each refusal on its change.
    for (Bad const& b : bad) {
        VideoEncoderSettings s = good;
        b.change(s);
        LibavVideoEncoder enc;
        EXPECT_LT(enc.Open(s), 0) << b.what;
        EXPECT_FALSE(enc.IsOpen()) << b.what;
    }

    // Before Open, sending, receiving and draining must return a negative code rather than crash.
    LibavVideoEncoder enc;
    PictureView none;
    EncodedPacket p;
    EXPECT_LT(enc.SendFrame(none, 0, 0), 0);
    EXPECT_LT(enc.ReceivePacket(p), 0);
    EXPECT_LT(enc.Drain(), 0);
    ASSERT_EQ(enc.Open(good), 0);
    EXPECT_LT(enc.SendFrame(none, 0, 0), 0) << "a picture without planes";
    // Draining succeeds even though no frame was accepted, and it still closes the encoder to
    // further input.
    ASSERT_EQ(enc.Drain(), 0);
    std::vector<uint8_t> pic = MakePattern(PictureLayout::NV12, 64, 64, 0);
    PictureView view;
    ASSERT_TRUE(MakePictureView(PictureLayout::NV12, 64, 64, 64, pic.data(), pic.size(), view));
    EXPECT_LT(enc.SendFrame(view, 0, 0), 0) << "a frame after the drain";
    // Reopening gives a working encoder again.
    ASSERT_EQ(enc.Open(good), 0);
    // The same view is used again, so pic has to outlive both attempts. One frame must yield a
    // packet at once, and as the first of a new stream it is a key frame.
    EXPECT_EQ(enc.SendFrame(view, 0, 0), 0);
    EXPECT_EQ(enc.ReceivePacket(p), 0);
    EXPECT_TRUE(p.key);
}

TEST(VideoCore, PictureViewChecksTheBufferSize) {
    // Stride 80 for a width of 64 makes padding count: 80 * 48 = 3840 bytes of luma and two chroma
    // planes of 40 * 24 = 960, 5760 in total. The planes therefore start at 0, 3840 and 4800.
    std::vector<uint8_t> buf(PictureBufferSize(PictureLayout::I420, 64, 48, 80));
    EXPECT_EQ(buf.size(), size_t(80 * 48 + 2 * 40 * 24));
    PictureView v;
    ASSERT_TRUE(MakePictureView(PictureLayout::I420, 64, 48, 80, buf.data(), buf.size(), v));
    EXPECT_EQ(v.planes[1], buf.data() + 80 * 48);
    EXPECT_EQ(v.planes[2], buf.data() + 80 * 48 + 40 * 24);
    EXPECT_EQ(v.strides[2], 40);
    // One byte short, 5759, is refused. The two calls after it have more bytes than they need, so
    // the narrow stride and the null pointer are what gets them refused.
    EXPECT_FALSE(MakePictureView(PictureLayout::I420, 64, 48, 80, buf.data(), buf.size() - 1, v));
    EXPECT_FALSE(MakePictureView(PictureLayout::NV12, 64, 48, 60, buf.data(), buf.size(), v)) << "stride below width";
    EXPECT_FALSE(MakePictureView(PictureLayout::NV12, 64, 48, 64, nullptr, buf.size(), v));
}

TEST(AnnexB, NormalizesStartCodes) {
    struct Case {
        char const* what;
        std::vector<uint8_t> in, out;
    };
    // Units come out behind four-byte start codes, without trailing zeros. In the third row five
    // zeros precede a 1: two belong to the start code and three are dropped. The sequence 0, 0, 3,
    // 1 is payload, not a start code, and passes unchanged.
    Case const cases[] = {
        {"short codes lengthened", {0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB},
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB}},
        {"long codes kept", {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68},
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68}},
        {"trailing zeros dropped", {0, 0, 1, 0x65, 0x11, 0, 0, 0, 0, 0, 1, 0x41, 0x22, 0},
         {0, 0, 0, 1, 0x65, 0x11, 0, 0, 0, 1, 0x41, 0x22}},
        {"emulation prevention kept", {0, 0, 1, 0x65, 0, 0, 3, 1, 0x7F},
         {0, 0, 0, 1, 0x65, 0, 0, 3, 1, 0x7F}},
        {"bytes before the first code dropped", {0x12, 0x34, 0, 0, 1, 0x09, 0xF0}, {0, 0, 0, 1, 0x09, 0xF0}},
        {"no start code", {0x12, 0x34, 0x56}, {}},
        {"empty units dropped", {0, 0, 1, 0, 0, 1, 0x67}, {0, 0, 0, 1, 0x67}},
        {"empty input", {}, {}},
    };
    for (Case const& c : cases) {
        // The leftover 0xEE shows that the output is replaced, not appended to, including in the
        // rows that expect an empty result.
        std::vector<uint8_t> out{0xEE};
        NormalizeAnnexB(c.in.data(), c.in.size(), out);
        EXPECT_EQ(out, c.out) << c.what;
    }
}

} // namespace
