// The process-wide transform registry, activation objects, MFTEnumEx and
// CoCreateInstance.
#include "AttributeStore.h"

#include <algorithm>
#include <map>

namespace MFStandIn {

using Microsoft::WRL::ComPtr;
namespace {

// Orders GUIDs by their raw bytes, which is not the numeric order of their text form. The map
// needs only a consistent order in which equal GUIDs compare equal, and a GUID has no padding
// bytes to upset memcmp.
struct GuidLess {
    bool operator()(GUID const& a, GUID const& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

// One mutex guards both containers. Statistics are keyed by class id apart from the registrations,
// so counts outlive the transform they belong to.
struct Registry {
    std::mutex mutex;
    std::vector<TransformRegistration> transforms;
    std::map<GUID, TransformStatistics, GuidLess> statistics;
};

// The static is built on first use, so registrations made while other files' static objects are
// being constructed still find a live registry.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Runs the update while the registry mutex is held, so it must not call back into the registry:
// the mutex is not recursive. An unknown class id gets a zeroed entry first, which lets activation
// objects that outlive ClearTransforms go on counting.
template <class F>
void UpdateStatistics(REFCLSID clsid, F&& update) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    update(r.statistics[clsid]);
}

// Creates its transform on demand and then keeps it. It holds its own copies of the class id and
// factory, so it still works after the transform has been unregistered.
class Activate : public Detail::AttributeStore<ComObject<IMFActivate>> {
public:
    Activate(CLSID const& clsid, ClassFactory factory) : m_clsid(clsid), m_factory(std::move(factory)) {}

    STDMETHODIMP ActivateObject(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Held across the factory call, so two threads activating at once get one object. The
        // factory must not call back into this activation object. The registry mutex is taken
        // briefly inside this lock, and nowhere in the reverse order.
        std::lock_guard lock(m_objectMutex);
        if (!m_object) {
            if (!m_factory)
                return CLASS_E_CLASSNOTAVAILABLE;
            // Counted before the factory runs, so a failed creation counts too; a missing factory
            // does not, and neither does a repeated call that finds the object already made.
            UpdateStatistics(m_clsid, [](TransformStatistics& s) { ++s.activations; });
            HRESULT hr = m_factory(IID_IUnknown, reinterpret_cast<void**>(m_object.ReleaseAndGetAddressOf()));
            // Whatever a failing factory wrote is dropped, so the next call starts from nothing
            // and tries again.
            if (FAILED(hr)) {
                m_object.Reset();
                return hr;
            }
            if (!m_object)
                return E_UNEXPECTED;
        }
        return m_object->QueryInterface(riid, ppv);
    }
    STDMETHODIMP ShutdownObject() override {
        UpdateStatistics(m_clsid, [](TransformStatistics& s) { ++s.shutdowns; });
        ComPtr<IUnknown> object;
        {
            // The pointer is moved out under the lock and shut down after it is released, so the
            // transform's own Shutdown runs without the lock. With m_object empty, a later
            // ActivateObject makes a new transform.
            std::lock_guard lock(m_objectMutex);
            object = std::move(m_object);
        }
        ComPtr<IMFShutdown> shutdown;
        // Nothing activated, or a transform without IMFShutdown, is no error; the call has been
        // counted by then.
        if (object && SUCCEEDED(object.As(&shutdown)))
            shutdown->Shutdown();
        return S_OK;
    }
    // Gives up the reference without shutting the transform down and without touching the
    // statistics.
    STDMETHODIMP DetachObject() override {
        std::lock_guard lock(m_objectMutex);
        m_object.Reset();
        return S_OK;
    }

private:
    CLSID const m_clsid;
    ClassFactory const m_factory;
    std::mutex m_objectMutex;
    ComPtr<IUnknown> m_object;
};

ComPtr<IMFActivate> MakeActivate(TransformRegistration const& t) {
    ComPtr<Activate> a = MakeCom<Activate>(t.clsid, t.factory);
    a->SetString(MFT_FRIENDLY_NAME_Attribute, t.friendlyName.c_str());
    a->SetGUID(MFT_TRANSFORM_CLSID_Attribute, t.clsid);
    a->SetGUID(MF_TRANSFORM_CATEGORY_Attribute, t.category);
    a->SetUINT32(MF_TRANSFORM_FLAGS_Attribute, t.flags);
    // A type list travels as the raw bytes of its array: two entries of two GUIDs each make a
    // 64-byte blob. An empty list leaves the attribute unset.
    if (!t.inputTypes.empty())
        a->SetBlob(MFT_INPUT_TYPES_Attributes, reinterpret_cast<UINT8 const*>(t.inputTypes.data()),
                   static_cast<UINT32>(t.inputTypes.size() * sizeof(MFT_REGISTER_TYPE_INFO)));
    if (!t.outputTypes.empty())
        a->SetBlob(MFT_OUTPUT_TYPES_Attributes, reinterpret_cast<UINT8 const*>(t.outputTypes.data()),
                   static_cast<UINT32>(t.outputTypes.size() * sizeof(MFT_REGISTER_TYPE_INFO)));
    if (!t.hardwareVendorId.empty())
        a->SetString(MFT_ENUM_HARDWARE_VENDOR_ID_Attribute, t.hardwareVendorId.c_str());
    // The new pointer adds a reference before the local one releases its own, so the caller ends
    // up holding exactly one.
    return ComPtr<IMFActivate>(a.Get());
}

// A null request matches any transform, even one with no types listed. Otherwise one entry must
// share the major type, and GUID_NULL as the requested subtype accepts each subtype. The wildcard
// works in the request only, not in a registered entry.
bool Matches(std::vector<MFT_REGISTER_TYPE_INFO> const& types, MFT_REGISTER_TYPE_INFO const* wanted) {
    if (!wanted)
        return true;
    return std::any_of(types.begin(), types.end(), [&](MFT_REGISTER_TYPE_INFO const& t) {
        return IsEqualGUID(t.guidMajorType, wanted->guidMajorType) &&
               (IsEqualGUID(wanted->guidSubtype, GUID_NULL) || IsEqualGUID(t.guidSubtype, wanted->guidSubtype));
    });
}

// Gives a transform exactly one kind. Hardware wins over asynchronous, so a transform flagged as
// both is listed for callers asking for hardware, not for those asking for asynchronous alone; no
// flag means synchronous.
UINT32 KindOf(UINT32 flags) {
    if (flags & MFT_ENUM_FLAG_HARDWARE)
        return MFT_ENUM_FLAG_HARDWARE;
    if (flags & MFT_ENUM_FLAG_ASYNCMFT)
        return MFT_ENUM_FLAG_ASYNCMFT;
    return MFT_ENUM_FLAG_SYNCMFT;
}

bool FlagsAdmit(UINT32 enumFlags, UINT32 transformFlags) {
    if (!(enumFlags & KindOf(transformFlags)))
        return false;
    // These two flags restrict a transform: it stays hidden unless the caller names the same flag.
    // A transform carrying both needs both.
    for (UINT32 restricted : {UINT32(MFT_ENUM_FLAG_FIELDOFUSE), UINT32(MFT_ENUM_FLAG_TRANSCODE_ONLY)})
        if ((transformFlags & restricted) && !(enumFlags & restricted))
            return false;
    return true;
}

} // namespace

void RegisterTransform(TransformRegistration registration) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.transforms.begin(), r.transforms.end(),
                           [&](TransformRegistration const& t) { return IsEqualGUID(t.clsid, registration.clsid); });
    // Registering a class id again starts its counts from zero. The entry is replaced in place, so
    // its rank in the enumeration stays the same.
    r.statistics[registration.clsid] = TransformStatistics{};
    if (it != r.transforms.end())
        *it = std::move(registration);
    else
        r.transforms.push_back(std::move(registration));
}

// Leaves the statistics alone, so a test can still read the counts after its ScopedTransform has
// ended.
bool UnregisterTransform(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.transforms.begin(), r.transforms.end(),
                           [&](TransformRegistration const& t) { return IsEqualGUID(t.clsid, clsid); });
    if (it == r.transforms.end())
        return false;
    r.transforms.erase(it);
    return true;
}

void ClearTransforms() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.transforms.clear();
    r.statistics.clear();
}

TransformStatistics GetTransformStatistics(REFCLSID clsid) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Looks up with find rather than operator[], so asking about an unknown class adds no entry.
    auto it = r.statistics.find(clsid);
    return it == r.statistics.end() ? TransformStatistics{} : it->second;
}

// The class id is copied in the initialiser list, before the body moves the registration away. The
// destructor removes by that id and does not bring back an earlier registration that this one
// replaced.
ScopedTransform::ScopedTransform(TransformRegistration registration) : m_clsid(registration.clsid) {
    RegisterTransform(std::move(registration));
}

ScopedTransform::~ScopedTransform() { UnregisterTransform(m_clsid); }

} // namespace MFStandIn

using namespace MFStandIn;

STDAPI MFTEnumEx(GUID guidCategory, UINT32 Flags, const MFT_REGISTER_TYPE_INFO* pInputType,
                 const MFT_REGISTER_TYPE_INFO* pOutputType, IMFActivate*** pppMFTActivate, UINT32* pnumMFTActivate) {
    if (!pppMFTActivate || !pnumMFTActivate)
        return E_POINTER;
    *pppMFTActivate = nullptr;
    *pnumMFTActivate = 0;
    UINT32 const kinds = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE;
    // Without a kind flag no transform could pass FlagsAdmit, so a request naming none is taken as
    // one for synchronous transforms.
    if ((Flags & kinds) == 0)
        Flags |= MFT_ENUM_FLAG_SYNCMFT;

    // Matches are copied out under the lock, and the activation objects are built after it is
    // released.
    std::vector<TransformRegistration> found;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        for (TransformRegistration const& t : r.transforms) {
            if (IsEqualGUID(t.category, guidCategory) && FlagsAdmit(Flags, t.flags) && Matches(t.inputTypes, pInputType) &&
                Matches(t.outputTypes, pOutputType)) {
                found.push_back(t);
                ++r.statistics[t.clsid].activateObjects;
            }
        }
    }
    // Puts hardware transforms first and keeps registration order within both groups.
    if (Flags & MFT_ENUM_FLAG_SORTANDFILTER)
        std::stable_partition(found.begin(), found.end(),
                              [](TransformRegistration const& t) { return (t.flags & MFT_ENUM_FLAG_HARDWARE) != 0; });
    // No match is a success with a null array and a count of zero.
    if (found.empty())
        return S_OK;

    // The caller owns the array and one reference in each slot: it releases the elements, then
    // frees the array with CoTaskMemFree.
    auto** array = static_cast<IMFActivate**>(CoTaskMemAlloc(found.size() * sizeof(IMFActivate*)));
    if (!array)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < found.size(); ++i)
        array[i] = MakeActivate(found[i]).Detach();
    *pppMFTActivate = array;
    *pnumMFTActivate = static_cast<UINT32>(found.size());
    return S_OK;
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter)
        return CLASS_E_NOAGGREGATION;
    ClassFactory factory;
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        auto it = std::find_if(r.transforms.begin(), r.transforms.end(),
                               [&](TransformRegistration const& t) { return IsEqualGUID(t.clsid, rclsid); });
        if (it == r.transforms.end() || !(dwClsContext & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        // The factory is copied so that it runs outside the registry lock and may itself create or
        // register classes. The count rises before the call, whatever the factory then returns.
        factory = it->factory;
        ++r.statistics[rclsid].coCreateInstances;
    }
    if (!factory)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory(riid, ppv);
}
