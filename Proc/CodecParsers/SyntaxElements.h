#pragma once
// Reading syntax elements and refusing values, the same way in every H.264
// and HEVC decoder and writer.
//
//   sps_seq_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 15, "sps_seq_parameter_set_id out of range");
//   TARNEL_REQUIRE(sps, "invalid seq_parameter_set_id in pps");
//
// The ranged reads test the value as read, before it is narrowed into its
// field. They and the refusal are macros, as GStreamer's READ_UE_MAX is: the
// failure is reported where the element is read or written, so the throw
// location (file, line, function) is the decoder's or the writer's own, never
// a helper's.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <boost/assert/source_location.hpp>

#include <cstdint>

// Refuses the unit with message unless condition holds.
#define TARNEL_REQUIRE(condition, message)                                                                    \
    do {                                                                                                      \
        if (!(condition)) [[unlikely]]                                                                        \
            ThrowWithCallStack(::Orvane::Proc::CodecParsers::BitstreamException, message);                    \
    } while (false)

// ue(v) of at most max, as T. The read itself is expanded at the call site
// too, so that the decoder inlines it as it would a plain read.
#define TARNEL_READ_UE(T, reader, max, message)                                                               \
    ::Orvane::Proc::CodecParsers::Detail::AtMost<T>((reader).GetUEGolomb(), (max), (message), TARNEL_THROW_SITE())

// se(v) from min to max, as T.
#define TARNEL_READ_SE(T, reader, min, max, message)                                                          \
    ::Orvane::Proc::CodecParsers::Detail::Within<T>((reader).GetSEGolomb(), (min), (max), (message),          \
                                                    TARNEL_THROW_SITE())

// u(n) of at most max, as T.
#define TARNEL_READ_U(T, reader, bits, max, message)                                                          \
    ::Orvane::Proc::CodecParsers::Detail::AtMost<T>((reader).GetBits<uint32_t>(bits), (max), (message),      \
                                                    TARNEL_THROW_SITE())

namespace Orvane::Proc::CodecParsers::Detail {

// Out of line and cold: the many reads of a decoder keep only a compare and
// a branch inline.
[[noreturn, gnu::cold, gnu::noinline]] inline void RefuseAt(boost::source_location const& site, char const* message) {
    ::Orvane::Detail::ThrowWithCallStackAt<BitstreamException>(site, message);
}

// The value as read, tested before it is narrowed to T.
template <class T>
[[gnu::always_inline]] inline T AtMost(uint32_t value, uint32_t max, char const* message,
                                       boost::source_location const& site) {
    if (value > max) [[unlikely]]
        RefuseAt(site, message);
    return static_cast<T>(value);
}

template <class T>
[[gnu::always_inline]] inline T Within(int32_t value, int32_t min, int32_t max, char const* message,
                                       boost::source_location const& site) {
    if (value < min || value > max) [[unlikely]]
        RefuseAt(site, message);
    return static_cast<T>(value);
}

// u(1), as the uint8_t flag fields hold it.
inline uint8_t Flag(BitsReader& reader) {
    return static_cast<uint8_t>(reader.GetBits1());
}

} // namespace Orvane::Proc::CodecParsers::Detail
