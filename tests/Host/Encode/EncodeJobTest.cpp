// Encodes in this process through the plug-in library, as a host runs its
// jobs: a 2 s generated clip per transform and container, checked with ffprobe
// and ffmpeg; and two jobs of one creator at once.
#include "EncodeTestSupport.h"

#include <Encode/EncodeError.h>
#include <Encode/EncodeJob.h>
#include <Encode/PluginHost.h>
#include <Encode/Sources.h>

#include <MFEncoderTransforms.h>
#include <Processing/EffectFactory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <thread>

using namespace EncodeTests;
using namespace Orvane;
using namespace Orvane::Encode;

namespace {

struct TransformCase {
    char const* name;
    char const* codec;
    char const* codecName;  // as ffprobe names it
    bool async;
    char const* container;
};

std::ostream& operator<<(std::ostream& out, TransformCase const& c) { return out << c.name; }

CLSID const& TransformOf(TransformCase const& c) {
    bool const h264 = std::string(c.codec) == "h264";
    if (c.async)
        return h264 ? MFStandIn::CLSID_StandInH264AsyncEncoderMFT : MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT;
    return h264 ? MFStandIn::CLSID_StandInH264EncoderMFT : MFStandIn::CLSID_StandInHEVCEncoderMFT;
}

CLSID const& OtherTransformOf(TransformCase const& c) {
    TransformCase other = c;
    other.async = !c.async;
    return TransformOf(other);
}

char const* AsyncName(std::string const& codec) {
    return codec == "h264" ? "H.264 Video Encoder, asynchronous (libx264)" : "HEVC Video Encoder, asynchronous (libx265)";
}

// A quarter of the command's picture: enough to exercise every path, small
// enough that the asynchronous HEVC transform answers within the event
// budget on a busy machine.
constexpr int kWidth = 640;
constexpr int kHeight = 360;

Summary EncodeClip(PluginHost const& host, std::string const& output, std::string const& codec) {
    JobSettings settings;
    settings.output = output;
    settings.video = codec;
    settings.videoBitrate = 1'000'000;
    return RunEncode(host, MakeGeneratedClip(2, kWidth, kHeight), settings, std::make_shared<Core::ComputingResourceManager>(),
                     Proc::CreateEffectFactory());
}

// Every picture and the tone's length come back out of the file.
void ExpectTwoSecondClip(std::string const& file, char const* codecName) {
    ProbeFields const video = ProbeStream(file, "v:0");
    EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", codecName) << file;
    EXPECT_EQ(video.count("width") ? video.at("width") : "", std::to_string(kWidth));
    EXPECT_EQ(video.count("height") ? video.at("height") : "", std::to_string(kHeight));
    EXPECT_EQ(video.count("nb_read_frames") ? video.at("nb_read_frames") : "", "60");
    // The global header became a decoder configuration record (avcC/hvcC,
    // version 1), not Annex B parameter sets.
    EXPECT_EQ(ProbeExtradataStart(file, "v:0"), "01");
    ProbeFields const audio = ProbeStream(file, "a:0");
    EXPECT_EQ(audio.count("codec_name") ? audio.at("codec_name") : "", "aac");
    EXPECT_EQ(audio.count("sample_rate") ? audio.at("sample_rate") : "", "48000");
    EXPECT_EQ(audio.count("channels") ? audio.at("channels") : "", "2");
    EXPECT_NEAR(ProbeDuration(file), 2.0, 0.1);
    EXPECT_EQ(DecodeErrors(file), "");
}

class EncodeThroughPlugin : public testing::TestWithParam<TransformCase> {};

} // namespace

TEST_P(EncodeThroughPlugin, WritesAFileThatDecodesToEveryFrame) {
    TransformCase const& c = GetParam();
    TempFolder const folder;
    // Of a codec's creators the host takes the synchronous one; the white
    // list leaves only the asynchronous transform (and the AAC one).
    std::vector<std::string> whiteList;
    if (c.async)
        whiteList = {AsyncName(c.codec), "aac"};
    PluginHost const host(DefaultPluginPath(), whiteList, {});
    auto const before = MFStandIn::GetTransformStatistics(TransformOf(c));
    auto const otherBefore = MFStandIn::GetTransformStatistics(OtherTransformOf(c));

    std::string const file = folder / (std::string("clip.") + c.container);
    Summary summary;
    try {
        summary = EncodeClip(host, file, c.codec);
    } catch (...) {
        FAIL() << DescribeException(std::current_exception());
    }

    EXPECT_EQ(summary.progress.frames, 60);
    EXPECT_GT(summary.progress.bytes, 0);
    // Opening the encoders comes before the first frame and is not counted in its rate.
    EXPECT_GT(summary.progress.firstFrameSeconds, 0);
    EXPECT_LT(summary.progress.firstFrameSeconds, summary.progress.elapsedSeconds);
    EXPECT_NEAR(summary.mediaSeconds, 2.0, 1e-6);
    EXPECT_GT(MFStandIn::GetTransformStatistics(TransformOf(c)).activations, before.activations);
    EXPECT_EQ(MFStandIn::GetTransformStatistics(OtherTransformOf(c)).activations, otherBefore.activations);
    ExpectTwoSecondClip(file, c.codecName);
    for (auto const& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, EncodeThroughPlugin,
    testing::Values(TransformCase{"H264SyncMp4", "h264", "h264", false, "mp4"},
                    TransformCase{"H264SyncMkv", "h264", "h264", false, "mkv"},
                    TransformCase{"H264AsyncMp4", "h264", "h264", true, "mp4"},
                    TransformCase{"H264AsyncMkv", "h264", "h264", true, "mkv"},
                    TransformCase{"HevcSyncMp4", "hevc", "hevc", false, "mp4"},
                    TransformCase{"HevcSyncMkv", "hevc", "hevc", false, "mkv"},
                    TransformCase{"HevcAsyncMp4", "hevc", "hevc", true, "mp4"},
                    TransformCase{"HevcAsyncMkv", "hevc", "hevc", true, "mkv"}),
    [](testing::TestParamInfo<TransformCase> const& info) { return std::string(info.param.name); });

// A host runs several jobs at once: two encoders of the same creators, each on
// its own thread, each with its own transforms.
TEST(EncodeJobs, TwoEncodersOfOneCreatorRunAtOnce) {
    TempFolder const folder;
    PluginHost const host(DefaultPluginPath(), {}, {});
    auto const before = MFStandIn::GetTransformStatistics(MFStandIn::CLSID_StandInH264EncoderMFT);
    std::string const files[2] = {folder / "first.mp4", folder / "second.mkv"};
    std::exception_ptr failures[2];
    std::thread jobs[2];
    for (int i = 0; i < 2; ++i)
        jobs[i] = std::thread([&, i] {
            try {
                EncodeClip(host, files[i], "h264");
            } catch (...) {
                failures[i] = std::current_exception();
            }
        });
    for (std::thread& job : jobs)
        job.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_FALSE(failures[i]) << DescribeException(failures[i]);
        ExpectTwoSecondClip(files[i], "h264");
    }
    auto const after = MFStandIn::GetTransformStatistics(MFStandIn::CLSID_StandInH264EncoderMFT);
    EXPECT_GE(after.activations - before.activations, 2) << "each encoder has a transform of its own";
    EXPECT_EQ(after.shutdowns - before.shutdowns, after.activations - before.activations)
        << "every transform is shut down once, by its own encoder";
}
