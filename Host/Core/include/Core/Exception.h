#pragma once
#include <boost/exception/info.hpp>
#include <boost/exception/exception.hpp>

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
