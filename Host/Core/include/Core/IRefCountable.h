#pragma once
// Intrusive reference counting root of every host object.
// The counting methods are const so that boost::intrusive_ptr<T const> works.

namespace Orvane {

class IRefCountable {
public:
    virtual ~IRefCountable() = default;
    virtual unsigned int AddRef() const = 0;
    virtual unsigned int GetRefCount() const = 0;
    // Returns the count left; the object deletes itself when that is 0.
    virtual unsigned int Release() const = 0;
};

inline void intrusive_ptr_add_ref(IRefCountable const* p) { p->AddRef(); }
inline void intrusive_ptr_release(IRefCountable const* p) { p->Release(); }

} // namespace Orvane
