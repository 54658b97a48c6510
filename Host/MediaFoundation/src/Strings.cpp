/*
 * Converts wide strings to UTF-8 and reads string and blob items out of Media Foundation attribute
 * stores. Both readers ask for the size first, allocate, fetch, and then cut the result to the
 * smaller of the two sizes reported, so a store that contradicts itself cannot cause a read past
 * the buffer.
 */
#include "Strings.h"

#include <algorithm>

namespace Orvane::Proc::MediaFoundation::Detail {

namespace {

// Expects a code point up to 0x10FFFF that is no surrogate; ToUtf8 replaces all others beforehand.
// U+20AC, for instance, takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string ToUtf8(WCHAR const* text, std::size_t length) {
    std::string out;
    if (!text)
        return out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(WCHAR) == 2) {
            c &= 0xFFFF;
            if (c >= 0xD800 && c <= 0xDBFF) {
                // A high surrogate at the very end gets 0 as its partner, which fails the range
                // test and yields the replacement character.
                char32_t const low = i + 1 < length ? (static_cast<char32_t>(text[i + 1]) & 0xFFFF) : 0;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
                    // increment skips the low half, which is already used.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                } else {
                    c = kReplacement;
                }
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                c = kReplacement;
            }
        } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool ReadString(IMFAttributes* store, REFGUID key, std::string& utf8) {
    // Longer names and labels than this are not worth a log line.
    constexpr UINT32 kMaxLength = 1u << 16;
    UINT32 length = 0;
    if (!store || FAILED(store->GetStringLength(key, &length)) || length > kMaxLength)
        return false;
    // The reported length leaves out the terminating null, but GetString writes it, hence one more
    // element. On every failure utf8 keeps its old value.
    std::vector<WCHAR> text(std::size_t{length} + 1);
    UINT32 got = 0;
    if (FAILED(store->GetString(key, text.data(), length + 1, &got)))
        return false;
    utf8 = ToUtf8(text.data(), std::min(got, length));
    return true;
}

std::vector<std::uint8_t> ReadBlob(IMFAttributes* store, REFGUID key) {
    std::vector<std::uint8_t> blob;
    UINT32 size = 0;
    // An item of size 0 gives the same empty result as a missing one.
    if (!store || FAILED(store->GetBlobSize(key, &size)) || size == 0)
        return blob;
    blob.resize(size);
    UINT32 got = 0;
    if (FAILED(store->GetBlob(key, blob.data(), size, &got)))
        return {};
    blob.resize(std::min(got, size));
    return blob;
}

std::string AsciiLower(std::string text) {
    // Plain range tests keep the result independent of the locale and leave the bytes of
    // multi-byte UTF-8 characters untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace Orvane::Proc::MediaFoundation::Detail
