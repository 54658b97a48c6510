#pragma once
#include <Core/RefCountImpl.h>

#include <boost/intrusive_ptr.hpp>
#include <utility>

namespace Orvane {

// Gives a concrete class derived from one or more IRefCountable interfaces its
// reference count, so stand-ins and tests do not write AddRef/Release again:
//   class Blob : public RefCounted<IBlob> { ... };
template <class Base>
class RefCounted : public Base {
public:
    using Base::Base;

    unsigned int AddRef() const override { return m_refCount.AddRefImpl(); }
    unsigned int GetRefCount() const override { return m_refCount.GetRefCountImpl(); }
    unsigned int Release() const override {
        unsigned int const left = m_refCount.ReleaseImpl();
        if (left == 0)
            delete this;
        return left;
    }

private:
    RefCountImpl m_refCount;
};

// new T(args...) held by an intrusive pointer: that pointer is the only reference.
template <class T, class... Args>
boost::intrusive_ptr<T> MakeRefCounted(Args&&... args) {
    return boost::intrusive_ptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace Orvane
