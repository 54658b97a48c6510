// H.264 slice header decode time per header on 720p x264 streams, made when
// the program starts: ffmpeg's test source with noise at about 4 Mbit/s,
// one and eight slices per picture, three B frames. Each stream's slices are
// decoded against a store of its parameter sets, all of them, the P slices
// alone and the B slices alone; each iteration decodes every header of the
// set once, so items_per_second is headers per second and the ns per header
// is its inverse. Slice write-back of the CABAC slices is timed beside it.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H264Slice.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "TestStreams.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

struct Slices {
    std::vector<uint8_t> stream;
    H264_PS store;
    std::vector<NALU> all;
    std::vector<NALU> p;
    std::vector<NALU> b;
};

Slices const& Load(int slices) {
    static std::map<int, Slices> loaded;
    if (auto it = loaded.find(slices); it != loaded.end())
        return it->second;
    Slices& s = loaded[slices];
    s.stream = Bench::EncodeTestStream("libx264", "-x264-params bframes=3:slices=" + std::to_string(slices), 60);
    std::vector<NALU> units;
    FindAnnexBNalus(s.stream.data(), s.stream.size(), units);
    for (auto const& unit : units) {
        s.store.AddNALU(unit);
        if (!H264::IsSlice(H264::NalUnitType(unit)))
            continue;
        s.all.push_back(unit);
        int const type = H264::GetSliceType(unit);
        if (type == 0)
            s.p.push_back(unit);
        else if (type == 1)
            s.b.push_back(unit);
    }
    return s;
}

void HeaderDecode(benchmark::State& state, int slices, char kind) {
    auto const& s = Load(slices);
    auto const& units = kind == 'P' ? s.p : kind == 'B' ? s.b : s.all;
    if (units.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264 needed)");
        return;
    }
    H264SliceHeader header{};
    for (auto _ : state) {
        for (auto const& unit : units) {
            header.Decode(unit, s.store);
            benchmark::DoNotOptimize(header);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
    state.counters["ns_per_header"] = benchmark::Counter(
        static_cast<double>(state.iterations() * units.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(HeaderDecode, 1slice_all, 1, 'A');
BENCHMARK_CAPTURE(HeaderDecode, 1slice_P, 1, 'P');
BENCHMARK_CAPTURE(HeaderDecode, 1slice_B, 1, 'B');
BENCHMARK_CAPTURE(HeaderDecode, 8slices_all, 8, 'A');
BENCHMARK_CAPTURE(HeaderDecode, 8slices_P, 8, 'P');
BENCHMARK_CAPTURE(HeaderDecode, 8slices_B, 8, 'B');

void SliceRewrite(benchmark::State& state, int slices) {
    auto const& s = Load(slices);
    if (s.all.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264 needed)");
        return;
    }
    std::vector<H264Slice> decoded(s.all.size());
    size_t bytes = 0;
    for (size_t i = 0; i < s.all.size(); ++i) {
        decoded[i].Decode(s.all[i], s.store);
        bytes += s.all[i].size();
    }
    H26xBitstreamBuilder builder(true);
    for (auto _ : state) {
        for (auto const& slice : decoded) {
            builder.Reset();
            slice.Append(builder);
            benchmark::DoNotOptimize(builder.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(SliceRewrite, 1slice, 1);
BENCHMARK_CAPTURE(SliceRewrite, 8slices, 8);

} // namespace

BENCHMARK_MAIN();
