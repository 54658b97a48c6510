#pragma once
// Platform wide strings to and from UTF-8, and reading string and blob items
// of attribute stores.
#include <windows.h>

#include <mfobjects.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Proc::MediaFoundation::Detail {

// `length` code units of `text` (UTF-16 or UTF-32, as WCHAR is) as UTF-8;
// broken surrogates become U+FFFD.
std::string ToUtf8(WCHAR const* text, std::size_t length);

// The string item `key` of `store` as UTF-8; false when the store gives none.
// The store's length answers are trusted no further than the buffer handed
// to it (a transform's store is foreign code).
bool ReadString(IMFAttributes* store, REFGUID key, std::string& utf8);

// The blob item `key` of `store`; empty when the store gives none. As above,
// never more bytes than the buffer handed to the store.
std::vector<std::uint8_t> ReadBlob(IMFAttributes* store, REFGUID key);

// Lower-cases ASCII letters only.
std::string AsciiLower(std::string text);

} // namespace Orvane::Proc::MediaFoundation::Detail
