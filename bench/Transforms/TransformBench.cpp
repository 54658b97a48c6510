// Encoding speed of the encoder transforms against libavcodec called directly
// with the same encoder and settings, at 1280x720 for video and 48 kHz stereo
// for AAC. Every benchmark feeds the same prepared pictures (or PCM); the
// direct runs copy them into an AVFrame as a direct caller has to, the
// transform runs hand prepared samples to ProcessInput.
//
// Direct*, Sync* and Async* give each path's own rate (fps, x realtime). The
// transforms' overhead comes from the Paired* runs only: the direct encoder,
// the synchronous and the asynchronous transform (for AAC the one transform)
// take turns in interleaved rounds (one second of media per turn), and the
// program prints, per codec, the median and range of the per-round overheads
// in process CPU time and in wall time: each transform over the direct calls,
// and the asynchronous transform over the synchronous one. Unpaired figures
// swing by several percent on a shared machine; paired ones hold.
//
//   TransformBench --benchmark_filter=Paired --paired_rounds=21
#include <MFEncoderTransforms.h>

#include "Paired/PairedRatios.h"
#include "Platform/MediaFoundation/Transforms/LibavAacEncoder.h"
#include "bench/Common/DirectVideoEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

using Microsoft::WRL::ComPtr;
using Orvane::Bench::PairedResult;
using Orvane::Bench::PairedResults;
using Orvane::Bench::PairedRounds;

namespace {

constexpr int W = 1280, H = 720, Fps = 30, Bitrate = 4000000, Gop = 60;
constexpr int Pictures = 16;
constexpr LONGLONG FrameTime = 10000000 / Fps;

enum class Codec { H264, HEVC };

// H.264 takes NV12 as it is; libx265 takes planar chroma only, so HEVC is fed
// I420 on both paths (neither has to split chroma).
bool IsNv12(Codec c) { return c == Codec::H264; }

std::vector<std::vector<uint8_t>> const& SourcePictures(Codec codec) {
    static std::map<Codec, std::vector<std::vector<uint8_t>>> cache;
    auto& pics = cache[codec];
    if (!pics.empty())
        return pics;
    for (int n = 0; n < Pictures; ++n) {
        std::vector<uint8_t> p(size_t(W) * H * 3 / 2);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                p[size_t(y) * W + x] = uint8_t(16 + (x + 2 * y + 6 * n) % 200 + ((x / 64 + y / 64 + n) % 2) * 20);
        uint8_t* c = p.data() + size_t(W) * H;
        for (int y = 0; y < H / 2; ++y)
            for (int x = 0; x < W / 2; ++x) {
                uint8_t const cb = uint8_t(60 + (x + n * 4) % 128), cr = uint8_t(60 + (y + n * 2) % 128);
                size_t const i = size_t(y) * (W / 2) + x;
                if (IsNv12(codec)) {
                    c[2 * i] = cb;
                    c[2 * i + 1] = cr;
                } else {
                    c[i] = cb;
                    c[size_t(W) * H / 4 + i] = cr;
                }
            }
        pics.push_back(std::move(p));
    }
    return pics;
}

// --- libavcodec called directly ------------------------------------------------

// An encoder's context, frame and packet, freed together.
struct LibavHandles {
    LibavHandles() = default;
    LibavHandles(LibavHandles const&) = delete;
    LibavHandles& operator=(LibavHandles const&) = delete;
    ~LibavHandles() {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
};

// libavcodec's encoder with the settings the transforms use, fed the
// prepared pictures.
struct Direct {
    explicit Direct(Codec c)
        : codec(c),
          encoder({c == Codec::HEVC, W, H, Fps, Bitrate, Gop, IsNv12(c) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P}),
          ok(encoder.IsOpen()) {}
    // Encodes one picture; the packets' sizes add up in `bytes`.
    bool Encode(uint8_t const* src, int64_t n) {
        AVFrame* frame = encoder.Frame();
        av_image_copy_plane(frame->data[0], frame->linesize[0], src, W, W, H);
        if (IsNv12(codec)) {
            av_image_copy_plane(frame->data[1], frame->linesize[1], src + W * H, W, W, H / 2);
        } else {
            av_image_copy_plane(frame->data[1], frame->linesize[1], src + W * H, W / 2, W / 2, H / 2);
            av_image_copy_plane(frame->data[2], frame->linesize[2], src + W * H * 5 / 4, W / 2, W / 2, H / 2);
        }
        bool const sent = encoder.Send(n);
        bytes = encoder.Bytes();
        return sent;
    }
    Codec codec;
    Bench::DirectVideoEncoder encoder;
    bool ok;
    int64_t bytes = 0;
};

void VideoCounters(benchmark::State& state, int64_t frames, int64_t bytes) {
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["kbit/s"] = double(bytes) * 8 * Fps / 1000 / double(frames ? frames : 1);
}

void DirectVideo(benchmark::State& state, Codec codec) {
    Direct direct(codec);
    if (!direct.ok) {
        state.SkipWithError("cannot open the encoder");
        return;
    }
    auto const& pics = SourcePictures(codec);
    int64_t n = 0;
    for (auto _ : state) {
        bool const sent = direct.Encode(pics[n % Pictures].data(), n);
        ++n;
        if (!sent) {
            state.SkipWithError("send_frame failed");
            break;
        }
    }
    VideoCounters(state, n, direct.bytes);
}

// --- The transforms --------------------------------------------------------------

ComPtr<IMFSample> SampleOf(std::vector<uint8_t> const& data) {
    ComPtr<IMFSample> s;
    ComPtr<IMFMediaBuffer> b;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    MFCreateMemoryBuffer(DWORD(data.size()), b.ReleaseAndGetAddressOf());
    BYTE* bytes = nullptr;
    b->Lock(&bytes, nullptr, nullptr);
    std::memcpy(bytes, data.data(), data.size());
    b->Unlock();
    b->SetCurrentLength(DWORD(data.size()));
    s->AddBuffer(b.Get());
    return s;
}

std::vector<ComPtr<IMFSample>> SamplesOf(std::vector<std::vector<uint8_t>> const& pictures) {
    std::vector<ComPtr<IMFSample>> samples;
    for (auto const& p : pictures)
        samples.push_back(SampleOf(p));
    return samples;
}

// Picture n of the stream: the prepared samples round-robin, timed as frame n.
IMFSample* VideoInput(std::vector<ComPtr<IMFSample>> const& inputs, int64_t n) {
    IMFSample* in = inputs[n % Pictures].Get();
    in->SetSampleTime(n * FrameTime);
    in->SetSampleDuration(FrameTime);
    return in;
}

// The caller's output sample of a synchronous transform, as large as the
// transform asks for.
ComPtr<IMFSample> OutputSampleFor(IMFTransform* t) {
    MFT_OUTPUT_STREAM_INFO info{};
    t->GetOutputStreamInfo(0, &info);
    ComPtr<IMFSample> output;
    ComPtr<IMFMediaBuffer> buffer;
    MFCreateSample(output.ReleaseAndGetAddressOf());
    MFCreateMemoryBuffer(info.cbSize, buffer.ReleaseAndGetAddressOf());
    output->AddBuffer(buffer.Get());
    return output;
}

int64_t SampleBytes(IMFSample* s) {
    DWORD length = 0;
    s->GetTotalLength(&length);
    return length;
}

// Takes every packet a synchronous transform has ready into `output`;
// returns their bytes and counts them in `packets`.
int64_t TakeOutputs(IMFTransform* t, IMFSample* output, int64_t* packets = nullptr) {
    int64_t bytes = 0;
    for (;;) {
        MFT_OUTPUT_DATA_BUFFER out{};
        out.pSample = output;
        DWORD status = 0;
        if (t->ProcessOutput(0, 1, &out, &status) != S_OK)
            return bytes;
        bytes += SampleBytes(output);
        if (packets != nullptr)
            ++*packets;
    }
}

// Runs an asynchronous transform as an event-driven client does: blocks on
// the event generator, feeds on need-input (frame `fed`, then the next), pulls
// on have-output. A request that comes once the frames allowed are in is kept
// for the next run, since the transform asks again only once it is answered.
struct AsyncClient {
    IMFTransform* t = nullptr;
    IMFMediaEventGenerator* events = nullptr;
    std::vector<ComPtr<IMFSample>> const* inputs = nullptr;
    int64_t fed = 0;
    int64_t packets = 0;
    int64_t bytes = 0;
    bool requested = false;

    // Runs until `outputs` packets are out in all and at least `minFed`
    // frames are in, feeding no more than `maxFed` frames in all. Returns what
    // failed, or null.
    char const* Run(int64_t outputs, int64_t minFed, int64_t maxFed) {
        while (packets < outputs || fed < minFed) {
            if (requested && fed < maxFed) {
                // The same sample object may still be in the transform's
                // hands, so samples are taken round-robin.
                if (FAILED(t->ProcessInput(0, VideoInput(*inputs, fed++), 0)))
                    return "ProcessInput failed";
                requested = false;
                continue;
            }
            ComPtr<IMFMediaEvent> event;
            if (FAILED(events->GetEvent(0, event.ReleaseAndGetAddressOf())))
                return "GetEvent failed";
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            if (type == METransformNeedInput) {
                requested = true;
            } else if (type == METransformHaveOutput) {
                MFT_OUTPUT_DATA_BUFFER out{};
                DWORD status = 0;
                if (SUCCEEDED(t->ProcessOutput(0, 1, &out, &status))) {
                    ComPtr<IMFSample> handedOver;
                    handedOver.Attach(out.pSample);
                    bytes += SampleBytes(handedOver.Get());
                    ++packets;
                }
            }
        }
        return nullptr;
    }
};

ComPtr<IMFTransform> OpenVideoTransform(Codec codec, bool async) {
    CLSID const& clsid = codec == Codec::H264
                             ? (async ? MFStandIn::CLSID_StandInH264AsyncEncoderMFT : MFStandIn::CLSID_StandInH264EncoderMFT)
                             : (async ? MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT : MFStandIn::CLSID_StandInHEVCEncoderMFT);
    ComPtr<IMFTransform> t;
    if (FAILED(MFStandIn::CreateSystemEncoderTransform(clsid, IID_PPV_ARGS(t.ReleaseAndGetAddressOf()))))
        return {};
    if (async) {
        ComPtr<IMFAttributes> attrs;
        t->GetAttributes(attrs.ReleaseAndGetAddressOf());
        attrs->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
    }
    ComPtr<IMFMediaType> out, in;
    MFCreateMediaType(out.ReleaseAndGetAddressOf());
    out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    out->SetGUID(MF_MT_SUBTYPE, codec == Codec::H264 ? MFVideoFormat_H264 : MFVideoFormat_HEVC);
    MFSetAttributeSize(out.Get(), MF_MT_FRAME_SIZE, W, H);
    MFSetAttributeRatio(out.Get(), MF_MT_FRAME_RATE, Fps, 1);
    out->SetUINT32(MF_MT_AVG_BITRATE, Bitrate);
    out->SetUINT32(MF_MT_MAX_KEYFRAME_SPACING, Gop);
    MFCreateMediaType(in.ReleaseAndGetAddressOf());
    in->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    in->SetGUID(MF_MT_SUBTYPE, IsNv12(codec) ? MFVideoFormat_NV12 : MFVideoFormat_IYUV);
    MFSetAttributeSize(in.Get(), MF_MT_FRAME_SIZE, W, H);
    MFSetAttributeRatio(in.Get(), MF_MT_FRAME_RATE, Fps, 1);
    if (FAILED(t->SetOutputType(0, out.Get(), 0)) || FAILED(t->SetInputType(0, in.Get(), 0)) ||
        FAILED(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0)) ||
        FAILED(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0)))
        return {};
    return t;
}

void SyncVideo(benchmark::State& state, Codec codec) {
    ComPtr<IMFTransform> t = OpenVideoTransform(codec, false);
    if (!t) {
        state.SkipWithError("cannot open the transform");
        return;
    }
    std::vector<ComPtr<IMFSample>> const inputs = SamplesOf(SourcePictures(codec));
    ComPtr<IMFSample> const output = OutputSampleFor(t.Get());
    int64_t n = 0, bytes = 0;
    for (auto _ : state) {
        if (FAILED(t->ProcessInput(0, VideoInput(inputs, n++), 0))) {
            state.SkipWithError("ProcessInput failed");
            break;
        }
        bytes += TakeOutputs(t.Get(), output.Get());
    }
    VideoCounters(state, n, bytes);
}

// One iteration is one packet out.
void AsyncVideo(benchmark::State& state, Codec codec) {
    ComPtr<IMFTransform> t = OpenVideoTransform(codec, true);
    ComPtr<IMFMediaEventGenerator> events;
    if (!t || FAILED(t.As(&events))) {
        state.SkipWithError("cannot open the transform");
        return;
    }
    std::vector<ComPtr<IMFSample>> const inputs = SamplesOf(SourcePictures(codec));
    AsyncClient client{t.Get(), events.Get(), &inputs};
    for (auto _ : state) {
        if (char const* failed = client.Run(client.packets + 1, 0, INT64_MAX)) {
            state.SkipWithError(failed);
            return;
        }
    }
    VideoCounters(state, client.packets, client.bytes);
}

// --- AAC: one iteration is one second of 48 kHz stereo -------------------------

constexpr int Rate = 48000, Channels = 2, ChunkFrames = 4800;

std::vector<int16_t> const& Tone() {
    static std::vector<int16_t> pcm = [] {
        std::vector<int16_t> p(size_t(Rate) * Channels);
        for (int i = 0; i < Rate; ++i)
            for (int c = 0; c < Channels; ++c)
                p[size_t(i) * Channels + c] = int16_t(10000 * std::sin(2 * 3.14159265 * (440 + 220 * c) * i / Rate));
        return p;
    }();
    return pcm;
}

// libavcodec's AAC encoder with the transform's settings. A direct caller
// converts 16-bit interleaved PCM to planar float too.
struct DirectAacEncoder : LibavHandles {
    DirectAacEncoder() {
        AVCodec const* enc = avcodec_find_encoder_by_name("aac");
        ctx = avcodec_alloc_context3(enc);
        AVChannelLayout const stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&ctx->ch_layout, &stereo);
        ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx->sample_rate = Rate;
        ctx->time_base = {1, Rate};
        ctx->bit_rate = 128000;
        ctx->profile = FF_PROFILE_AAC_LOW;
        ok = avcodec_open2(ctx, enc, nullptr) >= 0;
        frame = av_frame_alloc();
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = 1024;
        av_channel_layout_copy(&frame->ch_layout, &stereo);
        av_frame_get_buffer(frame, 0);
        pkt = av_packet_alloc();
    }
    // One second of samples, as the transform gets them: a frame left part
    // full waits for the next second.
    bool EncodeSecond() {
        auto const& pcm = Tone();
        for (int at = 0; at < Rate;) {
            if (held == 0)
                av_frame_make_writable(frame);
            int const take = std::min(1024 - held, Rate - at);
            for (int c = 0; c < Channels; ++c) {
                auto* dst = reinterpret_cast<float*>(frame->extended_data[c]) + held;
                for (int i = 0; i < take; ++i)
                    dst[i] = pcm[size_t(at + i) * Channels + c] * (1.0f / 32768.0f);
            }
            held += take;
            at += take;
            if (held < 1024)
                break;
            held = 0;
            frame->pts = pts;
            pts += 1024;
            if (avcodec_send_frame(ctx, frame) < 0)
                return false;
            while (avcodec_receive_packet(ctx, pkt) == 0)
                av_packet_unref(pkt);
        }
        return true;
    }
    int held = 0;
    int64_t pts = 0;
    bool ok = false;
};

// The AAC transform fed one second of PCM in 100 ms samples.
struct SyncAacTransform {
    SyncAacTransform() {
        MFStandIn::CreateSystemEncoderTransform(MFStandIn::CLSID_StandInAACEncoderMFT,
                                                IID_PPV_ARGS(t.ReleaseAndGetAddressOf()));
        ComPtr<IMFMediaType> in, out;
        if (t)
            t->GetInputAvailableType(0, 4, in.ReleaseAndGetAddressOf()); // 48000 Hz, 2 channels
        if (!t || !in || FAILED(t->SetInputType(0, in.Get(), 0)) ||
            FAILED(t->GetOutputAvailableType(0, 1, out.ReleaseAndGetAddressOf())) ||
            FAILED(t->SetOutputType(0, out.Get(), 0))) // 16000 bytes per second
            return;
        auto const& pcm = Tone();
        for (int at = 0; at + ChunkFrames <= Rate; at += ChunkFrames)
            chunks.push_back(SampleOf(std::vector<uint8_t>(
                reinterpret_cast<uint8_t const*>(pcm.data() + size_t(at) * Channels),
                reinterpret_cast<uint8_t const*>(pcm.data() + size_t(at + ChunkFrames) * Channels))));
        output = OutputSampleFor(t.Get());
        ok = true;
    }
    bool EncodeSecond() {
        for (auto const& chunk : chunks) {
            if (FAILED(t->ProcessInput(0, chunk.Get(), 0)))
                return false;
            TakeOutputs(t.Get(), output.Get());
        }
        return true;
    }
    ComPtr<IMFTransform> t;
    std::vector<ComPtr<IMFSample>> chunks;
    ComPtr<IMFSample> output;
    bool ok = false;
};

template <class Encoder>
void Aac(benchmark::State& state) {
    Encoder encoder;
    if (!encoder.ok) {
        state.SkipWithError("cannot open the encoder");
        return;
    }
    for (auto _ : state) {
        if (!encoder.EncodeSecond()) {
            state.SkipWithError("encoding failed");
            return;
        }
    }
    state.counters["x realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// --- Paired: direct and transform in interleaved rounds ----------------------------

// Runs the rounds (one per iteration) and keeps them under the benchmark's
// name; the paths report failure through `failed`.
void RunPaired(benchmark::State& state, std::string const& name, PairedResult r, bool const& failed) {
    r.rounds.WarmUp();
    for (auto _ : state) {
        r.rounds.Round();
        if (failed) {
            state.SkipWithError("encoding failed");
            return;
        }
    }
    for (auto const& [a, b] : r.comparisons)
        r.rounds.SetOverheadCounters(state, r.rounds.Name(a) + " over " + r.rounds.Name(b) + " %", a, b);
    PairedResults().insert_or_assign(name, std::move(r));
}

// One turn is `frames` frames through each path, each path carrying on with
// its own stream from round to round. One second a turn is the steady state
// of a stream; one frame a turn is a transform that shares the machine frame
// by frame with other heavy work, so that its threads start each frame cold.
// Every path takes `frames` frames a turn and ends it with every packet out
// but those of the frames x265 holds for its frame threads (as many on every
// path, so each carries the same work over into the next turn): the
// asynchronous transform gets no frames ahead of its turn, so that it does
// not encode them in another path's time.
void PairedVideo(benchmark::State& state, std::string const& name, Codec codec, int frames) {
    auto direct = std::make_shared<Direct>(codec);
    ComPtr<IMFTransform> sync = OpenVideoTransform(codec, false);
    ComPtr<IMFTransform> async = OpenVideoTransform(codec, true);
    ComPtr<IMFMediaEventGenerator> events;
    if (!direct->ok || !sync || !async || FAILED(async.As(&events))) {
        state.SkipWithError("cannot open the encoders");
        return;
    }
    auto const& pics = SourcePictures(codec);
    auto inputs = std::make_shared<std::vector<ComPtr<IMFSample>>>(SamplesOf(pics));
    ComPtr<IMFSample> const output = OutputSampleFor(sync.Get());
    auto failed = std::make_shared<bool>(false);
    auto directFrames = std::make_shared<int64_t>(0);
    auto syncFrames = std::make_shared<int64_t>(0);
    auto syncPackets = std::make_shared<int64_t>(0);
    auto asyncClient = std::make_shared<AsyncClient>(AsyncClient{async.Get(), events.Get(), inputs.get()});
    PairedResult r;
    size_t const directPath = r.rounds.Add("direct", [=, &pics] {
        for (int k = 0; k < frames && !*failed; ++k, ++*directFrames)
            *failed = !direct->Encode(pics[*directFrames % Pictures].data(), *directFrames);
    });
    size_t const syncPath = r.rounds.Add("sync", [=] {
        for (int k = 0; k < frames && !*failed; ++k, ++*syncFrames) {
            if (FAILED(sync->ProcessInput(0, VideoInput(*inputs, *syncFrames), 0)))
                *failed = true;
            else
                TakeOutputs(sync.Get(), output.Get(), syncPackets.get());
        }
    });
    // The warm-up runs the sync path first, so the frames the encoder holds
    // are known when the async path first runs.
    size_t const asyncPath = r.rounds.Add("async", [=] {
        int64_t const held = *syncFrames - *syncPackets;
        int64_t const in = asyncClient->fed + frames;
        *failed = *failed || asyncClient->Run(in - held, in, in) != nullptr;
    });
    r.comparisons = {{syncPath, directPath}, {asyncPath, directPath}, {asyncPath, syncPath}};
    RunPaired(state, name, std::move(r), *failed);
}

void PairedAac(benchmark::State& state) {
    auto direct = std::make_shared<DirectAacEncoder>();
    auto transform = std::make_shared<SyncAacTransform>();
    if (!direct->ok || !transform->ok) {
        state.SkipWithError("cannot open the encoders");
        return;
    }
    auto failed = std::make_shared<bool>(false);
    PairedResult r;
    size_t const directPath = r.rounds.Add("direct", [=] { *failed = *failed || !direct->EncodeSecond(); });
    size_t const syncPath = r.rounds.Add("sync", [=] { *failed = *failed || !transform->EncodeSecond(); });
    r.comparisons = {{syncPath, directPath}};
    RunPaired(state, "PairedAac", std::move(r), *failed);
}

void RegisterAll(int rounds) {
    benchmark::RegisterBenchmark("DirectVideo/H264", DirectVideo, Codec::H264)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("SyncVideo/H264", SyncVideo, Codec::H264)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("AsyncVideo/H264", AsyncVideo, Codec::H264)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("DirectVideo/HEVC", DirectVideo, Codec::HEVC)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("SyncVideo/HEVC", SyncVideo, Codec::HEVC)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("AsyncVideo/HEVC", AsyncVideo, Codec::HEVC)->UseRealTime()->MinTime(3);
    benchmark::RegisterBenchmark("DirectAac", Aac<DirectAacEncoder>)->UseRealTime()->MinTime(2);
    benchmark::RegisterBenchmark("SyncAac", Aac<SyncAacTransform>)->UseRealTime()->MinTime(2);
    struct Pair {
        char const* name;
        Codec codec;
    };
    for (Pair const& p : {Pair{"PairedVideo/H264", Codec::H264}, Pair{"PairedVideo/HEVC", Codec::HEVC}}) {
        benchmark::RegisterBenchmark(p.name, PairedVideo, std::string(p.name), p.codec, Fps)
            ->Iterations(rounds)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        // As many frames in all as the one-second turns, one at a time. Not
        // for HEVC: x265's frame threads go on with the frames it holds in
        // the other paths' turns, so a one-frame turn times whatever part of
        // that work happens to fall into it.
        if (p.codec == Codec::HEVC)
            continue;
        std::string const byFrame = std::string(p.name) + "_frame_by_frame";
        benchmark::RegisterBenchmark(byFrame.c_str(), PairedVideo, byFrame, p.codec, 1)
            ->Iterations(int64_t(rounds) * Fps)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("PairedAac", PairedAac)->Iterations(rounds)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void PrintPairedTable() {
    if (PairedResults().empty())
        return;
    std::printf("\nTransforms over direct libavcodec and asynchronous over synchronous transform, per round of\n"
                "one second of media (or one frame, for _frame_by_frame): overhead, median [lowest, highest] of\n"
                "the per-round figures\n");
    for (auto const& [name, r] : PairedResults())
        for (auto const& [a, b] : r.comparisons)
            r.rounds.PrintOverhead(name, a, b);
}

} // namespace

int main(int argc, char** argv) {
    return Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintPairedTable);
}
