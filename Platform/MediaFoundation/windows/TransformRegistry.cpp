// The transform registry over the real platform, for host processes and tests
// on Windows: a registered transform is installed as a system one would be.
// Its class object is registered with COM for this process, and the transform
// with Media Foundation (MFTRegister), so that MFTEnumEx lists it and its
// activation object creates it. The caller has initialised COM.
//
// A registration made with MFTRegisterLocal would not do: the host's wrapper
// enumerates without MFT_ENUM_FLAG_LOCALMFT, as it does on every machine.
#include <MFStandIn.h>

#include <mfapi.h>
#include <objbase.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace MFStandIn {

MFSTANDIN_INTERFACE(IClassFactory, IUnknown);

namespace {

class Factory final : public ComObject<IClassFactory> {
public:
    explicit Factory(ClassFactory create) : m_create(std::move(create)) {}

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    ClassFactory m_create;
};

struct Installed {
    CLSID clsid;
    DWORD cookie;
};

std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Installed>& Transforms() {
    static std::vector<Installed> installed;
    return installed;
}

void Check(HRESULT hr, char const* what) {
    if (FAILED(hr))
        throw std::runtime_error(std::string(what) + " failed: 0x" + std::to_string(static_cast<unsigned long>(hr)));
}

} // namespace

void RegisterTransform(TransformRegistration registration) {
    UnregisterTransform(registration.clsid);
    std::lock_guard lock(Lock());
    Microsoft::WRL::ComPtr<Factory> const factory = MakeCom<Factory>(std::move(registration.factory));
    DWORD cookie = 0;
    Check(CoRegisterClassObject(registration.clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
          "CoRegisterClassObject");
    HRESULT const registered = MFTRegister(
        registration.clsid, registration.category, registration.friendlyName.data(), registration.flags,
        static_cast<UINT32>(registration.inputTypes.size()), registration.inputTypes.data(),
        static_cast<UINT32>(registration.outputTypes.size()), registration.outputTypes.data(), nullptr);
    if (FAILED(registered))
        CoRevokeClassObject(cookie);
    Check(registered, "MFTRegister");
    Transforms().push_back({registration.clsid, cookie});
}

bool UnregisterTransform(REFCLSID clsid) {
    std::lock_guard lock(Lock());
    std::vector<Installed>& installed = Transforms();
    for (auto it = installed.begin(); it != installed.end(); ++it) {
        if (it->clsid != clsid)
            continue;
        MFTUnregister(it->clsid);
        CoRevokeClassObject(it->cookie);
        installed.erase(it);
        return true;
    }
    return false;
}

} // namespace MFStandIn
