#pragma once
#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/exception/exception.hpp>

#include <boost/version.hpp>

#include <exception>
#include <string>

namespace Orvane {

// Root of the host's exceptions. It holds no message of its own: everything a
// catcher needs travels as Boost error information.
class Exception : public virtual std::exception, public virtual boost::exception {
public:
    Exception() = default;
    Exception(Exception const&) = default;
    ~Exception() override = default;
};

// Error-information tags: boost::error_info<TagDescription, std::string> carries
// the message, boost::error_info<TagCallStack, std::string> the thrower's stack.
struct TagDescription {};
struct TagCallStack {};
using DescriptionInfo = boost::error_info<TagDescription, std::string>;
using CallStackInfo = boost::error_info<TagCallStack, std::string>;

// The calling thread's stack as readable text, one frame a line, innermost first.
std::string GetCallStack();

} // namespace Orvane

// Boost 1.81 records boost::throw_column at every throw_exception but declares
// no reader for it; this is the reader the other location fields have, so that
// boost::get_error_info<boost::throw_column> works like throw_line does.
#if BOOST_VERSION == 108100
namespace boost::exception_detail {
template <>
struct get_info<throw_column> {
    static int* get(exception const& x) { return x.throw_column_ != -1 ? &x.throw_column_ : nullptr; }
};
} // namespace boost::exception_detail
#else
#error "Tarnel is pinned to Boost 1.81: check how this Boost reads boost::throw_column"
#endif
