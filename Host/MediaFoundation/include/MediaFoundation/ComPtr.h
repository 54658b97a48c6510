#pragma once
// The wrapper's releasing COM pointer: holds one reference to a COM object and
// releases it when it goes away or is replaced.
//
//   ComPtr<IMFSample> sample;
//   if (FAILED(MFCreateSample(sample.GetAddressOf()))) ...   // takes the new reference
//   ComPtr<IMFAttributes> store(attributes, true);            // adds a reference of its own
//   IMFSample* raw = sample.Detach();                         // hands the reference on
#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <utility>

namespace Orvane::Proc::MediaFoundation {

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Takes over the reference `p` carries, or adds one when addRef is true.
    explicit ComPtr(T* p, bool addRef = false) noexcept : m_p(p) {
        if (m_p && addRef)
            m_p->AddRef();
    }
    ComPtr(ComPtr const& other) noexcept : m_p(other.m_p) {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr const& other) noexcept {
        ComPtr(other).Swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Releases the held reference (if any).
    void Reset() noexcept {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // Releases the held reference and takes over the one `p` carries.
    void Attach(T* p) noexcept {
        Reset();
        m_p = p;
    }
    // Gives the held reference to the caller; the pointer is empty afterwards.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_p, nullptr); }
    // For out-parameters: releases what is held and returns the slot to fill.
    T** GetAddressOf() noexcept {
        Reset();
        return &m_p;
    }
    // A new reference for the caller (null stays null).
    [[nodiscard]] T* CopyRef() const noexcept {
        if (m_p)
            m_p->AddRef();
        return m_p;
    }
    // QueryInterface into another releasing pointer.
    template <class U>
    HRESULT As(REFIID iid, ComPtr<U>& out) const noexcept {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(iid, reinterpret_cast<void**>(out.GetAddressOf()));
    }

    void Swap(ComPtr& other) noexcept { std::swap(m_p, other.m_p); }

    friend bool operator==(ComPtr const& a, ComPtr const& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(ComPtr const& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace Orvane::Proc::MediaFoundation
