#pragma once
// Root of the host's format descriptions. A format is its Property tree: every
// typed accessor of the derived interfaces reads and writes that tree, so
// settings written into the tree (SetProperty) show through the accessors and
// the reverse. Binary data that does not fit a tree (a codec's private data)
// is kept beside it.
#include <Core/IRefCountable.h>
#include <Core/Property.h>

#include <boost/intrusive_ptr.hpp>

namespace Orvane::Conf {

class IFormat : public IRefCountable {
public:
    virtual Core::Property const& GetProperty() const = 0;
    // Replaces the whole tree, its name included. Private data stays.
    virtual void SetProperty(Core::Property const& tree) = 0;

    // A deep, independent copy: tree and private data are copied, the copy has
    // its own reference count, and nothing done to one shows in the other.
    boost::intrusive_ptr<IFormat> Clone() const { return boost::intrusive_ptr<IFormat>(DoClone()); }

protected:
    // New object, no reference taken yet; derived interfaces narrow the type.
    virtual IFormat* DoClone() const = 0;
};

} // namespace Orvane::Conf
