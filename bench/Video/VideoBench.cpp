// The video stream encoder through the data bridge (frames already NV12, so
// the bridge converts nothing) against the same libavcodec encoder called
// directly with the transform's settings on the same frames: 1280x720 at
// 25 fps, 4 Mbit/s, H.264 and HEVC, over the synchronous and the
// asynchronous transforms.
//
// Each repetition encodes one clip both ways, one after the other, the order
// alternating from repetition to repetition, each to its end (the encoder
// drained), timing each side's wall clock and the whole process's processor
// time. Opening and a warm-up (the stream's first packet, which the reorder
// buffer holds back 33 frames, and as many frames directly) are not timed. Whole clips, not single frames, are paired:
// the asynchronous transforms and x265 go on working on other threads after
// a call returns. After the run the program prints, per case, the
// stream-to-direct ratios of the repetitions: median and range, wall and
// processor time.
//
//   VideoBench --benchmark_repetitions=5

#include "Proc/Codecs/CodecBase/StreamEncoderVideo.h"
#include "Proc/Codecs/Tarnel/TarnelVideo.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/SampleConverters.h>

#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/IDataBridgeVideo.h>
#include <Processing/Testing/Frames.h>

#include "bench/Common/DirectVideoEncoder.h"

#include <mfapi.h>

#include <benchmark/benchmark.h>
#include <boost/exception/get_error_info.hpp>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
namespace WMF = Orvane::Proc::MediaFoundation;

constexpr int W = 1280, H = 720, Fps = 25, Bitrate = 4000000;
constexpr int Pictures = 16;
constexpr std::int64_t FrameUs = 1000000 / Fps;

enum class VideoCodec { H264, HEVC };

char const* CodecId(VideoCodec c) { return c == VideoCodec::H264 ? "h264" : "hevc"; }

// NV12 pictures, as the encoder asks the bridge for them.
std::vector<boost::intrusive_ptr<IDataVideo>> const& Frames() {
    static std::vector<boost::intrusive_ptr<IDataVideo>> const frames = [] {
        std::vector<boost::intrusive_ptr<IDataVideo>> made;
        for (int n = 0; n < Pictures; ++n) {
            auto frame = CreateDataVideo(Conf::FrameInfo{W, H, PIX_FMT_NV12}, Conf::ColorSpaceBT709);
            for (int y = 0; y < H; ++y) {
                std::uint8_t* row = frame->GetData(0) + y * frame->GetLineSize(0);
                for (int x = 0; x < W; ++x)
                    row[x] = std::uint8_t(16 + (x + 2 * y + 6 * n) % 200 + ((x / 64 + y / 64 + n) % 2) * 20);
            }
            for (int y = 0; y < H / 2; ++y) {
                std::uint8_t* row = frame->GetData(1) + y * frame->GetLineSize(1);
                for (int x = 0; x < W / 2; ++x) {
                    row[2 * x] = std::uint8_t(60 + (x + n * 4) % 128);
                    row[2 * x + 1] = std::uint8_t(60 + (y + n * 2) % 128);
                }
            }
            made.push_back(frame);
        }
        return made;
    }();
    return frames;
}

// `count` of the prepared frames round-robin, timed as frame n.
class ClipStream final : public RefCounted<IStreamVideo> {
public:
    explicit ClipStream(std::int64_t count)
        : m_format(Testing::MakeVideoFormat("rawvideo", W, H, PIX_FMT_NV12)), m_count(count) {}

    void Initialize(Core::Property const&) override {}
    Core::Property GetProperty() const override { return Core::Property("ClipStream"); }
    std::int64_t GetDuration() const override { return m_count * FrameUs; }
    std::int64_t GetPosition() override { return INT64_MIN; }
    boost::intrusive_ptr<IData> GetNextDataBase() override { return GetNextData(); }
    void Seek(std::int64_t, SeekArgument) override {}
    void AuxiliaryCall() override {}
    bool AuxiliaryFlag() const override { return true; }
    Core::Property GetStatistic() const override { return Core::Property("Statistics"); }
    void Stop() override {}
    bool IsStopped() const override { return false; }
    void Close() override {}
    void Accept(IStreamVisitor&) override {}

    boost::intrusive_ptr<IDataVideo> GetNextData() override {
        if (m_next == m_count)
            return nullptr;
        auto const& frame = Frames()[static_cast<std::size_t>(m_next % Pictures)];
        frame->SetTimestamp(m_next * FrameUs);
        frame->SetDuration(FrameUs);
        ++m_next;
        return frame;
    }
    boost::intrusive_ptr<Conf::IFormatCodecVideo const> GetFormatCodec() const override { return m_format; }

    // Frames handed out so far.
    std::int64_t HandedOut() const { return m_next; }

private:
    boost::intrusive_ptr<Conf::IFormatCodecVideo> m_format;
    std::int64_t const m_count;
    std::int64_t m_next = 0;
};

// libavcodec's encoder with the settings the stand-in transforms give it for
// the stream's format (the codec's own key-frame interval). libx265 takes
// planar chroma only, so the direct caller splits NV12 as the transform does.
struct Direct {
    explicit Direct(VideoCodec c)
        : codec(c),
          encoder({c == VideoCodec::HEVC, W, H, Fps, Bitrate, 0,
                   c == VideoCodec::H264 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P}),
          ok(encoder.IsOpen()) {}
    bool Encode(IDataVideo const& source, std::int64_t n) {
        AVFrame* frame = encoder.Frame();
        av_image_copy_plane(frame->data[0], frame->linesize[0], source.GetData(0), source.GetLineSize(0), W, H);
        if (codec == VideoCodec::H264) {
            av_image_copy_plane(frame->data[1], frame->linesize[1], source.GetData(1), source.GetLineSize(1), W, H / 2);
        } else {
            for (int y = 0; y < H / 2; ++y) {
                std::uint8_t const* uv = source.GetData(1) + y * source.GetLineSize(1);
                std::uint8_t* u = frame->data[1] + y * frame->linesize[1];
                std::uint8_t* v = frame->data[2] + y * frame->linesize[2];
                for (int x = 0; x < W / 2; ++x) {
                    u[x] = uv[2 * x];
                    v[x] = uv[2 * x + 1];
                }
            }
        }
        return encoder.Send(n);
    }
    VideoCodec codec;
    Bench::DirectVideoEncoder encoder;
    bool ok;
};

boost::intrusive_ptr<IStreamEncoderVideo> OpenStream(VideoCodec codec, bool async, boost::intrusive_ptr<ClipStream> const& clip) {
    CLSID const& clsid = codec == VideoCodec::H264
                             ? (async ? MFStandIn::CLSID_StandInH264AsyncEncoderMFT : MFStandIn::CLSID_StandInH264EncoderMFT)
                             : (async ? MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT : MFStandIn::CLSID_StandInHEVCEncoderMFT);
    for (auto const& info : WMF::MF2FF::GetEncoderInfoList(Orvane::MediaType::Video)) {
        if (!IsEqualGUID(info.GetClassID(), clsid))
            continue;
        auto format = Testing::MakeVideoFormat(CodecId(codec), W, H, PIX_FMT_NV12, Conf::ColorSpaceBT709, {Fps, 1});
        format->SetBitrate(Bitrate);
        std::unique_ptr<Proc::Codec::EncoderInternalVideo> encoder = std::make_unique<Proc::Codec::MediaFoundation::EncoderVideo>(
            format, info, std::make_shared<Core::ComputingResourceManager>(), nullptr);
        auto bridge = CreateDataBridgeVideo(clip, nullptr);
        return Proc::Codec::CreateStreamEncoderVideo(bridge, std::move(encoder));
    }
    return nullptr;
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Ratio {
    double wall;
    double cpu;
    double directCpuMs;  // processor time per frame of the direct calls
};
std::map<std::string, std::vector<Ratio>> g_ratios;

struct Measured {
    double wall = 0;
    double cpu = 0;
};

template <class F>
Measured Measure(F&& body) {
    auto const w0 = std::chrono::steady_clock::now();
    double const c0 = ProcessCpuSeconds();
    body();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), ProcessCpuSeconds() - c0};
}

// One iteration: a clip of `frames` directly and through the stream encoder,
// in the order the repetition's turn gives. The iteration time is the stream's.
void PairedClip(benchmark::State& state, char const* name, VideoCodec codec, bool async, std::int64_t frames);

// A failure (an asynchronous transform that stays silent past the event
// budget on a loaded machine, say) ends the case with its message.
void Paired(benchmark::State& state, char const* name, VideoCodec codec, bool async, std::int64_t frames) {
    try {
        PairedClip(state, name, codec, async, frames);
    } catch (boost::exception const& e) {
        auto const* description = boost::get_error_info<DescriptionInfo>(e);
        state.SkipWithError(description ? description->c_str() : "encoding failed");
    } catch (std::exception const& e) {
        state.SkipWithError(e.what());
    }
}

void PairedClip(benchmark::State& state, char const* name, VideoCodec codec, bool async, std::int64_t frames) {
    for (auto _ : state) {
        Direct direct(codec);
        auto clip = MakeRefCounted<ClipStream>(frames);
        auto stream = OpenStream(codec, async, clip);
        if (!direct.ok || !stream) {
            state.SkipWithError("cannot open the encoders");
            return;
        }
        // Untimed warm-up, so that neither side's time holds its encoder's
        // start: the stream's first packet (the frames the reorder buffer
        // fills with), and as many frames directly.
        bool ok = static_cast<bool>(stream->GetNextData());
        std::int64_t const warm = clip->HandedOut();
        for (std::int64_t n = 0; n < warm && ok; ++n)
            ok = direct.Encode(*Frames()[static_cast<std::size_t>(n % Pictures)], n);
        std::int64_t streamPackets = 1;
        auto const viaDirect = [&] {
            for (std::int64_t n = warm; n < frames && ok; ++n)
                ok = direct.Encode(*Frames()[static_cast<std::size_t>(n % Pictures)], n);
            ok = ok && direct.encoder.Flush();
        };
        auto const viaStream = [&] {
            while (stream->GetNextData())
                ++streamPackets;
        };
        bool const directFirst = g_ratios[name].size() % 2 == 0;
        Measured first = Measure([&] { directFirst ? viaDirect() : viaStream(); });
        Measured second = Measure([&] { directFirst ? viaStream() : viaDirect(); });
        Measured const& d = directFirst ? first : second;
        Measured const& t = directFirst ? second : first;
        if (!ok || direct.encoder.Packets() != frames || streamPackets != frames) {
            state.SkipWithError("a packet is missing");
            return;
        }
        double const timed = double(frames - warm);
        state.SetIterationTime(t.wall);
        state.counters["direct fps"] = timed / d.wall;
        state.counters["stream fps"] = timed / t.wall;
        state.counters["wall ratio"] = t.wall / d.wall;
        state.counters["cpu ratio"] = t.cpu / d.cpu;
        g_ratios[name].push_back({t.wall / d.wall, t.cpu / d.cpu, d.cpu * 1000 / timed});
    }
}

struct Spread {
    double median, low, high;
};

Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t const m = values.size() / 2;
    double const median = values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
    return {median, values.front(), values.back()};
}

void PrintRatios() {
    std::printf("\nstream encoder / direct libavcodec, per repetition (1.000 = no overhead)\n");
    std::printf("%-12s %5s  %-26s  %-26s  %s\n", "case", "reps", "wall: median [range]", "cpu: median [range]",
                "direct cpu ms/frame (median)");
    for (auto const& [name, ratios] : g_ratios) {
        std::vector<double> walls, cpus, directCpu;
        for (Ratio const& r : ratios) {
            walls.push_back(r.wall);
            cpus.push_back(r.cpu);
            directCpu.push_back(r.directCpuMs);
        }
        Spread const w = SpreadOf(walls), c = SpreadOf(cpus);
        std::printf("%-12s %5zu  %.3f [%.3f .. %.3f]     %.3f [%.3f .. %.3f]     %.1f\n", name.c_str(), ratios.size(),
                    w.median, w.low, w.high, c.median, c.low, c.high, SpreadOf(directCpu).median);
    }
}

} // namespace

// The frame-to-sample copy that the stream path adds per frame, alone: a
// bound on its share of the overhead that machine load cannot blur.
void ConvertFrame(benchmark::State& state) {
    WMF::MFMediaType type = WMF::MFMediaType::Create();
    type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type.SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    type.SetInt64(MF_MT_FRAME_SIZE, (std::uint64_t{W} << 32) | H);
    type.SetInt(MF_MT_DEFAULT_STRIDE, W);
    auto const converter = WMF::MF2FF::Video2MFSample::Create(type);
    std::int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(converter->Convert(Frames()[static_cast<std::size_t>(n++ % Pictures)]));
    state.SetBytesProcessed(state.iterations() * std::int64_t{converter->GetSampleSize()});
}
BENCHMARK(ConvertFrame)->Unit(benchmark::kMicrosecond);

// One clip per repetition: the warm-up (about 34 frames) and then 120
// timed H.264 frames or 40 timed HEVC frames.
BENCHMARK_CAPTURE(Paired, H264Sync, "H264Sync", VideoCodec::H264, false, 154)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, H264Async, "H264Async", VideoCodec::H264, true, 154)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, HevcSync, "HevcSync", VideoCodec::HEVC, false, 74)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Paired, HevcAsync, "HevcAsync", VideoCodec::HEVC, true, 74)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    MFStandIn::RegisterSystemEncoderTransforms();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintRatios();
    return 0;
}
