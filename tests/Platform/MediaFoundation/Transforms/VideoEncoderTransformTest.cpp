// The synchronous H.264 and HEVC transforms, driven through IMFTransform.

#include "MFTestUtil.h"

#include "Platform/MediaFoundation/Transforms/VideoEncoderTransform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace TransformTests;
using MFStandIn::Transforms::VideoEncoderTransform;

namespace {

// Each row points at a class id rather than holding it. The table feeds the parameterized suite,
// so a new row runs each TEST_P below for one more codec. Its name becomes part of the test name,
// which GoogleTest wants unique and made of letters, digits and underscores.
Codec const kCodecs[] = {
    {VideoCodec::H264, &MFStandIn::CLSID_StandInH264EncoderMFT, "H264"},
    {VideoCodec::HEVC, &MFStandIn::CLSID_StandInHEVCEncoderMFT, "HEVC"},
};



// GoogleTest builds a new fixture for each test and codec, so a test starts with a transform that
// has neither type set and no stream begun.
class SyncVideoTransform : public ::testing::TestWithParam<Codec> {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use t without
    // testing it again.
    void SetUp() override {
        t = CreateTransform(*GetParam().clsid);
        ASSERT_TRUE(t);
    }
    // The output type has to go first, because SetInputType answers MF_E_TRANSFORM_TYPE_NOT_SET
    // until one is set. ASSERT_EQ in a helper leaves the helper but not the calling test, so after
    // a failure here the test runs on with a half-configured transform. A keyFrames of 0 equals
    // VideoOutputType's own default spacing.
    void Negotiate(GUID const& subtype, UINT32 keyFrames = 0) {
        ASSERT_EQ(t->SetOutputType(0, VideoOutputType(GetParam().codec, W, H, 25, 1, 1500000, keyFrames).Get(), 0), S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(subtype, W, H).Get(), 0), S_OK);
    }
    // The index selects the picture and the time is independent of it, so a test can jump in time
    // or repeat a picture. The HRESULT is handed back untested because some callers expect a
    // refusal.
    HRESULT Feed(PictureLayout layout, int index, LONGLONG time) {
        std::vector<uint8_t> const pic = MakePattern(layout, W, H, index);
        return t->ProcessInput(0, MakeSample(pic.data(), pic.size(), time, kFrame).Get(), 0);
    }
    // Drains and pulls what the encoder still holds (x265 keeps frames for its
    // frame threads); a later frame starts a fresh stream.
    HRESULT DrainInto(std::vector<OutputPacket>& out) {
        // A failed drain returns its own error and pulls nothing. Otherwise packets are appended
        // to what out already holds, so counts in the tests include earlier pulls.
        HRESULT const hr = t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
        return FAILED(hr) ? hr : PullSync(t.Get(), out);
    }
    // A failing GetOutputStatus counts as no packet. The query takes nothing out, so a test can
    // call it between feeding and pulling.
    bool PacketWaits() {
        DWORD status = 0;
        return SUCCEEDED(t->GetOutputStatus(&status)) && status == MFT_OUTPUT_STATUS_SAMPLE_READY;
    }
    ComPtr<IMFTransform> t;
};

TEST_P(SyncVideoTransform, WantsTheOutputTypeFirstAndOffersInputsInOrder) {
    VideoCodec const codec = GetParam().codec;
    ComPtr<IMFMediaType> type;
    EXPECT_EQ(t->GetInputAvailableType(0, 0, type.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
    EXPECT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    MFT_OUTPUT_STREAM_INFO info{};
    EXPECT_EQ(t->GetOutputStreamInfo(0, &info), MF_E_TRANSFORM_TYPE_NOT_SET);

    // Exactly one output type is on offer: index 0 carries the codec's subtype and index 1 already
    // ends the list.
    ASSERT_EQ(t->GetOutputAvailableType(0, 0, type.ReleaseAndGetAddressOf()), S_OK);
    GUID subtype{};
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, CodecSubtype(codec));
    EXPECT_EQ(t->GetOutputAvailableType(0, 1, type.ReleaseAndGetAddressOf()), MF_E_NO_MORE_TYPES);

    ASSERT_EQ(t->SetOutputType(0, VideoOutputType(codec, W, H).Get(), 0), S_OK);
    // The expected order comes from the transform's own InputSubtypes, so this checks that
    // enumeration through IMFTransform agrees with that list in content and order.
    std::vector<GUID> const expected = VideoEncoderTransform::InputSubtypes(codec);
    DWORD i = 0;
    for (; t->GetInputAvailableType(0, i, type.ReleaseAndGetAddressOf()) == S_OK; ++i) {
        // Stops the test before expected[i] would be read past its end, and also ends the loop
        // should the transform never stop offering types.
        ASSERT_LT(i, expected.size());
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        EXPECT_EQ(subtype, expected[i]) << "index " << i;
        UINT32 w = 0, h = 0;
        MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
        EXPECT_EQ(w, W);
        EXPECT_EQ(h, H);
        // Every offered type is accepted as it is.
        EXPECT_EQ(t->SetInputType(0, type.Get(), MFT_SET_TYPE_TEST_ONLY), S_OK);
    }
    // The loop ends at the first answer other than S_OK, so a list cut short shows up here as an i
    // below the expected size.
    EXPECT_EQ(i, expected.size());
    if (codec == VideoCodec::HEVC) {
        EXPECT_EQ(expected.front(), MFVideoFormat_YV12) << "the plug-in has to walk past an unmapped subtype";
    }

    // The buffer size covers a raw picture several times over.
    ASSERT_EQ(t->GetOutputStreamInfo(0, &info), S_OK);
    // The bound tested is one 4:2:0 picture, 320 x 240 x 3 / 2 = 115200 bytes.
    EXPECT_GE(info.cbSize, W * H * 3 / 2);
    // Without this flag the caller brings the output sample, which is why BadCallsFailWithoutHarm
    // expects a refusal when none is given.
    EXPECT_EQ(info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES, 0u);
    DWORD status = 0;
    // The SetInputType calls in the loop were made with MFT_SET_TYPE_TEST_ONLY, so they must not
    // have left an input type behind.
    EXPECT_EQ(t->GetInputStatus(0, &status), MF_E_TRANSFORM_TYPE_NOT_SET);
    ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
    EXPECT_EQ(t->GetInputStatus(0, &status), S_OK);
    EXPECT_EQ(status, DWORD(MFT_INPUT_STATUS_ACCEPT_DATA));
    // A new output type drops the input type chosen for the old one.
    ASSERT_EQ(t->SetOutputType(0, VideoOutputType(codec, W * 2, H * 2).Get(), 0), S_OK);
    EXPECT_EQ(t->GetInputCurrentType(0, type.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
}

TEST_P(SyncVideoTransform, RefusesTypesItCannotEncode) {
    VideoCodec const codec = GetParam().codec;
    struct Case {
        char const* what;
        // A plain function pointer is enough because the lambdas in the tables capture nothing.
        void (*change)(IMFMediaType*);
    };
    Case const outputs[] = {
        {"odd width", [](IMFMediaType* m) { MFSetAttributeSize(m, MF_MT_FRAME_SIZE, 321, 240); }},
        {"zero height", [](IMFMediaType* m) { MFSetAttributeSize(m, MF_MT_FRAME_SIZE, 320, 0); }},
        {"huge", [](IMFMediaType* m) { MFSetAttributeSize(m, MF_MT_FRAME_SIZE, 65536, 240); }},
        {"no frame rate", [](IMFMediaType* m) { m->DeleteItem(MF_MT_FRAME_RATE); }},
        {"zero rate denominator", [](IMFMediaType* m) { MFSetAttributeRatio(m, MF_MT_FRAME_RATE, 25, 0); }},
        {"interlaced", [](IMFMediaType* m) { m->SetUINT32(MF_MT_INTERLACE_MODE, 3); }},
        {"unknown profile", [](IMFMediaType* m) { m->SetUINT32(MF_MT_MPEG2_PROFILE, 44); }},
        {"audio", [](IMFMediaType* m) { m->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio); }},
        {"raw subtype", [](IMFMediaType* m) { m->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12); }},
    };
    // Each case takes a fresh type that would be accepted and spoils one property, so the refusal
    // can be traced to that property.
    for (Case const& c : outputs) {
        ComPtr<IMFMediaType> type = VideoOutputType(codec, W, H);
        c.change(type.Get());
        EXPECT_EQ(t->SetOutputType(0, type.Get(), 0), MF_E_INVALIDMEDIATYPE) << c.what;
    }
    // None of the refused types may have been stored on the way to its error.
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(t->GetOutputCurrentType(0, current.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);

    // With no output type set, the input cases below would fail with MF_E_TRANSFORM_TYPE_NOT_SET
    // and say nothing about the types themselves.
    ASSERT_EQ(t->SetOutputType(0, VideoOutputType(codec, W, H).Get(), 0), S_OK);
    // MF_MT_DEFAULT_STRIDE keeps a signed stride in a UINT32: UINT32(-320) is 4294966976 and
    // describes rows stored bottom first. The other stride case, 100 bytes, cannot hold a
    // 320-pixel luma row.
    Case const inputs[] = {
        {"other size", [](IMFMediaType* m) { MFSetAttributeSize(m, MF_MT_FRAME_SIZE, 640, 480); }},
        {"other rate", [](IMFMediaType* m) { MFSetAttributeRatio(m, MF_MT_FRAME_RATE, 30, 1); }},
        {"unoffered subtype", [](IMFMediaType* m) { m->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_YUY2); }},
        {"stride below width", [](IMFMediaType* m) { m->SetUINT32(MF_MT_DEFAULT_STRIDE, 100); }},
        {"bottom-up stride", [](IMFMediaType* m) { m->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(-320)); }},
    };
    for (Case const& c : inputs) {
        ComPtr<IMFMediaType> type = VideoInputType(MFVideoFormat_NV12, W, H);
        c.change(type.Get());
        EXPECT_EQ(t->SetInputType(0, type.Get(), 0), MF_E_INVALIDMEDIATYPE) << c.what;
    }
    // Same rate written differently is the same rate.
    EXPECT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H, 50, 2).Get(), 0), S_OK);
}

// A few dozen frames through ProcessInput/ProcessOutput: at most one output
// per input, at once for H.264, HEVC answering MF_E_TRANSFORM_NEED_MORE_INPUT
// while x265 holds frames and taking the next one meanwhile, the drain giving
// every held frame; times as given and in order, clean points as the key
// frames, parameter sets first, and libavcodec decodes the same pictures back.
TEST_P(SyncVideoTransform, EncodesFramesThatAStandardDecoderAccepts) {
    VideoCodec const codec = GetParam().codec;
    // IYUV and I420 name the same plane order, so Feed can use the I420 layout. A key frame
    // spacing of 12 puts the key frames of the 36 at 0, 12 and 24.
    Negotiate(MFVideoFormat_IYUV, 12);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    int const frames = 36;
    // Neither zero nor a multiple of kFrame, so output times that were counted from zero or
    // rounded to the frame period would not match.
    LONGLONG const start = 123456;
    std::vector<OutputPacket> out;
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(Feed(PictureLayout::I420, i, start + i * kFrame), S_OK) << "frame " << i;
        bool const waits = PacketWaits();
        // Starts at 1, the value of MFT_INPUT_STATUS_ACCEPT_DATA, so the 0 expected while a packet
        // waits has to be written by the call.
        DWORD status = 1;
        ASSERT_EQ(t->GetInputStatus(0, &status), S_OK);
        EXPECT_EQ(status, waits ? 0u : DWORD(MFT_INPUT_STATUS_ACCEPT_DATA)) << "frame " << i;
        if (waits) {
            // Had this extra frame been taken despite the error, the packet counts and the times
            // checked below would no longer fit.
            EXPECT_EQ(Feed(PictureLayout::I420, i, 0), MF_E_NOTACCEPTING) << "a packet waits for ProcessOutput";
        }
        size_t const before = out.size();
        ASSERT_EQ(PullSync(t.Get(), out), S_OK);
        EXPECT_EQ(out.size(), before + (waits ? 1 : 0)) << "frame " << i;
        if (codec == VideoCodec::H264) {
            EXPECT_EQ(out.size(), size_t(i + 1)) << "x264 holds no frame back";
        }
    }
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
    ASSERT_EQ(DrainInto(out), S_OK);
    // Fatal, because the loop below indexes out up to frames - 1.
    ASSERT_EQ(out.size(), size_t(frames));

    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(out[i].time, start + i * kFrame);
        EXPECT_EQ(out[i].duration, kFrame);
        // A missing clean point attribute reads as -1 and so fails for key frames and other frames
        // alike.
        EXPECT_EQ(out[i].cleanPoint, i % 12 == 0 ? 1 : 0) << "frame " << i;
        EXPECT_TRUE(AllStartCodesLong(out[i].data)) << "frame " << i;
    }
    ExpectParameterSets(codec, out[0].data);

    VideoDecodeResult const decoded = DecodeVideo(codec, Payloads(out));
    EXPECT_EQ(decoded.errors, 0);
    ASSERT_EQ(decoded.pictures.size(), size_t(frames));
    // Frame 0 is a key frame, 17 lies five frames after the key frame at 12, and 35 is the last
    // one, so errors that build up along a run of predicted frames have a chance to show.
    for (int i : {0, 17, 35}) {
        // Cb ramps across and Cr down in the pattern, so swapped chroma planes would push the
        // second and third differences up while luma stayed close.
        std::vector<double> const d =
            PlaneDifferences(decoded.pictures[i], PictureLayout::I420, MakePattern(PictureLayout::I420, W, H, i));
        EXPECT_LT(d[0], 6.0);
        EXPECT_LT(d[1], 6.0);
        EXPECT_LT(d[2], 6.0);
    }
}

// Flush discards, drain empties, START_OF_STREAM after a drain starts a fresh
// stream (IDR with parameter sets), END_STREAMING keeps pending data.
TEST_P(SyncVideoTransform, MessagesDiscardKeepAndRestart) {
    VideoCodec const codec = GetParam().codec;
    Negotiate(MFVideoFormat_NV12);
    std::vector<OutputPacket> out;
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    EXPECT_TRUE(out.empty()) << "nothing in, nothing out";

    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Feed(PictureLayout::NV12, i, i * kFrame), S_OK);
        ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    }
    // This frame is left unpulled, so the flush meets either a waiting packet or a frame inside
    // the encoder.
    ASSERT_EQ(Feed(PictureLayout::NV12, 3, 3 * kFrame), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    DWORD status = 0;
    ASSERT_EQ(t->GetOutputStatus(&status), S_OK);
    EXPECT_EQ(status, 0u);
    // Packets from before the flush may be in out; they are dropped so that the next pull is
    // judged alone.
    out.clear();
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    EXPECT_TRUE(out.empty()) << "the flush discarded the pending packet";

    // After the flush the stream starts over; END_STREAMING keeps the frame,
    // whether its packet waits or the encoder still holds it.
    ASSERT_EQ(Feed(PictureLayout::NV12, 4, 10 * kFrame), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
    // H.264's waiting packet comes out here; a frame x265 still holds comes with the drain after
    // it. The total of one also shows that no frame from before the flush was kept.
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    ASSERT_EQ(DrainInto(out), S_OK);
    ASSERT_EQ(out.size(), 1u) << "END_STREAMING kept the pending frame";
    EXPECT_EQ(out[0].cleanPoint, 1);
    // Time 10 belongs to the frame fed after the flush; the earlier ones had times 0 to 3.
    EXPECT_EQ(out[0].time, 10 * kFrame);
    ExpectParameterSets(codec, out[0].data);

    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    out.clear();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Feed(PictureLayout::NV12, i, 20 * kFrame + i * kFrame), S_OK);
        ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    }
    ASSERT_EQ(DrainInto(out), S_OK);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].cleanPoint, 1) << "a fresh encoder after the drain";
    ExpectParameterSets(codec, out[0].data);
    // The second frame continues the stream opened by the first, so the restart happens once and
    // not per frame.
    EXPECT_EQ(out[1].cleanPoint, 0);
    VideoDecodeResult const decoded = DecodeVideo(codec, Payloads(out));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures.size(), 2u);
}

TEST_P(SyncVideoTransform, BadCallsFailWithoutHarm) {
    VideoCodec const codec = GetParam().codec;
    std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, 0);
    EXPECT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), 0, kFrame).Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);
    Negotiate(MFVideoFormat_NV12);
    EXPECT_EQ(t->ProcessInput(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(t->ProcessInput(1, MakeSample(pic.data(), pic.size(), 0, kFrame).Get(), 0), MF_E_INVALIDSTREAMNUMBER);
    // An NV12 picture of this size needs 115200 bytes, and one byte fewer is refused. The refused
    // calls must leave no frame behind, since exactly one packet is expected later.
    EXPECT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size() - 1, 0, kFrame).Get(), 0), E_INVALIDARG)
        << "a short picture";

    // A sample without times is timed after the previous one. Each frame is
    // drained out, so that its packet waits whether or not x265 would hold it.
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), 5 * kFrame, kFrame).Get(), 0), S_OK);
    // The bare message is sent instead of DrainInto, which would pull the packet that the failing
    // ProcessOutput calls need to find waiting.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    MFT_OUTPUT_DATA_BUFFER buffer{};
    DWORD status = 0;
    EXPECT_EQ(t->ProcessOutput(0, 1, &buffer, &status), E_INVALIDARG) << "no sample given";
    ComPtr<IMFSample> tiny = MakeOutputSample(8);
    // buffer.pSample is a raw pointer that owns nothing; tiny keeps the sample alive during the
    // call.
    buffer.pSample = tiny.Get();
    EXPECT_EQ(t->ProcessOutput(0, 1, &buffer, &status), MF_E_BUFFERTOOSMALL);
    std::vector<OutputPacket> out;
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    ASSERT_EQ(out.size(), 1u) << "the packet survived the small buffer";
    ExpectParameterSets(codec, out[0].data);
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), -1, -1).Get(), 0), S_OK);
    ASSERT_EQ(DrainInto(out), S_OK);
    ASSERT_EQ(out.size(), 2u);
    // The previous frame ran from 5 to 6 periods, so this one starts at 6 x 400000 = 2400000, even
    // though a drain came between them.
    EXPECT_EQ(out[1].time, 6 * kFrame);
    EXPECT_EQ(out[1].duration, kFrame) << "the frame rate's duration";
}

// Callers may use the transform from any thread: each frame here is fed and
// pulled from a thread of its own, and drained from another.
TEST_P(SyncVideoTransform, WorksFromChangingThreads) {
    Negotiate(MFVideoFormat_NV12);
    std::vector<OutputPacket> out;
    for (int i = 0; i < 6; ++i) {
        // Both start as failures, so a call that never stored its result cannot pass. Each join
        // comes before the results are read and before the next thread starts, so the calls change
        // threads but never overlap.
        HRESULT in = E_FAIL, pulled = E_FAIL;
        std::thread([&] { in = Feed(PictureLayout::NV12, i, i * kFrame); }).join();
        std::thread([&] { pulled = PullSync(t.Get(), out); }).join();
        EXPECT_EQ(in, S_OK);
        EXPECT_EQ(pulled, S_OK);
    }
    HRESULT drained = E_FAIL;
    std::thread([&] { drained = DrainInto(out); }).join();
    EXPECT_EQ(drained, S_OK);
    ASSERT_EQ(out.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i].time, i * kFrame);
    EXPECT_EQ(DecodeVideo(GetParam().codec, Payloads(out)).pictures.size(), 6u);
}

// The generator turns a row's name into the test suffix, giving names that end in H264 and HEVC
// instead of numbers.
INSTANTIATE_TEST_SUITE_P(Codecs, SyncVideoTransform, ::testing::ValuesIn(kCodecs),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(SyncVideoTransformKind, HasNoEventGeneratorAndIsNotAsync) {
    ComPtr<IMFTransform> t = CreateTransform(MFStandIn::CLSID_StandInH264EncoderMFT);
    ASSERT_TRUE(t);
    ComPtr<IMFMediaEventGenerator> events;
    EXPECT_EQ(t.As(&events), E_NOINTERFACE);
    ComPtr<IMFAttributes> attrs;
    ASSERT_EQ(t->GetAttributes(attrs.ReleaseAndGetAddressOf()), S_OK);
    // The default of 0 makes a missing attribute and one set to 0 equally acceptable.
    EXPECT_EQ(MFGetAttributeUINT32(attrs.Get(), MF_TRANSFORM_ASYNC, 0), 0u);
}

TEST(SyncVideoTransformKind, OutputWithoutBitrateUsesTheDefault) {
    ComPtr<IMFTransform> t = CreateTransform(MFStandIn::CLSID_StandInH264EncoderMFT);
    // The last argument, 0, is the bitrate, in place of the helper's default of 1500000.
    ASSERT_EQ(t->SetOutputType(0, VideoOutputType(VideoCodec::H264, W, H, 25, 1, 0).Get(), 0), S_OK);
    ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
    std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, 0);
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), 0, kFrame).Get(), 0), S_OK);
    std::vector<OutputPacket> out;
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    // No drain is needed for H.264 here, since its packet is ready as soon as the frame is in.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(DecodeVideo(VideoCodec::H264, Payloads(out)).pictures.size(), 1u);
}

} // namespace
