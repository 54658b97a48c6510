#pragma once
#include <Conf/IFormat.h>
#include <Core/Property.h>

#include <string>

namespace Orvane::Proc {

// Walks a chain of streams: each stream tells the visitor its name (and, when
// it has them, its format and details), then passes the visitor on to its parent.
class IStreamVisitor {
public:
    virtual ~IStreamVisitor() = default;
    virtual void Visit(std::string const& name, Conf::IFormat const* format, Core::Property const* details) = 0;
};

} // namespace Orvane::Proc
