/*
 * Turns libav results into HRESULTs, reads and writes media type attributes, and moves encoded
 * bytes into Media Foundation samples. CloneMediaType and CreateSampleWithData build their object
 * in a local ComPtr and hand it out only once each step has succeeded, so a failure leaves the
 * caller nothing to release.
 */
#include "Platform/MediaFoundation/Transforms/TransformCommon.h"

#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace MFStandIn::Transforms {

// EAGAIN and end of stream would become E_FAIL here, so receive loops test IsEndOfPackets first.
HRESULT HResultFromAvError(int err) {
    if (err >= 0)
        return S_OK;
    if (err == AVERROR(ENOMEM))
        return E_OUTOFMEMORY;
    return E_FAIL;
}

// A frame size of 1280x720 is stored as 0x00000500000002D0: high 0x500 is 1280, low 0x2D0 is 720.
// On failure high and low keep their old values.
bool GetPackedPair(IMFAttributes* attrs, REFGUID key, UINT32& high, UINT32& low) {
    UINT64 packed = 0;
    if (attrs == nullptr || FAILED(attrs->GetUINT64(key, &packed)))
        return false;
    high = static_cast<UINT32>(packed >> 32);
    low = static_cast<UINT32>(packed & 0xFFFFFFFFu);
    return true;
}

HRESULT SetPackedPair(IMFAttributes* attrs, REFGUID key, UINT32 high, UINT32 low) {
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Unlike the
    // getters, this needs a non-null attrs.
    return attrs->SetUINT64(key, (static_cast<UINT64>(high) << 32) | low);
}

bool GetUInt32(IMFAttributes* attrs, REFGUID key, UINT32& value) {
    return attrs != nullptr && SUCCEEDED(attrs->GetUINT32(key, &value));
}

bool GetGuid(IMFAttributes* attrs, REFGUID key, GUID& value) {
    return attrs != nullptr && SUCCEEDED(attrs->GetGUID(key, &value));
}

bool IsEndOfPackets(int err) { return err == AVERROR(EAGAIN) || err == AVERROR_EOF; }

HRESULT CreateMediaType(REFGUID major, REFGUID subtype, ComPtr<IMFMediaType>& type) {
    HRESULT hr = MFCreateMediaType(type.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_MAJOR_TYPE, major);
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    return hr;
}

HRESULT SetUInt32s(IMFAttributes* attrs, std::initializer_list<UInt32Item> items) {
    for (UInt32Item const& item : items)
        if (HRESULT const hr = attrs->SetUINT32(item.key, item.value); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT CloneMediaType(IMFMediaType* source, IMFMediaType** copy) {
    if (source == nullptr || copy == nullptr)
        return E_POINTER;
    ComPtr<IMFMediaType> type;
    HRESULT hr = MFCreateMediaType(type.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = source->CopyAllItems(type.Get());
    if (SUCCEEDED(hr))
        *copy = type.Detach();
    return hr;
}

HRESULT CreateSampleWithData(uint8_t const* data, size_t size, IMFSample** sample) {
    if (sample == nullptr)
        return E_POINTER;
    // Media buffer lengths are DWORDs; a larger size would be cut off by the casts below.
    if (size > 0xFFFFFFFFu)
        return E_INVALIDARG;
    ComPtr<IMFSample> s;
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateSample(s.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = MFCreateMemoryBuffer(static_cast<DWORD>(size), buffer.ReleaseAndGetAddressOf());
    BYTE* bytes = nullptr;
    if (SUCCEEDED(hr))
        hr = buffer->Lock(&bytes, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        // An empty packet may come with a null pointer, which memcpy must not be given.
        if (size > 0)
            std::memcpy(bytes, data, size);
        buffer->Unlock();
        // A new memory buffer has a current length of 0, so without this readers would see no
        // data.
        hr = buffer->SetCurrentLength(static_cast<DWORD>(size));
    }
    if (SUCCEEDED(hr))
        hr = s->AddBuffer(buffer.Get());
    if (SUCCEEDED(hr))
        *sample = s.Detach();
    return hr;
}

HRESULT WriteSampleData(IMFSample* sample, uint8_t const* data, size_t size) {
    ComPtr<IMFMediaBuffer> buffer;
    DWORD count = 0;
    HRESULT hr = sample->GetBufferCount(&count);
    if (SUCCEEDED(hr) && count == 0)
        hr = E_INVALIDARG;
    if (SUCCEEDED(hr))
        hr = sample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf());
    BYTE* bytes = nullptr;
    DWORD maxLength = 0;
    if (SUCCEEDED(hr))
        hr = buffer->Lock(&bytes, &maxLength, nullptr);
    if (FAILED(hr))
        return hr;
    // Compared before the cast to DWORD, so an oversized packet is refused and not truncated. The
    // buffer is unlocked on this path too.
    if (size > maxLength) {
        buffer->Unlock();
        return MF_E_BUFFERTOOSMALL;
    }
    if (size > 0)
        std::memcpy(bytes, data, size);
    buffer->Unlock();
    return buffer->SetCurrentLength(static_cast<DWORD>(size));
}

HRESULT WritePacketSample(IMFSample* into, IMFSample** made, uint8_t const* data, size_t size, LONGLONG time,
                          LONGLONG duration, bool cleanPoint) {
    ComPtr<IMFSample> sample;
    HRESULT hr = S_OK;
    if (into != nullptr) {
        hr = WriteSampleData(into, data, size);
        // Takes a reference of its own, so releasing it on return leaves the caller's count as it
        // was.
        sample = ComPtr<IMFSample>(into);
    } else {
        hr = CreateSampleWithData(data, size, sample.ReleaseAndGetAddressOf());
    }
    if (SUCCEEDED(hr))
        hr = sample->SetSampleTime(time);
    if (SUCCEEDED(hr))
        hr = sample->SetSampleDuration(duration);
    if (SUCCEEDED(hr))
        hr = sample->SetUINT32(MFSampleExtension_CleanPoint, cleanPoint ? 1 : 0);
    // Detaching passes the reference to the caller; with a null made, the local one is simply
    // released.
    if (SUCCEEDED(hr) && made != nullptr)
        *made = sample.Detach();
    return hr;
}

} // namespace MFStandIn::Transforms
