// H.264 SPS and PPS decode time per unit, and SPS write time, on the SPS and
// PPS units of the x264 parameter-set fixtures (tests/data/CodecParsers/
// h264ps_*.annexb): baseline to 4:4:4, with VUI, HRD and custom matrices.
// Each iteration decodes every unit of the set once; items_per_second is
// units per second, and the ns per unit is its inverse.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

struct ParameterSets {
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;
    std::vector<std::shared_ptr<H264_PS>> stores; // the store each PPS decodes against
    std::vector<std::vector<std::vector<uint8_t>>> streams; // each stream's SPS and PPS, in order
};

ParameterSets const& Load() {
    static ParameterSets const sets = [] {
        ParameterSets s;
        std::filesystem::path const dir = std::filesystem::path(TARNEL_TEST_DATA_DIR) / "CodecParsers";
        for (auto const& entry : std::filesystem::directory_iterator(dir)) {
            std::string const name = entry.path().filename().string();
            if (name.rfind("h264ps_", 0) != 0 || entry.path().extension() != ".annexb")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> const stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<NALU> units;
            FindAnnexBNalus(stream.data(), stream.size(), units);
            auto store = std::make_shared<H264_PS>();
            auto& ordered = s.streams.emplace_back();
            for (auto const& unit : units) {
                int const type = H264::NalUnitType(unit);
                if (type == 7 || type == 8)
                    ordered.emplace_back(unit.begin, unit.end);
                if (type == 7) {
                    s.sps.emplace_back(unit.begin, unit.end);
                    store->AddNALU(unit);
                } else if (type == 8) {
                    s.pps.emplace_back(unit.begin, unit.end);
                    s.stores.push_back(store);
                }
            }
        }
        return s;
    }();
    return sets;
}

void SpsDecode(benchmark::State& state) {
    auto const& sets = Load();
    H264_SPS sps{};
    for (auto _ : state) {
        for (auto const& unit : sets.sps) {
            sps.Decode(NALU(unit.data(), unit.size()));
            benchmark::DoNotOptimize(sps);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.sps.size()));
}
BENCHMARK(SpsDecode);

void PpsDecode(benchmark::State& state) {
    auto const& sets = Load();
    H264_PPS pps{};
    for (auto _ : state) {
        for (size_t i = 0; i < sets.pps.size(); ++i) {
            pps.Decode(NALU(sets.pps[i].data(), sets.pps[i].size()), *sets.stores[i]);
            benchmark::DoNotOptimize(pps);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sets.pps.size()));
}
BENCHMARK(PpsDecode);

// Into the store, as a parser fills one: decode, shared record, insertion.
void StoreAddNALU(benchmark::State& state) {
    auto const& sets = Load();
    for (auto _ : state) {
        for (auto const& stream : sets.streams) {
            H264_PS store;
            for (auto const& unit : stream)
                store.AddNALU(NALU(unit.data(), unit.size()));
            benchmark::DoNotOptimize(store);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (sets.sps.size() + sets.pps.size())));
}
BENCHMARK(StoreAddNALU);

void SpsAppend(benchmark::State& state) {
    auto const& sets = Load();
    std::vector<H264_SPS> records(sets.sps.size());
    for (size_t i = 0; i < records.size(); ++i)
        records[i].Decode(NALU(sets.sps[i].data(), sets.sps[i].size()));
    for (auto _ : state) {
        for (auto const& sps : records) {
            H26xBitstreamBuilder builder(true);
            sps.Append(builder);
            benchmark::DoNotOptimize(builder.BytesInBuffer());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(SpsAppend);

} // namespace

BENCHMARK_MAIN();
