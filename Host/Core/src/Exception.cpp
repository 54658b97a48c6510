#include <Core/Exception.h>

#include <boost/stacktrace.hpp>

#include <sstream>

namespace Orvane {

std::string GetCallStack() {
    // Skip this function itself; the caller is the first frame reported.
    std::ostringstream out;
    out << boost::stacktrace::stacktrace(1, 64);
    return out.str();
}

} // namespace Orvane
