/*
 * Keeps typed values under GUID keys in a vector, with at most one item per key, and answers the
 * IMFAttributes calls from it. Setters build a Value and hand it to Set, which overwrites or
 * appends; typed getters go through FindAs, which accepts only the exact type that was stored. One
 * recursive mutex guards the list, and LockStore lets a caller hold it across several calls. Work
 * that involves a second store runs on a copied list instead of under that mutex.
 */
#pragma once
// The attribute store behind IMFAttributes and the interfaces derived from it.
#include <MFStandIn.h>

#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace MFStandIn::Detail {

using Microsoft::WRL::ComPtr;

using Value = std::variant<UINT32, UINT64, double, GUID, std::wstring, std::vector<UINT8>, ComPtr<IUnknown>>;

// Copying an item duplicates a string or blob, but for an interface it only adds a reference to
// the same object.
struct Item {
    GUID key;
    Value value;
};

HRESULT ValueFromPropVariant(PROPVARIANT const& v, Value* out);
HRESULT ValueToPropVariant(Value const& v, PROPVARIANT* out);
MF_ATTRIBUTE_TYPE TypeOf(Value const& v);
bool ValuesEqual(Value const& a, Value const& b);
// Items of `theirs` under MatchType against our snapshot.
HRESULT CompareStores(std::vector<Item> const& ours, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType,
                      BOOL* result);

// Implements IMFAttributes of Base (a ComObject over IMFAttributes or an
// interface derived from it) over an insertion-ordered item list.
template <class Base>
class AttributeStore : public Base {
public:
    // A null value pointer turns this into a presence test: S_OK if the key exists,
    // MF_E_ATTRIBUTENOTFOUND if not.
    STDMETHODIMP GetItem(REFGUID key, PROPVARIANT* value) override {
        std::lock_guard lock(m_mutex);
        Item const* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        return value ? ValueToPropVariant(item->value, value) : S_OK;
    }
    STDMETHODIMP GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) override {
        if (!type)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        Item const* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *type = TypeOf(item->value);
        return S_OK;
    }
    STDMETHODIMP CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) override {
        if (!result)
            return E_POINTER;
        Value wanted;
        *result = FALSE;
        // A value that cannot be converted counts as a mismatch, not an error: the caller gets
        // S_OK with FALSE, just as for a missing key.
        if (FAILED(ValueFromPropVariant(value, &wanted)))
            return S_OK;
        std::lock_guard lock(m_mutex);
        Item const* item = Find(key);
        *result = item && ValuesEqual(item->value, wanted) ? TRUE : FALSE;
        return S_OK;
    }
    STDMETHODIMP Compare(IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE matchType, BOOL* result) override {
        if (!theirs || !result)
            return E_POINTER;
        // Compares a copy, so this call does not hold the mutex while it calls into theirs; two
        // threads comparing two stores in opposite directions do not block each other here.
        return CompareStores(Snapshot(), theirs, matchType, result);
    }
    STDMETHODIMP GetUINT32(REFGUID key, UINT32* value) override { return GetAs(key, value); }
    STDMETHODIMP GetUINT64(REFGUID key, UINT64* value) override { return GetAs(key, value); }
    STDMETHODIMP GetDouble(REFGUID key, double* value) override { return GetAs(key, value); }
    STDMETHODIMP GetGUID(REFGUID key, GUID* value) override { return GetAs(key, value); }
    STDMETHODIMP GetStringLength(REFGUID key, UINT32* length) override {
        if (!length)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::wstring const* s = nullptr;
        HRESULT hr = FindAs(key, &s);
        if (SUCCEEDED(hr))
            *length = static_cast<UINT32>(s->size());
        return hr;
    }
    STDMETHODIMP GetString(REFGUID key, LPWSTR buffer, UINT32 bufferSize, UINT32* length) override {
        if (!buffer)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::wstring const* s = nullptr;
        HRESULT hr = FindAs(key, &s);
        if (FAILED(hr))
            return hr;
        // bufferSize counts characters and must leave room for the terminating zero: "abc" needs
        // 4, while the length reported is 3. When the buffer is too small, neither output is
        // written.
        if (bufferSize < s->size() + 1)
            return E_NOT_SUFFICIENT_BUFFER;
        std::copy(s->begin(), s->end(), buffer);
        buffer[s->size()] = 0;
        if (length)
            *length = static_cast<UINT32>(s->size());
        return S_OK;
    }
    STDMETHODIMP GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) override {
        if (!value || !length)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::wstring const* s = nullptr;
        HRESULT hr = FindAs(key, &s);
        if (FAILED(hr))
            return hr;
        // The size is in bytes, and WCHAR takes 4 here, so "abc" needs 16. The caller owns the
        // block and frees it with CoTaskMemFree.
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((s->size() + 1) * sizeof(WCHAR)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::copy(s->begin(), s->end(), copy);
        copy[s->size()] = 0;
        *value = copy;
        *length = static_cast<UINT32>(s->size());
        return S_OK;
    }
    STDMETHODIMP GetBlobSize(REFGUID key, UINT32* size) override {
        if (!size)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::vector<UINT8> const* b = nullptr;
        HRESULT hr = FindAs(key, &b);
        if (SUCCEEDED(hr))
            *size = static_cast<UINT32>(b->size());
        return hr;
    }
    STDMETHODIMP GetBlob(REFGUID key, UINT8* buffer, UINT32 bufferSize, UINT32* size) override {
        std::lock_guard lock(m_mutex);
        std::vector<UINT8> const* b = nullptr;
        HRESULT hr = FindAs(key, &b);
        if (FAILED(hr))
            return hr;
        if (bufferSize < b->size())
            return E_NOT_SUFFICIENT_BUFFER;
        // The buffer is checked only when there are bytes to copy, so an empty blob can be read
        // with a null buffer.
        if (!b->empty()) {
            if (!buffer)
                return E_POINTER;
            std::memcpy(buffer, b->data(), b->size());
        }
        if (size)
            *size = static_cast<UINT32>(b->size());
        return S_OK;
    }
    STDMETHODIMP GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) override {
        if (!buffer || !size)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        std::vector<UINT8> const* b = nullptr;
        HRESULT hr = FindAs(key, &b);
        if (FAILED(hr))
            return hr;
        auto* copy = static_cast<UINT8*>(CoTaskMemAlloc(b->size()));
        if (!copy)
            return E_OUTOFMEMORY;
        // data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (!b->empty())
            std::memcpy(copy, b->data(), b->size());
        *buffer = copy;
        *size = static_cast<UINT32>(b->size());
        return S_OK;
    }
    STDMETHODIMP GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // Takes its own reference under the lock and queries after releasing it. The object's code
        // then runs without this call holding the mutex, and another thread replacing the item
        // cannot destroy the object meanwhile.
        ComPtr<IUnknown> object;
        {
            std::lock_guard lock(m_mutex);
            ComPtr<IUnknown> const* u = nullptr;
            HRESULT hr = FindAs(key, &u);
            if (FAILED(hr))
                return hr;
            object = *u;
        }
        // SetUnknown accepts null, so the key can exist with no object behind it.
        if (!object)
            return E_NOINTERFACE;
        return object->QueryInterface(riid, ppv);
    }
    // Converts before touching the list, so a failed conversion leaves the old value in place.
    STDMETHODIMP SetItem(REFGUID key, REFPROPVARIANT value) override {
        Value v;
        HRESULT hr = ValueFromPropVariant(value, &v);
        if (FAILED(hr))
            return hr;
        Set(key, std::move(v));
        return S_OK;
    }
    // Succeeds even if the key is absent. Stopping at the first match is enough because Set never
    // stores a key twice.
    STDMETHODIMP DeleteItem(REFGUID key) override {
        std::lock_guard lock(m_mutex);
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (IsEqualGUID(it->key, key)) {
                m_items.erase(it);
                break;
            }
        }
        return S_OK;
    }
    STDMETHODIMP DeleteAllItems() override {
        std::lock_guard lock(m_mutex);
        m_items.clear();
        return S_OK;
    }
    STDMETHODIMP SetUINT32(REFGUID key, UINT32 value) override { return Set(key, Value(value)); }
    STDMETHODIMP SetUINT64(REFGUID key, UINT64 value) override { return Set(key, Value(value)); }
    STDMETHODIMP SetDouble(REFGUID key, double value) override { return Set(key, Value(value)); }
    STDMETHODIMP SetGUID(REFGUID key, REFGUID value) override { return Set(key, Value(GUID(value))); }
    STDMETHODIMP SetString(REFGUID key, LPCWSTR value) override {
        if (!value)
            return E_POINTER;
        return Set(key, Value(std::wstring(value)));
    }
    STDMETHODIMP SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) override {
        // A null buffer is allowed with size 0 and stores an empty blob.
        if (!buffer && size)
            return E_POINTER;
        return Set(key, Value(std::vector<UINT8>(buffer, buffer + size)));
    }
    STDMETHODIMP SetUnknown(REFGUID key, IUnknown* object) override { return Set(key, Value(ComPtr<IUnknown>(object))); }
    // The mutex stays held after return. The same thread can keep calling the store because the
    // mutex is recursive, and that thread must call UnlockStore once for each LockStore.
    STDMETHODIMP LockStore() override {
        m_mutex.lock();
        return S_OK;
    }
    STDMETHODIMP UnlockStore() override {
        m_mutex.unlock();
        return S_OK;
    }
    STDMETHODIMP GetCount(UINT32* count) override {
        if (!count)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        *count = static_cast<UINT32>(m_items.size());
        return S_OK;
    }
    // Indices follow the item order and shift down after a deletion: with three items, deleting
    // index 0 moves index 1 to 0. To walk the list by GetCount and index while other threads
    // write, hold LockStore throughout.
    STDMETHODIMP GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) override {
        if (!key)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        if (index >= m_items.size())
            return E_INVALIDARG;
        *key = m_items[index].key;
        return value ? ValueToPropVariant(m_items[index].value, value) : S_OK;
    }
    STDMETHODIMP CopyAllItems(IMFAttributes* dest) override {
        if (!dest)
            return E_POINTER;
        // The copy must be taken before dest is emptied; if dest is this same store, its items are
        // then written back from the copy. A failure midway leaves dest with only the items copied
        // so far.
        std::vector<Item> const items = Snapshot();
        HRESULT hr = dest->DeleteAllItems();
        for (Item const& item : items) {
            if (FAILED(hr))
                break;
            PROPVARIANT v;
            // Initialised first so that PropVariantClear below has a valid value even if the
            // conversion fails.
            PropVariantInit(&v);
            hr = ValueToPropVariant(item.value, &v);
            if (SUCCEEDED(hr))
                hr = dest->SetItem(item.key, v);
            // Runs on success and failure alike, so what v owns is freed before the loop tests hr.
            PropVariantClear(&v);
        }
        return hr;
    }

protected:
    // The result is independent of later changes to the store and can be used without the mutex.
    std::vector<Item> Snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    // Lets derived classes guard their own state with the store's lock; being recursive, it can be
    // held while calling the methods above.
    std::recursive_mutex& Mutex() const { return m_mutex; }

private:
    // The caller must hold m_mutex, and the pointer is good only until the list next changes.
    Item const* Find(REFGUID key) const {
        for (Item const& item : m_items)
            if (IsEqualGUID(item.key, key))
                return &item;
        return nullptr;
    }
    // Nothing is converted: reading a stored UINT32 as UINT64 gives MF_E_INVALIDTYPE. out is not
    // written when the key is missing, so callers start it at null.
    template <class T>
    HRESULT FindAs(REFGUID key, T const** out) const {
        Item const* item = Find(key);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *out = std::get_if<T>(&item->value);
        return *out ? S_OK : MF_E_INVALIDTYPE;
    }
    // Copies the value out while the lock is held; on failure the caller's variable keeps its old
    // content.
    template <class T>
    HRESULT GetAs(REFGUID key, T* value) {
        if (!value)
            return E_POINTER;
        std::lock_guard lock(m_mutex);
        T const* v = nullptr;
        HRESULT hr = FindAs(key, &v);
        if (SUCCEEDED(hr))
            *value = *v;
        return hr;
    }
    // Overwriting may change the type but keeps the position: setting A, B, then A again leaves A
    // at index 0.
    HRESULT Set(REFGUID key, Value value) {
        std::lock_guard lock(m_mutex);
        for (Item& item : m_items) {
            if (IsEqualGUID(item.key, key)) {
                item.value = std::move(value);
                return S_OK;
            }
        }
        m_items.push_back(Item{key, std::move(value)});
        return S_OK;
    }

    // Mutable so that the const Snapshot can lock it.
    mutable std::recursive_mutex m_mutex;
    std::vector<Item> m_items;
};

} // namespace MFStandIn::Detail
