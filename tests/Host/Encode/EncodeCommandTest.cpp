// The tarnel-encode program: its listing, a default encode, a re-encoded
// file, how it fails, and what it keeps of the pictures' shape and colour;
// the streams' offsets, interruption, concurrent runs into one output, cover
// art, damaged packets and what it prints.
#include "EncodeTestSupport.h"

#include <Encode/EncodeJob.h>
#include <Encode/Sources.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace EncodeTests;

namespace {

std::string const kCommand = Quote(TARNEL_ENCODE_COMMAND);

std::vector<std::string> Lines(std::string const& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The progress line is rewritten in place with carriage returns.
        if (auto const cr = line.rfind('\r'); cr != std::string::npos)
            line = line.substr(cr + 1);
        lines.push_back(line);
    }
    return lines;
}

// Runs the ffmpeg CLI with `arguments` in the folder, to make an input; what
// it said on failure, "" on success.
std::string MakeWithFfmpeg(TempFolder const& folder, std::string const& arguments) {
    CommandResult const made = RunCommand("ffmpeg -nostdin -v error " + arguments, folder.Path());
    return made.status == 0 ? "" : "ffmpeg failed: " + made.err;
}

// Runs the command with `arguments` in the folder; what it said on failure,
// "" on success.
std::string Encode(TempFolder const& folder, std::string const& arguments) {
    CommandResult const result = RunCommand(kCommand + " " + arguments, folder.Path());
    return result.status == 0 ? "" : "tarnel-encode failed: " + result.err;
}

// The lines of standard error that are not progress lines.
std::vector<std::string> MessageLines(std::string const& err) {
    std::vector<std::string> lines;
    for (std::string const& line : Lines(err))
        if (line.rfind("frames ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// Temporary files left in the folder or under it.
std::vector<std::string> PartFiles(std::filesystem::path const& folder) {
    std::vector<std::string> parts;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().extension() == ".part")
            parts.push_back(entry.path().string());
    return parts;
}

// The AAC encoder's first packet starts 1024 samples before the sound (its
// priming): the audio may start that much early (the mp4 muxer hides it only
// below zero).
constexpr double kPriming = 1024.0 / 48000;

} // namespace

TEST(EncodeCommand, ListsTheRegisteredCreatorsAndPossibleEncoders) {
    TempFolder const folder;
    CommandResult const result = RunCommand(kCommand + " --list", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    for (char const* line : {"  aac  MediaFoundation  0  AAC Audio Encoder (libavcodec)",
                             "  h264  MediaFoundation  1  H.264 Video Encoder, asynchronous (libx264)",
                             "  h264  MediaFoundation  0  H.264 Video Encoder (libx264)",
                             "  hevc  MediaFoundation  1  HEVC Video Encoder, asynchronous (libx265)",
                             "  hevc  MediaFoundation  0  HEVC Video Encoder (libx265)",
                             "Flag 1: an asynchronous or hardware transform; 0: a synchronous software one.",
                             "  MediaFoundation  audio  aac", "  MediaFoundation  video  h264",
                             "  MediaFoundation  video  hevc"})
        EXPECT_NE(result.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << result.out;
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "listing writes nothing";
}

// Only the clip's length differs from the defaults: H.264 and AAC into out/tarnel.mp4.
TEST(EncodeCommand, EncodesTheGeneratedClipWithItsDefaults) {
    TempFolder const folder;
    CommandResult const result = RunCommand(kCommand + " --seconds 2", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Wrote " + (folder.Path() / "out/tarnel.mp4").string() + "\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("60 frames"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "no line is rewritten when stderr is not a terminal";
    std::string const file = folder / "out/tarnel.mp4";
    EXPECT_EQ(ProbeStream(file, "v:0")["codec_name"], "h264");
    EXPECT_EQ(ProbeStream(file, "a:0")["codec_name"], "aac");
    EXPECT_EQ(DecodeErrors(file), "");
}

// A file made by ffmpeg, its sound at a rate the AAC transform does not take,
// comes out with every picture and its sound resampled.
TEST(EncodeCommand, ReencodesAFile) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi "
                                     "-i sine=frequency=440:sample_rate=32000:duration=2 -c:v mpeg4 -c:a pcm_s16le "
                                     "input.mkv"),
              "");
    CommandResult const result =
        RunCommand(kCommand + " --input input.mkv --output again.mkv --video hevc", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    std::string const file = folder / "again.mkv";
    ProbeFields video = ProbeStream(file, "v:0");
    EXPECT_EQ(video["codec_name"], "hevc");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["nb_read_frames"], "50");
    ProbeFields audio = ProbeStream(file, "a:0");
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "44100");
    EXPECT_EQ(audio["channels"], "1");
    EXPECT_NEAR(ProbeDuration(file), 2.0, 0.1);
    EXPECT_EQ(DecodeErrors(file), "");
}

// Each failure: a non-zero exit, one line on stderr that says what is wrong,
// and no output file (nor its temporary) left behind.
TEST(EncodeCommand, FailsWithOneLineAndNoFile) {
    struct Case {
        char const* what;
        std::string arguments;
        std::string output;  // relative to the folder
        std::string message;
        int status;
    };
    std::vector<Case> const cases = {
        {"missing input", "--input missing.mp4 --output out.mp4", "out.mp4", "Cannot open input missing.mp4", 1},
        {"unreadable input", "--input notes.txt --output out.mp4", "out.mp4", "Cannot open input notes.txt", 1},
        {"unknown video codec", "--video vp9 --seconds 1 --output out.mp4", "out.mp4",
         "Unknown video codec 'vp9' (h264 or hevc)", 1},
        {"unknown audio codec", "--audio mp3 --seconds 1 --output out.mp4", "out.mp4",
         "Unknown audio codec 'mp3' (aac or none)", 1},
        {"no creator for the codec", "--black-list hevc --video hevc --seconds 1 --output out.mp4", "out.mp4",
         "No encoder is registered for hevc", 1},
        {"no creator left by the white list", "--white-list h264 --seconds 1 --output out.mp4", "out.mp4",
         "No encoder is registered for aac", 1},
        {"output under a file", "--seconds 1 --output notes.txt/out.mp4", "notes.txt/out.mp4", "Cannot write notes.txt/out.mp4",
         1},
        {"output of no container", "--seconds 1 --output out.xyz", "out.xyz", "Cannot tell the container of out.xyz", 1},
        {"output that cannot be put in place", "--seconds 1 --output taken.mp4", "taken.mp4/x", "Cannot write taken.mp4",
         1},
        {"unknown option", "--colour red", "out/tarnel.mp4", "Unknown option --colour (see --help)", 2},
        {"option without value", "--output", "out/tarnel.mp4", "Option --output needs a value", 2},
        {"clip of no length", "--seconds 0", "out/tarnel.mp4",
         "--seconds takes a length of more than 0 and at most 3600 seconds, not '0'", 2},
        {"clip too long", "--seconds 3600.5", "out/tarnel.mp4",
         "--seconds takes a length of more than 0 and at most 3600 seconds, not '3600.5'", 2},
        {"audio of cover art alone", "--input cover.m4a --output out.mp4", "out.mp4",
         "Input cover.m4a needs a video stream: it has none that can be decoded (cover art is not one)", 1},
    };
    TempFolder const made;
    // Sound with a picture attached, as music files carry their cover.
    ASSERT_EQ(MakeWithFfmpeg(made, "-f lavfi -i color=red:size=64x64 -frames:v 1 cover.png"), "");
    ASSERT_EQ(MakeWithFfmpeg(made, "-f lavfi -i sine=duration=1 -i cover.png -map 0 -map 1 -c:a aac -c:v png "
                                   "-disposition:v attached_pic cover.m4a"),
              "");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder const folder;
        std::filesystem::copy_file(made / "cover.m4a", folder / "cover.m4a");
        std::ofstream(folder / "notes.txt") << "not a media file\n";
        std::filesystem::create_directory(folder / "taken.mp4");  // a folder where the file should go
        CommandResult const result = RunCommand(kCommand + " " + c.arguments, folder.Path());
        EXPECT_EQ(result.status, c.status);
        // A progress line may come first when the failure comes late.
        std::vector<std::string> lines = Lines(result.err);
        if (!lines.empty() && lines.front().rfind("frames ", 0) == 0)
            lines.erase(lines.begin());
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("tarnel-encode: " + c.message, 0), 0u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_FALSE(std::filesystem::exists(folder / c.output));
        for (auto const& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

// A stream that starts later than the other keeps its offset in the output:
// the input's streams share one time line.
TEST(EncodeCommand, KeepsTheOffsetsBetweenStreams) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                     "-f lavfi -i sine=sample_rate=48000:duration=2.5 "
                                     "-c:v libx264 -c:a pcm_s16le base.mkv"),
              "");
    struct Case {
        char const* what;
        char const* inputs;  // ffmpeg's inputs and maps, from base.mkv
        double audioAfterVideo;
    };
    Case const cases[] = {
        {"sound starts late", "-i base.mkv -itsoffset 0.5 -i base.mkv -map 0:v -map 1:a", 0.5},
        {"pictures start late", "-itsoffset 0.5 -i base.mkv -i base.mkv -map 0:v -map 1:a", -0.5},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(MakeWithFfmpeg(folder, "-y " + std::string(c.inputs) + " -c copy input.mkv"), "");
        ASSERT_NEAR(ProbeStartTime(folder / "input.mkv", "a:0") - ProbeStartTime(folder / "input.mkv", "v:0"),
                    c.audioAfterVideo, 0.002);
        for (char const* container : {"mp4", "mkv"}) {
            SCOPED_TRACE(container);
            std::string const output = std::string("out.") + container;
            CommandResult const result = RunCommand(kCommand + " --input input.mkv --output " + output, folder.Path());
            ASSERT_EQ(result.status, 0) << result.err;
            double const offset = ProbeStartTime(folder / output, "a:0") - ProbeStartTime(folder / output, "v:0");
            EXPECT_GE(offset, c.audioAfterVideo - kPriming - 0.002);
            EXPECT_LE(offset, c.audioAfterVideo + 0.002);
            EXPECT_EQ(ProbeStream(folder / output, "v:0")["nb_read_frames"], "75");
        }
    }
}

// A 720x576 source of 64:45 pixels shows 16:9 in every codec and container:
// in the stream's parameters and in the container's own.
TEST(EncodeCommand, KeepsTheSourcesSampleAspectRatio) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.4,setsar=64/45 "
                                     "-c:v mpeg4 -q:v 3 input.mkv"),
              "");
    for (char const* video : {"h264", "hevc"}) {
        for (char const* container : {"mp4", "mkv"}) {
            SCOPED_TRACE(std::string(video) + " in " + container);
            std::string const output = std::string("out.") + container;
            ASSERT_EQ(Encode(folder, std::string("--input input.mkv --audio none --video ") + video + " --output " +
                                         output),
                      "");
            ProbeFields probed = ProbeStreamEntries(folder / output, "v:0", "sample_aspect_ratio,display_aspect_ratio");
            EXPECT_EQ(probed["sample_aspect_ratio"], "64:45");
            EXPECT_EQ(probed["display_aspect_ratio"], "16:9");
            EXPECT_EQ(ContainerVideoFields(folder / output)["sample_aspect_ratio"], "64:45");
        }
    }
}

// While the encode waits for the late stream, the other one's packets wait
// compressed: 10 s of decoded 720p pictures would be 415 MB more than the
// same encode without the offset needs.
TEST(EncodeCommand, AStreamThatStartsLateHoldsNoPictures) {
    TempFolder const folder;
    // Pictures and sound side by side for 11 s; then the same pictures with
    // a second of sound 10 s in.
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i color=c=gray:size=1280x720:rate=30:duration=11 "
                                     "-f lavfi -i sine=sample_rate=48000:duration=11 "
                                     "-c:v libx264 -preset ultrafast -c:a pcm_s16le together.mkv"),
              "");
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a pcm_s16le tone.mkv"), "");
    ASSERT_EQ(MakeWithFfmpeg(folder, "-i together.mkv -itsoffset 10 -i tone.mkv -map 0:v -map 1:a -c copy late.mkv"),
              "");
    long peakKiB[2] = {};
    char const* const inputs[2] = {"together.mkv", "late.mkv"};
    for (int i = 0; i < 2; ++i) {
        StartedCommand run({TARNEL_ENCODE_COMMAND, "--input", inputs[i], "--output", "out.mp4"}, folder.Path());
        CommandResult const result = run.Wait();
        ASSERT_EQ(result.status, 0) << result.err;
        peakKiB[i] = run.PeakRssKiB();
    }
    EXPECT_LT(peakKiB[1], peakKiB[0] + 100 * 1024) << "peak RSS without the offset: " << peakKiB[0] << " KiB";
    double const audioStart = ProbeStartTime(folder / "out.mp4", "a:0");
    EXPECT_GE(audioStart, 10.0 - kPriming - 0.002);
    EXPECT_LE(audioStart, 10.0 + 0.002);
    EXPECT_EQ(ProbeStream(folder / "out.mp4", "v:0")["nb_read_frames"], "330");
}

// SIGINT, SIGTERM and SIGHUP stop the encode: one line, the temporary file
// removed, an earlier file of the output's name as it was, 128 + the signal.
TEST(EncodeCommand, AnInterruptedRunLeavesNothingBehind) {
    struct Case {
        int signal;
        char const* name;
    };
    for (Case const c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(c.name);
        TempFolder const folder;
        std::ofstream(folder / "earlier.mp4") << "an earlier file\n";
        StartedCommand run({TARNEL_ENCODE_COMMAND, "--seconds", "600", "--output", "earlier.mp4"}, folder.Path());
        // Under way once the temporary file is there.
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (PartFiles(folder.Path()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(PartFiles(folder.Path()).empty()) << "the encode never started";
        ASSERT_EQ(kill(run.Pid(), c.signal), 0);
        CommandResult const result = run.Wait();
        EXPECT_EQ(result.status, 128 + c.signal);
        EXPECT_EQ(MessageLines(result.err),
                  std::vector<std::string>{"tarnel-encode: interrupted by " + std::string(c.name) +
                                           "; earlier.mp4 was not written"})
            << result.err;
        EXPECT_EQ(Slurp(folder / "earlier.mp4"), "an earlier file\n");
        EXPECT_EQ(PartFiles(folder.Path()), std::vector<std::string>{});
    }
}

// Two runs into one output at once each write a file of their own; the
// output is the whole of one of them.
TEST(EncodeCommand, TwoRunsIntoOneOutputBothFinish) {
    TempFolder const folder;
    StartedCommand h264({TARNEL_ENCODE_COMMAND, "--seconds", "2", "--output", "same.mp4"}, folder.Path());
    StartedCommand hevc({TARNEL_ENCODE_COMMAND, "--seconds", "2", "--video", "hevc", "--output", "same.mp4"},
                        folder.Path());
    CommandResult const first = h264.Wait();
    CommandResult const second = hevc.Wait();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    std::string const file = folder / "same.mp4";
    ProbeFields video = ProbeStream(file, "v:0");
    EXPECT_TRUE(video["codec_name"] == "h264" || video["codec_name"] == "hevc") << video["codec_name"];
    EXPECT_EQ(video["nb_read_frames"], "60");
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(PartFiles(folder.Path()), std::vector<std::string>{});
}

// The input under any of its names is refused as the output, before anything is written.
TEST(EncodeCommand, RefusesTheInputAsItsOutput) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 input.mkv"),
              "");
    std::filesystem::create_hard_link(folder / "input.mkv", folder / "linked.mkv");
    std::filesystem::create_symlink("input.mkv", folder / "pointer.mkv");
    std::filesystem::create_directory(folder / "sub");
    std::string const before = Slurp(folder / "input.mkv");
    for (std::string const& output : {std::string("input.mkv"), std::string("./input.mkv"),
                                      std::string("sub/../input.mkv"), folder / "input.mkv", std::string("linked.mkv"),
                                      std::string("pointer.mkv")}) {
        SCOPED_TRACE(output);
        CommandResult const result =
            RunCommand(kCommand + " --input input.mkv --output " + Quote(output), folder.Path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(MessageLines(result.err),
                  std::vector<std::string>{"tarnel-encode: The output " + output +
                                           " is the input file input.mkv: name another --output"});
        EXPECT_EQ(Slurp(folder / "input.mkv"), before);
        EXPECT_EQ(PartFiles(folder.Path()), std::vector<std::string>{});
    }
}

// A picture attached to a file is not its video, even beside the video.
TEST(EncodeCommand, TakesTheVideoNotTheCoverArt) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i color=red:size=64x64 -frames:v 1 cover.png"), "");
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=duration=2 "
                                     "-i cover.png -map 0 -map 1 -map 2 -c:v:0 libx264 -c:v:1 png -c:a aac "
                                     "-disposition:v:1 attached_pic input.mp4"),
              "");
    CommandResult const result = RunCommand(kCommand + " --input input.mp4 --output out.mkv", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    ProbeFields video = ProbeStream(folder / "out.mkv", "v:0");
    EXPECT_EQ(video["width"], "160");
    EXPECT_EQ(video["nb_read_frames"], "50");
}

// A packet the decoder rejects is skipped with one warning and counted; the
// rest of the file is encoded, as the ffmpeg command line does.
TEST(EncodeCommand, SkipsDamagedPackets) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4 "
                                     "-c:v libx264 -c:a aac good.mp4"),
              "");
    // Damage the middle of the media data (the index is at the end).
    std::string bytes = Slurp(folder / "good.mp4");
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; i += 7)
        bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(folder / "damaged.mp4", std::ios::binary) << bytes;
    ASSERT_NE(DecodeErrors(folder / "damaged.mp4"), "");

    CommandResult const result = RunCommand(kCommand + " --input damaged.mp4 --output out.mkv", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    int warnings = 0;
    for (std::string const& line : MessageLines(result.err)) {
        EXPECT_EQ(line.rfind("tarnel-encode: warning: skipped a damaged ", 0), 0u) << line;
        ++warnings;
    }
    EXPECT_GE(warnings, 1);
    std::smatch skipped;
    ASSERT_TRUE(std::regex_search(result.out, skipped, std::regex(R"(, (\d+) damaged packets? skipped\n)")))
        << result.out;
    EXPECT_EQ(std::stoi(skipped[1]), warnings);
    EXPECT_GE(std::stoi(ProbeStream(folder / "out.mkv", "v:0")["nb_read_frames"]), 90);
    EXPECT_EQ(DecodeErrors(folder / "out.mkv"), "");
}

// Only an input that yields no picture at all fails, after its warnings.
TEST(EncodeCommand, FailsWhenNoPictureDecodes) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v libx264 "
                                     "-movflags +faststart good.mp4"),
              "");
    // Every byte of the media data damaged (the index comes first).
    std::string bytes = Slurp(folder / "good.mp4");
    for (std::size_t i = bytes.find("mdat") + 12; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(folder / "damaged.mp4", std::ios::binary) << bytes;

    CommandResult const result = RunCommand(kCommand + " --input damaged.mp4 --output out.mkv", folder.Path());
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = MessageLines(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "tarnel-encode: Input damaged.mp4 has no picture that can be decoded");
    lines.pop_back();
    for (std::string const& line : lines)
        EXPECT_EQ(line.rfind("tarnel-encode: warning: skipped a damaged video packet", 0), 0u) << line;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.mkv"));
    EXPECT_EQ(PartFiles(folder.Path()), std::vector<std::string>{});
}

// A raw stream tells no duration: the summary gives what was encoded.
TEST(EncodeCommand, SummarisesAnInputWithoutDuration) {
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -f h264 "
                                     "input.h264"),
              "");
    ASSERT_LE(ProbeDuration(folder / "input.h264"), 0) << "the input tells its duration";
    CommandResult const result = RunCommand(kCommand + " --input input.h264 --output out.mp4", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("50 frames, 50 packets, "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" 2.00 s in "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find(" 0 kbit/s"), std::string::npos) << result.out;
}

// On a terminal the progress line shows from the first frame on, rewritten
// in place, and the summary starts a line of its own.
TEST(EncodeCommand, RewritesTheProgressLineOnATerminal) {
    TempFolder const folder;
    if (RunCommand("command -v script", folder.Path()).status != 0)
        GTEST_SKIP() << "script(1) is not installed";
    CommandResult const result = RunCommand(
        "script -qec " + Quote(kCommand + " --seconds 1 --output out.mp4") + " /dev/null", folder.Path());
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\rframes \d+  fps \d+\.\d  elapsed \d+\.\d s )")))
        << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n30 frames, )"))) << result.out;
}

// Frames per second count from the first packet: opening the encoders is not encoding.
TEST(EncodeProgress, CountsFramesPerSecondFromTheFirstFrame) {
    struct Case {
        std::int64_t frames;
        double firstFrame;
        double elapsed;
        char const* line;
    };
    for (Case const& c : {Case{101, 2.0, 12.0, "frames 101  fps 10.0  elapsed 12.0 s"},
                          Case{31, 0.0, 1.0, "frames 31  fps 30.0  elapsed 1.0 s"},
                          Case{1, 3.0, 3.0, "frames 1  fps 0.0  elapsed 3.0 s"},
                          Case{0, 0.0, 4.0, "frames 0  fps 0.0  elapsed 4.0 s"}}) {
        Orvane::Encode::Progress progress;
        progress.frames = c.frames;
        progress.firstFrameSeconds = c.firstFrame;
        progress.elapsedSeconds = c.elapsed;
        EXPECT_EQ(Orvane::Encode::DescribeProgress(progress), c.line);
    }
}

namespace {

std::size_t ThreadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

} // namespace

// Pictures are decoded on libavcodec's threads, not on the encode's one.
TEST(EncodeInput, DecodesOnLibavcodecThreads) {
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: libavcodec starts no threads";
    TempFolder const folder;
    ASSERT_EQ(MakeWithFfmpeg(folder, "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx264 input.mp4"),
              "");
    std::size_t const before = ThreadCount();
    Orvane::Encode::Source const source = Orvane::Encode::OpenInputFile(folder / "input.mp4");
    EXPECT_GE(ThreadCount(), before + 2);
    EXPECT_TRUE(source.video->GetNextData());
}
// The generated clip is BT.709 and says so, in the stream and in the container.
TEST(EncodeCommand, DescribesTheDefaultClipsColour) {
    TempFolder const folder;
    ASSERT_EQ(Encode(folder, "--seconds 1"), "");
    std::string const file = folder / "out/tarnel.mp4";
    ProbeFields const expected = {{"color_primaries", "bt709"},
                                  {"color_transfer", "bt709"},
                                  {"color_space", "bt709"},
                                  {"color_range", "tv"}};
    EXPECT_EQ(ProbeStreamEntries(file, "v:0", "color_primaries,color_transfer,color_space,color_range"), expected);
    ProbeFields container = ContainerVideoFields(file);
    container.erase("sample_aspect_ratio");
    EXPECT_EQ(container, expected);
}

// A source in RGB, or in full-range YCbCr, is converted to studio-range
// BT.709 and tagged so: decoded by its tags, it comes as close to the source
// as the ffmpeg CLI's own tagged BT.709 conversion at the same rate. (Bars,
// whose saturated colours show a wrong matrix or range at once.)
TEST(EncodeCommand, ConvertsToTheColourItTags) {
    struct Case {
        char const* what;
        char const* picture;  // ffmpeg filters after the bars, and output options
    };
    Case const cases[] = {
        {"RGB", "format=rgb24"},
        {"full-range YCbCr",
         "scale=out_range=pc:out_color_matrix=bt709,format=yuv420p -color_range pc -colorspace bt709"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder const folder;
        ASSERT_EQ(MakeWithFfmpeg(folder, std::string("-f lavfi -i smptehdbars=size=1280x720:rate=30:duration=0.5 -vf ") +
                                             c.picture + " -c:v ffv1 source.mkv"),
                  "");
        ASSERT_EQ(MakeWithFfmpeg(folder, "-i source.mkv -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
                                         "-color_primaries bt709 -color_trc bt709 -colorspace bt709 -c:v libx264 "
                                         "-preset veryfast -tune zerolatency -b:v 4M cli.mp4"),
                  "");
        ASSERT_EQ(Encode(folder, "--input source.mkv --audio none --output tarnel.mp4"), "");
        ProbeFields const expected = {{"color_primaries", "bt709"},
                                      {"color_transfer", "bt709"},
                                      {"color_space", "bt709"},
                                      {"color_range", "tv"}};
        EXPECT_EQ(ProbeStreamEntries(folder / "tarnel.mp4", "v:0",
                                     "color_primaries,color_transfer,color_space,color_range"),
                  expected);
        double const ours = RgbPsnr(folder / "tarnel.mp4", folder / "source.mkv");
        double const theirs = RgbPsnr(folder / "cli.mp4", folder / "source.mkv");
        ASSERT_GT(theirs, 30) << "the reference conversion";
        EXPECT_GT(ours, theirs - 2) << "dB against the source";
    }
}
