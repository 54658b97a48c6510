// The asynchronous H.264 and HEVC transforms: lock, events from the worker,
// requests, transform-provided samples, drain.

#include "MFTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace TransformTests;
using ::testing::Contains;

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

// Both pointers refer to the same transform, t for data and messages, events for its event queue.
// The fixture leaves it locked, and a test that wants to encode calls Open first.
class AsyncVideoTransform : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        t = CreateTransform(*GetParam().clsid);
        ASSERT_TRUE(t);
        ASSERT_EQ(t.As(&events), S_OK);
    }
    // Unlocking has to come first, since a locked transform refuses the type calls.
    // START_OF_STREAM is left to the test, as it is what brings the first input request. keyFrames
    // is the distance between clean points: 10 makes every tenth frame one.
    void Open(UINT32 keyFrames = 0) {
        ASSERT_EQ(Unlock(t.Get()), S_OK);
        ASSERT_EQ(t->SetOutputType(0, VideoOutputType(GetParam().codec, W, H, 25, 1, 1500000, keyFrames).Get(), 0),
                  S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    }
    // Hands back the result unchecked, because several tests expect a refusal. The picture depends
    // on the index, and a new sample is made for each call.
    HRESULT Feed(int index, LONGLONG time) {
        std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, index);
        return t->ProcessInput(0, MakeSample(pic.data(), pic.size(), time, kFrame).Get(), 0);
    }
    // The buffer goes in without a sample, because the transform provides its own. On failure
    // packet keeps its old contents.
    HRESULT Pull(OutputPacket& packet) {
        MFT_OUTPUT_DATA_BUFFER buffer{};
        DWORD status = 0;
        HRESULT const hr = t->ProcessOutput(0, 1, &buffer, &status);
        if (SUCCEEDED(hr)) {
            ComPtr<IMFSample> handedOver;
            // Attach takes over the reference that came with the sample without adding one, so it
            // is released exactly once.
            handedOver.Attach(buffer.pSample);
            packet = ReadOutput(handedOver.Get());
        }
        return hr;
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

// The whole protocol: need-input first (from START_OF_STREAM), input only
// against a request, one have-output per packet, E_UNEXPECTED when nothing is
// there, and the drain ends with drain-complete; the packets decode.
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
    // Each request is answered with one frame, and packets are pulled as they are announced in
    // between. The loop ends once the last frame is in, so some packets may still be due; the
    // drain loop below collects those.
    while (fed < frames) {
        MediaEventType const type = NextEvent(events.Get());
        if (type == METransformNeedInput) {
            // Times begin at 1000 and not 0, so a transform that counted time by itself instead of
            // passing it on would be noticed.
            ASSERT_EQ(Feed(fed, 1000 + fed * kFrame), S_OK);
            ++fed;
        } else if (type == METransformHaveOutput) {
            ASSERT_EQ(Pull(packet), S_OK);
            out.push_back(packet);
        } else {
            FAIL() << "unexpected event " << type;
        }
    }
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    // The worker may have asked for the next frame before END_OF_STREAM came;
    // that request stays outstanding.
    bool requestOutstanding = false;
    // Drain-complete must be the last event of the drain, so packets announced before it are
    // gathered here and none may follow.
    for (;;) {
        MediaEventType const type = NextEvent(events.Get());
        if (type == METransformDrainComplete)
            break;
        if (type == METransformHaveOutput) {
            ASSERT_EQ(Pull(packet), S_OK);
            out.push_back(packet);
        } else if (type == METransformNeedInput) {
            requestOutstanding = true;
        } else {
            FAIL() << "unexpected event " << type;
        }
    }
    EXPECT_EQ(Pull(packet), E_UNEXPECTED);
    EXPECT_TRUE(NoEventFor(events.Get(), 20)) << "no request after end of stream and drain";
    // With a request outstanding the input would rightly be accepted, so the refusal can be tested
    // only without one.
    if (!requestOutstanding) {
        EXPECT_EQ(Feed(0, 0), MF_E_NOTACCEPTING) << "input without a request";
    }

    ASSERT_EQ(out.size(), size_t(frames));
    for (int i = 0; i < frames; ++i) {
        // Packet i belongs to frame i: output comes in input order with times and durations
        // unchanged.
        EXPECT_EQ(out[i].time, 1000 + i * kFrame);
        EXPECT_EQ(out[i].duration, kFrame);
        EXPECT_EQ(out[i].cleanPoint, i % 10 == 0 ? 1 : 0) << "frame " << i;
    }
    std::vector<int> const types = NalTypes(codec, out[0].data);
    // Type 7 in H.264 and 33 in HEVC is the sequence parameter set. The first packet must carry
    // it, or a decoder could not begin there.
    EXPECT_THAT(types, Contains(codec == VideoCodec::H264 ? 7 : 33));
    VideoDecodeResult const decoded = DecodeVideo(codec, Payloads(out));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.pictures.size(), size_t(frames));

    // Streaming again after the drain: a new request and a fresh stream.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    // An unanswered request survives the drain and the flush and is not announced again, so
    // waiting for a new event would fail in that case.
    if (!requestOutstanding) {
        ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    }
    ASSERT_EQ(Feed(0, 0), S_OK);
    ASSERT_EQ(NextEvent(events.Get()), METransformHaveOutput);
    ASSERT_EQ(Pull(packet), S_OK);
    // The first frame after a drain must not refer to pictures of the old stream.
    EXPECT_EQ(packet.cleanPoint, 1);
}

// Feeding on one thread while another thread waits on the events and pulls
// the output, the way a client with a helper thread drives it.
TEST_P(AsyncVideoTransform, TakesCallsFromSeveralThreads) {
    Open();
    int const frames = 20;
    // Requests seen by the event thread and not yet answered by the feeding thread. The vector
    // below needs no lock: the event thread alone touches it until the join.
    std::atomic<int> requests{0};
    std::vector<OutputPacket> out;
    std::thread events_thread([&] {
        while (out.size() < size_t(frames)) {
            ComPtr<IMFMediaEvent> event;
            if (FAILED(events->GetEvent(0, event.ReleaseAndGetAddressOf()))) // blocking
                return;
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            if (type == METransformNeedInput) {
                ++requests;
            } else if (type == METransformHaveOutput) {
                OutputPacket p;
                // This may run while the other thread is inside Feed, so the transform has to take
                // both calls at once.
                if (Pull(p) == S_OK)
                    out.push_back(p);
            }
        }
    });
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    int fed = 0;
    // The limit stops the feeding if requests dry up: 20000 waits of 200 microseconds are at least
    // 4 seconds.
    for (int spins = 0; fed < frames && spins < 20000; ++spins) {
        if (requests > 0) {
            // The check and the decrement are two steps, which is fine because no other thread
            // lowers the count.
            --requests;
            ASSERT_EQ(Feed(fed, fed * kFrame), S_OK);
            ++fed;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // After the join the packets may be read here. No drain was sent, so all 20 packets must come
    // without one, which means the encoder may not hold frames back.
    events_thread.join();
    EXPECT_EQ(fed, frames);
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
    // This request is taken from the queue but not answered, so it stays outstanding through all
    // the rounds below.
    ASSERT_EQ(NextEvent(events.Get()), METransformNeedInput);
    // Whether the worker takes the drain before the type change is a matter of timing, and
    // repeating gives both orders a chance to occur.
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
    }
    // Answers the request from before the rounds. A transform still waiting for a dropped drain
    // would refuse the frame here.
    ASSERT_EQ(Feed(0, 0), S_OK);
    MediaEventType type = MEUnknown;
    // Each round's drain either ran and reported completion or was dropped, so anything from 0 to
    // 20 of these events may come first.
    while ((type = NextEvent(events.Get())) == METransformDrainComplete) {
    }
    ASSERT_EQ(type, METransformHaveOutput);
    OutputPacket packet;
    ASSERT_EQ(Pull(packet), S_OK);
    // The type changes started a new stream, so its first packet has to be decodable on its own.
    EXPECT_EQ(packet.cleanPoint, 1);
}

// Runs each test of the fixture once per codec and names it after the table entry, for example
// with the ending H264.
INSTANTIATE_TEST_SUITE_P(Codecs, AsyncVideoTransform, ::testing::ValuesIn(kCodecs),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
