#pragma once
// Small helpers shared by the bitstream library tests.
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/NALU.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

// "00 00 01 65" -> bytes.
inline std::vector<uint8_t> Hex(std::string const& text) {
    // Tokens are split at whitespace and read as base 16. A token that doesn't start with a hex
    // number makes std::stoul throw, and a value above FF keeps only its low eight bits.
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string token;
    while (in >> token)
        bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    return bytes;
}

inline std::string ToHex(uint8_t const* data, size_t size) {
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i)
            text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

inline std::vector<std::string> ToHex(std::vector<NALU> const& units) {
    std::vector<std::string> texts;
    for (auto const& unit : units)
        texts.push_back(ToHex(unit.begin, unit.size()));
    return texts;
}

// "0010 1" -> bytes, padded at the end with the given bit. Returns the bytes.
inline std::vector<uint8_t> Bits(std::string const& bits, int pad = 0) {
    // Bits fill each byte from the top, and other characters only separate groups. "0010 1" gives
    // 0x28 with pad 0 and 0x2F with pad 1.
    std::vector<uint8_t> bytes;
    size_t count = 0;
    for (char c : bits) {
        if (c != '0' && c != '1')
            continue;
        if (count % 8 == 0)
            bytes.push_back(0);
        if (c == '1')
            bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
        ++count;
    }
    // Runs only while the last byte is partly filled, so empty text or a whole number of bytes
    // gets no padding.
    for (; count % 8; ++count)
        if (pad)
            bytes.back() |= static_cast<uint8_t>(0x80 >> (count % 8));
    return bytes;
}

// The TagDescription of the BitstreamException that f throws, or nothing when
// it throws none.
template <class F>
std::optional<std::string> BitstreamError(F&& f) {
    // Only BitstreamException is turned into a value; other exceptions pass through to the test.
    try {
        f();
    } catch (BitstreamException const& e) {
        auto const* description = boost::get_error_info<Orvane::DescriptionInfo>(e);
        return description ? *description : std::string("<no description>");
    }
    return std::nullopt;
}

// Where the BitstreamException that f throws comes from: its TagDescription,
// the function that threw it (boost::throw_function) and that function's
// source file without its folders. Nothing when f throws none.
struct ThrowSite {
    std::string message;
    std::string function;
    std::string file;

    bool operator==(ThrowSite const&) const = default;
    friend std::ostream& operator<<(std::ostream& out, ThrowSite const& site) {
        return out << '"' << site.message << "\" from " << site.function << " in " << site.file;
    }
};

template <class F>
std::optional<ThrowSite> BitstreamThrowSite(F&& f);

// Each refusal is thrown from the site given.
struct RefusalCase {
    std::function<void()> refused;
    ThrowSite site;
};

inline void ExpectThrownAt(std::initializer_list<RefusalCase> cases) {
    for (auto const& c : cases)
        EXPECT_EQ(BitstreamThrowSite(c.refused), c.site) << c.site.message;
}

template <class F>
std::optional<ThrowSite> BitstreamThrowSite(F&& f) {
    try {
        f();
    } catch (BitstreamException const& e) {
        auto const* description = boost::get_error_info<Orvane::DescriptionInfo>(e);
        auto const* function = boost::get_error_info<boost::throw_function>(e);
        auto const* file = boost::get_error_info<boost::throw_file>(e);
        std::string path = file ? *file : "";
        return ThrowSite{description ? *description : std::string("<no description>"), function ? *function : "",
                         path.substr(path.find_last_of("/\\") + 1)};
    }
    return std::nullopt;
}

} // namespace Orvane::Proc::CodecParsers::Testing
