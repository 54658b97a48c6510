/*
 * Forwards a name, a format and its details unchanged to the visitor in one call.
 */
#include <Processing/Visitors.h>

namespace Orvane::Proc::Visitors {

void ProcessStandartVisitors(IStreamVisitor& visitor, std::string const& name, Conf::IFormat const* format,
                             Core::Property const* details) {
    visitor.Visit(name, format, details);
}

} // namespace Orvane::Proc::Visitors
