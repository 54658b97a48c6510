// tarnel-encode: the host's encode command. See Usage() for its options.
#include <Encode/EncodeError.h>
#include <Encode/EncodeJob.h>
#include <Encode/Options.h>
#include <Encode/PluginHost.h>
#include <Encode/Sources.h>

#include <Processing/EffectFactory.h>

#include <glog/logging.h>

extern "C" {
#include <libavutil/log.h>
}

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

using namespace Orvane;
using namespace Orvane::Encode;

namespace {

// The progress line is rewritten in place; what follows it starts a new line.
bool g_progressShown = false;

// Runs after a finished encode and again if a later step throws; clearing the flag makes the
// second call print nothing.
void EndProgressLine() {
    if (g_progressShown)
        std::fputc('\n', stderr);
    g_progressShown = false;
}

int Run(Options const& options) {
    PluginHost const host(options.plugin.empty() ? DefaultPluginPath() : options.plugin, options.whiteList,
                          options.blackList);
    // Listing needs the plugin host but no source, so it ends before any input is opened or clip
    // generated.
    if (options.list) {
        std::cout << host.Describe();
        return 0;
    }
    Source const source = options.input.empty() ? MakeGeneratedClip(options.seconds) : OpenInputFile(options.input);
    JobSettings settings;
    settings.output = options.output;
    settings.video = options.video;
    settings.audio = options.audio;

    // Starting one second in the past lets the first report through the 500 ms limit below.
    auto lastReport = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto const report = [&](Progress const& progress) {
        auto const now = std::chrono::steady_clock::now();
        // lastReport moves only when a line is printed: calls at 0, 200 and 600 ms print at 0 and
        // 600.
        if (now - lastReport < std::chrono::milliseconds(500))
            return;
        lastReport = now;
        g_progressShown = true;
        // The carriage return overwrites the previous line. Zero elapsed time would divide by
        // zero, so it shows 0.0 fps; 120 frames in 4 s show 30.0.
        std::fprintf(stderr, "\rframes %lld  fps %.1f  elapsed %.1f s ", static_cast<long long>(progress.frames),
                     progress.elapsedSeconds > 0 ? static_cast<double>(progress.frames) / progress.elapsedSeconds : 0.0,
                     progress.elapsedSeconds);
    };
    Summary const summary = RunEncode(host, source, settings, std::make_shared<Core::ComputingResourceManager>(),
                                      Proc::CreateEffectFactory(), report);
    // Must come before the summary, or on a terminal the summary would continue the progress line.
    EndProgressLine();
    std::cout << DescribeSummary(summary) << "\n"
              << "Wrote " << std::filesystem::absolute(options.output).lexically_normal().string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    FLAGS_logtostderr = true;
    av_log_set_level(AV_LOG_ERROR);

    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (EncodeError const& e) {
        std::cerr << "tarnel-encode: " << e.what() << "\n";
        // Exit code 2 marks rejected options, 1 a failure while running.
        return 2;
    }
    if (options.help) {
        std::cout << Usage();
        return 0;
    }
    // Catches everything, so that a failure ends an open progress line before its message is
    // printed.
    try {
        return Run(options);
    } catch (...) {
        EndProgressLine();
        std::cerr << "tarnel-encode: " << DescribeException(std::current_exception()) << "\n";
        return 1;
    }
}
