#pragma once
// Building name-table entries from string literals, length taken at compile time.
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <string>

namespace Orvane::Proc::CodecParsers::Detail {

template <size_t N>
constexpr NameEntry Name(char const (&text)[N]) {
    return NameEntry{text, N - 1};
}

template <size_t N>
std::string Lookup(std::array<NameEntry, N> const& table, int index) {
    if (index < 0 || static_cast<size_t>(index) >= N)
        return {};
    return std::string(table[static_cast<size_t>(index)].text, table[static_cast<size_t>(index)].length);
}

} // namespace Orvane::Proc::CodecParsers::Detail
