#pragma once
// Controls of the stand-in Media Foundation runtime that exist only on this
// build: the transform registry, the running Windows version, the start-up
// count; and the helpers with which transforms and tests implement COM
// objects (ComObject, MakeCom, AttributesOver, TransformStub). Plug-in code never includes
// this header.

#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace MFStandIn {

// --- Interface identities ----------------------------------------------------

// The IID of interface I and the interface it derives from. Specialise it for
// further interfaces that a ComObject should answer.
template <class I>
struct InterfaceInfo;

#define MFSTANDIN_INTERFACE(I, BaseI)                          \
    template <>                                                \
    struct InterfaceInfo<I> {                                  \
        using Base = BaseI;                                    \
        static constexpr GUID const& iid = IID_##I;            \
    }

template <>
struct InterfaceInfo<IUnknown> {
    using Base = IUnknown;
    static constexpr GUID const& iid = IID_IUnknown;
};
MFSTANDIN_INTERFACE(IMFAttributes, IUnknown);
MFSTANDIN_INTERFACE(IMFMediaBuffer, IUnknown);
MFSTANDIN_INTERFACE(IMFSample, IMFAttributes);
MFSTANDIN_INTERFACE(IMFMediaType, IMFAttributes);
MFSTANDIN_INTERFACE(IMFAsyncResult, IUnknown);
MFSTANDIN_INTERFACE(IMFAsyncCallback, IUnknown);
MFSTANDIN_INTERFACE(IMFMediaEvent, IMFAttributes);
MFSTANDIN_INTERFACE(IMFMediaEventGenerator, IUnknown);
MFSTANDIN_INTERFACE(IMFMediaEventQueue, IUnknown);
MFSTANDIN_INTERFACE(IMFCollection, IUnknown);
MFSTANDIN_INTERFACE(IMFActivate, IMFAttributes);
MFSTANDIN_INTERFACE(IMFTransform, IUnknown);
MFSTANDIN_INTERFACE(IMFShutdown, IUnknown);

// --- COM object base -------------------------------------------------------------

// Implements IUnknown for a class implementing the listed interfaces:
// a thread-safe reference count that starts at 1 (the creator's reference),
// and QueryInterface answering every listed interface and the interfaces
// they derive from. A derived class may answer more by overriding
// QueryOtherInterface.
//
//   class MyTransform : public MFStandIn::ComObject<IMFTransform, IMFMediaEventGenerator> { ... };
//   Microsoft::WRL::ComPtr<IMFTransform> t = MFStandIn::MakeCom<MyTransform>();
template <class... Interfaces>
class ComObject : public Interfaces... {
    static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");

public:
    ComObject() = default;
    ComObject(ComObject const&) = delete;
    ComObject& operator=(ComObject const&) = delete;
    virtual ~ComObject() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        void* found = nullptr;
        ((found = found != nullptr ? found : Cast<Interfaces>(static_cast<Interfaces*>(this), riid)), ...);
        if (found == nullptr)
            found = QueryOtherInterface(riid);
        if (found == nullptr) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = found;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG const left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // The current count, for tests.
    ULONG RefCount() const { return m_refCount.load(std::memory_order_acquire); }

protected:
    // Further interfaces: return the interface pointer (not AddRef'ed) or null.
    virtual void* QueryOtherInterface(REFIID) { return nullptr; }

private:
    template <class I>
    static void* Cast(I* p, REFIID riid) {
        if (IsEqualGUID(riid, InterfaceInfo<I>::iid))
            return p;
        if constexpr (std::is_same_v<I, IUnknown>)
            return nullptr;
        else
            return Cast<typename InterfaceInfo<I>::Base>(static_cast<typename InterfaceInfo<I>::Base*>(p), riid);
    }

    std::atomic<ULONG> m_refCount{1};
};

// new T(args...) adopted by a ComPtr<T> (T is a ComObject: its count starts at 1).
template <class T, class... Args>
Microsoft::WRL::ComPtr<T> MakeCom(Args&&... args) {
    Microsoft::WRL::ComPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}

// --- Attribute store forwarding ------------------------------------------------

// Implements every IMFAttributes method of Base by forwarding to a store made
// with MFCreateAttributes, for objects that are attribute stores themselves
// (activation objects, media types of transforms). Methods are virtual, so a
// derived class can override single ones, e.g. to make writes fail.
//   class MyActivate : public MFStandIn::AttributesOver<MFStandIn::ComObject<IMFActivate>> { ... };
template <class Base>
class AttributesOver : public Base {
public:
    AttributesOver() { MFCreateAttributes(m_store.ReleaseAndGetAddressOf(), 0); }

    IMFAttributes* Store() const { return m_store.Get(); }

    STDMETHODIMP GetItem(REFGUID k, PROPVARIANT* v) override { return m_store->GetItem(k, v); }
    STDMETHODIMP GetItemType(REFGUID k, MF_ATTRIBUTE_TYPE* t) override { return m_store->GetItemType(k, t); }
    STDMETHODIMP CompareItem(REFGUID k, REFPROPVARIANT v, BOOL* r) override { return m_store->CompareItem(k, v, r); }
    STDMETHODIMP Compare(IMFAttributes* o, MF_ATTRIBUTES_MATCH_TYPE m, BOOL* r) override {
        return m_store->Compare(o, m, r);
    }
    STDMETHODIMP GetUINT32(REFGUID k, UINT32* v) override { return m_store->GetUINT32(k, v); }
    STDMETHODIMP GetUINT64(REFGUID k, UINT64* v) override { return m_store->GetUINT64(k, v); }
    STDMETHODIMP GetDouble(REFGUID k, double* v) override { return m_store->GetDouble(k, v); }
    STDMETHODIMP GetGUID(REFGUID k, GUID* v) override { return m_store->GetGUID(k, v); }
    STDMETHODIMP GetStringLength(REFGUID k, UINT32* n) override { return m_store->GetStringLength(k, n); }
    STDMETHODIMP GetString(REFGUID k, LPWSTR s, UINT32 size, UINT32* n) override {
        return m_store->GetString(k, s, size, n);
    }
    STDMETHODIMP GetAllocatedString(REFGUID k, LPWSTR* s, UINT32* n) override {
        return m_store->GetAllocatedString(k, s, n);
    }
    STDMETHODIMP GetBlobSize(REFGUID k, UINT32* n) override { return m_store->GetBlobSize(k, n); }
    STDMETHODIMP GetBlob(REFGUID k, UINT8* b, UINT32 size, UINT32* n) override {
        return m_store->GetBlob(k, b, size, n);
    }
    STDMETHODIMP GetAllocatedBlob(REFGUID k, UINT8** b, UINT32* n) override {
        return m_store->GetAllocatedBlob(k, b, n);
    }
    STDMETHODIMP GetUnknown(REFGUID k, REFIID riid, LPVOID* ppv) override { return m_store->GetUnknown(k, riid, ppv); }
    STDMETHODIMP SetItem(REFGUID k, REFPROPVARIANT v) override { return m_store->SetItem(k, v); }
    STDMETHODIMP DeleteItem(REFGUID k) override { return m_store->DeleteItem(k); }
    STDMETHODIMP DeleteAllItems() override { return m_store->DeleteAllItems(); }
    STDMETHODIMP SetUINT32(REFGUID k, UINT32 v) override { return m_store->SetUINT32(k, v); }
    STDMETHODIMP SetUINT64(REFGUID k, UINT64 v) override { return m_store->SetUINT64(k, v); }
    STDMETHODIMP SetDouble(REFGUID k, double v) override { return m_store->SetDouble(k, v); }
    STDMETHODIMP SetGUID(REFGUID k, REFGUID v) override { return m_store->SetGUID(k, v); }
    STDMETHODIMP SetString(REFGUID k, LPCWSTR v) override { return m_store->SetString(k, v); }
    STDMETHODIMP SetBlob(REFGUID k, const UINT8* b, UINT32 n) override { return m_store->SetBlob(k, b, n); }
    STDMETHODIMP SetUnknown(REFGUID k, IUnknown* u) override { return m_store->SetUnknown(k, u); }
    STDMETHODIMP LockStore() override { return m_store->LockStore(); }
    STDMETHODIMP UnlockStore() override { return m_store->UnlockStore(); }
    STDMETHODIMP GetCount(UINT32* n) override { return m_store->GetCount(n); }
    STDMETHODIMP GetItemByIndex(UINT32 i, GUID* k, PROPVARIANT* v) override { return m_store->GetItemByIndex(i, k, v); }
    STDMETHODIMP CopyAllItems(IMFAttributes* dest) override { return m_store->CopyAllItems(dest); }

private:
    Microsoft::WRL::ComPtr<IMFAttributes> m_store;
};

// --- Transform stub ----------------------------------------------------------------

// A transform answering E_NOTIMPL to every IMFTransform call: the base of test
// transforms that only need a few of them.
//
//   class OfferingTransform : public MFStandIn::TransformStub {
//       STDMETHODIMP GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override;
//   };
class TransformStub : public ComObject<IMFTransform> {
public:
    STDMETHODIMP GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP ProcessOutput(DWORD, DWORD, MFT_OUTPUT_DATA_BUFFER*, DWORD*) override { return E_NOTIMPL; }
};

// --- Transform registry ----------------------------------------------------------

// Makes a new object of a registered class and queries it for riid. Called
// once per CoCreateInstance and once per activation (ActivateObject after
// creation or after ShutdownObject/DetachObject).
using ClassFactory = std::function<HRESULT(REFIID riid, void** ppv)>;

// The factory of a ComObject class T constructed with copies of args.
template <class T, class... Args>
ClassFactory FactoryOf(Args... args) {
    return [=](REFIID riid, void** ppv) -> HRESULT {
        Microsoft::WRL::ComPtr<T> object = MakeCom<T>(args...);
        return object->QueryInterface(riid, ppv);
    };
}

struct TransformRegistration {
    CLSID clsid = GUID_NULL;
    std::wstring friendlyName;
    GUID category = GUID_NULL;
    // MFT_ENUM_FLAG_ASYNCMFT, MFT_ENUM_FLAG_HARDWARE (hardware transforms are
    // asynchronous too), MFT_ENUM_FLAG_FIELDOFUSE, MFT_ENUM_FLAG_LOCALMFT,
    // MFT_ENUM_FLAG_TRANSCODE_ONLY; none of the kind bits means synchronous.
    UINT32 flags = MFT_ENUM_FLAG_SYNCMFT;
    std::vector<MFT_REGISTER_TYPE_INFO> inputTypes;
    std::vector<MFT_REGISTER_TYPE_INFO> outputTypes;
    ClassFactory factory;
    // Hardware transforms carry a vendor id ("VEN_10DE" and the like) in
    // their activation objects; empty: no such attribute.
    std::wstring hardwareVendorId;
};

// Adds a transform, or replaces the one with the same class id (keeping its
// place in the enumeration order).
void RegisterTransform(TransformRegistration registration);
// Removes a transform; false when the class id was not registered.
bool UnregisterTransform(REFCLSID clsid);
// Removes every transform and resets the statistics.
void ClearTransforms();

// Counts per class id since registration, for tests.
struct TransformStatistics {
    int coCreateInstances = 0;  // CoCreateInstance calls that reached the factory
    int activations = 0;        // objects created through activation objects
    int shutdowns = 0;          // ShutdownObject calls on activation objects
    int activateObjects = 0;    // activation objects handed out by MFTEnumEx
};
TransformStatistics GetTransformStatistics(REFCLSID clsid);

// Registers a transform for the lifetime of the guard.
class ScopedTransform {
public:
    explicit ScopedTransform(TransformRegistration registration);
    ~ScopedTransform();
    ScopedTransform(ScopedTransform const&) = delete;
    ScopedTransform& operator=(ScopedTransform const&) = delete;
    CLSID const& Clsid() const { return m_clsid; }

private:
    CLSID m_clsid;
};

// --- Running system ------------------------------------------------------------------

struct WindowsVersion {
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
};

// The version VerifyVersionInfoW answers from; Windows 10 by default.
void SetWindowsVersion(WindowsVersion version);
WindowsVersion GetWindowsVersion();
void ResetWindowsVersion();

// Sets the running version for the lifetime of the guard.
class ScopedWindowsVersion {
public:
    explicit ScopedWindowsVersion(WindowsVersion version);
    ~ScopedWindowsVersion();
    ScopedWindowsVersion(ScopedWindowsVersion const&) = delete;
    ScopedWindowsVersion& operator=(ScopedWindowsVersion const&) = delete;

private:
    WindowsVersion m_previous;
};

// --- Start-up ---------------------------------------------------------------------------

// MFStartup calls not yet undone by MFShutdown.
LONG StartupCount();
// Makes every later MFStartup fail with hr (S_OK restores normal start-up).
void SetStartupResult(HRESULT hr);

// --- Object creation failures ----------------------------------------------------------

// While set to a failure, MFCreateSample (MFCreateMemoryBuffer and
// MFCreateAlignedMemoryBuffer) answer it and create nothing; S_OK restores.
void SetCreateSampleResult(HRESULT hr);
void SetCreateBufferResult(HRESULT hr);

// The next `count` calls of IMFSample::SetSampleTime or SetSampleDuration (on
// any sample) fail with hr and change nothing; a count of 0 ends the fault.
void FailNextSetSampleTime(int count, HRESULT hr = E_FAIL);
void FailNextSetSampleDuration(int count, HRESULT hr = E_FAIL);

} // namespace MFStandIn
