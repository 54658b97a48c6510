/*
 * Checks that audio pushed in frames of arbitrary size can be popped in frames of a fixed size
 * with no sample lost, repeated or moved, and with times that follow on without gaps. A counting
 * source numbers the samples across its calls, so the position of a sample in the whole stream can
 * be read back from its value. The parameterised test pushes, pops until nothing full is left,
 * flushes the remainder and then walks the output once. The other tests cover where the start time
 * comes from, what a reset clears, and which input is refused.
 */
#include <Processing/AlgorithmFactory.h>
#include <Processing/DataFactory.h>
#include <Processing/ImplNames.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <numeric>
#include <stdexcept>

using namespace Orvane;
using namespace Orvane::Proc;
using Conf::SampleInfo;

namespace {

// Marks a frame without a time; Next uses it unless the caller gives one.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

// Frames whose samples count up (sample i of channel c holds i * 8 + c), so
// any sample lost, repeated or misplaced shows.
class Counter {
public:
    // The format must have 4-byte samples, since At, Get and Put address and copy 4 bytes per
    // sample.
    explicit Counter(SampleInfo info) : m_info(info) {}

    // The count in m_next carries over from call to call and moves once per sample, not per
    // channel. After a first frame of 300 samples, the next one starts at sample 300, whose
    // channel 1 holds 300 * 8 + 1 = 2401. The factor 8 keeps values distinct for up to eight
    // channels.
    boost::intrusive_ptr<IDataAudio> Next(int samples, std::int64_t timestamp = kNone) {
        auto frame = CreateDataAudio(m_info, samples);
        for (int s = 0; s < samples; ++s, ++m_next)
            for (int c = 0; c < m_info.GetChannels(); ++c)
                Put(*frame, s, c, static_cast<std::int32_t>(m_next * 8 + c));
        frame->SetTimestamp(timestamp);
        return frame;
    }

    // Copies the bits instead of converting a number, so the same integers can travel through a
    // float format as long as the accumulator only moves samples.
    static std::int32_t Get(IDataAudio const& frame, int s, int c) {
        std::int32_t v = 0;
        std::memcpy(&v, At(frame, s, c), sizeof v);
        return v;
    }

private:
    // Planar audio has a plane per channel, packed audio interleaves the channels in plane 0. For
    // stereo, sample 3 of channel 1 is at byte 12 of plane 1 when planar, and at byte 4 * (3 * 2 +
    // 1) = 28 of plane 0 when packed.
    static std::uint8_t const* At(IDataAudio const& frame, int s, int c) {
        auto const info = frame.GetSampleInfo();
        return info.IsPlanar() ? frame.GetPlane(c) + 4 * s : frame.GetPlane(0) + 4 * (s * info.GetChannels() + c);
    }
    // The cast only removes the const that At adds; the frame itself comes in writable.
    static void Put(IDataAudio& frame, int s, int c, std::int32_t v) {
        std::memcpy(const_cast<std::uint8_t*>(At(frame, s, c)), &v, sizeof v);
    }

    SampleInfo m_info;
    std::int64_t m_next = 0;
};

boost::intrusive_ptr<IFrameAccumulator> MakeAccumulator() {
    auto accumulator = AlgorithmFactory::Create()->CreateFrameAccumulator(ImplNames::DEFAULT);
    // EXPECT rather than ASSERT, because the fatal macros need a function returning void.
    EXPECT_NE(accumulator, nullptr);
    return accumulator;
}

struct CutCase {
    char const* name;
    Conf::SampleFormats format;
    std::vector<int> pushed;  // frame sizes in
    int frameSize;
};

class Cut : public testing::TestWithParam<CutCase> {};

} // namespace

TEST_P(Cut, EverySampleComesOutOnceInOrderWithContinuousTimes) {
    auto const& c = GetParam();
    SampleInfo const info(c.format, 48000, Conf::CH_LAYOUT_STEREO);
    Counter counter(info);
    auto accumulator = MakeAccumulator();
    std::vector<boost::intrusive_ptr<IDataAudio>> out;
    for (int size : c.pushed) {
        // Only the very first frame carries a time; later ones must be timed by counting samples.
        // Both conditions are needed: in ExactMultiples the accumulator is empty again after the
        // first push, but out is not, and in SingleSamples out is still empty at the second push,
        // but one sample is waiting.
        accumulator->Push(counter.Next(size, out.empty() && accumulator->GetSampleCount() == 0 ? 500000 : kNone));
        // One push can complete several frames, so popping goes on until null. What stays behind
        // is then less than one frame, as checked after the loop.
        while (auto frame = accumulator->Pop(c.frameSize, false)) {
            EXPECT_EQ(frame->GetSampleCount(), c.frameSize);
            out.push_back(frame);
        }
        EXPECT_LT(accumulator->GetSampleCount(), c.frameSize);
    }
    // The flush returns the short remainder, or null if there is none. PackedSmallFrames pushes
    // 3807 samples: three frames of 1024 and a rest of 735. A second flush must find nothing.
    if (auto rest = accumulator->Pop(c.frameSize, true))
        out.push_back(rest);
    EXPECT_EQ(accumulator->Pop(c.frameSize, true), nullptr);

    int const total = std::accumulate(c.pushed.begin(), c.pushed.end(), 0);
    std::int64_t index = 0;
    // Summing the durations shows whether rounding errors pile up. 3807 samples at 48000 Hz last
    // 79312 microseconds, rounded down; rounding three frames of 1024 and the rest of 735 down
    // separately gives 3 * 21333 + 15312 = 79311, which would fail the last check.
    std::int64_t expectedTime = 500000;
    for (auto const& frame : out) {
        EXPECT_EQ(frame->GetSampleInfo(), info);
        EXPECT_EQ(frame->GetTimestamp(), expectedTime);
        expectedTime += frame->GetDuration();
        for (int s = 0; s < frame->GetSampleCount(); ++s, ++index)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_EQ(Counter::Get(*frame, s, ch), index * 8 + ch) << "sample " << index;
    }
    EXPECT_EQ(index, total);
    EXPECT_EQ(expectedTime, 500000 + std::int64_t{total} * 1000000 / 48000);
}

INSTANTIATE_TEST_SUITE_P(
    FrameAccumulator, Cut,
    testing::Values(CutCase{"PackedSmallFrames", Conf::SAMPLE_FMT_S32, {300, 500, 1000, 7, 2000}, 1024},
                    CutCase{"PlanarLargeFrames", Conf::SAMPLE_FMT_FLTP, {5000, 5000}, 1024},
                    CutCase{"ExactMultiples", Conf::SAMPLE_FMT_S32P, {1024, 2048}, 1024},
                    CutCase{"SingleSamples", Conf::SAMPLE_FMT_S32, {1, 1, 1, 1, 1}, 2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FrameAccumulator, TimeComesFromTheFirstTimedFrame) {
    SampleInfo const info(Conf::SAMPLE_FMT_S32, 1000, Conf::CH_LAYOUT_MONO);
    Counter counter(info);
    auto accumulator = MakeAccumulator();
    accumulator->Push(counter.Next(100));          // no time yet: starts at 0
    accumulator->Push(counter.Next(100, 300000));  // its first sample is at 300 ms
    // At 1000 Hz a sample lasts 1000 microseconds, so the 100 untimed samples ahead of the one at
    // 300000 start at 200000. The later time must therefore reach back to samples already queued.
    EXPECT_EQ(accumulator->Pop(50, false)->GetTimestamp(), 200000);

    // 150 samples are still queued here; the reset drops them, so even a flush gives nothing.
    accumulator->Reset(7000000);
    EXPECT_EQ(accumulator->GetSampleCount(), 0);
    EXPECT_EQ(accumulator->Pop(1, true), nullptr);
    accumulator->Push(counter.Next(10));
    auto frame = accumulator->Pop(10, false);
    EXPECT_EQ(frame->GetTimestamp(), 7000000) << "after a reset without times, the reset time";
    EXPECT_EQ(frame->GetDuration(), 10000);
}

TEST(FrameAccumulator, RefusesMixedInputAndBadSizes) {
    auto accumulator = MakeAccumulator();
    accumulator->Push(CreateDataAudio(SampleInfo(Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO), 10));
    EXPECT_THROW(accumulator->Push(CreateDataAudio(SampleInfo(Conf::SAMPLE_FMT_S16, 44100, Conf::CH_LAYOUT_STEREO), 10)),
                 std::invalid_argument);
    // The refused push must leave the queue as it was.
    EXPECT_EQ(accumulator->GetSampleCount(), 10);
    EXPECT_THROW(accumulator->Pop(0, true), std::invalid_argument);
    // Pushing null is accepted and adds nothing: the count is still 10 below.
    accumulator->Push(nullptr);
    EXPECT_EQ(accumulator->Pop(11, false), nullptr) << "too few and no flush: nothing, and nothing lost";
    EXPECT_EQ(accumulator->GetSampleCount(), 10);

    accumulator->Reset(0);  // a new kind of input may follow a reset
    accumulator->Push(CreateDataAudio(SampleInfo(Conf::SAMPLE_FMT_FLT, 44100, Conf::CH_LAYOUT_MONO), 5));
    EXPECT_EQ(accumulator->Pop(5, false)->GetSampleInfo().sampleRate, 44100);
}

TEST(AlgorithmFactory, KnowsOnlyTheDefaultImplementation) {
    auto factory = AlgorithmFactory::Create();
    EXPECT_NE(factory->CreateFrameAccumulator(ImplNames::DEFAULT), nullptr);
    // An implementation the factory does not have is reported by null, not by an exception, so
    // callers have to check the result.
    EXPECT_EQ(factory->CreateFrameAccumulator(ImplNames::MEDIA_FOUNDATION), nullptr);
}
