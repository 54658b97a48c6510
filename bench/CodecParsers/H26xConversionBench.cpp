// HEVC slice header decode and packet conversion on 720p x265 output.
//
// The coded data is made when the program starts: 1280x720 from ffmpeg's test
// source with noise, encoded by x265 at about 4 Mbit/s with an access unit
// delimiter before every picture, once with one slice per picture and B
// frames, once with four slices. Its access units are the packets.
//
//   HEVCSliceHeaderDecode/N   every slice segment header of the stream
//                             decoded against its store; items_per_second,
//                             the time per header is 1 / that.
//   AnnexBToLengthPrefixed    the packets converted from Annex B to 4-byte
//                             lengths, the stream repeated to 64 MiB;
//   MemcpySameBytes           memcpy of the same packets into one buffer:
//                             bytes_per_second of the two is the comparison.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xPacketConversion.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include "TestStreams.h"

#include <Processing/DataPacketFF.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Orvane::MediaType;
using Orvane::Proc::DataPacketFF;
using Orvane::Proc::IDataPacket;

constexpr size_t kStreamBytes = size_t{64} << 20;
constexpr int kAud = 35;

std::vector<uint8_t> Encode(int slices) {
    return Bench::EncodeTestStream(
        "libx265", "-x265-params log-level=error:aud=1:bframes=3:slices=" + std::to_string(slices), 90);
}

struct Stream {
    std::vector<uint8_t> bytes;
    std::vector<NALU> units;
};

Stream const& Coded(int slices) {
    static std::map<int, Stream> streams;
    auto found = streams.find(slices);
    if (found == streams.end()) {
        found = streams.emplace(slices, Stream{Encode(slices), {}}).first;
        FindAnnexBNalus(found->second.bytes.data(), found->second.bytes.size(), found->second.units);
    }
    return found->second;
}

void HEVCSliceHeaderDecode(benchmark::State& state) {
    Stream const& stream = Coded(static_cast<int>(state.range(0)));
    if (stream.units.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx265 needed)");
        return;
    }
    HEVC_PS store;
    std::vector<NALU> slices;
    for (NALU const& unit : stream.units) {
        store.AddNALU(unit);
        if (HEVCVclNalUnitTypes.count(HEVC::NalUnitType(unit)))
            slices.push_back(unit);
    }
    HEVCSliceHeader header;
    for (auto _ : state) {
        for (NALU const& unit : slices) {
            header.Decode(unit, store);
            benchmark::DoNotOptimize(header.slice_type);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * slices.size()));
    state.counters["headers"] = static_cast<double>(slices.size());
}
BENCHMARK(HEVCSliceHeaderDecode)->Arg(1)->Arg(4);

// The stream's access units as host packets, repeated to 64 MiB.
std::vector<PacketPtr> const& Packets() {
    static std::vector<PacketPtr> packets = [] {
        std::vector<PacketPtr> list;
        Stream const& stream = Coded(1);
        if (stream.units.empty())
            return list;
        std::vector<std::pair<uint8_t const*, uint8_t const*>> units;
        for (NALU const& unit : stream.units) {
            if (HEVC::NalUnitType(unit) == kAud || units.empty())
                units.emplace_back(unit.begin - 4, unit.end);
            else
                units.back().second = unit.end;
        }
        size_t total = 0;
        while (total < kStreamBytes) {
            for (auto const& [begin, end] : units) {
                auto packet = DataPacketFF::Create(begin, static_cast<int>(end - begin), MediaType::Video);
                total += static_cast<size_t>(end - begin);
                list.push_back(packet);
                if (total >= kStreamBytes)
                    break;
            }
        }
        return list;
    }();
    return packets;
}

size_t TotalBytes(std::vector<PacketPtr> const& packets) {
    size_t total = 0;
    for (auto const& p : packets)
        total += static_cast<size_t>(p->GetSize());
    return total;
}

void AnnexBToLengthPrefixed(benchmark::State& state) {
    auto const& packets = Packets();
    if (packets.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx265 needed)");
        return;
    }
    auto const source = std::make_shared<HEVCParser>(false);
    source->ParsePacketData(Orvane::CreateBlob(nullptr, 0), std::nullopt);
    auto const destination = std::make_shared<HEVCParser>(false);
    destination->ParsePacketData(Orvane::CreateBlob(nullptr, 0), 4);
    for (auto _ : state) {
        for (auto const& packet : packets) {
            PacketPtr const converted = ConvertPacketFromSourceToDestinationFormat(packet, source, destination, {});
            benchmark::DoNotOptimize(converted.get());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(packets)));
    state.counters["packets"] = static_cast<double>(packets.size());
}
BENCHMARK(AnnexBToLengthPrefixed)->Unit(benchmark::kMillisecond);

void MemcpySameBytes(benchmark::State& state) {
    auto const& packets = Packets();
    if (packets.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx265 needed)");
        return;
    }
    std::vector<uint8_t> destination(TotalBytes(packets));
    std::vector<BlobPtr> sources;
    for (auto const& packet : packets)
        sources.push_back(packet->GetBlob());
    for (auto _ : state) {
        uint8_t* out = destination.data();
        for (auto const& blob : sources) {
            std::memcpy(out, blob->GetData(), blob->GetSize());
            out += blob->GetSize();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * destination.size()));
}
BENCHMARK(MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
