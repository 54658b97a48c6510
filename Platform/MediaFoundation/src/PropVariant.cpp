// PROPVARIANT ownership.
#include <propidl.h>
#include <objbase.h>

#include <cwchar>

// Releases and duplicates the memory or interface reference a PROPVARIANT owns. Both functions
// switch on the type tag and handle the same five owning kinds, so a kind added to one must be
// added to the other. Strings, GUIDs and byte vectors live in CoTaskMem memory, while interfaces
// are reference counted.
STDAPI PropVariantClear(PROPVARIANT* pvar) {
    if (pvar == nullptr)
        return S_OK;
    switch (pvar->vt) {
    case VT_LPWSTR:
        CoTaskMemFree(pvar->pwszVal);
        break;
    case VT_LPSTR:
        CoTaskMemFree(pvar->pszVal);
        break;
    case VT_CLSID:
        CoTaskMemFree(pvar->puuid);
        break;
    case VT_VECTOR | VT_UI1:
        CoTaskMemFree(pvar->caub.pElems);
        break;
    case VT_UNKNOWN:
        if (pvar->punkVal)
            pvar->punkVal->Release();
        break;
    default:
        break;
    }
    // Resets to VT_EMPTY, so clearing twice does not free twice.
    PropVariantInit(pvar);
    return S_OK;
}

STDAPI PropVariantCopy(PROPVARIANT* dest, const PROPVARIANT* src) {
    if (dest == nullptr || src == nullptr)
        return E_POINTER;
    // Starts from a bitwise copy, which is all that plain numbers need; the cases below replace
    // pointers that must not be shared.
    PROPVARIANT copy = *src;
    switch (src->vt) {
    case VT_LPWSTR:
        if (src->pwszVal) {
            size_t const n = std::wcslen(src->pwszVal) + 1;
            copy.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(n * sizeof(WCHAR)));
            if (!copy.pwszVal)
                return E_OUTOFMEMORY;
            std::memcpy(copy.pwszVal, src->pwszVal, n * sizeof(WCHAR));
        }
        break;
    case VT_LPSTR:
        if (src->pszVal) {
            size_t const n = std::strlen(src->pszVal) + 1;
            copy.pszVal = static_cast<LPSTR>(CoTaskMemAlloc(n));
            if (!copy.pszVal)
                return E_OUTOFMEMORY;
            std::memcpy(copy.pszVal, src->pszVal, n);
        }
        break;
    case VT_CLSID:
        if (src->puuid) {
            copy.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
            if (!copy.puuid)
                return E_OUTOFMEMORY;
            *copy.puuid = *src->puuid;
        }
        break;
    case VT_VECTOR | VT_UI1:
        copy.caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(src->caub.cElems));
        if (!copy.caub.pElems)
            return E_OUTOFMEMORY;
        if (src->caub.cElems)
            std::memcpy(copy.caub.pElems, src->caub.pElems, src->caub.cElems);
        break;
    case VT_UNKNOWN:
        if (copy.punkVal)
            copy.punkVal->AddRef();
        break;
    // Other types keep the bitwise copy, including any pointer inside them.
    default:
        break;
    }
    *dest = copy;
    // The destination is written only after everything succeeded, and its old contents are not
    // released.
    return S_OK;
}
