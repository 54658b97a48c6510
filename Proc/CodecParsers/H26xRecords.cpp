/*
 * Turns lists of NAL units into avcC and hvcC configuration records, Annex B streams and
 * length-prefixed samples. The two record writers sort the units by type, decode the parameter
 * sets into a temporary store to get at profile, level and format fields, and then write the
 * header and the unit arrays field by field. The packet layouts take two passes over the same
 * units: one sizes them, the other fills a buffer of that size. The length-prefixed writing pass
 * relies on the sizing pass for its checks, so the two must be called in that order.
 */
#include "Proc/CodecParsers/H26xRecords.h"

#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Processing/BlobFF.h>

#include <cstring>
#include <limits>
#include <memory>

namespace Orvane::Proc::CodecParsers {

namespace {

// A 16-bit length and the unit's bytes, as the arrays of both records hold them.
void AppendSizedUnit(H26xBitstreamBuilder& builder, NALU const& unit) {
    // The field has 16 bits, so callers refuse units above 65535 bytes first. The flush moves the
    // length out before whole bytes are appended behind it.
    builder.AppendU64(unit.size(), 16);
    builder.Flush();
    builder.AppendNALU(unit);
}

boost::intrusive_ptr<IBlob> ToBlob(H26xBitstreamBuilder& builder) {
    builder.Flush();
    return BlobFF::Create(builder.data(), builder.BytesInBuffer());
}

boost::intrusive_ptr<IBlob> ToBlob(std::vector<uint8_t>&& bytes) {
    return CreateBlob(std::move(bytes));
}

} // namespace

void RequireNalLengthSize(size_t nalLengthSize) {
    if (nalLengthSize < 1 || nalLengthSize > 4)
        ThrowWithCallStack(BitstreamException, "Invalid NALU length size");
}

boost::intrusive_ptr<IBlob> NalusToAVCC(std::vector<NALU> const& units, size_t nalLengthSize) {
    // Tested up front because the record stores the size minus one in two bits: 4 is written as 3,
    // and 5 would not fit.
    RequireNalLengthSize(nalLengthSize);
    auto const store = std::make_shared<H264_PS>();
    std::vector<NALU> spsUnits, ppsUnits;
    for (NALU const& unit : units) {
        int const type = H264::NalUnitType(unit);
        if (type == H264::NalType::Sps)
            spsUnits.push_back(unit);
        else if (type == H264::NalType::Pps)
            ppsUnits.push_back(unit);
        else
            continue;
        // Decoding follows the input order, so a PPS standing before its SPS fails here even
        // though the record itself lists the two types separately.
        store->AddNALU(unit);
    }
    if (spsUnits.empty() || ppsUnits.empty())
        ThrowWithCallStack(BitstreamException, "No sps or pps found!");
    // The count field has five bits, so 31 is the most it can state.
    if (spsUnits.size() >= 32)
        ThrowWithCallStack(BitstreamException, "SPS count is too high");
    if (ppsUnits.size() >= 32)
        ThrowWithCallStack(BitstreamException, "PPS count is too high");

    // Takes the front of the store's list, not spsUnits.front(): the two differ when the input
    // does not start with the lowest id.
    H264_SPS const& sps = *store->spsList.front();
    H26xBitstreamBuilder builder(false);
    builder.AppendU64(1, 8);
    builder.AppendU64(sps.profile_idc, 8);
    // Six flags and two zero bits form the byte between profile and level; with just the first two
    // flags set it is C0.
    for (uint8_t flag : {sps.constraint_set0_flag, sps.constraint_set1_flag, sps.constraint_set2_flag,
                         sps.constraint_set3_flag, sps.constraint_set4_flag, sps.constraint_set5_flag})
        builder.AppendBit(flag != 0);
    builder.AppendU64(0, 2);
    builder.AppendU64(sps.level_idc, 8);
    // Six reserved one bits share a byte with the length size, giving FF for four-byte lengths.
    // The next byte is built the same way: three ones and the SPS count, E1 for a single SPS.
    builder.AppendU64(63, 6);
    builder.AppendU64(nalLengthSize - 1, 2);
    builder.AppendU64(7, 3);
    builder.AppendU64(spsUnits.size(), 5);
    for (NALU const& unit : spsUnits) {
        if (unit.size() > 65535)
            ThrowWithCallStack(BitstreamException, "SPS length is too high");
        AppendSizedUnit(builder, unit);
    }
    builder.AppendU64(ppsUnits.size(), 8);
    for (NALU const& unit : ppsUnits) {
        if (unit.size() > 65535)
            ThrowWithCallStack(BitstreamException, "PPS length is too high");
        AppendSizedUnit(builder, unit);
    }
    return ToBlob(builder);
}

boost::intrusive_ptr<IBlob> NalusToHVCC(std::vector<NALU> const& units, size_t nalLengthSize) {
    RequireNalLengthSize(nalLengthSize);
    auto const store = std::make_shared<HEVC_PS>();
    std::vector<NALU> vpsUnits, spsUnits, ppsUnits, prefixSei, suffixSei;
    for (NALU const& unit : units) {
        // A break leads on to AddNALU below the switch, a continue skips it. SEI units are thus
        // collected for the record without being decoded.
        switch (HEVC::NalUnitType(unit)) {
        case HEVC::NalType::Vps: vpsUnits.push_back(unit); break;
        case HEVC::NalType::Sps: spsUnits.push_back(unit); break;
        case HEVC::NalType::Pps: ppsUnits.push_back(unit); break;
        case HEVC::NalType::PrefixSei: prefixSei.push_back(unit); continue;
        case HEVC::NalType::SuffixSei: suffixSei.push_back(unit); continue;
        default: continue;
        }
        store->AddNALU(unit);
    }
    if (vpsUnits.empty() || spsUnits.empty() || ppsUnits.empty())
        ThrowWithCallStack(BitstreamException, "No vps or sps or pps found!");
    // The limits equal the number of ids there are: 16 for VPS and SPS, 64 for PPS.
    if (vpsUnits.size() >= 16)
        ThrowWithCallStack(BitstreamException, "VPS count is too high");
    if (spsUnits.size() >= 16)
        ThrowWithCallStack(BitstreamException, "SPS count is too high");
    if (ppsUnits.size() >= 64)
        ThrowWithCallStack(BitstreamException, "PPS count is too high");
    // numNalus has 16 bits; a longer array would be written with a wrapped count.
    if (prefixSei.size() > 65535 || suffixSei.size() > 65535)
        ThrowWithCallStack(BitstreamException, "SEI count is too high");
    // AddNALU leaves units of higher layers alone, so the lists may be empty.
    if (store->vpsList.empty() || store->spsList.empty())
        ThrowWithCallStack(BitstreamException, "No vps or sps or pps found!");

    HEVC_VPS const& vps = *store->vpsList.front();
    HEVC_SPS const& sps = *store->spsList.front();
    HEVC_PTLEntry const& ptl = vps.profile_tier_level.general;
    H26xBitstreamBuilder builder(false);
    builder.AppendU64(1, 8);
    builder.AppendU64(ptl.profile_space, 2);
    builder.AppendU64(ptl.tier_flag, 1);
    builder.AppendU64(ptl.profile_idc, 5);
    // These bytes and the constraint bytes are the ones HEVC_PTLEntry::Decode kept verbatim, so
    // reserved bits survive into the record.
    for (uint8_t byte : ptl.profile_compatibility_bytes)
        builder.AppendU64(byte, 8);
    for (uint8_t byte : ptl.constraint_bytes)
        builder.AppendU64(byte, 8);
    builder.AppendU64(ptl.level_idc, 8);
    // Reserved ones fill up the fields that are shorter than their bytes; here 15 and twelve zero
    // bits give F0 00.
    builder.AppendU64(15, 4);
    builder.AppendU64(0, 12); // min_spatial_segmentation_idc
    builder.AppendU64(63, 6);
    builder.AppendU64(0, 2); // parallelismType
    builder.AppendU64(63, 6);
    builder.AppendU64(sps.chroma_format_idc, 2);
    builder.AppendU64(31, 5);
    builder.AppendU64(sps.bit_depth_luma_minus8, 3);
    builder.AppendU64(31, 5);
    builder.AppendU64(sps.bit_depth_chroma_minus8, 3);
    builder.AppendU64(0, 16); // avgFrameRate
    builder.AppendU64(0, 2);  // constantFrameRate
    // The VPS decoder refuses 7, so the sum is 1 to 7 and fits three bits.
    builder.AppendU64(vps.vps_max_sub_layers_minus1 + 1u, 3);
    builder.AppendU64(vps.vps_temporal_id_nesting_flag, 1);
    builder.AppendU64(nalLengthSize - 1, 2);
    // Must equal the number of arrays the loop below writes. The three parameter set arrays are
    // known not to be empty; an SEI array counts when it has units.
    builder.AppendU64(3u + !prefixSei.empty() + !suffixSei.empty(), 8);
    struct Array {
        int type;
        std::vector<NALU> const& units;
    };
    for (Array const& array :
         {Array{HEVC::NalType::Vps, vpsUnits}, Array{HEVC::NalType::Sps, spsUnits}, Array{HEVC::NalType::Pps, ppsUnits},
          Array{HEVC::NalType::PrefixSei, prefixSei}, Array{HEVC::NalType::SuffixSei, suffixSei}}) {
        if (array.units.empty())
            continue;
        builder.AppendU64(0, 2); // array_completeness, reserved
        builder.AppendU64(static_cast<uint64_t>(array.type), 6);
        builder.AppendU64(array.units.size(), 16);
        for (NALU const& unit : array.units) {
            if (unit.size() > 65535)
                ThrowWithCallStack(BitstreamException, "NALU length is too high");
            AppendSizedUnit(builder, unit);
        }
    }
    return ToBlob(builder);
}

// Start codes have four bytes here, so units of 10 and 20 bytes need 38.
size_t AnnexBLayoutSize(std::span<NALU const> units) noexcept {
    size_t total = 0;
    for (NALU const& unit : units)
        total += unit.size() + AnnexBStartCode.size();
    return total;
}

uint8_t* WriteAnnexBLayout(std::span<NALU const> units, uint8_t* destination) noexcept {
    for (NALU const& unit : units) {
        std::memcpy(destination, AnnexBStartCode.data(), AnnexBStartCode.size());
        destination += AnnexBStartCode.size();
        // An empty unit may have a null begin, which memcpy must not be given even for zero bytes.
        // Its start code is still written.
        if (!unit.empty())
            std::memcpy(destination, unit.begin, unit.size());
        destination += unit.size();
    }
    return destination;
}

size_t Mp4LayoutSize(size_t nalLengthSize, std::span<NALU const> units) {
    RequireNalLengthSize(nalLengthSize);
    // Computed in 64 bits because a length size of 4 gives 2 to the power of 32. With a length
    // size of 1 a unit of 255 bytes passes and one of 256 is refused.
    uint64_t const limit = uint64_t{1} << (8 * nalLengthSize);
    size_t total = 0;
    for (NALU const& unit : units) {
        if (unit.size() >= limit)
            ThrowWithCallStack(BitstreamException, "NALU length is too high");
        total += unit.size() + nalLengthSize;
    }
    return total;
}

uint8_t* WriteMp4Layout(size_t nalLengthSize, std::span<NALU const> units, uint8_t* destination) noexcept {
    // Checks neither the length size nor the units; Mp4LayoutSize must have accepted the same
    // arguments, or lengths would be cut off.
    for (NALU const& unit : units) {
        destination = WriteNalLength(nalLengthSize, unit.size(), destination);
        if (!unit.empty())
            std::memcpy(destination, unit.begin, unit.size());
        destination += unit.size();
    }
    return destination;
}

// The list of units is copied, but not the bytes they point to, which must stay in place until
// Write has run.
BlobAnnexBMaker::BlobAnnexBMaker(std::vector<NALU> const& list) : totalSize(AnnexBLayoutSize(list)), units(list) {}

void BlobAnnexBMaker::Write(uint8_t* destination) const { WriteAnnexBLayout(units, destination); }

// A refusal is thrown while the size is computed, so no maker exists for units that cannot be
// written.
BlobMp4Maker::BlobMp4Maker(size_t lengthSize, std::vector<NALU> const& list)
    : totalSize(Mp4LayoutSize(lengthSize, list)), nalLengthSize(lengthSize), units(list) {}

void BlobMp4Maker::Write(uint8_t* destination) const { WriteMp4Layout(nalLengthSize, units, destination); }

boost::intrusive_ptr<IBlob> MakeAnnexBBlob(std::vector<NALU> const& units) {
    BlobAnnexBMaker const maker(units);
    std::vector<uint8_t> bytes(maker.totalSize);
    maker.Write(bytes.data());
    return ToBlob(std::move(bytes));
}

boost::intrusive_ptr<IBlob> MakeMp4Blob(std::vector<NALU> const& units, size_t nalLengthSize) {
    BlobMp4Maker const maker(nalLengthSize, units);
    std::vector<uint8_t> bytes(maker.totalSize);
    maker.Write(bytes.data());
    return ToBlob(std::move(bytes));
}

} // namespace Orvane::Proc::CodecParsers
