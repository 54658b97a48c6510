/*
 * Times a set of code paths in interleaved rounds and condenses their per-round ratios into a
 * median and range. Round() runs each path and passes its wall and CPU seconds to Record(), which
 * appends them to that path's own vectors. Nothing is summarised until asked: Time() divides two
 * paths' vectors entry by entry and Spread() reduces the quotients, which the print and counter
 * methods then scale. The same index in two vectors must therefore mean the same round.
 */
#include "PairedRatios.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <thread>

namespace Orvane::Bench {

namespace {

// Long enough for threads that have finished to be switched out, short enough
// that idle cores are still polling rather than halted when the next path
// starts (a longer pause made every wake-up of the next call slower).
constexpr std::chrono::microseconds kSettle{100};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Takes its argument by value because it sorts it; the caller's order, which is round order, stays
// untouched.
RatioSpread Spread(std::vector<double> values) {
    RatioSpread s;
    s.rounds = values.size();
    // Returning here keeps front(), back() and the middle lookup off an empty vector.
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    size_t const n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

// The index stays valid because paths are only ever appended. A path added after some rounds has
// no times yet, so Rounds() falls back to 0 until it catches up.
size_t PairedRounds::Add(std::string name, std::function<void()> path) {
    m_paths.push_back({std::move(name), std::move(path), {}, {}});
    return m_paths.size() - 1;
}

void PairedRounds::WarmUp() {
    for (auto& p : m_paths)
        p.run();
}

void PairedRounds::Round() {
    size_t const n = m_paths.size();
    for (size_t k = 0; k < n; ++k) {
        // With three paths and m_nextFirst at 2, the order is 2, 0, 1.
        size_t const i = (m_nextFirst + k) % n;
        double const w0 = WallSeconds();
        double const c0 = ProcessCpuSeconds();
        m_paths[i].run();
        // Wall time is read before the pause, so the pause counts in no path's wall figure.
        double const w1 = WallSeconds();
        // The process clock adds a thread's time when the thread is switched
        // out or at a timer tick. A worker that has just handed over its last
        // result is often still on its core with a millisecond or more not yet
        // added; read at once, that time would land in the next path's call.
        std::this_thread::sleep_for(kSettle);
        double const c1 = ProcessCpuSeconds();
        Record(i, c1 - c0, w1 - w0);
    }
    // The guard avoids a modulo by zero when no path was added.
    if (n != 0)
        m_nextFirst = (m_nextFirst + 1) % n;
}

void PairedRounds::Run(int rounds) {
    WarmUp();
    for (int r = 0; r < rounds; ++r)
        Round();
}

// Both vectors grow together, which lets Rounds() look at cpu alone. An unknown index throws from
// at().
void PairedRounds::Record(size_t path, double cpuSeconds, double wallSeconds) {
    Path& p = m_paths.at(path);
    p.cpu.push_back(cpuSeconds);
    p.wall.push_back(wallSeconds);
}

// The shortest history decides: with 4 times for one path and 3 for another, 3 rounds are
// complete.
size_t PairedRounds::Rounds() const {
    size_t rounds = m_paths.empty() ? 0 : m_paths.front().cpu.size();
    for (auto const& p : m_paths)
        rounds = std::min(rounds, p.cpu.size());
    return rounds;
}

// The reference points into m_paths, so a later Add() may invalidate it.
std::vector<double> const& PairedRounds::Times(size_t path, Clock clock) const {
    Path const& p = m_paths.at(path);
    return clock == Clock::Cpu ? p.cpu : p.wall;
}

RatioSpread PairedRounds::Time(size_t a, size_t b, Clock clock) const {
    std::vector<double> const& ta = Times(a, clock);
    std::vector<double> const& tb = Times(b, clock);
    std::vector<double> ratios;
    // A round in which b's time reads zero is dropped rather than divided by, so the result's
    // round count can be below Rounds().
    for (size_t r = 0; r < Rounds(); ++r)
        if (tb[r] > 0)
            ratios.push_back(ta[r] / tb[r]);
    return Spread(std::move(ratios));
}

// Swaps the operands instead of inverting the median, since the two differ for even counts: time
// ratios 1 and 4 have median 2.5, but their inverses 1 and 0.25 have median 0.625, not 0.4.
RatioSpread PairedRounds::Speed(size_t a, size_t b, Clock clock) const {
    return Time(b, a, clock);
}

// Cuts off times beyond the last complete round; Rounds() is the minimum over the paths, so the
// end iterator stays within this one.
double PairedRounds::MedianSeconds(size_t path, Clock clock) const {
    std::vector<double> const& times = Times(path, clock);
    return Spread({times.begin(), times.begin() + static_cast<std::ptrdiff_t>(Rounds())}).median;
}

double PairedRounds::TotalSeconds(size_t path, Clock clock) const {
    std::vector<double> const& times = Times(path, clock);
    return std::accumulate(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(Rounds()), 0.0);
}

namespace {

// Each figure is shown as (value - offset) * scale. Overhead passes 100 and 1, so a time ratio of
// 1.02 prints as +2.00%; speed passes 1 and 0 and prints unchanged. The format must take exactly
// one double.
void PrintLine(std::FILE* to, std::string const& label, std::string const& what, char const* kind,
               RatioSpread const& cpu, RatioSpread const& wall, double scale, double offset, char const* format) {
    auto field = [&](double v) {
        char text[32];
        std::snprintf(text, sizeof text, format, (v - offset) * scale);
        return std::string(text);
    };
    std::fprintf(to, "%-38s %-22s %-8s cpu %s [%s, %s]  wall %s [%s, %s]  %zu rounds\n", label.c_str(), what.c_str(),
                 kind, field(cpu.median).c_str(), field(cpu.low).c_str(), field(cpu.high).c_str(),
                 field(wall.median).c_str(), field(wall.low).c_str(), field(wall.high).c_str(), cpu.rounds);
}

void SetCounters(benchmark::State& state, std::string const& name, RatioSpread const& cpu, RatioSpread const& wall,
                 double scale, double offset) {
    state.counters[name + " cpu"] = (cpu.median - offset) * scale;
    state.counters[name + " wall"] = (wall.median - offset) * scale;
}

} // namespace

void PairedRounds::PrintSpeed(std::string const& label, size_t a, size_t b, std::FILE* to) const {
    PrintLine(to, label, Name(a) + " / " + Name(b), "speed", Speed(a, b, Clock::Cpu), Speed(a, b, Clock::Wall), 1, 0,
              "%.3f");
}

void PairedRounds::PrintOverhead(std::string const& label, size_t a, size_t b, std::FILE* to) const {
    PrintLine(to, label, Name(a) + " over " + Name(b), "overhead", Time(a, b, Clock::Cpu), Time(a, b, Clock::Wall),
              100, 1, "%+.2f%%");
}

void PairedRounds::SetSpeedCounters(benchmark::State& state, std::string const& name, size_t a, size_t b) const {
    SetCounters(state, name, Speed(a, b, Clock::Cpu), Speed(a, b, Clock::Wall), 1, 0);
}

void PairedRounds::SetOverheadCounters(benchmark::State& state, std::string const& name, size_t a, size_t b) const {
    SetCounters(state, name, Time(a, b, Clock::Cpu), Time(a, b, Clock::Wall), 100, 1);
}

benchmark::internal::Benchmark* RegisterPaired(std::string const& name, std::function<void(benchmark::State&)> run,
                                               int rounds) {
    return benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Compacts argv in place, keeping the order of the other arguments and always argv[0]. The last
// flag wins if it is repeated, and a zero, negative or non-numeric value becomes 1.
int TakeRoundsFlag(int& argc, char** argv, int fallback) {
    static constexpr char kFlag[] = "--paired_rounds=";
    int rounds = fallback;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0)
            rounds = std::max(1, std::atoi(argv[i] + sizeof kFlag - 1));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return rounds;
}

// The flag has to go first, as registration needs the count and Google Benchmark rejects flags it
// doesn't know. A leftover unknown argument returns 1 before anything runs or prints.
int RunBenchmarks(int argc, char** argv, std::function<void(int rounds)> const& registerAll,
                  std::function<void()> const& printTables, int defaultRounds) {
    registerAll(TakeRoundsFlag(argc, argv, defaultRounds));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printTables();
    benchmark::Shutdown();
    return 0;
}

// The map is built on first call and shared by all callers, so results stored during the runs are
// there for the tables afterwards.
std::map<std::string, PairedResult>& PairedResults() {
    static std::map<std::string, PairedResult> results;
    return results;
}

} // namespace Orvane::Bench
