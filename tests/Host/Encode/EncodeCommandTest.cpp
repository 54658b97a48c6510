// The tarnel-encode program: its listing, a default encode, a re-encoded
// file, how it fails, and what it keeps of the pictures' shape and colour.
#include "EncodeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace EncodeTests;

namespace {

std::string const kCommand = Quote(TARNEL_ENCODE_COMMAND);

// Splits the output as a terminal would show it. On each line only the text after the last
// carriage return is kept, so "frames 1\rframes 2\n" yields the single line "frames 2". A final
// newline adds no empty line at the end, which lets a test count lines exactly.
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

} // namespace

TEST(EncodeCommand, ListsTheRegisteredCreatorsAndPossibleEncoders) {
    TempFolder const folder;
    CommandResult const result = RunCommand(kCommand + " --list", folder.Path());
    ASSERT_EQ(result.status, 0) << result.err;
    // Each entry is searched for with a newline added, so it must reach the end of its line; a
    // longer line that merely begins with it does not match. The order of the listing is not
    // checked.
    for (char const* line : {"  aac  MediaFoundation  0", "  h264  MediaFoundation  1", "  h264  MediaFoundation  0",
                             "  hevc  MediaFoundation  1", "  hevc  MediaFoundation  0",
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
    // The program reports the full path of the file although the default output is relative, so
    // the expected text is built from the temporary folder.
    EXPECT_NE(result.out.find("Wrote " + (folder.Path() / "out/tarnel.mp4").string() + "\n"), std::string::npos)
        << result.out;
    // 60 frames over 2 seconds means the generated clip runs at 30 frames per second.
    EXPECT_NE(result.out.find("60 frames"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("frames "), std::string::npos) << "a progress line while encoding";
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
        // Only the beginning of the message, after the program's name; the program may add more
        // detail behind it.
        std::string message;
        // 1 when the job itself cannot be done, 2 when the command line is malformed, such as an
        // unknown option, a missing value or a length out of range.
        int status;
    };
    // Cases that give no output path look for the default out/tarnel.mp4. For taken.mp4 the
    // checked path is taken.mp4/x, since taken.mp4 itself exists beforehand as a folder and the
    // check for absence would fail on it.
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
        {"clip of no length", "--seconds 0", "out/tarnel.mp4", "--seconds takes a length from 0 to 3600, not '0'", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so a file left by one cannot make the next one fail.
        TempFolder const folder;
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the command runs. The file serves two cases: as an input that is not media and as
        // a parent that is not a folder.
        std::ofstream(folder / "notes.txt") << "not a media file\n";
        std::filesystem::create_directory(folder / "taken.mp4");  // a folder where the file should go
        CommandResult const result = RunCommand(kCommand + " " + c.arguments, folder.Path());
        EXPECT_EQ(result.status, c.status);
        // A progress line may come first when the failure comes late.
        std::vector<std::string> lines = Lines(result.err);
        // rfind with position 0 tests whether the line starts with the text. Removing one line is
        // enough, because Lines has already reduced progress rewritten in place to its last state.
        if (!lines.empty() && lines.front().rfind("frames ", 0) == 0)
            lines.erase(lines.begin());
        // Has to be an ASSERT: the checks below read lines[0] and the last character of the
        // output, which need at least one line.
        ASSERT_EQ(lines.size(), 1u) << result.err;
        EXPECT_EQ(lines[0].rfind("tarnel-encode: " + c.message, 0), 0u) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_FALSE(std::filesystem::exists(folder / c.output));
        // Searches subfolders as well, because the default output, and any temporary file beside
        // it, goes into out/.
        for (auto const& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            EXPECT_NE(entry.path().extension(), ".part") << entry.path();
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
