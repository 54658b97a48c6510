// Memory buffers, samples, media types and collections.
#include "AttributeStore.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace MFStandIn::Detail {

using Microsoft::WRL::ComPtr;
namespace {

// A failure given to the next few calls of one function.
struct CountedFault {
    // Keeps count and hr consistent, so a call cannot see a new count with an old result.
    std::mutex mutex;
    int count = 0;
    HRESULT hr = S_OK;

    // Replaces an earlier setting rather than adding to it; a count of zero or less switches the
    // fault off.
    void Arm(int n, HRESULT result) {
        std::lock_guard lock(mutex);
        count = n;
        hr = result;
    }
    // The failure this call gives, or S_OK.
    HRESULT Take() {
        std::lock_guard lock(mutex);
        if (count <= 0)
            return S_OK;
        // After Arm(2, E_FAIL) the next two calls get E_FAIL and the third gets S_OK. The count is
        // used up even if the armed result is a success code.
        --count;
        return hr;
    }
};
// Shared by all samples in the process: the armed count is spent by whichever samples make the
// next calls, not by one chosen sample.
CountedFault g_setSampleTimeFault;
CountedFault g_setSampleDurationFault;

class MemoryBuffer : public ComObject<IMFMediaBuffer> {
    // The storage comes from calloc, so it must go back through std::free; the default delete[]
    // would not match.
    struct Free {
        void operator()(BYTE* p) const { std::free(p); }
    };
    using Storage = std::unique_ptr<BYTE[], Free>;

public:
    // A buffer of maxLength zeroed bytes; null when the memory cannot be had
    // (the size comes from callers and transforms, so it is not trusted).
    static MemoryBuffer* Create(DWORD maxLength, DWORD alignmentFlags) {
        // calloc: large fresh blocks come zeroed from the system without a pass over them.
        Storage storage(static_cast<BYTE*>(std::calloc(size_t(maxLength) + alignmentFlags + 1, 1)));
        if (!storage)
            return nullptr;
        // If the object itself cannot be allocated the result is also null, and the storage is
        // freed by its owner.
        return new (std::nothrow) MemoryBuffer(maxLength, alignmentFlags, std::move(storage));
    }

    // Locks nest and are only counted: a second caller is not kept out and gets the same pointer.
    // The mutex covers the count and the current length, not the bytes, so callers must order
    // their own reads and writes.
    STDMETHODIMP Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        ++m_locks;
        *buffer = m_data;
        if (maxLength)
            *maxLength = m_maxLength;
        if (currentLength)
            *currentLength = m_currentLength;
        return S_OK;
    }
    STDMETHODIMP Unlock() override {
        std::lock_guard lock(m_mutex);
        // An Unlock without a matching Lock is refused, so the unsigned count cannot wrap below
        // zero.
        if (m_locks == 0)
            return E_FAIL;
        --m_locks;
        return S_OK;
    }
    STDMETHODIMP GetCurrentLength(DWORD* length) override {
        if (!length)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *length = m_currentLength;
        return S_OK;
    }
    STDMETHODIMP SetCurrentLength(DWORD length) override {
        std::lock_guard lock(m_mutex);
        // Keeps the current length within the maximum, which readers of the buffer rely on. The
        // bytes are not touched when the length changes.
        if (length > m_maxLength)
            return E_INVALIDARG;
        m_currentLength = length;
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* length) override {
        if (!length)
            return E_POINTER;
        *length = m_maxLength;
        return S_OK;
    }

private:
    MemoryBuffer(DWORD maxLength, DWORD alignmentFlags, Storage storage)
        : m_maxLength(maxLength), m_storage(std::move(storage)) {
        auto const address = reinterpret_cast<uintptr_t>(m_storage.get());
        uintptr_t const alignment = uintptr_t(alignmentFlags) + 1;
        // Moves the start up to the next aligned address. With flags 15 the alignment is 16:
        // address 0x1008 gives (16 - 8) % 16 = 8, so data starts at 0x1010, while 0x1010 gives 16
        // % 16 = 0 and stays. The shift is at most alignmentFlags, which Create allocated on top
        // of maxLength.
        m_data = m_storage.get() + (alignment - address % alignment) % alignment;
    }

    std::mutex m_mutex;
    DWORD const m_maxLength;
    // A new buffer has no valid bytes, so it adds nothing to a sample's total until
    // SetCurrentLength is called.
    DWORD m_currentLength = 0;
    unsigned m_locks = 0;
    Storage m_storage;
    // Points into m_storage, possibly past its start, so it must never be freed itself.
    BYTE* m_data = nullptr;
};

// Copies the valid bytes of `source` to `dest` at `offset`, `dest` holding
// `capacity` bytes. The length is the one the lock reports, which need not
// be what GetCurrentLength said before (another thread, or a buffer of a
// transform's own): bytes that would not fit are refused, never written.
HRESULT CopyInto(IMFMediaBuffer* source, BYTE* dest, DWORD capacity, DWORD* offset) {
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = source->Lock(&data, nullptr, &length);
    if (FAILED(hr))
        return hr;
    // Written as a subtraction because *offset + length could wrap a DWORD. It needs *offset <=
    // capacity, which holds because callers start at 0 and the offset grows only by lengths that
    // passed this test. With capacity 100 and offset 60, a length of 50 exceeds the 40 left and is
    // refused.
    if (length > capacity - *offset)
        hr = MF_E_BUFFERTOOSMALL;
    else if (length && !data)
        hr = E_POINTER;
    else if (length)
        std::memcpy(dest + *offset, data, length);
    if (SUCCEEDED(hr))
        *offset += length;
    // Reached on failure too, so each successful Lock is paired with an Unlock.
    source->Unlock();
    return hr;
}

// A sample is an attribute store plus flags, optional times and an ordered list of buffers. Its
// own fields are guarded by the store's Mutex(), so there is one lock for both. The list holds
// references to the buffers, not copies of their data.
class Sample : public AttributeStore<ComObject<IMFSample>> {
public:
    STDMETHODIMP GetSampleFlags(DWORD* flags) override {
        if (!flags)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        *flags = m_flags;
        return S_OK;
    }
    STDMETHODIMP SetSampleFlags(DWORD flags) override {
        std::lock_guard lock(Mutex());
        m_flags = flags;
        return S_OK;
    }
    STDMETHODIMP GetSampleTime(LONGLONG* time) override { return GetTime(m_time, time, MF_E_NO_SAMPLE_TIMESTAMP); }
    STDMETHODIMP SetSampleTime(LONGLONG time) override { return SetTime(m_time, time, g_setSampleTimeFault); }
    STDMETHODIMP GetSampleDuration(LONGLONG* duration) override {
        return GetTime(m_duration, duration, MF_E_NO_SAMPLE_DURATION);
    }
    STDMETHODIMP SetSampleDuration(LONGLONG duration) override {
        return SetTime(m_duration, duration, g_setSampleDurationFault);
    }
    STDMETHODIMP GetBufferCount(DWORD* count) override {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        *count = static_cast<DWORD>(m_buffers.size());
        return S_OK;
    }
    STDMETHODIMP GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        return m_buffers[index].CopyTo(buffer);
    }
    // Leaves the sample with one buffer. Two buffers with 100 and 50 valid bytes become one of
    // 150, in list order, and later index calls see just that one. A sample that already has one
    // buffer returns it without copying.
    STDMETHODIMP ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        if (m_buffers.empty())
            return E_UNEXPECTED;
        if (m_buffers.size() > 1) {
            DWORD total = 0;
            HRESULT hr = TotalLength(&total);
            if (FAILED(hr))
                return hr;
            ComPtr<IMFMediaBuffer> joined;
            // Create returns a reference that is already owned, so Attach takes it over without
            // adding another. Calling Create directly also means the result set by
            // SetCreateBufferResult does not apply here.
            joined.Attach(MemoryBuffer::Create(total, 0));
            if (!joined)
                return E_OUTOFMEMORY;
            BYTE* data = nullptr;
            joined->Lock(&data, nullptr, nullptr);
            DWORD offset = 0;
            for (auto const& b : m_buffers)
                if (FAILED(hr = CopyInto(b.Get(), data, total, &offset)))
                    break;
            // Unlocked before the error check so that both outcomes release the lock.
            joined->Unlock();
            if (FAILED(hr))
                return hr;
            // Uses the bytes really copied, since a source may have become shorter after
            // TotalLength was taken.
            joined->SetCurrentLength(offset);
            // The list is replaced only once the copy is complete; an earlier failure leaves the
            // sample's buffers as they were.
            m_buffers.assign(1, joined);
        }
        return m_buffers.front().CopyTo(buffer);
    }
    STDMETHODIMP AddBuffer(IMFMediaBuffer* buffer) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        // Takes a reference and appends. The same buffer may be added twice, and its bytes then
        // count twice.
        m_buffers.emplace_back(buffer);
        return S_OK;
    }
    STDMETHODIMP RemoveBufferByIndex(DWORD index) override {
        std::lock_guard lock(Mutex());
        if (index >= m_buffers.size())
            return E_INVALIDARG;
        // Later buffers move down by one index, so a caller removing several should go from the
        // highest index to the lowest.
        m_buffers.erase(m_buffers.begin() + index);
        return S_OK;
    }
    STDMETHODIMP RemoveAllBuffers() override {
        std::lock_guard lock(Mutex());
        m_buffers.clear();
        return S_OK;
    }
    STDMETHODIMP GetTotalLength(DWORD* length) override {
        if (!length)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        return TotalLength(length);
    }
    STDMETHODIMP CopyToBuffer(IMFMediaBuffer* buffer) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        DWORD total = 0;
        HRESULT hr = TotalLength(&total);
        if (FAILED(hr))
            return hr;
        BYTE* data = nullptr;
        DWORD maxLength = 0;
        if (FAILED(hr = buffer->Lock(&data, &maxLength, nullptr)))
            return hr;
        // Tested before any byte is written, so a destination that is too small keeps its
        // contents.
        if (maxLength < total) {
            buffer->Unlock();
            return MF_E_BUFFERTOOSMALL;
        }
        DWORD offset = 0;
        // The limit is the destination's full size rather than total, so a source that grew in the
        // meantime still fits if there is room.
        for (auto const& b : m_buffers)
            if (FAILED(hr = CopyInto(b.Get(), data, maxLength, &offset)))
                break;
        buffer->Unlock();
        // The new length is set only after a full copy. When a source fails midway, bytes before
        // it have been written but the destination's length is unchanged.
        return FAILED(hr) ? hr : buffer->SetCurrentLength(offset);
    }

private:
    // Sample time and duration: read as set, `missing` until then.
    HRESULT GetTime(std::optional<LONGLONG> const& field, LONGLONG* value, HRESULT missing) {
        if (!value)
            return E_POINTER;
        std::lock_guard lock(Mutex());
        // Being unset is kept apart from a value of zero, so a sample set to time 0 returns 0 and
        // not the missing code.
        if (!field)
            return missing;
        *value = *field;
        return S_OK;
    }
    HRESULT SetTime(std::optional<LONGLONG>& field, LONGLONG value, CountedFault& fault) {
        // The armed failure is taken before the field is touched, so a failed call keeps the
        // earlier time or duration.
        if (HRESULT const hr = fault.Take(); FAILED(hr))
            return hr;
        std::lock_guard lock(Mutex());
        field = value;
        return S_OK;
    }

    // The sum of the valid lengths; refused when it does not fit a DWORD.
    HRESULT TotalLength(DWORD* total) const {
        *total = 0;
        // Summed in 64 bits so that overflow can be seen: two lengths of 0x80000000 give
        // 0x100000000 and are refused, where a DWORD would wrap to 0. The method takes no lock, so
        // callers must already hold Mutex().
        uint64_t sum = 0;
        for (auto const& b : m_buffers) {
            DWORD length = 0;
            HRESULT hr = b->GetCurrentLength(&length);
            if (FAILED(hr))
                return hr;
            sum += length;
        }
        if (sum > 0xFFFFFFFFu)
            return E_INVALIDARG;
        *total = static_cast<DWORD>(sum);
        return S_OK;
    }

    DWORD m_flags = 0;
    std::optional<LONGLONG> m_time;
    std::optional<LONGLONG> m_duration;
    std::vector<ComPtr<IMFMediaBuffer>> m_buffers;
};

// Keeps no fields of its own: everything a media type says is an attribute, and these methods only
// interpret the store.
class MediaType : public AttributeStore<ComObject<IMFMediaType>> {
public:
    STDMETHODIMP GetMajorType(GUID* major) override {
        if (!major)
            return E_POINTER;
        return GetGUID(MF_MT_MAJOR_TYPE, major);
    }
    STDMETHODIMP IsCompressedFormat(BOOL* compressed) override {
        if (!compressed)
            return E_POINTER;
        UINT32 value = 0;
        // An explicit MF_MT_COMPRESSED decides. Without it, the type counts as uncompressed only
        // if all samples are marked independent, so a type with neither attribute reports TRUE.
        if (SUCCEEDED(GetUINT32(MF_MT_COMPRESSED, &value)))
            *compressed = value ? TRUE : FALSE;
        else
            *compressed = MFGetAttributeUINT32(this, MF_MT_ALL_SAMPLES_INDEPENDENT, FALSE) ? FALSE : TRUE;
        return S_OK;
    }
    // Equal major types and subtypes are reported separately from the rest of
    // the attributes (format data) and from MF_MT_USER_DATA.
    STDMETHODIMP IsEqual(IMFMediaType* other, DWORD* flags) override {
        if (!other || !flags)
            return E_POINTER;
        *flags = 0;
        // Compares one attribute on both sides. An item missing from both counts as equal, and one
        // present on a single side as different.
        auto sameItem = [&](REFGUID key) {
            PROPVARIANT v;
            PropVariantInit(&v);
            HRESULT const ours = GetItem(key, &v);
            // Starts as FALSE, so a comparison that fails without writing a result counts as a
            // difference.
            BOOL equal = FALSE;
            if (SUCCEEDED(ours))
                other->CompareItem(key, v, &equal);
            else
                equal = FAILED(other->GetItem(key, nullptr)) ? TRUE : FALSE;
            PropVariantClear(&v);
            return equal != FALSE;
        };
        GUID major = GUID_NULL;
        GUID theirMajor = GUID_NULL;
        // Both sides need a major type; otherwise the comparison is refused with the flags left at
        // 0.
        if (FAILED(GetMajorType(&major)) || FAILED(other->GetMajorType(&theirMajor)))
            return E_INVALIDARG;
        if (IsEqualGUID(major, theirMajor))
            *flags |= MF_MEDIATYPE_EQUAL_MAJOR_TYPES;
        if (sameItem(MF_MT_SUBTYPE))
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_TYPES;
        if (sameItem(MF_MT_USER_DATA))
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;

        // Format data: every other item equal in both directions.
        ComPtr<IMFAttributes> mine;
        ComPtr<IMFAttributes> theirs;
        // Works on copies because items are deleted below, and neither media type may change.
        MFCreateAttributes(mine.ReleaseAndGetAddressOf(), 0);
        MFCreateAttributes(theirs.ReleaseAndGetAddressOf(), 0);
        CopyAllItems(mine.Get());
        other->CopyAllItems(theirs.Get());
        // These three keys have flags of their own. If they stayed, a different subtype would also
        // clear the format data flag.
        for (IMFAttributes* a : {mine.Get(), theirs.Get()}) {
            a->DeleteItem(MF_MT_MAJOR_TYPE);
            a->DeleteItem(MF_MT_SUBTYPE);
            a->DeleteItem(MF_MT_USER_DATA);
        }
        BOOL same = FALSE;
        mine->Compare(theirs.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same);
        if (same)
            *flags |= MF_MEDIATYPE_EQUAL_FORMAT_DATA;
        DWORD constexpr all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                              MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
        // S_FALSE is a success code, so SUCCEEDED does not mean equal. Types that differ only in
        // subtype return S_FALSE with the other three flags set.
        return *flags == all ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetRepresentation(GUID, LPVOID* representation) override {
        if (representation)
            *representation = nullptr;
        return MF_E_UNSUPPORTED_REPRESENTATION;
    }
    STDMETHODIMP FreeRepresentation(GUID, LPVOID) override { return MF_E_UNSUPPORTED_REPRESENTATION; }
};

// An ordered list of object references under one mutex. Null elements and duplicates are accepted,
// and indexes shift on insertion and removal.
class Collection : public ComObject<IMFCollection> {
public:
    STDMETHODIMP GetElementCount(DWORD* count) override {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<DWORD>(m_elements.size());
        return S_OK;
    }
    STDMETHODIMP GetElement(DWORD index, IUnknown** element) override {
        if (!element)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        if (index >= m_elements.size())
            return E_INVALIDARG;
        return m_elements[index].CopyTo(element);
    }
    STDMETHODIMP AddElement(IUnknown* element) override {
        std::lock_guard lock(m_mutex);
        m_elements.emplace_back(element);
        return S_OK;
    }
    STDMETHODIMP RemoveElement(DWORD index, IUnknown** element) override {
        if (!element)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        if (index >= m_elements.size())
            return E_INVALIDARG;
        *element = m_elements[index].Detach();
        // The reference has already moved to the caller through Detach, so erasing the empty slot
        // releases nothing.
        m_elements.erase(m_elements.begin() + index);
        return S_OK;
    }
    STDMETHODIMP InsertElementAt(DWORD index, IUnknown* element) override {
        std::lock_guard lock(m_mutex);
        // An index equal to the size is allowed and appends: with three elements, 3 is accepted
        // and 4 is refused.
        if (index > m_elements.size())
            return E_INVALIDARG;
        m_elements.insert(m_elements.begin() + index, ComPtr<IUnknown>(element));
        return S_OK;
    }
    STDMETHODIMP RemoveAllElements() override {
        std::lock_guard lock(m_mutex);
        m_elements.clear();
        return S_OK;
    }

private:
    std::mutex m_mutex;
    std::vector<ComPtr<IUnknown>> m_elements;
};

// Results forced on the create functions. Unlike the counted faults they last until set again, and
// only failure codes have an effect. They are atomic because setting and creating may happen on
// different threads.
std::atomic<HRESULT> g_createSampleResult{S_OK};
std::atomic<HRESULT> g_createBufferResult{S_OK};

} // namespace
} // namespace MFStandIn::Detail

namespace MFStandIn {

void SetCreateSampleResult(HRESULT hr) { Detail::g_createSampleResult = hr; }
void SetCreateBufferResult(HRESULT hr) { Detail::g_createBufferResult = hr; }
// Passing a count of 0 removes a failure that has not been used up yet.
void FailNextSetSampleTime(int count, HRESULT hr) { Detail::g_setSampleTimeFault.Arm(count, hr); }
void FailNextSetSampleDuration(int count, HRESULT hr) { Detail::g_setSampleDurationFault.Arm(count, hr); }

} // namespace MFStandIn

using namespace MFStandIn::Detail;

STDAPI MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer) {
    // Going through the aligned version keeps the forced result and the null handling in one
    // place.
    return MFCreateAlignedMemoryBuffer(cbMaxLength, MF_1_BYTE_ALIGNMENT, ppBuffer);
}

// The flags are the alignment minus one. 15 passes, as 15 & 16 is 0; 5 is refused, as 5 & 6 is 4.
// The limit of 0xFFFF allows alignments up to 65536 bytes. A forced result is returned before the
// flags are checked, and ppBuffer is null on each failure after the pointer test.
STDAPI MFCreateAlignedMemoryBuffer(DWORD cbMaxLength, DWORD fAlignmentFlags, IMFMediaBuffer** ppBuffer) {
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    if (HRESULT const hr = g_createBufferResult; FAILED(hr))
        return hr;
    // The alignment must be a power of two: flags are 2^n - 1.
    if ((fAlignmentFlags & (fAlignmentFlags + 1)) != 0 || fAlignmentFlags > 0xFFFF)
        return E_INVALIDARG;
    *ppBuffer = MemoryBuffer::Create(cbMaxLength, fAlignmentFlags);
    return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}

STDAPI MFCreateSample(IMFSample** ppIMFSample) {
    if (!ppIMFSample)
        return E_POINTER;
    *ppIMFSample = nullptr;
    // Reads the atomic once, so the value tested and the value returned are the same.
    if (HRESULT const hr = g_createSampleResult; FAILED(hr))
        return hr;
    *ppIMFSample = new Sample();
    return S_OK;
}

STDAPI MFCreateMediaType(IMFMediaType** ppMFType) {
    if (!ppMFType)
        return E_POINTER;
    *ppMFType = new MediaType();
    return S_OK;
}

STDAPI MFCreateCollection(IMFCollection** ppIMFCollection) {
    if (!ppIMFCollection)
        return E_POINTER;
    *ppIMFCollection = new Collection();
    return S_OK;
}
