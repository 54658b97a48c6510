// The stand-ins other suites build on: frame streams, the data bridge, the
// recording registrator and visitor.
#include <Processing/IDataBridgeVideo.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>
#include <Processing/Testing/RecordingCodecFactoryRegistrator.h>
#include <Processing/Testing/RecordingStreamVisitor.h>

#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Testing;

namespace {

// Fills in size and pixel format only; the other fields keep their defaults.
Conf::FrameInfo Info(int w, int h, PixFmt f = PIX_FMT_YUV420P) {
    Conf::FrameInfo info;
    info.width = w;
    info.height = h;
    info.pixelFormat = f;
    return info;
}

} // namespace

TEST(FrameStream, HandsOutItsFramesInOrderThenNull) {
    // The stream hands out these very objects, so the tests can compare pointers instead of
    // pixels.
    auto frames = MakeVideoFrames(Info(64, 48), Conf::ColorSpaceBT709, 3);
    auto stream = MakeRefCounted<FrameStreamVideo>(MakeVideoFormat("rawvideo", 64, 48), frames);
    for (auto const& f : frames)
        EXPECT_EQ(stream->GetNextData(), f);
    EXPECT_EQ(stream->GetNextData(), nullptr);
    // The call that answered null counts too: three frames and one end make 4.
    EXPECT_EQ(stream->nextDataCalls, 4);
    // The position is the end of the last frame handed out, not its start.
    EXPECT_EQ(stream->GetPosition(), frames[2]->GetTimestamp() + frames[2]->GetDuration());
}

// Frames as CreateDataVideo makes them carry no times: the position stays
// unknown instead of summing two INT64_MIN, and a seek starts at the beginning.
TEST(FrameStream, FramesWithoutTimesGiveNoPosition) {
    auto frames = MakeVideoFrames(Info(64, 48), Conf::ColorSpaceBT709, 2);
    // The first frame lacks both time and duration, the second only its duration. Either gap is
    // enough to make the position unknown.
    frames[0]->SetTimestamp(FrameStreamVideo::kUnknown);
    frames[0]->SetDuration(FrameStreamVideo::kUnknown);
    frames[1]->SetDuration(FrameStreamVideo::kUnknown);
    auto stream = MakeRefCounted<FrameStreamVideo>(nullptr, frames);
    ASSERT_EQ(stream->GetNextData(), frames[0]);
    EXPECT_EQ(stream->GetPosition(), FrameStreamVideo::kUnknown);
    ASSERT_EQ(stream->GetNextData(), frames[1]);
    EXPECT_EQ(stream->GetPosition(), FrameStreamVideo::kUnknown);
    // No frame has a known range that could cover this time, so the stream falls back to the first
    // one.
    stream->Seek(1000000, nullptr);
    EXPECT_EQ(stream->GetNextData(), frames[0]);
}

TEST(FrameStream, SeekRestartsAtTheFrameCoveringTheTime) {
    auto frames = MakeVideoFrames(Info(64, 48), Conf::ColorSpaceBT709, 4);  // 40 ms apart
    auto stream = MakeRefCounted<FrameStreamVideo>(nullptr, frames);
    // Reads to the end, so that the seek below really has to move backwards.
    while (stream->GetNextData()) {
    }
    stream->Stop();
    // At 40 ms a frame, frames[1] covers 40000 to 80000, so 50000 lands inside it. The seek rounds
    // down to the covering frame and also lifts the stop.
    stream->Seek(50000, nullptr);
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_EQ(stream->GetNextData(), frames[1]);
    ASSERT_EQ(stream->seeks.size(), 1u);
    EXPECT_EQ(stream->seeks[0].time, 50000);
}

// Creating the objects is part of the test: a pure virtual method left without a body would keep
// this from compiling.
TEST(FrameStream, AudioAndSubtitleFormsAreConcrete) {
    Conf::SampleInfo const info(Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO);
    auto audio = MakeRefCounted<FrameStreamAudio>(MakeAudioFormat("pcm_s16le", info), MakeAudioFrames(info, 1024, 2));
    EXPECT_EQ(audio->GetFormatCodecBase()->GetCodecID(), "pcm_s16le");
    EXPECT_NE(audio->GetNextData(), nullptr);
    // Without frames the stream is at its end from the first call.
    auto subtitle = MakeRefCounted<FrameStreamSubtitle>();
    EXPECT_EQ(subtitle->GetNextData(), nullptr);
}

TEST(DataBridgeVideo, PassesFramesAndCallsThroughAndRecordsSettings) {
    auto frames = MakeVideoFrames(Info(32, 32), Conf::ColorSpaceBT709, 2);
    auto stream = MakeRefCounted<FrameStreamVideo>(MakeVideoFormat("rawvideo", 32, 32), frames);
    stream->duration = 80000;
    auto bridge = CreateDataBridgeVideo(stream, nullptr);

    // The bridge returns the stream's own format object, not a copy.
    EXPECT_EQ(bridge->GetFormatCodec(), stream->format);
    EXPECT_EQ(bridge->GetDuration(), 80000);
    EXPECT_EQ(bridge->GetNextData(), frames[0]);

    SettingsDataBridgeVideo settings;
    // The bridge starts with FF frames disallowed, and changing the local settings has no effect
    // on it until SetSettings.
    EXPECT_FALSE(bridge->GetSettings().isAllowed(FRAME_ALLOCATION_FF));
    settings.AllowFF(SettingsPixelFormatConverter(PIX_FMT_YUV420P, true));
    // Settings may change between two frames; reading goes on with the next frame and does not
    // start over.
    bridge->SetSettings(settings);
    EXPECT_EQ(bridge->GetSettings(), settings);
    EXPECT_EQ(bridge->GetNextData(), frames[1]);  // already in the asked format

    bridge->Seek(0, nullptr);
    bridge->Stop();
    bridge->Close();
    bridge->AuxiliaryCall();
    // Each call on the bridge must reach the stream exactly once, neither swallowed nor repeated.
    EXPECT_EQ(stream->seeks.size(), 1u);
    EXPECT_EQ(stream->stopCalls, 1);
    EXPECT_EQ(stream->closeCalls, 1);
    EXPECT_EQ(stream->auxiliaryCalls, 1);

    RecordingStreamVisitor visitor;
    bridge->Accept(visitor);
    // The order matters: the bridge reports itself first and then lets the visitor go on to its
    // stream.
    EXPECT_EQ(visitor.Names(), (std::vector<std::string>{"DataBridgeVideo", "FrameStream"}));
}

TEST(DataBridgeVideo, RefusesANullStream) {
    // The null is refused on creation, not at the first read.
    EXPECT_THROW(CreateDataBridgeVideo(nullptr, nullptr), std::invalid_argument);
}

TEST(RecordingCodecFactoryRegistrator, RecordsCallsInOrderAndAnswersOptions) {
    RecordingCodecFactoryRegistrator registrator;
    registrator.options["key"] = {"a", "b"};
    EXPECT_EQ(registrator.GetListOption("key"), (std::vector<std::string>{"a", "b"}));
    // A key without an entry answers an empty list, and the question is still recorded.
    EXPECT_TRUE(registrator.GetListOption("other").empty());
    EXPECT_TRUE(registrator.RegisterPossibleEncoder("MediaFoundation", MediaType::Audio, "aac"));
    // Calls are kept as text, the method name followed by its arguments; the media type appears as
    // its number, 2 for audio.
    EXPECT_EQ(registrator.calls, (std::vector<std::string>{"GetListOption key", "GetListOption other",
                                                           "RegisterPossibleEncoder MediaFoundation 2 aac"}));
    // The hook can throw, and the exception reaches the caller. "key" still has its entry, so the
    // error can come only from the hook.
    registrator.onCall = [](std::string const&) { throw std::runtime_error("refused"); };
    EXPECT_THROW(registrator.GetListOption("key"), std::runtime_error);
}
