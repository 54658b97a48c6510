#pragma once
// Microsoft::WRL::ComPtr, the platform's owning COM pointer: the subset this
// code base uses, with the platform's rules, so that code written against it
// compiles unchanged with the platform's (or mingw-w64's) own <wrl/client.h>.
//
//   ComPtr<IMFSample> a(raw);                      adds a reference of its own
//   a.Attach(raw);                                 takes over the reference raw carries
//   MFCreateSample(a.ReleaseAndGetAddressOf());    releases, then the slot to fill
//   MFCreateSample(a.GetAddressOf());              the slot, nothing released: a must be empty
//   a.As(&b);  a.CopyTo(&raw);  raw = a.Detach();  a.Reset();  a.Get();  a.Swap(b);
//
// Provided: construction and assignment from null, raw pointers, ComPtrs of
// the same or a derived interface (copy and move); Get, operator->, the test
// for null, ==/!= against ComPtrs and null; GetAddressOf,
// ReleaseAndGetAddressOf, Attach, Detach, Reset, Swap, CopyTo (T**, U**,
// REFIID/void**), As (ComPtr<U>*) and AsIID. As on the platform, AddRef and
// Release cannot be called through operator->: the pointer owns the count.
// Left out: operator& (its ComPtrRef helper), AsWeak, WeakRef and the rest of
// WRL; take addresses with the named calls above.

#include <unknwn.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Microsoft::WRL {

namespace Details {

// What operator-> hands out: the interface with AddRef and Release hidden.
template <class T>
class RemoveIUnknownBase : public T {
private:
    STDMETHOD_(ULONG, AddRef)();
    STDMETHOD_(ULONG, Release)();
};

template <class T>
using RemoveIUnknown = std::conditional_t<std::is_final_v<T>, T, RemoveIUnknownBase<T>>;

} // namespace Details

template <class T>
class ComPtr {
public:
    using InterfaceType = T;

    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(U* p) noexcept : m_p(p) {
        InternalAddRef();
    }
    ComPtr(ComPtr const& other) noexcept : m_p(other.m_p) { InternalAddRef(); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U> const& other) noexcept : m_p(other.Get()) {
        InternalAddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr(ComPtr<U>&& other) noexcept : m_p(other.Detach()) {}
    ~ComPtr() { InternalRelease(); }

    ComPtr& operator=(std::nullptr_t) noexcept {
        InternalRelease();
        return *this;
    }
    ComPtr& operator=(T* p) noexcept {
        if (m_p != p)
            ComPtr(p).Swap(*this);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr& operator=(U* p) noexcept {
        ComPtr(p).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr const& other) noexcept {
        if (m_p != other.m_p)
            ComPtr(other).Swap(*this);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr& operator=(ComPtr<U> const& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComPtr& operator=(ComPtr<U>&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }

    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }
    void Swap(ComPtr&& other) noexcept { std::swap(m_p, other.m_p); }

    explicit operator bool() const noexcept { return m_p != nullptr; }
    T* Get() const noexcept { return m_p; }
    Details::RemoveIUnknown<T>* operator->() const noexcept {
        return reinterpret_cast<Details::RemoveIUnknown<T>*>(m_p);
    }

    // The slot itself: what is held stays held (and is lost if the callee
    // writes over it).
    T* const* GetAddressOf() const noexcept { return &m_p; }
    T** GetAddressOf() noexcept { return &m_p; }
    // For out-parameters: releases what is held, then the slot to fill.
    T** ReleaseAndGetAddressOf() noexcept {
        InternalRelease();
        return &m_p;
    }

    // Gives the held reference to the caller; empty afterwards.
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    // Releases what is held and takes over the reference p carries.
    void Attach(T* p) noexcept {
        if (m_p != nullptr) {
            [[maybe_unused]] ULONG const left = m_p->Release();
        }
        m_p = p;
    }
    // Releases what is held; the count Release answered (0 when empty).
    ULONG Reset() noexcept { return InternalRelease(); }

    // A new reference for the caller through an out-parameter.
    HRESULT CopyTo(T** out) const noexcept {
        InternalAddRef();
        *out = m_p;
        return S_OK;
    }
    HRESULT CopyTo(REFIID riid, void** out) const noexcept { return m_p->QueryInterface(riid, out); }
    template <class U>
    HRESULT CopyTo(U** out) const noexcept {
        return m_p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out));
    }

    // QueryInterface into another ComPtr, releasing what it held first.
    template <class U>
    HRESULT As(ComPtr<U>* other) const noexcept {
        return m_p->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other->ReleaseAndGetAddressOf()));
    }
    HRESULT AsIID(REFIID riid, ComPtr<IUnknown>* other) const noexcept {
        return m_p->QueryInterface(riid, reinterpret_cast<void**>(other->ReleaseAndGetAddressOf()));
    }

private:
    template <class U>
    friend class ComPtr;

    void InternalAddRef() const noexcept {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ULONG InternalRelease() noexcept {
        ULONG left = 0;
        if (T* p = std::exchange(m_p, nullptr))
            left = p->Release();
        return left;
    }

    T* m_p = nullptr;
};

template <class T, class U>
bool operator==(ComPtr<T> const& a, ComPtr<U> const& b) noexcept {
    return a.Get() == b.Get();
}
template <class T>
bool operator==(ComPtr<T> const& a, std::nullptr_t) noexcept {
    return a.Get() == nullptr;
}
template <class T>
bool operator==(std::nullptr_t, ComPtr<T> const& a) noexcept {
    return a.Get() == nullptr;
}
template <class T, class U>
bool operator!=(ComPtr<T> const& a, ComPtr<U> const& b) noexcept {
    return a.Get() != b.Get();
}
template <class T>
bool operator!=(ComPtr<T> const& a, std::nullptr_t) noexcept {
    return a.Get() != nullptr;
}
template <class T>
bool operator!=(std::nullptr_t, ComPtr<T> const& a) noexcept {
    return a.Get() != nullptr;
}

} // namespace Microsoft::WRL
