#pragma once
// What the H.264 decoders share: refusals thrown where the test is made, and
// ue(v), se(v) and flag reads that test a value as read before it is
// narrowed into its field.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <cstdint>

// A refusal, written where the test is made so that the throw names the
// decoder it happens in.
#define TARNEL_REQUIRE(condition, message)                                                                            \
    do {                                                                                                              \
        if (!(condition))                                                                                             \
            ThrowWithCallStack(::Orvane::Proc::CodecParsers::BitstreamException, message);                            \
    } while (false)

namespace Orvane::Proc::CodecParsers::Detail {

// Inlined: a slice header reads a dozen of them, and the compiler would
// otherwise keep each behind a call for the size of its throw.
template <class T>
[[gnu::always_inline]] inline T ReadUEAtMost(BitsReader& reader, uint32_t max, char const* message) {
    uint32_t const value = reader.GetUEGolomb();
    TARNEL_REQUIRE(value <= max, message);
    return static_cast<T>(value);
}

[[gnu::always_inline]] inline int8_t ReadSEWithin(BitsReader& reader, int32_t min, int32_t max, char const* message) {
    int32_t const value = reader.GetSEGolomb();
    TARNEL_REQUIRE(value >= min && value <= max, message);
    return static_cast<int8_t>(value);
}

inline uint8_t Flag(BitsReader& reader) {
    return static_cast<uint8_t>(reader.GetBits1());
}

} // namespace Orvane::Proc::CodecParsers::Detail
