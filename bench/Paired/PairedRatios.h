#pragma once
// Paired ratios: how two code paths compare, measured so that a shared, busy
// machine does not decide the answer.
//
// Timing path A in one run and path B in another gives two figures that each
// swing with whatever else the machine is doing. Here the paths take turns
// instead. Every round calls each path once, starting with a different path
// each round (A B C, B C A, C A B, ...), and times every call in wall time and
// in the process's CPU time (all its threads, so encoder and worker threads
// count; the process clock is read after a short pause, once threads that
// have just finished are switched out and their time added). The ratio of
// two paths is taken round by round, where both saw about the same load, and
// summed up as the median of those per-round ratios with their lowest and
// highest.
//
// Usage:
//
//   Orvane::Bench::PairedRounds rounds;
//   size_t const fast = rounds.Add("Fast", [&] { Scan(buffer); });
//   size_t const base = rounds.Add("Read", [&] { Read(buffer); });
//   rounds.Run(21);              // one untimed warm-up round, then 21 rounds
//   rounds.PrintSpeed("x264", fast, base);
//   // x264  Fast / Read  speed  cpu 0.93 [0.88, 0.97]  wall 0.92 [0.85, 0.98]  21 rounds
//
// Inside a Google Benchmark function, call Round() once per iteration
// (`for (auto _ : state) rounds.Round();`, with ->Iterations(n) to fix the
// number of rounds) and hand the summaries to SetSpeedCounters or
// SetOverheadCounters. RunBenchmarks is a main() for such programs: it takes
// --paired_rounds=N off the command line for the registration and prints the
// tables after the runs (every paired program under bench/ uses it that
// way). Link PairedRatios.
//
// Speed(a, b) is how many times faster a is than b (time of b over time of a);
// Time(a, b) is the time of a over the time of b, so Time(a, b).median - 1 is
// a's overhead over b. A path is one call: make it long enough (a millisecond
// or more) that the clocks' resolution does not matter, by looping inside it.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Bench {

// The median, lowest and highest of per-round ratios.
struct RatioSpread {
    double median = 0;
    double low = 0;
    double high = 0;
    size_t rounds = 0;
};

// Median (the mean of the middle two for an even count), lowest and highest
// of the values; all zero for none.
RatioSpread Spread(std::vector<double> values);

enum class Clock { Cpu, Wall };

class PairedRounds {
public:
    // Adds a path; returns its index for the ratios.
    size_t Add(std::string name, std::function<void()> path);

    // Calls every path once, untimed (first touches, lazy set-up).
    void WarmUp();
    // Calls every path once, timed, starting with the path after the one the
    // previous round started with.
    void Round();
    // WarmUp() then `rounds` rounds.
    void Run(int rounds);

    // Records a time by hand, for paths that time themselves; a round is
    // complete when every path has one more time recorded.
    void Record(size_t path, double cpuSeconds, double wallSeconds);

    size_t Rounds() const;
    std::string const& Name(size_t path) const { return m_paths.at(path).name; }

    RatioSpread Speed(size_t a, size_t b, Clock clock) const;
    RatioSpread Time(size_t a, size_t b, Clock clock) const;
    // Median seconds per call of one path, over the complete rounds.
    double MedianSeconds(size_t path, Clock clock) const;
    // Seconds of one path in all, over the complete rounds.
    double TotalSeconds(size_t path, Clock clock) const;

    // One line each: the speed of a over b, or a's overhead over b in percent.
    void PrintSpeed(std::string const& label, size_t a, size_t b, std::FILE* to = stdout) const;
    void PrintOverhead(std::string const& label, size_t a, size_t b, std::FILE* to = stdout) const;

    // Counters "<name> cpu" and "<name> wall": the medians of the speed of a
    // over b (print the ranges with PrintSpeed); SetOverheadCounters gives a's overhead in
    // percent the same way.
    void SetSpeedCounters(benchmark::State& state, std::string const& name, size_t a, size_t b) const;
    void SetOverheadCounters(benchmark::State& state, std::string const& name, size_t a, size_t b) const;

private:
    struct Path {
        std::string name;
        std::function<void()> run;
        std::vector<double> cpu;
        std::vector<double> wall;
    };
    std::vector<double> const& Times(size_t path, Clock clock) const;

    std::vector<Path> m_paths;
    size_t m_nextFirst = 0;
};

// The rounds of one paired run with the pairs of its paths to compare (the
// first against the second), kept under the run's name until the table after
// the benchmarks prints them.
struct PairedResult {
    PairedRounds rounds;
    std::vector<std::pair<size_t, size_t>> comparisons;
};

// The program's paired results by name, in name order.
std::map<std::string, PairedResult>& PairedResults();

// Registers a benchmark of paired rounds: `rounds` iterations (one round
// each), reported in milliseconds of wall time.
benchmark::internal::Benchmark* RegisterPaired(std::string const& name, std::function<void(benchmark::State&)> run,
                                               int rounds);

// Prints a heading line and then, for every result in the map's order, calls
// print with its name and result; nothing when there are none.
template <class Results, class Print>
void PrintTable(char const* heading, Results const& results, Print print) {
    if (results.empty())
        return;
    std::printf("\n%s\n", heading);
    for (auto const& [name, result] : results)
        print(name, result);
}

// Takes "--paired_rounds=N" out of the command line (before
// benchmark::Initialize sees it) and returns N, or fallback without it.
int TakeRoundsFlag(int& argc, char** argv, int fallback);

// The main() of a program with paired runs: takes --paired_rounds
// (defaultRounds without it) and hands it to registerAll, which registers the
// benchmarks (the paired ones usually with ->Iterations(rounds)); runs the
// benchmarks the command line selects, then calls printTables to print the
// ratios. Returns main()'s exit status.
int RunBenchmarks(int argc, char** argv, std::function<void(int rounds)> const& registerAll,
                  std::function<void()> const& printTables, int defaultRounds = 21);

} // namespace Orvane::Bench
