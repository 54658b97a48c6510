#pragma once
// One NAL unit as a span into a buffer that somebody else owns: header byte(s)
// first, no start code, no length prefix, emulation-prevention bytes kept.
#include <cstddef>
#include <cstdint>

namespace Orvane::Proc::CodecParsers {

struct NALU {
    uint8_t const* begin = nullptr;
    uint8_t const* end = nullptr;

    NALU() = default;
    NALU(uint8_t const* data, size_t size) : begin(data), end(data + size) {}

    size_t size() const noexcept { return static_cast<size_t>(end - begin); }
    bool empty() const noexcept { return begin == end; }

    friend bool operator==(NALU const&, NALU const&) = default;
};

// An entry of the name tables: the text with its length beside it.
struct NameEntry {
    char const* text;
    size_t length;
};

} // namespace Orvane::Proc::CodecParsers
