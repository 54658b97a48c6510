// HEVC slice header decode, and packet conversion on 720p x264 and x265
// output.
//
// The coded data is made when the program starts: 1280x720 from ffmpeg's test
// source with noise, encoded by x264 and x265 at about 4 Mbit/s with an access
// unit delimiter before every picture and B frames (x265 also with four
// slices, for the slice headers). Its access units are the packets, the
// stream repeated until they hold 64 MiB.
//
//   HEVCSliceHeaderDecode/N         every slice segment header of the stream
//                                   decoded against its store;
//                                   items_per_second, the time per header is
//                                   1 / that.
//   AnnexBToLengthPrefixed/<stream> the packets converted from Annex B to
//                                   4-byte lengths;
//   MemcpySameBytes/<stream>        memcpy of the same packets into one
//                                   buffer: bytes_per_second of the two is a
//                                   first look.
//   ConversionPaired/<stream>       the figures to compare on a busy machine
//                                   (bench/Paired/PairedRatios.h), printed as
//                                   a table at the end. Paths, each over all
//                                   packets of the stream:
//     ToLengths       Annex B to 4-byte lengths, the converter as callers get it;
//     AllocateCopy    what any converter has to do at the least: a new host
//                     packet of the same size for every packet (FFmpeg's
//                     allocation, payload left as it is) and a memcpy into it;
//     MallocCopy      malloc, memcpy and free per packet, for scale;
//     Memcpy          memcpy of every packet into one large buffer;
//     ToAnnexB        the same packets with 4-byte lengths back to Annex B
//                     (the other direction), against
//     AllocateCopyLP  AllocateCopy of those length-prefixed packets.
//
//   taskset -c 7 H26xConversionBench --benchmark_filter=Paired --paired_rounds=31
#include "Paired/PairedRatios.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xPacketConversion.h"
#include "Proc/CodecParsers/H26xRecords.h"
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include "TestStreams.h"

#include <FFmpeg/Packet.h>
#include <Processing/DataPacketFF.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;
using Orvane::MediaType;
using Orvane::Proc::DataPacketFF;
using Orvane::Proc::IDataPacket;
using Orvane::Bench::PairedResult;
using Orvane::Bench::PairedResults;
using Orvane::Bench::PairedRounds;

constexpr size_t kStreamBytes = size_t{64} << 20;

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


// --- packet conversion ------------------------------------------------------

// In the order of the table (PairedResults is sorted by name).
char const* const kStreams[] = {"x264", "x265"};

// A stream's bytes and its codec's NAL unit types: the delimiter, and the
// parameter sets (firstSet to lastSet).
struct Codec {
    std::vector<uint8_t> const& bytes;
    int (*nalType)(NALU const&);
    int aud;
    int firstSet;
    int lastSet;
};

Codec CodecOf(std::string const& stream) {
    if (stream == "x264") {
        static std::vector<uint8_t> const bytes =
            Bench::EncodeTestStream("libx264", "-x264-params aud=1:bframes=3", 90);
        return {bytes, &H264::NalUnitType, H264::NalType::Aud, H264::NalType::Sps, H264::NalType::Pps};
    }
    return {Coded(1).bytes, &HEVC::NalUnitType, HEVC::NalType::Aud, HEVC::NalType::Vps, HEVC::NalType::Pps};
}

// The stream's access units (each from its delimiter's start code up to the
// next one) as host packets, repeated to 64 MiB; the first of every round of
// the stream is a key frame. Also the stream's parameter sets, for a header.
struct Packets {
    std::vector<PacketPtr> annexB;
    std::vector<uint8_t> parameterSets; // Annex B
};

Packets const& PacketsOf(std::string const& stream) {
    static std::map<std::string, Packets> made;
    auto found = made.find(stream);
    if (found != made.end())
        return found->second;
    Packets& packets = made[stream];
    Codec const codec = CodecOf(stream);
    std::vector<NALU> units;
    FindAnnexBNalus(codec.bytes.data(), codec.bytes.size(), units);
    std::vector<uint8_t const*> starts;
    std::vector<NALU> sets;
    for (NALU const& unit : units) {
        int const type = codec.nalType(unit);
        if (type == codec.aud) {
            uint8_t const* start = unit.begin - 3;
            if (start > codec.bytes.data() && start[-1] == 0)
                --start;
            starts.push_back(start);
        }
        if (type >= codec.firstSet && type <= codec.lastSet)
            sets.push_back(unit);
    }
    if (starts.empty() || sets.empty())
        return packets;
    auto const header = MakeAnnexBBlob(sets);
    packets.parameterSets.assign(header->GetData(), header->GetData() + header->GetSize());
    starts.push_back(codec.bytes.data() + codec.bytes.size());
    size_t total = 0;
    while (total < kStreamBytes) {
        for (size_t i = 0; i + 1 < starts.size() && total < kStreamBytes; ++i) {
            int const size = static_cast<int>(starts[i + 1] - starts[i]);
            auto packet = DataPacketFF::Create(starts[i], size, MediaType::Video);
            packet->SetFlags(i == 0 ? IDataPacket::FLAG_KEY : 0);
            packet->SetTimestamp(static_cast<int64_t>(packets.annexB.size()) * 33333);
            packets.annexB.push_back(packet);
            total += static_cast<size_t>(size);
        }
    }
    return packets;
}

size_t TotalBytes(std::vector<PacketPtr> const& packets) {
    size_t total = 0;
    for (auto const& p : packets)
        total += static_cast<size_t>(p->GetSize());
    return total;
}

// Packet parsers of the two layouts: Annex B, and 4-byte lengths.
template <class Parser>
std::shared_ptr<Parser> PacketLayout(std::optional<size_t> lengthSize) {
    auto parser = std::make_shared<Parser>(false);
    parser->ParsePacketData(Orvane::CreateBlob(nullptr, 0), lengthSize);
    return parser;
}

template <class Parser>
void ConvertAll(std::vector<PacketPtr> const& packets, std::shared_ptr<Parser> const& source,
                std::shared_ptr<Parser> const& destination) {
    for (auto const& packet : packets) {
        PacketPtr const converted = ConvertPacketFromSourceToDestinationFormat(packet, source, destination, {});
        benchmark::DoNotOptimize(converted.get());
    }
}

template <class Parser>
void AnnexBToLengthPrefixed(benchmark::State& state, std::string const& stream) {
    auto const& packets = PacketsOf(stream).annexB;
    if (packets.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264/libx265 needed)");
        return;
    }
    auto const source = PacketLayout<Parser>(std::nullopt);
    auto const destination = PacketLayout<Parser>(4);
    for (auto _ : state)
        ConvertAll(packets, source, destination);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TotalBytes(packets)));
    state.counters["packets"] = static_cast<double>(packets.size());
}

// The payloads' bytes, taken out before the timing.
std::vector<std::pair<uint8_t const*, size_t>> Payloads(std::vector<PacketPtr> const& packets) {
    std::vector<std::pair<uint8_t const*, size_t>> payloads;
    for (auto const& packet : packets) {
        AVPacket const* av = packet->GetAVPacket();
        payloads.emplace_back(av->data, static_cast<size_t>(av->size));
    }
    return payloads;
}

void MemcpyInto(std::vector<uint8_t>& destination, std::vector<std::pair<uint8_t const*, size_t>> const& payloads) {
    uint8_t* out = destination.data();
    for (auto const& [data, size] : payloads) {
        std::memcpy(out, data, size);
        out += size;
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
}

void MemcpySameBytes(benchmark::State& state, std::string const& stream) {
    auto const& packets = PacketsOf(stream).annexB;
    if (packets.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264/libx265 needed)");
        return;
    }
    std::vector<uint8_t> destination(TotalBytes(packets));
    auto const payloads = Payloads(packets);
    for (auto _ : state)
        MemcpyInto(destination, payloads);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * destination.size()));
}

// A new host packet of the same size for every payload, its bytes copied in.
void AllocateCopyEach(std::vector<std::pair<uint8_t const*, size_t>> const& payloads) {
    for (auto const& [data, size] : payloads) {
        Orvane::FFmpeg::PacketPtr av(av_packet_alloc());
        if (!av || av_new_packet(av.get(), static_cast<int>(size)) < 0)
            std::abort();
        std::memcpy(av->data, data, size);
        auto const packet = DataPacketFF::Create(std::move(av), MediaType::Video);
        benchmark::DoNotOptimize(packet.get());
    }
}

void MallocCopyEach(std::vector<std::pair<uint8_t const*, size_t>> const& payloads) {
    for (auto const& [data, size] : payloads) {
        void* copy = std::malloc(size);
        std::memcpy(copy, data, size);
        benchmark::DoNotOptimize(copy);
        std::free(copy);
    }
}

template <class Parser>
void ConversionPaired(benchmark::State& state, std::string const& stream) {
    Packets const& made = PacketsOf(stream);
    if (made.annexB.empty()) {
        state.SkipWithError("could not make the coded data (ffmpeg with libx264/libx265 needed)");
        return;
    }
    auto const annexB = PacketLayout<Parser>(std::nullopt);
    auto const lengths = PacketLayout<Parser>(4);
    auto const header = std::make_shared<Parser>(true);
    header->ParseAnnexBHeader(Orvane::CreateBlob(made.parameterSets.data(), made.parameterSets.size()));
    // Shared by the paths, so that the rounds stay whole after this run.
    auto const lp = std::make_shared<std::vector<PacketPtr>>();
    for (auto const& packet : made.annexB)
        lp->push_back(ConvertPacketFromSourceToDestinationFormat(packet, annexB, lengths, {}));
    auto const payloads = std::make_shared<std::vector<std::pair<uint8_t const*, size_t>>>(Payloads(made.annexB));
    auto const lpPayloads = std::make_shared<std::vector<std::pair<uint8_t const*, size_t>>>(Payloads(*lp));
    auto const buffer = std::make_shared<std::vector<uint8_t>>(TotalBytes(made.annexB));

    PairedResult r;
    size_t const toLengths =
        r.rounds.Add("ToLengths", [&made, annexB, lengths] { ConvertAll(made.annexB, annexB, lengths); });
    size_t const allocateCopy = r.rounds.Add("AllocateCopy", [payloads] { AllocateCopyEach(*payloads); });
    size_t const mallocCopy = r.rounds.Add("MallocCopy", [payloads] { MallocCopyEach(*payloads); });
    size_t const oneBuffer = r.rounds.Add("Memcpy", [buffer, payloads] { MemcpyInto(*buffer, *payloads); });
    size_t const toAnnexB = r.rounds.Add("ToAnnexB", [lp, lengths, header] { ConvertAll(*lp, lengths, header); });
    size_t const allocateCopyLP = r.rounds.Add("AllocateCopyLP", [lpPayloads] { AllocateCopyEach(*lpPayloads); });
    r.comparisons = {
        {toLengths, allocateCopy}, {toLengths, mallocCopy}, {toLengths, oneBuffer}, {toAnnexB, allocateCopyLP}};
    r.rounds.WarmUp();
    for (auto _ : state)
        r.rounds.Round();
    r.rounds.SetSpeedCounters(state, "lengths/alloc", toLengths, allocateCopy);
    r.rounds.SetSpeedCounters(state, "lengths/memcpy", toLengths, oneBuffer);
    r.rounds.SetSpeedCounters(state, "annexb/alloc", toAnnexB, allocateCopyLP);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer->size()));
    PairedResults().insert_or_assign(stream, std::move(r));
}

// The benchmark <name>/<stream>, run with the stream's parser type.
template <class Run>
std::function<void(benchmark::State&)> PerStream(std::string const& stream, Run run) {
    return [stream, run](benchmark::State& state) {
        if (stream == "x265")
            run.template operator()<HEVCParser>(state, stream);
        else
            run.template operator()<H264Parser>(state, stream);
    };
}

void RegisterAll(int rounds) {
    auto const toLengths = []<class Parser>(benchmark::State& state, std::string const& s) {
        AnnexBToLengthPrefixed<Parser>(state, s);
    };
    auto const memcpySame = []<class>(benchmark::State& state, std::string const& s) { MemcpySameBytes(state, s); };
    auto const paired = []<class Parser>(benchmark::State& state, std::string const& s) {
        ConversionPaired<Parser>(state, s);
    };
    for (std::string const stream : kStreams) {
        benchmark::RegisterBenchmark(("AnnexBToLengthPrefixed/" + stream).c_str(), PerStream(stream, toLengths))
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("MemcpySameBytes/" + stream).c_str(), PerStream(stream, memcpySame))
            ->Unit(benchmark::kMillisecond);
    }
    for (std::string const stream : kStreams)
        Orvane::Bench::RegisterPaired("ConversionPaired/" + stream, PerStream(stream, paired), rounds);
}

void PrintPairedTable() {
    Orvane::Bench::PrintTable("Packet conversion against a new packet and a memcpy per packet, per stream: speed "
                              "ratio,\nmedian [lowest, highest] of the per-round ratios",
                              PairedResults(), [](std::string const& stream, PairedResult const& r) {
                                  for (auto const& [a, b] : r.comparisons)
                                      r.rounds.PrintSpeed(stream, a, b);
                              });
}

} // namespace

int main(int argc, char** argv) {
    return Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintPairedTable);
}
