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
// The two paths are paired rounds (bench/Paired/PairedRatios.h): after an
// untimed call of each, every round runs both, the first one alternating, so
// the plug-in's overhead over the direct path is taken per round, where both
// saw the same machine load. Printed after the run: the median and range of
// that overhead in process CPU time and in wall time (9 rounds unless told).
//
//   ./build/bench/Audio/AudioBench [--paired_rounds=N]
#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"
#include "Proc/Codecs/Tarnel/TarnelAudio.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MFEncoders.h>

#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/EffectFactory.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include "Paired/PairedRatios.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
namespace WMF = Orvane::Proc::MediaFoundation;
using Orvane::Bench::Clock;
using Orvane::Bench::PairedRounds;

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

// The rounds of the run, for the summary after it.
struct AudioRounds {
    PairedRounds rounds;
    std::size_t plugin = 0;
    std::size_t direct = 0;
};
std::optional<AudioRounds> g_result;

void PairedAudio(benchmark::State& state) {
    AudioRounds r;
    r.plugin = r.rounds.Add("plug-in", PluginPath);
    r.direct = r.rounds.Add("direct", DirectPath);
    r.rounds.WarmUp();
    for (auto _ : state)
        r.rounds.Round();
    r.rounds.SetOverheadCounters(state, "plug-in overhead %", r.plugin, r.direct);
    state.counters["x realtime direct"] = kSeconds / r.rounds.MedianSeconds(r.direct, Clock::Wall);
    state.counters["x realtime plugin"] = kSeconds / r.rounds.MedianSeconds(r.plugin, Clock::Wall);
    g_result = std::move(r);
}

void RegisterAll(int rounds) {
    benchmark::RegisterBenchmark("PairedAudio", PairedAudio)
        ->Iterations(rounds)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void PrintSummary() {
    if (!g_result)
        return;
    std::printf("\nAudio stream encoder vs direct libswresample + libavcodec aac, %d s of 48 kHz fltp stereo a round:\n",
                kSeconds);
    g_result->rounds.PrintOverhead("PairedAudio", g_result->plugin, g_result->direct);
}

} // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    MFStandIn::RegisterSystemEncoderTransforms();
    Input();
    int const status = Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintSummary, 9);
    if (status != 0)
        return status;
    return g_bytes > 0 ? 0 : 1;
}
