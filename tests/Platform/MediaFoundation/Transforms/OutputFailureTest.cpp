// A ProcessOutput that fails on the way (a new sample or buffer refused, the
// time or duration not taken) hands out nothing and keeps its packet: the
// calls after it give the same packets as a run without the failure.

#include "MFTestUtil.h"

#include <gtest/gtest.h>


using namespace TransformTests;

namespace {

// Prepare takes the audio branch before it looks at async, so for the audio kind async only tells
// Pull who brings the sample. The name becomes part of the test name.
struct Kind {
    char const* name;
    CLSID const* clsid;
    bool async;
    bool audio;
};

Kind const kKinds[] = {
    {"H264Sync", &MFStandIn::CLSID_StandInH264EncoderMFT, false, false},
    {"H264Async", &MFStandIn::CLSID_StandInH264AsyncEncoderMFT, true, false},
    {"Aac", &MFStandIn::CLSID_StandInAACEncoderMFT, false, true},
};

// One failure to provoke. inject is a plain function pointer, so the lambdas in the table can
// capture nothing. hr must be the code that inject arms, because the test expects ProcessOutput to
// return exactly that value.
struct Fault {
    char const* name;
    void (*inject)();
    HRESULT hr;
    bool newSamplesOnly; // only where the transform allocates the sample
};

Fault const kFaults[] = {
    {"SetSampleTime", [] { MFStandIn::FailNextSetSampleTime(1, E_FAIL); }, E_FAIL, false},
    {"SetSampleDuration", [] { MFStandIn::FailNextSetSampleDuration(1, E_FAIL); }, E_FAIL, false},
    {"MFCreateSample", [] { MFStandIn::SetCreateSampleResult(E_OUTOFMEMORY); }, E_OUTOFMEMORY, true},
    {"MFCreateMemoryBuffer", [] { MFStandIn::SetCreateBufferResult(E_OUTOFMEMORY); }, E_OUTOFMEMORY, true},
};

// Resets the four switches whichever one was set, so the caller need not know the active fault. It
// runs twice for a reason: in the test body before the packets are pulled again, and in TearDown,
// which googletest also calls after a fatal assertion, so that no armed fault leaks into the next
// test.
void ClearFaults() {
    MFStandIn::FailNextSetSampleTime(0);
    MFStandIn::FailNextSetSampleDuration(0);
    MFStandIn::SetCreateSampleResult(S_OK);
    MFStandIn::SetCreateBufferResult(S_OK);
}


class OutputFailure : public ::testing::TestWithParam<Kind> {
protected:
    void TearDown() override { ClearFaults(); }

    // A fresh transform with encoded packets waiting.
    void Prepare() {
        Kind const& kind = GetParam();
        // Replaces the transform of an earlier call, so the test can call Prepare once per fault
        // and each round starts from the same state.
        t = CreateTransform(*kind.clsid);
        ASSERT_TRUE(t);
        if (kind.audio) {
            ASSERT_EQ(t->SetInputType(0, PcmType(48000, 2).Get(), 0), S_OK);
            ComPtr<IMFMediaType> out;
            ASSERT_EQ(t->GetOutputAvailableType(0, 1, out.ReleaseAndGetAddressOf()), S_OK);
            ASSERT_EQ(t->SetOutputType(0, out.Get(), 0), S_OK);
            // Three frames: the encoder holds one back, two packets wait.
            std::vector<int16_t> const pcm = MakeTone(48000, 2, 3 * 1024);
            // The length is in bytes: 3 * 1024 frames of 2 channels are 6144 samples, or 12288
            // bytes. The duration is in 100 ns units: 3072 frames at 48000 Hz last 64 ms, which is
            // 640000.
            ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), pcm.size() * 2, 0, 640000).Get(), 0), S_OK);
            return;
        }
        if (kind.async) {
            // An asynchronous transform refuses streaming calls until its client unlocks it, so
            // this comes before the types are set.
            ASSERT_EQ(Unlock(t.Get()), S_OK);
            ASSERT_EQ(t.As(&events), S_OK);
        }
        // The output type goes first, since these video encoders refuse an input type until it is
        // known.
        ASSERT_EQ(t->SetOutputType(0, VideoOutputType(VideoCodec::H264, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, W, H).Get(), 0), S_OK);
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);
        if (kind.async) {
            // An asynchronous transform takes a sample only after it has asked for one with this
            // event.
            ASSERT_EQ(WaitFor(METransformNeedInput), S_OK);
        }
        std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, W, H, 0);
        ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), 1000, kFrame).Get(), 0), S_OK);
        if (kind.async) {
            // Waiting here makes sure the packet exists before the test arms a fault, so the fault
            // meets ProcessOutput and not the encoding before it.
            ASSERT_EQ(WaitFor(METransformHaveOutput), S_OK);
        }
    }

    // Skips other events until `wanted` comes.
    HRESULT WaitFor(MediaEventType wanted) {
        // The skipped events are consumed, so a later wait cannot find them. MEUnknown from
        // NextEvent ends the loop and turns into E_FAIL.
        for (MediaEventType type; (type = NextEvent(events.Get())) != MEUnknown;)
            if (type == wanted)
                return S_OK;
        return E_FAIL;
    }

    // One ProcessOutput: into a sample of ours (synchronous) or one the
    // transform makes (asynchronous).
    HRESULT Pull(OutputPacket& packet) {
        // Zeroed, so pSample stays null for an asynchronous transform. That lets the check after
        // the call take a non-null pointer on failure as a sample handed out.
        MFT_OUTPUT_DATA_BUFFER buffer{};
        ComPtr<IMFSample> ours;
        if (!GetParam().async) {
            MFT_OUTPUT_STREAM_INFO info{};
            if (HRESULT const hr = t->GetOutputStreamInfo(0, &info); FAILED(hr))
                return hr;
            ours = MakeOutputSample(info.cbSize);
            buffer.pSample = ours.Get();
        }
        DWORD status = 0;
        HRESULT const hr = t->ProcessOutput(0, 1, &buffer, &status);
        if (GetParam().async && FAILED(hr) && buffer.pSample != nullptr)
            ADD_FAILURE() << "a failed ProcessOutput handed out a sample";
        if (SUCCEEDED(hr)) {
            // The packet must be read before the next statement. There a temporary ComPtr takes
            // over the reference without adding one and drops it at once, which may destroy the
            // sample. In the synchronous case `ours` holds the reference instead.
            packet = ReadOutput(buffer.pSample);
            if (GetParam().async)
                ComPtr<IMFSample>().Attach(buffer.pSample);  // the transform's sample, handed over
        }
        return hr;
    }

    // Stops at the first result other than S_OK, whatever the code. An unexpected error therefore
    // shows as a shorter list, which the size comparison in the test catches.
    std::vector<OutputPacket> PullAll() {
        std::vector<OutputPacket> out;
        OutputPacket packet;
        while (Pull(packet) == S_OK)
            out.push_back(packet);
        return out;
    }

    ComPtr<IMFTransform> t;
    ComPtr<IMFMediaEventGenerator> events;
};

TEST_P(OutputFailure, KeepsThePacketForTheNextCall) {
    Prepare();
    std::vector<OutputPacket> const clean = PullAll();
    // With an empty reference run the comparisons below would pass without having checked a
    // packet.
    ASSERT_FALSE(clean.empty());

    for (Fault const& fault : kFaults) {
        // For a synchronous transform Pull brings the sample itself, so the two creation faults
        // have nothing to hit inside ProcessOutput.
        if (fault.newSamplesOnly && !GetParam().async)
            continue;
        SCOPED_TRACE(fault.name);
        Prepare();
        fault.inject();
        OutputPacket packet;
        EXPECT_EQ(Pull(packet), fault.hr);
        // From here on the calls run without a fault, and the first of them has to deliver the
        // packet that the failed call kept.
        ClearFaults();
        std::vector<OutputPacket> const after = PullAll();
        ASSERT_EQ(after.size(), clean.size());
        for (size_t i = 0; i < clean.size(); ++i) {
            EXPECT_EQ(after[i].time, clean[i].time) << "packet " << i;
            EXPECT_EQ(after[i].duration, clean[i].duration) << "packet " << i;
            EXPECT_EQ(after[i].cleanPoint, clean[i].cleanPoint) << "packet " << i;
            // Payloads are compared by size, while times, duration and clean point are compared by
            // value.
            EXPECT_EQ(after[i].data.size(), clean[i].data.size()) << "packet " << i;
        }
    }
}

// The generator replaces the default numeric suffix with the kind's name. googletest wants these
// names unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Transforms, OutputFailure, ::testing::ValuesIn(kKinds),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
