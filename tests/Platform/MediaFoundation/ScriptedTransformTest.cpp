/*
 * Checks a fake IMFTransform whose answers are laid down in advance. A Script is built by chained
 * calls and becomes a transform through CreateTransform, or through a Registration that serves
 * scripts by way of activation objects and CoCreateInstance. The tests then drive it as a client
 * would, with type negotiation, messages, inputs, event polls and output calls, and compare the
 * results with the script. A shared CallLog records what reached the transform, including calls it
 * refused.
 */
#include <MFScriptedTransform.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

using MFScripted::Event;
using MFScripted::Output;
using MFScripted::Script;
using Microsoft::WRL::ComPtr;
using testing::ElementsAre;

namespace {

// Builds a sample around one buffer that is exactly filled, with both time and duration set.
ComPtr<IMFSample> SampleWith(std::vector<BYTE> const& bytes, LONGLONG time, LONGLONG duration) {
    ComPtr<IMFSample> s;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    ComPtr<IMFMediaBuffer> b;
    MFCreateMemoryBuffer(DWORD(bytes.size()), b.ReleaseAndGetAddressOf());
    BYTE* data = nullptr;
    b->Lock(&data, nullptr, nullptr);
    std::copy(bytes.begin(), bytes.end(), data);
    b->Unlock();
    // Needed because a new buffer counts as empty whatever was written to it; Payload would
    // otherwise read no bytes.
    b->SetCurrentLength(DWORD(bytes.size()));
    s->AddBuffer(b.Get());
    s->SetSampleTime(time);
    s->SetSampleDuration(duration);
    return s;
}

// Joining fails for a sample without buffers, and the result is then empty. On a sample with
// several buffers the call also replaces them with the joined one.
std::vector<BYTE> Payload(IMFSample* s) {
    ComPtr<IMFMediaBuffer> b;
    if (FAILED(s->ConvertToContiguousBuffer(b.ReleaseAndGetAddressOf())))
        return {};
    BYTE* data = nullptr;
    DWORD length = 0;
    b->Lock(&data, nullptr, &length);
    std::vector<BYTE> bytes(data, data + length);
    b->Unlock();
    return bytes;
}

// Polls without waiting, so an event that is missing shows up as a failure code instead of hanging
// the test. The code goes out through hr, because MEUnknown alone does not tell an empty queue
// from a scripted failure.
MediaEventType NextEvent(IMFMediaEventGenerator* g, HRESULT* hr) {
    ComPtr<IMFMediaEvent> e;
    *hr = g->GetEvent(MF_EVENT_FLAG_NO_WAIT, e.ReleaseAndGetAddressOf());
    MediaEventType type = MEUnknown;
    if (SUCCEEDED(*hr))
        e->GetType(&type);
    return type;
}

TEST(ScriptedTransform, AsyncTransformIsLockedUntilUnlocked) {
    auto log = std::make_shared<MFScripted::CallLog>();
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(Script().Async().InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)}), log);
    ComPtr<IMFMediaType> type;
    // The refused call is still logged, with "locked" added to its entry.
    EXPECT_EQ(t->GetInputAvailableType(0, 0, type.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_ASYNC_LOCKED);
    ComPtr<IMFAttributes> attributes;
    // GetAttributes has to answer while the transform is locked, since the unlock attribute is set
    // on the store it returns.
    ASSERT_EQ(t->GetAttributes(attributes.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(attributes.Get(), MF_TRANSFORM_ASYNC, 0), 1u);
    ASSERT_EQ(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE), S_OK);
    EXPECT_EQ(t->GetInputAvailableType(0, 0, type.ReleaseAndGetAddressOf()), S_OK);
    // Three calls on the transform give three entries; reading and writing the attribute store
    // adds none.
    EXPECT_THAT(log->Calls(), ElementsAre("GetInputAvailableType(0) locked", "GetAttributes", "GetInputAvailableType(0)"));

    // An asynchronous transform has an event generator; a synchronous one has none.
    ComPtr<IMFMediaEventGenerator> generator;
    EXPECT_EQ(t.As(&generator), S_OK);
    ComPtr<IMFTransform> sync = MFScripted::CreateTransform(Script());
    EXPECT_EQ(sync.As(&generator), E_NOINTERFACE);
    // This one is asynchronous but scripted to lack the generator, so the query fails as it does
    // for a synchronous transform.
    ComPtr<IMFTransform> without = MFScripted::CreateTransform(Script().Async(false).NoEventGenerator());
    EXPECT_EQ(without.As(&generator), E_NOINTERFACE);
}

TEST(ScriptedTransform, AttributeStoreFailures) {
    // With attribute writes failing, the unlock never takes effect, and the status call below is
    // still refused as locked.
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(Script().Async().FailAttributeWrites(E_ACCESSDENIED));
    ComPtr<IMFAttributes> attributes;
    ASSERT_EQ(t->GetAttributes(attributes.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE), E_ACCESSDENIED);
    DWORD status = 0;
    EXPECT_EQ(t->GetInputStatus(0, &status), MF_E_TRANSFORM_ASYNC_LOCKED);

    ComPtr<IMFTransform> noStore = MFScripted::CreateTransform(Script().FailGetAttributes(E_NOTIMPL));
    EXPECT_EQ(noStore->GetAttributes(attributes.ReleaseAndGetAddressOf()), E_NOTIMPL);
    // The pointer held the first transform's store. ReleaseAndGetAddressOf dropped it, and the
    // failing call must not put anything in its place.
    EXPECT_EQ(attributes.Get(), nullptr);
}

TEST(ScriptedTransform, TypeNegotiationScripts) {
    auto log = std::make_shared<MFScripted::CallLog>();
    // The script ties the input side to the output side: input types are neither listed nor
    // accepted until an output type has been set. The first SetOutputType is refused by the
    // scripted result; the second finds none left and succeeds. The input list ends with E_FAIL
    // instead of the usual code for no more types.
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(
        Script()
            .InputTypes({MFScripted::VideoType(MFVideoFormat_HEVC), MFScripted::VideoType(MFVideoFormat_NV12)},
                        E_FAIL)
            .OutputTypes({MFScripted::VideoType(MFVideoFormat_H264, 640, 480)})
            .InputTypesAfterOutputType()
            .InputTypeNeedsOutputType()
            .SetOutputTypeResults({MF_E_INVALIDMEDIATYPE}),
        log);
    ComPtr<IMFMediaType> offered;
    EXPECT_EQ(t->GetInputAvailableType(0, 0, offered.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
    ComPtr<IMFMediaType> in = MFScripted::VideoType(MFVideoFormat_NV12);
    EXPECT_EQ(t->SetInputType(0, in.Get(), 0), MF_E_TRANSFORM_TYPE_NOT_SET);

    ComPtr<IMFMediaType> out;
    ASSERT_EQ(t->GetOutputAvailableType(0, 0, out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(t->GetOutputAvailableType(0, 1, offered.ReleaseAndGetAddressOf()), MF_E_NO_MORE_TYPES);
    EXPECT_EQ(t->SetOutputType(0, out.Get(), 0), MF_E_INVALIDMEDIATYPE);  // scripted refusal
    // A refused output type does not count as set, so the input side stays closed.
    EXPECT_EQ(t->GetInputAvailableType(0, 0, offered.ReleaseAndGetAddressOf()), MF_E_TRANSFORM_TYPE_NOT_SET);
    // Marks the second attempt, so that its entry in the log can be recognised.
    out->SetUINT32(MF_MT_AVG_BITRATE, 1000000);
    EXPECT_EQ(t->SetOutputType(0, out.Get(), 0), S_OK);

    // Index 1 is NV12, the second scripted type; HEVC stands at 0.
    ASSERT_EQ(t->GetInputAvailableType(0, 1, offered.ReleaseAndGetAddressOf()), S_OK);
    GUID subtype{};
    offered->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, MFVideoFormat_NV12);
    offered->SetUINT32(MF_MT_DEFAULT_STRIDE, 640);  // a copy: the script's type stays as it was
    ASSERT_EQ(t->GetInputAvailableType(0, 1, offered.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(offered.Get(), MF_MT_DEFAULT_STRIDE, 0), 0u);
    // The scripted end of the walk.
    EXPECT_EQ(t->GetInputAvailableType(0, 2, offered.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_EQ(t->SetInputType(0, in.Get(), 0), S_OK);

    // Both attempts are recorded, the scripted refusal included. The input side has one entry
    // although SetInputType was called twice: the call made before an output type was set is not
    // recorded.
    ASSERT_EQ(log->OutputTypesSet().size(), 2u);
    EXPECT_EQ(MFGetAttributeUINT32(log->OutputTypesSet()[1].Get(), MF_MT_AVG_BITRATE, 0), 1000000u);
    ASSERT_EQ(log->InputTypesSet().size(), 1u);
    ComPtr<IMFMediaType> current;
    ASSERT_EQ(t->GetInputCurrentType(0, current.ReleaseAndGetAddressOf()), S_OK);
    current->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(subtype, MFVideoFormat_NV12);
}

TEST(ScriptedTransform, SynchronousOutputGoesIntoTheCallersSample) {
    auto log = std::make_shared<MFScripted::CallLog>();
    // The arguments are the bytes, the time, the duration and the clean-point flag. The flag is
    // true when left out, as the first packet below shows.
    Output withEvents = Output::Packet({9, 9}, 20, 10, false);
    withEvents.withEvents = true;
    // The stream info answers are used one per call: size 4, then size 8, then a failure. The
    // outputs are used in order too, except that one refused for lack of room stays next in line.
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(
        Script()
            .OutputStreamInfo({{S_OK, 4, 0}, {S_OK, 8, 0}, {E_FAIL, 0, 0}})
            .Outputs({Output::Packet({1, 2, 3, 4, 5, 6}, 0, 10), withEvents, Output::Result(E_FAIL)}),
        log);
    MFT_OUTPUT_STREAM_INFO info{};
    EXPECT_EQ(t->GetOutputStreamInfo(0, &info), S_OK);
    EXPECT_EQ(info.cbSize, 4u);

    ComPtr<IMFSample> small;
    MFCreateSample(small.ReleaseAndGetAddressOf());
    ComPtr<IMFMediaBuffer> b;
    MFCreateMemoryBuffer(4, b.ReleaseAndGetAddressOf());
    small->AddBuffer(b.Get());
    MFT_OUTPUT_DATA_BUFFER out{0, small.Get(), 0, nullptr};
    DWORD status = 0;
    // The packet has 6 bytes and the caller's buffer holds 4.
    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), MF_E_BUFFERTOOSMALL);

    // Asking again after the refusal gives the larger size, 8, in which the 6 bytes fit.
    EXPECT_EQ(t->GetOutputStreamInfo(0, &info), S_OK);
    EXPECT_EQ(info.cbSize, 8u);
    ComPtr<IMFSample> big;
    MFCreateSample(big.ReleaseAndGetAddressOf());
    // Reusing b drops just this pointer's reference; the small sample keeps its own buffer alive.
    MFCreateMemoryBuffer(8, b.ReleaseAndGetAddressOf());
    big->AddBuffer(b.Get());
    out.pSample = big.Get();
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);  // the refused output was kept
    // The caller's sample is filled in place and not swapped for another.
    EXPECT_EQ(out.pSample, big.Get());
    EXPECT_THAT(Payload(big.Get()), ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(MFGetAttributeUINT32(big.Get(), MFSampleExtension_CleanPoint, 0), 1u);

    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    // The same sample is used again, so its length has to shrink from 6 to 2. Otherwise the end of
    // the first packet would still follow the two new bytes.
    EXPECT_THAT(Payload(big.Get()), ElementsAre(9, 9));
    EXPECT_EQ(MFGetAttributeUINT32(big.Get(), MFSampleExtension_CleanPoint, 0), 0u);  // no longer a clean point
    ASSERT_NE(out.pEvents, nullptr);
    EXPECT_EQ(log->EventCollectionsAlive(), 1);
    ComPtr<IMFCollection> events;
    // The collection now belongs to the caller. Taking the pointer out of the struct leaves null
    // for the next call, and the Reset below drops the last reference, which the log sees as 0
    // alive.
    events.Attach(std::exchange(out.pEvents, nullptr));
    events.Reset();
    EXPECT_EQ(log->EventCollectionsAlive(), 0);

    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), E_FAIL);
    // The scripted failure was used up by the call before. With no outputs left, a synchronous
    // transform asks for more input, whereas stream info keeps repeating its last answer.
    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), MF_E_TRANSFORM_NEED_MORE_INPUT);
    EXPECT_EQ(t->GetOutputStreamInfo(0, &info), E_FAIL);
    EXPECT_EQ(t->GetOutputStreamInfo(0, &info), E_FAIL);  // the last answer repeats
    // Counts every ProcessOutput call: the one with too little room, two packets, the failure and
    // the request for input.
    EXPECT_EQ(log->OutputCalls().size(), 5u);
}

TEST(ScriptedTransform, WithoutCallerSampleTheTransformProvidesOne) {
    Output bare;
    // Besides having no buffer, this output sets no time, so its sample reports a missing
    // timestamp.
    bare.noBuffer = true;
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(Script().Outputs({Output::Packet({7}, -15, 0), bare}));
    MFT_OUTPUT_DATA_BUFFER out{0, nullptr, 0, nullptr};
    DWORD status = 0;
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    ComPtr<IMFSample> own;
    // A sample provided by the transform is handed over with its reference, so it is attached and
    // not copied.
    own.Attach(out.pSample);
    EXPECT_THAT(Payload(own.Get()), ElementsAre(7));
    LONGLONG time = 0;
    own->GetSampleTime(&time);
    EXPECT_EQ(time, -15);

    // Must be null again before the next call. A sample left here would be taken as the caller's
    // own and filled, though own already holds the reference.
    out.pSample = nullptr;
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    ComPtr<IMFSample> empty;
    empty.Attach(out.pSample);
    DWORD count = 9;
    empty->GetBufferCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(empty->GetSampleTime(&time), MF_E_NO_SAMPLE_TIMESTAMP);
}

TEST(ScriptedTransform, AutoEventsDriveAnAsyncTransform) {
    auto log = std::make_shared<MFScripted::CallLog>();
    // Async(false) makes an asynchronous transform that needs no unlocking, so the calls below
    // work right away. EchoInput returns each input as an output with the same bytes and times,
    // and the packet for the drain is added when the drain message arrives.
    ComPtr<IMFTransform> t =
        MFScripted::CreateTransform(Script().Async(false).AutoEvents().EchoInput().OutputsOnDrain({Output::Packet({0xEE}, 99, 1)}), log);
    ComPtr<IMFMediaEventGenerator> g;
    ASSERT_EQ(t.As(&g), S_OK);
    HRESULT hr = S_OK;
    EXPECT_EQ(NextEvent(g.Get(), &hr), MEUnknown);
    EXPECT_EQ(hr, MF_E_NO_EVENTS_AVAILABLE);

    t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    // No event was waiting before the start message; the first request for input comes from it.
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformNeedInput));
    ASSERT_EQ(t->ProcessInput(0, SampleWith({1, 2}, 100, 10).Get(), 0), S_OK);
    // One input leads to two events in this order: its output is announced, then the next input is
    // requested.
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformHaveOutput));
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformNeedInput));

    MFT_OUTPUT_DATA_BUFFER out{0, nullptr, 0, nullptr};
    DWORD status = 0;
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    ComPtr<IMFSample> s;
    s.Attach(out.pSample);
    EXPECT_THAT(Payload(s.Get()), ElementsAre(1, 2));
    LONGLONG value = 0;
    s->GetSampleTime(&value);
    EXPECT_EQ(value, 100);
    s->GetSampleDuration(&value);
    EXPECT_EQ(value, 10);
    out.pSample = nullptr;
    // With nothing held, an asynchronous transform answers E_UNEXPECTED, not the request for more
    // input that a synchronous one gives.
    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), E_UNEXPECTED);  // nothing held

    t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    // The drained output has to be announced before the drain is reported complete, since a client
    // may stop asking for output at that point.
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformHaveOutput));
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformDrainComplete));
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    // Attach releases the echoed sample that s still held and takes over the drained one.
    s.Attach(out.pSample);
    EXPECT_THAT(Payload(s.Get()), ElementsAre(0xEE));
    EXPECT_THAT(log->Messages(), ElementsAre(MFT_MESSAGE_NOTIFY_START_OF_STREAM, MFT_MESSAGE_COMMAND_DRAIN));
    ASSERT_EQ(log->Inputs().size(), 1u);
    EXPECT_EQ(log->Inputs()[0].time, 100);
}

TEST(ScriptedTransform, ExplicitEventSequencesAnswerOnePollEach) {
    // One scripted event answers one poll. None uses up a poll and looks like an empty queue,
    // while Fail makes GetEvent itself return the code. The other two lists join in when their
    // message or an input arrives.
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(
        Script()
            .Async(false)
            .Events({Event::None(), Event::Of(METransformMarker), Event::NeedInput(), Event::Fail(E_FAIL)})
            .EventsOnMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, {Event::HaveOutput()})
            .EventsAfterInput({Event::Of(METransformDrainComplete)}));
    ComPtr<IMFMediaEventGenerator> g;
    ASSERT_EQ(t.As(&g), S_OK);
    HRESULT hr = S_OK;
    struct Expected {
        MediaEventType type;
        HRESULT hr;
    };
    // Four rows follow the script; the fifth shows that a script used up reads as an empty queue.
    Expected const expected[] = {{MEUnknown, MF_E_NO_EVENTS_AVAILABLE},
                                 {METransformMarker, S_OK},
                                 {METransformNeedInput, S_OK},
                                 {MEUnknown, E_FAIL},
                                 {MEUnknown, MF_E_NO_EVENTS_AVAILABLE}};
    for (Expected const& e : expected) {
        EXPECT_EQ(NextEvent(g.Get(), &hr), e.type);
        EXPECT_EQ(hr, e.hr);
    }
    // The poll before this found nothing, so the event read next must have been added by the
    // message.
    t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformHaveOutput));
    t->ProcessInput(0, SampleWith({1}, 0, 0).Get(), 0);
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformDrainComplete));
}

TEST(ScriptedTransform, MessageAndInputResultsAreUsedInOrder) {
    auto log = std::make_shared<MFScripted::CallLog>();
    // Results are kept per message type and used in order; after the last one, calls succeed.
    ComPtr<IMFTransform> t = MFScripted::CreateTransform(
        Script()
            .MessageResults(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, {E_FAIL, S_OK})
            .ProcessInputResults({MF_E_NOTACCEPTING})
            .InputStatus(0),
        log);
    // A flush has no scripted result, so it succeeds and uses up none of those meant for the
    // streaming message.
    EXPECT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    EXPECT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), E_FAIL);
    EXPECT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    EXPECT_EQ(t->ProcessInput(0, SampleWith({1}, 0, 0).Get(), 0), MF_E_NOTACCEPTING);
    EXPECT_EQ(t->ProcessInput(0, SampleWith({2}, 10, 0).Get(), 0), S_OK);
    // Starts at 7 so that the scripted 0 has to be written by the call.
    DWORD status = 7;
    EXPECT_EQ(t->GetInputStatus(0, &status), S_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_THAT(log->Calls(), ElementsAre("ProcessMessage(FLUSH)", "ProcessMessage(BEGIN_STREAMING)",
                                          "ProcessMessage(BEGIN_STREAMING)", "ProcessMessage(BEGIN_STREAMING)",
                                          "ProcessInput", "ProcessInput", "GetInputStatus"));
    ASSERT_EQ(log->Inputs().size(), 2u);
    // A refused input is recorded along with its result, so a test can tell what was offered from
    // what was accepted.
    EXPECT_EQ(log->Inputs()[0].result, MF_E_NOTACCEPTING);
    EXPECT_THAT(log->Inputs()[1].bytes, ElementsAre(2));
}

TEST(ScriptedTransform, RegistrationServesOneScriptPerInstance) {
    // The scripts are handed out in order of creation: the first instance reports status 0, and
    // the second follows the default script.
    MFScripted::Registration reg({Script().InputStatus(0), Script()},
                                 MFScripted::RegistrationInfo{GUID_NULL, L"Two-step", MFT_CATEGORY_VIDEO_ENCODER, 0,
                                                              {{MFMediaType_Video, MFVideoFormat_NV12}},
                                                              {{MFMediaType_Video, MFVideoFormat_H264}}});
    ComPtr<IMFActivate> a = reg.Activate();
    ASSERT_TRUE(a);
    WCHAR name[32];
    a->GetString(MFT_FRIENDLY_NAME_Attribute, name, 32, nullptr);
    EXPECT_EQ(std::wstring(name), L"Two-step");

    ComPtr<IMFTransform> first;
    ASSERT_EQ(a->ActivateObject(IID_PPV_ARGS(first.ReleaseAndGetAddressOf())), S_OK);
    DWORD status = 9;
    first->GetInputStatus(0, &status);
    EXPECT_EQ(status, 0u);
    // The activation object keeps a reference to its transform. Both that one and first must go
    // before the count of live instances reaches 0.
    a->ShutdownObject();
    first.Reset();
    EXPECT_EQ(reg.Log().InstancesAlive(), 0);

    ComPtr<IMFTransform> second, third;
    ASSERT_EQ(a->ActivateObject(IID_PPV_ARGS(second.ReleaseAndGetAddressOf())), S_OK);
    second->GetInputStatus(0, &status);
    // After the shutdown the same activation object makes a new instance, which runs the second
    // script with its default status.
    EXPECT_EQ(status, DWORD(MFT_INPUT_STATUS_ACCEPT_DATA));
    // Creation by class id draws on the same registration, so it counts as the third instance, and
    // it still succeeds with both scripts used.
    ASSERT_EQ(CoCreateInstance(reg.Clsid(), nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(third.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(reg.Log().InstancesCreated(), 3);
    // Calls are kept per instance: index 0 shows the first transform's single call and not the one
    // made on the second.
    EXPECT_THAT(reg.Log().Calls(0), ElementsAre("GetInputStatus"));
    EXPECT_EQ(MFStandIn::GetTransformStatistics(reg.Clsid()).coCreateInstances, 1);
    EXPECT_EQ(MFStandIn::GetTransformStatistics(reg.Clsid()).activations, 2);
}

TEST(ScriptedTransform, FailingCreationMakesNoTransform) {
    MFScripted::Registration reg(Script().FailCreation(E_OUTOFMEMORY));
    ComPtr<IMFActivate> a = reg.Activate();
    ASSERT_TRUE(a);
    ComPtr<IMFTransform> t;
    EXPECT_EQ(a->ActivateObject(IID_PPV_ARGS(t.ReleaseAndGetAddressOf())), E_OUTOFMEMORY);
    // The scripted failure applies to both routes and is not used up by the first attempt.
    EXPECT_EQ(CoCreateInstance(reg.Clsid(), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              E_OUTOFMEMORY);
    // Attempts and instances are counted separately, which lets a test prove that creation was
    // tried and nothing was made.
    EXPECT_EQ(reg.Log().CreationAttempts(), 2);
    EXPECT_EQ(reg.Log().InstancesCreated(), 0);
}

TEST(ScriptedTransform, RegistrationEndsWithItsObject) {
    CLSID clsid;
    {
        MFScripted::Registration reg(Script().Async());
        // Copied out because the registration is gone by the time the id is used again.
        clsid = reg.Clsid();
        // The asynchronous flag comes from the script, with no registration info given. The
        // temporary activation object lives until the attribute has been read.
        EXPECT_EQ(MFGetAttributeUINT32(reg.Activate().Get(), MF_TRANSFORM_FLAGS_Attribute, 0),
                  UINT32(MFT_ENUM_FLAG_ASYNCMFT));
    }
    ComPtr<IMFTransform> t;
    // Leaving the block destroyed the registration, and its class id went with it.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

} // namespace

namespace {

TEST(ScriptedTransform, StrictAsyncRefusesWorkThatWasNotAskedFor) {
    // In strict mode reading an event is what grants a call: one need-input event read allows one
    // input, and one have-output event read allows one output.
    ComPtr<IMFTransform> t =
        MFScripted::CreateTransform(Script().Async(false).AutoEvents().StrictAsync().EchoInput());
    ComPtr<IMFMediaEventGenerator> g;
    ASSERT_EQ(t.As(&g), S_OK);
    HRESULT hr = S_OK;
    t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    // The need-input event is queued but not read yet: no request.
    EXPECT_EQ(t->ProcessInput(0, SampleWith({1}, 0, 0).Get(), 0), MF_E_NOTACCEPTING);
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformNeedInput));
    // The same input that was refused above is accepted once the request has been read.
    EXPECT_EQ(t->ProcessInput(0, SampleWith({1}, 0, 0).Get(), 0), S_OK);
    EXPECT_EQ(t->ProcessInput(0, SampleWith({2}, 0, 0).Get(), 0), MF_E_NOTACCEPTING);  // one request, one input

    MFT_OUTPUT_DATA_BUFFER out{0, nullptr, 0, nullptr};
    DWORD status = 0;
    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), E_UNEXPECTED);  // output held, but not announced yet
    EXPECT_EQ(NextEvent(g.Get(), &hr), DWORD(METransformHaveOutput));
    ASSERT_EQ(t->ProcessOutput(0, 1, &out, &status), S_OK);
    ComPtr<IMFSample> s;
    s.Attach(out.pSample);
    out.pSample = nullptr;
    // The one announced output was taken by the call before, so there is no permission left.
    EXPECT_EQ(t->ProcessOutput(0, 1, &out, &status), E_UNEXPECTED);
}

TEST(ObjectCreation, FailuresCanBeForced) {
    MFStandIn::SetCreateSampleResult(E_OUTOFMEMORY);
    ComPtr<IMFSample> s;
    EXPECT_EQ(MFCreateSample(s.ReleaseAndGetAddressOf()), E_OUTOFMEMORY);
    EXPECT_EQ(s.Get(), nullptr);
    // The forced result lives outside the test's own objects. Left in place, it would make sample
    // creation fail in tests that run later.
    MFStandIn::SetCreateSampleResult(S_OK);
    EXPECT_EQ(MFCreateSample(s.ReleaseAndGetAddressOf()), S_OK);

    // Buffers have their own switch, so this failure is set and cleared independently of the one
    // for samples.
    MFStandIn::SetCreateBufferResult(E_OUTOFMEMORY);
    ComPtr<IMFMediaBuffer> b;
    EXPECT_EQ(MFCreateMemoryBuffer(10, b.ReleaseAndGetAddressOf()), E_OUTOFMEMORY);
    MFStandIn::SetCreateBufferResult(S_OK);
    EXPECT_EQ(MFCreateMemoryBuffer(10, b.ReleaseAndGetAddressOf()), S_OK);
}

} // namespace
