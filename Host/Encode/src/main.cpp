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

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

using namespace Orvane;
using namespace Orvane::Encode;

namespace {

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// Standard error as the command writes it: on a terminal the progress line
// is rewritten in place, and every other line (warnings, failures, log lines
// from the plug-in or libav on any thread) first ends it; elsewhere progress
// is a plain line every few seconds.
class Console {
public:
    static Console& Get() {
        static Console console;
        return console;
    }

    void Progress(Encode::Progress const& progress) {
        std::lock_guard const lock(m_mutex);
        auto const now = std::chrono::steady_clock::now();
        if (now - m_last < (m_terminal ? std::chrono::milliseconds(500) : std::chrono::seconds(5)))
            return;
        m_last = now;
        if (m_terminal) {
            std::fprintf(stderr, "\r%s ", DescribeProgress(progress).c_str());
            m_lineOpen = true;
        } else {
            std::fprintf(stderr, "%s\n", DescribeProgress(progress).c_str());
        }
        std::fflush(stderr);
    }

    void Line(std::string const& text) {
        std::lock_guard const lock(m_mutex);
        EndProgressLine();
        std::fputs(text.c_str(), stderr);
        if (text.empty() || text.back() != '\n')
            std::fputc('\n', stderr);
        std::fflush(stderr);
    }

    // Before standard output is written.
    void Finish() {
        std::lock_guard const lock(m_mutex);
        EndProgressLine();
    }

private:
    void EndProgressLine() {
        if (m_lineOpen)
            std::fputc('\n', stderr);
        m_lineOpen = false;
    }

    std::mutex m_mutex;
    bool const m_terminal = StderrIsTerminal();
    bool m_lineOpen = false;
    // A terminal shows the line from the first frame on; a log gets its
    // first line a period after start-up.
    std::chrono::steady_clock::time_point m_last =
        m_terminal ? std::chrono::steady_clock::time_point{} : std::chrono::steady_clock::now();
};

// The plug-in's glog lines, through the console.
class LogToConsole final : public google::LogSink {
public:
    void send(google::LogSeverity severity, char const* fullName, char const* baseName, int line,
              google::LogMessageTime const& time, char const* message, std::size_t length) override {
        (void)fullName;
        Console::Get().Line(ToString(severity, baseName, line, time, message, length));
    }
};

// libav's own lines, through the console. Its errors reach the user as the
// command's messages (a failure, a skipped packet); below fatal it says
// nothing of its own.
void LibavLine(void* context, int level, char const* format, va_list arguments) {
    if (level > av_log_get_level())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    Console::Get().Line(line);
}

// --- Interruption -----------------------------------------------------------

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int number) {
    g_signal = number;
    // A second one ends the process at once.
    std::signal(number, SIG_DFL);
}

struct StopSignal {
    int number;
    char const* name;
};

constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
#ifdef SIGHUP
    {SIGHUP, "SIGHUP"},
#endif
};

void CatchStopSignals() {
    for (StopSignal const& stop : kStopSignals)
        std::signal(stop.number, OnSignal);
}

std::string SignalName(int number) {
    for (StopSignal const& stop : kStopSignals)
        if (stop.number == number)
            return stop.name;
    return "signal " + std::to_string(number);
}

// Thrown at the encode's next interruption point once a stop signal came.
struct Interrupted {
    int signal;
};

void StopWhenSignalled() {
    if (int const number = g_signal)
        throw Interrupted{number};
}

// ------------------------------------------------------------------------------

int Run(Options const& options) {
    PluginHost const host(options.plugin.empty() ? DefaultPluginPath() : options.plugin, options.whiteList,
                          options.blackList);
    if (options.list) {
        std::cout << host.Describe();
        return 0;
    }
    StopWhenSignalled();
    if (!options.input.empty())
        CheckOutputIsNotInput(options.input, options.output);
    InputOptions input;
    input.audio = options.audio != "none";
    input.onWarning = [](std::string const& warning) { Console::Get().Line("tarnel-encode: warning: " + warning); };
    Source const source =
        options.input.empty() ? MakeGeneratedClip(options.seconds) : OpenInputFile(options.input, input);
    JobSettings settings;
    settings.output = options.output;
    settings.video = options.video;
    settings.audio = options.audio;

    Summary const summary =
        RunEncode(host, source, settings, std::make_shared<Core::ComputingResourceManager>(),
                  Proc::CreateEffectFactory(), [](Progress const& progress) { Console::Get().Progress(progress); },
                  StopWhenSignalled);
    Console::Get().Finish();
    std::cout << DescribeSummary(summary) << "\n"
              << "Wrote " << std::filesystem::absolute(options.output).lexically_normal().string() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CatchStopSignals();
    Console::Get();
    google::InitGoogleLogging(argv[0]);
    // Log lines go to the console alone: no log files, nothing written past the progress line.
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::NUM_SEVERITIES;
    for (int severity = 0; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
    LogToConsole logToConsole;
    google::AddLogSink(&logToConsole);
    av_log_set_level(AV_LOG_FATAL);
    av_log_set_callback(LibavLine);

    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (EncodeError const& e) {
        std::cerr << "tarnel-encode: " << e.what() << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << Usage();
        return 0;
    }
    int status = 1;
    try {
        status = Run(options);
    } catch (Interrupted const& interrupted) {
        // Unwinding removed the temporary file; an earlier file of the output's name is untouched.
        Console::Get().Line("tarnel-encode: interrupted by " + SignalName(interrupted.signal) + "; " +
                            options.output + " was not written");
        status = 128 + interrupted.signal;
    } catch (...) {
        Console::Get().Line("tarnel-encode: " + DescribeException(std::current_exception()));
    }
    google::RemoveLogSink(&logToConsole);
    return status;
}
