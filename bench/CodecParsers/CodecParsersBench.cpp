// The ue(v) decode rate of the bit reader. (Annex B scanning is measured by
// AnnexBScanBench.)
#include "Proc/CodecParsers/BitsReader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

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

BENCHMARK(DecodeUEGolomb)->Name("BitsReader/GetUEGolomb");

} // namespace

BENCHMARK_MAIN();
