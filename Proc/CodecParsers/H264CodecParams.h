#pragma once
// H.264 NAL unit names and type predicates.
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <string>

namespace Orvane::Proc::CodecParsers {

// Indexed by nal_unit_type (0 to 31).
extern const std::array<NameEntry, 32> H264NalUnitTypeNames;
// Indexed by slice_type modulo 5: P, B, I, SP, SI.
extern const std::array<NameEntry, 5> H264SliceTypeNames;

namespace H264 {

// nal_unit_type of the unit's header byte (7.3.1); -1 for an empty unit.
inline int NalUnitType(NALU const& unit) noexcept {
    return unit.empty() ? -1 : (unit.begin[0] & 0x1F);
}

// The H264NalUnitTypeNames text; "" outside 0 to 31.
std::string NalUnitTypeName(int type);

// The type's name; for slices (types 1 to 5) a space and the slice type tag
// follow, as in "IDR [I]". Throws BitstreamException for a slice header cut
// short or an invalid Exp-Golomb code, and "End of stream" for an empty unit.
std::string NaluToString(NALU const& unit);

// slice_type modulo 5 of a slice unit, read from the bytes as they are
// (emulation-prevention bytes kept); -1 for other units and for a header cut
// short. Throws only for an invalid Exp-Golomb code.
int GetSliceType(NALU const& unit);

inline bool IsSlice(int type) noexcept { return type >= 1 && type <= 5; }
inline bool IsIDR(int type) noexcept { return type == 5; }

} // namespace H264
} // namespace Orvane::Proc::CodecParsers
