/*
 * Reads the start of an HEVC slice segment header into a plain record, taking field widths, limits
 * and defaults from the PPS and SPS that the header names. CreateSliceHeader filters the NAL unit
 * type, then the public Decode strips emulation prevention bytes and runs the private Decode over
 * the result, first on a short prefix and, if that does not settle it, on up to 1000 bytes. The
 * private Decode is one pass in bitstream order, so each optional field has to be tested and read
 * exactly in its place. Values out of range end the parse with an exception, while its bool result
 * only says whether the prefix was long enough.
 */
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H26xCommon.h"
#include "Proc/CodecParsers/SyntaxElements.h"

#include <algorithm>
#include <bit>

namespace Orvane::Proc::CodecParsers {

using Detail::Flag;

namespace {

// A header longer than this runs into the end of its RBSP.
constexpr size_t kMaxHeaderBytes = 1000;
// Headers are mostly far shorter: a first try reads the RBSP of this many.
constexpr size_t kQuickHeaderBytes = 32;

// Ceil(Log2(n)) bits for n of 2 or more, 1 bit for n of 1.
size_t CodeBits(uint32_t n) noexcept {
    // For n of 5 the largest value is 4, which takes 3 bits; for n of 4 it is 3, which takes 2.
    // Codes can therefore exceed n - 1, and callers check the value they read.
    return std::max<size_t>(1, static_cast<size_t>(std::bit_width(n - 1)));
}

} // namespace

std::shared_ptr<HEVCSliceHeader> HEVC_PS::CreateSliceHeader(NALU const& unit) const {
    // A unit that is not a slice gives a null pointer, whereas a slice whose header cannot be
    // decoded gives an exception from Decode.
    if (!HEVCVclNalUnitTypes.count(HEVC::NalUnitType(unit)))
        return {};
    auto header = std::make_shared<HEVCSliceHeader>();
    header->Decode(unit, *this);
    return header;
}

void HEVCSliceHeader::Decode(NALU const& unit, HEVC_PS const& store) {
    int nalUnitType = 0;
    {
        // The type is taken from the raw two-byte NAL header: 1 bit, 6 bits of type, 9 bits more.
        // The private Decode skips these 16 bits and gets the type as an argument.
        BitsReader header(unit.begin, unit.size());
        header.SkipBits(1);
        nalUnitType = header.GetBits<uint8_t>(6);
        TARNEL_REQUIRE(HEVCVclNalUnitTypes.count(nalUnitType), "NALU is not a Slice");
        header.SkipBits(9);
    }
    // The RBSP of a prefix is the prefix of the RBSP but for its last byte
    // (an 03 after two zeros stays at the very end). A header read before
    // that byte is the header; otherwise, or on any failure, the header is
    // read again from the whole length.
    size_t const length = std::min(unit.size(), kMaxHeaderBytes);
    // A unit of 32 bytes or fewer goes straight to the full read, which costs no more; the test
    // also keeps the fixed-size read below inside the unit.
    if (length > kQuickHeaderBytes) {
        uint8_t rbsp[kQuickHeaderBytes];
        BitsReader reader(rbsp, RemoveEmulationPrevention(unit.begin, kQuickHeaderBytes, rbsp));
        // An exception here may only mean that the prefix cut a field short, so it is dropped. A
        // real error shows up again in the full read and reaches the caller from there.
        try {
            if (Decode(reader, nalUnitType, store))
                return;
        } catch (BitstreamException const&) {
        }
    }
    BitsReader reader(RemoveEmulationPrevention(unit.begin, length));
    // The result is ignored because no longer read follows. If this call throws, the record keeps
    // the fields read up to that point.
    Decode(reader, nalUnitType, store);
}

// The record is cleared first, so nothing from a failed quick try survives and fields that are not
// coded read as 0.
bool HEVCSliceHeader::Decode(BitsReader& reader, int nalUnitType, HEVC_PS const& store) {
    *this = HEVCSliceHeader();
    reader.SkipBits(16);
    // Whether the bits read lie before the RBSP's last byte.
    auto const readBeforeLastByte = [&reader] { return reader.BitsLeft() >= 8; };

    first_slice_segment_in_pic_flag = Flag(reader);
    if (HEVC::IsIRAP(nalUnitType))
        no_output_of_prior_pics_flag = Flag(reader);

    slice_pic_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 63, "slice_pic_parameter_set_id out of range");
    // The slice names a PPS and the PPS names an SPS. The local pointers keep both sets alive for
    // the whole parse.
    std::shared_ptr<HEVC_PPS const> const pps = store.GetPPS(slice_pic_parameter_set_id);
    TARNEL_REQUIRE(pps, "invalid slice_pic_parameter_set_id in slice header");
    std::shared_ptr<HEVC_SPS const> const sps = store.GetSPS(pps->pps_seq_parameter_set_id);
    TARNEL_REQUIRE(sps, "invalid pps_seq_parameter_set_id in pps");

    // With a log2 sum of 6 the CTB is 64 samples wide. A 1920x1080 picture then has 30 by 17 CTBs,
    // the partial bottom row counting as whole, so 510 in all.
    uint32_t const ctbLog2Size = uint32_t{sps->log2_min_luma_coding_block_size_minus3} + 3 +
                                 sps->log2_diff_max_min_luma_coding_block_size;
    uint32_t const ctbSize = uint32_t{1} << ctbLog2Size;
    uint32_t const picWidthInCtbs = (uint32_t{sps->pic_width_in_luma_samples} + ctbSize - 1) / ctbSize;
    uint32_t const picHeightInCtbs = (uint32_t{sps->pic_height_in_luma_samples} + ctbSize - 1) / ctbSize;
    uint32_t const picSizeInCtbs = picWidthInCtbs * picHeightInCtbs;

    if (!first_slice_segment_in_pic_flag) {
        if (pps->dependent_slice_segments_enabled_flag)
            dependent_slice_segment_flag = Flag(reader);
        // 510 CTBs need 9 bits, which can also hold 510 and 511; the check below rejects those
        // two.
        uint32_t const address = reader.GetBits<uint32_t>(CodeBits(picSizeInCtbs));
        TARNEL_REQUIRE(address < picSizeInCtbs, "slice_segment_address out of range");
        slice_segment_address = address;
        // The remaining fields of a dependent segment come from the slice segment before it and
        // stay 0 here. A slice_type of 0 then does not mean B, so look at
        // dependent_slice_segment_flag first.
        if (dependent_slice_segment_flag)
            return readBeforeLastByte();
    }

    for (size_t i = 0; i < pps->num_extra_slice_header_bits; ++i)
        slice_reserved_flag[i] = Flag(reader);
    uint32_t const sliceType = TARNEL_READ_UE(uint32_t, reader, 2, "slice_type out of range");
    slice_type = static_cast<uint8_t>(sliceType);
    // IRAP pictures are intra coded, but with current picture referencing a P or B slice may still
    // predict from its own picture.
    TARNEL_REQUIRE(!HEVC::IsIRAP(nalUnitType) || sliceType == 2 || pps->pps_curr_pic_ref_enabled_flag,
                   "Inter slices in an IRAP frame");
    // A flag that is not coded counts as 1: the picture is output.
    pic_output_flag = pps->output_flag_present_flag ? Flag(reader) : uint8_t{1};
    if (sps->separate_colour_plane_flag)
        colour_plane_id = reader.GetBits<uint8_t>(2);

    // Counts the pictures the current one may reference; it later sets the width and limit of the
    // list entries.
    uint32_t numPicTotalCurr = 0;
    // An IDR picture codes no order count and no reference sets, so these fields stay 0.
    if (!HEVC::IsIDR(nalUnitType)) {
        slice_pic_order_cnt_lsb = reader.GetBits<uint16_t>(size_t{sps->log2_max_pic_order_cnt_lsb_minus4} + 4);
        short_term_ref_pic_set_sps_flag = Flag(reader);
        if (!short_term_ref_pic_set_sps_flag) {
            st_ref_pic_set.Decode(reader, *sps);
        } else {
            // With no sets in the SPS there is nothing to choose from.
            TARNEL_REQUIRE(sps->num_short_term_ref_pic_sets != 0, "short_term_ref_pic_set_idx out of range");
            // With a single set no index is coded and 0 selects it. With 5 sets the index takes 3
            // bits, and 5 to 7 are rejected.
            if (sps->num_short_term_ref_pic_sets > 1) {
                uint32_t const idx = reader.GetBits<uint32_t>(CodeBits(sps->num_short_term_ref_pic_sets));
                TARNEL_REQUIRE(idx < sps->num_short_term_ref_pic_sets, "short_term_ref_pic_set_idx out of range");
                short_term_ref_pic_set_idx = static_cast<uint8_t>(idx);
            }
            st_ref_pic_set = sps->st_ref_pic_set[short_term_ref_pic_set_idx];
        }

        // What the long-term pictures may add to the short-term ones.
        int32_t budget = 15 - int32_t{st_ref_pic_set.num_negative_pics} - int32_t{st_ref_pic_set.num_positive_pics};
        // When in-loop filters may change a picture that also references itself, the unfiltered
        // version is held as well and takes one place from the budget.
        bool const twoVersionsOfCurrDecPic =
            pps->pps_curr_pic_ref_enabled_flag && (sps->sample_adaptive_offset_enabled_flag ||
                                                   !pps->pps_deblocking_filter_disabled_flag ||
                                                   pps->deblocking_filter_override_enabled_flag);
        if (twoVersionsOfCurrDecPic) {
            TARNEL_REQUIRE(budget >= 1, "Invalid stream: short-term ref pic set contains too many pictures to use "
                                       "with current picture reference enabled");
            --budget;
        }
        // Only pictures the current one uses are counted; the others are merely kept for later
        // pictures.
        for (size_t i = 0; i < st_ref_pic_set.num_negative_pics; ++i)
            numPicTotalCurr += st_ref_pic_set.used_by_curr_pic_s0_flag[i];
        for (size_t i = 0; i < st_ref_pic_set.num_positive_pics; ++i)
            numPicTotalCurr += st_ref_pic_set.used_by_curr_pic_s1_flag[i];

        if (sps->long_term_ref_pics_present_flag) {
            if (sps->num_long_term_ref_pics_sps > 0) {
                uint32_t const fromSps = reader.GetUEGolomb();
                // A negative budget passes here, since the cast would turn it into a huge limit;
                // the room check below rejects it.
                TARNEL_REQUIRE(fromSps <= sps->num_long_term_ref_pics_sps &&
                                   (budget < 0 || fromSps <= static_cast<uint32_t>(budget)),
                               "num_long_term_sps out of range");
                num_long_term_sps = static_cast<uint8_t>(fromSps);
            }
            uint32_t const coded = reader.GetUEGolomb();
            // Signed 64-bit arithmetic keeps a negative room negative in the comparison. With 3
            // short-term pictures the budget is 12, and 2 entries from the SPS leave room for 10.
            // The total never passes 15, so the 16-element arrays suffice.
            int64_t const room = int64_t{budget} - num_long_term_sps;
            TARNEL_REQUIRE(room >= 0 && coded <= room, "num_long_term_pics out of range");
            num_long_term_pics = static_cast<uint8_t>(coded);

            size_t const pocLsbBits = size_t{sps->log2_max_pic_order_cnt_lsb_minus4} + 4;
            for (size_t i = 0; i < size_t{num_long_term_sps} + num_long_term_pics; ++i) {
                if (i < num_long_term_sps) {
                    if (sps->num_long_term_ref_pics_sps > 1) {
                        uint32_t const idx = reader.GetBits<uint32_t>(CodeBits(sps->num_long_term_ref_pics_sps));
                        TARNEL_REQUIRE(idx < sps->num_long_term_ref_pics_sps, "lt_idx_sps out of range");
                        lt_idx_sps[i] = static_cast<uint8_t>(idx);
                    }
                    // The table values are copied, so both kinds of entry can be read alike from
                    // the slice's arrays. With one table entry no index is coded and 0 is used.
                    poc_lsb_lt[i] = sps->lt_ref_pic_poc_lsb_sps[lt_idx_sps[i]];
                    used_by_curr_pic_lt_flag[i] = sps->used_by_curr_pic_lt_sps_flag[lt_idx_sps[i]];
                } else {
                    poc_lsb_lt[i] = reader.GetBits<uint16_t>(pocLsbBits);
                    used_by_curr_pic_lt_flag[i] = Flag(reader);
                }
                numPicTotalCurr += used_by_curr_pic_lt_flag[i];
                delta_poc_msb_present_flag[i] = Flag(reader);
                // The value is stored as coded; the running sum H.265 builds over these entries is
                // not formed here.
                if (delta_poc_msb_present_flag[i])
                    delta_poc_msb_cycle_lt[i] = reader.GetUEGolomb();
            }
        }
        if (sps->sps_temporal_mvp_enabled_flag)
            slice_temporal_mvp_enabled_flag = Flag(reader);
    }
    // The current picture counts as its own reference. This stands outside the IDR branch because
    // it applies to IDR pictures too.
    if (pps->pps_curr_pic_ref_enabled_flag)
        ++numPicTotalCurr;

    if (sps->sample_adaptive_offset_enabled_flag) {
        slice_sao_luma_flag = Flag(reader);
        // Monochrome video and separately coded colour planes have no chroma arrays, hence no
        // chroma flag to read.
        bool const chromaArrayType = !sps->separate_colour_plane_flag && sps->chroma_format_idc != 0;
        if (chromaArrayType)
            slice_sao_chroma_flag = Flag(reader);
    }

    if (slice_type == 2)
        return readBeforeLastByte();

    bool const bSlice = slice_type == 0;
    TARNEL_REQUIRE(numPicTotalCurr != 0, "Zero refs for a frame with P or B slices");
    uint32_t refsL0 = pps->num_ref_idx_l0_default_active_minus1;
    uint32_t refsL1 = pps->num_ref_idx_l1_default_active_minus1;
    num_ref_idx_active_override_flag = Flag(reader);
    if (num_ref_idx_active_override_flag) {
        // The coded values are counts minus one. A P slice reads only the first, and its list 1
        // count keeps the PPS default.
        refsL0 = reader.GetUEGolomb();
        if (bSlice)
            refsL1 = reader.GetUEGolomb();
    }
    // At most 15 entries per list, so the loops below stay inside the 16-element arrays.
    TARNEL_REQUIRE(refsL0 <= 14 && refsL1 <= 14, "Too many refs");
    num_ref_idx_l0_active_minus1 = static_cast<uint8_t>(refsL0);
    num_ref_idx_l1_active_minus1 = static_cast<uint8_t>(refsL1);

    // With just one picture to choose from, no modification flags are coded. With 3, each entry
    // takes 2 bits and the value 3 is rejected.
    if (pps->lists_modification_present_flag && numPicTotalCurr > 1) {
        size_t const entryBits = CodeBits(numPicTotalCurr);
        ref_pic_list_modification_flag_l0 = Flag(reader);
        if (ref_pic_list_modification_flag_l0) {
            for (size_t i = 0; i <= refsL0; ++i) {
                uint32_t const entry = reader.GetBits<uint32_t>(entryBits);
                TARNEL_REQUIRE(entry < numPicTotalCurr, "list_entry_l0 out of range");
                list_entry_l0[i] = static_cast<uint8_t>(entry);
            }
        }
        if (bSlice) {
            ref_pic_list_modification_flag_l1 = Flag(reader);
            if (ref_pic_list_modification_flag_l1) {
                for (size_t i = 0; i <= refsL1; ++i) {
                    uint32_t const entry = reader.GetBits<uint32_t>(entryBits);
                    TARNEL_REQUIRE(entry < numPicTotalCurr, "list_entry_l1 out of range");
                    list_entry_l1[i] = static_cast<uint8_t>(entry);
                }
            }
        }
    }

    if (bSlice)
        mvd_l1_zero_flag = Flag(reader);
    if (pps->cabac_init_present_flag)
        cabac_init_flag = Flag(reader);

    // Not coded for a P slice: its collocated picture is in list 0.
    collocated_from_l0_flag = bSlice ? uint8_t{0} : uint8_t{1};
    if (!slice_temporal_mvp_enabled_flag)
        return readBeforeLastByte();
    if (bSlice)
        collocated_from_l0_flag = Flag(reader);
    // The count minus one is also the highest valid index. A list of one entry has no coded index,
    // and collocated_ref_idx stays 0.
    uint32_t const refs = collocated_from_l0_flag ? refsL0 : refsL1;
    if (refs > 0)
        collocated_ref_idx = TARNEL_READ_UE(uint8_t, reader, refs, "collocated_ref_idx out of range");
    // From a 32-byte RBSP, true means that at most 248 of its 256 bits were read.
    return readBeforeLastByte();
}

} // namespace Orvane::Proc::CodecParsers
