// Encoding speed of the encoder transforms against libavcodec called directly
// with the same encoder and settings, at 1280x720 for video and 48 kHz stereo
// for AAC. Every benchmark feeds the same prepared pictures (or PCM); the
// direct runs copy them into an AVFrame as a direct caller has to, the
// transform runs hand prepared samples to ProcessInput. After the runs the
// program prints each transform's overhead: its time per frame over the
// direct time per frame, minus one (medians when repeated). The PairedVideo
// runs measure the same overhead frame by frame, alternating the two, which
// holds up better on a loaded machine.
//
//   TransformBench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true

#include <MFEncoderTransforms.h>

#include "Platform/MediaFoundation/Transforms/LibavAacEncoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

using Microsoft::WRL::ComPtr;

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

// libavcodec's encoder with the settings the transforms use.
struct Direct {
    explicit Direct(Codec c) : codec(c) {
        AVCodec const* enc = avcodec_find_encoder_by_name(codec == Codec::H264 ? "libx264" : "libx265");
        ctx = avcodec_alloc_context3(enc);
        ctx->width = W;
        ctx->height = H;
        ctx->pix_fmt = IsNv12(codec) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
        ctx->time_base = {1, Fps};
        ctx->framerate = {Fps, 1};
        ctx->bit_rate = Bitrate;
        ctx->max_b_frames = 0;
        ctx->gop_size = Gop;
        if (codec == Codec::H264)
            ctx->thread_count = 0;
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        if (codec == Codec::HEVC)
            av_opt_set(ctx->priv_data, "x265-params", "log-level=error:bframes=0", 0);
        ok = avcodec_open2(ctx, enc, nullptr) >= 0;
        frame = av_frame_alloc();
        frame->format = ctx->pix_fmt;
        frame->width = W;
        frame->height = H;
        av_frame_get_buffer(frame, 0);
        pkt = av_packet_alloc();
    }
    ~Direct() {
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    // Encodes one picture; the packets' sizes add up in `bytes`.
    bool Encode(uint8_t const* src, int64_t n) {
        av_frame_make_writable(frame);
        av_image_copy_plane(frame->data[0], frame->linesize[0], src, W, W, H);
        if (IsNv12(codec)) {
            av_image_copy_plane(frame->data[1], frame->linesize[1], src + W * H, W, W, H / 2);
        } else {
            av_image_copy_plane(frame->data[1], frame->linesize[1], src + W * H, W / 2, W / 2, H / 2);
            av_image_copy_plane(frame->data[2], frame->linesize[2], src + W * H * 5 / 4, W / 2, W / 2, H / 2);
        }
        frame->pts = n;
        if (avcodec_send_frame(ctx, frame) < 0)
            return false;
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            bytes += pkt->size;
            av_packet_unref(pkt);
        }
        return true;
    }
    Codec codec;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    bool ok = false;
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
// returns their bytes.
int64_t TakeOutputs(IMFTransform* t, IMFSample* output) {
    int64_t bytes = 0;
    for (;;) {
        MFT_OUTPUT_DATA_BUFFER out{};
        out.pSample = output;
        DWORD status = 0;
        if (t->ProcessOutput(0, 1, &out, &status) != S_OK)
            return bytes;
        bytes += SampleBytes(output);
    }
}

// Runs an asynchronous transform as an event-driven client does until one
// packet is out: block on the event generator, feed on need-input (frame
// `fed`, then the next), pull on have-output. Returns what failed, or null;
// the packet's bytes add up in `bytes`.
char const* NextAsyncOutput(IMFTransform* t, IMFMediaEventGenerator* events,
                            std::vector<ComPtr<IMFSample>> const& inputs, int64_t& fed, int64_t& bytes) {
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(events->GetEvent(0, event.ReleaseAndGetAddressOf())))
            return "GetEvent failed";
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        if (type == METransformNeedInput) {
            // The same sample object may still be in the transform's hands,
            // so samples are taken round-robin.
            if (FAILED(t->ProcessInput(0, VideoInput(inputs, fed++), 0)))
                return "ProcessInput failed";
        } else if (type == METransformHaveOutput) {
            MFT_OUTPUT_DATA_BUFFER out{};
            DWORD status = 0;
            if (SUCCEEDED(t->ProcessOutput(0, 1, &out, &status))) {
                ComPtr<IMFSample> handedOver;
                handedOver.Attach(out.pSample);
                bytes += SampleBytes(handedOver.Get());
                return nullptr;
            }
        }
    }
}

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
    int64_t fed = 0, bytes = 0, outputs = 0;
    for (auto _ : state) {
        if (char const* failed = NextAsyncOutput(t.Get(), events.Get(), inputs, fed, bytes)) {
            state.SkipWithError(failed);
            return;
        }
        ++outputs;
    }
    VideoCounters(state, outputs, bytes);
}

// --- Paired: direct and transform frame by frame ----------------------------------

// The machine's load changes faster than separate runs can follow, so this
// one alternates: each iteration encodes one frame directly and the same
// frame through the transform, timing each, so both see the same load. The
// counters give both rates and the overhead.
void PairedVideo(benchmark::State& state, Codec codec, bool async) {
    Direct direct(codec);
    ComPtr<IMFTransform> t = OpenVideoTransform(codec, async);
    ComPtr<IMFMediaEventGenerator> events;
    if (!direct.ok || !t || (async && FAILED(t.As(&events)))) {
        state.SkipWithError("cannot open the encoders");
        return;
    }
    auto const& pics = SourcePictures(codec);
    std::vector<ComPtr<IMFSample>> const inputs = SamplesOf(pics);
    ComPtr<IMFSample> const output = OutputSampleFor(t.Get());

    using Clock = std::chrono::steady_clock;
    auto processCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    int64_t n = 0, fed = 0, bytes = 0;
    auto viaTransform = [&](int64_t n) -> bool {
        if (async)
            return NextAsyncOutput(t.Get(), events.Get(), inputs, fed, bytes) == nullptr;
        if (FAILED(t->ProcessInput(0, VideoInput(inputs, n), 0)))
            return false;
        bytes += TakeOutputs(t.Get(), output.Get());
        return true;
    };
    double directSeconds = 0, transformSeconds = 0, directCpu = 0, transformCpu = 0;
    for (auto _ : state) {
        // Alternate which goes first, so neither always runs on a cache the
        // other warmed or in the other's wake.
        double iteration = 0;
        for (int half = 0; half < 2; ++half) {
            bool const directTurn = (half == 0) == (n % 2 == 0);
            auto const w0 = Clock::now();
            double const c0 = processCpu();
            bool const ok = directTurn ? direct.Encode(pics[n % Pictures].data(), n) : viaTransform(n);
            double const cpu = processCpu() - c0;
            double const wall = std::chrono::duration<double>(Clock::now() - w0).count();
            if (!ok) {
                state.SkipWithError("encoding failed");
                return;
            }
            (directTurn ? directSeconds : transformSeconds) += wall;
            (directTurn ? directCpu : transformCpu) += cpu;
            if (!directTurn)
                iteration = wall;
        }
        ++n;
        state.SetIterationTime(iteration);
    }
    state.counters["direct fps"] = double(n) / directSeconds;
    state.counters["transform fps"] = double(n) / transformSeconds;
    state.counters["overhead %"] = (transformSeconds / directSeconds - 1.0) * 100.0;
    // Processor time of the whole process (all encoder threads) per frame:
    // what each path costs, less sensitive to other load on the machine.
    state.counters["cpu overhead %"] = (transformCpu / directCpu - 1.0) * 100.0;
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

void DirectAac(benchmark::State& state) {
    AVCodec const* enc = avcodec_find_encoder_by_name("aac");
    AVCodecContext* ctx = avcodec_alloc_context3(enc);
    AVChannelLayout const stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&ctx->ch_layout, &stereo);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = Rate;
    ctx->time_base = {1, Rate};
    ctx->bit_rate = 128000;
    ctx->profile = FF_PROFILE_AAC_LOW;
    if (avcodec_open2(ctx, enc, nullptr) < 0) {
        state.SkipWithError("cannot open the encoder");
        avcodec_free_context(&ctx);
        return;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = 1024;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    auto const& pcm = Tone();
    int64_t pts = 0;
    for (auto _ : state) {
        // A direct caller converts 16-bit interleaved PCM to planar float too.
        for (int at = 0; at + 1024 <= Rate; at += 1024) {
            av_frame_make_writable(frame);
            for (int c = 0; c < Channels; ++c) {
                auto* dst = reinterpret_cast<float*>(frame->extended_data[c]);
                for (int i = 0; i < 1024; ++i)
                    dst[i] = pcm[size_t(at + i) * Channels + c] * (1.0f / 32768.0f);
            }
            frame->pts = pts;
            pts += 1024;
            avcodec_send_frame(ctx, frame);
            while (avcodec_receive_packet(ctx, pkt) == 0)
                av_packet_unref(pkt);
        }
    }
    state.counters["x realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

void SyncAac(benchmark::State& state) {
    ComPtr<IMFTransform> t;
    MFStandIn::CreateSystemEncoderTransform(MFStandIn::CLSID_StandInAACEncoderMFT,
                                            IID_PPV_ARGS(t.ReleaseAndGetAddressOf()));
    ComPtr<IMFMediaType> in, out;
    t->GetInputAvailableType(0, 4, in.ReleaseAndGetAddressOf()); // 48000 Hz, 2 channels
    if (!t || !in || FAILED(t->SetInputType(0, in.Get(), 0)) ||
        FAILED(t->GetOutputAvailableType(0, 1, out.ReleaseAndGetAddressOf())) ||
        FAILED(t->SetOutputType(0, out.Get(), 0))) { // 16000 bytes per second
        state.SkipWithError("cannot open the transform");
        return;
    }
    auto const& pcm = Tone();
    std::vector<ComPtr<IMFSample>> chunks;
    for (int at = 0; at + ChunkFrames <= Rate; at += ChunkFrames)
        chunks.push_back(SampleOf(std::vector<uint8_t>(reinterpret_cast<uint8_t const*>(pcm.data() + size_t(at) * Channels),
                                                       reinterpret_cast<uint8_t const*>(pcm.data() + size_t(at + ChunkFrames) * Channels))));
    ComPtr<IMFSample> const output = OutputSampleFor(t.Get());
    for (auto _ : state) {
        for (auto const& chunk : chunks) {
            if (FAILED(t->ProcessInput(0, chunk.Get(), 0))) {
                state.SkipWithError("ProcessInput failed");
                return;
            }
            TakeOutputs(t.Get(), output.Get());
        }
    }
    state.counters["x realtime"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(DirectVideo, H264, Codec::H264)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(SyncVideo, H264, Codec::H264)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(AsyncVideo, H264, Codec::H264)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(DirectVideo, HEVC, Codec::HEVC)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(SyncVideo, HEVC, Codec::HEVC)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(AsyncVideo, HEVC, Codec::HEVC)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(PairedVideo, H264_sync, Codec::H264, false)->UseManualTime()->MinTime(3);
BENCHMARK_CAPTURE(PairedVideo, H264_async, Codec::H264, true)->UseManualTime()->MinTime(3);
BENCHMARK_CAPTURE(PairedVideo, HEVC_sync, Codec::HEVC, false)->UseManualTime()->MinTime(3);
BENCHMARK_CAPTURE(PairedVideo, HEVC_async, Codec::HEVC, true)->UseManualTime()->MinTime(3);
BENCHMARK(DirectAac)->UseRealTime()->MinTime(2);
BENCHMARK(SyncAac)->UseRealTime()->MinTime(2);

// Keeps the time per iteration of every run (the median when repeated).
class OverheadReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (Run const& r : runs) {
            std::string const name = r.run_name.function_name + "/" + r.run_name.args;
            bool const plain = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            bool const median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((plain || median) && !r.error_occurred)
                times[r.run_name.function_name.substr(0, r.run_name.function_name.find('/'))]
                     [r.run_name.function_name.substr(r.run_name.function_name.find('/') + 1)] =
                    r.GetAdjustedRealTime();
            (void)name;
        }
    }
    std::map<std::string, std::map<std::string, double>> times; // kind -> codec -> time per iteration
};

void PrintOverhead(OverheadReporter const& r, char const* kind, char const* direct, char const* codec) {
    auto const d = r.times.find(direct);
    auto const k = r.times.find(kind);
    if (d == r.times.end() || k == r.times.end() || !d->second.count(codec) || !k->second.count(codec))
        return;
    double const overhead = k->second.at(codec) / d->second.at(codec) - 1.0;
    std::printf("overhead %-10s %-5s %+6.2f %%\n", kind, codec, overhead * 100.0);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    OverheadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (char const* codec : {"H264", "HEVC"}) {
        PrintOverhead(reporter, "SyncVideo", "DirectVideo", codec);
        PrintOverhead(reporter, "AsyncVideo", "DirectVideo", codec);
    }
    auto const d = reporter.times.find("DirectAac");
    auto const s = reporter.times.find("SyncAac");
    if (d != reporter.times.end() && s != reporter.times.end())
        std::printf("overhead %-10s %-5s %+6.2f %%\n", "SyncAac", "AAC",
                    (s->second.begin()->second / d->second.begin()->second - 1.0) * 100.0);
    benchmark::Shutdown();
    return 0;
}
