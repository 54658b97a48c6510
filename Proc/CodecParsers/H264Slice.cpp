/*
 * Reads H.264 slice headers and whole slices from NAL units and writes them back. The slice names
 * a PPS, which names an SPS, and these two decide which of the later fields are present and how
 * wide they are. DecodeHeader and AppendHeader walk the same fields under the same conditions, so
 * a change to one needs its twin in the other. H264SliceHeader::Decode tries a short leading part
 * first, while H264Slice::Decode takes the whole unit and, under CABAC, keeps the bytes after the
 * header as slice_data. The H264_PS factories at the end wrap both.
 */
#include "Proc/CodecParsers/H264Slice.h"

#include "Proc/CodecParsers/H26xCommon.h"
#include "Proc/CodecParsers/SyntaxElements.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace Orvane::Proc::CodecParsers {

using Detail::Flag;

namespace {

// first_mb_in_slice lies below the macroblocks of the largest picture of
// level 6.2.
constexpr uint32_t kMaxFirstMbInSlice = 139263;
constexpr size_t kModificationEntries = 33;
// Room for 66 operations and the 0 that ends them.
constexpr size_t kOperationEntries = 67;
// The part of a unit a slice header is first looked for in.
constexpr size_t kFirstTry = 32;

// The values of slice_type modulo 5, so 2 and 7 are both I.
enum SliceKind : uint32_t { P = 0, B = 1, I = 2, SP = 3, SI = 4 };

// SI counts as intra too: neither kind has reference lists to modify, nor a cabac_init_idc.
bool IsIntra(uint32_t st) {
    return st == I || st == SI;
}

// With separate colour planes each plane is coded like luma, so the weight table has no chroma
// part even though chroma_format_idc is not 0.
bool HasChroma(H264_SPS const& sps) {
    return sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag;
}

// A weighted_bipred_idc of 2 means weights derived by the decoder, so only 1 puts a table into a B
// slice's header.
bool HasWeightTable(H264_PPS const& pps, uint32_t st) {
    return (pps.weighted_pred_flag && (st == P || st == SP)) || (pps.weighted_bipred_idc == 1 && st == B);
}

// With log2_max_frame_num_minus4 at 0 this gives 16 for a frame and 32 for a field. It is an
// exclusive bound: the largest number is one less.
uint32_t MaxPicNum(H264_SPS const& sps, bool field) {
    return (field ? 2u : 1u) << (sps.log2_max_frame_num_minus4 + 4);
}

// A field picture numbers its long-term references 2 x LongTermFrameIdx + 1,
// so its long_term_pic_num reaches twice as far as a frame's.
uint32_t LongTermPicNumLimit(H264_SPS const& sps, bool field) {
    // With 4 reference frames the numbers run from 0 to 3 in a frame and from 0 to 7 in a field.
    return (field ? 2u : 1u) * sps.max_num_ref_frames;
}

// Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)), the division
// rounded up.
size_t SliceGroupChangeCycleBits(H264_SPS const& sps, H264_PPS const& pps) {
    uint64_t const mapUnits = sps.PicSizeInMapUnits();
    // The sum is made in 64 bits, so a minus1 value of 2^32 - 1 gives 2^32 and not a divisor of 0.
    uint64_t const rate = pps.slice_group_change_rate_minus1 + uint64_t{1};
    // bit_width(n) equals Ceil(Log2(n + 1)), which takes care of the + 1 in the formula. For 99
    // map units and a rate of 10, (99 + 9) / 10 is 10 and the field takes 4 bits.
    return static_cast<size_t>(std::bit_width((mapUnits + rate - 1) / rate));
}

// Map types 3 to 5 are those whose slice groups change over time, so only they send a cycle.
bool HasSliceGroupChangeCycle(H264_PPS const& pps) {
    return pps.num_slice_groups_minus1 > 0 && pps.slice_group_map_type >= 3 && pps.slice_group_map_type <= 5;
}

// The bound is used with both signs: 51 for 8-bit luma, 51 + 12 = 63 for 10-bit.
int32_t QpDeltaLimit(H264_SPS const& sps) {
    return 51 + 6 * sps.bit_depth_luma_minus8;
}

// The largest slice header fits in these many bytes: IDR and non-reference
// slices carry no long reference marking.
size_t HeaderWindow(NALU const& unit) {
    // The first byte is read below, so an empty unit has to leave before that.
    if (unit.empty())
        return 0;
    // A first byte of 0x65 holds nal_ref_idc 3 and type 5, an IDR slice, and gives 60; 0x41 holds
    // nal_ref_idc 2 and type 1 and gives 1000.
    uint8_t const nalRefIdc = (unit.begin[0] >> 5) & 3;
    uint8_t const type = unit.begin[0] & 0x1F;
    return (type == H264::NalType::SliceIdr || nalRefIdc == 0) ? 60 : 1000;
}

// Back to the value-initialised state, in place: assigning a value-
// initialised temporary would clear and then copy the 2.5 KB of entries.
template <class T>
void Reset(T& record) {
    // Destroying the record first lets go of whatever its members hold, such as the parameter sets
    // of an earlier decode. DecodeHeader writes only the fields it finds in the unit, so the
    // others keep the values they get here.
    std::destroy_at(&record);
    std::construct_at(&record);
}

// Reads one list of modifications up to and including the entry with idc 3. count is the number of
// active references, not the minus1 value: with a count of 2, two modifications and the closing 3
// pass, and a third modification is refused. Entries after the 3 are left untouched.
void ReadModifications(BitsReader& reader, std::array<H264RefPicListModification, 33>& list, uint32_t count,
                       uint32_t maxPicNum, uint32_t longTermLimit) {
    uint32_t operations = 0;
    for (auto& entry : list) {
        entry.modification_of_pic_nums_idc =
            TARNEL_READ_UE(uint8_t, reader, 3, "modification_of_pic_nums_idc out of range");
        if (entry.modification_of_pic_nums_idc == 3)
            return;
        // Values 0 and 1 subtract from or add to the predicted picture number and share one field;
        // 2 names a long-term picture.
        if (entry.modification_of_pic_nums_idc < 2) {
            entry.abs_diff_pic_num_minus1 =
                TARNEL_READ_UE(uint32_t, reader, maxPicNum - 1, "abs_diff_pic_num_minus1 out of range");
        } else {
            // Compared at full width first: narrowed to 8 bits, a coded 256 would turn into 0 and
            // pass.
            uint32_t const longTermPicNum = reader.GetUEGolomb();
            TARNEL_REQUIRE(longTermPicNum < longTermLimit, "long_term_pic_num out of range");
            entry.long_term_pic_num = static_cast<uint8_t>(longTermPicNum);
        }
        // count is at most 32, so the 33rd entry that is not 3 ends here.
        TARNEL_REQUIRE(++operations <= count, "reference count overflow");
    }
}

// Fills the first count entries of one list. Where a flag is 0, the weight and offset stay as
// Reset left them; no default weight is put in, so whoever uses the record has to look at the flag
// first.
void ReadWeights(BitsReader& reader, H264PredWeights& weights, uint32_t count, bool chroma) {
    for (uint32_t i = 0; i < count; ++i) {
        weights.luma_weight_flag[i] = Flag(reader);
        if (weights.luma_weight_flag[i]) {
            weights.luma_weight[i] = static_cast<int8_t>(reader.GetSEGolomb());
            weights.luma_offset[i] = static_cast<int8_t>(reader.GetSEGolomb());
        }
        // Without chroma the unit has no chroma flag either, and reading one would shift every
        // field after it.
        if (!chroma)
            continue;
        weights.chroma_weight_flag[i] = Flag(reader);
        if (weights.chroma_weight_flag[i]) {
            // Weight and offset alternate within a component, Cb first and then Cr.
            for (size_t c = 0; c < 2; ++c) {
                weights.chroma_weight[i][c] = static_cast<int8_t>(reader.GetSEGolomb());
                weights.chroma_offset[i][c] = static_cast<int8_t>(reader.GetSEGolomb());
            }
        }
    }
}

// A value above 7 does not refuse the header but is stored as 0. The test comes before the
// narrowing, so 259 gives 0 and not 3.
uint8_t ReadWeightDenom(BitsReader& reader) {
    uint32_t const denom = reader.GetUEGolomb();
    return denom > 7 ? 0 : static_cast<uint8_t>(denom);
}

// Reads operations up to and including the closing 0, each with the arguments its number calls
// for. The tests are separate ifs because operation 3 has two arguments, the difference of picture
// numbers and then the long-term index, in that order.
void ReadOperations(BitsReader& reader, std::array<H264MemoryManagementOperation, 67>& operations,
                    uint32_t maxNumRefFrames, uint32_t longTermLimit) {
    for (size_t i = 0; i < operations.size(); ++i) {
        auto& op = operations[i];
        op.memory_management_control_operation =
            TARNEL_READ_UE(uint32_t, reader, 6, "memory_management_control_operation out of range");
        uint32_t const mmco = op.memory_management_control_operation;
        if (mmco == 0)
            return;
        // The last entry, i = 66, may only hold the closing 0: there 67 < 67 fails for any other
        // operation.
        TARNEL_REQUIRE(i + 1 < kOperationEntries, "Too many memory management control operations");
        if (mmco == 1 || mmco == 3)
            op.difference_of_pic_nums_minus1 = reader.GetUEGolomb();
        if (mmco == 2) {
            uint32_t const longTermPicNum = reader.GetUEGolomb();
            TARNEL_REQUIRE(longTermPicNum < longTermLimit, "long_term_pic_num out of range");
            op.long_term_pic_num = static_cast<uint8_t>(longTermPicNum);
        }
        if (mmco == 3 || mmco == 6) {
            uint32_t const idx = reader.GetUEGolomb();
            TARNEL_REQUIRE(idx < maxNumRefFrames, "long_term_frame_idx out of range");
            op.long_term_frame_idx = static_cast<uint8_t>(idx);
        }
        // This is an index plus 1, so it may equal the number of reference frames where the index
        // above may not: with 4 frames, indexes run from 0 to 3 and this value from 0 to 4, 0
        // standing for no long-term index at all.
        if (mmco == 4)
            op.max_long_term_frame_idx_plus1 =
                TARNEL_READ_UE(uint8_t, reader, maxNumRefFrames, "max_long_term_frame_idx_plus1 out of range");
    }
}

} // namespace

// May be called again on a used object, since the record is reset before each try. If the last try
// throws, the fields read up to then stay in the record, so its contents mean nothing after a
// failure.
void H264SliceHeader::Decode(NALU const& unit, H264_PS const& store) {
    // HeaderWindow knows only the first byte, so its answer is cut to the length of the unit. A
    // unit of 20 bytes gets a window of 20 and skips the short try.
    size_t const window = std::min(HeaderWindow(unit), unit.size());
    // Most headers take a few dozen bytes: the first try makes the RBSP of
    // the first kFirstTry bytes only, reading zeros past them. The RBSP of a
    // leading part is that of the whole window but for its last byte (a
    // 00 00 03 cut off there keeps its 03), so a header that ends before that
    // byte, without error, is the header the whole window gives. Anything
    // else is decoded again from the whole window, which is the word on
    // errors.
    if (window > kFirstTry) {
        Reset(*this);
        // Without any 03 byte the part is its own RBSP and is read in place.
        uint8_t rbsp[kFirstTry];
        // A plain search for 03 can also hit a byte that is no emulation prevention; that costs a
        // copy and changes nothing in the result.
        bool const escaped = std::memchr(unit.begin, 0x03, kFirstTry) != nullptr;
        BitsReader reader = escaped ? BitsReader(rbsp, RemoveEmulationPrevention(unit.begin, kFirstTry, rbsp))
                                    : BitsReader(unit.begin, kFirstTry);
        reader.SetNoThrowAtEnd(true);
        // A refusal in here may come only from the zeros read past the part, so it is dropped and
        // the whole window decides.
        try {
            DecodeHeader(reader, store);
            // Of 256 bits, a header that ends at bit 248 leaves 8 and is accepted; one bit more
            // reaches into the last byte and is decoded again.
            if (reader.BitsLeft() >= 8)
                return;
        } catch (BitstreamException const&) {
        }
    }
    // The short try may have filled fields that the second pass will not write, so the record
    // starts over.
    Reset(*this);
    BitsReader reader(RemoveEmulationPrevention(unit.begin, window));
    DecodeHeader(reader, store);
}

// Expects a freshly reset record, which both Decode methods provide. It leaves the reader on the
// first bit after the header, where H264Slice::Decode goes on.
void H264SliceHeader::DecodeHeader(BitsReader& reader, H264_PS const& store) {
    reader.SkipBits(1); // forbidden_zero_bit
    nal_ref_idc = reader.GetBits<uint8_t>(2);
    nal_unit_type = reader.GetBits<uint8_t>(5);
    TARNEL_REQUIRE(nal_unit_type >= H264::NalType::SliceNonIdr && nal_unit_type <= H264::NalType::SliceIdr,
                   "NALU is not a Slice");

    first_mb_in_slice = TARNEL_READ_UE(uint32_t, reader, kMaxFirstMbInSlice, "first_mb_in_slice out of range");
    // Types 5 to 9 say that every slice of the picture has the same type;
    // nothing above 9 exists, in any unit.
    uint32_t const sliceType = TARNEL_READ_UE(uint32_t, reader, 9, "slice_type out of range");
    // Types 7 and 2 both become 2 here; the field itself keeps the coded value, so that
    // AppendHeader can write the same one.
    uint32_t const st = sliceType % 5;
    TARNEL_REQUIRE(nal_unit_type != H264::NalType::SliceIdr || st == I || st == SI, "invalid slice tipe in header");
    slice_type = static_cast<uint8_t>(sliceType);

    uint32_t const ppsId = TARNEL_READ_UE(uint32_t, reader, 255, "pic_parameter_set_id out of range");
    // The sets have to be in the store before the slice is decoded. The header keeps what it
    // finds, and AppendHeader and H264Slice work from that without asking the store again.
    pps = store.GetPPS(static_cast<uint8_t>(ppsId));
    TARNEL_REQUIRE(pps, "invalid pic_parameter_set_id in slice header");
    sps = store.GetSPS(pps->seq_parameter_set_id);
    TARNEL_REQUIRE(sps, "invalid seq_parameter_set_id in pps");
    H264_SPS const& s = *sps;
    H264_PPS const& p = *pps;

    if (s.separate_colour_plane_flag)
        colour_plane_id = reader.GetBits<uint8_t>(2);
    // The width runs from 4 bits up to the 16 that fill the field, since the standard limits the
    // minus4 value to 12.
    frame_num = reader.GetBits<uint16_t>(s.log2_max_frame_num_minus4 + 4u);
    // For frame-only streams no flag is sent, and field_pic_flag keeps its reset value for the
    // tests and limits below.
    if (!s.frame_mbs_only_flag) {
        field_pic_flag = Flag(reader);
        if (field_pic_flag)
            bottom_field_flag = Flag(reader);
    }
    if (nal_unit_type == H264::NalType::SliceIdr)
        idr_pic_id = static_cast<uint16_t>(reader.GetUEGolomb());
    // Only a frame holds both fields and so can send a separate order count difference for the
    // bottom one.
    bool const bottomDelta = p.bottom_field_pic_order_in_frame_present_flag && !field_pic_flag;
    // Type 2 sends nothing here, since its order count follows from frame_num.
    if (s.pic_order_cnt_type == 0) {
        pic_order_cnt_lsb = reader.GetBits<uint16_t>(s.log2_max_pic_order_cnt_lsb_minus4 + 4u);
        if (bottomDelta)
            delta_pic_order_cnt_bottom = reader.GetSEGolomb();
    } else if (s.pic_order_cnt_type == 1 && !s.delta_pic_order_always_zero_flag) {
        delta_pic_order_cnt[0] = reader.GetSEGolomb();
        if (bottomDelta)
            delta_pic_order_cnt[1] = reader.GetSEGolomb();
    }
    if (p.redundant_pic_cnt_present_flag)
        redundant_pic_cnt = static_cast<uint8_t>(reader.GetUEGolomb());

    if (st == B)
        direct_spatial_mv_pred_flag = Flag(reader);
    if (st == P || st == SP || st == B) {
        num_ref_idx_active_override_flag = Flag(reader);
        if (num_ref_idx_active_override_flag) {
            // A value of 31 means 32 references, as many as the weight arrays hold.
            num_ref_idx_l0_active_minus1 =
                TARNEL_READ_UE(uint8_t, reader, 31, "num_ref_idx_l0_active_minus1 out of range");
            if (st == B)
                num_ref_idx_l1_active_minus1 =
                    TARNEL_READ_UE(uint8_t, reader, 31, "num_ref_idx_l1_active_minus1 out of range");
        } else {
            // The defaults are copied into the header, so the code below takes its counts from one
            // place. This sets the second count for P and SP slices as well, though they have no
            // second list.
            num_ref_idx_l0_active_minus1 = p.num_ref_idx_l0_default_active_minus1;
            num_ref_idx_l1_active_minus1 = p.num_ref_idx_l1_default_active_minus1;
        }
    }

    // Needs the final reference counts and field_pic_flag, both settled above: the counts bound
    // the lists and the flag doubles the limits.
    if (!IsIntra(st)) {
        uint32_t const maxPicNum = MaxPicNum(s, field_pic_flag);
        uint32_t const longTermLimit = LongTermPicNumLimit(s, field_pic_flag);
        ref_pic_list_modification_flag_l0 = Flag(reader);
        if (ref_pic_list_modification_flag_l0)
            ReadModifications(reader, ref_pic_list_modification_l0, num_ref_idx_l0_active_minus1 + 1u, maxPicNum,
                              longTermLimit);
        if (st == B) {
            ref_pic_list_modification_flag_l1 = Flag(reader);
            if (ref_pic_list_modification_flag_l1)
                ReadModifications(reader, ref_pic_list_modification_l1, num_ref_idx_l1_active_minus1 + 1u,
                                  maxPicNum, longTermLimit);
        }
    }

    // The denominators come once for both lists; after them the first list is complete before the
    // second begins.
    if (HasWeightTable(p, st)) {
        bool const chroma = HasChroma(s);
        luma_log2_weight_denom = ReadWeightDenom(reader);
        if (chroma)
            chroma_log2_weight_denom = ReadWeightDenom(reader);
        ReadWeights(reader, pred_weight_l0, num_ref_idx_l0_active_minus1 + 1u, chroma);
        if (st == B)
            ReadWeights(reader, pred_weight_l1, num_ref_idx_l1_active_minus1 + 1u, chroma);
    }

    // A slice with nal_ref_idc 0 is not used for reference and has no marking fields at all.
    if (nal_ref_idc != 0) {
        // An IDR picture drops all earlier references, so it sends two flags in place of a list of
        // operations.
        if (nal_unit_type == H264::NalType::SliceIdr) {
            no_output_of_prior_pics_flag = Flag(reader);
            long_term_reference_flag = Flag(reader);
        } else {
            // With 0 here no list follows, and references leave by the sliding window.
            adaptive_ref_pic_marking_mode_flag = Flag(reader);
            if (adaptive_ref_pic_marking_mode_flag)
                ReadOperations(reader, memory_management_operations, s.max_num_ref_frames,
                               LongTermPicNumLimit(s, field_pic_flag));
        }
    }

    if (p.entropy_coding_mode_flag && !IsIntra(st))
        cabac_init_idc = TARNEL_READ_UE(uint8_t, reader, 2, "cabac_init_idc out of range");
    slice_qp_delta = TARNEL_READ_SE(int8_t, reader, -QpDeltaLimit(s), QpDeltaLimit(s), "slice_qp_delta out of range");
    if (st == SP)
        sp_for_switch_flag = Flag(reader);
    // An SP slice has the switch flag before this value; an SI slice has this value alone.
    if (st == SP || st == SI)
        slice_qs_delta = TARNEL_READ_SE(int8_t, reader, -51, 51, "slice_qs_delta out of range");
    if (p.deblocking_filter_control_present_flag) {
        disable_deblocking_filter_idc =
            TARNEL_READ_UE(uint8_t, reader, 2, "disable_deblocking_filter_idc out of range");
        // A value of 1 turns the deblocking filter off, so no offsets follow; 0 and 2 both send
        // them.
        if (disable_deblocking_filter_idc != 1) {
            slice_alpha_c0_offset_div2 =
                TARNEL_READ_SE(int8_t, reader, -6, 6, "slice_alpha_c0_offset_div2 out of range");
            slice_beta_offset_div2 = TARNEL_READ_SE(int8_t, reader, -6, 6, "slice_beta_offset_div2 out of range");
        }
    }
    // The last field of the header, and the only one whose width is worked out from both parameter
    // sets.
    if (HasSliceGroupChangeCycle(p))
        slice_group_change_cycle = reader.GetBits<uint32_t>(SliceGroupChangeCycleBits(s, p));
}

namespace {

// The writer tests a value where the decoder does, mostly right after it is
// written, so that a refused header keeps it in the unit.
void AppendModifications(H26xBitstreamBuilder& builder, std::array<H264RefPicListModification, 33> const& list,
                         uint32_t count, uint32_t maxPicNum, uint32_t longTermLimit) {
    // Counts as ReadModifications does, so a list accepted here is accepted there too. The closing
    // 3 has to be in the list itself; it is not added.
    uint32_t operations = 0;
    for (auto const& entry : list) {
        uint32_t const idc = entry.modification_of_pic_nums_idc;
        builder.AppendUE(idc);
        TARNEL_REQUIRE(idc <= 3, "modification_of_pic_nums_idc out of range");
        if (idc == 3)
            return;
        if (idc < 2) {
            // This value and the long-term number below are tested before they are written, unlike
            // the idc above.
            TARNEL_REQUIRE(entry.abs_diff_pic_num_minus1 < maxPicNum, "abs_diff_pic_num_minus1 out of range");
            builder.AppendUE(entry.abs_diff_pic_num_minus1);
        } else {
            TARNEL_REQUIRE(entry.long_term_pic_num < longTermLimit, "long_term_pic_num out of range");
            builder.AppendUE(entry.long_term_pic_num);
        }
        TARNEL_REQUIRE(++operations <= count, "reference count overflow");
    }
}

// Takes the flags as they are: an entry whose flag is 0 writes only that 0, whatever its weight
// and offset hold. Entries from count on are ignored.
void AppendWeights(H26xBitstreamBuilder& builder, H264PredWeights const& weights, uint32_t count, bool chroma) {
    for (uint32_t i = 0; i < count; ++i) {
        builder.AppendBit(weights.luma_weight_flag[i]);
        if (weights.luma_weight_flag[i]) {
            builder.AppendSE(weights.luma_weight[i]);
            builder.AppendSE(weights.luma_offset[i]);
        }
        if (!chroma)
            continue;
        builder.AppendBit(weights.chroma_weight_flag[i]);
        if (weights.chroma_weight_flag[i]) {
            for (size_t c = 0; c < 2; ++c) {
                builder.AppendSE(weights.chroma_weight[i][c]);
                builder.AppendSE(weights.chroma_offset[i][c]);
            }
        }
    }
}

void AppendOperations(H26xBitstreamBuilder& builder, std::array<H264MemoryManagementOperation, 67> const& operations,
                      uint32_t maxNumRefFrames, uint32_t longTermLimit) {
    // Writes up to and including the entry that holds 0, and ignores whatever stands after it.
    for (size_t i = 0; i < operations.size(); ++i) {
        auto const& op = operations[i];
        uint32_t const mmco = op.memory_management_control_operation;
        TARNEL_REQUIRE(mmco <= 6, "memory_management_control_operation out of range");
        builder.AppendUE(mmco);
        if (mmco == 0)
            return;
        TARNEL_REQUIRE(i + 1 < kOperationEntries, "Too many memory management control operations");
        if (mmco == 1 || mmco == 3)
            builder.AppendUE(op.difference_of_pic_nums_minus1);
        if (mmco == 2) {
            builder.AppendUE(op.long_term_pic_num);
            TARNEL_REQUIRE(op.long_term_pic_num < longTermLimit, "long_term_pic_num out of range");
        }
        if (mmco == 3 || mmco == 6) {
            builder.AppendUE(op.long_term_frame_idx);
            // Strictly below the number of frames here, but up to and including it for operation
            // 4, as in ReadOperations.
            TARNEL_REQUIRE(op.long_term_frame_idx < maxNumRefFrames, "long_term_frame_idx out of range");
        }
        if (mmco == 4) {
            builder.AppendUE(op.max_long_term_frame_idx_plus1);
            TARNEL_REQUIRE(op.max_long_term_frame_idx_plus1 <= maxNumRefFrames,
                           "max_long_term_frame_idx_plus1 out of range");
        }
    }
    // Only a hand-filled list gets here: 67 entries without the ending 0.
    TARNEL_REQUIRE(false, "Too many memory management control operations");
}

} // namespace

// Writes the header alone and stops at whatever bit it ends on; H264Slice::Append adds the
// alignment and the data and flushes. A refusal throws with the unit already begun, so the builder
// then holds part of it.
void H264SliceHeader::AppendHeader(H26xBitstreamBuilder& builder) const {
    TARNEL_REQUIRE(sps && pps, "Slice header without parameter sets");
    H264_SPS const& s = *sps;
    H264_PPS const& p = *pps;
    uint32_t const st = slice_type % 5u;

    builder.BeginNALU(static_cast<int>(nal_unit_type), nal_ref_idc);
    builder.AppendUE(first_mb_in_slice);
    TARNEL_REQUIRE(first_mb_in_slice <= kMaxFirstMbInSlice, "first_mb_in_slice out of range");
    builder.AppendUE(slice_type);
    TARNEL_REQUIRE(slice_type <= 9, "slice_type out of range");
    TARNEL_REQUIRE(nal_unit_type != H264::NalType::SliceIdr || st == I || st == SI, "invalid slice tipe in header");
    // The id comes from the set itself, since DecodeHeader stores the set and not the number it
    // read.
    builder.AppendUE(p.pic_parameter_set_id);

    if (s.separate_colour_plane_flag)
        builder.AppendU64(colour_plane_id, 2);
    // frame_num and the order count below are written in the same widths DecodeHeader reads, so
    // they depend on the SPS held in the header.
    builder.AppendU64(frame_num, s.log2_max_frame_num_minus4 + 4u);
    if (!s.frame_mbs_only_flag) {
        builder.AppendBit(field_pic_flag);
        if (field_pic_flag)
            builder.AppendBit(bottom_field_flag);
    }
    if (nal_unit_type == H264::NalType::SliceIdr)
        builder.AppendUE(idr_pic_id);
    bool const bottomDelta = p.bottom_field_pic_order_in_frame_present_flag && !field_pic_flag;
    if (s.pic_order_cnt_type == 0) {
        builder.AppendU64(pic_order_cnt_lsb, s.log2_max_pic_order_cnt_lsb_minus4 + 4u);
        if (bottomDelta)
            builder.AppendSE(delta_pic_order_cnt_bottom);
    } else if (s.pic_order_cnt_type == 1 && !s.delta_pic_order_always_zero_flag) {
        builder.AppendSE(delta_pic_order_cnt[0]);
        if (bottomDelta)
            builder.AppendSE(delta_pic_order_cnt[1]);
    }
    if (p.redundant_pic_cnt_present_flag)
        builder.AppendUE(redundant_pic_cnt);

    if (st == B)
        builder.AppendBit(direct_spatial_mv_pred_flag);
    // With the override flag at 0 the counts are not written and a decoder takes the defaults of
    // the PPS. The lists below still follow the counts in the header, so the two have to agree:
    // with 3 references here and a default of 1, three weights would be written and one read.
    if (st == P || st == SP || st == B) {
        builder.AppendBit(num_ref_idx_active_override_flag);
        if (num_ref_idx_active_override_flag) {
            builder.AppendUE(num_ref_idx_l0_active_minus1);
            if (st == B)
                builder.AppendUE(num_ref_idx_l1_active_minus1);
        }
        // Tested whether written or not: the lists and weights below are
        // as long as the counts say, and hold 32 entries.
        TARNEL_REQUIRE(num_ref_idx_l0_active_minus1 <= 31, "num_ref_idx_l0_active_minus1 out of range");
        // Tested for P and SP slices too, where DecodeHeader may have copied the default.
        TARNEL_REQUIRE(num_ref_idx_l1_active_minus1 <= 31, "num_ref_idx_l1_active_minus1 out of range");
    }

    if (!IsIntra(st)) {
        uint32_t const maxPicNum = MaxPicNum(s, field_pic_flag);
        uint32_t const longTermLimit = LongTermPicNumLimit(s, field_pic_flag);
        builder.AppendBit(ref_pic_list_modification_flag_l0);
        if (ref_pic_list_modification_flag_l0)
            AppendModifications(builder, ref_pic_list_modification_l0, num_ref_idx_l0_active_minus1 + 1u, maxPicNum,
                                longTermLimit);
        if (st == B) {
            builder.AppendBit(ref_pic_list_modification_flag_l1);
            if (ref_pic_list_modification_flag_l1)
                AppendModifications(builder, ref_pic_list_modification_l1, num_ref_idx_l1_active_minus1 + 1u,
                                    maxPicNum, longTermLimit);
        }
    }

    // The same test as in DecodeHeader, on the same sets, so the table is present for both or for
    // neither.
    if (HasWeightTable(p, st)) {
        bool const chroma = HasChroma(s);
        builder.AppendUE(luma_log2_weight_denom);
        if (chroma)
            builder.AppendUE(chroma_log2_weight_denom);
        AppendWeights(builder, pred_weight_l0, num_ref_idx_l0_active_minus1 + 1u, chroma);
        if (st == B)
            AppendWeights(builder, pred_weight_l1, num_ref_idx_l1_active_minus1 + 1u, chroma);
    }

    // The same three ways as in DecodeHeader: no marking, the two IDR flags, or the list of
    // operations.
    if (nal_ref_idc != 0) {
        if (nal_unit_type == H264::NalType::SliceIdr) {
            builder.AppendBit(no_output_of_prior_pics_flag);
            builder.AppendBit(long_term_reference_flag);
        } else {
            builder.AppendBit(adaptive_ref_pic_marking_mode_flag);
            if (adaptive_ref_pic_marking_mode_flag)
                AppendOperations(builder, memory_management_operations, s.max_num_ref_frames,
                                 LongTermPicNumLimit(s, field_pic_flag));
        }
    }

    if (p.entropy_coding_mode_flag && !IsIntra(st)) {
        builder.AppendUE(cabac_init_idc);
        TARNEL_REQUIRE(cabac_init_idc <= 2, "cabac_init_idc out of range");
    }
    builder.AppendSE(slice_qp_delta);
    TARNEL_REQUIRE(slice_qp_delta >= -QpDeltaLimit(s) && slice_qp_delta <= QpDeltaLimit(s),
                   "slice_qp_delta out of range");
    if (st == SP)
        builder.AppendBit(sp_for_switch_flag);
    if (st == SP || st == SI) {
        builder.AppendSE(slice_qs_delta);
        TARNEL_REQUIRE(slice_qs_delta >= -51 && slice_qs_delta <= 51, "slice_qs_delta out of range");
    }
    if (p.deblocking_filter_control_present_flag) {
        builder.AppendUE(disable_deblocking_filter_idc);
        TARNEL_REQUIRE(disable_deblocking_filter_idc <= 2, "disable_deblocking_filter_idc out of range");
        // Offsets set in the record are neither written nor tested when the filter is off.
        if (disable_deblocking_filter_idc != 1) {
            builder.AppendSE(slice_alpha_c0_offset_div2);
            TARNEL_REQUIRE(slice_alpha_c0_offset_div2 >= -6 && slice_alpha_c0_offset_div2 <= 6,
                    "slice_alpha_c0_offset_div2 out of range");
            builder.AppendSE(slice_beta_offset_div2);
            TARNEL_REQUIRE(slice_beta_offset_div2 >= -6 && slice_beta_offset_div2 <= 6,
                           "slice_beta_offset_div2 out of range");
        }
    }
    if (HasSliceGroupChangeCycle(p))
        builder.AppendU64(slice_group_change_cycle, SliceGroupChangeCycleBits(s, p));
}

namespace {

// The fields a data partition carries after the header.
bool HasSliceId(uint32_t nalUnitType) {
    return nalUnitType >= 2 && nalUnitType <= 4;
}

// Partition A, type 2, carries the id alone; B and C may add the colour plane and the redundant
// picture count.
bool IsPartitionBOrC(uint32_t nalUnitType) {
    return nalUnitType == 3 || nalUnitType == 4;
}

// A unit whose RBSP ends in a zero byte (cabac_zero_words) ends in 00 00 03:
// that last 03 is emulation prevention that the RBSP keeps, since nothing
// follows it.
bool EndsInEscapedZero(NALU const& unit) {
    // The length test comes first, since a shorter unit has no third byte from the end to look at.
    size_t const n = unit.size();
    return n >= 3 && unit.begin[n - 3] == 0 && unit.begin[n - 2] == 0 && unit.begin[n - 1] == 3;
}

} // namespace

// Decodes the whole unit, not a window, because the slice data is wanted too. Resetting the slice
// resets the header in it, as DecodeHeader expects.
void H264Slice::Decode(NALU const& unit, H264_PS const& store) {
    Reset(*this);
    BitsReader reader(RemoveEmulationPrevention(unit.begin, unit.size()));
    header.DecodeHeader(reader, store);
    if (HasSliceId(header.nal_unit_type)) {
        slice_id = reader.GetUEGolomb();
        if (IsPartitionBOrC(header.nal_unit_type)) {
            if (header.sps->separate_colour_plane_flag)
                colour_plane_id = reader.GetBits<uint8_t>(2);
            if (header.pps->redundant_pic_cnt_present_flag)
                redundant_pic_cnt = static_cast<uint8_t>(reader.GetUEGolomb());
        }
    }
    // For CAVLC the data would start in the middle of a byte, so only the header fields are kept
    // and slice_data stays empty; Append refuses such a slice.
    if (!header.pps->entropy_coding_mode_flag)
        return;
    reader.AlignToByte(); // cabac_alignment_one_bit, not tested
    // After the alignment the rest is whole bytes, so the division drops nothing.
    size_t bytes = reader.BitsLeft() / 8;
    uint8_t const* data = reader.GetBytes(bytes);
    // A unit ending in 80 00 00 03 gives data ending in 80 00 00; the 03 is left out here because
    // Append puts it back. The test for bytes > 0 keeps the count from wrapping below 0.
    if (bytes > 0 && EndsInEscapedZero(unit))
        --bytes;
    // The bytes are copied, so slice_data does not depend on the local reader. They include the
    // trailing bits of the unit.
    slice_data.assign(data, data + bytes);
}

void H264Slice::Append(H26xBitstreamBuilder& builder) const {
    TARNEL_REQUIRE(header.sps && header.pps, "Slice header without parameter sets");
    // Tested before anything is written, so a CAVLC slice leaves the builder as it was.
    TARNEL_REQUIRE(header.pps->entropy_coding_mode_flag,
            "Serialization for the CAVLC entropy coding method is not implemented");
    header.AppendHeader(builder);
    if (HasSliceId(header.nal_unit_type)) {
        builder.AppendUE(slice_id);
        if (IsPartitionBOrC(header.nal_unit_type)) {
            if (header.sps->separate_colour_plane_flag)
                builder.AppendU64(colour_plane_id, 2);
            if (header.pps->redundant_pic_cnt_present_flag)
                builder.AppendUE(redundant_pic_cnt);
        }
    }
    // cabac_alignment_one_bit up to the byte boundary; inside the unit the
    // buffer holds whole bytes, so the pending bits tell where it is.
    builder.AppendU64(0xFF, (8 - builder.PendingBits() % 8) % 8);
    // The data has to start on a byte boundary, which the one bits above reach: 3 pending bits get
    // 5 more, and 0 pending bits get none. The bytes are RBSP, as Decode stored them, without
    // emulation prevention.
    for (uint8_t byte : slice_data)
        builder.AppendU64(byte, 8);
    // The data ends with the unit's own trailing bits.
    builder.Flush();
    // A unit may not end in a zero byte: after cabac_zero_words the standard
    // closes it with 03, written outside the unit so that it is not escaped.
    if (builder.BytesInBuffer() > 0 && builder.data()[builder.BytesInBuffer() - 1] == 0) {
        // The counterpart of the byte that Decode leaves out, so that data ending in zero bytes
        // comes back the same when read again.
        builder.AppendU64(3, 8);
        builder.Flush();
    }
}

// Returns null for a unit that is no slice, but throws for a slice that is refused, so a caller
// has to deal with both. The parameter sets it names must already be in this store.
std::shared_ptr<H264Slice> H264_PS::CreateSlice(NALU const& unit) const {
    if (!H264::IsSlice(H264::NalUnitType(unit)))
        return {};
    auto slice = std::make_shared<H264Slice>();
    slice->Decode(unit, *this);
    return slice;
}

// Null and exceptions as in CreateSlice. It decodes through the short first try and never reads
// past the header window, so it suits callers that do not need the data.
std::shared_ptr<H264SliceHeader> H264_PS::CreateSliceHeader(NALU const& unit) const {
    if (!H264::IsSlice(H264::NalUnitType(unit)))
        return {};
    auto header = std::make_shared<H264SliceHeader>();
    header->Decode(unit, *this);
    return header;
}

} // namespace Orvane::Proc::CodecParsers
