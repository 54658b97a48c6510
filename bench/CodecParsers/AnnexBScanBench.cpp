// Annex B scanning throughput on 64 MiB buffers.
//
// The coded data is made when the program starts: 720p from ffmpeg's test
// source, encoded by x264 and x265 at about 4 Mbit/s with one and with eight
// slices per frame, each stream repeated until it fills 64 MiB. Two
// adversarial buffers sit beside them: all zeros, and 00 00 01 41 repeated (a
// start code every four bytes).
//
// AnnexBScan/<buffer>/<path> times each path on its own: the reference
// scanner, the fast scanner (as callers get it, and held to each older
// instruction set), a plain scan built on memchr for the 0x01 byte, and a
// plain streaming read of the buffer that looks for nothing (the ceiling any
// scanner is held to). bytes_per_second is the figure to read.
//
// AnnexBScanPaired/<buffer> runs Fast, Memchr and Read in interleaved rounds
// and gives, per buffer, the median and range of the per-round speed ratios
// Fast / Read and Fast / Memchr in CPU and wall time, printed as a table at
// the end. These are the figures to compare on a busy machine:
//
//   taskset -c 7 AnnexBScanBench --benchmark_filter=Paired --paired_rounds=31
#include "Paired/PairedRatios.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "TestStreams.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using namespace Orvane::Proc::CodecParsers;
using Orvane::Bench::PairedRounds;

constexpr size_t kBufferSize = size_t{64} << 20;

// The obvious fast scan: let memchr find each 0x01, then look at the two
// bytes before it.
void FindAnnexBNalusMemchr(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    if (size < 3)
        return;
    uint8_t const* const end = data + size;
    uint8_t const* payload = nullptr;
    uint8_t const* p = data + 2;
    while (p < end) {
        auto const* one = static_cast<uint8_t const*>(std::memchr(p, 0x01, static_cast<size_t>(end - p)));
        if (one == nullptr)
            break;
        if (one[-1] == 0 && one[-2] == 0) {
            uint8_t const* const code = one - 2;
            if (payload != nullptr) {
                uint8_t const* const unitEnd = code - (code[-1] == 0 ? 1 : 0);
                if (unitEnd != payload)
                    out.emplace_back(payload, static_cast<size_t>(unitEnd - payload));
            }
            payload = one + 1;
            p = one + 3;
        } else {
            p = one + 1;
        }
    }
    if (payload != nullptr && payload != end)
        out.emplace_back(payload, static_cast<size_t>(end - payload));
}

// The ceiling: every byte loaded once, front to back, with 32-byte loads and
// nothing else to do; finds nothing. Software prefetch is left to the
// scanners: this is what the plain loop gets from the hardware.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) uint64_t ReadAllAvx2(uint8_t const* data, size_t size) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    size_t i = 0;
    for (; size - i >= 128; i += 128) {
        a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(data + i)));
        b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(data + i + 32)));
        c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(data + i + 64)));
        d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(data + i + 96)));
    }
    __m256i const all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    uint64_t r = uint64_t(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                          _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3));
    for (; i < size; ++i)
        r |= data[i];
    return r;
}
#endif

uint64_t ReadAllPortable(uint8_t const* data, size_t size) {
    uint64_t a = 0, b = 0, c = 0, d = 0;
    size_t i = 0;
    for (; size - i >= 32; i += 32) {
        uint64_t w[4];
        std::memcpy(w, data + i, sizeof w);
        a |= w[0];
        b |= w[1];
        c |= w[2];
        d |= w[3];
    }
    for (; i < size; ++i)
        a |= data[i];
    return a | b | c | d;
}

void ReadAll(uint8_t const* data, size_t size, std::vector<NALU>&) {
#if defined(__x86_64__) || defined(__i386__)
    static bool const avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        benchmark::DoNotOptimize(ReadAllAvx2(data, size));
        return;
    }
#endif
    benchmark::DoNotOptimize(ReadAllPortable(data, size));
}

std::vector<uint8_t> RepeatTo64MiB(std::vector<uint8_t> const& stream) {
    std::vector<uint8_t> buffer;
    buffer.reserve(kBufferSize);
    while (buffer.size() + stream.size() <= kBufferSize)
        buffer.insert(buffer.end(), stream.begin(), stream.end());
    buffer.insert(buffer.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(kBufferSize - buffer.size()));
    return buffer;
}

std::vector<uint8_t> Encode(std::string const& encoder, int slices) {
    std::string const options = encoder == "libx264" ? "-x264-params slices=" + std::to_string(slices)
                                                     : "-x265-params log-level=error:slices=" + std::to_string(slices);
    return Bench::EncodeTestStream(encoder, options, 90);
}

std::vector<uint8_t> const& Buffer(std::string const& name) {
    static std::map<std::string, std::vector<uint8_t>> buffers;
    auto it = buffers.find(name);
    if (it != buffers.end())
        return it->second;
    std::vector<uint8_t> buffer;
    if (name == "zeros") {
        buffer.assign(kBufferSize, 0);
    } else if (name == "dense_00_00_01_41") {
        buffer.resize(kBufferSize);
        for (size_t i = 0; i < kBufferSize; i += 4)
            std::memcpy(&buffer[i], "\x00\x00\x01\x41", 4);
    } else {
        auto const dash = name.find('_');
        std::string const encoder = name.substr(0, dash) == "x264" ? "libx264" : "libx265";
        std::vector<uint8_t> const stream = Encode(encoder, std::stoi(name.substr(dash + 1)));
        if (!stream.empty())
            buffer = RepeatTo64MiB(stream);
    }
    return buffers.emplace(name, std::move(buffer)).first->second;
}

using Scanner = void (*)(uint8_t const*, size_t, std::vector<NALU>&);

template <Detail::AnnexBScanKernel kernel>
void ScanWith(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    Detail::FindAnnexBNalusWith(kernel, data, size, out);
}

// The buffer, and the reference's units in it; empty with an error on the
// state when the coded data could not be made.
std::vector<uint8_t> const* Prepared(benchmark::State& state, std::string const& bufferName,
                                     std::vector<NALU> const** expectedUnits) {
    auto const& buffer = Buffer(bufferName);
    if (buffer.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264/libx265 needed)");
        return nullptr;
    }
    static std::map<std::string, std::vector<NALU>> expected;
    if (!expected.count(bufferName))
        FindAnnexBNalusReference(buffer.data(), buffer.size(), expected[bufferName]);
    *expectedUnits = &expected[bufferName];
    return &buffer;
}

// Every scanner must agree with the reference before it is timed; the vector
// it fills keeps its capacity from then on (out.clear() in each run), so the
// scan is timed, not the vector's growth.
bool Agrees(benchmark::State& state, Scanner scanner, std::vector<uint8_t> const& buffer,
            std::vector<NALU> const& expected, std::vector<NALU>& out) {
    if (scanner == &ReadAll)
        return true;
    scanner(buffer.data(), buffer.size(), out);
    if (out != expected) {
        state.SkipWithError("scanner disagrees with the reference");
        return false;
    }
    return true;
}

void Scan(benchmark::State& state, Scanner scanner, std::string const& bufferName) {
    std::vector<NALU> const* expected = nullptr;
    auto const* buffer = Prepared(state, bufferName, &expected);
    std::vector<NALU> out;
    if (buffer == nullptr || !Agrees(state, scanner, *buffer, *expected, out))
        return;
    for (auto _ : state) {
        out.clear();
        scanner(buffer->data(), buffer->size(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer->size()));
    state.counters["units"] = static_cast<double>(expected->size());
}

// The floor under any scanner on the dense buffer: only appending its 16.7
// million units to the vector, with nothing to find. On that buffer the
// output (16 bytes per 4 input bytes) is what the memory system has to carry.
void AppendUnitsOnly(benchmark::State& state) {
    auto const& buffer = Buffer("dense_00_00_01_41");
    size_t const units = buffer.size() / 4;
    std::vector<NALU> out(units); // touched once, as the scans' vectors are before they are timed
    for (auto _ : state) {
        out.clear();
        for (size_t i = 0; i < units; ++i)
            out.emplace_back(buffer.data() + 4 * i + 3, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}

// The paired rounds of every buffer, for the table at the end.
struct PairedResult {
    PairedRounds rounds;
    size_t fast, memchr, read;
};
std::map<std::string, PairedResult>& PairedResults() {
    static std::map<std::string, PairedResult> results;
    return results;
}

// One benchmark iteration is one round: Fast, Memchr and Read, one scan of
// the whole buffer each.
void ScanPaired(benchmark::State& state, std::string const& bufferName) {
    std::vector<NALU> const* expected = nullptr;
    auto const* buffer = Prepared(state, bufferName, &expected);
    // Each path owns its vector, so that the rounds stay whole after this run.
    auto fastOut = std::make_shared<std::vector<NALU>>();
    auto memchrOut = std::make_shared<std::vector<NALU>>();
    if (buffer == nullptr || !Agrees(state, &FindAnnexBNalus, *buffer, *expected, *fastOut) ||
        !Agrees(state, &FindAnnexBNalusMemchr, *buffer, *expected, *memchrOut))
        return;
    auto path = [buffer](Scanner scanner, std::shared_ptr<std::vector<NALU>> out) {
        return [buffer, scanner, out] {
            out->clear();
            scanner(buffer->data(), buffer->size(), *out);
            benchmark::DoNotOptimize(out->data());
            benchmark::ClobberMemory();
        };
    };
    PairedResult r;
    r.fast = r.rounds.Add("Fast", path(&FindAnnexBNalus, fastOut));
    r.memchr = r.rounds.Add("Memchr", path(&FindAnnexBNalusMemchr, memchrOut));
    r.read = r.rounds.Add("Read", path(&ReadAll, std::make_shared<std::vector<NALU>>()));
    r.rounds.WarmUp();
    for (auto _ : state)
        r.rounds.Round();
    r.rounds.SetSpeedCounters(state, "fast/read", r.fast, r.read);
    r.rounds.SetSpeedCounters(state, "fast/memchr", r.fast, r.memchr);
    state.counters["fast GiB/s"] = double(buffer->size()) / r.rounds.MedianSeconds(r.fast, Orvane::Bench::Clock::Wall) /
                                   double(1 << 30);
    PairedResults().insert_or_assign(bufferName, std::move(r));
}

char const* const kBuffers[] = {"x264_1", "x264_8", "x265_1", "x265_8", "zeros", "dense_00_00_01_41"};

void RegisterAll(int rounds) {
    using Detail::AnnexBScanKernel;
    struct Named {
        char const* name;
        Scanner scanner;
        AnnexBScanKernel needs = AnnexBScanKernel::Portable;
    };
    Named const scanners[] = {
        {"Reference", &FindAnnexBNalusReference},
        {"Fast", &FindAnnexBNalus},
        {"Memchr", &FindAnnexBNalusMemchr},
        {"Read", &ReadAll},
        // The fast scanner held to the kernels below the best one it picks.
        {"Fast_Avx512", &ScanWith<AnnexBScanKernel::Avx512>, AnnexBScanKernel::Avx512},
        {"Fast_Avx2", &ScanWith<AnnexBScanKernel::Avx2>, AnnexBScanKernel::Avx2},
        {"Fast_Sse2", &ScanWith<AnnexBScanKernel::Sse2>, AnnexBScanKernel::Sse2},
    };
    for (char const* buffer : kBuffers) {
        for (auto const& s : scanners) {
            if (!Detail::IsAnnexBScanKernelAvailable(s.needs))
                continue;
            std::string const name = std::string("AnnexBScan/") + buffer + "/" + s.name;
            benchmark::RegisterBenchmark(name.c_str(), [s, buffer](benchmark::State& state) {
                Scan(state, s.scanner, buffer);
            })->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    benchmark::RegisterBenchmark("AnnexBScan/dense_00_00_01_41/AppendUnitsOnly", &AppendUnitsOnly)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (char const* buffer : kBuffers)
        benchmark::RegisterBenchmark((std::string("AnnexBScanPaired/") + buffer).c_str(),
                                     [buffer](benchmark::State& state) { ScanPaired(state, buffer); })
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
}

void PrintPairedTable() {
    if (PairedResults().empty())
        return;
    std::printf("\nFast against the plain read (the ceiling) and against memchr, per buffer: speed ratio,\n"
                "median [lowest, highest] of the per-round ratios\n");
    for (char const* buffer : kBuffers) {
        auto const it = PairedResults().find(buffer);
        if (it == PairedResults().end())
            continue;
        auto const& r = it->second;
        r.rounds.PrintSpeed(buffer, r.fast, r.read);
        r.rounds.PrintSpeed(buffer, r.fast, r.memchr);
    }
}

} // namespace

int main(int argc, char** argv) {
    return Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintPairedTable);
}
