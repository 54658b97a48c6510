// The scripted transform.
#include <MFScriptedTransform.h>

#include <atomic>
#include <deque>

namespace MFScripted {

// --- Media types ----------------------------------------------------------------

ComPtr<IMFMediaType> MediaType(REFGUID major, REFGUID subtype) {
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(type.ReleaseAndGetAddressOf());
    type->SetGUID(MF_MT_MAJOR_TYPE, major);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    return type;
}

ComPtr<IMFMediaType> VideoType(REFGUID subtype, UINT32 width, UINT32 height, UINT32 rateNum, UINT32 rateDen) {
    ComPtr<IMFMediaType> type = MediaType(MFMediaType_Video, subtype);
    // A frame size needs both dimensions; a width without a height leaves the attribute unset.
    if (width && height)
        MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, width, height);
    if (rateNum)
        MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, rateNum, rateDen);
    return type;
}

ComPtr<IMFMediaType> AudioType(REFGUID subtype, UINT32 sampleRate, UINT32 channels, UINT32 bitsPerSample) {
    ComPtr<IMFMediaType> type = MediaType(MFMediaType_Audio, subtype);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, sampleRate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bitsPerSample);
    if (IsEqualGUID(subtype, MFAudioFormat_PCM) || IsEqualGUID(subtype, MFAudioFormat_Float)) {
        // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes per block, and at 48000 Hz 192000 bytes per
        // second. Other subtypes get neither value, since their size does not follow from these
        // numbers.
        UINT32 const block = channels * bitsPerSample / 8;
        type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, block);
        type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, block * sampleRate);
    }
    return type;
}

ComPtr<IMFMediaType> CloneType(IMFMediaType* type) {
    ComPtr<IMFMediaType> copy;
    MFCreateMediaType(copy.ReleaseAndGetAddressOf());
    // A null source yields an empty type, not a null pointer.
    if (type)
        type->CopyAllItems(copy.Get());
    return copy;
}

// --- Script -------------------------------------------------------------------------

Script& Script::FailCreation(HRESULT hr) {
    m_creationFailure = hr;
    return *this;
}
Script& Script::Async(bool locked) {
    m_async = true;
    m_locked = locked;
    return *this;
}
Script& Script::FailGetAttributes(HRESULT hr) {
    m_getAttributesFailure = hr;
    return *this;
}
Script& Script::FailAttributeWrites(HRESULT hr) {
    m_attributeWriteFailure = hr;
    return *this;
}
Script& Script::Attribute(REFGUID key, UINT32 value) {
    // Attributes accumulate, unlike the list setters, which replace what was there. The transform
    // writes them in this order, so the last value given for a key wins.
    m_attributes.emplace_back(key, value);
    return *this;
}
Script& Script::NoEventGenerator() {
    m_noEventGenerator = true;
    return *this;
}
Script& Script::InputTypes(std::vector<ComPtr<IMFMediaType>> types, HRESULT end) {
    // Only references are stored, so the script shares these type objects with its caller. The
    // transform clones them each time it offers one.
    m_inputTypes = std::move(types);
    m_inputTypesEnd = end;
    return *this;
}
Script& Script::OutputTypes(std::vector<ComPtr<IMFMediaType>> types, HRESULT end) {
    m_outputTypes = std::move(types);
    m_outputTypesEnd = end;
    return *this;
}
Script& Script::InputTypesAfterOutputType() {
    m_inputTypesAfterOutputType = true;
    return *this;
}
Script& Script::InputTypeNeedsOutputType() {
    m_inputTypeNeedsOutputType = true;
    return *this;
}
Script& Script::SetInputTypeResults(std::vector<HRESULT> results) {
    m_setInputTypeResults = std::move(results);
    return *this;
}
Script& Script::SetOutputTypeResults(std::vector<HRESULT> results) {
    m_setOutputTypeResults = std::move(results);
    return *this;
}
Script& Script::InputStatus(DWORD status, HRESULT hr) {
    m_inputStatus = status;
    m_inputStatusResult = hr;
    return *this;
}
Script& Script::OutputStreamInfo(std::vector<StreamInfo> answers) {
    // An empty list is the same as never calling this: the transform then answers with its
    // defaults.
    m_streamInfo = std::move(answers);
    return *this;
}
Script& Script::MessageResults(MFT_MESSAGE_TYPE message, std::vector<HRESULT> results) {
    // Each message type has its own list; a second call for the same message replaces the first
    // list.
    m_messageResults[message] = std::move(results);
    return *this;
}
Script& Script::Events(std::vector<Event> events) {
    m_events = std::move(events);
    return *this;
}
Script& Script::EventsOnMessage(MFT_MESSAGE_TYPE message, std::vector<Event> events) {
    m_eventsOnMessage[message] = std::move(events);
    return *this;
}
Script& Script::EventsAfterInput(std::vector<Event> events) {
    m_eventsAfterInput = std::move(events);
    return *this;
}
Script& Script::EventsAfterOutput(std::vector<Event> events) {
    m_eventsAfterOutput = std::move(events);
    return *this;
}
Script& Script::AutoEvents() {
    m_autoEvents = true;
    return *this;
}
Script& Script::StrictAsync() {
    m_strictAsync = true;
    return *this;
}
Script& Script::ProcessInputResults(std::vector<HRESULT> results) {
    m_processInputResults = std::move(results);
    return *this;
}
Script& Script::Outputs(std::vector<Output> outputs) {
    m_outputs = std::move(outputs);
    return *this;
}
Script& Script::OutputsPerInput(std::function<std::vector<Output>(InputRecord const&)> make) {
    m_outputsPerInput = std::move(make);
    return *this;
}
Script& Script::EchoInput() {
    // Uses the same slot as OutputsPerInput, so whichever of the two is called last takes effect.
    // A time or duration missing from the input stays missing in the output.
    return OutputsPerInput([](InputRecord const& in) {
        Output o;
        o.payload = in.bytes;
        o.time = in.time;
        o.duration = in.duration;
        o.cleanPoint = in.cleanPoint;
        return std::vector<Output>{o};
    });
}
Script& Script::OutputsOnDrain(std::vector<Output> outputs) {
    m_outputsOnDrain = std::move(outputs);
    return *this;
}
Script& Script::WhenNoOutput(HRESULT hr) {
    m_whenNoOutput = hr;
    return *this;
}

// --- Call log ----------------------------------------------------------------------------

std::vector<std::string> CallLog::Calls() const {
    // The result is built as a copy under the lock, so a test can read the log while another
    // thread is still driving a transform.
    std::lock_guard lock(m_mutex);
    std::vector<std::string> calls;
    for (auto const& c : m_calls)
        calls.push_back(c.second);
    return calls;
}
std::vector<std::string> CallLog::Calls(int instance) const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> calls;
    for (auto const& c : m_calls)
        if (c.first == instance)
            calls.push_back(c.second);
    return calls;
}
size_t CallLog::Count(std::string const& call) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    // Matches the whole text, so counting "SetOutputType" leaves out the "SetOutputType locked"
    // entries.
    for (auto const& c : m_calls)
        n += c.second == call ? 1 : 0;
    return n;
}
std::vector<MFT_MESSAGE_TYPE> CallLog::Messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}
std::vector<InputRecord> CallLog::Inputs() const {
    std::lock_guard lock(m_mutex);
    return m_inputs;
}
std::vector<OutputCallRecord> CallLog::OutputCalls() const {
    std::lock_guard lock(m_mutex);
    return m_outputCalls;
}
std::vector<ComPtr<IMFMediaType>> CallLog::InputTypesSet() const {
    // The vector is a copy but its pointers are not: changing a returned type also changes what
    // the log holds.
    std::lock_guard lock(m_mutex);
    return m_inputTypes;
}
std::vector<ComPtr<IMFMediaType>> CallLog::OutputTypesSet() const {
    std::lock_guard lock(m_mutex);
    return m_outputTypes;
}
int CallLog::CreationAttempts() const {
    std::lock_guard lock(m_mutex);
    return m_attempts;
}
int CallLog::InstancesCreated() const {
    std::lock_guard lock(m_mutex);
    return m_created;
}
int CallLog::InstancesAlive() const {
    std::lock_guard lock(m_mutex);
    return m_alive;
}
int CallLog::EventCollectionsAlive() const {
    std::lock_guard lock(m_mutex);
    return m_collections;
}
void CallLog::Clear() {
    std::lock_guard lock(m_mutex);
    // Only the recorded lists are emptied. The counters stay, because living transforms and
    // collections will still be subtracted later and instance numbers must go on from where they
    // were.
    m_calls.clear();
    m_messages.clear();
    m_inputs.clear();
    m_outputCalls.clear();
    m_inputTypes.clear();
    m_outputTypes.clear();
}
void CallLog::AddCall(int instance, std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.emplace_back(instance, std::move(call));
}
void CallLog::AddMessage(MFT_MESSAGE_TYPE message) {
    std::lock_guard lock(m_mutex);
    m_messages.push_back(message);
}
void CallLog::AddInput(InputRecord input) {
    std::lock_guard lock(m_mutex);
    m_inputs.push_back(std::move(input));
}
void CallLog::AddOutputCall(OutputCallRecord call) {
    std::lock_guard lock(m_mutex);
    m_outputCalls.push_back(call);
}
void CallLog::AddInputType(ComPtr<IMFMediaType> type) {
    std::lock_guard lock(m_mutex);
    m_inputTypes.push_back(std::move(type));
}
void CallLog::AddOutputType(ComPtr<IMFMediaType> type) {
    std::lock_guard lock(m_mutex);
    m_outputTypes.push_back(std::move(type));
}
int CallLog::AddInstance() {
    std::lock_guard lock(m_mutex);
    // Returns the number before the increment, so the first transform is instance 0. The created
    // count never goes down, and a number is therefore not reused after a transform is destroyed.
    ++m_alive;
    return m_created++;
}
void CallLog::AddCreationAttempt() {
    std::lock_guard lock(m_mutex);
    ++m_attempts;
}
void CallLog::RemoveInstance() {
    std::lock_guard lock(m_mutex);
    --m_alive;
}
void CallLog::AddEventCollection(int delta) {
    std::lock_guard lock(m_mutex);
    m_collections += delta;
}

// --- Transform -------------------------------------------------------------------------------

namespace {

std::string MessageName(MFT_MESSAGE_TYPE message) {
    // These names become part of the logged call text that tests compare, so changing one breaks
    // their expectations. Messages without a name here appear as their decimal number.
    switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH:
        return "FLUSH";
    case MFT_MESSAGE_COMMAND_DRAIN:
        return "DRAIN";
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
        return "BEGIN_STREAMING";
    case MFT_MESSAGE_NOTIFY_END_STREAMING:
        return "END_STREAMING";
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
        return "END_OF_STREAM";
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
        return "START_OF_STREAM";
    default:
        return std::to_string(static_cast<unsigned long>(message));
    }
}

// Attribute store whose writes can be made to fail.
class ScriptedAttributes : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFAttributes>> {
public:
    // A set value makes every writing method return it without touching the store. For a locked
    // asynchronous transform this includes the unlock write, so the transform stays locked unless
    // the script itself supplied the unlock attribute.
    explicit ScriptedAttributes(std::optional<HRESULT> writeFailure) : m_writeFailure(writeFailure) {}

    STDMETHODIMP SetItem(REFGUID k, REFPROPVARIANT v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetItem(k, v); }
    STDMETHODIMP SetUINT32(REFGUID k, UINT32 v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetUINT32(k, v); }
    STDMETHODIMP SetUINT64(REFGUID k, UINT64 v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetUINT64(k, v); }
    STDMETHODIMP SetDouble(REFGUID k, double v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetDouble(k, v); }
    STDMETHODIMP SetGUID(REFGUID k, REFGUID v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetGUID(k, v); }
    STDMETHODIMP SetString(REFGUID k, LPCWSTR v) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetString(k, v); }
    STDMETHODIMP SetBlob(REFGUID k, const UINT8* b, UINT32 n) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetBlob(k, b, n); }
    STDMETHODIMP SetUnknown(REFGUID k, IUnknown* u) override { return m_writeFailure ? *m_writeFailure : AttributesOver::SetUnknown(k, u); }
    // Deleting counts as writing too. The getters are not overridden, so reads keep working when
    // writes are scripted to fail.
    STDMETHODIMP DeleteItem(REFGUID k) override { return m_writeFailure ? *m_writeFailure : AttributesOver::DeleteItem(k); }
    STDMETHODIMP DeleteAllItems() override { return m_writeFailure ? *m_writeFailure : AttributesOver::DeleteAllItems(); }

private:
    std::optional<HRESULT> m_writeFailure;
};

// An event collection whose lifetime the log counts.
class CountedCollection : public MFStandIn::ComObject<IMFCollection> {
public:
    // The work is forwarded to an ordinary platform collection; this wrapper only adds one to the
    // log's count now and takes it off again in the destructor.
    explicit CountedCollection(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {
        MFCreateCollection(m_inner.ReleaseAndGetAddressOf());
        m_log->AddEventCollection(1);
    }
    ~CountedCollection() override { m_log->AddEventCollection(-1); }
    STDMETHODIMP GetElementCount(DWORD* n) override { return m_inner->GetElementCount(n); }
    STDMETHODIMP GetElement(DWORD i, IUnknown** e) override { return m_inner->GetElement(i, e); }
    STDMETHODIMP AddElement(IUnknown* e) override { return m_inner->AddElement(e); }
    STDMETHODIMP RemoveElement(DWORD i, IUnknown** e) override { return m_inner->RemoveElement(i, e); }
    STDMETHODIMP InsertElementAt(DWORD i, IUnknown* e) override { return m_inner->InsertElementAt(i, e); }
    STDMETHODIMP RemoveAllElements() override { return m_inner->RemoveAllElements(); }

private:
    // Shared ownership, because the caller may release the collection after the transform that
    // made it is gone.
    std::shared_ptr<CallLog> m_log;
    ComPtr<IMFCollection> m_inner;
};

// Takes the next unused entry and advances the position, or gives the fallback once the list is
// used up. With the list {E_FAIL} the first call returns E_FAIL and moves used to 1; later calls
// return the fallback and leave used alone. T is deduced from both the list and the fallback,
// which is why callers spell out HRESULT(S_OK).
template <class T>
T Next(std::vector<T> const& list, size_t& used, T fallback) {
    return used < list.size() ? list[used++] : fallback;
}

} // namespace

// Plays one script as a transform with a single input and a single output stream. Inputs and
// messages append to m_outputs and m_events, while ProcessOutput and GetEvent take from the front
// of those queues. The public methods that touch this state hold m_mutex for the whole call; the
// private helpers rely on that and must not lock it again, since std::mutex is not recursive. The
// log has its own mutex, which is taken inside this one.
class Transform : public MFStandIn::ComObject<IMFTransform, IMFMediaEventGenerator> {
public:
    // The parameter log has been moved from by the time the instance number is needed, so the
    // number is fetched through m_log.
    Transform(Script const& script, std::shared_ptr<CallLog> log)
        : m_script(script), m_log(std::move(log)), m_instance(m_log->AddInstance()) {
        m_attributes = MFStandIn::MakeCom<ScriptedAttributes>(script.m_attributeWriteFailure);
        // Goes through Store() and not the overridden setters, which may be scripted to fail. The
        // script's own attributes follow, so they can replace this value, and an unlock attribute
        // among them makes the transform start unlocked.
        if (script.m_async)
            m_attributes->Store()->SetUINT32(MF_TRANSFORM_ASYNC, TRUE);
        for (auto const& [key, value] : script.m_attributes)
            m_attributes->Store()->SetUINT32(key, value);
        // Both queues start as copies of the script's lists, so transforms made from the same
        // script do not use up each other's entries.
        m_events.assign(script.m_events.begin(), script.m_events.end());
        m_outputs.assign(script.m_outputs.begin(), script.m_outputs.end());
    }
    ~Transform() override { m_log->RemoveInstance(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // The class always implements the generator interface, so it has to be hidden here for
        // synchronous scripts and for NoEventGenerator. The out pointer is cleared because COM
        // requires null on failure.
        if (IsEqualGUID(riid, IID_IMFMediaEventGenerator) && (!m_script.m_async || m_script.m_noEventGenerator)) {
            if (ppv)
                *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // --- IMFTransform ---

    STDMETHODIMP GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax) override {
        std::lock_guard lock(m_mutex);
        // The lock check comes before the argument checks here and in the methods below. A locked
        // transform thus gives the locked answer even to bad arguments, and the call is logged
        // either way.
        if (Locked("GetStreamLimits"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (!inMin || !inMax || !outMin || !outMax)
            return E_POINTER;
        *inMin = *inMax = *outMin = *outMax = 1;
        return S_OK;
    }
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetStreamCount"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (!inputs || !outputs)
            return E_POINTER;
        *inputs = *outputs = 1;
        return S_OK;
    }
    STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetStreamIDs"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetInputStreamInfo"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!info)
            return E_POINTER;
        *info = MFT_INPUT_STREAM_INFO{};
        return S_OK;
    }
    STDMETHODIMP GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetOutputStreamInfo"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!info)
            return E_POINTER;
        StreamInfo answer;
        // This default applies only when the script lists no answers. A scripted answer replaces
        // it as a whole, so an asynchronous script with its own list must set the provides-samples
        // flag itself.
        if (m_script.m_async)
            answer.dwFlags = MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
        auto const& list = m_script.m_streamInfo;
        // The index stops at the last entry: with two answers, successive calls use entries 0, 1,
        // 1 and so on. Failed answers advance the count as well.
        if (!list.empty())
            answer = list[std::min(m_streamInfoCalls, list.size() - 1)];
        ++m_streamInfoCalls;
        if (FAILED(answer.hr))
            return answer.hr;
        info->dwFlags = answer.dwFlags;
        info->cbSize = answer.cbSize;
        info->cbAlignment = 0;
        return answer.hr;
    }
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override {
        std::lock_guard lock(m_mutex);
        // Uses Call and not Locked because the caller needs this store to unlock the transform.
        // The entry therefore never carries the " locked" suffix.
        Call("GetAttributes");
        if (!attributes)
            return E_POINTER;
        *attributes = nullptr;
        if (m_script.m_getAttributesFailure)
            return *m_script.m_getAttributesFailure;
        *attributes = m_attributes.Get();
        (*attributes)->AddRef();
        return S_OK;
    }
    STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetInputStreamAttributes"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetOutputStreamAttributes"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP DeleteInputStream(DWORD) override {
        std::lock_guard lock(m_mutex);
        if (Locked("DeleteInputStream"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP AddInputStreams(DWORD, DWORD*) override {
        std::lock_guard lock(m_mutex);
        if (Locked("AddInputStreams"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override {
        std::lock_guard lock(m_mutex);
        std::string const name = "GetInputAvailableType(" + std::to_string(index) + ")";
        if (Locked(name))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!type)
            return E_POINTER;
        *type = nullptr;
        // Checked before the index, so even a walk over an empty list reports the missing output
        // type first. Only an accepted output type that was not just a test lifts this.
        if (m_script.m_inputTypesAfterOutputType && !m_outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        // With two offered types, index 2 ends the walk; with none, index 0 already does.
        if (index >= m_script.m_inputTypes.size())
            return m_script.m_inputTypesEnd;
        *type = CloneType(m_script.m_inputTypes[index].Get()).Detach();
        return S_OK;
    }
    STDMETHODIMP GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override {
        std::lock_guard lock(m_mutex);
        std::string const name = "GetOutputAvailableType(" + std::to_string(index) + ")";
        if (Locked(name))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!type)
            return E_POINTER;
        *type = nullptr;
        if (index >= m_script.m_outputTypes.size())
            return m_script.m_outputTypesEnd;
        *type = CloneType(m_script.m_outputTypes[index].Get()).Detach();
        return S_OK;
    }
    STDMETHODIMP SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override {
        std::lock_guard lock(m_mutex);
        if (Locked("SetInputType"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        HRESULT hr = S_OK;
        // A scripted result takes precedence over the output type rule. With the results {S_OK}
        // and InputTypeNeedsOutputType, the first call succeeds without an output type, and the
        // second answers MF_E_TRANSFORM_TYPE_NOT_SET if there is still none.
        if (m_setInputTypeCalls < m_script.m_setInputTypeResults.size())
            hr = m_script.m_setInputTypeResults[m_setInputTypeCalls];
        else if (m_script.m_inputTypeNeedsOutputType && !m_outputType)
            hr = MF_E_TRANSFORM_TYPE_NOT_SET;
        ++m_setInputTypeCalls;
        // A test-only call uses up a scripted result but changes neither the current type nor the
        // log. A null type clears the current one.
        if (SUCCEEDED(hr) && !(flags & MFT_SET_TYPE_TEST_ONLY)) {
            m_inputType = type ? CloneType(type) : nullptr;
            if (type)
                m_log->AddInputType(CloneType(type));
        }
        return hr;
    }
    STDMETHODIMP SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override {
        std::lock_guard lock(m_mutex);
        if (Locked("SetOutputType"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        // Logged before the result is known, so refused and test-only types are recorded too,
        // unlike input types, which are logged only once they are set.
        if (type)
            m_log->AddOutputType(CloneType(type));
        HRESULT const hr = Next(m_script.m_setOutputTypeResults, m_setOutputTypeCalls, HRESULT(S_OK));
        if (SUCCEEDED(hr) && !(flags & MFT_SET_TYPE_TEST_ONLY))
            m_outputType = type ? CloneType(type) : nullptr;
        return hr;
    }
    STDMETHODIMP GetInputCurrentType(DWORD stream, IMFMediaType** type) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetInputCurrentType"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return CurrentType(stream, m_inputType, type);
    }
    STDMETHODIMP GetOutputCurrentType(DWORD stream, IMFMediaType** type) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetOutputCurrentType"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return CurrentType(stream, m_outputType, type);
    }
    STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetInputStatus"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!flags)
            return E_POINTER;
        if (FAILED(m_script.m_inputStatusResult))
            return m_script.m_inputStatusResult;
        *flags = m_script.m_inputStatus;
        return m_script.m_inputStatusResult;
    }
    // The answer depends on the queue alone, so a queued failure result also counts as ready.
    STDMETHODIMP GetOutputStatus(DWORD* flags) override {
        std::lock_guard lock(m_mutex);
        if (Locked("GetOutputStatus"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (!flags)
            return E_POINTER;
        *flags = m_outputs.empty() ? 0 : MFT_OUTPUT_STATUS_SAMPLE_READY;
        return S_OK;
    }
    STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override {
        std::lock_guard lock(m_mutex);
        if (Locked("SetOutputBounds"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override {
        std::lock_guard lock(m_mutex);
        if (Locked("ProcessEvent"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        return E_NOTIMPL;
    }
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override {
        std::lock_guard lock(m_mutex);
        // A locked message appears in the call list but not in Messages(), which is filled only
        // past this check.
        if (Locked("ProcessMessage(" + MessageName(message) + ")"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        m_log->AddMessage(message);
        HRESULT hr = S_OK;
        auto const results = m_script.m_messageResults.find(message);
        // Each message type counts its own calls, and a missing counter starts at 0. With {E_FAIL}
        // for BEGIN_STREAMING, the first such message fails and the second succeeds, whatever
        // other messages come between them.
        if (results != m_script.m_messageResults.end())
            hr = Next(results->second, m_messageCalls[message], HRESULT(S_OK));
        // A failed message has been logged but has no further effect: it queues no drain outputs
        // and no events, so the caller can send it again.
        if (FAILED(hr))
            return hr;
        if (message == MFT_MESSAGE_COMMAND_DRAIN) {
            // The drain outputs have to be queued before the loop below, which adds one
            // have-output event for each output waiting at that moment. Drain-complete comes after
            // them, so a caller that follows the events collects its outputs first.
            m_outputs.insert(m_outputs.end(), m_script.m_outputsOnDrain.begin(), m_script.m_outputsOnDrain.end());
            if (m_script.m_autoEvents) {
                for (size_t i = 0; i < m_outputs.size(); ++i)
                    m_events.push_back(Event::HaveOutput());
                m_events.push_back(Event::DrainComplete());
            }
        }
        if (message == MFT_MESSAGE_NOTIFY_START_OF_STREAM && m_script.m_autoEvents)
            m_events.push_back(Event::NeedInput());
        // Scripted events go behind the automatic ones, so on DRAIN they are handed out after
        // drain-complete.
        auto const events = m_script.m_eventsOnMessage.find(message);
        if (events != m_script.m_eventsOnMessage.end())
            m_events.insert(m_events.end(), events->second.begin(), events->second.end());
        return hr;
    }
    STDMETHODIMP ProcessInput(DWORD stream, IMFSample* sample, DWORD) override {
        std::lock_guard lock(m_mutex);
        if (Locked("ProcessInput"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!sample)
            return E_POINTER;
        // The sample is read before the result is decided, so the log also holds the content of
        // rejected inputs, together with the reason for the refusal.
        InputRecord input = Describe(sample);
        input.result = Next(m_script.m_processInputResults, m_processInputCalls, HRESULT(S_OK));
        // A scripted failure does not spend a need-input request. With one request and the results
        // {E_FAIL}, the first input fails, the second is accepted and spends the request, and the
        // third gets MF_E_NOTACCEPTING.
        if (SUCCEEDED(input.result) && m_script.m_strictAsync) {
            if (m_inputRequests == 0)
                input.result = MF_E_NOTACCEPTING;
            else
                --m_inputRequests;
        }
        m_log->AddInput(input);
        if (FAILED(input.result))
            return input.result;
        size_t added = 0;
        if (m_script.m_outputsPerInput) {
            // The callback runs while m_mutex is held, so it must not call back into this
            // transform; that would deadlock.
            std::vector<Output> const outputs = m_script.m_outputsPerInput(input);
            m_outputs.insert(m_outputs.end(), outputs.begin(), outputs.end());
            added = outputs.size();
        }
        if (m_script.m_autoEvents) {
            // An input that makes two outputs queues have-output, have-output, need-input, and
            // then the script's own events. An input that makes none still asks for the next one.
            for (size_t i = 0; i < added; ++i)
                m_events.push_back(Event::HaveOutput());
            m_events.push_back(Event::NeedInput());
        }
        m_events.insert(m_events.end(), m_script.m_eventsAfterInput.begin(), m_script.m_eventsAfterInput.end());
        return input.result;
    }
    STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
        std::lock_guard lock(m_mutex);
        if (Locked("ProcessOutput"))
            return MF_E_TRANSFORM_ASYNC_LOCKED;
        OutputCallRecord record;
        // Must be read before Produce, which may store a sample of its own in the same field and
        // make it look as if the caller had passed one.
        record.callerSample = count >= 1 && buffers && buffers[0].pSample;
        // Refusing here leaves the queued output in place for a later call.
        if (m_script.m_strictAsync && m_outputRequests == 0) {
            record.result = E_UNEXPECTED;
        } else {
            record.result = Produce(count, buffers, status);
            // Only a success spends the have-output request. After MF_E_BUFFERTOOSMALL the caller
            // can therefore retry with a larger buffer without waiting for another event.
            if (SUCCEEDED(record.result) && m_script.m_strictAsync)
                --m_outputRequests;
        }
        m_log->AddOutputCall(record);
        if (SUCCEEDED(record.result))
            m_events.insert(m_events.end(), m_script.m_eventsAfterOutput.begin(), m_script.m_eventsAfterOutput.end());
        return record.result;
    }

    // --- IMFMediaEventGenerator ---

    STDMETHODIMP GetEvent(DWORD, IMFMediaEvent** event) override {
        std::lock_guard lock(m_mutex);
        Call("GetEvent");
        if (!event)
            return E_POINTER;
        *event = nullptr;
        if (m_events.empty())
            return MF_E_NO_EVENTS_AVAILABLE;
        // Each call takes exactly one entry. A None entry thus stands for one empty poll, and the
        // entries behind it become visible on the next call.
        Event const next = m_events.front();
        m_events.pop_front();
        switch (next.kind) {
        case Event::Kind::Event:
            // Requests are counted when the event is handed out, not when it is queued. This is
            // how StrictAsync notices a caller that feeds or collects before it has fetched the
            // matching event. The counts are kept without StrictAsync too, but nothing reads them
            // then.
            if (next.type == METransformNeedInput)
                ++m_inputRequests;
            if (next.type == METransformHaveOutput)
                ++m_outputRequests;
            return MFCreateMediaEvent(next.type, GUID_NULL, next.hr, nullptr, event);
        case Event::Kind::None:
            return MF_E_NO_EVENTS_AVAILABLE;
        case Event::Kind::Failure:
        default:
            return next.hr;
        }
    }
    // Events can only be polled with GetEvent; the callback pattern is not offered.
    STDMETHODIMP BeginGetEvent(IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP EndGetEvent(IMFAsyncResult*, IMFMediaEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP QueueEvent(MediaEventType met, REFGUID, HRESULT status, const PROPVARIANT*) override {
        std::lock_guard lock(m_mutex);
        // The event joins the back of the scripted queue, and only its type and status are kept. A
        // need-input or have-output event queued this way counts as a request like any other once
        // it is fetched.
        m_events.push_back(Event::Of(met, status));
        return S_OK;
    }

private:
    void Call(std::string name) { m_log->AddCall(m_instance, std::move(name)); }

    // Records the call; true when the transform is still locked.
    bool Locked(std::string name) {
        // The attribute is read afresh on each call, so unlocking takes effect with the next call
        // and setting it back to 0 locks the transform again.
        bool const locked = m_script.m_async && m_script.m_locked &&
                            MFGetAttributeUINT32(m_attributes->Store(), MF_TRANSFORM_ASYNC_UNLOCK, 0) == 0;
        Call(locked ? name + " locked" : std::move(name));
        return locked;
    }

    // Shared by both current-type getters. The caller receives a clone, so changing it does not
    // alter the type held by the transform.
    static HRESULT CurrentType(DWORD stream, ComPtr<IMFMediaType> const& current, IMFMediaType** type) {
        if (stream != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if (!type)
            return E_POINTER;
        *type = nullptr;
        if (!current)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *type = CloneType(current.Get()).Detach();
        return S_OK;
    }

    static InputRecord Describe(IMFSample* sample) {
        InputRecord input;
        LONGLONG value = 0;
        // A sample without a time or duration makes the getter fail, which leaves the optional
        // empty. That keeps a missing time distinct from time 0.
        if (SUCCEEDED(sample->GetSampleTime(&value)))
            input.time = value;
        if (SUCCEEDED(sample->GetSampleDuration(&value)))
            input.duration = value;
        input.cleanPoint = MFGetAttributeUINT32(sample, MFSampleExtension_CleanPoint, 0) != 0;
        ComPtr<IMFMediaBuffer> buffer;
        DWORD count = 0;
        sample->GetBufferCount(&count);
        // Joins several buffers into one, so bytes holds the whole sample. If there is no buffer,
        // or joining or locking fails, bytes stays empty.
        if (count > 0 && SUCCEEDED(sample->ConvertToContiguousBuffer(buffer.ReleaseAndGetAddressOf()))) {
            BYTE* data = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
                input.bytes.assign(data, data + length);
                buffer->Unlock();
            }
        }
        return input;
    }

    // Answers one ProcessOutput call from the front of m_outputs. An entry is removed when it is a
    // scripted failure or once its payload has been written; when writing fails, it stays for the
    // next call.
    HRESULT Produce(DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
        if (count != 1 || !buffers || !status)
            return E_INVALIDARG;
        *status = 0;
        if (m_outputs.empty())
            return m_script.m_whenNoOutput.value_or(m_script.m_async ? E_UNEXPECTED : MF_E_TRANSFORM_NEED_MORE_INPUT);
        // A copy, because the entry is popped before its times, flags and status are used.
        Output const output = m_outputs.front();
        // A scripted failure is used up by one call: with Result(E_FAIL) followed by a packet, the
        // first call fails and the second delivers the packet.
        if (FAILED(output.hr)) {
            m_outputs.pop_front();
            return output.hr;
        }
        MFT_OUTPUT_DATA_BUFFER& out = buffers[0];
        // Takes a reference of its own to the caller's sample and releases it at the end, so the
        // caller's ownership is unchanged. A null pointer means that a new sample must be made.
        ComPtr<IMFSample> sample(out.pSample);
        bool const own = !sample;
        if (own)
            MFCreateSample(sample.ReleaseAndGetAddressOf());
        if (output.noBuffer) {
            sample->RemoveAllBuffers();
        } else {
            HRESULT hr = Write(sample.Get(), output.payload);
            if (FAILED(hr))
                return hr;  // the output stays queued
        }
        m_outputs.pop_front();
        if (output.time)
            sample->SetSampleTime(*output.time);
        if (output.duration)
            sample->SetSampleDuration(*output.duration);
        // The else branch matters for a sample the caller uses again: without the removal, a clean
        // point mark from an earlier output would remain on this one.
        if (output.cleanPoint)
            sample->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
        else
            sample->DeleteItem(MFSampleExtension_CleanPoint);
        // Detach hands the only reference to the caller, who must release the sample. On the
        // failure path above, the new sample is released and the caller's field stays null.
        if (own)
            out.pSample = sample.Detach();
        out.dwStatus = output.status;
        // The caller also owns this collection. EventCollectionsAlive() in the log falls again
        // only after it has been released, which lets a test detect a leak.
        if (output.withEvents)
            out.pEvents = MFStandIn::MakeCom<CountedCollection>(m_log).Detach();
        return output.hr;
    }

    static HRESULT Write(IMFSample* sample, std::vector<BYTE> const& payload) {
        DWORD count = 0;
        sample->GetBufferCount(&count);
        ComPtr<IMFMediaBuffer> buffer;
        // A sample without buffers gets one of exactly the payload's size. Otherwise the first
        // existing buffer is filled, and any further buffers are left as they are.
        if (count == 0) {
            HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(payload.size()), buffer.ReleaseAndGetAddressOf());
            if (FAILED(hr))
                return hr;
            sample->AddBuffer(buffer.Get());
        } else {
            sample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf());
        }
        BYTE* data = nullptr;
        DWORD maxLength = 0;
        HRESULT hr = buffer->Lock(&data, &maxLength, nullptr);
        if (FAILED(hr))
            return hr;
        // A payload of 100 bytes for a 64-byte buffer ends here, before anything is copied. The
        // buffer must be unlocked on this path too.
        if (maxLength < payload.size()) {
            buffer->Unlock();
            return MF_E_BUFFERTOOSMALL;
        }
        // An empty vector may have a null data pointer, which must not be passed to memcpy.
        if (!payload.empty())
            std::memcpy(data, payload.data(), payload.size());
        buffer->Unlock();
        // Readers go by the current length, not the capacity, so without this a larger buffer
        // would not show where the payload ends.
        return buffer->SetCurrentLength(static_cast<DWORD>(payload.size()));
    }

    std::mutex m_mutex;
    // A const copy: the caller may change or destroy its script afterwards. Progress through the
    // lists is kept in the counters below.
    Script const m_script;
    // Must stay declared before m_instance, whose initializer calls through it; members are
    // initialized in order of declaration.
    std::shared_ptr<CallLog> m_log;
    int const m_instance;
    ComPtr<ScriptedAttributes> m_attributes;
    ComPtr<IMFMediaType> m_inputType;
    ComPtr<IMFMediaType> m_outputType;
    std::deque<Event> m_events;
    std::deque<Output> m_outputs;
    // These counters are positions in the script's result lists. They belong to the transform, so
    // each one made from the same script starts at the first entry.
    size_t m_streamInfoCalls = 0;
    size_t m_setInputTypeCalls = 0;
    size_t m_setOutputTypeCalls = 0;
    size_t m_processInputCalls = 0;
    std::map<DWORD, size_t> m_messageCalls;
    size_t m_inputRequests = 0;   // need-input events handed out, not yet used
    size_t m_outputRequests = 0;  // have-output events handed out, not yet used
};

// --- Creation ----------------------------------------------------------------------------------

HRESULT CreateTransform(Script const& script, std::shared_ptr<CallLog> log, IMFTransform** transform) {
    if (!transform)
        return E_POINTER;
    *transform = nullptr;
    if (!log)
        log = std::make_shared<CallLog>();
    // Counted before the scripted failure is checked, so a refused creation shows up as an attempt
    // without a created instance.
    log->AddCreationAttempt();
    if (script.m_creationFailure)
        return *script.m_creationFailure;
    *transform = new Transform(script, std::move(log));
    return S_OK;
}

// The result code is dropped here; a failed creation shows only as a null pointer.
ComPtr<IMFTransform> CreateTransform(Script const& script, std::shared_ptr<CallLog> log) {
    ComPtr<IMFTransform> transform;
    CreateTransform(script, std::move(log), transform.ReleaseAndGetAddressOf());
    return transform;
}

namespace {

CLSID NextClsid() {
    // The atomic counter gives registrations made on different threads different ids within the
    // process.
    static std::atomic<uint32_t> counter{0};
    return CLSID{0x5c41a000u + counter.fetch_add(1), 0x7e31, 0x4a2b, {0x9d, 0x10, 0x53, 0x43, 0x52, 0x49, 0x50, 0x54}};
}

std::vector<MFT_REGISTER_TYPE_INFO> TypeInfos(std::vector<ComPtr<IMFMediaType>> const& types) {
    std::vector<MFT_REGISTER_TYPE_INFO> infos;
    // The entries must not be null, since each one is read directly.
    for (auto const& t : types) {
        MFT_REGISTER_TYPE_INFO info{GUID_NULL, GUID_NULL};
        t->GetGUID(MF_MT_MAJOR_TYPE, &info.guidMajorType);
        t->GetGUID(MF_MT_SUBTYPE, &info.guidSubtype);
        infos.push_back(info);
    }
    return infos;
}

} // namespace

Registration::Registration(Script script, RegistrationInfo info)
    : Registration(std::vector<Script>{std::move(script)}, std::move(info)) {}

Registration::Registration(std::vector<Script> scripts, RegistrationInfo info)
    : m_clsid(IsEqualGUID(info.clsid, GUID_NULL) ? NextClsid() : info.clsid), m_category(info.category),
      m_log(std::make_shared<CallLog>()) {
    // Guarantees at least one script. The calls to front() below and the size() - 1 in the factory
    // depend on it.
    if (scripts.empty())
        scripts.emplace_back();
    MFStandIn::TransformRegistration r;
    r.clsid = m_clsid;
    r.friendlyName = info.friendlyName;
    r.category = info.category;
    // Flags and types are fixed at registration, before any transform exists, so only the first
    // script supplies them. Later scripts with other types or another mode do not change what
    // enumeration reports.
    r.flags = info.flags ? info.flags
                         : (scripts.front().IsAsync() ? UINT32(MFT_ENUM_FLAG_ASYNCMFT) : UINT32(MFT_ENUM_FLAG_SYNCMFT));
    r.inputTypes = info.inputTypes.empty() ? TypeInfos(scripts.front().m_inputTypes) : info.inputTypes;
    r.outputTypes = info.outputTypes.empty() ? TypeInfos(scripts.front().m_outputTypes) : info.outputTypes;
    // Scripts are moved only now, after the last use of front() above.
    auto shared = std::make_shared<std::vector<Script>>(std::move(scripts));
    auto made = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<CallLog> log = m_log;
    // Captures shared state and not the registration object, so the factory and the transforms it
    // makes do not depend on the lifetime of that object.
    r.factory = [shared, made, log](REFIID riid, void** ppv) -> HRESULT {
        // The turn is taken before creation, so a script that fails creation uses it up. With two
        // scripts, the calls use entries 0, 1, 1 and so on.
        size_t const n = made->fetch_add(1);
        Script const& script = (*shared)[std::min(n, shared->size() - 1)];
        ComPtr<IMFTransform> transform;
        HRESULT hr = CreateTransform(script, log, transform.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        // On success the caller holds its own reference and the local one is released. If the
        // interface is refused, that release is what gets rid of the transform.
        return transform->QueryInterface(riid, ppv);
    };
    MFStandIn::RegisterTransform(std::move(r));
}

// Transforms already made keep working, since each holds its own script copy and a share of the
// log.
Registration::~Registration() { MFStandIn::UnregisterTransform(m_clsid); }

ComPtr<IMFActivate> Registration::Activate() const {
    IMFActivate** array = nullptr;
    UINT32 count = 0;
    ComPtr<IMFActivate> found;
    if (SUCCEEDED(MFTEnumEx(m_category, MFT_ENUM_FLAG_ALL, nullptr, nullptr, &array, &count))) {
        // Runs through the whole array even after a match, because every entry carries a reference
        // that must be released. Attach takes that reference over without adding another, and
        // activate drops it at the end of each round unless it was moved into found.
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IMFActivate> activate;
            activate.Attach(array[i]);
            GUID clsid = GUID_NULL;
            activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid);
            if (!found && IsEqualGUID(clsid, m_clsid))
                found = std::move(activate);
        }
        // Frees only the array itself; its entries have been dealt with in the loop. If nothing
        // matched, the result is null.
        CoTaskMemFree(array);
    }
    return found;
}

} // namespace MFScripted
