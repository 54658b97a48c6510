// The asynchronous H.264 and HEVC transforms: lock, events, the input queue
// and its requests, transform-provided samples, drain.

#include "MFTestUtil.h"

#include "Platform/MediaFoundation/Transforms/VideoEncoderTransform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace TransformTests;
using MFStandIn::Transforms::VideoEncoderTransform;
using ::testing::Contains;
using ::testing::Not;

namespace {

// The parameters of the suite: the codec for types and decoding, the class to create, and the name
// that ends up in the test name.
Codec const kCodecs[] = {
    {VideoCodec::H264, &MFStandIn::CLSID_StandInH264AsyncEncoderMFT, "H264"},
    {VideoCodec::HEVC, &MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT, "HEVC"},
};


// The wait comes first because the worker raises events on its own thread, and an immediate poll
// could miss one. An event found here is taken off the queue, and silence is shown only for the
// given time.
bool NoEventFor(IMFMediaEventGenerator* events, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    ComPtr<IMFMediaEvent> event;
    return events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf()) == MF_E_NO_EVENTS_AVAILABLE;
}

// Every event queued right now, in order.
std::vector<MediaEventType> QueuedEvents(IMFMediaEventGenerator* events) {
    std::vector<MediaEventType> types;
    for (;;) {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(events->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf())))
            return types;
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        types.push_back(type);
    }
}

// The events as the plug-in's driver reads them: whatever is queued at a poll
// is merged into one flag per kind, and a pass answers each flag with one
// call at most. Counting the events of a kind that arrive before the call
// that answers them shows whether a flag client would lose one.
struct EventFlags {
    bool needInput = false;
    bool haveOutput = false;
    bool drainComplete = false;
    int unansweredNeedInput = 0;
    int unansweredHaveOutput = 0;
    int mostUnanswered = 0;

    void Read(std::vector<MediaEventType> const& types) {
        for (MediaEventType type : types) {
            if (type == METransformNeedInput) {
                needInput = true;
                ++unansweredNeedInput;
            } else if (type == METransformHaveOutput) {
                haveOutput = true;
                ++unansweredHaveOutput;
            } else if (type == METransformDrainComplete) {
                drainComplete = true;
            } else {
                ADD_FAILURE() << "unexpected event " << type;
            }
            mostUnanswered = std::max({mostUnanswered, unansweredNeedInput, unansweredHaveOutput});
        }
    }
    void InputTaken() {
        needInput = false;
        unansweredNeedInput = 0;
    }
    void OutputTaken() {
        haveOutput = false;
        unansweredHaveOutput = 0;
    }
};

// Holds the transforms' workers before each frame they encode: a frame
// passes with a permit; arrivals counts the worker coming to the gate, so a
// test knows when the frames let through are done with.
class EncodeGate {
public:
    EncodeGate() {
        Set(0, 0);
        VideoEncoderTransform::SetEncodeGateForTests(&Pass);
    }
    ~EncodeGate() {
        Set(INT_MAX, s_arrivals);
        VideoEncoderTransform::SetEncodeGateForTests(nullptr);
    }
    void Let(int frames) { Set(s_permits + frames, s_arrivals); }
    void Open() { Set(INT_MAX, s_arrivals); }
    // False when the worker has not come that often within seconds.
    bool WaitArrivals(int count) {
        std::unique_lock<std::mutex> lock(s_lock);
        return s_changed.wait_for(lock, std::chrono::seconds(10), [&] { return s_arrivals >= count; });
    }

private:
    static void Pass() {
        std::unique_lock<std::mutex> lock(s_lock);
        ++s_arrivals;
        s_changed.notify_all();
        s_changed.wait(lock, [] { return s_permits > 0; });
        if (s_permits != INT_MAX)
            --s_permits;
    }
    static void Set(int permits, int arrivals) {
        std::lock_guard<std::mutex> lock(s_lock);
        s_permits = permits;
        s_arrivals = arrivals;
        s_changed.notify_all();
    }
    static inline std::mutex s_lock;
    static inline std::condition_variable s_changed;
    static inline int s_permits = 0;
    static inline int s_arrivals = 0;
};

class AsyncVideoTransform : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        t = CreateTransform(*GetParam().clsid);
        ASSERT_TRUE(t);
        ASSERT_EQ(t.As(&events), S_OK);
    }
    void Open(UINT32 keyFrames = 0) {
        ASSERT_EQ(Unlock(t.Get()), S_OK);
        ASSERT_EQ(t->SetOutputType(0, VideoOutputType(GetParam().codec, W, H, 25, 1, 1500000, keyFrames).Get(), 0),
                  S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    }
    HRESULT Feed(int index, LONGLONG time) {
        std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, index);
        return t->ProcessInput(0, MakeSample(pic.data(), pic.size(), time, kFrame).Get(), 0);
    }
    HRESULT Pull(OutputPacket& packet) {
        MFT_OUTPUT_DATA_BUFFER buffer{};
        DWORD status = 0;
        HRESULT const hr = t->ProcessOutput(0, 1, &buffer, &status);
        if (SUCCEEDED(hr)) {
            ComPtr<IMFSample> handedOver;
            handedOver.Attach(buffer.pSample);
            packet = ReadOutput(handedOver.Get());
        }
        return hr;
    }
    // Takes the packet a have-output event announced.
    void TakeAnnounced(EventFlags& flags, std::vector<OutputPacket>& out) {
        OutputPacket packet;
        ASSERT_EQ(Pull(packet), S_OK) << "an announced packet";
        out.push_back(packet);
        flags.OutputTaken();
    }
    // The end of the stream as clients give it: END_OF_STREAM, then DRAIN.
    void EndAndDrain() {
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    }
    // Drives the transform as the plug-in's driver does, until drain-complete:
    // events read as flags, a pass feeds a frame against a request (frame n
    // at firstTime + n frames) until `frames` are in, then ends the stream and
    // drains, takes an announced packet, and sleeps briefly when it did
    // nothing. afterFeed runs after each frame fed, afterEnd after the drain
    // is asked for. A stall of seconds means an announcement is missing; load
    // alone does not take that long.
    void DriveToDrainComplete(EventFlags& flags, int& fed, int frames, LONGLONG firstTime,
                              std::vector<OutputPacket>& out, std::function<void()> const& afterFeed = {},
                              std::function<void()> const& afterEnd = {}) {
        bool ended = false;
        auto lastProgress = std::chrono::steady_clock::now();
        while (!flags.drainComplete) {
            flags.Read(QueuedEvents(events.Get()));
            bool progressed = false;
            if (flags.needInput && fed < frames) {
                ASSERT_EQ(Feed(fed, firstTime + fed * kFrame), S_OK) << "frame " << fed;
                ++fed;
                flags.InputTaken();
                progressed = true;
                if (afterFeed)
                    afterFeed();
            }
            if (flags.haveOutput) {
                TakeAnnounced(flags, out);
                progressed = true;
            }
            if (fed == frames && !ended) {
                EndAndDrain();
                ended = true;
                if (afterEnd)
                    afterEnd();
            }
            auto const now = std::chrono::steady_clock::now();
            if (progressed) {
                lastProgress = now;
            } else {
                ASSERT_LT(now - lastProgress, std::chrono::seconds(10))
                    << "stalled after " << fed << " frames in, " << out.size() << " out";
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    ComPtr<IMFTransform> t;
    ComPtr<IMFMediaEventGenerator> events;
};

TEST_P(AsyncVideoTransform, IsLockedUntilUnlocked) {
    ComPtr<IMFAttributes> attrs;
    ASSERT_EQ(t->GetAttributes(attrs.ReleaseAndGetAddressOf()), S_OK);
    // Attributes must be readable while locked: that is how a client finds out that the transform
    // is asynchronous and needs unlocking.
    EXPECT_EQ(MFGetAttributeUINT32(attrs.Get(), MF_TRANSFORM_ASYNC, 0), 1u);

    ComPtr<IMFMediaType> type = VideoOutputType(GetParam().codec, W, H);
    ComPtr<IMFMediaType> got;
    DWORD a = 0, b = 0, c = 0, d = 0;
    MFT_INPUT_STREAM_INFO inInfo{};
    MFT_OUTPUT_STREAM_INFO outInfo{};
    MFT_OUTPUT_DATA_BUFFER buffer{};
    std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, 0);
    ComPtr<IMFSample> sample = MakeSample(pic.data(), pic.size(), 0, kFrame);
    // The lock has to be checked ahead of the arguments: ProcessEvent gets a null event and must
    // still report the lock. The two stream attribute calls release attrs, which is why it is read
    // before the table runs.
    std::pair<char const*, std::function<HRESULT()>> const calls[] = {
        {"GetStreamLimits", [&] { return t->GetStreamLimits(&a, &b, &c, &d); }},
        {"GetStreamCount", [&] { return t->GetStreamCount(&a, &b); }},
        {"GetStreamIDs", [&] { return t->GetStreamIDs(1, &a, 1, &b); }},
        {"GetInputStreamInfo", [&] { return t->GetInputStreamInfo(0, &inInfo); }},
        {"GetOutputStreamInfo", [&] { return t->GetOutputStreamInfo(0, &outInfo); }},
        {"GetInputStreamAttributes", [&] { return t->GetInputStreamAttributes(0, attrs.ReleaseAndGetAddressOf()); }},
        {"GetOutputStreamAttributes", [&] { return t->GetOutputStreamAttributes(0, attrs.ReleaseAndGetAddressOf()); }},
        {"DeleteInputStream", [&] { return t->DeleteInputStream(0); }},
        {"AddInputStreams", [&] { return t->AddInputStreams(1, &a); }},
        {"GetInputAvailableType", [&] { return t->GetInputAvailableType(0, 0, got.ReleaseAndGetAddressOf()); }},
        {"GetOutputAvailableType", [&] { return t->GetOutputAvailableType(0, 0, got.ReleaseAndGetAddressOf()); }},
        {"SetInputType", [&] { return t->SetInputType(0, type.Get(), 0); }},
        {"SetOutputType", [&] { return t->SetOutputType(0, type.Get(), 0); }},
        {"GetInputCurrentType", [&] { return t->GetInputCurrentType(0, got.ReleaseAndGetAddressOf()); }},
        {"GetOutputCurrentType", [&] { return t->GetOutputCurrentType(0, got.ReleaseAndGetAddressOf()); }},
        {"GetInputStatus", [&] { return t->GetInputStatus(0, &a); }},
        {"GetOutputStatus", [&] { return t->GetOutputStatus(&a); }},
        {"SetOutputBounds", [&] { return t->SetOutputBounds(0, 1); }},
        {"ProcessEvent", [&] { return t->ProcessEvent(0, nullptr); }},
        {"ProcessMessage", [&] { return t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0); }},
        {"ProcessInput", [&] { return t->ProcessInput(0, sample.Get(), 0); }},
        {"ProcessOutput", [&] { return t->ProcessOutput(0, 1, &buffer, &a); }},
    };
    for (auto const& call : calls)
        EXPECT_EQ(call.second(), MF_E_TRANSFORM_ASYNC_LOCKED) << call.first;
    EXPECT_TRUE(NoEventFor(events.Get(), 20)) << "a locked transform asks for nothing";

    ASSERT_EQ(Unlock(t.Get()), S_OK);
    // The same calls that were refused above now succeed, which shows that the lock alone was in
    // their way.
    EXPECT_EQ(t->GetOutputAvailableType(0, 0, got.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(t->SetOutputType(0, type.Get(), 0), S_OK);
    MFT_OUTPUT_STREAM_INFO info{};
    ASSERT_EQ(t->GetOutputStreamInfo(0, &info), S_OK);
    // Pull depends on this flag, since it passes no sample of its own.
    EXPECT_NE(info.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES, 0u);
}

// The whole protocol, driven as the plug-in's driver drives it (events read
// as flags, one input and one output a pass, a short sleep when nothing is
// announced): need-input first (from START_OF_STREAM), input only against a
// request, a new request at once while the queue has room, never two
// unanswered events of a kind, every ready packet announced (else the loop
// stalls), E_UNEXPECTED when nothing is there, and the drain gives every
// frame before drain-complete; the packets decode.
TEST_P(AsyncVideoTransform, FollowsTheEventProtocol) {
    VideoCodec const codec = GetParam().codec;
    Open(10);
    EXPECT_EQ(Feed(0, 0), MF_E_NOTACCEPTING) << "no request before START_OF_STREAM";
    EXPECT_TRUE(NoEventFor(events.Get(), 20));
    OutputPacket packet;
    EXPECT_EQ(Pull(packet), E_UNEXPECTED);

    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    int const frames = 30;
    int fed = 0;
    std::vector<OutputPacket> out;
    EventFlags flags;
    DriveToDrainComplete(
        flags, fed, frames, 1000, out,
        [&] {
            // Frames not yet taken by the worker are at most those fed, so
            // the queue has room and asks again before ProcessInput returns.
            if (fed < VideoEncoderTransform::kInputQueueDepth) {
                std::vector<MediaEventType> const now = QueuedEvents(events.Get());
                EXPECT_THAT(now, Contains(METransformNeedInput)) << "no request at once after frame " << fed - 1;
                flags.Read(now);
            }
        },
        [&] {
            // A request raised before END_OF_STREAM stays outstanding; the
            // transform takes no input while it drains.
            EXPECT_EQ(Feed(0, 0), MF_E_NOTACCEPTING) << "input while draining";
        });
    EXPECT_LE(flags.mostUnanswered, 1) << "two events of a kind before the call that answers them";
    EXPECT_EQ(Pull(packet), E_UNEXPECTED) << "drain-complete comes after the last packet";
    EXPECT_TRUE(NoEventFor(events.Get(), 20)) << "no request after end of stream and drain";

    ASSERT_EQ(out.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(out[i].time, 1000 + i * kFrame);
        EXPECT_EQ(out[i].duration, kFrame);
        EXPECT_EQ(out[i].cleanPoint, i % 10 == 0 ? 1 : 0) << "frame " << i;
    }
    std::vector<int> const types = NalTypes(codec, out[0].data);
    EXPECT_THAT(types, Contains(codec == VideoCodec::H264 ? 7 : 33));
    VideoDecodeResult const decoded = DecodeVideo(codec, Payloads(out));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures.size(), size_t(frames));

    // Streaming again after the drain: a request and a fresh stream, whose
    // one frame a drain brings out (x265 would hold it).
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    if (flags.unansweredNeedInput == 0) {
        ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    }
    ASSERT_EQ(Feed(0, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    MediaEventType type = MEUnknown;
    while ((type = NextEvent(events.Get())) == METransformNeedInput) {
    }
    ASSERT_EQ(type, METransformHaveOutput);
    ASSERT_EQ(Pull(packet), S_OK);
    EXPECT_EQ(packet.cleanPoint, 1);
    EXPECT_EQ(NextEvent(events.Get()), METransformDrainComplete);
}

// Packets nobody takes are announced once: the next announcement follows the
// ProcessOutput that answers the first, at once when another packet is ready,
// and drain-complete follows the last.
TEST_P(AsyncVideoTransform, AnnouncesOnePacketAtATime) {
    Open();
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    int const frames = 6;
    int announcements = 0;
    for (int i = 0; i < frames; ++i) {
        MediaEventType type = MEUnknown;
        while ((type = NextEvent(events.Get())) == METransformHaveOutput)
            ++announcements;
        ASSERT_EQ(type, METransformNeedInput) << "frame " << i;
        ASSERT_EQ(Feed(i, i * kFrame), S_OK) << "frame " << i;
    }
    EXPECT_LE(announcements, 1) << "packets announced before any was taken";
    EndAndDrain();

    std::vector<OutputPacket> out;
    bool announced = announcements > 0;
    while (out.size() < size_t(frames)) {
        if (!announced) {
            MediaEventType type = MEUnknown;
            while ((type = NextEvent(events.Get())) == METransformNeedInput) {
            }
            ASSERT_EQ(type, METransformHaveOutput) << out.size() << " packets taken";
        }
        // Time for the worker to get further: still no second announcement.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        std::vector<MediaEventType> const later = QueuedEvents(events.Get());
        EXPECT_THAT(later, Not(Contains(METransformHaveOutput))) << out.size() << " packets taken";
        EXPECT_THAT(later, Not(Contains(METransformDrainComplete))) << "before the last packet";
        OutputPacket packet;
        ASSERT_EQ(Pull(packet), S_OK);
        out.push_back(packet);
        announced = false;
        DWORD status = 0;
        ASSERT_EQ(t->GetOutputStatus(&status), S_OK);
        if (status == MFT_OUTPUT_STATUS_SAMPLE_READY) {
            std::vector<MediaEventType> const now = QueuedEvents(events.Get());
            announced = std::find(now.begin(), now.end(), METransformHaveOutput) != now.end();
            ASSERT_TRUE(announced) << "a ready packet without its announcement";
        }
    }
    EXPECT_EQ(NextEvent(events.Get()), METransformDrainComplete);
    OutputPacket packet;
    EXPECT_EQ(Pull(packet), E_UNEXPECTED);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(out[i].time, i * kFrame);
}

// An encoder stuck on a frame (as x265 is on a key frame on a busy machine)
// with the queue full and nothing ready: the client, with nothing to answer,
// gets a request once a grace has passed without one, then after each
// further grace, one frame at a time, until the queue holds kStallRoom
// frames beyond its depth. The first packet out gives the room back: with
// the queue still long, the next request waits for a grace again. Every
// frame still comes out once, in order, and the stream decodes.
TEST_P(AsyncVideoTransform, GrowsTheQueueWhileTheEncoderIsStuck) {
    using Clock = std::chrono::steady_clock;
    auto const grace = VideoEncoderTransform::kStallGrace;
    EncodeGate gate;
    Open();
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    // The frame at the gate and a full queue go in at once.
    int const atOnce = 1 + VideoEncoderTransform::kInputQueueDepth;
    int const most = atOnce + VideoEncoderTransform::kStallRoom;
    int fed = 0;
    Clock::time_point answered;
    for (; fed < most; ++fed) {
        ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput) << "frame " << fed;
        if (fed >= atOnce) {
            EXPECT_GE(Clock::now() - answered, grace) << "frame " << fed << " asked for before a grace had passed";
        }
        answered = Clock::now();
        ASSERT_EQ(Feed(fed, fed * kFrame), S_OK) << "frame " << fed;
        if (fed == 0) {
            ASSERT_TRUE(gate.WaitArrivals(1)) << "the worker takes the first frame";
        }
    }
    EXPECT_TRUE(NoEventFor(events.Get(), int(3 * grace.count()))) << "room beyond kStallRoom";

    // Frames through one at a time until a packet is announced; requests
    // meanwhile are the room still granted, and are answered.
    EventFlags flags;
    for (int passed = 0; !flags.haveOutput;) {
        ASSERT_LT(passed, fed - 1) << "no packet from " << passed << " frames";
        gate.Let(1);
        ++passed;
        ASSERT_TRUE(gate.WaitArrivals(passed + 1)) << "frame " << passed - 1 << " encoded";
        flags.Read(QueuedEvents(events.Get()));
        if (flags.needInput) {
            answered = Clock::now();
            ASSERT_EQ(Feed(fed, fed * kFrame), S_OK);
            ++fed;
            flags.InputTaken();
        }
    }
    std::vector<OutputPacket> out;
    while (flags.haveOutput) {
        answered = Clock::now();
        TakeAnnounced(flags, out);
        flags.Read(QueuedEvents(events.Get()));
    }
    ASSERT_FALSE(flags.needInput) << "a request with the queue still beyond its depth";
    ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    EXPECT_GE(Clock::now() - answered, grace) << "the room outlived the first packet";

    // Let everything through, feed a few more and drain.
    gate.Open();
    int const frames = fed + 3;
    flags.needInput = true;
    DriveToDrainComplete(flags, fed, frames, 0, out);
    EXPECT_LE(flags.mostUnanswered, 1) << "two events of a kind before the call that answers them";
    ASSERT_EQ(out.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(out[i].time, i * kFrame) << "packet " << i;
    EXPECT_EQ(out[0].cleanPoint, 1);
    VideoDecodeResult const decoded = DecodeVideo(GetParam().codec, Payloads(out));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures.size(), size_t(frames));
}

// Feeding on one thread while another thread waits on the events and pulls
// the output, the way a client with a helper thread drives it; the feeding
// thread ends the stream and drains, the helper stops at drain-complete.
TEST_P(AsyncVideoTransform, TakesCallsFromSeveralThreads) {
    Open();
    int const frames = 20;
    std::atomic<int> requests{0};
    std::vector<OutputPacket> out;
    bool drainComplete = false;
    std::thread events_thread([&] {
        while (!drainComplete) {
            ComPtr<IMFMediaEvent> event;
            if (FAILED(events->GetEvent(0, event.ReleaseAndGetAddressOf()))) // blocking
                return;
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            if (type == METransformNeedInput) {
                ++requests;
            } else if (type == METransformHaveOutput) {
                OutputPacket p;
                if (Pull(p) == S_OK)
                    out.push_back(p);
            } else if (type == METransformDrainComplete) {
                drainComplete = true;
            }
        }
    });
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    int fed = 0;
    for (int spins = 0; fed < frames && spins < 20000; ++spins) {
        if (requests > 0) {
            --requests;
            ASSERT_EQ(Feed(fed, fed * kFrame), S_OK);
            ++fed;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    EXPECT_EQ(fed, frames);
    EndAndDrain();
    events_thread.join();
    ASSERT_EQ(out.size(), size_t(frames));
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(out[i].time, i * kFrame);
    EXPECT_EQ(DecodeVideo(GetParam().codec, Payloads(out)).errors, 0);
}

// A flush while the worker is busy throws its result away; a transform
// released while the worker is busy stops cleanly.
TEST_P(AsyncVideoTransform, FlushAndReleaseWhileEncoding) {
    Open();
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    ASSERT_EQ(Feed(0, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    DWORD status = 1;
    ASSERT_EQ(t->GetOutputStatus(&status), S_OK);
    EXPECT_EQ(status, 0u);
    // Whatever the worker raised before the flush, a request follows it.
    bool requested = false;
    // A packet announced before the flush may still be in the queue, so other events are passed
    // over. MEUnknown ends the loop with no request found.
    for (MediaEventType type; (type = NextEvent(events.Get())) != MEUnknown;) {
        if (type == METransformNeedInput) {
            requested = true;
            break;
        }
    }
    ASSERT_TRUE(requested);
    ASSERT_EQ(Feed(1, kFrame), S_OK);
    // events still holds a reference to the same transform, so the Reset after this one drops the
    // test's last reference, possibly in the middle of encoding frame 1.
    t.Reset(); // the worker may still be encoding
    events.Reset();
}

// A type change drops the work queued for the worker, a drain among it: the
// transform must not stay draining (refusing input, raising no requests) for
// a drain that will never run. The drain and the type change are queued back
// to back, so the worker mostly has not taken the drain yet; either way the
// outstanding request still takes a frame afterwards.
TEST_P(AsyncVideoTransform, TypeChangeWithADrainQueuedLeavesItTakingInput) {
    Open();
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    }
    ASSERT_EQ(Feed(0, 0), S_OK);
    // Drained out, since x265 would hold the frame.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    MediaEventType type = MEUnknown;
    while ((type = NextEvent(events.Get())) == METransformDrainComplete || type == METransformNeedInput) {
    }
    ASSERT_EQ(type, METransformHaveOutput);
    OutputPacket packet;
    ASSERT_EQ(Pull(packet), S_OK);
    EXPECT_EQ(packet.cleanPoint, 1);
}

// Runs each test of the fixture once per codec and names it after the table entry, for example
// with the ending H264.
INSTANTIATE_TEST_SUITE_P(Codecs, AsyncVideoTransform, ::testing::ValuesIn(kCodecs),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
