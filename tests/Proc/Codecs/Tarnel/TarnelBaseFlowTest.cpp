// Sample flow: feeding, event polling, output collection, packet times, the
// reorder buffer, end of stream and the asynchronous drain.
#include "TarnelTestSupport.h"

#include <MFStandIn.h>

#include <mfapi.h>
#include <mferror.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using MFScripted::Event;
using MFScripted::Output;
using MFScripted::Script;

// Takes ints so that a brace list of plain numbers needs no casts. Each value is narrowed to a
// BYTE, so only 0 to 255 come through unchanged.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    std::vector<BYTE> bytes;
    for (int v : values)
        bytes.push_back(static_cast<BYTE>(v));
    return bytes;
}

// An output of a few bytes at a time in microseconds.
Output At(std::int64_t timeUs, std::int64_t durationUs = 40'000, BYTE tag = 1) {
    // Sample times are in units of 100 ns, hence the factor ten: At(40'000) carries a sample time
    // of 400'000. The tag is the first payload byte and tells apart outputs that share a time.
    return Output::Packet({tag, 2, 3}, timeUs * 10, durationUs * 10);
}

// Keeps the order of the list, so a test can hand the encoder outputs that are out of time order.
std::vector<Output> OutputsAt(std::vector<std::int64_t> const& timesUs) {
    std::vector<Output> outputs;
    for (std::int64_t t : timesUs)
        outputs.push_back(At(t));
    return outputs;
}

// Starts at zero: Range(3) is 0, 40'000, 80'000. It serves both as the frame times to feed and as
// the packet times expected back.
std::vector<std::int64_t> Range(std::int64_t count, std::int64_t step = 40'000) {
    std::vector<std::int64_t> times;
    for (std::int64_t i = 0; i < count; ++i)
        times.push_back(i * step);
    return times;
}

// --- Failures ---------------------------------------------------------------------

struct FlowFailure {
    char const* name;
    // A function rather than a finished Script, so that the script is built when the test runs and
    // not while the static table is initialised.
    std::function<Script()> script;
    bool async;
    char const* message;
    char const* function;
    // True where the exception must also carry the HRESULT. In the table that holds for the two
    // rows about a missing sample time; the other rows expect the message and function tag without
    // a code.
    bool withHResult;
};

class DriverFlowFails : public ::testing::TestWithParam<FlowFailure> {};

// Open runs outside CatchThrown, so the failure has to come from the first Encode. A script that
// already broke opening would not pass as the expected error.
TEST_P(DriverFlowFails, WithTheTableMessageAndTags) {
    FlowFailure const& c = GetParam();
    Harness h(c.script(), c.async);
    h.Open();
    Thrown const t = CatchThrown([&] { h.encoder.Encode(TestFrame(0)); });
    EXPECT_EQ(t.type, "EncoderException");
    EXPECT_EQ(t.description, std::optional<std::string>(c.message));
    EXPECT_EQ(t.function, c.function);
    EXPECT_EQ(t.hresult.has_value(), c.withHResult);
    EXPECT_FALSE(t.transcodingError.has_value());
    EXPECT_TRUE(t.hasCallStack);
}

// The rows follow a frame along its path: waiting for events, feeding the input, asking for the
// stream info, pulling an output and turning it into packets. A row scripts a fault at one of
// these steps and leaves the earlier ones working. MF_E_NOTACCEPTING is expected to throw like any
// other refusal of input, not to be waited out.
FlowFailure const kFlowFailures[] = {
    {"NoEvents", [] { return Script().Async(false); }, true, "Event timeout elapsed.", "ProcessInputEvents", false},
    {"GetEventFails", [] { return Script().Async(false).Events({Event::Fail(E_FAIL)}); }, true,
     "Failed to get event.", "ProcessInputEvents", false},
    {"ProcessInputFails", [] { return Script().ProcessInputResults({MF_E_NOTACCEPTING}); }, false,
     "Cannot process input", "ProcessInputQueue", false},
    {"GetOutputStreamInfoFails", [] { return Script().OutputStreamInfo({{E_FAIL}}); }, false,
     "Cannot get output stream info", "ProcessOutputQueue", false},
    {"ProcessOutputFails", [] { return Script().Outputs({Output::Result(E_INVALIDARG)}); }, false,
     "Cannot process output", "ProcessOutputQueue", false},
    {"OutputWithoutTime",
     [] {
         // The time is optional in a scripted output. Without it the sample has no time to give,
         // which is an error, whereas a missing duration is accepted (see the NoDuration row of
         // kTimeCases).
         Output o = At(0);
         o.time.reset();
         return Script().Outputs({o});
     },
     false, "Cannot get sample time", "Sample2Packets", true},
    {"AsyncOutputWithoutTime",
     [] {
         Output o = At(0);
         o.time.reset();
         // Both events are needed: the first lets the frame in, the second makes the asynchronous
         // path pull the output that has no time.
         return Script().Async(false).Events({Event::NeedInput(), Event::HaveOutput()}).Outputs({o});
     },
     true, "Cannot get sample time", "Sample2Packets", true},
};
// The row name becomes part of the test name, so it must be unique within the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Tables, DriverFlowFails, ::testing::ValuesIn(kFlowFailures),
                         [](auto const& info) { return std::string(info.param.name); });

// A sample may leave m_inputSamples only after the transform has accepted it. If it were removed
// before the call, a refused frame would be lost.
TEST(DriverFlowFailureState, RefusedSampleStaysQueuedAndFlagsKeepTheirValues) {
    Harness h(Script().ProcessInputResults({E_FAIL}).EchoInput());
    h.Open();
    EXPECT_ANY_THROW(h.encoder.Encode(TestFrame(0)));
    EXPECT_EQ(h.encoder.m_inputSamples.size(), 1u);
    EXPECT_TRUE(h.encoder.m_needInput);
    // The next frame feeds the refused one first.
    h.encoder.Encode(TestFrame(40'000));
    auto const inputs = h.registration.Log().Inputs();
    // The log counts the refused attempt too: time 0 refused, time 0 again, then 400'000 for the
    // frame at 40'000 microseconds.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[1].time, 0);
    EXPECT_EQ(inputs[2].time, 400'000);
}

// The first output is already in the reorder buffer when the second call fails. The buffer keeps
// it, and m_haveOutput stays set because the pull did not reach a regular end.
TEST(DriverFlowFailureState, FailedOutputLeavesHaveOutputSet) {
    Harness h(Script().Outputs({At(0), Output::Result(E_FAIL)}));
    h.Open();
    EXPECT_ANY_THROW(h.encoder.Encode(TestFrame(0)));
    EXPECT_TRUE(h.encoder.m_haveOutput);
    EXPECT_EQ(h.encoder.m_reorderBuffer.size(), 1u);
}

// --- Event polling ------------------------------------------------------------------

struct PollCase {
    char const* name;
    std::vector<Event> events;
    bool throws;
    // Expected number of waits, at 10 ms each.
    int sleeps;
};

class DriverEventPolling : public ::testing::TestWithParam<PollCase> {};

// Fifty empty polls are tolerated and the next one throws. That last poll still sleeps before the
// error, so a timeout shows 51 sleeps, or 510 ms in total, and not 50.
TEST_P(DriverEventPolling, FailsAtTheFiftyFirstEmptyPoll) {
    PollCase const& c = GetParam();
    Harness h(Script().Async(false).Events(c.events).EchoInput(), true);
    h.Open();
    if (c.throws) {
        Thrown const t = CatchThrown([&] { h.encoder.Encode(TestFrame(0)); });
        EXPECT_EQ(t.description, std::optional<std::string>("Event timeout elapsed."));
    } else {
        h.encoder.Encode(TestFrame(0));
    }
    EXPECT_EQ(h.sleeper->sleeps, c.sleeps);
    EXPECT_EQ(h.sleeper->total, std::chrono::milliseconds(10 * c.sleeps));
}

// The parentheses matter: they pick the constructor that takes a count and a value, giving n polls
// that find no event.
std::vector<Event> Nones(int n) { return std::vector<Event>(static_cast<std::size_t>(n), Event::None()); }

// Strings the parts together in order, so that a row can mix runs of empty polls with single
// events.
std::vector<Event> Join(std::vector<std::vector<Event>> parts) {
    std::vector<Event> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The count covers empty polls alone. With 25 empty polls, two unrelated events and 26 more, the
// total reaches 51 and the wait fails before NeedInput is read; a reset by the unrelated events
// would have let it through. With 20, one unrelated event and 20, the total is 40 and the frame is
// accepted.
PollCase const kPollCases[] = {
    {"NeedInputFirst", {Event::NeedInput()}, false, 0},
    {"NeedInputAfterFiftyEmptyPolls", Join({Nones(50), {Event::NeedInput()}}), false, 50},
    {"NothingEver", {}, true, 51},
    {"OtherEventsDoNotResetTheCount",
     Join({Nones(25), {Event::Of(METransformMarker), Event::Of(MEUnknown)}, Nones(26), {Event::NeedInput()}}), true,
     51},
    {"OtherEventsDoNotCount", Join({Nones(20), {Event::Of(METransformMarker)}, Nones(20), {Event::NeedInput()}}),
     false, 40},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverEventPolling, ::testing::ValuesIn(kPollCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(DriverEventPollingFlags, FlagSetOnEntryReturnsAtTheFirstEmptyPollWithoutSleeping) {
    Harness h(Script().Async(false).Events({Event::NeedInput()}).EchoInput(), true);
    h.Open();
    // The NeedInput event is still scripted because Encode does not return before the frame has
    // been accepted.
    h.encoder.m_haveOutput = true;  // as if a have-output event came earlier
    h.encoder.Encode(TestFrame(0));
    EXPECT_EQ(h.sleeper->sleeps, 0);
}

// The events set a flag and are not counted, so two announcements in one poll lead to a single
// pull. The output at 40'000 stays behind in the transform; the drain has to fetch such leftovers.
TEST(DriverEventPollingFlags, SeveralHaveOutputEventsInOnePollMakeOneOutputCall) {
    Harness h(Script().Async(false).Events({Event::HaveOutput(), Event::HaveOutput(), Event::NeedInput()})
                  .Outputs({At(0), At(40'000)}),
              true);
    h.Open();
    h.encoder.Encode(TestFrame(0));
    EXPECT_EQ(h.registration.Log().OutputCalls().size(), 1u);
    EXPECT_EQ(h.encoder.m_reorderBuffer.size(), 1u);
}

TEST(DriverEventPollingFlags, AsynchronousEncodeReturnsOnlyOnceTheSampleWasAccepted) {
    // Output first, input asked for only later: two passes.
    Harness h(Script().Async(false).Events(Join({{Event::HaveOutput()}, Nones(3), {Event::NeedInput()}}))
                  .Outputs({At(0)}),
              true);
    h.Open();
    // After the first pass an output has been pulled but no input was asked for. Returning at that
    // point would leave the frame waiting in m_inputSamples.
    h.encoder.Encode(TestFrame(0));
    EXPECT_THAT(h.encoder.m_inputSamples, IsEmpty());
    EXPECT_EQ(h.registration.Log().Inputs().size(), 1u);
    EXPECT_EQ(h.registration.Log().OutputCalls().size(), 1u);
    // The first pass ends at its first empty poll (have-output was seen); the
    // second one sleeps through the two empty polls left.
    EXPECT_EQ(h.sleeper->sleeps, 2);
}

// --- Output collection -----------------------------------------------------------

TEST(DriverSynchronousOutput, IsPulledUntilTheTransformNeedsMoreInput) {
    Harness h(Script().Outputs(OutputsAt({0, 40'000, 80'000})));
    h.Open();
    h.encoder.Encode(TestFrame(0));
    // Three outputs take four calls: the last one finds the transform in need of input, which ends
    // the pull and clears m_haveOutput.
    EXPECT_EQ(h.registration.Log().OutputCalls().size(), 4u);
    EXPECT_EQ(h.encoder.m_reorderBuffer.size(), 3u);
    EXPECT_FALSE(h.encoder.m_haveOutput);
}

// The stream info is asked for once per pass, so the three answers match the three frames: 8192
// makes the sample, 8192 again reuses it, 16384 makes a new one.
TEST(DriverSynchronousOutput, SampleIsMadeOncePerBufferSizeAndReused) {
    Harness h(Script()
                  .OutputStreamInfo({{S_OK, 8192}, {S_OK, 8192}, {S_OK, 16384}})
                  .EchoInput());
    h.Open();
    h.encoder.Encode(TestFrame(0));
    // A bare pointer without a reference, used just to compare identity. The encoder itself keeps
    // the sample alive until the third frame.
    IMFSample* const first = h.encoder.m_outputSample.Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(h.encoder.m_outputBufferSize, 8192u);
    h.encoder.Encode(TestFrame(40'000));
    EXPECT_EQ(h.encoder.m_outputSample.Get(), first);
    h.encoder.Encode(TestFrame(80'000));
    EXPECT_EQ(h.encoder.m_outputBufferSize, 16384u);
    for (auto const& call : h.registration.Log().OutputCalls())
        EXPECT_TRUE(call.callerSample);
}

TEST(DriverSynchronousOutput, FailedSampleCreationKeepsTheOldSampleAndIsRetried) {
    // The platform makes no sample once the second frame was taken in, so
    // that only the output sample of that pass fails.
    Harness h(Script().OutputStreamInfo({{S_OK, 8192}, {S_OK, 16384}}).OutputsPerInput([](auto const& input) {
        // This runs while the transform takes in the second frame, whose own sample exists by
        // then. Setting the result before Encode would make the creation of the input sample fail
        // instead. The time is 40'000 microseconds times ten.
        if (input.time == 400'000)
            MFStandIn::SetCreateSampleResult(E_OUTOFMEMORY);
        return std::vector<Output>{Output::Packet({1, 2, 3}, *input.time, *input.duration)};
    }));
    h.Open();
    h.encoder.Encode(TestFrame(0));
    IMFSample* const first = h.encoder.m_outputSample.Get();
    ASSERT_NE(first, nullptr);

    Thrown const t = CatchThrown([&] { h.encoder.Encode(TestFrame(40'000)); });
    MFStandIn::SetCreateSampleResult(S_OK);
    EXPECT_EQ(t.type, "EncoderException");
    EXPECT_EQ(t.description, std::optional<std::string>("Cannot create sample"));
    EXPECT_EQ(t.function, "CreateSample");
    EXPECT_EQ(t.hresult, E_OUTOFMEMORY);
    // The sample and the size it was made for still go together.
    EXPECT_EQ(h.encoder.m_outputSample.Get(), first);
    // Size and sample have to change together. Had 16384 been recorded without a new sample, the
    // next pass would find the size unchanged and go on with the 8192 byte buffer.
    EXPECT_EQ(h.encoder.m_outputBufferSize, 8192u);
    EXPECT_TRUE(h.encoder.m_haveOutput);

    // The next pass makes the larger sample and collects what was left.
    h.encoder.Encode(TestFrame(80'000));
    EXPECT_EQ(h.encoder.m_outputBufferSize, 16384u);
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    ASSERT_TRUE(SUCCEEDED(h.encoder.m_outputSample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf())));
    DWORD maxLength = 0;
    buffer->GetMaxLength(&maxLength);
    // Looks at the buffer itself and not just the recorded size. The platform may allocate more
    // than asked for, hence no exact comparison.
    EXPECT_GE(maxLength, 16384u);
    h.encoder.Encode(nullptr);
    // The failed pass stopped before pulling the output of the second frame, which was still in
    // the transform. All three times come out, so nothing was lost to the failure.
    EXPECT_EQ(TimesOf(h.PopAll()), Range(3));
}

// A size of zero means that the encoder passes no sample of its own and reads the one the
// transform hands back. Here m_outputSample stays empty, unlike in the asynchronous mode, where
// the returned sample is kept in it.
TEST(DriverSynchronousOutput, BufferSizeZeroGivesNoSampleAndTheTransformsOwnIsRead) {
    Harness h(Script().OutputStreamInfo({{S_OK, 0}}).EchoInput());
    h.Open();
    h.EncodeTimes({0, 40'000});
    auto const calls = h.registration.Log().OutputCalls();
    ASSERT_FALSE(calls.empty());
    for (auto const& call : calls)
        EXPECT_FALSE(call.callerSample);
    EXPECT_FALSE(h.encoder.m_outputSample);
    EXPECT_EQ(h.encoder.m_reorderBuffer.size(), 2u);
}

TEST(DriverAsynchronousOutput, ReturnedSampleIsKeptUntilTheNextOne) {
    Harness h(Script().Async(false).AutoEvents().EchoInput(), true);
    h.Open();
    h.EncodeTimes({0, 40'000, 80'000});
    // The encoder still holds the sample handed over by the transform after its packets were made,
    // so it can be asked for its time here.
    ASSERT_TRUE(h.encoder.m_outputSample);
    LONGLONG time = 0;
    h.encoder.m_outputSample->GetSampleTime(&time);
    EXPECT_GE(time, 0);
    for (auto const& call : h.registration.Log().OutputCalls())
        EXPECT_FALSE(call.callerSample);
}

struct EndingCase {
    char const* name;
    HRESULT hr;
    // True pulls through Encode(nullptr), false through an ordinary frame. The same result code
    // can count as an end in one case and as an error in the other.
    bool atEndOfStream;
    bool throws;
};

class DriverOutputEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(DriverOutputEndings, EndThePullQuietlyOrThrow) {
    EndingCase const& c = GetParam();
    // One good output comes before the result under test, so the code is met in the middle of a
    // pull and not on its first call.
    Harness h(Script().Outputs({At(0), Output::Result(c.hr)}));
    h.Open();
    auto const run = [&] {
        if (c.atEndOfStream)
            h.encoder.Encode(nullptr);
        else
            h.encoder.Encode(TestFrame(0));
    };
    if (c.throws) {
        Thrown const t = CatchThrown(run);
        EXPECT_EQ(t.description, std::optional<std::string>("Cannot process output"));
    } else {
        run();
        EXPECT_FALSE(h.encoder.m_haveOutput);
    }
}

// E_FAIL is the code that depends on the state: an error while streaming, but a plain end of
// output while draining. MF_E_TRANSFORM_NEED_MORE_INPUT ends the pull in both states. E_INVALIDARG
// shows that draining does not swallow every failure.
EndingCase const kEndingCases[] = {
    {"NeedMoreInputStreaming", MF_E_TRANSFORM_NEED_MORE_INPUT, false, false},
    {"UnexpectedStreaming", E_UNEXPECTED, false, false},
    {"FailStreaming", E_FAIL, false, true},
    {"FailDraining", E_FAIL, true, false},
    {"NeedMoreInputDraining", MF_E_TRANSFORM_NEED_MORE_INPUT, true, false},
    {"OtherDraining", E_INVALIDARG, true, true},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverOutputEndings, ::testing::ValuesIn(kEndingCases),
                         [](auto const& info) { return std::string(info.param.name); });

// --- Packets from a sample ----------------------------------------------------------

struct TimeCase {
    char const* name;
    LONGLONG sampleTime;   // 100 ns
    LONGLONG duration;     // 100 ns
    bool hasDuration;
    std::int64_t pts;      // microseconds
    std::int64_t packetDuration;
};

class DriverPacketTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(DriverPacketTimes, AreTruncatedTowardZeroAndNarrowed) {
    TimeCase const& c = GetParam();
    Output o = Output::Packet({9, 9}, c.sampleTime, c.duration);
    if (!c.hasDuration)
        o.duration.reset();
    Harness h(Script().Outputs({o}));
    h.Open();
    // Ending the stream without feeding a frame pulls the scripted output and empties the reorder
    // buffer. After an ordinary frame the single packet would stay held back.
    h.encoder.Encode(nullptr);
    auto const packets = h.PopAll();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->GetTimestamp(), c.pts);
    EXPECT_EQ(packets[0]->GetDecodeTimestamp(), c.pts);
    EXPECT_EQ(packets[0]->GetDuration(), c.packetDuration);
}

// The cast comes before the shift because 1 << 31 does not fit a plain int.
constexpr LONGLONG k2To31 = LONGLONG{1} << 31;
// Times are divided by ten and cut toward zero: -15 gives -1, where rounding down would give -2,
// and -5 gives 0. The duration then keeps its low 32 bits as a signed value: 2^31 microseconds
// turns into -2^31, and 2^32 + 7 into 7. A missing duration becomes 0.
TimeCase const kTimeCases[] = {
    {"Positive", 400'009, 400'009, true, 40'000, 40'000},
    {"NegativeFifteen", -15, 15, true, -1, 1},
    {"NegativeFive", -5, 5, true, 0, 0},
    {"NoDuration", 1000, 0, false, 100, 0},
    {"DurationAtTwoTo31Wraps", 0, k2To31 * 10, true, 0, -k2To31},
    {"DurationAboveTwoTo31Wraps", 0, (k2To31 + 5) * 10, true, 0, -k2To31 + 5},
    {"DurationAtTwoTo32PlusSeven", 0, ((LONGLONG{1} << 32) + 7) * 10, true, 0, 7},
    {"DurationBelowTwoTo31Stays", 0, (k2To31 - 1) * 10, true, 0, k2To31 - 1},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverPacketTimes, ::testing::ValuesIn(kTimeCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(DriverPacketContents, CleanPointBecomesTheKeyFlagAndBytesAreCopied) {
    Output key = Output::Packet({1, 2, 3, 4}, 0, 400'000, true);
    Output other = Output::Packet({5, 6}, 400'000, 400'000, false);
    Harness h(Script().Outputs({key, other}));
    h.Open();
    h.encoder.Encode(nullptr);
    auto const packets = h.PopAll();
    ASSERT_EQ(packets.size(), 2u);
    // Masked, so that other flags on the packet do not matter.
    EXPECT_EQ(packets[0]->GetFlags() & IDataPacket::FLAG_KEY, IDataPacket::FLAG_KEY);
    EXPECT_EQ(packets[1]->GetFlags() & IDataPacket::FLAG_KEY, 0);
    EXPECT_THAT(BytesOf(packets[0]), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(BytesOf(packets[1]), ElementsAre(5, 6));
    EXPECT_EQ(packets[0]->GetMediaType(), Orvane::MediaType::Video);
}

// ProcessOutput may hand the caller a collection of events along with the output, and the caller
// then owns a reference to it. The count of live collections shows that the encoder gives that
// reference back for both outputs.
TEST(DriverPacketContents, EventCollectionsReturnedWithOutputsAreReleased) {
    Output first = At(0);
    Output second = At(40'000);
    first.withEvents = second.withEvents = true;
    Harness h(Script().Outputs({first, second}));
    h.Open();
    h.encoder.Encode(nullptr);
    EXPECT_EQ(h.registration.Log().EventCollectionsAlive(), 0);
    EXPECT_EQ(h.PopAll().size(), 2u);
}

TEST(DriverPacketContents, UnreadableSampleGivesNoPacketAndNoError) {
    Output empty = At(0);
    // The sample lacks both buffer and time. A missing time alone would throw, so the quiet result
    // shows that the buffer is looked at first and that the sample is skipped when there is none.
    empty.noBuffer = true;
    empty.time.reset();  // not even asked for
    Harness h(Script().Outputs({empty, At(40'000)}));
    h.Open();
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{40'000}));
}

// The sample time is 100'000 microseconds and its duration 10'000. The helper changes the time by
// reference, and the changed value is what the next packet starts from: 110'000, 120'000, 130'000.
// Restarting from the sample time would give all three packets 110'000, and the reorder buffer
// would keep just the last.
TEST(DriverPacketContents, SeveralPacketsOfOneSampleCarryTheTimesFromOneToTheNext) {
    Harness h(Script().Outputs({Output::Packet(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), 1'000'000, 100'000)}));
    h.Open();
    h.helper->packetSizes = [](std::uint32_t) { return std::vector<int>{2, 3, 4}; };
    h.helper->updateTimestamps = [](std::int64_t& s0, std::int64_t& s1, std::int64_t& pts, std::int64_t& d) {
        ++s0;
        s1 = pts;
        pts += d;  // each packet one duration after the previous one
    };
    h.encoder.Encode(nullptr);
    auto const packets = h.PopAll();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_THAT(TimesOf(packets), ElementsAre(110'000, 120'000, 130'000));
    EXPECT_THAT(BytesOf(packets[0]), ElementsAre(1, 2));
    EXPECT_THAT(BytesOf(packets[1]), ElementsAre(3, 4, 5));
    EXPECT_THAT(BytesOf(packets[2]), ElementsAre(6, 7, 8, 9));
    for (auto const& p : packets)
        EXPECT_EQ(p->GetDecodeTimestamp(), p->GetTimestamp());
    ASSERT_EQ(h.helper->timestampCalls.size(), 3u);
    // The helper records the time it is given on entry, so the second call shows the result of the
    // first.
    EXPECT_EQ(h.helper->timestampCalls[1].pts, 110'000);
    // The first value counts the three calls. The second is the time before the last addition,
    // 120'000, not the 130'000 of the last packet.
    EXPECT_EQ(h.encoder.m_timestampState, (std::array<std::int64_t, 2>{3, 120'000}));
}

// The five bytes are shared out from left to right: -3 is dropped, 0 gives an empty packet, 2
// takes two bytes, 100 is cut to the three that are left, and 7 is dropped because nothing
// remains.
TEST(DriverPacketContents, SizesBeyondTheBufferAreNeverRead) {
    Harness h(Script().Outputs({Output::Packet(Bytes({1, 2, 3, 4, 5}), 0, 0)}));
    h.Open();
    h.helper->packetSizes = [](std::uint32_t) { return std::vector<int>{-3, 0, 2, 100, 7}; };
    std::int64_t next = 0;
    h.helper->updateTimestamps = [&](std::int64_t&, std::int64_t&, std::int64_t& pts, std::int64_t&) {
        // Gives the packets the times 0, 1 and 2. With the same time they would replace one
        // another in the reorder buffer and the sizes could not be checked.
        pts = next++;
    };
    h.encoder.Encode(nullptr);
    auto const packets = h.PopAll();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0]->GetSize(), 0);
    EXPECT_THAT(BytesOf(packets[1]), ElementsAre(1, 2));
    EXPECT_THAT(BytesOf(packets[2]), ElementsAre(3, 4, 5));
}

struct FitCase {
    char const* name;
    std::vector<int> sizes;
    std::uint32_t available;
    std::vector<int> fitted;
};

class DriverPacketSizeFitting : public ::testing::TestWithParam<FitCase> {};

// Calls the fitting by itself, without a transform. The sum of the fitted sizes must not exceed
// the bytes available, whatever the helper asks for.
TEST_P(DriverPacketSizeFitting, StaysInsideTheBuffer) {
    FitCase const& c = GetParam();
    EXPECT_EQ(FitPacketSizes(c.sizes, c.available), c.fitted);
}

// An asked-for size of 0 stays, even when the buffer is used up, while a positive size that would
// be cut to nothing goes: {5, 1, 0} over five bytes gives {5, 0}. A size that runs over is cut to
// the rest, so {3, 4} gives {3, 2}. Sizes that add up to less than the buffer are not stretched.
FitCase const kFitCases[] = {
    {"Exact", {3, 2}, 5, {3, 2}},
    {"ShortOfTheBuffer", {1, 1}, 5, {1, 1}},
    {"EmptyPacketsStay", {0, 5, 0}, 5, {0, 5, 0}},
    {"NegativeDropped", {-1, 5}, 5, {5}},
    {"OverrunCut", {3, 4}, 5, {3, 2}},
    {"NothingLeftDropped", {5, 1, 0}, 5, {5, 0}},
    {"HugeSize", {0x7fffffff}, 5, {5}},
    {"EmptyBuffer", {4}, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverPacketSizeFitting, ::testing::ValuesIn(kFitCases),
                         [](auto const& info) { return std::string(info.param.name); });

// --- Reorder buffer ------------------------------------------------------------------

TEST(DriverReorderBuffer, ReleasesTheSmallestAtTheThirtyThirdPacketAndTheRestAtTheEnd) {
    Harness h(Script().EchoInput());
    h.Open();
    // Out of order, as B-frames come: 1, 0, 3, 2, ...
    std::vector<std::int64_t> times;
    // A round adds the later time first: 40'000, 0, then 120'000, 80'000. No frame is more than
    // one place off, well within the depth of the buffer, so the output can be fully sorted.
    for (std::int64_t i = 0; i < 40; i += 2) {
        times.push_back((i + 1) * 40'000);
        times.push_back(i * 40'000);
    }
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    for (std::size_t i = 0; i < times.size(); ++i) {
        h.encoder.Encode(TestFrame(times[i]));
        auto ready = h.PopAll();
        // The buffer holds 32 packets. Index 32 brings the 33rd and pushes out the smallest; from
        // there on a new packet releases one, and 32 are left for the end of the stream.
        EXPECT_EQ(ready.size(), i < 32 ? 0u : 1u) << i;
        packets.insert(packets.end(), ready.begin(), ready.end());
    }
    h.encoder.Encode(nullptr);
    auto const rest = h.PopAll();
    packets.insert(packets.end(), rest.begin(), rest.end());
    EXPECT_EQ(TimesOf(packets), Range(40));
    EXPECT_EQ(h.encoder.PopPacket(), nullptr);
}

// The buffer behaves like a map keyed by presentation time: the packet with tag 3 takes the place
// of the one with tag 1 at time 0. Two packets come out of three outputs, so distinct times are a
// precondition for losing none.
TEST(DriverReorderBuffer, EqualPresentationTimesKeepOnlyTheLaterPacket) {
    Harness h(Script().Outputs({At(0, 40'000, 1), At(40'000, 40'000, 2), At(0, 40'000, 3)}));
    h.Open();
    h.encoder.Encode(nullptr);
    auto const packets = h.PopAll();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(BytesOf(packets[0])[0], 3);
    EXPECT_EQ(BytesOf(packets[1])[0], 2);
}

TEST(DriverReorderBuffer, LatePacketsComeOutInTheirTurn) {
    // Fills the buffer to its limit with 1'000'000 to 2'240'000, so that the three times added
    // below each release one packet.
    std::vector<std::int64_t> times = Range(32, 40'000);
    for (auto& t : times)
        t += 1'000'000;
    times.push_back(500'000);    // smaller than every held one: ready at once
    times.push_back(2'500'000);  // releases 1'000'000
    times.push_back(900'000);    // smaller than one already released: ready at once, after it
    Harness h(Script().Outputs(OutputsAt(times)));
    h.Open();
    h.encoder.Encode(TestFrame(0));
    // The buffer releases the smallest packet it holds and does not compare it with those already
    // gone. 900'000 is below the 1'040'000 then at the front, so it leaves after 1'000'000 and the
    // times step back.
    EXPECT_THAT(TimesOf(h.PopAll()), ElementsAre(500'000, 1'000'000, 900'000));
}

// --- End of stream ---------------------------------------------------------------------

TEST(DriverEndOfStream, SecondNullFrameSendsNothingAndMakesNothingNew) {
    Harness h(Script().EchoInput());
    h.Open();
    h.EncodeTimes({0, 40'000});
    h.encoder.Encode(nullptr);
    EXPECT_EQ(h.PopAll().size(), 2u);
    // Counts all logged calls on the transform, not just messages, so a further pull or a repeated
    // drain on the second null frame would show up.
    auto const calls = h.registration.Log().Calls().size();
    h.encoder.Encode(nullptr);
    EXPECT_EQ(h.registration.Log().Calls().size(), calls);
    EXPECT_EQ(h.encoder.PopPacket(), nullptr);
}

TEST(DriverEndOfStream, MessagesOfAWholeStreamInOrder) {
    Harness h(Script().EchoInput());
    h.Open();
    h.EncodeTimes({0});
    h.encoder.Encode(nullptr);
    // The whole list is compared, so a missing, repeated or swapped message fails the test. The
    // drain command comes last, after both end notifications.
    EXPECT_THAT(h.registration.Log().Messages(),
                ElementsAre(MFT_MESSAGE_COMMAND_FLUSH, MFT_MESSAGE_NOTIFY_BEGIN_STREAMING,
                            MFT_MESSAGE_NOTIFY_START_OF_STREAM, MFT_MESSAGE_NOTIFY_END_OF_STREAM,
                            MFT_MESSAGE_NOTIFY_END_STREAMING, MFT_MESSAGE_COMMAND_DRAIN));
    auto const calls = h.registration.Log().Calls();
    // The synchronous drain pulls after the messages.
    EXPECT_EQ(calls.back(), "ProcessOutput");
}

TEST(DriverEndOfStream, SynchronousDrainPullsWhatDrainAdds) {
    // The extra outputs exist only once the drain command has arrived. They follow the two echoed
    // frames, so the four times together make Range(4).
    Harness h(Script().OutputsOnDrain(OutputsAt({80'000, 120'000})).EchoInput());
    h.Open();
    h.EncodeTimes({0, 40'000});
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), Range(4));
}

TEST(DriverEndOfStream, FrameAfterTheEndIsFedWithoutMessagesAndReleasedAtOnce) {
    Harness h(Script().EchoInput());
    h.Open();
    h.encoder.Encode(nullptr);
    auto const messages = h.registration.Log().Messages().size();
    h.encoder.Encode(TestFrame(0));
    EXPECT_EQ(h.registration.Log().Messages().size(), messages);
    // While streaming, a single packet would wait until 32 others had joined it. After the end of
    // the stream nothing is held back any more.
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{0}));
}

TEST(DriverEndOfStream, SampleTimesGoInTimesTen) {
    Harness h(Script().EchoInput());
    h.Open();
    // The conversion to 100 ns units must keep the sign, so a negative time goes in as -70 and is
    // neither refused nor set to zero.
    h.encoder.Encode(TestFrame(-7, 33));
    auto const inputs = h.registration.Log().Inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].time, -70);
    EXPECT_EQ(inputs[0].duration, 330);
}

// --- Asynchronous drain --------------------------------------------------------------

TEST(DriverAsynchronousDrain, EveryFrameComesOutBeforeTheDrainCompletes) {
    Harness h(Script().Async(false).AutoEvents().EchoInput(), true);
    h.Open();
    // Fifty frames are more than the 32 the reorder buffer holds, so packets come from both the
    // streaming phase and the drain.
    h.EncodeTimes(Range(50));
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), Range(50));
}

TEST(DriverAsynchronousDrain, OutputsOnlyTheDrainMakesAreCollected) {
    // Each drained output announced by its own event, then the drain's end.
    Harness h(Script()
                  .Async(false)
                  .AutoEvents()
                  .EchoInput()
                  .OutputsOnDrain(OutputsAt({400'000, 440'000, 480'000})),
              true);
    h.Open();
    h.EncodeTimes({0, 40'000});
    h.encoder.Encode(nullptr);
    // Five packets are needed here: stopping at the first pull after the drain command would lose
    // the later ones.
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{0, 40'000, 400'000, 440'000, 480'000}));
}

TEST(DriverAsynchronousDrain, OutputsWhoseEventsWereMergedAreSweptAfterTheDrainCompletes) {
    // Two outputs announced in one poll while streaming: only one is pulled then.
    Harness h(Script()
                  .Async(false)
                  .Events({Event::NeedInput(), Event::HaveOutput(), Event::HaveOutput()})
                  .EventsOnMessage(MFT_MESSAGE_COMMAND_DRAIN, {Event::DrainComplete()})
                  .Outputs(OutputsAt({0, 40'000})),
              true);
    h.Open();
    h.encoder.Encode(TestFrame(0));
    ASSERT_EQ(h.encoder.m_reorderBuffer.size(), 1u);
    // After the drain command the script reports DrainComplete and no further output. The packet
    // at 40'000 is therefore found only if the encoder pulls once more after that event.
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{0, 40'000}));
}

TEST(DriverAsynchronousDrain, EndsWhenTheTransformHasNothingAfterAHaveOutputEvent) {
    Harness h(Script()
                  .Async(false)
                  .Events({Event::NeedInput()})
                  .EventsOnMessage(MFT_MESSAGE_COMMAND_DRAIN, {Event::HaveOutput(), Event::None(), Event::HaveOutput()})
                  .Outputs({At(0), Output::Result(E_UNEXPECTED)}),
              true);
    h.Open();
    h.encoder.Encode(TestFrame(0));
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{0}));
    EXPECT_FALSE(h.encoder.m_isStreaming);
}

TEST(DriverAsynchronousDrain, DrainWithoutAnyEventTimesOut) {
    Harness h(Script().Async(false).Events({Event::NeedInput()}), true);
    h.Open();
    h.encoder.Encode(TestFrame(0));
    Thrown const t = CatchThrown([&] { h.encoder.Encode(nullptr); });
    EXPECT_EQ(t.description, std::optional<std::string>("Event timeout elapsed."));
    EXPECT_EQ(t.function, "ProcessInputEvents");
    // All 51 sleeps belong to the drain: the first frame found its NeedInput event at once and did
    // not wait.
    EXPECT_EQ(h.sleeper->sleeps, 51);
}

TEST(DriverAsynchronousDrain, DrainCompleteWithNothingLeftEndsQuietly) {
    Harness h(Script()
                  .Async(false)
                  .Events({Event::NeedInput()})
                  .EventsOnMessage(MFT_MESSAGE_COMMAND_DRAIN, {Event::DrainComplete()}),
              true);
    h.Open();
    h.encoder.Encode(TestFrame(0));
    h.encoder.Encode(nullptr);
    EXPECT_THAT(h.PopAll(), IsEmpty());
    // DrainComplete ends the waiting just as the input and output events do, so no poll has to
    // sleep.
    EXPECT_EQ(h.sleeper->sleeps, 0);
}

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation::Testing

namespace Orvane::Proc::Codec::MediaFoundation::Testing {
namespace {

// --- Platform failures that are only logged, and the sample factory ---------------------

struct SampleTimeFault {
    char const* name;
    // Chooses the setter that fails: true for the sample time, false for the duration.
    bool time;
    char const* warning;
};

class DriverSampleTimeFaults : public ::testing::TestWithParam<SampleTimeFault> {};

TEST_P(DriverSampleTimeFaults, AreLoggedAndTheFrameIsStillEncoded) {
    SampleTimeFault const& c = GetParam();
    // The output has a fixed time of its own. Echoing would not work here, because the input
    // arrives without either its time or its duration.
    Harness h(Script().OutputsPerInput([](MFScripted::InputRecord const&) {
        return std::vector<Output>{At(123)};
    }));
    h.Open();
    // Starts after Open, so that messages logged while opening do not count toward the single line
    // expected below.
    LogCapture log(0);
    if (c.time)
        MFStandIn::FailNextSetSampleTime(1);
    else
        MFStandIn::FailNextSetSampleDuration(1);
    h.encoder.Encode(TestFrame(1000, 2000));
    MFStandIn::FailNextSetSampleTime(0);
    MFStandIn::FailNextSetSampleDuration(0);

    auto const lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, google::GLOG_WARNING);
    EXPECT_EQ(lines[0].text, c.warning);
    auto const inputs = h.registration.Log().Inputs();
    ASSERT_EQ(inputs.size(), 1u);
    // Only the value whose setter failed is missing. The other must still be set, so the first
    // failure may not cut the preparation of the sample short.
    EXPECT_EQ(inputs[0].time.has_value(), !c.time);
    EXPECT_EQ(inputs[0].duration.has_value(), c.time);
    h.encoder.Encode(nullptr);
    EXPECT_EQ(TimesOf(h.PopAll()), (std::vector<std::int64_t>{123}));
}

SampleTimeFault const kSampleTimeFaults[] = {
    {"Time", true, "Cannot set sample time"},
    {"Duration", false, "Cannot set sample duration"},
};
INSTANTIATE_TEST_SUITE_P(Tables, DriverSampleTimeFaults, ::testing::ValuesIn(kSampleTimeFaults),
                         [](auto const& info) { return std::string(info.param.name); });

// Calls the factory directly, without an encoder, and asks the returned buffer for its real
// capacity, which may exceed the request.
TEST(DriverSampleFactory, GivesABufferOfTheSizeAskedFor) {
    auto const sample = CreateSample(4096);
    ASSERT_TRUE(sample);
    Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
    ASSERT_TRUE(SUCCEEDED(sample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf())));
    DWORD maxLength = 0;
    buffer->GetMaxLength(&maxLength);
    EXPECT_GE(maxLength, 4096u);
}

TEST(DriverSampleFactory, FailureThrowsWithTheResultCode) {
    MFStandIn::SetCreateSampleResult(E_OUTOFMEMORY);
    Thrown const t = CatchThrown([] { CreateSample(16); });
    // Put back before the checks, so that the failure setting does not carry over into later tests
    // whatever the checks find.
    MFStandIn::SetCreateSampleResult(S_OK);
    EXPECT_EQ(t.type, "EncoderException");
    EXPECT_EQ(t.description, std::optional<std::string>("Cannot create sample"));
    EXPECT_EQ(t.function, "CreateSample");
    EXPECT_EQ(t.hresult, E_OUTOFMEMORY);
    EXPECT_TRUE(t.hasCallStack);
}

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
