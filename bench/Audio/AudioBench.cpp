// The audio stream encoder (resampling, re-framing, the AAC transform, packet
// handling) against libswresample and libavcodec's AAC encoder called
// directly with the same settings, on 60 s of 48 kHz float planar stereo in
// the 1024-sample frames decoders hand out.
//
// Both paths do the same work: the platform's AAC encoder takes 16-bit PCM,
// so the direct path converts float planar to 16-bit interleaved with
// libswresample, gathers 1024-sample frames and hands them to the encoder as
// planar float (what the transform does inside), 128 kbit/s AAC-LC. The
// plug-in path also opens its transform every run.
//
// The paths take turns, the first one alternating from round to round, and
// each call is timed in wall time and in the process's CPU time; the ratio
// plug-in / direct is taken per round, so both sides of a ratio saw the same
// machine load. Printed: median and range of those ratios.
//
//   ./build/bench/Audio/AudioBench [--rounds=N]
#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"
#include "Proc/Codecs/Tarnel/TarnelAudio.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MFEncoders.h>

#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/EffectFactory.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
namespace WMF = Orvane::Proc::MediaFoundation;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;
constexpr int kFrame = 1024;
constexpr std::int64_t kBitrate = 128000;
Conf::SampleInfo const kInput(Conf::SAMPLE_FMT_FLTP, kRate, Conf::CH_LAYOUT_STEREO);

// 60 s of two tones, one per channel, prepared once.
std::vector<boost::intrusive_ptr<IDataAudio>> const& Input() {
    static std::vector<boost::intrusive_ptr<IDataAudio>> const frames = [] {
        std::vector<boost::intrusive_ptr<IDataAudio>> out;
        for (int start = 0; start < kRate * kSeconds; start += kFrame) {
            auto frame = CreateDataAudio(kInput, kFrame);
            for (int c = 0; c < kChannels; ++c) {
                auto* plane = reinterpret_cast<float*>(frame->GetPlane(c));
                for (int i = 0; i < kFrame; ++i)
                    plane[i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * (440.0 + 330.0 * c) *
                                                                  (start + i) / kRate));
            }
            frame->SetTimestamp(std::int64_t{start} * 1'000'000 / kRate);
            frame->SetDuration(std::int64_t{start + kFrame} * 1'000'000 / kRate - frame->GetTimestamp());
            out.push_back(frame);
        }
        return out;
    }();
    return frames;
}

WMF::MF2FF::EncoderInfo AacTransform() {
    for (auto const& info : WMF::MF2FF::GetEncoderInfoList(Orvane::MediaType::Audio))
        if (IsEqualGUID(info.GetClassID(), MFStandIn::CLSID_StandInAACEncoderMFT))
            return info;
    std::fprintf(stderr, "AAC transform not registered\n");
    std::abort();
}

// Bytes of AAC made; keeps the optimiser from dropping either path.
std::int64_t g_bytes = 0;

void PluginPath() {
    auto format = Proc::Testing::MakeAudioFormat("aac", kInput);
    format->SetBitrate(kBitrate);
    auto parent = MakeRefCounted<Proc::Testing::FrameStreamAudio>(format, Input());
    auto const factory = CreateEffectFactory();
    auto stream = Codec::CreateStreamEncoderAudio(
        parent, std::make_unique<Codec::MediaFoundation::EncoderAudio>(format, AacTransform(), nullptr, factory),
        factory);
    while (auto packet = stream->GetNextData())
        g_bytes += packet->GetSize();
}

void DirectPath() {
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &stereo, AV_SAMPLE_FMT_FLTP, kRate, 0, nullptr);
    swr_init(swr);

    AVCodec const* codec = avcodec_find_encoder_by_name("aac");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    av_channel_layout_copy(&ctx->ch_layout, &stereo);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = kRate;
    ctx->time_base = {1, kRate};
    ctx->bit_rate = kBitrate;
    ctx->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        std::fprintf(stderr, "cannot open the AAC encoder\n");
        std::abort();
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = kFrame;
    frame->sample_rate = kRate;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();

    std::vector<std::int16_t> pcm;  // interleaved, not yet encoded
    std::vector<std::int16_t> converted(static_cast<std::size_t>(kFrame) * 2 * kChannels);
    std::int64_t pts = 0;
    auto encode = [&](int samples) {
        av_frame_make_writable(frame);
        frame->nb_samples = samples;
        for (int c = 0; c < kChannels; ++c) {
            auto* dst = reinterpret_cast<float*>(frame->extended_data[c]);
            for (int i = 0; i < samples; ++i)
                dst[i] = static_cast<float>(pcm[static_cast<std::size_t>(i) * kChannels + c]) * (1.0f / 32768.0f);
        }
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(samples) * kChannels);
        frame->pts = pts;
        pts += samples;
        avcodec_send_frame(ctx, frame);
        while (avcodec_receive_packet(ctx, packet) == 0) {
            g_bytes += packet->size;
            av_packet_unref(packet);
        }
    };
    auto convert = [&](std::uint8_t const** in, int count) {
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(converted.data());
        int const n = swr_convert(swr, &out, kFrame * 2, in, count);
        if (n > 0)
            pcm.insert(pcm.end(), converted.begin(), converted.begin() + static_cast<std::ptrdiff_t>(n) * kChannels);
    };
    for (auto const& input : Input()) {
        std::uint8_t const* planes[kChannels] = {input->GetPlane(0), input->GetPlane(1)};
        convert(planes, input->GetSampleCount());
        while (pcm.size() >= static_cast<std::size_t>(kFrame) * kChannels)
            encode(kFrame);
    }
    convert(nullptr, 0);
    if (!pcm.empty())
        encode(static_cast<int>(pcm.size() / kChannels));
    avcodec_send_frame(ctx, nullptr);
    while (avcodec_receive_packet(ctx, packet) == 0) {
        g_bytes += packet->size;
        av_packet_unref(packet);
    }

    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    swr_free(&swr);
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Timed {
    double cpu = 0;
    double wall = 0;
};

Timed TimeOnce(void (*path)()) {
    double const cpu = ProcessCpuSeconds();
    double const wall = WallSeconds();
    path();
    return {ProcessCpuSeconds() - cpu, WallSeconds() - wall};
}

// Per-round ratios plug-in / direct.
std::vector<double> g_cpuRatios;
std::vector<double> g_wallRatios;
std::vector<double> g_pluginWall;
std::vector<double> g_directWall;

void Round(bool pluginFirst) {
    Timed plugin, direct;
    if (pluginFirst) {
        plugin = TimeOnce(PluginPath);
        direct = TimeOnce(DirectPath);
    } else {
        direct = TimeOnce(DirectPath);
        plugin = TimeOnce(PluginPath);
    }
    g_cpuRatios.push_back(plugin.cpu / direct.cpu);
    g_wallRatios.push_back(plugin.wall / direct.wall);
    g_pluginWall.push_back(plugin.wall);
    g_directWall.push_back(direct.wall);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t const n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void PairedAudio(benchmark::State& state) {
    PluginPath();  // warm-up: first touches, lazy set-up
    DirectPath();
    bool pluginFirst = true;
    for (auto _ : state) {
        Round(pluginFirst);
        pluginFirst = !pluginFirst;
    }
    state.counters["plugin/direct cpu"] = Median(g_cpuRatios);
    state.counters["plugin/direct wall"] = Median(g_wallRatios);
    state.counters["x realtime direct"] = kSeconds / Median(g_directWall);
    state.counters["x realtime plugin"] = kSeconds / Median(g_pluginWall);
}

int TakeRounds(int& argc, char** argv, int fallback) {
    int rounds = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return rounds;
}

void PrintRatio(char const* clock, std::vector<double> const& ratios) {
    auto const [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    double const median = Median(ratios);
    std::printf("  %-4s plug-in / direct  median %.4f (%+.2f %%)  range [%.4f, %.4f]\n", clock, median,
                (median - 1) * 100, *low, *high);
}

} // namespace

int main(int argc, char** argv) {
    int const rounds = TakeRounds(argc, argv, 9);
    av_log_set_level(AV_LOG_ERROR);
    MFStandIn::RegisterSystemEncoderTransforms();
    Input();
    benchmark::RegisterBenchmark("PairedAudio", PairedAudio)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_cpuRatios.empty()) {
        std::printf("Audio stream encoder vs direct libswresample + libavcodec aac, %d s of 48 kHz fltp stereo, "
                    "%zu interleaved rounds:\n",
                    kSeconds, g_cpuRatios.size());
        PrintRatio("cpu", g_cpuRatios);
        PrintRatio("wall", g_wallRatios);
    }
    return g_bytes > 0 ? 0 : 1;
}
