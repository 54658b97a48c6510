// Time per Encode + PopPacket of the transform driver over a scripted
// transform that returns a fixed 32-byte payload per input and does no work,
// synchronous and asynchronous, so that the driver's own overhead shows.
#include "Proc/Codecs/Tarnel/TarnelBase.h"

#include <MFScriptedTransform.h>

#include <Processing/DataFactory.h>
#include <Processing/Testing/Frames.h>

#include <mfapi.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace Tarnel = Orvane::Proc::Codec::MediaFoundation;
namespace WMF = Orvane::Proc::MediaFoundation;
using Orvane::Proc::IDataVideo;

// The input type, the codec format and the frame all take their size from these two constants, so
// they agree; one NV12 picture is 32 * 16 * 3 / 2 = 768 bytes.
constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Returns at once, so a wait made through the sleeper adds no sleep time to the measurement.
class NoSleep final : public Tarnel::IPollSleeper {
public:
    void SleepFor(std::chrono::milliseconds) override {}
};

class BenchEncoder final : public Tarnel::EncoderBase<WMF::MF2FF::Video2MFSample> {
public:
    BenchEncoder(boost::intrusive_ptr<Orvane::Conf::IFormatCodecVideo> const& format,
                 WMF::MF2FF::EncoderInfo const& info, bool async)
        : EncoderBase(format, info, std::make_shared<NoSleep>()), m_async(async) {}

    // Sets the mode and an NV12 input type at 25/1 frames per second directly, taking the mode
    // from the constructor's flag, which has to match the script's.
    bool PrepareInputType() override {
        m_isAsync = m_async;
        auto const type = MFScripted::VideoType(MFVideoFormat_NV12, kWidth, kHeight, 25, 1);
        m_inputType = WMF::MFMediaType(type.Get(), true);
        return true;
    }

private:
    bool m_async;
};

MFScripted::Script NoWorkScript(bool async) {
    MFScripted::Script script;
    if (async)
        script.Async(false).AutoEvents();
    // One packet per input, carrying that input's time and duration, or 0 where the input has
    // none.
    script.OutputsPerInput([](MFScripted::InputRecord const& input) {
        return std::vector<MFScripted::Output>{
            MFScripted::Output::Packet(std::vector<BYTE>(32, 0x5a), input.time.value_or(0), input.duration.value_or(0))};
    });
    return script;
}

void EncodeAndPop(benchmark::State& state, bool async) {
    MFScripted::RegistrationInfo registrationInfo;
    registrationInfo.outputTypes = {{MFMediaType_Video, MFVideoFormat_H264}};
    // Declared before the encoder and so destroyed after it; the encoder info refers to the
    // transform by this registration's class id.
    MFScripted::Registration registration(NoWorkScript(async), registrationInfo);
    WMF::MF2FF::EncoderInfo const info(Orvane::MediaType::Video, "h264", "Scripted transform", registration.Clsid(),
                                       MFVideoFormat_H264, async ? WMF::MF2FF::EncoderInfo::FLAG_ASYNC : 0);
    auto format = Orvane::Proc::Testing::MakeVideoFormat("h264", kWidth, kHeight, Orvane::PIX_FMT_NV12);
    BenchEncoder encoder(format, info, async);
    encoder.OpenCodec();

    auto frame = Orvane::Proc::CreateDataVideo(Orvane::Conf::FrameInfo{kWidth, kHeight, Orvane::PIX_FMT_NV12});
    // One frame at 25 per second in microseconds: 1,000,000 / 25 = 40,000. The same frame is sent
    // every time with a new timestamp, which keeps its allocation out of the loop.
    frame->SetDuration(40'000);
    std::int64_t time = 0;
    std::int64_t packets = 0;
    for (auto _ : state) {
        frame->SetTimestamp(time);
        time += 40'000;
        encoder.Encode(frame);
        // Pops until nothing is ready, so an Encode that yields no packet or several is handled
        // alike.
        while (auto packet = encoder.PopPacket()) {
            benchmark::DoNotOptimize(packet);
            ++packets;
        }
        // The transform records every call; keep its log from growing.
        if ((time / 40'000) % 4096 == 0) {
            state.PauseTiming();
            registration.Log().Clear();
            state.ResumeTiming();
        }
    }
    // A total over the whole run, to be held against the iteration count.
    state.counters["packets"] = static_cast<double>(packets);
    state.SetItemsProcessed(state.iterations());
}

void BM_EncodePopSynchronous(benchmark::State& state) { EncodeAndPop(state, false); }
void BM_EncodePopAsynchronous(benchmark::State& state) { EncodeAndPop(state, true); }

BENCHMARK(BM_EncodePopSynchronous);
BENCHMARK(BM_EncodePopAsynchronous);

} // namespace

BENCHMARK_MAIN();
