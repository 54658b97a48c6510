#pragma once
// Pieces shared by the encoder transforms: media type attribute helpers,
// sample helpers, libav error translation and the IMFTransform boilerplate
// common to every single-stream transform.

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

#include <MFStandIn.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <utility>

namespace MFStandIn::Transforms {

using Microsoft::WRL::ComPtr;

// The failing result for a libav error code: out of memory stays out of
// memory, everything else is a plain failure.
HRESULT HResultFromAvError(int err);

// Reads a packed pair (frame size, frame rate, pixel aspect ratio): high and
// low 32 bits of the UINT64 attribute.
bool GetPackedPair(IMFAttributes* attrs, REFGUID key, UINT32& high, UINT32& low);
HRESULT SetPackedPair(IMFAttributes* attrs, REFGUID key, UINT32 high, UINT32 low);
bool GetUInt32(IMFAttributes* attrs, REFGUID key, UINT32& value);
bool GetGuid(IMFAttributes* attrs, REFGUID key, GUID& value);

// A new media type holding a copy of every attribute of `source`.
HRESULT CloneMediaType(IMFMediaType* source, IMFMediaType** copy);

// A sample holding one memory buffer with a copy of `data`.
HRESULT CreateSampleWithData(uint8_t const* data, size_t size, IMFSample** sample);
// Copies `data` into the first buffer of the caller's sample.
HRESULT WriteSampleData(IMFSample* sample, uint8_t const* data, size_t size);

// A new media type with its major type and subtype set.
HRESULT CreateMediaType(REFGUID major, REFGUID subtype, ComPtr<IMFMediaType>& type);

// Sets UINT32 attributes in the order given, stopping at the first failure.
struct UInt32Item {
    REFGUID key;
    UINT32 value;
};
HRESULT SetUInt32s(IMFAttributes* attrs, std::initializer_list<UInt32Item> items);

// Puts one encoded packet into an output sample: into the caller's sample
// when `into` is given, else into a new one handed out through `made`; with
// its time, duration and clean point flag.
HRESULT WritePacketSample(IMFSample* into, IMFSample** made, uint8_t const* data, size_t size, LONGLONG time,
                          LONGLONG duration, bool cleanPoint);

// True for the libav codes that end a receive loop without an error: the
// encoder wants more input (EAGAIN) or has given everything (EOF).
bool IsEndOfPackets(int err);

// Moves every packet the encoder has ready to the end of `out`.
template <class Encoder, class Packet>
HRESULT ReceivePackets(Encoder& encoder, std::deque<Packet>& out) {
    for (;;) {
        Packet packet;
        int const err = encoder.ReceivePacket(packet);
        if (err < 0)
            return IsEndOfPackets(err) ? S_OK : HResultFromAvError(err);
        out.push_back(std::move(packet));
    }
}

// Drains an open encoder once and moves what it gives to the end of `out`;
// while `spent` stays set, later calls do nothing.
template <class Encoder, class Packet>
HRESULT DrainOnce(Encoder& encoder, bool& spent, std::deque<Packet>& out) {
    if (!encoder.IsOpen() || spent)
        return S_OK;
    spent = true;
    int const err = encoder.Drain();
    if (err < 0)
        return HResultFromAvError(err);
    return ReceivePackets(encoder, out);
}

enum class StreamSide { Input, Output };

// The parts of IMFTransform that every single-input, single-output encoder
// transform answers the same way, over the runtime's COM object base: stream
// counts and ids, argument checks, the current types, type setting, status,
// and the queue of encoded packets waiting for ProcessOutput. A transform
// keeps only what differs: which types it takes and what it does with them.
// An asynchronous transform answers MF_E_TRANSFORM_ASYNC_LOCKED through
// CheckUnlocked and makes type changes wait for its worker through WaitIdle.
template <class Packet, class... Extra>
class TransformBase : public MFStandIn::ComObject<IMFTransform, Extra...> {
public:
    STDMETHODIMP GetStreamLimits(DWORD* inMin, DWORD* inMax, DWORD* outMin, DWORD* outMax) override {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (inMin == nullptr || inMax == nullptr || outMin == nullptr || outMax == nullptr)
            return E_POINTER;
        *inMin = *inMax = *outMin = *outMax = 1;
        return S_OK;
    }
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (inputs == nullptr || outputs == nullptr)
            return E_POINTER;
        *inputs = *outputs = 1;
        return S_OK;
    }
    // Fixed streams numbered from 0.
    STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP GetAttributes(IMFAttributes** attributes) override {
        if (attributes == nullptr)
            return E_POINTER;
        if (!m_attributes)
            return E_OUTOFMEMORY;
        return m_attributes.CopyTo(attributes);
    }
    STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP DeleteInputStream(DWORD) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return Unlocked(E_NOTIMPL); }
    STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return Unlocked(E_NOTIMPL); }

    STDMETHODIMP GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override {
        if (HRESULT hr = CheckStreamArgs(id, info); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(m_lock);
        *info = MFT_INPUT_STREAM_INFO{};
        DescribeInputStream(*info);
        return S_OK;
    }
    STDMETHODIMP GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override {
        if (HRESULT hr = CheckStreamArgs(id, info); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_outputType)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        info->dwFlags = MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER;
        info->cbSize = 0;
        info->cbAlignment = 0;
        DescribeOutputStream(*info);
        return S_OK;
    }

    STDMETHODIMP SetInputType(DWORD id, IMFMediaType* type, DWORD flags) override {
        return SetType(StreamSide::Input, id, type, flags);
    }
    STDMETHODIMP SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) override {
        return SetType(StreamSide::Output, id, type, flags);
    }
    STDMETHODIMP GetInputCurrentType(DWORD id, IMFMediaType** type) override {
        return CurrentType(m_inputType, id, type);
    }
    STDMETHODIMP GetOutputCurrentType(DWORD id, IMFMediaType** type) override {
        return CurrentType(m_outputType, id, type);
    }

    STDMETHODIMP GetInputStatus(DWORD id, DWORD* flags) override {
        if (HRESULT hr = CheckStreamArgs(id, flags); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!TypesSet())
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *flags = AcceptsInput() ? MFT_INPUT_STATUS_ACCEPT_DATA : 0;
        return S_OK;
    }
    STDMETHODIMP GetOutputStatus(DWORD* flags) override {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (flags == nullptr)
            return E_POINTER;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!TypesSet())
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        *flags = m_outputs.empty() ? 0 : MFT_OUTPUT_STATUS_SAMPLE_READY;
        return S_OK;
    }

    // Checks the arguments, then hands the sample to TakeInput with the lock
    // held and both types set.
    STDMETHODIMP ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override {
        if (HRESULT hr = CheckInputArgs(id, sample, flags); FAILED(hr))
            return hr;
        std::unique_lock<std::mutex> lock(m_lock);
        if (!TypesSet())
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        return TakeInput(sample, lock);
    }
    // Checks the arguments, then writes the front packet into the output
    // buffer with the lock held and both types set, once CheckOutputReady
    // lets it go; OutputAnswered follows every such attempt.
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
        if (HRESULT hr = CheckOutputArgs(flags, count, buffers, status); FAILED(hr))
            return hr;
        MFT_OUTPUT_DATA_BUFFER& out = buffers[0];
        std::lock_guard<std::mutex> lock(m_lock);
        if (!TypesSet())
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        HRESULT hr = CheckOutputReady(out);
        if (SUCCEEDED(hr))
            hr = WriteOutput(m_outputs.front(), out);
        if (SUCCEEDED(hr))
            PopOutput(out);
        OutputAnswered();
        return hr;
    }

protected:
    TransformBase() {
        // Without a store GetAttributes answers E_OUTOFMEMORY and Create fails.
        MFCreateAttributes(m_attributes.ReleaseAndGetAddressOf(), 4);
    }

    // The class factory's part: `make` returns a new transform (or null when
    // out of memory); it is handed out when IsReady, else released.
    template <class Make>
    static HRESULT CreateInstance(Make make, REFIID riid, void** ppv) {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        ComPtr<TransformBase> t;
        t.Attach(make());
        if (!t)
            return E_OUTOFMEMORY;
        return t->IsReady() ? t->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
    }
    // Everything the transform needs was allocated.
    virtual bool IsReady() const { return m_attributes != nullptr; }

    virtual HRESULT CheckUnlocked() { return S_OK; }
    // Caller holds the lock; returns once no work on the encoder is running.
    virtual void WaitIdle(std::unique_lock<std::mutex>&) {}

    // Type setting, all with the lock held. CheckType answers whether the
    // type would be taken (test-only calls stop there); ApplyType takes it,
    // with the transform idle; ClearType forgets the current type.
    virtual HRESULT CheckType(StreamSide side, IMFMediaType* type) = 0;
    virtual HRESULT ApplyType(StreamSide side, IMFMediaType* type) = 0;
    virtual void ClearType(StreamSide side) = 0;

    // Fill in what differs, lock held; the rest is zero (input) or whole
    // samples, one per buffer (output).
    virtual void DescribeInputStream(MFT_INPUT_STREAM_INFO& info) const = 0;
    virtual void DescribeOutputStream(MFT_OUTPUT_STREAM_INFO& info) const = 0;
    // Lock held, both types set.
    virtual bool AcceptsInput() const { return m_outputs.empty(); }
    // Lock held, both types set; the callee may release the lock.
    virtual HRESULT TakeInput(IMFSample* sample, std::unique_lock<std::mutex>& lock) = 0;
    // Lock held, both types set: whether the front packet can go out in
    // `out`. Synchronously it goes into the caller's sample.
    virtual HRESULT CheckOutputReady(MFT_OUTPUT_DATA_BUFFER const& out) const {
        if (m_outputs.empty())
            return MF_E_TRANSFORM_NEED_MORE_INPUT;
        return out.pSample == nullptr ? E_INVALIDARG : S_OK;
    }
    // Lock held: puts `packet` (the front one) into `out`.
    virtual HRESULT WriteOutput(Packet const& packet, MFT_OUTPUT_DATA_BUFFER& out) = 0;
    // Lock held, both types set: a ProcessOutput call has been answered,
    // with a packet or without.
    virtual void OutputAnswered() {}
    // What ProcessMessage answers to the messages a transform does not act on.
    static HRESULT IgnoredMessage(MFT_MESSAGE_TYPE message) {
        return message == MFT_MESSAGE_SET_D3D_MANAGER ? E_NOTIMPL : S_OK;
    }

    // The checks every call on a stream makes, in order: locked, pointer, id.
    HRESULT CheckStreamArgs(DWORD id, void const* out) {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (out == nullptr)
            return E_POINTER;
        if (id != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        return S_OK;
    }
    HRESULT CheckInputArgs(DWORD id, IMFSample* sample, DWORD flags) {
        if (HRESULT hr = CheckStreamArgs(id, sample); FAILED(hr))
            return hr;
        return flags != 0 ? E_INVALIDARG : S_OK;
    }
    // Also clears *status.
    HRESULT CheckOutputArgs(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (buffers == nullptr || status == nullptr)
            return E_POINTER;
        if (count != 1 || flags != 0)
            return E_INVALIDARG;
        *status = 0;
        return S_OK;
    }
    bool TypesSet() const { return m_inputType && m_outputType; }
    // The front packet has gone out in `out`.
    void PopOutput(MFT_OUTPUT_DATA_BUFFER& out) {
        m_outputs.pop_front();
        out.dwStatus = m_outputs.empty() ? 0 : MFT_OUTPUT_DATA_BUFFER_INCOMPLETE;
    }

    ComPtr<IMFAttributes> m_attributes;
    std::mutex m_lock;
    ComPtr<IMFMediaType> m_inputType;
    ComPtr<IMFMediaType> m_outputType;
    std::deque<Packet> m_outputs;    // encoded, waiting for ProcessOutput

private:
    HRESULT Unlocked(HRESULT answer) {
        HRESULT const hr = CheckUnlocked();
        return FAILED(hr) ? hr : answer;
    }

    HRESULT CurrentType(ComPtr<IMFMediaType> const& current, DWORD id, IMFMediaType** type) {
        if (HRESULT hr = CheckStreamArgs(id, type); FAILED(hr))
            return hr;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!current)
            return MF_E_TRANSFORM_TYPE_NOT_SET;
        return CloneMediaType(current.Get(), type);
    }

    HRESULT SetType(StreamSide side, DWORD id, IMFMediaType* type, DWORD flags) {
        if (HRESULT hr = CheckUnlocked(); FAILED(hr))
            return hr;
        if (id != 0)
            return MF_E_INVALIDSTREAMNUMBER;
        if ((flags & ~DWORD(MFT_SET_TYPE_TEST_ONLY)) != 0)
            return E_INVALIDARG;
        bool const testOnly = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
        std::unique_lock<std::mutex> lock(m_lock);
        if (type == nullptr) {
            if (!testOnly) {
                WaitIdle(lock);
                ClearType(side);
            }
            return S_OK;
        }
        HRESULT const hr = CheckType(side, type);
        if (FAILED(hr) || testOnly)
            return hr;
        WaitIdle(lock);
        return ApplyType(side, type);
    }
};

} // namespace MFStandIn::Transforms
