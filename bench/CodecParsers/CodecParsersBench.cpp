// Annex B scanning throughput on 64 MiB buffers and the ue(v) decode rate.
//
// The coded data is made when the program starts: 720p from ffmpeg's test
// source, encoded by x264 and x265 at about 4 Mbit/s with one and with eight
// slices per frame, each stream repeated until it fills 64 MiB. Two
// adversarial buffers sit beside them: all zeros, and 00 00 01 41 repeated (a
// start code every four bytes). Each buffer is scanned by the reference
// scanner, the fast scanner and a plain scan built on memchr for the 0x01
// byte; bytes_per_second is the figure to read.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "EncodedTestSource.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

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

std::vector<uint8_t> RepeatTo64MiB(std::vector<uint8_t> const& stream) {
    std::vector<uint8_t> buffer;
    buffer.reserve(kBufferSize);
    while (buffer.size() + stream.size() <= kBufferSize)
        buffer.insert(buffer.end(), stream.begin(), stream.end());
    buffer.insert(buffer.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(kBufferSize - buffer.size()));
    return buffer;
}

std::vector<uint8_t> Encode(std::string const& encoder, int slices) {
    std::string const params = encoder == "libx264" ? "-x264-params slices=" + std::to_string(slices)
                                                    : "-x265-params log-level=error:slices=" + std::to_string(slices);
    return Bench::EncodeTestSource(90, "-c:v " + encoder + " -preset veryfast -b:v 4M " + params,
                                   encoder == "libx264" ? "h264" : "hevc");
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

void Scan(benchmark::State& state, Scanner scanner, std::string const& bufferName) {
    auto const& buffer = Buffer(bufferName);
    if (buffer.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264/libx265 needed)");
        return;
    }
    // Every scanner must agree with the reference before it is timed.
    static std::map<std::string, std::vector<NALU>> expected;
    if (!expected.count(bufferName))
        FindAnnexBNalusReference(buffer.data(), buffer.size(), expected[bufferName]);
    std::vector<NALU> out;
    scanner(buffer.data(), buffer.size(), out);
    if (out != expected[bufferName]) {
        state.SkipWithError("scanner disagrees with the reference");
        return;
    }
    for (auto _ : state) {
        out.clear(); // keeps the capacity: the scan is timed, not the vector's growth
        scanner(buffer.data(), buffer.size(), out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
    state.counters["units"] = static_cast<double>(out.size());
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

// ue(v) codes with the value spread of real headers: mostly small, some large.
void DecodeUEGolomb(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<uint8_t> bits;
    uint64_t acc = 0;
    int used = 0;
    size_t codes = 0;
    auto put = [&](uint64_t value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            acc = (acc << 1) | ((value >> i) & 1);
            if (++used == 8) {
                bits.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                used = 0;
            }
        }
    };
    while (bits.size() < (size_t{1} << 20)) {
        uint32_t const r = rng();
        uint32_t const value = (r & 3) ? (r >> 8) % 16 : (r >> 8) % 100000;
        uint64_t const code = uint64_t{value} + 1;
        int const length = 2 * (63 - __builtin_clzll(code)) + 1;
        put(code, length);
        ++codes;
    }
    put(1, 64); // room for the last codes' word loads
    uint64_t sum = 0;
    for (auto _ : state) {
        BitsReader reader(bits.data(), bits.size());
        for (size_t i = 0; i < codes; ++i)
            sum += reader.GetUEGolomb();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(codes));
}

void RegisterAll() {
    struct Named {
        char const* name;
        Scanner scanner;
    };
    Named const scanners[] = {
        {"Reference", &FindAnnexBNalusReference},
        {"Fast", &FindAnnexBNalus},
        {"Memchr", &FindAnnexBNalusMemchr},
        // The fast scanner held to older instruction sets (it picks the best one).
        {"Fast_Avx2",
         [](uint8_t const* d, size_t n, std::vector<NALU>& out) {
             Detail::FindAnnexBNalusWith(Detail::AnnexBScanKernel::Avx2, d, n, out);
         }},
        {"Fast_Sse2",
         [](uint8_t const* d, size_t n, std::vector<NALU>& out) {
             Detail::FindAnnexBNalusWith(Detail::AnnexBScanKernel::Sse2, d, n, out);
         }},
    };
    char const* const buffers[] = {"x264_1", "x264_8", "x265_1", "x265_8", "zeros", "dense_00_00_01_41"};
    for (char const* buffer : buffers) {
        for (auto const& s : scanners) {
            if (std::string(s.name) == "Fast_Avx2" && !Detail::IsAnnexBScanKernelAvailable(Detail::AnnexBScanKernel::Avx2))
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
    benchmark::RegisterBenchmark("BitsReader/GetUEGolomb", &DecodeUEGolomb);
}

} // namespace

int main(int argc, char** argv) {
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
