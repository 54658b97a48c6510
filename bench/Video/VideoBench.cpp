// The video stream encoder through the data bridge (frames already NV12, so
// the bridge converts nothing) over the synchronous and over the asynchronous
// transform, against each other and against the same libavcodec encoder
// called directly with the transforms' settings on the same frames: 1280x720
// at 25 fps, 4 Mbit/s, H.264 and HEVC.
//
// Each iteration is one paired round (bench/Paired/PairedRatios.h) of three
// paths on fresh clips: direct, sync and async. Opening the encoders and a
// warm-up (each stream's first packet, which the reorder buffer holds back 33
// frames, and as many frames directly) are not timed; then each path encodes
// the same number of further frames to the end of its clip (the encoder
// drained), the path that goes first changing from round to round, timed in
// wall time and in the whole process's CPU time. Whole clips, not single
// frames, are paired: the asynchronous transforms and x265 go on working on
// other threads after a call returns. The iteration time is the sync stream's
// wall time. After the run the program prints, per codec, each stream's
// overhead over the direct calls and the asynchronous stream's over the
// synchronous one (median and range of the per-round figures, CPU and wall),
// and the direct calls' CPU time per timed frame. 5 rounds unless told.
//
//   VideoBench [--benchmark_filter=H264] [--paired_rounds=N]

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

#include "Paired/PairedRatios.h"
#include "bench/Common/DirectVideoEncoder.h"

#include <mfapi.h>

#include <benchmark/benchmark.h>
#include <boost/exception/get_error_info.hpp>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
namespace WMF = Orvane::Proc::MediaFoundation;
using Orvane::Bench::Clock;
using Orvane::Bench::PairedRounds;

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

    // Ends the clip `more` frames after those handed out so far.
    void EndAfter(std::int64_t more) { m_count = m_next + more; }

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
    std::int64_t m_count;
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
    ::Bench::DirectVideoEncoder encoder;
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

// One stream encoder over a fresh clip: warmed up to its first packet, then
// `timed` frames more to the end of the clip.
class StreamRun {
public:
    StreamRun(VideoCodec codec, bool async, std::int64_t timed)
        : m_clip(MakeRefCounted<ClipStream>(timed + Warm)), m_stream(OpenStream(codec, async, m_clip)), m_timed(timed) {}

    bool Opened() const { return static_cast<bool>(m_stream); }

    // So that the timed part holds no start of the encoder: the first packet,
    // which the reorder buffer holds back until 33 are out (a few more frames
    // than that with an asynchronous transform, which takes frames ahead).
    bool WarmUp() {
        if (!m_stream->GetNextData())
            return false;
        m_packets = 1;
        m_warm = m_clip->HandedOut();
        m_clip->EndAfter(m_timed);
        return true;
    }
    void Encode() {
        while (m_stream->GetNextData())
            ++m_packets;
    }
    // Every frame of the clip came out as a packet.
    bool Complete() const { return m_packets == m_warm + m_timed; }
    std::int64_t WarmFrames() const { return m_warm; }

private:
    // More than any warm-up takes, so that the clip does not end in it.
    static constexpr std::int64_t Warm = 100;

    boost::intrusive_ptr<ClipStream> m_clip;
    boost::intrusive_ptr<IStreamEncoderVideo> m_stream;
    std::int64_t const m_timed;
    std::int64_t m_warm = 0;
    std::int64_t m_packets = 0;
};

// One round of a codec: the direct encoder and the two streams, opened and
// warmed up; each path then encodes `timed` frames to its end.
class Repetition {
public:
    Repetition(VideoCodec codec, std::int64_t timed)
        : m_direct(codec), m_sync(codec, false, timed), m_async(codec, true, timed), m_timed(timed) {}

    bool Opened() const { return m_direct.ok && m_sync.Opened() && m_async.Opened(); }

    // As many frames directly as the synchronous stream's warm-up took.
    void WarmUp() {
        m_ok = m_sync.WarmUp() && m_async.WarmUp();
        m_warm = m_sync.WarmFrames();
        for (std::int64_t n = 0; n < m_warm && m_ok; ++n)
            m_ok = EncodeDirectFrame(n);
    }
    void EncodeDirect() {
        for (std::int64_t n = m_warm; n < m_warm + m_timed && m_ok; ++n)
            m_ok = EncodeDirectFrame(n);
        m_ok = m_ok && m_direct.encoder.Flush();
    }
    void EncodeSync() { m_sync.Encode(); }
    void EncodeAsync() { m_async.Encode(); }

    // Every frame came out as a packet on every path.
    bool Complete() const {
        return m_ok && m_direct.encoder.Packets() == m_warm + m_timed && m_sync.Complete() && m_async.Complete();
    }

private:
    bool EncodeDirectFrame(std::int64_t n) {
        return m_direct.Encode(*Frames()[static_cast<std::size_t>(n % Pictures)], n);
    }

    Direct m_direct;
    StreamRun m_sync;
    StreamRun m_async;
    std::int64_t const m_timed;
    std::int64_t m_warm = 0;
    bool m_ok = false;
};

// A codec's rounds, kept for the table at the end; its three paths work on
// the repetition in hand.
struct PairedCase {
    PairedRounds rounds;
    std::size_t direct = 0;
    std::size_t sync = 0;
    std::size_t async = 0;
    std::unique_ptr<Repetition> current;
    std::int64_t timedFrames = 0;
};

std::map<std::string, PairedCase>& Cases() {
    static std::map<std::string, PairedCase> cases;
    return cases;
}

// One iteration is one repetition: the untimed set-up, then one round of the
// three paths.
void PairedClips(benchmark::State& state, PairedCase& c, VideoCodec codec, std::int64_t timed) {
    c.direct = c.rounds.Add("direct", [&c] { c.current->EncodeDirect(); });
    c.sync = c.rounds.Add("sync", [&c] { c.current->EncodeSync(); });
    c.async = c.rounds.Add("async", [&c] { c.current->EncodeAsync(); });
    c.timedFrames = timed;
    for (auto _ : state) {
        c.current = std::make_unique<Repetition>(codec, timed);
        if (!c.current->Opened()) {
            state.SkipWithError("cannot open the encoders");
            return;
        }
        c.current->WarmUp();
        double const syncWallBefore = c.rounds.TotalSeconds(c.sync, Clock::Wall);
        c.rounds.Round();
        if (!c.current->Complete()) {
            state.SkipWithError("a packet is missing");
            return;
        }
        c.current.reset();
        state.SetIterationTime(c.rounds.TotalSeconds(c.sync, Clock::Wall) - syncWallBefore);
    }
    double const frames = double(timed);
    state.counters["direct fps"] = frames / c.rounds.MedianSeconds(c.direct, Clock::Wall);
    state.counters["sync fps"] = frames / c.rounds.MedianSeconds(c.sync, Clock::Wall);
    state.counters["async fps"] = frames / c.rounds.MedianSeconds(c.async, Clock::Wall);
    c.rounds.SetOverheadCounters(state, "async over sync %", c.async, c.sync);
}

// A failure (an asynchronous transform that stays silent past the event
// budget on a loaded machine, say) ends the case with its message, and the
// case is left out of the table.
void Paired(benchmark::State& state, std::string const& name, VideoCodec codec, std::int64_t timed) {
    PairedCase& c = Cases()[name];
    c = PairedCase{};
    try {
        PairedClips(state, c, codec, timed);
    } catch (boost::exception const& e) {
        auto const* description = boost::get_error_info<DescriptionInfo>(e);
        state.SkipWithError(description ? description->c_str() : "encoding failed");
    } catch (std::exception const& e) {
        state.SkipWithError(e.what());
    }
    c.current.reset();
    if (state.error_occurred())
        Cases().erase(name);
}

void RegisterAll(int rounds) {
    struct Case {
        char const* name;
        VideoCodec codec;
        std::int64_t timed;
    };
    // Timed frames a path and round, after a warm-up of about 34 frames.
    for (Case const& c : {Case{"H264", VideoCodec::H264, 120}, Case{"Hevc", VideoCodec::HEVC, 40}})
        benchmark::RegisterBenchmark(("Paired/" + std::string(c.name)).c_str(), Paired, std::string(c.name), c.codec,
                                     c.timed)
            ->Iterations(rounds)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
}

void PrintTable() {
    if (Cases().empty())
        return;
    std::printf("\nStream encoder over direct libavcodec and asynchronous over synchronous transform, one clip\n"
                "a path and round: overhead, median [lowest, highest]; direct cpu: the direct calls' CPU time per\n"
                "timed frame (median)\n");
    for (auto const& [name, c] : Cases()) {
        double const directCpuMs = c.rounds.MedianSeconds(c.direct, Clock::Cpu) * 1000 / double(c.timedFrames);
        char label[64];
        std::snprintf(label, sizeof label, "%s, direct cpu %.1f ms/frame", name.c_str(), directCpuMs);
        c.rounds.PrintOverhead(label, c.sync, c.direct);
        c.rounds.PrintOverhead(label, c.async, c.direct);
        c.rounds.PrintOverhead(label, c.async, c.sync);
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

int main(int argc, char** argv) {
    MFStandIn::RegisterSystemEncoderTransforms();
    return Orvane::Bench::RunBenchmarks(argc, argv, RegisterAll, PrintTable, 5);
}
