// tarnel-encode as a user runs it, against the ffmpeg command line doing the
// same job from the same source, and its asynchronous transforms against its
// synchronous ones. Every case is two command lines; a round runs each once
// as a child process, the one that goes first alternating from round to
// round, and records its wall time and its CPU time (user and system, all
// its threads, from wait4). The ratio is taken round by round
// (bench/Paired/PairedRatios.h): the first side's time over the second's.
// The iteration time is a round's, both sides.
//
// The source: the command's default clip (1280x720 at 30 fps, a moving
// colour pattern, a 1 kHz tone at 48 kHz stereo), written once as raw yuv420p
// and s16le files that the ffmpeg command line reads; and, for re-encoding,
// a file made from them with x264's medium preset (B-frames, as ordinary
// inputs have) and AAC. ffmpeg encodes with the transforms' settings:
// preset veryfast, tune zerolatency, no B-frames, 4 Mbit/s video, 128 kbit/s
// AAC, each encoder's automatic thread count (for x265 its frame threads too,
// which zerolatency alone would cut to one, as the transforms do). HEVC cases
// take the first 4 s.
//
//   EncodeBench [--benchmark_filter=Input] [--paired_rounds=N]
//
// Needs ffmpeg on the PATH. Not part of the test run.

#include <Encode/Sources.h>

#include "Paired/PairedRatios.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace Orvane;
using Orvane::Bench::Clock;
using Orvane::Bench::PairedResult;
using Orvane::Bench::PairedResults;
using Orvane::Bench::PairedRounds;
using Orvane::Bench::RatioSpread;

using CommandLine = std::vector<std::string>;

constexpr int kClipSeconds = 10;
constexpr char kHevcSeconds[] = "4";

// A folder for the sources and the outputs, removed at exit.
struct Workspace {
    std::filesystem::path folder;
    std::string video;  // raw yuv420p, 1280x720, 30 fps
    std::string audio;  // s16le, 48 kHz stereo
    std::string input;  // x264 medium and AAC in mp4

    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-encode-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        folder = pattern;
        video = (folder / "clip.yuv").string();
        audio = (folder / "clip.pcm").string();
        input = (folder / "input.mp4").string();
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Output(std::string const& name) const { return (folder / name).string(); }
};

Workspace& Space() {
    static Workspace space;
    return space;
}

struct Times {
    double cpu = 0;
    double wall = 0;
};

// Runs a command line to its end, its output into `log`; throws when it fails.
Times Run(CommandLine const& line, std::string const& log) {
    std::vector<char*> argv;
    for (std::string const& word : line)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto const start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int const rc = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + line[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("lost " + line[0]);
    Times times;
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto const seconds = [](timeval const& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    times.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        throw std::runtime_error(line[0] + " failed: " + text.substr(0, 400));
    }
    return times;
}

// The default clip's pictures and sound as raw files, and the file to re-encode.
void MakeSources() {
    static bool const made = [] {
        Workspace const& space = Space();
        Encode::Source const clip = Encode::MakeGeneratedClip(kClipSeconds);
        std::ofstream video(space.video, std::ios::binary);
        while (auto const picture = clip.video->GetNextData()) {
            int const width = picture->GetFrameInfo().width;
            int const height = picture->GetFrameInfo().height;
            for (int plane = 0; plane < 3; ++plane) {
                int const w = plane ? width / 2 : width;
                int const h = plane ? height / 2 : height;
                for (int row = 0; row < h; ++row)
                    video.write(reinterpret_cast<char const*>(picture->GetData(plane) +
                                                              static_cast<std::ptrdiff_t>(row) * picture->GetLineSize(plane)),
                                w);
            }
        }
        std::ofstream audio(space.audio, std::ios::binary);
        while (auto const sound = clip.audio->GetNextData())
            audio.write(reinterpret_cast<char const*>(sound->GetPlane(0)), sound->GetPlaneSize());
        if (!video || !audio)
            throw std::runtime_error("cannot write the raw clip");
        video.close();
        audio.close();
        CommandLine make = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
        for (char const* word : {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-r", "30", "-i"})
            make.push_back(word);
        make.push_back(space.video);
        for (char const* word : {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i"})
            make.push_back(word);
        make.push_back(space.audio);
        for (char const* word : {"-c:v", "libx264", "-preset", "medium", "-b:v", "6M", "-c:a", "aac", "-b:a", "192k"})
            make.push_back(word);
        make.push_back(space.input);
        Run(make, space.Output("make.log"));
        return true;
    }();
    (void)made;
}

// --- The two programs' command lines ---------------------------------------------

struct Job {
    bool hevc = false;
    bool async = false;
    bool fromFile = false;  // --input the re-encoded file, else the default clip
};

CommandLine Tarnel(Job const& job, std::string const& output) {
    CommandLine line = {TARNEL_ENCODE_COMMAND, "--output", output, "--video", job.hevc ? "hevc" : "h264"};
    if (job.fromFile)
        line.insert(line.end(), {"--input", Space().input});
    else if (job.hevc)
        line.insert(line.end(), {"--seconds", kHevcSeconds});
    if (job.async)
        line.insert(line.end(), {"--white-list",
                                 job.hevc ? "HEVC Video Encoder, asynchronous (libx265)"
                                          : "H.264 Video Encoder, asynchronous (libx264)",
                                 "--white-list", "aac"});
    return line;
}

CommandLine Ffmpeg(Job const& job, std::string const& output) {
    Workspace const& space = Space();
    CommandLine line = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
    if (job.fromFile) {
        line.insert(line.end(), {"-i", space.input});
    } else {
        std::string const seconds = job.hevc ? kHevcSeconds : std::to_string(kClipSeconds);
        line.insert(line.end(), {"-t", seconds, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1280x720", "-r", "30",
                                 "-i", space.video, "-t", seconds, "-f", "s16le", "-ar", "48000", "-ac", "2", "-i",
                                 space.audio});
    }
    line.insert(line.end(), {"-c:v", job.hevc ? "libx265" : "libx264", "-preset", "veryfast", "-tune", "zerolatency",
                             "-bf", "0", "-b:v", "4M"});
    if (job.hevc)
        line.insert(line.end(), {"-x265-params", "log-level=error:bframes=0:frame-threads=0"});
    line.insert(line.end(), {"-c:a", "aac", "-b:a", "128k", output});
    return line;
}

// --- Cases -------------------------------------------------------------------------

struct Side {
    std::string name;
    std::function<CommandLine(std::string const& output)> line;
};

struct Case {
    char const* name;
    Side first;
    Side second;
};

Side TarnelSide(std::string name, Job job) {
    return {std::move(name), [job](std::string const& output) { return Tarnel(job, output); }};
}
Side FfmpegSide(std::string name, Job job) {
    return {std::move(name), [job](std::string const& output) { return Ffmpeg(job, output); }};
}

std::vector<Case> const& Cases() {
    static std::vector<Case> const cases = {
        {"ClipH264", TarnelSide("tarnel", {}), FfmpegSide("ffmpeg", {})},
        {"H264AsyncSync", TarnelSide("async", {.async = true}), TarnelSide("sync", {})},
        {"HevcAsyncSync", TarnelSide("async", {.hevc = true, .async = true}), TarnelSide("sync", {.hevc = true})},
        {"ClipHevc", TarnelSide("tarnel", {.hevc = true}), FfmpegSide("ffmpeg", {.hevc = true})},
        {"InputH264", TarnelSide("tarnel", {.fromFile = true}), FfmpegSide("ffmpeg", {.fromFile = true})},
    };
    return cases;
}

void Paired(benchmark::State& state, Case const& c) {
    try {
        MakeSources();
    } catch (std::exception const& e) {
        state.SkipWithError(e.what());
        return;
    }
    PairedRounds& rounds = (PairedResults()[c.name] = PairedResult{}).rounds;
    Side const* sides[2] = {&c.first, &c.second};
    for (Side const* side : sides)
        rounds.Add(side->name, {});
    std::string const output = Space().Output(std::string(c.name) + ".mp4");
    std::string const log = Space().Output(std::string(c.name) + ".log");
    try {
        // Untimed: the first runs load the programs and fill the caches.
        for (Side const* side : sides)
            Run(side->line(output), log);
        std::size_t first = 0;
        for (auto _ : state) {
            for (std::size_t k = 0; k < 2; ++k) {
                std::size_t const i = (first + k) % 2;
                Times const t = Run(sides[i]->line(output), log);
                rounds.Record(i, t.cpu, t.wall);
            }
            first ^= 1;
        }
    } catch (std::exception const& e) {
        state.SkipWithError(e.what());
        PairedResults().erase(c.name);
        return;
    }
    state.counters["time cpu"] = rounds.Time(0, 1, Clock::Cpu).median;
    state.counters["time wall"] = rounds.Time(0, 1, Clock::Wall).median;
}

void RegisterAll(int rounds) {
    for (Case const& c : Cases())
        Orvane::Bench::RegisterPaired(
            std::string("Paired/") + c.name, [&c](benchmark::State& state) { Paired(state, c); }, rounds);
}

void PrintRatio(char const* clock, RatioSpread const& r) {
    std::printf("  %s %.3fx [%.3f, %.3f]", clock, r.median, r.low, r.high);
}

void PrintRatios() {
    Orvane::Bench::PrintTable("Time of the first command over the second, per round: median [lowest, highest]",
                              PairedResults(), [](std::string const& name, PairedResult const& r) {
                                  PairedRounds const& rounds = r.rounds;
                                  std::printf("%-14s %s / %s  time", name.c_str(), rounds.Name(0).c_str(),
                                              rounds.Name(1).c_str());
                                  PrintRatio("cpu", rounds.Time(0, 1, Clock::Cpu));
                                  PrintRatio("wall", rounds.Time(0, 1, Clock::Wall));
                                  std::printf("  %zu rounds\n", rounds.Rounds());
                              });
}

} // namespace

int main(int argc, char** argv) { return Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintRatios, 5); }
