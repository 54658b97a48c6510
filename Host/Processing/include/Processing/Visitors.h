#pragma once
#include <Processing/IStreamVisitor.h>

namespace Orvane::Proc::Visitors {

// What every stream does for a visitor: report its name, and its format and
// details when it has them (either may be null).
void ProcessStandartVisitors(IStreamVisitor& visitor, std::string const& name, Conf::IFormat const* format,
                             Core::Property const* details);

} // namespace Orvane::Proc::Visitors
