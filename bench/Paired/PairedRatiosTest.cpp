#include "Paired/PairedRatios.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Orvane::Bench;

TEST(PairedRatiosSpread, MedianLowAndHigh) {
    struct Case {
        std::vector<double> values;
        double median, low, high;
    };
    Case const cases[] = {
        {{}, 0, 0, 0},
        {{2.0}, 2.0, 2.0, 2.0},
        {{3.0, 1.0, 2.0}, 2.0, 1.0, 3.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 1.0, 4.0}, // even count: mean of the middle two
        {{1.0, 1.0, 9.0}, 1.0, 1.0, 9.0},      // one outlier moves the range, not the median
    };
    for (auto const& c : cases) {
        RatioSpread const s = Spread(c.values);
        EXPECT_EQ(s.rounds, c.values.size());
        EXPECT_DOUBLE_EQ(s.median, c.median) << c.values.size() << " values";
        EXPECT_DOUBLE_EQ(s.low, c.low);
        EXPECT_DOUBLE_EQ(s.high, c.high);
    }
}

TEST(PairedRounds, EachRoundCallsEveryPathOnceStartingOneLater) {
    PairedRounds rounds;
    std::string calls;
    rounds.Add("A", [&] { calls += 'A'; });
    rounds.Add("B", [&] { calls += 'B'; });
    rounds.Add("C", [&] { calls += 'C'; });
    rounds.Run(4);
    EXPECT_EQ(calls, "ABC" /* warm-up */ "ABC" "BCA" "CAB" "ABC");
    EXPECT_EQ(rounds.Rounds(), 4u);
}

// The ratios are taken round by round: a path that is slow in one round
// because the machine was busy is compared with its partner in that round,
// not with the partner's total or median.
TEST(PairedRounds, RatiosArePerRoundNotOfTotalsOrMedians) {
    PairedRounds rounds;
    size_t const a = rounds.Add("A", [] {});
    size_t const b = rounds.Add("B", [] {});
    // Per round a / b is 3, 2 and 4: median 3. The totals give 27 / 12, the
    // medians 4 / 1.
    rounds.Record(a, 3.0, 3.0);
    rounds.Record(b, 1.0, 1.0);
    rounds.Record(a, 20.0, 20.0); // a busy round for both
    rounds.Record(b, 10.0, 10.0);
    rounds.Record(a, 4.0, 4.0);
    rounds.Record(b, 1.0, 1.0);
    rounds.Record(a, 2.0, 2.2); // an incomplete round is left out
    EXPECT_EQ(rounds.Rounds(), 3u);
    for (Clock clock : {Clock::Cpu, Clock::Wall}) {
        RatioSpread const time = rounds.Time(a, b, clock);
        EXPECT_DOUBLE_EQ(time.median, 3.0);
        EXPECT_DOUBLE_EQ(time.low, 2.0);
        EXPECT_DOUBLE_EQ(time.high, 4.0);
        EXPECT_EQ(time.rounds, 3u);
        EXPECT_DOUBLE_EQ(rounds.Speed(b, a, clock).median, 3.0);
        EXPECT_DOUBLE_EQ(rounds.Speed(a, b, clock).median, 1.0 / 3.0);
    }
    EXPECT_DOUBLE_EQ(rounds.MedianSeconds(a, Clock::Cpu), 4.0);
    EXPECT_DOUBLE_EQ(rounds.TotalSeconds(a, Clock::Cpu), 27.0);
}

TEST(PairedRounds, CpuAndWallAreKeptApart) {
    PairedRounds rounds;
    size_t const a = rounds.Add("A", [] {});
    size_t const b = rounds.Add("B", [] {});
    rounds.Record(a, 3.0, 1.0); // a uses three threads' worth of CPU in the same wall time
    rounds.Record(b, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(rounds.Time(a, b, Clock::Cpu).median, 3.0);
    EXPECT_DOUBLE_EQ(rounds.Time(a, b, Clock::Wall).median, 1.0);
}

// Spins until the thread has run for the given processor time, without a
// system call: reading the thread's own processor clock would add its time to
// the process clock as it goes, and the time must reach that clock late, as
// an encoder worker's does. So the spin reads the monotonic clock alone and
// counts the steps between two readings; a step longer than any turn of the
// loop is time the thread was switched out (a busy machine gives its core to
// others) and does not count.
void Spin(std::chrono::microseconds processorTime) {
    using Clock = std::chrono::steady_clock;
    constexpr Clock::duration kSwitchedOut = std::chrono::microseconds(50);
    Clock::duration ran{};
    for (Clock::time_point last = Clock::now(); ran < processorTime;) {
        Clock::time_point const now = Clock::now();
        if (now - last < kSwitchedOut)
            ran += now - last;
        last = now;
    }
}

// A worker that burns processor time for each job and, after answering, goes
// on a little on its own core before it sleeps (as an encoder's worker does
// when it hands over the last packet and goes on raising events). The process
// clock adds a running thread's time only at a timer tick or when the thread
// is switched out, so read at once it would hand most of that job's time to
// whichever path runs next.
TEST(PairedRounds, AWorkersTimeCountsForThePathThatGaveItWork) {
    // On one core the worker's answer would switch it out at once.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    if (cores.size() < 2)
        GTEST_SKIP() << "needs two cores";
    auto pin = [](int core) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        sched_setaffinity(0, sizeof one, &one);
    };
    pin(cores[0]);

    std::mutex lock;
    std::condition_variable wake;
    int jobs = 0, done = 0;
    bool stop = false;
    std::atomic<int> returned{0};
    std::thread worker([&] {
        pin(cores[1]);
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            wake.wait(l, [&] { return stop || jobs > done; });
            if (stop)
                return;
            int const job = jobs;
            l.unlock();
            Spin(std::chrono::microseconds(3000));
            l.lock();
            ++done;
            wake.notify_all();
            l.unlock();
            // Still on the core when the path has returned.
            while (returned.load() < job) {
            }
            Spin(std::chrono::microseconds(20));
            l.lock();
        }
    });
    PairedRounds rounds;
    size_t const handsOff = rounds.Add("hands off", [&] {
        std::unique_lock<std::mutex> l(lock);
        int const mine = ++jobs;
        wake.notify_all();
        wake.wait(l, [&] { return done >= mine; });
        returned.store(mine);
    });
    // Sleeps, so that the worker's switch-out falls within it.
    size_t const idle = rounds.Add("idle", [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    rounds.Run(9);
    {
        std::lock_guard<std::mutex> l(lock);
        stop = true;
    }
    wake.notify_all();
    worker.join();
    sched_setaffinity(0, sizeof allowed, &allowed);

    // Nine jobs of 3 ms of the worker's processor time each, however busy the
    // machine; the sleeping path costs next to nothing.
    EXPECT_GE(rounds.TotalSeconds(handsOff, Clock::Cpu), 9 * 0.0015);
    EXPECT_LT(rounds.TotalSeconds(idle, Clock::Cpu), 9 * 0.0003);
}

TEST(PairedRounds, PrintsMedianAndRange) {
    PairedRounds rounds;
    size_t const a = rounds.Add("Transform", [] {});
    size_t const b = rounds.Add("Direct", [] {});
    rounds.Record(a, 1.02, 1.01);
    rounds.Record(b, 1.00, 1.00);
    char buffer[512] = {};
    std::FILE* f = fmemopen(buffer, sizeof buffer - 1, "w");
    ASSERT_NE(f, nullptr);
    rounds.PrintOverhead("H264", a, b, f);
    rounds.PrintSpeed("H264", b, a, f);
    std::fclose(f);
    std::string const text = buffer;
    EXPECT_NE(text.find("Transform over Direct"), std::string::npos) << text;
    EXPECT_NE(text.find("cpu +2.00% [+2.00%, +2.00%]"), std::string::npos) << text;
    EXPECT_NE(text.find("wall +1.00%"), std::string::npos) << text;
    EXPECT_NE(text.find("Direct / Transform"), std::string::npos) << text;
    EXPECT_NE(text.find("cpu 1.020"), std::string::npos) << text;
    EXPECT_NE(text.find("1 rounds"), std::string::npos) << text;
}

TEST(PairedRounds, RoundsFlagIsTakenOutOfTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int rounds;
        std::vector<std::string> left;
    };
    Case const cases[] = {
        {{"bench"}, 21, {"bench"}},
        {{"bench", "--paired_rounds=51", "--benchmark_filter=x"}, 51, {"bench", "--benchmark_filter=x"}},
        {{"bench", "--benchmark_filter=x", "--paired_rounds=0"}, 1, {"bench", "--benchmark_filter=x"}},
    };
    for (auto const& c : cases) {
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (auto& a : storage)
            argv.push_back(a.data());
        int argc = int(argv.size());
        EXPECT_EQ(TakeRoundsFlag(argc, argv.data(), 21), c.rounds);
        EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + argc), c.left);
    }
}

// Calls RunBenchmarks with the command line and a probe benchmark of
// ->Iterations(rounds), then exits 0 if the run succeeded, the probe was
// registered with `expectedRounds` and had run them all when the tables were
// printed. Google Benchmark runs once a process, hence one child each.
[[noreturn]] void RunProbe(std::vector<std::string> args, int expectedRounds) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    int registered = 0, iterations = 0, iterationsAtTables = -1;
    auto registerAll = [&](int rounds) {
        registered = rounds;
        benchmark::RegisterBenchmark("RoundsProbe", [&](benchmark::State& state) {
            for (auto _ : state)
                ++iterations;
        })->Iterations(rounds);
    };
    int const status =
        RunBenchmarks(int(argv.size()), argv.data(), registerAll, [&] { iterationsAtTables = iterations; }, 9);
    bool const ok = status == 0 && registered == expectedRounds && iterationsAtTables == expectedRounds;
    if (!ok)
        std::fprintf(stderr, "status %d, registered %d rounds, %d iterations at the tables\n", status, registered,
                     iterationsAtTables);
    std::exit(ok ? 0 : 1);
}

// The rounds reach the registration (the program's default without the flag),
// the flag is gone before Google Benchmark reads the command line (it refuses
// flags it does not know), and the tables come after the runs.
TEST(PairedRounds, RunBenchmarksRegistersWithTheRoundsAndPrintsAfterTheRuns) {
    EXPECT_EXIT(RunProbe({"bench", "--benchmark_filter=^RoundsProbe/"}, 9), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunProbe({"bench", "--paired_rounds=4", "--benchmark_filter=^RoundsProbe/"}, 4),
                testing::ExitedWithCode(0), "");
}

} // namespace
