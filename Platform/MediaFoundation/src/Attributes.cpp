// Attribute values and the plain attribute store.
#include "AttributeStore.h"

#include <algorithm>

namespace MFStandIn::Detail {

using Microsoft::WRL::ComPtr;

// Converts attribute values between PROPVARIANT and the variant type Value, and compares whole
// attribute stores. ValueFromPropVariant copies a value in, ValueToPropVariant copies it out into
// memory the caller owns, and both cover the same seven kinds of value. CompareStores reads the
// other store through its public interface, converts each item to a Value, then tests the two item
// lists with ValuesEqual under the rule the caller chose. MFCreateAttributes hands out the plain
// store, whose behaviour comes entirely from AttributeStore.
HRESULT ValueFromPropVariant(PROPVARIANT const& v, Value* out) {
    switch (v.vt) {
    case VT_UI4:
        *out = UINT32(v.ulVal);
        return S_OK;
    case VT_UI8:
        *out = UINT64(v.uhVal.QuadPart);
        return S_OK;
    case VT_R8:
        *out = v.dblVal;
        return S_OK;
    case VT_CLSID:
        if (!v.puuid)
            return E_POINTER;
        *out = *v.puuid;
        return S_OK;
    case VT_LPWSTR:
        if (!v.pwszVal)
            return E_POINTER;
        *out = std::wstring(v.pwszVal);
        return S_OK;
    case VT_VECTOR | VT_UI1:
        // A null pointer with a zero count is a valid empty blob; null is refused only when the
        // count promises bytes.
        if (!v.caub.pElems && v.caub.cElems)
            return E_POINTER;
        *out = std::vector<UINT8>(v.caub.pElems, v.caub.pElems + v.caub.cElems);
        return S_OK;
    case VT_UNKNOWN:
        *out = ComPtr<IUnknown>(v.punkVal);
        return S_OK;
    default:
        return MF_E_INVALIDTYPE;
    }
}

// The old contents of out are overwritten without being released, so it must own nothing on entry.
// On success the caller owns the result and frees it with PropVariantClear.
HRESULT ValueToPropVariant(Value const& value, PROPVARIANT* out) {
    PropVariantInit(out);
    struct Visitor {
        PROPVARIANT* out;
        HRESULT operator()(UINT32 v) const {
            out->vt = VT_UI4;
            out->ulVal = v;
            return S_OK;
        }
        HRESULT operator()(UINT64 v) const {
            out->vt = VT_UI8;
            out->uhVal.QuadPart = v;
            return S_OK;
        }
        HRESULT operator()(double v) const {
            out->vt = VT_R8;
            out->dblVal = v;
            return S_OK;
        }
        HRESULT operator()(GUID const& v) const {
            auto* g = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
            if (!g)
                return E_OUTOFMEMORY;
            *g = v;
            // The type tag is set only after the allocation succeeds. On E_OUTOFMEMORY out is
            // still VT_EMPTY, so clearing it stays harmless; the string and blob cases keep the
            // same order.
            out->vt = VT_CLSID;
            out->puuid = g;
            return S_OK;
        }
        HRESULT operator()(std::wstring const& v) const {
            auto* s = static_cast<LPWSTR>(CoTaskMemAlloc((v.size() + 1) * sizeof(WCHAR)));
            if (!s)
                return E_OUTOFMEMORY;
            std::copy(v.begin(), v.end(), s);
            // The length came from size(), which leaves out the terminator, so the extra WCHAR
            // allocated above is filled here.
            s[v.size()] = 0;
            out->vt = VT_LPWSTR;
            out->pwszVal = s;
            return S_OK;
        }
        HRESULT operator()(std::vector<UINT8> const& v) const {
            auto* b = static_cast<UCHAR*>(CoTaskMemAlloc(v.size()));
            if (!b)
                return E_OUTOFMEMORY;
            if (!v.empty())
                std::memcpy(b, v.data(), v.size());
            out->vt = VT_VECTOR | VT_UI1;
            out->caub.cElems = static_cast<ULONG>(v.size());
            out->caub.pElems = b;
            return S_OK;
        }
        HRESULT operator()(ComPtr<IUnknown> const& v) const {
            out->vt = VT_UNKNOWN;
            out->punkVal = v.Get();
            // The PROPVARIANT holds its own reference, which PropVariantClear later releases; a
            // null interface is stored as it is.
            if (out->punkVal)
                out->punkVal->AddRef();
            return S_OK;
        }
    };
    return std::visit(Visitor{out}, value);
}

MF_ATTRIBUTE_TYPE TypeOf(Value const& v) {
    // Indexed by the position of the active alternative, so this order must match the order of
    // alternatives in Value. Adding or moving an alternative means changing this table too.
    static constexpr MF_ATTRIBUTE_TYPE types[] = {MF_ATTRIBUTE_UINT32, MF_ATTRIBUTE_UINT64, MF_ATTRIBUTE_DOUBLE,
                                                  MF_ATTRIBUTE_GUID,   MF_ATTRIBUTE_STRING, MF_ATTRIBUTE_BLOB,
                                                  MF_ATTRIBUTE_IUNKNOWN};
    return types[v.index()];
}

bool ValuesEqual(Value const& a, Value const& b) {
    if (a.index() != b.index())
        return false;
    // Interfaces are equal only when the raw pointers are the same; the objects' contents are not
    // looked at.
    if (auto const* u = std::get_if<ComPtr<IUnknown>>(&a))
        return u->Get() == std::get<ComPtr<IUnknown>>(b).Get();
    return a == b;
}

namespace {

// True when every item of `subset` is in `superset` with an equal value.
bool Contains(std::vector<Item> const& superset, std::vector<Item> const& subset) {
    // An empty subset gives true. The search is linear for each item, so the cost grows with the
    // product of the two sizes.
    return std::all_of(subset.begin(), subset.end(), [&](Item const& s) {
        return std::any_of(superset.begin(), superset.end(),
                           [&](Item const& o) { return IsEqualGUID(o.key, s.key) && ValuesEqual(o.value, s.value); });
    });
}

// Only keys present on both sides can make this false. With {A=1, B=2} against {A=1, C=3} the
// single shared key A agrees, so the result is true; stores with no common key also match.
bool IntersectionEqual(std::vector<Item> const& a, std::vector<Item> const& b) {
    return std::all_of(a.begin(), a.end(), [&](Item const& x) {
        return std::all_of(b.begin(), b.end(),
                           [&](Item const& y) { return !IsEqualGUID(x.key, y.key) || ValuesEqual(x.value, y.value); });
    });
}

} // namespace

HRESULT CompareStores(std::vector<Item> const& ours, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                      BOOL* result) {
    std::vector<Item> other;
    // The count and the indexed reads must see one unchanged store, so its lock is held across the
    // whole loop. The comparison itself runs on the copy after the lock is released.
    theirs->LockStore();
    UINT32 count = 0;
    HRESULT hr = theirs->GetCount(&count);
    for (UINT32 i = 0; SUCCEEDED(hr) && i < count; ++i) {
        Item item;
        PROPVARIANT v;
        PropVariantInit(&v);
        hr = theirs->GetItemByIndex(i, &item.key, &v);
        if (SUCCEEDED(hr))
            hr = ValueFromPropVariant(v, &item.value);
        // Runs whether or not the conversion worked, since GetItemByIndex may have allocated; the
        // Value made above has its own copy.
        PropVariantClear(&v);
        if (SUCCEEDED(hr))
            other.push_back(std::move(item));
    }
    theirs->UnlockStore();
    if (FAILED(hr))
        return hr;

    bool equal = false;
    switch (matchType) {
    case MF_ATTRIBUTES_MATCH_OUR_ITEMS:
        equal = Contains(other, ours);
        break;
    case MF_ATTRIBUTES_MATCH_THEIR_ITEMS:
        equal = Contains(ours, other);
        break;
    case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        // With equal sizes, containment in one direction is enough, because a key occurs once in a
        // store. {A=1, B=2} against {A=1, C=3} passes the size test but fails on B.
        equal = ours.size() == other.size() && Contains(other, ours);
        break;
    case MF_ATTRIBUTES_MATCH_INTERSECTION:
        equal = IntersectionEqual(ours, other);
        break;
    case MF_ATTRIBUTES_MATCH_SMALLER:
        // The smaller store must be contained in the larger one; when the sizes are equal, ours is
        // the one looked up in theirs.
        equal = ours.size() <= other.size() ? Contains(other, ours) : Contains(ours, other);
        break;
    default:
        return E_INVALIDARG;
    }
    *result = equal ? TRUE : FALSE;
    return S_OK;
}

namespace {

class Attributes : public AttributeStore<ComObject<IMFAttributes>> {};

} // namespace

} // namespace MFStandIn::Detail

// The second parameter, the initial size, is ignored.
STDAPI MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32) {
    if (!ppMFAttributes)
        return E_POINTER;
    *ppMFAttributes = new MFStandIn::Detail::Attributes();
    return S_OK;
}
