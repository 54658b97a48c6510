// HEVC VPS, SPS and PPS decode time per unit, SPS write time and store fill
// time, on the parameter sets of the x265 fixtures (tests/data/CodecParsers/
// HEVCParamSets/*.hevc): Main to 4:4:4 and monochrome, scaling lists, VUI
// with colour, window and HRD, temporal sub-layers. Each iteration handles
// every unit of its kind once; items_per_second is units per second, and the
// ns per unit is its inverse.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

using Unit = std::vector<uint8_t>;

struct ParameterSets {
    std::map<int, std::vector<Unit>> byType;          // 32, 33, 34
    std::vector<std::shared_ptr<HEVC_PS>> ppsStores; // the store each PPS decodes against
    std::vector<std::vector<Unit>> streams;          // each stream's parameter sets, in order
};

ParameterSets const& Load() {
    static ParameterSets const sets = [] {
        ParameterSets s;
        std::filesystem::path const dir = std::filesystem::path(TARNEL_TEST_DATA_DIR) / "CodecParsers/HEVCParamSets";
        for (auto const& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".hevc")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            Unit const stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<NALU> units;
            FindAnnexBNalus(stream.data(), stream.size(), units);
            // Only streams whose parameter sets all decode (one fixture holds
            // an SPS that must be refused).
            try {
                HEVC_PS check;
                for (auto const& unit : units)
                    check.AddNALU(unit);
            } catch (BitstreamException const&) {
                continue;
            }
            auto store = std::make_shared<HEVC_PS>();
            auto& ordered = s.streams.emplace_back();
            for (auto const& unit : units) {
                int const type = HEVC::NalUnitType(unit);
                if (type < 32 || type > 34)
                    continue;
                ordered.emplace_back(unit.begin, unit.end);
                s.byType[type].emplace_back(unit.begin, unit.end);
                if (type == 34)
                    s.ppsStores.push_back(store);
                else
                    store->AddNALU(unit);
            }
        }
        return s;
    }();
    return sets;
}

template <class Record>
void Decode(benchmark::State& state, int type) {
    auto const& units = Load().byType.at(type);
    auto record = std::make_unique<Record>();
    for (auto _ : state) {
        for (auto const& unit : units) {
            record->Decode(NALU(unit.data(), unit.size()));
            benchmark::DoNotOptimize(record.get());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}

void VpsDecode(benchmark::State& state) {
    Decode<HEVC_VPS>(state, 32);
}
BENCHMARK(VpsDecode);

void SpsDecode(benchmark::State& state) {
    Decode<HEVC_SPS>(state, 33);
}
BENCHMARK(SpsDecode);

void PpsDecode(benchmark::State& state) {
    auto const& sets = Load();
    auto const& units = sets.byType.at(34);
    auto pps = std::make_unique<HEVC_PPS>();
    for (auto _ : state) {
        for (size_t i = 0; i < units.size(); ++i) {
            pps->Decode(NALU(units[i].data(), units[i].size()), *sets.ppsStores[i]);
            benchmark::DoNotOptimize(pps.get());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}
BENCHMARK(PpsDecode);

void SpsWrite(benchmark::State& state) {
    std::vector<HEVC_SPS> records;
    for (auto const& unit : Load().byType.at(33))
        records.emplace_back().Decode(NALU(unit.data(), unit.size()));
    H26xBitstreamBuilder builder(true);
    for (auto _ : state) {
        for (auto const& sps : records) {
            builder.Reset();
            sps.Append(builder);
            benchmark::DoNotOptimize(builder.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records.size()));
}
BENCHMARK(SpsWrite);

// A new store per stream, every parameter set of the stream added in order.
void StoreFill(benchmark::State& state) {
    auto const& streams = Load().streams;
    size_t units = 0;
    for (auto const& stream : streams)
        units += stream.size();
    for (auto _ : state) {
        for (auto const& stream : streams) {
            HEVC_PS store;
            for (auto const& unit : stream)
                store.AddNALU(NALU(unit.data(), unit.size()));
            benchmark::DoNotOptimize(store.ppsList.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * units));
}
BENCHMARK(StoreFill);

} // namespace

BENCHMARK_MAIN();
