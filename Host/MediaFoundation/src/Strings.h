#pragma once
// Platform wide strings to and from UTF-8.
#include <windows.h>

#include <string>

namespace Orvane::Proc::MediaFoundation::Detail {

// `length` code units of `text` (UTF-16 or UTF-32, as WCHAR is) as UTF-8;
// broken surrogates become U+FFFD.
std::string ToUtf8(WCHAR const* text, std::size_t length);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string text);

} // namespace Orvane::Proc::MediaFoundation::Detail
