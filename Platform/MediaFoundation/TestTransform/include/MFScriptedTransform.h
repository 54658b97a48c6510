#pragma once
// A transform whose every answer is scripted, for tests of code that drives
// transforms. Every call is recorded, so tests can assert what was called in
// which order.
//
// Example: a synchronous H.264 encoder that wants its output type first,
// offers NV12, gives one output per input, and refuses BEGIN_STREAMING once:
//
//   MFScripted::Registration reg(MFScripted::Script()
//       .InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)})
//       .OutputTypes({MFScripted::VideoType(MFVideoFormat_H264)})
//       .InputTypeNeedsOutputType()
//       .MessageResults(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, {E_FAIL})
//       .EchoInput());
//   ... create the transform through the registry (reg.Clsid(), MFTEnumEx) ...
//   EXPECT_THAT(reg.Log().Calls(), Contains("ProcessMessage(BEGIN_STREAMING)"));
//
// An asynchronous, locked transform raising events in the usual pattern
// (need-input at start of stream, have-output and need-input after each
// input, have-output for what is left and drain-complete on DRAIN):
//
//   MFScripted::Script().Async().AutoEvents().EchoInput()
//
// Explicit event sequences are polled in order, each entry answering one
// GetEvent call:
//
//   Script().Async(false).Events({Event::None(), Event::Of(METransformMarker),
//                                 Event::NeedInput(), Event::Fail(E_FAIL)})
//
// Rules the transform follows:
// - Per-call result lists ("...Results") are used one entry per call, in
//   order; once used up, the call succeeds (S_OK) unless a rule below says
//   otherwise.
// - An asynchronous transform made with Async() (locked by default) answers
//   MF_E_TRANSFORM_ASYNC_LOCKED to every IMFTransform call but GetAttributes
//   until MF_TRANSFORM_ASYNC_UNLOCK is non-zero in its attribute store.
// - ProcessOutput answers the queued outputs in order (Outputs, then what
//   inputs and DRAIN add); with none queued it answers WhenNoOutput's result
//   (MF_E_TRANSFORM_NEED_MORE_INPUT for synchronous transforms, E_UNEXPECTED
//   for asynchronous ones). An output goes into the caller's sample when one
//   is given (into its first buffer, MF_E_BUFFERTOOSMALL when that is too
//   small, the output staying queued), else into a new sample of the
//   transform's own that the caller receives. A caller's sample keeps the
//   times it had when the output has none.
// - The event generator never blocks: an empty script answers
//   MF_E_NO_EVENTS_AVAILABLE also without MF_EVENT_FLAG_NO_WAIT. Events come
//   only from the scripts; the transform starts no thread.
// - FLUSH discards nothing: queued outputs are answers of the script.

#include <MFStandIn.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace MFScripted {

using Microsoft::WRL::ComPtr;

// --- Media types ----------------------------------------------------------------

ComPtr<IMFMediaType> MediaType(REFGUID major, REFGUID subtype);
// A video type; size and rate set when non-zero.
ComPtr<IMFMediaType> VideoType(REFGUID subtype, UINT32 width = 0, UINT32 height = 0, UINT32 rateNum = 0,
                               UINT32 rateDen = 1);
// An audio type; the block alignment and byte rate follow from the others
// for PCM and float subtypes.
ComPtr<IMFMediaType> AudioType(REFGUID subtype, UINT32 sampleRate, UINT32 channels, UINT32 bitsPerSample);
// A copy of all items of a type.
ComPtr<IMFMediaType> CloneType(IMFMediaType* type);

// --- Script entries ------------------------------------------------------------

// One answer of IMFMediaEventGenerator::GetEvent.
struct Event {
    enum class Kind { Event, None, Failure };
    Kind kind = Kind::None;
    MediaEventType type = MEUnknown;
    HRESULT hr = S_OK;  // the event's status, or the failure

    static Event Of(MediaEventType type, HRESULT status = S_OK) { return {Kind::Event, type, status}; }
    static Event NeedInput() { return Of(METransformNeedInput); }
    static Event HaveOutput() { return Of(METransformHaveOutput); }
    static Event DrainComplete() { return Of(METransformDrainComplete); }
    // One MF_E_NO_EVENTS_AVAILABLE answer.
    static Event None() { return {Kind::None, MEUnknown, MF_E_NO_EVENTS_AVAILABLE}; }
    static Event Fail(HRESULT hr) { return {Kind::Failure, MEUnknown, hr}; }
};

// One answer of IMFTransform::ProcessOutput.
struct Output {
    HRESULT hr = S_OK;
    std::vector<BYTE> payload;
    std::optional<LONGLONG> time;      // 100 ns; none: the sample gets no time
    std::optional<LONGLONG> duration;  // 100 ns; none: no duration
    bool cleanPoint = false;           // MFSampleExtension_CleanPoint = 1
    bool noBuffer = false;             // the sample carries no buffer
    DWORD status = 0;                  // MFT_OUTPUT_DATA_BUFFER::dwStatus
    bool withEvents = false;           // an event collection in pEvents

    static Output Packet(std::vector<BYTE> payload, LONGLONG time, LONGLONG duration, bool cleanPoint = true) {
        Output o;
        o.payload = std::move(payload);
        o.time = time;
        o.duration = duration;
        o.cleanPoint = cleanPoint;
        return o;
    }
    static Output Result(HRESULT hr) {
        Output o;
        o.hr = hr;
        return o;
    }
};

// What GetOutputStreamInfo answers.
struct StreamInfo {
    HRESULT hr = S_OK;
    DWORD cbSize = 1 << 16;
    DWORD dwFlags = 0;
};

// A sample handed to ProcessInput.
struct InputRecord {
    std::optional<LONGLONG> time;
    std::optional<LONGLONG> duration;
    std::vector<BYTE> bytes;
    bool cleanPoint = false;
    HRESULT result = S_OK;
};

// One ProcessOutput call.
struct OutputCallRecord {
    bool callerSample = false;  // the caller passed a sample
    HRESULT result = S_OK;
};

class CallLog;

// --- Script ------------------------------------------------------------------------

class Script {
public:
    // Creation and attributes.
    Script& FailCreation(HRESULT hr);  // the class factory fails: no transform is made
    // MF_TRANSFORM_ASYNC = 1, an event generator, provided output samples;
    // locked until MF_TRANSFORM_ASYNC_UNLOCK is set when `locked`.
    Script& Async(bool locked = true);
    Script& FailGetAttributes(HRESULT hr = E_FAIL);
    Script& FailAttributeWrites(HRESULT hr = E_FAIL);  // every Set* on the attribute store fails
    Script& Attribute(REFGUID key, UINT32 value);      // an item of the attribute store
    Script& NoEventGenerator();                        // QueryInterface for the generator fails

    // Types. Offered types are handed out as copies; after the list the walk
    // ends with `end`.
    Script& InputTypes(std::vector<ComPtr<IMFMediaType>> types, HRESULT end = MF_E_NO_MORE_TYPES);
    Script& OutputTypes(std::vector<ComPtr<IMFMediaType>> types, HRESULT end = MF_E_NO_MORE_TYPES);
    // GetInputAvailableType answers MF_E_TRANSFORM_TYPE_NOT_SET until an output type is set.
    Script& InputTypesAfterOutputType();
    // SetInputType answers MF_E_TRANSFORM_TYPE_NOT_SET until an output type is set
    // (after any scripted results).
    Script& InputTypeNeedsOutputType();
    Script& SetInputTypeResults(std::vector<HRESULT> results);
    Script& SetOutputTypeResults(std::vector<HRESULT> results);
    Script& InputStatus(DWORD status, HRESULT hr = S_OK);
    // Answers per GetOutputStreamInfo call; the last one repeats.
    Script& OutputStreamInfo(std::vector<StreamInfo> answers);

    // Messages: results per call of one message type.
    Script& MessageResults(MFT_MESSAGE_TYPE message, std::vector<HRESULT> results);

    // Events.
    Script& Events(std::vector<Event> events);  // queued at creation
    Script& EventsOnMessage(MFT_MESSAGE_TYPE message, std::vector<Event> events);
    Script& EventsAfterInput(std::vector<Event> events);   // after every accepted input
    Script& EventsAfterOutput(std::vector<Event> events);  // after every successful output
    Script& AutoEvents();
    // As asynchronous hardware encoders do: ProcessInput answers
    // MF_E_NOTACCEPTING unless a need-input event was handed out by GetEvent
    // and not yet used by an accepted input, and ProcessOutput answers
    // E_UNEXPECTED unless a have-output event was handed out and not yet used
    // by a successful output. A scripted ProcessInput result is used before
    // this check.
    Script& StrictAsync();

    // Input and output.
    Script& ProcessInputResults(std::vector<HRESULT> results);
    Script& Outputs(std::vector<Output> outputs);
    // Outputs queued for every accepted input.
    Script& OutputsPerInput(std::function<std::vector<Output>(InputRecord const&)> make);
    // One output per accepted input with its bytes, time, duration and clean point.
    Script& EchoInput();
    Script& OutputsOnDrain(std::vector<Output> outputs);
    Script& WhenNoOutput(HRESULT hr);

    bool IsAsync() const { return m_async; }

private:
    friend class Transform;
    friend class Registration;
    friend HRESULT CreateTransform(Script const&, std::shared_ptr<CallLog>, IMFTransform**);

    std::optional<HRESULT> m_creationFailure;
    bool m_async = false;
    bool m_locked = false;
    std::optional<HRESULT> m_getAttributesFailure;
    std::optional<HRESULT> m_attributeWriteFailure;
    std::vector<std::pair<GUID, UINT32>> m_attributes;
    bool m_noEventGenerator = false;
    std::vector<ComPtr<IMFMediaType>> m_inputTypes;
    HRESULT m_inputTypesEnd = MF_E_NO_MORE_TYPES;
    std::vector<ComPtr<IMFMediaType>> m_outputTypes;
    HRESULT m_outputTypesEnd = MF_E_NO_MORE_TYPES;
    bool m_inputTypesAfterOutputType = false;
    bool m_inputTypeNeedsOutputType = false;
    std::vector<HRESULT> m_setInputTypeResults;
    std::vector<HRESULT> m_setOutputTypeResults;
    DWORD m_inputStatus = MFT_INPUT_STATUS_ACCEPT_DATA;
    HRESULT m_inputStatusResult = S_OK;
    std::vector<StreamInfo> m_streamInfo;
    std::map<DWORD, std::vector<HRESULT>> m_messageResults;
    std::vector<Event> m_events;
    std::map<DWORD, std::vector<Event>> m_eventsOnMessage;
    std::vector<Event> m_eventsAfterInput;
    std::vector<Event> m_eventsAfterOutput;
    bool m_autoEvents = false;
    bool m_strictAsync = false;
    std::vector<HRESULT> m_processInputResults;
    std::vector<Output> m_outputs;
    std::function<std::vector<Output>(InputRecord const&)> m_outputsPerInput;
    std::vector<Output> m_outputsOnDrain;
    std::optional<HRESULT> m_whenNoOutput;
};

// --- Call log --------------------------------------------------------------------------

// What every transform of one registration (or of CreateTransform calls that
// share it) was asked. Call names are the method names; messages read
// "ProcessMessage(BEGIN_STREAMING)" (FLUSH, DRAIN, BEGIN_STREAMING,
// END_STREAMING, END_OF_STREAM, START_OF_STREAM, or the number), type walks
// "GetInputAvailableType(2)" with the index, and a locked answer adds
// " locked" ("SetOutputType locked").
class CallLog {
public:
    std::vector<std::string> Calls() const;             // all instances, in call order
    std::vector<std::string> Calls(int instance) const; // one instance (0 = first made)
    size_t Count(std::string const& call) const;
    std::vector<MFT_MESSAGE_TYPE> Messages() const;
    std::vector<InputRecord> Inputs() const;
    std::vector<OutputCallRecord> OutputCalls() const;
    std::vector<ComPtr<IMFMediaType>> InputTypesSet() const;   // copies of accepted types
    std::vector<ComPtr<IMFMediaType>> OutputTypesSet() const;  // copies of every type offered to SetOutputType
    int CreationAttempts() const;
    int InstancesCreated() const;
    int InstancesAlive() const;
    int EventCollectionsAlive() const;
    void Clear();

    // Used by the transform.
    void AddCall(int instance, std::string call);
    void AddMessage(MFT_MESSAGE_TYPE message);
    void AddInput(InputRecord input);
    void AddOutputCall(OutputCallRecord call);
    void AddInputType(ComPtr<IMFMediaType> type);
    void AddOutputType(ComPtr<IMFMediaType> type);
    int AddInstance();
    void AddCreationAttempt();
    void RemoveInstance();
    void AddEventCollection(int delta);

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_calls;
    std::vector<MFT_MESSAGE_TYPE> m_messages;
    std::vector<InputRecord> m_inputs;
    std::vector<OutputCallRecord> m_outputCalls;
    std::vector<ComPtr<IMFMediaType>> m_inputTypes;
    std::vector<ComPtr<IMFMediaType>> m_outputTypes;
    int m_attempts = 0;
    int m_created = 0;
    int m_alive = 0;
    int m_collections = 0;
};

// --- Creation ----------------------------------------------------------------------------

// One transform following `script`, recording into `log` (a new one when null).
HRESULT CreateTransform(Script const& script, std::shared_ptr<CallLog> log, IMFTransform** transform);
ComPtr<IMFTransform> CreateTransform(Script const& script, std::shared_ptr<CallLog> log = nullptr);

struct RegistrationInfo {
    CLSID clsid = GUID_NULL;  // GUID_NULL: a class id of its own per registration
    std::wstring friendlyName = L"Scripted transform";
    GUID category = MFT_CATEGORY_VIDEO_ENCODER;
    UINT32 flags = 0;  // 0: MFT_ENUM_FLAG_ASYNCMFT for asynchronous scripts, else MFT_ENUM_FLAG_SYNCMFT
    std::vector<MFT_REGISTER_TYPE_INFO> inputTypes;   // empty: from the script's offered types
    std::vector<MFT_REGISTER_TYPE_INFO> outputTypes;  // empty: from the script's offered types
};

// Registers a scripted transform for the lifetime of the object. The n-th
// transform made from the registration (by CoCreateInstance or activation)
// follows the n-th script; the last script serves all later ones.
class Registration {
public:
    explicit Registration(Script script, RegistrationInfo info = {});
    Registration(std::vector<Script> scripts, RegistrationInfo info);
    ~Registration();
    Registration(Registration const&) = delete;
    Registration& operator=(Registration const&) = delete;

    CLSID const& Clsid() const { return m_clsid; }
    CallLog& Log() const { return *m_log; }
    std::shared_ptr<CallLog> const& SharedLog() const { return m_log; }
    // A fresh activation object of the registered transform (what MFTEnumEx gives).
    ComPtr<IMFActivate> Activate() const;

private:
    CLSID m_clsid;
    GUID m_category;
    std::shared_ptr<CallLog> m_log;
};

} // namespace MFScripted
