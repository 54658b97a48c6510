#pragma once
// The one throw idiom of the plug-in:
//
//   ThrowWithCallStack(EncoderException, "Encoder is not created.");
//   ThrowWithCallStack(EncoderException, message, MediaFoundation::HResultInfo(hr));
//
// builds the exception, attaches the message (TagDescription), the further
// error information in the order given, the call stack (TagCallStack), and
// throws it through boost::throw_exception with the throw site's file, line,
// unqualified function name and column. For std::invalid_argument the message
// and the call stack go into what() instead.
#include <Core/Exception.h>

#include <boost/assert/source_location.hpp>
#include <boost/throw_exception.hpp>

#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Orvane {

// Attaches the calling thread's stack as TagCallStack and returns e itself.
template <class E>
    requires std::is_base_of_v<boost::exception, E>
E const& AttachCallStack(E const& e) {
    e << CallStackInfo(GetCallStack());
    return e;
}

// A new std::invalid_argument whose what() is e.what(), "\n", then the stack.
inline std::invalid_argument AttachCallStack(std::invalid_argument const& e) {
    return std::invalid_argument(std::string(e.what()) + "\n" + GetCallStack());
}

namespace Detail {

template <class E, class... Infos>
[[noreturn]] void ThrowWithCallStackAt(boost::source_location const& location, std::string const& message,
                                        Infos&&... infos) {
    if constexpr (std::is_same_v<E, std::invalid_argument>) {
        static_assert(sizeof...(Infos) == 0, "std::invalid_argument carries no error information");
        boost::throw_exception(AttachCallStack(std::invalid_argument(message)), location);
    } else {
        E e;
        e << DescriptionInfo(message);
        ((e << std::forward<Infos>(infos)), ...);
        boost::throw_exception(AttachCallStack(e), location);
    }
}

} // namespace Detail
} // namespace Orvane

namespace Orvane::Detail {
// File, line and column of the site; the function as __func__ gives it there
// (unqualified: a constructor gives its class name).
#if defined(__cpp_lib_source_location)
inline boost::source_location ThrowSite(std::source_location const& site, char const* function) {
    return boost::source_location(site.file_name(), site.line(), function, site.column());
}
#define TARNEL_THROW_SITE() ::Orvane::Detail::ThrowSite(::std::source_location::current(), __func__)
#else
// A standard library without std::source_location (clang 14 over libstdc++ 12,
// as in the fuzzing build): the compiler's builtins give the same site.
inline boost::source_location ThrowSite(char const* file, unsigned line, unsigned column, char const* function) {
    return boost::source_location(file, line, function, column);
}
#define TARNEL_THROW_SITE() ::Orvane::Detail::ThrowSite(__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN(), __func__)
#endif
} // namespace Orvane::Detail

// A macro, so that the location is the throw site's own.
#define ThrowWithCallStack(ExceptionType, message, ...)                                                       \
    ::Orvane::Detail::ThrowWithCallStackAt<ExceptionType>(TARNEL_THROW_SITE(), (message) __VA_OPT__(, ) __VA_ARGS__)
