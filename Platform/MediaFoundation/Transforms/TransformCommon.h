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
#include <mutex>

namespace MFStandIn::Transforms {

using MFStandIn::ComPtr;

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

// The parts of IMFTransform that every single-input, single-output transform
// answers the same way, over the runtime's COM object base. An asynchronous
// transform answers MF_E_TRANSFORM_ASYNC_LOCKED through CheckUnlocked.
template <class... Extra>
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

protected:
    TransformBase() {
        // Without a store GetAttributes answers E_OUTOFMEMORY and Create fails.
        MFCreateAttributes(m_attributes.ReleaseAndGetAddressOf(), 4);
    }
    virtual HRESULT CheckUnlocked() { return S_OK; }

    ComPtr<IMFAttributes> m_attributes;

private:
    HRESULT Unlocked(HRESULT answer) {
        HRESULT const hr = CheckUnlocked();
        return FAILED(hr) ? hr : answer;
    }
};

} // namespace MFStandIn::Transforms
