#pragma once
// HEVC NAL unit names, type predicates and the set of VCL types.
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <string>
#include <unordered_set>

namespace Orvane::Proc::CodecParsers {

// Indexed by nal_unit_type (0 to 63), as named in H.265 Table 7-1.
extern const std::array<NameEntry, 64> HEVCNalUnitTypeNames;
// Indexed by slice_type: 0 B, 1 P, 2 I (H.265 Table 7-7).
extern const std::array<NameEntry, 3> HEVCSliceTypeNames;

// The NAL unit types that carry slices: 0 to 9 (TRAIL_N to RASL_R) and 16 to
// 21 (BLA_W_LP to CRA_NUT); the reserved VCL types are left out. Built while
// the library loads and only read afterwards.
extern const std::unordered_set<int> HEVCVclNalUnitTypes;

namespace HEVC {

// nal_unit_type of the unit's first header byte (7.3.1.2); -1 for an empty unit.
inline int NalUnitType(NALU const& unit) noexcept {
    return unit.empty() ? -1 : ((unit.begin[0] >> 1) & 0x3F);
}

// The HEVCNalUnitTypeNames text; "" outside 0 to 63.
std::string NalUnitTypeName(int type);
// The HEVCSliceTypeNames text; "" outside 0 to 2.
std::string SliceTypeName(int sliceType);

inline bool IsIDR(int type) noexcept { return type >= 19 && type <= 20; }
inline bool IsIRAP(int type) noexcept { return type >= 16 && type <= 23; }

} // namespace HEVC
} // namespace Orvane::Proc::CodecParsers
