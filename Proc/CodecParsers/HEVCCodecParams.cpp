/*
 * Decodes HEVC video, sequence and picture parameter sets from NAL units into plain records and
 * writes an SPS back as a bitstream. A Decode strips emulation prevention, checks the unit type
 * and reads the fields in coding order, with limits on values that later serve as counts, shifts
 * or table indices. The Append methods repeat the branches of their Decode, so such a pair must be
 * changed together. HEVC_PS joins the records: AddNALU decodes base-layer sets into its lists, and
 * a PPS looks up its SPS there, so the SPS has to be added first.
 */
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "Proc/CodecParsers/NameTable.h"
#include "Proc/CodecParsers/ParameterSetStore.h"
#include "Proc/CodecParsers/SyntaxElements.h"

#include <glog/logging.h>

#include <algorithm>
#include <functional>

namespace Orvane::Proc::CodecParsers {

using Detail::Flag;
using Detail::Name;

// The position in the table is the nal_unit_type, so the 64 values of the six-bit field have an
// entry each and none may be moved: 32 is VPS_NUT, 33 SPS_NUT and 39 PREFIX_SEI_NUT. The extern
// gives the table external linkage, which a const at namespace scope does not have by default.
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

// Indexed by slice_type: 0 is B, 1 is P and 2 is I.
extern const std::array<NameEntry, 3> HEVCSliceTypeNames{Name("[B]"), Name("[P]"), Name("[I]")};

namespace {
// Types 0 to 9 and 16 to 21, the slice types with a defined meaning. The reserved VCL types 10 to
// 15 and 22 to 31 are left out, so a membership test answers no for them.
constexpr int kVclNalUnitTypes[] = {0, 1, 2, 3, 4, 5, 16, 17, 18, 19, 20, 21, 6, 7, 8, 9};
} // namespace

// The set is filled during static initialisation; the array it reads is constexpr and therefore
// ready by then. Static initialisers in other translation units must not rely on the set, as their
// order against this one is not fixed.
extern const std::unordered_set<int> HEVCVclNalUnitTypes(std::begin(kVclNalUnitTypes), std::end(kVclNalUnitTypes));

namespace HEVC {

std::string NalUnitTypeName(int type) {
    return Detail::Lookup(HEVCNalUnitTypeNames, type);
}

std::string SliceTypeName(int sliceType) {
    return Detail::Lookup(HEVCSliceTypeNames, sliceType);
}

} // namespace HEVC

namespace {

// Fixed-length read for fields of up to 32 bits, the widest being the timing values and the
// compatibility block. Callers narrow the result themselves, so a field that needs a range check
// is compared before its cast.
uint32_t Bits(BitsReader& reader, size_t n) {
    return reader.GetBits<uint32_t>(n);
}

// The unit's RBSP in an owning reader; an empty unit is not touched.
BitsReader RbspReader(NALU const& unit) {
    if (unit.empty())
        return BitsReader(std::vector<uint8_t>{});
    // Emulation prevention bytes have to go before parsing starts: a 03 left behind two zero bytes
    // would shift the fields after it by eight bits.
    return BitsReader(RemoveEmulationPrevention(unit.begin, unit.size()));
}

// forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1;
// gives nal_unit_type.
uint32_t ReadNalHeader(BitsReader& reader) {
    // Consumes the 16 header bits as 1 + 6 + 9. In a unit starting with 42 01 the six bits after
    // the first one give 33, an SPS. The layer id is skipped here because AddNALU tests it before
    // it calls a decoder.
    reader.SkipBits(1);
    uint32_t const type = Bits(reader, 6);
    reader.SkipBits(9);
    return type;
}

// The largest log2_sao_offset_scale for a bit depth of 8 + bitDepthMinus8.
uint32_t SaoOffsetScaleLimit(uint8_t bitDepthMinus8) {
    // The limit is 0 up to 10 bits and 2 for 12-bit video, where bitDepthMinus8 is 4. The
    // comparison has to come first, as the unsigned subtraction would wrap for 8-bit and 9-bit
    // video.
    return bitDepthMinus8 > 2 ? bitDepthMinus8 - 2u : 0u;
}

// Whether profile p holds: profile_idc is p or compatibility flag p is set.
bool HasProfile(HEVC_PTLEntry const& entry, std::initializer_list<int> profiles) {
    // Shared by HEVC_PTLEntry's Decode and Append so that both pick the same layout. The
    // compatibility flags must be filled before the call: with profile_idc 1 and flag 2 set, the
    // answer for {2} is yes. The numbers index the 32 flags and must stay below 32.
    for (int p : profiles)
        if (entry.profile_idc == p || entry.profile_compatibility_flag[static_cast<size_t>(p)])
            return true;
    return false;
}

// DeltaPocS0 and DeltaPocS1 of an explicit set (7-67 to 7-70).
struct DeltaPocs {
    std::array<int32_t, 16> s0{};
    std::array<int32_t, 16> s1{};
};

DeltaPocs ValuesOf(HEVC_ShortTermRPS const& rps) {
    // Running sums turn the coded distances, which are stored minus one, into POC differences: s0
    // codes {0, 1} give -1 and -3, s1 codes {0, 3} give 1 and 5. The counts must not exceed 16,
    // the size of both arrays; a decoded set has at most 15 on either side.
    DeltaPocs values;
    int32_t poc = 0;
    for (size_t i = 0; i < rps.num_negative_pics; ++i)
        values.s0[i] = poc -= rps.delta_poc_s0_minus1[i] + 1;
    poc = 0;
    for (size_t i = 0; i < rps.num_positive_pics; ++i)
        values.s1[i] = poc += rps.delta_poc_s1_minus1[i] + 1;
    return values;
}

// Where a set lives: its index in the SPS's array, or, for a set outside it,
// num_short_term_ref_pic_sets.
struct RpsPlace {
    size_t index;
    bool inSps;
};

RpsPlace PlaceOf(HEVC_ShortTermRPS const* rps, HEVC_SPS const& sps) {
    // rps may point outside the array, as a slice header's own set does. std::less still orders
    // such pointers consistently, which the built-in comparison does not promise. Since the
    // address decides, a copy of an SPS set counts as being outside and is then coded with the
    // slice header syntax.
    HEVC_ShortTermRPS const* first = sps.st_ref_pic_set.data();
    HEVC_ShortTermRPS const* last = first + sps.st_ref_pic_set.size();
    std::less<HEVC_ShortTermRPS const*> const before;
    if (!before(rps, first) && before(rps, last))
        return {static_cast<size_t>(rps - first), true};
    return {sps.num_short_term_ref_pic_sets, false};
}

// The sub-layer ordering tables of a VPS or SPS, with the refusals in that
// set's own names.
struct SubLayerOrdering {
    // References into the VPS or SPS being decoded, so Decode can be const and still fill that
    // set's tables. The seven entries are for sub-layers 0 to 6.
    std::array<uint8_t, 7>& maxDecPicBufferingMinus1;
    std::array<uint8_t, 7>& maxNumReorderPics;
    std::array<uint32_t, 7>& maxLatencyIncreasePlus1;
    char const* decPicBufferingRefused;
    char const* reorderRefused;

    // Without the present flag only the highest sub-layer is coded, and the
    // lower ones take its values.
    void Decode(BitsReader& reader, bool presentFlag, size_t top) const;
};

void SubLayerOrdering::Decode(BitsReader& reader, bool presentFlag, size_t top) const {
    SubLayerOrdering const& t = *this;
    // top is the highest sub-layer and at most 6, which both callers check before they get here.
    // Within a round the order matters too: the reorder count is bounded by the buffering value
    // just read for the same sub-layer.
    for (size_t i = presentFlag ? 0 : top; i <= top; ++i) {
        t.maxDecPicBufferingMinus1[i] = TARNEL_READ_UE(uint8_t, reader, 15, t.decPicBufferingRefused);
        t.maxNumReorderPics[i] = TARNEL_READ_UE(uint8_t, reader, t.maxDecPicBufferingMinus1[i], t.reorderRefused);
        t.maxLatencyIncreasePlus1[i] = reader.GetUEGolomb();
    }
    // With top 2 and the flag clear, entry 2 alone was read, and entries 0 and 1 are filled from
    // it here. Code that looks up a lower sub-layer thus need not know whether it was coded.
    if (!presentFlag) {
        for (size_t i = 0; i < top; ++i) {
            t.maxDecPicBufferingMinus1[i] = t.maxDecPicBufferingMinus1[top];
            t.maxNumReorderPics[i] = t.maxNumReorderPics[top];
            t.maxLatencyIncreasePlus1[i] = t.maxLatencyIncreasePlus1[top];
        }
    }
}

using VpsList = Detail::ParameterSetList<HEVC_VPS, &HEVC_VPS::vps_video_parameter_set_id>;
using SpsList = Detail::ParameterSetList<HEVC_SPS, &HEVC_SPS::sps_seq_parameter_set_id>;
using PpsList = Detail::ParameterSetList<HEVC_PPS, &HEVC_PPS::pps_pic_parameter_set_id>;

} // namespace

// --- profile, tier and level ---------------------------------------------

void HEVC_PTLEntry::Decode(BitsReader& reader) {
    // Exactly what this method consumes: 8 bits of profile, 32 compatibility flags, 4 source
    // flags, 43 bits that depend on the profile and 1 last bit. The one test at the start also
    // covers the reads below that look ahead by position. The level is not part of it;
    // HEVC_PTL::Decode reads that.
    TARNEL_REQUIRE(reader.BitsLeft() >= 88, "PTL information too short");
    profile_space = static_cast<uint8_t>(Bits(reader, 2));
    tier_flag = Flag(reader);
    profile_idc = static_cast<uint8_t>(Bits(reader, 5));

    // Looks at the 32 bits without consuming them, to keep them as bytes for the hvcC record. The
    // loop after this one reads the same bits again as single flags.
    uint32_t const compatibility = reader.ShowBits<uint32_t>(32);
    for (size_t i = 0; i < 4; ++i)
        profile_compatibility_bytes[i] = static_cast<uint8_t>(compatibility >> (24 - 8 * i));
    for (size_t j = 0; j < 32; ++j) {
        profile_compatibility_flag[j] = Flag(reader);
        // A stream with profile_idc 0 gets the lowest compatible profile from 1 upwards: with
        // flags 2 and 3 set it becomes 2, after which the condition fails for flag 3.
        if (profile_idc == 0 && j >= 1 && profile_compatibility_flag[j])
            profile_idc = static_cast<uint8_t>(j);
    }

    // Saves the next 48 bits verbatim, including reserved bits that the field-by-field reading
    // below drops. ShowBitAt takes a position from the start of the data and consumes nothing, so
    // the flags are still there to be read. The array is cleared first because the bits are ORed
    // in.
    size_t const position = reader.SizeInBits() - reader.BitsLeft();
    constraint_bytes = {};
    for (size_t b = 0; b < 48; ++b)
        constraint_bytes[b / 8] |= static_cast<uint8_t>(reader.ShowBitAt(position + b) << (7 - b % 8));

    progressive_source_flag = Flag(reader);
    interlaced_source_flag = Flag(reader);
    non_packed_constraint_flag = Flag(reader);
    frame_only_constraint_flag = Flag(reader);
    // Whichever branch is taken consumes 43 bits: 9 + 1 + 33, 9 + 34, 7 + 1 + 35 or 43 skipped. A
    // change in one of them must keep that sum, or the last flag and the level behind it are read
    // from the wrong place.
    if (HasProfile(*this, {4, 5, 6, 7, 8, 9, 10, 11})) {
        max_12bit_constraint_flag = Flag(reader);
        max_10bit_constraint_flag = Flag(reader);
        max_8bit_constraint_flag = Flag(reader);
        max_422chroma_constraint_flag = Flag(reader);
        max_420chroma_constraint_flag = Flag(reader);
        max_monochrome_constraint_flag = Flag(reader);
        intra_constraint_flag = Flag(reader);
        one_picture_only_constraint_flag = Flag(reader);
        lower_bit_rate_constraint_flag = Flag(reader);
        if (HasProfile(*this, {5, 9, 10, 11})) {
            max_14bit_constraint_flag = Flag(reader);
            reader.SkipBits(33);
        } else {
            reader.SkipBits(34);
        }
    } else if (HasProfile(*this, {2})) {
        reader.SkipBits(7);
        one_picture_only_constraint_flag = Flag(reader);
        reader.SkipBits(35);
    } else {
        reader.SkipBits(43);
    }
    // The last bit means inbld_flag for these profiles and is reserved for the others. It has to
    // be consumed either way to end on a byte boundary.
    if (HasProfile(*this, {1, 2, 3, 4, 5, 9, 11}))
        inbld_flag = Flag(reader);
    else
        reader.SkipBits(1);
}

void HEVC_PTLEntry::Append(H26xBitstreamBuilder& builder) const {
    // Writes the 88 bits that Decode reads, from the single fields. The saved compatibility and
    // constraint bytes are not consulted, so changing those alone has no effect on the output, and
    // reserved bits come out as zero.
    builder.AppendU64(profile_space, 2);
    builder.AppendBit(tier_flag);
    builder.AppendU64(profile_idc, 5);
    for (uint8_t flag : profile_compatibility_flag)
        builder.AppendBit(flag);
    builder.AppendBit(progressive_source_flag);
    builder.AppendBit(interlaced_source_flag);
    builder.AppendBit(non_packed_constraint_flag);
    builder.AppendBit(frame_only_constraint_flag);
    if (HasProfile(*this, {4, 5, 6, 7, 8, 9, 10, 11})) {
        builder.AppendBit(max_12bit_constraint_flag);
        builder.AppendBit(max_10bit_constraint_flag);
        builder.AppendBit(max_8bit_constraint_flag);
        builder.AppendBit(max_422chroma_constraint_flag);
        builder.AppendBit(max_420chroma_constraint_flag);
        builder.AppendBit(max_monochrome_constraint_flag);
        builder.AppendBit(intra_constraint_flag);
        builder.AppendBit(one_picture_only_constraint_flag);
        builder.AppendBit(lower_bit_rate_constraint_flag);
        if (HasProfile(*this, {5, 9, 10, 11})) {
            builder.AppendBit(max_14bit_constraint_flag);
            builder.AppendU64(0, 33);
        } else {
            builder.AppendU64(0, 34);
        }
    } else if (HasProfile(*this, {2})) {
        builder.AppendU64(0, 7);
        builder.AppendBit(one_picture_only_constraint_flag);
        builder.AppendU64(0, 35);
    } else {
        builder.AppendU64(0, 43);
    }
    // Masked with the profile test, so a flag left set in the record is written as 0 where the bit
    // is reserved.
    builder.AppendBit(HasProfile(*this, {1, 2, 3, 4, 5, 9, 11}) && inbld_flag);
}

void HEVC_PTL::Decode(BitsReader& reader, uint8_t maxNumSubLayersMinus1) {
    general.Decode(reader);
    // The level takes 8 bits. With sub-layers, eight pairs of presence flags follow it, 16 bits
    // more, whatever the number of sub-layers is.
    TARNEL_REQUIRE(reader.BitsLeft() >= (maxNumSubLayersMinus1 > 0 ? 24u : 8u), "PTL information too short");
    general.level_idc = static_cast<uint8_t>(Bits(reader, 8));
    if (maxNumSubLayersMinus1 == 0)
        return;
    for (size_t i = 0; i < maxNumSubLayersMinus1; ++i) {
        sub_layer_profile_present_flag[i] = Flag(reader);
        sub_layer_level_present_flag[i] = Flag(reader);
    }
    // Pads the flags to eight pairs: for two lower sub-layers 4 bits were read and 12 are skipped
    // here. The flags of the sub-layers stand together in front of the first sub-layer's data,
    // which is why a second loop is needed.
    reader.SkipBits(2 * (8 - size_t{maxNumSubLayersMinus1}));
    for (size_t i = 0; i < maxNumSubLayersMinus1; ++i) {
        if (sub_layer_profile_present_flag[i])
            sub_layer[i].Decode(reader);
        if (sub_layer_level_present_flag[i])
            sub_layer[i].level_idc = static_cast<uint8_t>(Bits(reader, 8));
    }
}

void HEVC_PTL::Append(H26xBitstreamBuilder& builder, uint8_t maxNumSubLayersMinus1) const {
    // maxNumSubLayersMinus1 must be the number written into the surrounding set, since a decoder
    // derives from it how many flag pairs to read and how many to skip.
    general.Append(builder);
    builder.AppendU64(general.level_idc, 8);
    if (maxNumSubLayersMinus1 == 0)
        return;
    for (size_t i = 0; i < maxNumSubLayersMinus1; ++i) {
        builder.AppendBit(sub_layer_profile_present_flag[i]);
        builder.AppendBit(sub_layer_level_present_flag[i]);
    }
    builder.AppendU64(0, 2 * (8 - size_t{maxNumSubLayersMinus1}));
    for (size_t i = 0; i < maxNumSubLayersMinus1; ++i) {
        if (sub_layer_profile_present_flag[i])
            sub_layer[i].Append(builder);
        if (sub_layer_level_present_flag[i])
            builder.AppendU64(sub_layer[i].level_idc, 8);
    }
}

// --- HRD -----------------------------------------------------------------

void HEVC_SubLayerHRD::Decode(BitsReader& reader, uint8_t cpbCntMinus1, bool subPicHrdParamsPresentFlag) {
    // The count is stored minus one, so 0 still reads one CPB. HEVC_HRD::Decode has limited it to
    // 31. The sub-picture pair stands between the normal values and cbr_flag, so a wrong flag from
    // the caller would misread the rest of the loop.
    for (size_t k = 0; k <= cpbCntMinus1; ++k) {
        bit_rate_value_minus1[k] = reader.GetUEGolomb();
        cpb_size_value_minus1[k] = reader.GetUEGolomb();
        if (subPicHrdParamsPresentFlag) {
            cpb_size_du_value_minus1[k] = reader.GetUEGolomb();
            bit_rate_du_value_minus1[k] = reader.GetUEGolomb();
        }
        cbr_flag[k] = Flag(reader);
    }
}

void HEVC_SubLayerHRD::Append(H26xBitstreamBuilder& builder, uint8_t cpbCntMinus1,
                              bool subPicHrdParamsPresentFlag) const {
    // A record filled by hand may claim more CPBs than it holds.
    TARNEL_REQUIRE(cpbCntMinus1 <= 31, "cpb_cnt_minus1 out of range");
    for (size_t k = 0; k <= cpbCntMinus1; ++k) {
        builder.AppendUE(bit_rate_value_minus1[k]);
        builder.AppendUE(cpb_size_value_minus1[k]);
        if (subPicHrdParamsPresentFlag) {
            builder.AppendUE(cpb_size_du_value_minus1[k]);
            builder.AppendUE(bit_rate_du_value_minus1[k]);
        }
        builder.AppendBit(cbr_flag[k]);
    }
}

void HEVC_HRD::Decode(BitsReader& reader, bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1,
                      HEVC_HRD const* commonInfFrom) {
    // The common part has three sources: this entry's own bits, the entry passed in, or, with
    // neither, inferred lengths of 23 that stand for 24-bit fields. The sub-layer loop below
    // depends on the present flags set here, because they decide which sub-layer tables are in the
    // stream.
    if (commonInfPresentFlag) {
        nal_hrd_parameters_present_flag = Flag(reader);
        vcl_hrd_parameters_present_flag = Flag(reader);
        if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
            sub_pic_hrd_params_present_flag = Flag(reader);
            if (sub_pic_hrd_params_present_flag) {
                tick_divisor_minus2 = static_cast<uint8_t>(Bits(reader, 8));
                du_cpb_removal_delay_increment_length_minus1 = static_cast<uint8_t>(Bits(reader, 5));
                sub_pic_cpb_params_in_pic_timing_sei_flag = Flag(reader);
                dpb_output_delay_du_length_minus1 = static_cast<uint8_t>(Bits(reader, 5));
            }
            bit_rate_scale = static_cast<uint8_t>(Bits(reader, 4));
            cpb_size_scale = static_cast<uint8_t>(Bits(reader, 4));
            // cpb_size_du_scale is coded between the two scales and the delay lengths, so the
            // sub-picture flag has to be tested a second time here.
            if (sub_pic_hrd_params_present_flag)
                cpb_size_du_scale = static_cast<uint8_t>(Bits(reader, 4));
            initial_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(Bits(reader, 5));
            au_cpb_removal_delay_length_minus1 = static_cast<uint8_t>(Bits(reader, 5));
            dpb_output_delay_length_minus1 = static_cast<uint8_t>(Bits(reader, 5));
        }
    } else if (commonInfFrom) {
        // Copying makes this entry complete. The next entry can in turn inherit from it, even when
        // it had no common information of its own.
        nal_hrd_parameters_present_flag = commonInfFrom->nal_hrd_parameters_present_flag;
        vcl_hrd_parameters_present_flag = commonInfFrom->vcl_hrd_parameters_present_flag;
        sub_pic_hrd_params_present_flag = commonInfFrom->sub_pic_hrd_params_present_flag;
        tick_divisor_minus2 = commonInfFrom->tick_divisor_minus2;
        du_cpb_removal_delay_increment_length_minus1 = commonInfFrom->du_cpb_removal_delay_increment_length_minus1;
        sub_pic_cpb_params_in_pic_timing_sei_flag = commonInfFrom->sub_pic_cpb_params_in_pic_timing_sei_flag;
        dpb_output_delay_du_length_minus1 = commonInfFrom->dpb_output_delay_du_length_minus1;
        bit_rate_scale = commonInfFrom->bit_rate_scale;
        cpb_size_scale = commonInfFrom->cpb_size_scale;
        cpb_size_du_scale = commonInfFrom->cpb_size_du_scale;
        initial_cpb_removal_delay_length_minus1 = commonInfFrom->initial_cpb_removal_delay_length_minus1;
        au_cpb_removal_delay_length_minus1 = commonInfFrom->au_cpb_removal_delay_length_minus1;
        dpb_output_delay_length_minus1 = commonInfFrom->dpb_output_delay_length_minus1;
    } else {
        sub_pic_hrd_params_present_flag = 0;
        initial_cpb_removal_delay_length_minus1 = 23;
        au_cpb_removal_delay_length_minus1 = 23;
        dpb_output_delay_length_minus1 = 23;
    }

    for (size_t i = 0; i <= maxNumSubLayersMinus1; ++i) {
        fixed_pic_rate_general_flag[i] = Flag(reader);
        // A rate that is fixed in general is also fixed within the sequence, so the second flag is
        // not coded then and is set to 1. The reader must not be touched in that case.
        fixed_pic_rate_within_cvs_flag[i] = fixed_pic_rate_general_flag[i] ? uint8_t{1} : Flag(reader);
        // Either a duration or the low-delay flag is coded. A low-delay sub-layer in turn has no
        // CPB count; the inferred 0 still means one CPB for the tables that follow.
        if (fixed_pic_rate_within_cvs_flag[i]) {
            elemental_duration_in_tc_minus1[i] = static_cast<uint16_t>(reader.GetUEGolomb());
            low_delay_hrd_flag[i] = 0;
        } else {
            low_delay_hrd_flag[i] = Flag(reader);
        }
        if (!low_delay_hrd_flag[i]) {
            cpb_cnt_minus1[i] = TARNEL_READ_UE(uint8_t, reader, 31, "cpb_cnt_minus1 out of range");
        } else {
            cpb_cnt_minus1[i] = 0;
        }
        if (nal_hrd_parameters_present_flag)
            nal_sub_layer_hrd_parameters[i].Decode(reader, cpb_cnt_minus1[i], sub_pic_hrd_params_present_flag);
        if (vcl_hrd_parameters_present_flag)
            vcl_sub_layer_hrd_parameters[i].Decode(reader, cpb_cnt_minus1[i], sub_pic_hrd_params_present_flag);
    }
}

void HEVC_HRD::Append(H26xBitstreamBuilder& builder, bool commonInfPresentFlag,
                      uint8_t maxNumSubLayersMinus1) const {
    // Without the flag nothing of the common part is written, yet the loop below still follows
    // this record's own present flags. They must therefore equal those of the entry from which a
    // decoder will inherit.
    if (commonInfPresentFlag) {
        builder.AppendBit(nal_hrd_parameters_present_flag);
        builder.AppendBit(vcl_hrd_parameters_present_flag);
        if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag) {
            builder.AppendBit(sub_pic_hrd_params_present_flag);
            if (sub_pic_hrd_params_present_flag) {
                builder.AppendU64(tick_divisor_minus2, 8);
                builder.AppendU64(du_cpb_removal_delay_increment_length_minus1, 5);
                builder.AppendBit(sub_pic_cpb_params_in_pic_timing_sei_flag);
                builder.AppendU64(dpb_output_delay_du_length_minus1, 5);
            }
            builder.AppendU64(bit_rate_scale, 4);
            builder.AppendU64(cpb_size_scale, 4);
            if (sub_pic_hrd_params_present_flag)
                builder.AppendU64(cpb_size_du_scale, 4);
            builder.AppendU64(initial_cpb_removal_delay_length_minus1, 5);
            builder.AppendU64(au_cpb_removal_delay_length_minus1, 5);
            builder.AppendU64(dpb_output_delay_length_minus1, 5);
        }
    }
    for (size_t i = 0; i <= maxNumSubLayersMinus1; ++i) {
        builder.AppendBit(fixed_pic_rate_general_flag[i]);
        // The branches below test the stored fields, so a record filled by hand has to hold what
        // Decode would infer: the second flag is 1 when the general one is, low_delay_hrd_flag is
        // 0 when the rate is fixed, and cpb_cnt_minus1 is 0 with low delay.
        if (!fixed_pic_rate_general_flag[i])
            builder.AppendBit(fixed_pic_rate_within_cvs_flag[i]);
        if (fixed_pic_rate_within_cvs_flag[i])
            builder.AppendUE(elemental_duration_in_tc_minus1[i]);
        else
            builder.AppendBit(low_delay_hrd_flag[i]);
        if (!low_delay_hrd_flag[i])
            builder.AppendUE(cpb_cnt_minus1[i]);
        if (nal_hrd_parameters_present_flag)
            nal_sub_layer_hrd_parameters[i].Append(builder, cpb_cnt_minus1[i], sub_pic_hrd_params_present_flag);
        if (vcl_hrd_parameters_present_flag)
            vcl_sub_layer_hrd_parameters[i].Append(builder, cpb_cnt_minus1[i], sub_pic_hrd_params_present_flag);
    }
}

// --- VUI -----------------------------------------------------------------

void HEVC_VUI::Decode(BitsReader& reader, uint8_t sps_max_sub_layers_minus1) {
    common.Decode(reader);
    neutral_chroma_indication_flag = Flag(reader);
    field_seq_flag = Flag(reader);
    frame_field_info_present_flag = Flag(reader);

    // Saved at the bit where the display window starts, with the common part already decoded, so
    // that a second attempt can begin exactly here. The record is needed as well as the reader,
    // because the first attempt may fill fields that the second one does not reach.
    HEVC_VUI const backup = *this;
    BitsReader const readerBackup = reader;

    // A 1 followed by twenty 0 bits would be a window whose four offsets are
    // all 0 read as ten-bit codes: an encoder that left the flag out.
    if (reader.BitsLeft() >= 68 && reader.ShowBits<uint32_t>(21) == 0x100000) {
        // The bit is not consumed in this branch. The same 1 is read next as
        // vui_timing_info_present_flag, and the twenty zeros become the top bits of
        // vui_num_units_in_tick, which fits tick values below 4096 such as 1001.
        default_display_window_flag = 0;
        LOG(WARNING) << "Invalid default display window";
    } else {
        default_display_window_flag = Flag(reader);
        if (default_display_window_flag) {
            def_disp_win_left_offset = static_cast<uint16_t>(reader.GetUEGolomb());
            def_disp_win_right_offset = static_cast<uint16_t>(reader.GetUEGolomb());
            def_disp_win_top_offset = static_cast<uint16_t>(reader.GetUEGolomb());
            def_disp_win_bottom_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        }
    }

    // From vui_timing_info_present_flag to the end. On the first attempt a
    // VUI that runs short asks for the second one (false).
    auto const decodeRest = [&](bool firstAttempt) {
        vui_timing_info_present_flag = Flag(reader);
        if (vui_timing_info_present_flag) {
            // Two 32-bit numbers and at least two flags follow, 66 bits in all. Asking before they
            // are read lets the first attempt give up quietly.
            if (firstAttempt && reader.BitsLeft() < 66)
                return false;
            vui_num_units_in_tick = Bits(reader, 32);
            vui_time_scale = Bits(reader, 32);
            vui_poc_proportional_to_timing_flag = Flag(reader);
            if (vui_poc_proportional_to_timing_flag)
                vui_num_ticks_poc_diff_one_minus1 = reader.GetUEGolomb();
            vui_hrd_parameters_present_flag = Flag(reader);
            if (vui_hrd_parameters_present_flag)
                hrd_parameters.Decode(reader, true, sps_max_sub_layers_minus1);
        }
        bitstream_restriction_flag = Flag(reader);
        if (bitstream_restriction_flag) {
            // Three flags and five Exp-Golomb codes of at least one bit each cannot take fewer
            // than 8 bits.
            if (firstAttempt && reader.BitsLeft() < 8)
                return false;
            tiles_fixed_structure_flag = Flag(reader);
            motion_vectors_over_pic_boundaries_flag = Flag(reader);
            restricted_ref_pic_lists_flag = Flag(reader);
            min_spatial_segmentation_idc = static_cast<uint16_t>(reader.GetUEGolomb());
            max_bytes_per_pic_denom = static_cast<uint8_t>(reader.GetUEGolomb());
            max_bits_per_min_cu_denom = static_cast<uint8_t>(reader.GetUEGolomb());
            log2_max_mv_length_horizontal = static_cast<uint8_t>(reader.GetUEGolomb());
            log2_max_mv_length_vertical = static_cast<uint8_t>(reader.GetUEGolomb());
        }
        // The SPS still has its extension flag to read after the VUI, so a first attempt that ends
        // exactly at the last bit has taken too much and counts as failed.
        return !(firstAttempt && reader.BitsLeft() == 0);
    };

    if (decodeRest(true))
        return;
    // The second attempt leaves the window out: the bit first taken for
    // default_display_window_flag is now read as vui_timing_info_present_flag. The lambda refers
    // to this record and this reader, so restoring both in place is enough for it to start over.
    // With false it has no way to ask for another attempt, so its result is not needed.
    LOG(WARNING) << "Invalid default display window";
    *this = backup;
    reader = readerBackup;
    decodeRest(false);
}

void HEVC_VUI::Append(H26xBitstreamBuilder& builder, uint8_t sps_max_sub_layers_minus1) const {
    // Writes the fields as Decode settled them. Where Decode found the window flag left out, an
    // explicit 0 is written for it, which makes the VUI one bit longer than the one that was read.
    common.Append(builder);
    builder.AppendBit(neutral_chroma_indication_flag);
    builder.AppendBit(field_seq_flag);
    builder.AppendBit(frame_field_info_present_flag);
    builder.AppendBit(default_display_window_flag);
    if (default_display_window_flag) {
        builder.AppendUE(def_disp_win_left_offset);
        builder.AppendUE(def_disp_win_right_offset);
        builder.AppendUE(def_disp_win_top_offset);
        builder.AppendUE(def_disp_win_bottom_offset);
    }
    builder.AppendBit(vui_timing_info_present_flag);
    if (vui_timing_info_present_flag) {
        builder.AppendU64(vui_num_units_in_tick, 32);
        builder.AppendU64(vui_time_scale, 32);
        builder.AppendBit(vui_poc_proportional_to_timing_flag);
        if (vui_poc_proportional_to_timing_flag)
            builder.AppendUE(vui_num_ticks_poc_diff_one_minus1);
        builder.AppendBit(vui_hrd_parameters_present_flag);
        // The HRD is nested in the timing information: without vui_timing_info_present_flag
        // neither its flag nor its contents are written. It is coded here with its common part, as
        // Decode expects.
        if (vui_hrd_parameters_present_flag)
            hrd_parameters.Append(builder, true, sps_max_sub_layers_minus1);
    }
    builder.AppendBit(bitstream_restriction_flag);
    if (bitstream_restriction_flag) {
        builder.AppendBit(tiles_fixed_structure_flag);
        builder.AppendBit(motion_vectors_over_pic_boundaries_flag);
        builder.AppendBit(restricted_ref_pic_lists_flag);
        builder.AppendUE(min_spatial_segmentation_idc);
        builder.AppendUE(max_bytes_per_pic_denom);
        builder.AppendUE(max_bits_per_min_cu_denom);
        builder.AppendUE(log2_max_mv_length_horizontal);
        builder.AppendUE(log2_max_mv_length_vertical);
    }
}

// --- VPS -----------------------------------------------------------------

void HEVC_VPS::Decode(NALU const& unit) {
    *this = HEVC_VPS();
    // The record has just been reset, so fields behind an absent flag hold their defaults and not
    // the values of a unit decoded earlier. A refusal further down leaves a partly filled record,
    // which must not be used.
    BitsReader reader = RbspReader(unit);
    TARNEL_REQUIRE(ReadNalHeader(reader) == HEVC::NalType::Vps, "NALU is not a VPS");

    vps_video_parameter_set_id = static_cast<uint8_t>(Bits(reader, 4));
    vps_base_layer_internal_flag = Flag(reader);
    vps_base_layer_available_flag = Flag(reader);
    uint32_t const maxLayers = Bits(reader, 6);
    // The highest value of this field and of the sub-layer field below is refused. For sub-layers
    // this leaves 0 to 6, which matches the seven entries of the ordering tables.
    TARNEL_REQUIRE(maxLayers != 63, "vps_max_layers_minus1 out of range");
    vps_max_layers_minus1 = static_cast<uint8_t>(maxLayers);
    uint32_t const maxSubLayers = Bits(reader, 3);
    TARNEL_REQUIRE(maxSubLayers != 7, "vps_max_sub_layers_minus1 out of range");
    vps_max_sub_layers_minus1 = static_cast<uint8_t>(maxSubLayers);
    vps_temporal_id_nesting_flag = Flag(reader);
    // Sixteen fixed one bits stand in front of the profile data, and a unit that has something
    // else here is refused before that data is read.
    TARNEL_REQUIRE(Bits(reader, 16) == 0xFFFF, "vps_reserved_ffff_16bits is not 0xffff");

    profile_tier_level.Decode(reader, vps_max_sub_layers_minus1);

    vps_sub_layer_ordering_info_present_flag = Flag(reader);
    SubLayerOrdering{vps_max_dec_pic_buffering_minus1, vps_max_num_reorder_pics, vps_max_latency_increase_plus1,
                     "vps_max_dec_pic_buffering_minus1 out of range", "vps_max_num_reorder_pics out of range"}
        .Decode(reader, vps_sub_layer_ordering_info_present_flag, vps_max_sub_layers_minus1);

    uint32_t const maxLayerId = Bits(reader, 6);
    TARNEL_REQUIRE(maxLayerId != 63, "vps_max_layer_id out of range");
    vps_max_layer_id = static_cast<uint8_t>(maxLayerId);
    uint32_t const numLayerSetsMinus1 =
        TARNEL_READ_UE(uint32_t, reader, 1023, "vps_num_layer_sets_minus1 out of range");
    vps_num_layer_sets_minus1 = static_cast<uint16_t>(numLayerSetsMinus1);
    // One bit per layer and coded set must still be in the unit. Testing this before the resize
    // keeps a short unit with a large count from allocating the list. With vps_max_layer_id 1 and
    // two coded sets, 4 bits are needed.
    TARNEL_REQUIRE((uint64_t{maxLayerId} + 1) * numLayerSetsMinus1 <= reader.BitsLeft(),
                   "too many layer_id_included_flags");
    layer_sets.resize(size_t{numLayerSetsMinus1} + 1);
    for (size_t i = 1; i <= numLayerSetsMinus1; ++i)
        for (size_t j = 0; j <= maxLayerId; ++j)
            layer_sets[i].layer_id_included_flag[j] = Flag(reader);
    // Set 0 is not coded and consists of the base layer alone. That is why the loop above starts
    // at 1 although the list has numLayerSetsMinus1 + 1 entries.
    layer_sets[0].layer_id_included_flag[0] = 1;

    vps_timing_info_present_flag = Flag(reader);
    hrd_parameters.clear();
    if (vps_timing_info_present_flag) {
        vps_num_units_in_tick = Bits(reader, 32);
        vps_time_scale = Bits(reader, 32);
        vps_poc_proportional_to_timing_flag = Flag(reader);
        if (vps_poc_proportional_to_timing_flag)
            vps_num_ticks_poc_diff_one_minus1 = reader.GetUEGolomb();
        // numLayerSetsMinus1 is at most 1023: the limit cannot wrap.
        uint32_t const numHrd =
            TARNEL_READ_UE(uint32_t, reader, numLayerSetsMinus1 + 1, "vps_num_hrd_parameters out of range");
        vps_num_hrd_parameters = static_cast<uint16_t>(numHrd);
        // Entries are added as they are read, so a count that the unit cannot
        // back ends in "End of stream" before it costs memory.
        for (size_t i = 0; i < numHrd; ++i) {
            hrd_layer_set_idx[i] = static_cast<uint16_t>(reader.GetUEGolomb());
            // The first entry has nothing to inherit from, so its flag is not coded and is set to
            // 1. This also keeps the index i - 1 below from being used for entry 0.
            cprms_present_flag[i] = i == 0 ? uint8_t{1} : Flag(reader);
            // The entry is added before the address of the previous one is taken, because growing
            // the list may move its entries. The reference itself is valid until the next round
            // adds another.
            HEVC_HRD& hrd = hrd_parameters.emplace_back();
            // Without its own common information an entry has that of the
            // entry before it.
            hrd.Decode(reader, cprms_present_flag[i], vps_max_sub_layers_minus1,
                       cprms_present_flag[i] ? nullptr : &hrd_parameters[i - 1]);
        }
    }
    vps_extension_flag = Flag(reader);
}

uint32_t HEVC_VPS::GetMaxNumReorderPics() const {
    // The highest sub-layer's value applies when the whole stream is decoded. The index is capped
    // at 6, the last table entry, which matters for records that did not come from Decode, and the
    // result is capped at 16.
    return std::min<uint32_t>(vps_max_num_reorder_pics[std::min<size_t>(vps_max_sub_layers_minus1, 6)], 16);
}

// --- short-term reference picture sets -----------------------------------

void HEVC_ShortTermRPS::Decode(BitsReader& reader, HEVC_SPS const& sps) {
    // The address of this object decides the syntax, so Decode must run on the set in its final
    // place: an element of sps.st_ref_pic_set has its own index, a slice header's set the index
    // after the last one. At index 0 there is no earlier set to predict from and the flag is not
    // coded; this also applies to a slice header's set when the SPS has none.
    RpsPlace const place = PlaceOf(this, sps);
    inter_ref_pic_set_prediction_flag = place.index != 0 ? Flag(reader) : uint8_t{0};

    if (!inter_ref_pic_set_prediction_flag) {
        // The counts are compared at full width, before they are narrowed and used as loop bounds.
        // A limit of 15 per side keeps them within the 16 entries that ValuesOf works with.
        uint32_t const negative = reader.GetUEGolomb();
        uint32_t const positive = reader.GetUEGolomb();
        TARNEL_REQUIRE(negative <= 15 && positive <= 15, "Too many refs in a short term RPS");
        num_negative_pics = static_cast<uint8_t>(negative);
        num_positive_pics = static_cast<uint8_t>(positive);
        for (size_t i = 0; i < negative; ++i) {
            uint32_t const delta = TARNEL_READ_UE(uint32_t, reader, 32767, "Invalid value of delta_poc_s0_minus1");
            delta_poc_s0_minus1[i] = static_cast<uint16_t>(delta);
            used_by_curr_pic_s0_flag[i] = Flag(reader);
        }
        for (size_t i = 0; i < positive; ++i) {
            delta_poc_s1_minus1[i] = TARNEL_READ_UE(uint16_t, reader, 32767, "Invalid value of delta_poc_s1_minus1");
            used_by_curr_pic_s1_flag[i] = Flag(reader);
        }
        return;
    }

    // Inside the SPS the reference is the set directly before this one. A slice header's set
    // counts back from the end instead: with 4 sets and a coded 1, the reference is set 4 - 2 = 2.
    // The sum in the check is taken in 64 bits, so the largest code cannot wrap to 0 and pass.
    size_t refIndex = place.index - 1;
    if (!place.inSps) {
        uint32_t const deltaIdx = reader.GetUEGolomb();
        TARNEL_REQUIRE(uint64_t{deltaIdx} + 1 <= sps.num_short_term_ref_pic_sets,
                       "Invalid value of delta_idx_minus1 in slice header RPS");
        delta_idx_minus1 = static_cast<uint8_t>(deltaIdx);
        refIndex = sps.num_short_term_ref_pic_sets - (size_t{deltaIdx} + 1);
    } else {
        delta_idx_minus1 = 0;
    }
    // The reference must be fully decoded by now. Its size may be 15 at most, because one more
    // flag pair, at index numDeltaPocs, belongs to the reference's own picture.
    HEVC_ShortTermRPS const& ref = sps.st_ref_pic_set[refIndex];
    size_t const numDeltaPocs = static_cast<uint8_t>(ref.num_negative_pics + ref.num_positive_pics);
    TARNEL_REQUIRE(numDeltaPocs <= 15, "num_delta_pocs out of range");

    delta_rps_sign = Flag(reader);
    uint32_t const absDelta = TARNEL_READ_UE(uint32_t, reader, 32767, "Invalid value of abs_delta_rps_minus1");
    abs_delta_rps_minus1 = static_cast<uint16_t>(absDelta);
    // A sign of 1 with abs_delta_rps_minus1 0 gives -1, a sign of 0 with 3 gives 4. The result
    // cannot be 0.
    int32_t const deltaRps = (1 - 2 * int32_t{delta_rps_sign}) * (static_cast<int32_t>(absDelta) + 1);

    size_t used = 0;
    // The flag pairs cover the reference's negative pictures, then its positive ones, then
    // deltaRps itself. A picture that is used by the current one is kept without a second flag; a
    // clear use_delta_flag drops the picture from the new set.
    for (size_t j = 0; j <= numDeltaPocs; ++j) {
        used_by_curr_pic_flag[j] = Flag(reader);
        use_delta_flag[j] = used_by_curr_pic_flag[j] ? uint8_t{1} : Flag(reader);
        used += use_delta_flag[j];
    }
    // A kept picture ends up in one list at most, so this limit, tested before the lists are
    // built, keeps n0 and n1 inside the 16-entry arrays below.
    TARNEL_REQUIRE(used <= 15, "Invalid stream: short-term ref pic set contains too many pictures");

    // 7-61 and 7-62: the reference's pictures moved by deltaRps, and deltaRps
    // itself, in decreasing and increasing distance.
    DeltaPocs const refValues = ValuesOf(ref);
    size_t const refNegative = ref.num_negative_pics;
    size_t const refPositive = ref.num_positive_pics;
    DeltaPocs values;
    std::array<uint8_t, 16> used0{}, used1{};
    size_t n0 = 0, n1 = 0;
    // Walks s1 backwards because its largest value lands closest to 0 once it has moved below.
    // With reference s0 {-1, -3}, s1 {2}, deltaRps -1 and every picture kept, 2 - 1 is not
    // negative and adds nothing, deltaRps adds -1, and the moved s0 adds -2 and -4: the new s0 is
    // {-1, -2, -4}.
    for (size_t j = refPositive; j-- > 0;) {
        int32_t const dPoc = refValues.s1[j] + deltaRps;
        // A sum of 0 would be the current picture itself and goes into neither list. The flags of
        // the reference's positive pictures begin at index refNegative.
        if (dPoc < 0 && use_delta_flag[refNegative + j]) {
            values.s0[n0] = dPoc;
            used0[n0++] = used_by_curr_pic_flag[refNegative + j];
        }
    }
    if (deltaRps < 0 && use_delta_flag[numDeltaPocs]) {
        values.s0[n0] = deltaRps;
        used0[n0++] = used_by_curr_pic_flag[numDeltaPocs];
    }
    for (size_t j = 0; j < refNegative; ++j) {
        int32_t const dPoc = refValues.s0[j] + deltaRps;
        if (dPoc < 0 && use_delta_flag[j]) {
            values.s0[n0] = dPoc;
            used0[n0++] = used_by_curr_pic_flag[j];
        }
    }
    // The positive list is the mirror image and has to rise. With deltaRps 4 and reference s0 {-1,
    // -3}, the backward walk gives 1 and then 3, deltaRps adds 4, and the moved s1 values, which
    // are larger still, come last.
    for (size_t j = refNegative; j-- > 0;) {
        int32_t const dPoc = refValues.s0[j] + deltaRps;
        if (dPoc > 0 && use_delta_flag[j]) {
            values.s1[n1] = dPoc;
            used1[n1++] = used_by_curr_pic_flag[j];
        }
    }
    if (deltaRps > 0 && use_delta_flag[numDeltaPocs]) {
        values.s1[n1] = deltaRps;
        used1[n1++] = used_by_curr_pic_flag[numDeltaPocs];
    }
    for (size_t j = 0; j < refPositive; ++j) {
        int32_t const dPoc = refValues.s1[j] + deltaRps;
        if (dPoc > 0 && use_delta_flag[refNegative + j]) {
            values.s1[n1] = dPoc;
            used1[n1++] = used_by_curr_pic_flag[refNegative + j];
        }
    }

    // Stores the result in the explicit form as well, so that ValuesOf and a later set predicted
    // from this one need not know how it was coded.
    num_negative_pics = static_cast<uint8_t>(n0);
    num_positive_pics = static_cast<uint8_t>(n1);
    for (size_t i = 0; i < n0; ++i) {
        // The reverse of ValuesOf: {-1, -2, -4} becomes the codes {0, 0, 1}. The values fall
        // strictly, so a step is at least 1 and taking off one more does not go below 0. This is
        // why the merge order above must be kept.
        delta_poc_s0_minus1[i] = static_cast<uint16_t>((i > 0 ? values.s0[i - 1] : 0) - values.s0[i] - 1);
        used_by_curr_pic_s0_flag[i] = used0[i];
    }
    for (size_t i = 0; i < n1; ++i) {
        delta_poc_s1_minus1[i] = static_cast<uint16_t>(values.s1[i] - (i > 0 ? values.s1[i - 1] : 0) - 1);
        used_by_curr_pic_s1_flag[i] = used1[i];
    }
}

void HEVC_ShortTermRPS::Append(H26xBitstreamBuilder& builder, HEVC_SPS const& sps) const {
    // As in Decode, the address selects the syntax. Call this on the set inside the SPS that is
    // being written, or on a slice header's set together with the SPS it refers to.
    RpsPlace const place = PlaceOf(this, sps);
    // At index 0 a prediction flag left in the record is ignored and the explicit lists are
    // written. Decode fills those lists for predicted sets too, so they are usable after a set has
    // moved to the front.
    bool const predicted = place.index != 0 && inter_ref_pic_set_prediction_flag;
    if (place.index != 0)
        builder.AppendBit(inter_ref_pic_set_prediction_flag);

    if (predicted) {
        size_t refIndex = place.index - 1;
        if (!place.inSps) {
            builder.AppendUE(delta_idx_minus1);
            TARNEL_REQUIRE(size_t{delta_idx_minus1} < sps.num_short_term_ref_pic_sets,
                           "Invalid value of delta_idx_minus1 in slice header RPS");
            refIndex = sps.num_short_term_ref_pic_sets - (size_t{delta_idx_minus1} + 1);
        }
        HEVC_ShortTermRPS const& ref = sps.st_ref_pic_set[refIndex];
        // The number of flag pairs comes from the reference and not from this set. If the
        // reference has been changed since decoding, the stored flags no longer match its
        // pictures, and a decoder would derive a different set.
        size_t const numDeltaPocs = static_cast<uint8_t>(ref.num_negative_pics + ref.num_positive_pics);
        TARNEL_REQUIRE(numDeltaPocs < 16, "num_delta_pocs out of range");
        builder.AppendBit(delta_rps_sign);
        builder.AppendUE(abs_delta_rps_minus1);
        for (size_t j = 0; j <= numDeltaPocs; ++j) {
            builder.AppendBit(used_by_curr_pic_flag[j]);
            if (!used_by_curr_pic_flag[j])
                builder.AppendBit(use_delta_flag[j]);
        }
        return;
    }

    builder.AppendUE(num_negative_pics);
    builder.AppendUE(num_positive_pics);
    // Guards the table accesses in the loops below. Decoded sets satisfy it; it matters for
    // records filled by hand.
    TARNEL_REQUIRE(num_negative_pics < 16 && num_positive_pics < 16, "Too many refs in a short term RPS");
    for (size_t i = 0; i < num_negative_pics; ++i) {
        builder.AppendUE(delta_poc_s0_minus1[i]);
        builder.AppendBit(used_by_curr_pic_s0_flag[i]);
    }
    for (size_t i = 0; i < num_positive_pics; ++i) {
        builder.AppendUE(delta_poc_s1_minus1[i]);
        builder.AppendBit(used_by_curr_pic_s1_flag[i]);
    }
}

// --- scaling lists ---------------------------------------------------------

void HEVC_ScalingList::Decode(BitsReader& reader) {
    for (size_t sizeId = 0; sizeId < 4; ++sizeId) {
        // sizeId 0 to 3 stand for 4x4, 8x8, 16x16 and 32x32 blocks. For the largest size just the
        // matrices 0 and 3 are coded, hence the step of 3.
        size_t const step = sizeId == 3 ? 3 : 1;
        for (size_t matrixId = 0; matrixId < 6; matrixId += step) {
            scaling_list_pred_mode_flag[sizeId][matrixId] = Flag(reader);
            if (!scaling_list_pred_mode_flag[sizeId][matrixId]) {
                // A predicted list names its reference by counting back in steps: matrix 3 of size
                // 3 may have 0 or 1, matrix 0 nothing but 0. The product is taken in 64 bits, so a
                // huge code cannot wrap and pass. The delta alone is stored; the coefficients are
                // not filled in from the reference here.
                uint32_t const delta = reader.GetUEGolomb();
                TARNEL_REQUIRE(uint64_t{delta} * step <= matrixId, "Invalid delta in scaling list data");
                scaling_list_pred_matrix_id_delta[sizeId][matrixId] = static_cast<uint8_t>(delta);
                continue;
            }
            if (sizeId > 1) {
                // The two larger sizes have a DC value of their own, stored at sizeId - 2. Adding
                // 8 to the permitted range gives 1 to 255.
                scaling_list_dc_coef_minus8[sizeId - 2][matrixId] =
                    TARNEL_READ_SE(int16_t, reader, -7, 247, "scaling_list_dc_coef_minus8 out of range");
            }
            // 16 coefficients for 4x4 and 64 for 8x8. The shift would give 256 and 1024 for the
            // larger sizes, whose lists are coded with 64 as well. The numbers are kept as coded
            // differences, which lets Append write them back unchanged.
            size_t const coefNum = std::min<size_t>(64, size_t{1} << (4 + 2 * sizeId));
            for (size_t i = 0; i < coefNum; ++i) {
                scaling_list_delta_coef[sizeId][matrixId][i] =
                    TARNEL_READ_SE(int8_t, reader, -128, 127, "scaling_list_delta_coeff out of range");
            }
        }
    }
}

void HEVC_ScalingList::Append(H26xBitstreamBuilder& builder) const {
    for (size_t sizeId = 0; sizeId < 4; ++sizeId) {
        // The step must match the one in Decode. For size 3 the entries between 0 and 3 and after
        // 3 are not written, whatever the record holds there.
        size_t const step = sizeId == 3 ? 3 : 1;
        for (size_t matrixId = 0; matrixId < 6; matrixId += step) {
            builder.AppendBit(scaling_list_pred_mode_flag[sizeId][matrixId]);
            if (!scaling_list_pred_mode_flag[sizeId][matrixId]) {
                builder.AppendUE(scaling_list_pred_matrix_id_delta[sizeId][matrixId]);
                continue;
            }
            if (sizeId > 1)
                builder.AppendSE(scaling_list_dc_coef_minus8[sizeId - 2][matrixId]);
            size_t const coefNum = std::min<size_t>(64, size_t{1} << (4 + 2 * sizeId));
            for (size_t i = 0; i < coefNum; ++i)
                builder.AppendSE(scaling_list_delta_coef[sizeId][matrixId][i]);
        }
    }
}

// --- SPS -----------------------------------------------------------------

void HEVC_SPS::Decode(NALU const& unit) {
    *this = HEVC_SPS();
    BitsReader reader = RbspReader(unit);
    TARNEL_REQUIRE(ReadNalHeader(reader) == HEVC::NalType::Sps, "NALU is not a SPS");

    // The VPS id is recorded without a lookup, as this Decode is given no store. An SPS can thus
    // be decoded before its VPS has arrived.
    sps_video_parameter_set_id = static_cast<uint8_t>(Bits(reader, 4));
    sps_max_sub_layers_minus1 = TARNEL_READ_U(uint8_t, reader, 3, 6, "sps_max_sub_layers_minus1 out of range");
    sps_temporal_id_nesting_flag = Flag(reader);
    profile_tier_level.Decode(reader, sps_max_sub_layers_minus1);

    sps_seq_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 15, "sps_seq_parameter_set_id out of range");
    chroma_format_idc = TARNEL_READ_UE(uint8_t, reader, 3, "chroma_format_idc out of range");
    // Coded for 4:4:4 video alone. When set, the palette code further down treats the picture as
    // having one component.
    if (chroma_format_idc == 3)
        separate_colour_plane_flag = Flag(reader);
    // The full values are held in locals because they can be checked no earlier than when the
    // minimum coding block size is known, several fields further on.
    uint32_t const width = reader.GetUEGolomb();
    uint32_t const height = reader.GetUEGolomb();
    pic_width_in_luma_samples = static_cast<uint16_t>(width);
    pic_height_in_luma_samples = static_cast<uint16_t>(height);
    conformance_window_flag = Flag(reader);
    // The offsets count chroma units and not luma samples; GetFrameSize converts them.
    if (conformance_window_flag) {
        conf_win_left_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        conf_win_right_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        conf_win_top_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        conf_win_bottom_offset = static_cast<uint16_t>(reader.GetUEGolomb());
    }

    uint32_t const lumaDepth = TARNEL_READ_UE(uint32_t, reader, 8, "bit_depth_luma_minus8 out of range");
    bit_depth_luma_minus8 = static_cast<uint8_t>(lumaDepth);
    uint32_t const chromaDepth = TARNEL_READ_UE(uint32_t, reader, 8, "bit_depth_chroma_minus8 out of range");
    bit_depth_chroma_minus8 = static_cast<uint8_t>(chromaDepth);
    // For monochrome video the chroma depth is still coded but need not agree with the luma depth.
    TARNEL_REQUIRE(chroma_format_idc == 0 || chromaDepth == lumaDepth, "Different chroma and luma bit depth");
    // A maximum of 12 means POC LSBs of at most 16 bits. The long-term entries further down are
    // read with this length into 16-bit fields.
    uint32_t const pocLsb =
        TARNEL_READ_UE(uint32_t, reader, 12, "log2_max_pic_order_cnt_lsb_minus4 out of range (0-12)");
    log2_max_pic_order_cnt_lsb_minus4 = static_cast<uint8_t>(pocLsb);

    sps_sub_layer_ordering_info_present_flag = Flag(reader);
    SubLayerOrdering{sps_max_dec_pic_buffering_minus1, sps_max_num_reorder_pics, sps_max_latency_increase_plus1,
                     "sps_max_dec_pic_buffering_minus1 out of range", "sps_max_num_reorder_pics out of range"}
        .Decode(reader, sps_sub_layer_ordering_info_present_flag, sps_max_sub_layers_minus1);

    // The limit of 27 keeps the shift below at 30 or less. The tree block check that follows is
    // stricter: it leaves neither this value nor the difference above 3.
    uint32_t const minCb = TARNEL_READ_UE(uint32_t, reader, 27, "log2_min_luma_coding_block_size_minus3 out of range");
    log2_min_luma_coding_block_size_minus3 = static_cast<uint8_t>(minCb);
    // The picture is a whole number of minimum coding blocks, at least one.
    uint64_t const minCbSize = uint64_t{1} << (minCb + 3);
    // A height of 1080 passes with 8-sample blocks (135 of them) but not with 16-sample blocks.
    // Such a stream codes 1088 and crops with the conformance window.
    TARNEL_REQUIRE(width != 0 && width % minCbSize == 0, "pic_width_in_luma_samples out of range");
    TARNEL_REQUIRE(height != 0 && height % minCbSize == 0, "pic_height_in_luma_samples out of range");
    uint32_t const diffCb =
        TARNEL_READ_UE(uint32_t, reader, 30, "log2_diff_max_min_luma_coding_block_size out of range");
    log2_diff_max_min_luma_coding_block_size = static_cast<uint8_t>(diffCb);
    // Coding tree blocks of 16 to 64 samples; the block sizes derived from
    // them are shifts and divisors further on.
    uint64_t const ctbLog2 = uint64_t{minCb} + 3 + diffCb;
    // With minCb 0 and diffCb 3 the sum is 6: tree blocks of 64x64 samples over coding blocks of
    // 8x8.
    TARNEL_REQUIRE(ctbLog2 >= 4 && ctbLog2 <= 6, "CtbLog2SizeY out of range");
    uint32_t const minTb = reader.GetUEGolomb();
    // The smallest transform block has to be smaller than the smallest coding block. With 8x8
    // coding blocks, minTb can be nothing but 0, which is 4x4. The comparison is made in 64 bits
    // because minTb has not been limited yet and the sum could wrap.
    TARNEL_REQUIRE(uint64_t{minTb} + 2 < uint64_t{minCb} + 3,
                   "Invalid value for log2_min_luma_transform_block_size_minus2");
    log2_min_luma_transform_block_size_minus2 = static_cast<uint8_t>(minTb);
    log2_diff_max_min_luma_transform_block_size =
        TARNEL_READ_UE(uint8_t, reader, 30, "log2_diff_max_min_luma_transform_block_size out of range");
    max_transform_hierarchy_depth_inter = static_cast<uint8_t>(reader.GetUEGolomb());
    max_transform_hierarchy_depth_intra = static_cast<uint8_t>(reader.GetUEGolomb());

    scaling_list_enabled_flag = Flag(reader);
    if (scaling_list_enabled_flag) {
        sps_scaling_list_data_present_flag = Flag(reader);
        if (sps_scaling_list_data_present_flag)
            scaling_list.Decode(reader);
    }

    amp_enabled_flag = Flag(reader);
    sample_adaptive_offset_enabled_flag = Flag(reader);
    pcm_enabled_flag = Flag(reader);
    if (pcm_enabled_flag) {
        uint32_t const pcmLuma = Bits(reader, 4);
        // PCM samples may not be deeper than the decoded ones: for 8-bit video the coded value is
        // at most 7. The same holds for chroma below.
        TARNEL_REQUIRE(pcmLuma + 1 <= lumaDepth + 8, "pcm_sample_bit_depth_luma_minus1 out of range");
        pcm_sample_bit_depth_luma_minus1 = static_cast<uint8_t>(pcmLuma);
        uint32_t const pcmChroma = Bits(reader, 4);
        TARNEL_REQUIRE(pcmChroma + 1 <= chromaDepth + 8, "pcm_sample_bit_depth_chroma_minus1 out of range");
        pcm_sample_bit_depth_chroma_minus1 = static_cast<uint8_t>(pcmChroma);
        log2_min_pcm_luma_coding_block_size_minus3 = static_cast<uint8_t>(reader.GetUEGolomb());
        log2_diff_max_min_pcm_luma_coding_block_size = static_cast<uint8_t>(reader.GetUEGolomb());
        pcm_loop_filter_disabled_flag = Flag(reader);
    }

    uint32_t const numSets = TARNEL_READ_UE(uint32_t, reader, 64, "Too many short term RPS");
    num_short_term_ref_pic_sets = static_cast<uint8_t>(numSets);
    // The sets must be decoded in ascending order and in place. Set i may be predicted from set i
    // - 1, and HEVC_ShortTermRPS::Decode finds i from its own address in this array.
    for (size_t i = 0; i < numSets; ++i)
        st_ref_pic_set[i].Decode(reader, *this);

    long_term_ref_pics_present_flag = Flag(reader);
    if (long_term_ref_pics_present_flag) {
        uint32_t const numLongTerm = TARNEL_READ_UE(uint32_t, reader, 32, "Too many long term ref pics");
        num_long_term_ref_pics_sps = static_cast<uint8_t>(numLongTerm);
        for (size_t i = 0; i < numLongTerm; ++i) {
            lt_ref_pic_poc_lsb_sps[i] = reader.GetBits<uint16_t>(pocLsb + 4);
            used_by_curr_pic_lt_sps_flag[i] = Flag(reader);
        }
    }

    sps_temporal_mvp_enabled_flag = Flag(reader);
    strong_intra_smoothing_enabled_flag = Flag(reader);
    vui_parameters_present_flag = Flag(reader);
    if (vui_parameters_present_flag)
        vui_parameters.Decode(reader, sps_max_sub_layers_minus1);

    sps_extension_present_flag = Flag(reader);
    if (!sps_extension_present_flag)
        return;
    // The flags stand together before the first payload, and the payloads follow in the order of
    // the flags. An extension that the record does not keep must therefore still be consumed if a
    // later one is to be found.
    sps_range_extension_flag = Flag(reader);
    sps_multilayer_extension_flag = Flag(reader);
    sps_3d_extension_flag = Flag(reader);
    sps_scc_extension_flag = Flag(reader);
    sps_extension_4bits = static_cast<uint8_t>(Bits(reader, 4));

    if (sps_range_extension_flag) {
        transform_skip_rotation_enabled_flag = Flag(reader);
        transform_skip_context_enabled_flag = Flag(reader);
        implicit_rdpcm_enabled_flag = Flag(reader);
        explicit_rdpcm_enabled_flag = Flag(reader);
        extended_precision_processing_flag = Flag(reader);
        intra_smoothing_disabled_flag = Flag(reader);
        high_precision_offsets_enabled_flag = Flag(reader);
        persistent_rice_adaptation_enabled_flag = Flag(reader);
        cabac_bypass_alignment_enabled_flag = Flag(reader);
    }
    // Consumed but not kept, which is why Append refuses an SPS with this flag.
    if (sps_multilayer_extension_flag)
        reader.SkipBits(1); // inter_view_mv_vert_constraint_flag
    if (sps_3d_extension_flag) {
        // sps_3d_extension(), read and dropped: d = 0, then d = 1.
        reader.SkipBits(2);
        // Two Exp-Golomb codes among the flags make the length of this extension variable, so it
        // cannot be passed with a single skip.
        reader.GetUEGolomb();
        reader.SkipBits(4);
        reader.SkipBits(3);
        reader.GetUEGolomb();
        reader.SkipBits(5);
    }
    if (!sps_scc_extension_flag)
        return;
    sps_curr_pic_ref_enabled_flag = Flag(reader);
    palette_mode_enabled_flag = Flag(reader);
    if (palette_mode_enabled_flag) {
        palette_max_size = static_cast<uint8_t>(reader.GetUEGolomb());
        delta_palette_max_predictor_size = static_cast<uint8_t>(reader.GetUEGolomb());
        sps_palette_predictor_initializers_present_flag = Flag(reader);
        if (sps_palette_predictor_initializers_present_flag) {
            // The number is coded minus one: 127 stands for 128 entries per component, and the
            // loop below runs up to and including count.
            uint32_t const count =
                TARNEL_READ_UE(uint32_t, reader, 127, "sps_num_palette_predictor_initializers out of range");
            sps_num_palette_predictor_initializers_minus1 = static_cast<uint8_t>(count);
            // Monochrome video and separately coded colour planes have one component, other
            // formats three.
            size_t const components = chroma_format_idc == 0 || separate_colour_plane_flag ? 1 : 3;
            for (size_t comp = 0; comp < components; ++comp) {
                // Depths were limited to 8 to 16 bits above, so an entry fits into 16 bits.
                // Component 0 is luma; the others use the chroma depth.
                size_t const bits = (comp == 0 ? lumaDepth : chromaDepth) + 8;
                for (size_t i = 0; i <= count; ++i)
                    sps_palette_predictor_initializer[comp][i] = reader.GetBits<uint16_t>(bits);
            }
        }
    }
    motion_vector_resolution_control_idc = static_cast<uint8_t>(Bits(reader, 2));
    intra_boundary_filtering_disabled_flag = Flag(reader);
}

void HEVC_SPS::Append(H26xBitstreamBuilder& builder) const {
    // The per-sub-layer tables hold seven entries; a record filled by hand
    // with more sub-layers cannot be written.
    TARNEL_REQUIRE(sps_max_sub_layers_minus1 <= 6, "sps_max_sub_layers_minus1 out of range");
    // The fields have to come out in the order and under the conditions of Decode. Apart from the
    // refusals in this method and its helpers the values are written as they stand, so a caller
    // that edits a record must keep it consistent.
    builder.BeginNALU(HEVC::NalType::Sps);
    builder.AppendU64(sps_video_parameter_set_id, 4);
    builder.AppendU64(sps_max_sub_layers_minus1, 3);
    builder.AppendBit(sps_temporal_id_nesting_flag);
    profile_tier_level.Append(builder, sps_max_sub_layers_minus1);

    builder.AppendUE(sps_seq_parameter_set_id);
    builder.AppendUE(chroma_format_idc);
    if (chroma_format_idc == 3)
        builder.AppendBit(separate_colour_plane_flag);
    builder.AppendUE(pic_width_in_luma_samples);
    builder.AppendUE(pic_height_in_luma_samples);
    builder.AppendBit(conformance_window_flag);
    if (conformance_window_flag) {
        builder.AppendUE(conf_win_left_offset);
        builder.AppendUE(conf_win_right_offset);
        builder.AppendUE(conf_win_top_offset);
        builder.AppendUE(conf_win_bottom_offset);
    }
    builder.AppendUE(bit_depth_luma_minus8);
    builder.AppendUE(bit_depth_chroma_minus8);
    builder.AppendUE(log2_max_pic_order_cnt_lsb_minus4);

    builder.AppendBit(sps_sub_layer_ordering_info_present_flag);
    size_t const top = sps_max_sub_layers_minus1;
    // With the flag clear a decoder copies the highest sub-layer's values to the lower ones, so
    // differing lower entries in the record do not reach the stream.
    for (size_t i = sps_sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
        builder.AppendUE(sps_max_dec_pic_buffering_minus1[i]);
        builder.AppendUE(sps_max_num_reorder_pics[i]);
        builder.AppendUE(sps_max_latency_increase_plus1[i]);
    }

    builder.AppendUE(log2_min_luma_coding_block_size_minus3);
    builder.AppendUE(log2_diff_max_min_luma_coding_block_size);
    builder.AppendUE(log2_min_luma_transform_block_size_minus2);
    builder.AppendUE(log2_diff_max_min_luma_transform_block_size);
    builder.AppendUE(max_transform_hierarchy_depth_inter);
    builder.AppendUE(max_transform_hierarchy_depth_intra);

    builder.AppendBit(scaling_list_enabled_flag);
    if (scaling_list_enabled_flag) {
        builder.AppendBit(sps_scaling_list_data_present_flag);
        if (sps_scaling_list_data_present_flag)
            scaling_list.Append(builder);
    }

    builder.AppendBit(amp_enabled_flag);
    builder.AppendBit(sample_adaptive_offset_enabled_flag);
    builder.AppendBit(pcm_enabled_flag);
    if (pcm_enabled_flag) {
        builder.AppendU64(pcm_sample_bit_depth_luma_minus1, 4);
        builder.AppendU64(pcm_sample_bit_depth_chroma_minus1, 4);
        builder.AppendUE(log2_min_pcm_luma_coding_block_size_minus3);
        builder.AppendUE(log2_diff_max_min_pcm_luma_coding_block_size);
        builder.AppendBit(pcm_loop_filter_disabled_flag);
    }

    builder.AppendUE(num_short_term_ref_pic_sets);
    // The sets are written from inside the array, because their address gives their index and with
    // it the syntax. The second condition keeps a count that is larger than the array from running
    // past its end.
    for (size_t i = 0; i < num_short_term_ref_pic_sets && i < st_ref_pic_set.size(); ++i)
        st_ref_pic_set[i].Append(builder, *this);

    builder.AppendBit(long_term_ref_pics_present_flag);
    if (long_term_ref_pics_present_flag) {
        builder.AppendUE(num_long_term_ref_pics_sps);
        for (size_t i = 0; i < num_long_term_ref_pics_sps && i < lt_ref_pic_poc_lsb_sps.size(); ++i) {
            // The width comes from log2_max_pic_order_cnt_lsb_minus4, for example 8 bits for a
            // value of 4. Changing that field also changes how these entries are written.
            builder.AppendU64(lt_ref_pic_poc_lsb_sps[i], size_t{log2_max_pic_order_cnt_lsb_minus4} + 4);
            builder.AppendBit(used_by_curr_pic_lt_sps_flag[i]);
        }
    }

    builder.AppendBit(sps_temporal_mvp_enabled_flag);
    builder.AppendBit(strong_intra_smoothing_enabled_flag);
    builder.AppendBit(vui_parameters_present_flag);
    if (vui_parameters_present_flag)
        vui_parameters.Append(builder, sps_max_sub_layers_minus1);

    builder.AppendBit(sps_extension_present_flag);
    if (sps_extension_present_flag) {
        builder.AppendBit(sps_range_extension_flag);
        builder.AppendBit(sps_multilayer_extension_flag);
        builder.AppendBit(sps_3d_extension_flag);
        builder.AppendBit(sps_scc_extension_flag);
        builder.AppendU64(sps_extension_4bits, 4);
        if (sps_range_extension_flag) {
            builder.AppendBit(transform_skip_rotation_enabled_flag);
            builder.AppendBit(transform_skip_context_enabled_flag);
            builder.AppendBit(implicit_rdpcm_enabled_flag);
            builder.AppendBit(explicit_rdpcm_enabled_flag);
            builder.AppendBit(extended_precision_processing_flag);
            builder.AppendBit(intra_smoothing_disabled_flag);
            builder.AppendBit(high_precision_offsets_enabled_flag);
            builder.AppendBit(persistent_rice_adaptation_enabled_flag);
            builder.AppendBit(cabac_bypass_alignment_enabled_flag);
        }
        // The record does not hold the contents of these two extensions, and leaving them out
        // would put the later fields in the wrong place. A decoded SPS that carried one can be
        // used but not written back.
        TARNEL_REQUIRE(!sps_multilayer_extension_flag,
                       "Support for sps_multilayer_extension_flag is not implemented");
        TARNEL_REQUIRE(!sps_3d_extension_flag, "Support for sps_3d_extension_flag is not implemented");
        if (sps_scc_extension_flag) {
            builder.AppendBit(sps_curr_pic_ref_enabled_flag);
            builder.AppendBit(palette_mode_enabled_flag);
            if (palette_mode_enabled_flag) {
                builder.AppendUE(palette_max_size);
                builder.AppendUE(delta_palette_max_predictor_size);
                builder.AppendBit(sps_palette_predictor_initializers_present_flag);
                if (sps_palette_predictor_initializers_present_flag) {
                    builder.AppendUE(sps_num_palette_predictor_initializers_minus1);
                    size_t const components = chroma_format_idc == 0 || separate_colour_plane_flag ? 1 : 3;
                    // The cap keeps the loop inside the table when a record filled by hand states
                    // more entries than it can hold.
                    size_t const count = std::min<size_t>(size_t{sps_num_palette_predictor_initializers_minus1} + 1,
                                                          sps_palette_predictor_initializer[0].size());
                    for (size_t comp = 0; comp < components; ++comp) {
                        size_t const bits = size_t{comp == 0 ? bit_depth_luma_minus8 : bit_depth_chroma_minus8} + 8;
                        for (size_t i = 0; i < count; ++i)
                            builder.AppendU64(sps_palette_predictor_initializer[comp][i], bits);
                    }
                }
            }
            builder.AppendU64(motion_vector_resolution_control_idc, 2);
            builder.AppendBit(intra_boundary_filtering_disabled_flag);
        }
        // Decode notes these four bits but reads none of the data they announce, so a set that has
        // them cannot be reproduced.
        TARNEL_REQUIRE(sps_extension_4bits == 0, "Support for sps_extension_4bits is not implemented");
    }
    builder.FinishNALU();
}

FrameSize HEVC_SPS::GetCodedSize() const {
    return FrameSize(pic_width_in_luma_samples, pic_height_in_luma_samples);
}

FrameSize HEVC_SPS::GetFrameSize() const {
    // A window offset stands for two luma samples both ways in 4:2:0, for two across and one down
    // in 4:2:2, and for one otherwise. A 4:2:0 picture of 1920x1088 with a bottom offset of 4 has
    // a height of 1088 - 4 * 2 = 1080.
    int64_t const subWidth = chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
    int64_t const subHeight = chroma_format_idc == 1 ? 2 : 1;
    // Signed 64-bit arithmetic makes offsets that are too large come out as negative, which the
    // test below catches, where unsigned arithmetic would wrap to a huge size.
    int64_t const width =
        int64_t{pic_width_in_luma_samples} - (int64_t{conf_win_left_offset} + conf_win_right_offset) * subWidth;
    int64_t const height =
        int64_t{pic_height_in_luma_samples} - (int64_t{conf_win_top_offset} + conf_win_bottom_offset) * subHeight;
    // A window that leaves no picture is no window.
    if (width <= 0 || height <= 0)
        return GetCodedSize();
    return FrameSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

ColorDescription HEVC_SPS::GetColorDescription() const {
    if (vui_parameters_present_flag)
        return vui_parameters.common.GetColorDescription();
    // The code 2 means unspecified for primaries, transfer and matrix alike, which is what a
    // stream without a VUI tells.
    return ColorDescription(2, 2, 2);
}

uint32_t HEVC_SPS::GetMaxNumReorderPics() const {
    // The same caps as for the VPS, applied to this set's own table.
    return std::min<uint32_t>(sps_max_num_reorder_pics[std::min<size_t>(sps_max_sub_layers_minus1, 6)], 16);
}

void HEVC_SPS::SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace) {
    // Append writes the VUI just when this flag is set, so without it the new colour would not
    // reach the stream. An SPS that had no VUI gets a whole one this way, with the other fields as
    // they currently stand in the record.
    vui_parameters_present_flag = 1;
    vui_parameters.common.SetColorDescription(colorSpace);
}

// --- PPS -----------------------------------------------------------------

void HEVC_PPS::Decode(NALU const& unit, HEVC_PS const& store) {
    *this = HEVC_PPS();
    BitsReader reader = RbspReader(unit);
    TARNEL_REQUIRE(ReadNalHeader(reader) == HEVC::NalType::Pps, "NALU is not a PPS");

    // Both ids come first because the SPS they lead to supplies limits for fields further on, such
    // as the quantisation depth, the merge level and the palette depths.
    pps_pic_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 63, "PPS id out of range");
    pps_seq_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 15, "SPS id out of range");
    // The SPS must already be in the store, or the PPS is refused. Holding it by shared_ptr keeps
    // it alive until decoding is done.
    std::shared_ptr<HEVC_SPS const> const sps = store.GetSPS(pps_seq_parameter_set_id);
    TARNEL_REQUIRE(sps, "invalid seq_parameter_set_id in pps");

    dependent_slice_segments_enabled_flag = Flag(reader);
    output_flag_present_flag = Flag(reader);
    num_extra_slice_header_bits = static_cast<uint8_t>(Bits(reader, 3));
    sign_data_hiding_enabled_flag = Flag(reader);
    cabac_init_present_flag = Flag(reader);
    uint32_t const refsL0 = reader.GetUEGolomb();
    uint32_t const refsL1 = reader.GetUEGolomb();
    // The values are stored minus one, so 14 stands for 15 active references. Both are compared
    // before they are narrowed.
    TARNEL_REQUIRE(refsL0 <= 14 && refsL1 <= 14, "Too many default refs in PPS");
    num_ref_idx_l0_default_active_minus1 = static_cast<uint8_t>(refsL0);
    num_ref_idx_l1_default_active_minus1 = static_cast<uint8_t>(refsL1);
    init_qp_minus26 = static_cast<int8_t>(reader.GetSEGolomb());
    constrained_intra_pred_flag = Flag(reader);
    transform_skip_enabled_flag = Flag(reader);
    cu_qp_delta_enabled_flag = Flag(reader);
    if (cu_qp_delta_enabled_flag) {
        // Quantisation groups can be no smaller than the smallest coding block: with 64x64 tree
        // blocks and 8x8 coding blocks the depth is at most 3.
        diff_cu_qp_delta_depth = TARNEL_READ_UE(uint8_t, reader, sps->log2_diff_max_min_luma_coding_block_size,
                                                "diff_cu_qp_delta_depth is invalid");
    }
    pps_cb_qp_offset = TARNEL_READ_SE(int8_t, reader, -12, 12, "pps_cb_qp_offset out of range");
    pps_cr_qp_offset = TARNEL_READ_SE(int8_t, reader, -12, 12, "pps_cr_qp_offset out of range");
    pps_slice_chroma_qp_offsets_present_flag = Flag(reader);
    weighted_pred_flag = Flag(reader);
    weighted_bipred_flag = Flag(reader);
    transquant_bypass_enabled_flag = Flag(reader);
    tiles_enabled_flag = Flag(reader);
    entropy_coding_sync_enabled_flag = Flag(reader);

    if (tiles_enabled_flag) {
        // The count is coded minus one and the last column has no width of its own, as it takes
        // what is left: a 2 stands for three columns with two coded widths. Rows work the same
        // way, so the loops below run at most 20 and 22 times.
        uint32_t const columns = TARNEL_READ_UE(uint32_t, reader, 20, "num_tile_columns_minus1 out of range");
        num_tile_columns_minus1 = static_cast<uint8_t>(columns);
        uint32_t const rows = TARNEL_READ_UE(uint32_t, reader, 22, "num_tile_rows_minus1 out of range");
        num_tile_rows_minus1 = static_cast<uint8_t>(rows);
        uniform_spacing_flag = Flag(reader);
        // With uniform spacing no sizes are coded and the two tables stay at their defaults.
        // Readers have to look at uniform_spacing_flag before they use them.
        if (!uniform_spacing_flag) {
            for (size_t i = 0; i < columns; ++i) {
                column_width_minus1[i] = TARNEL_READ_UE(uint16_t, reader, sps->pic_width_in_luma_samples,
                                                        "column_width_minus1 out of range");
            }
            for (size_t i = 0; i < rows; ++i) {
                row_height_minus1[i] =
                    TARNEL_READ_UE(uint16_t, reader, sps->pic_height_in_luma_samples, "row_height_minus1 out of range");
            }
        }
        loop_filter_across_tiles_enabled_flag = Flag(reader);
    }

    pps_loop_filter_across_slices_enabled_flag = Flag(reader);
    deblocking_filter_control_present_flag = Flag(reader);
    if (deblocking_filter_control_present_flag) {
        deblocking_filter_override_enabled_flag = Flag(reader);
        pps_deblocking_filter_disabled_flag = Flag(reader);
        // The two offsets are not in the stream when the filter is disabled. The record was reset
        // at the start, so they do not carry over from another PPS.
        if (!pps_deblocking_filter_disabled_flag) {
            pps_beta_offset_div2 = TARNEL_READ_SE(int8_t, reader, -6, 6, "pps_beta_offset_div2 out of range");
            pps_tc_offset_div2 = TARNEL_READ_SE(int8_t, reader, -6, 6, "pps_tc_offset_div2 out of range");
        }
    }

    pps_scaling_list_data_present_flag = Flag(reader);
    if (pps_scaling_list_data_present_flag)
        scaling_list.Decode(reader);

    lists_modification_present_flag = Flag(reader);
    // Up to CtbLog2SizeY - 2.
    log2_parallel_merge_level_minus2 =
        TARNEL_READ_UE(uint8_t, reader,
                       uint32_t{sps->log2_min_luma_coding_block_size_minus3} + 1 +
                           sps->log2_diff_max_min_luma_coding_block_size,
                       "log2_parallel_merge_level_minus2 out of range");
    slice_segment_header_extension_present_flag = Flag(reader);
    pps_extension_present_flag = Flag(reader);
    if (!pps_extension_present_flag)
        return;

    pps_range_extension_flag = Flag(reader);
    pps_multilayer_extension_flag = Flag(reader);
    pps_3d_extension_flag = Flag(reader);
    pps_scc_extension_flag = Flag(reader);
    pps_extension_4bits = static_cast<uint8_t>(Bits(reader, 4));

    // Below the range extensions profile (4) the extension is not read.
    if (pps_range_extension_flag && sps->profile_tier_level.general.profile_idc >= 4) {
        // Present together with transform skip alone; reading it regardless would shift the fields
        // behind it.
        if (transform_skip_enabled_flag)
            log2_max_transform_skip_block_size_minus2 = static_cast<uint8_t>(reader.GetUEGolomb());
        cross_component_prediction_enabled_flag = Flag(reader);
        chroma_qp_offset_list_enabled_flag = Flag(reader);
        if (chroma_qp_offset_list_enabled_flag) {
            diff_cu_chroma_qp_offset_depth = static_cast<uint8_t>(reader.GetUEGolomb());
            // Checked before it becomes a loop bound. It is coded minus one, so 5 means six pairs,
            // and the loop includes the last index. Cb and Cr values alternate in the stream,
            // which is why one loop reads both.
            uint32_t const listLen =
                TARNEL_READ_UE(uint32_t, reader, 5, "chroma_qp_offset_list_len_minus1 shall be in the range [0, 5]");
            chroma_qp_offset_list_len_minus1 = static_cast<uint8_t>(listLen);
            for (size_t i = 0; i <= listLen; ++i) {
                cb_qp_offset_list[i] = static_cast<int8_t>(reader.GetSEGolomb());
                cr_qp_offset_list[i] = static_cast<int8_t>(reader.GetSEGolomb());
            }
        }
        // Up to Max(0, BitDepth - 10).
        log2_sao_offset_scale_luma = TARNEL_READ_UE(uint8_t, reader, SaoOffsetScaleLimit(sps->bit_depth_luma_minus8),
                                                    "log2_sao_offset_scale_luma out of range");
        // For 8-bit and 10-bit chroma nothing but 0 is accepted, for 12-bit chroma up to 2.
        log2_sao_offset_scale_chroma =
            TARNEL_READ_UE(uint8_t, reader, SaoOffsetScaleLimit(sps->bit_depth_chroma_minus8),
                           "log2_sao_offset_scale_chroma out of range");
    }
    // Both extensions stand in front of the screen content extension and are not parsed. Reading
    // on would take their bits for its fields, so the whole PPS is refused.
    TARNEL_REQUIRE(!pps_multilayer_extension_flag, "pps_multilayer_extension not implemented");
    TARNEL_REQUIRE(!pps_3d_extension_flag, "pps_3d_extension not implemented");

    if (!pps_scc_extension_flag)
        return;
    pps_curr_pic_ref_enabled_flag = Flag(reader);
    residual_adaptive_colour_transform_enabled_flag = Flag(reader);
    if (residual_adaptive_colour_transform_enabled_flag) {
        pps_slice_act_qp_offsets_present_flag = Flag(reader);
        // The stored numbers still contain the constant that the syntax adds: -7 to 17 is -12 to
        // 12 plus 5, and for Cr -9 to 15 is -12 to 12 plus 3. A user has to subtract it.
        pps_act_y_qp_offset_plus5 = TARNEL_READ_SE(int8_t, reader, -7, 17, "pps_act_y_qp_offset_plus5 out of range");
        pps_act_cb_qp_offset_plus5 = TARNEL_READ_SE(int8_t, reader, -7, 17, "pps_act_cb_qp_offset_plus5 out of range");
        pps_act_cr_qp_offset_plus3 = TARNEL_READ_SE(int8_t, reader, -9, 15, "pps_act_cr_qp_offset_plus3 out of range");
    } else {
        pps_slice_act_qp_offsets_present_flag = 0;
        pps_act_y_qp_offset_plus5 = 0;
        pps_act_cb_qp_offset_plus5 = 0;
        pps_act_cr_qp_offset_plus3 = 0;
    }

    pps_palette_predictor_initializers_present_flag = Flag(reader);
    if (!pps_palette_predictor_initializers_present_flag)
        return;
    uint32_t const count = reader.GetUEGolomb();
    // Initializers may be present with a count of 0; the depth fields are then not coded and
    // decoding ends here. Unlike in the SPS, the number is coded directly and not minus one, so
    // the loop at the end stops before count.
    if (count == 0)
        return;
    TARNEL_REQUIRE(count <= 128, "pps_num_palette_predictor_initializers out of range");
    pps_num_palette_predictor_initializers = static_cast<uint8_t>(count);
    monochrome_palette_flag = Flag(reader);
    uint32_t const lumaDepth = reader.GetUEGolomb();
    // The depth is coded again but must repeat that of the SPS. For a decoded SPS this limits an
    // entry to 16 bits, the width it is read into.
    TARNEL_REQUIRE(lumaDepth == sps->bit_depth_luma_minus8, "Invalid value of luma_bit_depth_entry_minus8");
    luma_bit_depth_entry_minus8 = static_cast<uint8_t>(lumaDepth);
    // A monochrome palette has neither a chroma depth nor chroma entries, which is why the
    // component count below depends on the same flag.
    if (!monochrome_palette_flag) {
        uint32_t const chromaDepth = reader.GetUEGolomb();
        TARNEL_REQUIRE(chromaDepth == sps->bit_depth_chroma_minus8,
                       "Invalid value of chroma_bit_depth_entry_minus8");
        chroma_bit_depth_entry_minus8 = static_cast<uint8_t>(chromaDepth);
    }
    size_t const components = monochrome_palette_flag ? 1 : 3;
    for (size_t comp = 0; comp < components; ++comp) {
        size_t const bits = size_t{comp == 0 ? luma_bit_depth_entry_minus8 : chroma_bit_depth_entry_minus8} + 8;
        for (size_t i = 0; i < count; ++i)
            pps_palette_predictor_initializer[comp][i] = reader.GetBits<uint16_t>(bits);
    }
}

// --- store -----------------------------------------------------------------

void InsertOrReplace(HEVC_VPSList& list, std::shared_ptr<HEVC_VPS> const& vps) {
    // The three overloads share one list template; the member pointer in the aliases near the top
    // tells it which id a record goes by.
    VpsList::InsertOrReplace(list, vps);
}

void InsertOrReplace(HEVC_SPSList& list, std::shared_ptr<HEVC_SPS> const& sps) {
    SpsList::InsertOrReplace(list, sps);
}

void InsertOrReplace(HEVC_PPSList& list, std::shared_ptr<HEVC_PPS> const& pps) {
    PpsList::InsertOrReplace(list, pps);
}

void HEVC_PS::AddNALU(NALU const& unit) {
    // VPS, SPS and PPS have the consecutive types 32, 33 and 34, so one range test turns other
    // units away. They are ignored without an error, which lets a caller pass a mixed list of
    // units.
    int const type = HEVC::NalUnitType(unit);
    if (type < HEVC::NalType::Vps || type > HEVC::NalType::Pps)
        return;
    // Parameter sets of higher layers (multi-layer streams) describe other
    // layers, whose ids may repeat those of the base layer.
    if (HEVC::NuhLayerId(unit) > 0)
        return;
    // A PPS is decoded against this store, where it looks up its SPS, so units have to be added
    // with an SPS before the PPS that names it. The other two types are decoded without the store.
    if (type == HEVC::NalType::Vps)
        VpsList::DecodeAndInsert(vpsList, unit);
    else if (type == HEVC::NalType::Sps)
        SpsList::DecodeAndInsert(spsList, unit);
    else
        PpsList::DecodeAndInsert(ppsList, unit, *this);
}

std::shared_ptr<HEVC_VPS> HEVC_PS::GetVPS(uint8_t id) const {
    return VpsList::Find(vpsList, id);
}

std::shared_ptr<HEVC_SPS> HEVC_PS::GetSPS(uint8_t id) const {
    // An id without an entry has to be expected here: HEVC_PPS::Decode tests the pointer it gets
    // and refuses the PPS when it is null.
    return SpsList::Find(spsList, id);
}

std::shared_ptr<HEVC_PPS> HEVC_PS::GetPPS(uint8_t id) const {
    return PpsList::Find(ppsList, id);
}

} // namespace Orvane::Proc::CodecParsers
