#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "Proc/CodecParsers/NameTable.h"

namespace Orvane::Proc::CodecParsers {

using Detail::Name;

extern const std::array<NameEntry, 64> HEVCNalUnitTypeNames{
    Name("TRAIL_N"),        Name("TRAIL_R"),        Name("TSA_N"),          Name("TSA_R"),
    Name("STSA_N"),         Name("STSA_R"),         Name("RADL_N"),         Name("RADL_R"),
    Name("RASL_N"),         Name("RASL_R"),         Name("RSV_VCL_N10"),    Name("RSV_VCL_R11"),
    Name("RSV_VCL_N12"),    Name("RSV_VLC_R13"),    Name("RSV_VCL_N14"),    Name("RSV_VCL_R15"),
    Name("BLA_W_LP"),       Name("BLA_W_RADL"),     Name("BLA_N_LP"),       Name("IDR_W_RADL"),
    Name("IDR_N_LP"),       Name("CRA_NUT"),        Name("RSV_IRAP_VCL22"), Name("RSV_IRAP_VCL23"),
    Name("RSV_VCL24"),      Name("RSV_VCL25"),      Name("RSV_VCL26"),      Name("RSV_VCL27"),
    Name("RSV_VCL28"),      Name("RSV_VCL29"),      Name("RSV_VCL30"),      Name("RSV_VCL31"),
    Name("VPS_NUT"),        Name("SPS_NUT"),        Name("PPS_NUT"),        Name("AUD_NUT"),
    Name("EOS_NUT"),        Name("EOB_NUT"),        Name("FD_NUT"),         Name("PREFIX_SEI_NUT"),
    Name("SUFFIX_SEI_NUT"), Name("RSV_NVCL41"),     Name("RSV_NVCL42"),     Name("RSV_NVCL43"),
    Name("RSV_NVCL44"),     Name("RSV_NVCL45"),     Name("RSV_NVCL46"),     Name("RSV_NVCL47"),
    Name("UNSPEC48"),       Name("UNSPEC49"),       Name("UNSPEC50"),       Name("UNSPEC51"),
    Name("UNSPEC52"),       Name("UNSPEC53"),       Name("UNSPEC54"),       Name("UNSPEC55"),
    Name("UNSPEC56"),       Name("UNSPEC57"),       Name("UNSPEC58"),       Name("UNSPEC59"),
    Name("UNSPEC60"),       Name("UNSPEC61"),       Name("UNSPEC62"),       Name("UNSPEC63"),
};

extern const std::array<NameEntry, 3> HEVCSliceTypeNames{Name("[B]"), Name("[P]"), Name("[I]")};

namespace {
constexpr int kVclNalUnitTypes[] = {0, 1, 2, 3, 4, 5, 16, 17, 18, 19, 20, 21, 6, 7, 8, 9};
} // namespace

extern const std::unordered_set<int> HEVCVclNalUnitTypes(std::begin(kVclNalUnitTypes), std::end(kVclNalUnitTypes));

namespace HEVC {

std::string NalUnitTypeName(int type) {
    return Detail::Lookup(HEVCNalUnitTypeNames, type);
}

std::string SliceTypeName(int sliceType) {
    return Detail::Lookup(HEVCSliceTypeNames, sliceType);
}

} // namespace HEVC
} // namespace Orvane::Proc::CodecParsers
