#pragma once
// The wrapper's throw helper, over the host's exception library:
//
//   ThrowCodec("Codec is not supported: " + codecId);
//   ThrowCodecHr("Cannot create sample", hr);
//
// throws CodecException carrying the message (TagDescription), the failing
// result (TagHResult, ThrowCodecHr only), the calling thread's stack
// (TagCallStack) and the throw site's file, line, unqualified function name
// and column, through boost::throw_exception.
#include <MediaFoundation/MFException.h>

#include <Core/Exception.h>

#include <boost/assert/source_location.hpp>
#include <boost/throw_exception.hpp>

#include <windows.h>

#include <source_location>
#include <string>
#include <utility>

namespace Orvane::Proc::MediaFoundation::Detail {

template <class... Infos>
[[noreturn]] void ThrowCodecAt(boost::source_location const& site, std::string const& message, Infos&&... infos) {
    CodecException e;
    e << DescriptionInfo(message);
    ((e << std::forward<Infos>(infos)), ...);
    e << CallStackInfo(GetCallStack());
    boost::throw_exception(e, site);
}

// File, line and column of the site; the function as __func__ gives it there.
inline boost::source_location ThrowSite(std::source_location const& site, char const* function) {
    return boost::source_location(site.file_name(), site.line(), function, site.column());
}

} // namespace Orvane::Proc::MediaFoundation::Detail

// Macros, so that the site is the caller's own.
#define MF_WRAPPER_THROW_SITE() \
    ::Orvane::Proc::MediaFoundation::Detail::ThrowSite(::std::source_location::current(), __func__)

#define ThrowCodec(message) ::Orvane::Proc::MediaFoundation::Detail::ThrowCodecAt(MF_WRAPPER_THROW_SITE(), (message))

#define ThrowCodecHr(message, hr)                                                      \
    ::Orvane::Proc::MediaFoundation::Detail::ThrowCodecAt(                             \
        MF_WRAPPER_THROW_SITE(), (message), ::Orvane::Proc::MediaFoundation::HResultInfo(static_cast<long>(hr)))
