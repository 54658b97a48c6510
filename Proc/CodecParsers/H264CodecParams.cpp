/*
 * Turns H.264 parameter set units into records and SPS records back into units, and names units
 * and slices. A stream's units enter through H264_PS::AddNALU, which picks the decoder by unit
 * type and files the finished record by its id. An SPS has to arrive before the PPS that names it,
 * since the PPS takes its picture size, chroma format and scaling lists from that SPS. Both
 * decoders strip emulation prevention first and then read in bitstream order, so one field skipped
 * or read at the wrong width shifts all that follow. The SPS, VUI and HRD writers repeat the
 * conditions of their decoders, and the two sides have to change together.
 */
#include "Proc/CodecParsers/H264CodecParams.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/NameTable.h"
#include "Proc/CodecParsers/ParameterSetStore.h"
#include "Proc/CodecParsers/SyntaxElements.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <algorithm>
#include <bit>

namespace Orvane::Proc::CodecParsers {

using Detail::Flag;
using Detail::Name;

// The position is the key: entry 5 is the IDR slice, 7 the SPS, 8 the PPS, in step with the
// NalType constants. An entry added or moved in the middle would rename every type after it.
extern const std::array<NameEntry, 32> H264NalUnitTypeNames{
    Name("Unspecified 0"),
    Name("Coded slice of a non-IDR picture"),
    Name("Coded slice data partition A"),
    Name("Coded slice data partition B"),
    Name("Coded slice data partition C"),
    Name("IDR"),
    Name("SEI"),
    Name("SPS"),
    Name("PPS"),
    Name("AUD"),
    Name("End of sequence"),
    Name("End of stream"),
    Name("Filler data"),
    Name("SPS extension"),
    Name("Prefix"),
    Name("Subset SPS"),
    Name("Depth parameter set"),
    Name("Reserved 17"),
    Name("Reserved 18"),
    Name("Auxiliary coded picture without partitioning"),
    Name("Slice extension"),
    Name("Slice extension for a depth view or a 3D-AVC texture view"),
    Name("Reserved 22"),
    Name("Reserved 23"),
    Name("Unspecified 24"),
    Name("Unspecified 25"),
    Name("Unspecified 26"),
    Name("Unspecified 27"),
    Name("Unspecified 28"),
    Name("Unspecified 29"),
    Name("Unspecified 30"),
    Name("Unspecified 31"),
};

extern const std::array<NameEntry, 5> H264SliceTypeNames{
    Name("[P]"), Name("[B]"), Name("[I]"), Name("[SP]"), Name("[SI]"),
};

namespace H264 {

std::string NalUnitTypeName(int type) {
    return Detail::Lookup(H264NalUnitTypeNames, type);
}

// Tells slices apart by reading two Exp-Golomb codes past the header byte; for other types the
// header byte alone is enough.
std::string NaluToString(NALU const& unit) {
    if (unit.empty())
        ThrowWithCallStack(BitstreamException, "End of stream");
    int const type = NalUnitType(unit);
    std::string text = NalUnitTypeName(type);
    if (IsSlice(type)) {
        // The reader keeps its throwing mode here, unlike in GetSliceType, so a slice header cut
        // short raises an exception instead of yielding a made-up tag.
        BitsReader reader(unit.begin, unit.size());
        reader.SkipBits(8);
        reader.GetUEGolomb(); // first_mb_in_slice
        uint32_t const sliceType = reader.GetUEGolomb();
        // Slice types 5 to 9 mean the same as 0 to 4, with the added promise that all slices of
        // the picture share the type. So 7 gives 7 % 5 = 2, "[I]". The remainder also keeps the
        // index inside the five entries for larger values.
        auto const& tag = H264SliceTypeNames[sliceType % 5];
        text += ' ';
        text.append(tag.text, tag.length);
    }
    return text;
}

int GetSliceType(NALU const& unit) {
    // An empty unit has type -1, which is no slice type, so it leaves here before its bytes are
    // touched.
    if (!IsSlice(NalUnitType(unit)))
        return -1;
    BitsReader reader(unit.begin, unit.size());
    // Has to come before the first read, so that running out of data in any of the reads below
    // ends in -1 and not in an exception.
    reader.SetNoThrowAtEnd(true);
    reader.SkipBits(8);
    reader.GetUEGolomb(); // first_mb_in_slice
    uint32_t const sliceType = reader.GetUEGolomb();
    // In a complete header pic_parameter_set_id follows slice_type, so a reader with nothing left
    // means that the header was cut short and the value just read may not be a real one.
    if (reader.BitsLeft() == 0)
        return -1;
    return static_cast<int>(sliceType % 5);
}

} // namespace H264

// Entry 2 is 4, so the third coded value belongs to row 1, column 0 of a block four wide.
extern const std::array<uint8_t, 16> ZigzagScan4x4{0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// The same scheme for a block eight wide: entry 2 is 8, again row 1, column 0.
extern const std::array<uint8_t, 64> ZigzagScan8x8{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// The tables list the values in scan order; they are held in raster order.
template <size_t N>
constexpr std::array<uint8_t, N> ToRaster(std::array<uint8_t, N> const& scanOrder,
                                          std::array<uint8_t, N> const& scan) {
    std::array<uint8_t, N> raster{};
    // The scan names each position exactly once, so no zero from the initialisation remains. In
    // the 4x4 intra list, for example, scanOrder[3] is 20 and scan[3] is 8, so raster[8] becomes
    // 20, the first value of the third row.
    for (size_t j = 0; j < N; ++j)
        raster[scan[j]] = scanOrder[j];
    return raster;
}

} // namespace

// Filled by position: 4x4 intra, 4x4 inter, 8x8 intra, 8x8 inter. Two lists of the same size could
// change places without any complaint from the compiler.
extern const H264DefaultScalingLists DefaultScalingLists{
    ToRaster<16>({6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42}, ZigzagScan4x4),
    ToRaster<16>({10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}, ZigzagScan4x4),
    ToRaster<64>({6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
                  25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
                  31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42},
                 ZigzagScan8x8),
    ToRaster<64>({9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
                  22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
                  27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35},
                 ZigzagScan8x8),
};

// Ends in one of three ways: the fallback copied when the flag is 0, the default copied when the
// first delta leads to 0, or a list built from deltas. The latter two both report the list as
// present.
uint16_t DecodeScalingList(BitsReader& reader, uint8_t* list, size_t size, uint8_t const* defaultList,
                           uint8_t const* fallback, int listIndex) {
    uint32_t const present = reader.GetBits1();
    // The mask bit is fixed before the list itself is read. With listIndex 7 a present list gives
    // 0x80 and an absent one 0.
    auto const result = static_cast<uint16_t>(present << listIndex);
    if (!present) {
        // The fallback is already in raster order, as is defaultList below, so both are copied
        // straight across without the scan.
        std::copy_n(fallback, size, list);
        return result;
    }
    uint8_t const* scan = size == 16 ? ZigzagScan4x4.data() : ZigzagScan8x8.data();
    // Coding starts from 8, so the first delta is relative to 8: a first value of 16 is sent as
    // +8.
    int32_t lastScale = 8;
    int32_t nextScale = 8;
    for (size_t j = 0; j < size; ++j) {
        // Once nextScale is 0 no more deltas are in the stream and the last value fills the rest.
        // Deltas +2, +2, -12 in a 4x4 list give 10, 12, and then 12 for the remaining 14 entries.
        if (nextScale != 0) {
            int32_t const deltaScale = TARNEL_READ_SE(int32_t, reader, -128, 127, "Delta scale is invalid");
            // Values wrap modulo 256; adding 256 first keeps the dividend positive, as % would
            // otherwise give a negative result. From 8, a delta of -10 gives 254 and not -2.
            nextScale = (lastScale + deltaScale + 256) % 256;
            // Zero has a second meaning at the first entry: a delta of -8 gives (8 - 8 + 256) %
            // 256 = 0 and asks for the whole default list. At a later entry it means repeat the
            // last value.
            if (j == 0 && nextScale == 0) { // useDefaultScalingMatrixFlag
                std::copy_n(defaultList, size, list);
                return result;
            }
        }
        int32_t const value = nextScale == 0 ? lastScale : nextScale;
        // The value is between 1 and 255, because a zero nextScale is replaced by lastScale, which
        // starts at 8 and is never set to zero. The cast therefore loses nothing.
        list[scan[j]] = static_cast<uint8_t>(value);
        lastScale = value;
    }
    return result;
}

uint16_t DecodeScalingMatrix(BitsReader& reader, H264_SPS const& sps, H264_PPS const* pps, ScalingLists4x4& lists4x4,
                             ScalingLists8x8& lists8x8) {
    // Fall-back rule A takes the defaults for the first intra and inter list,
    // rule B (a PPS over an SPS with a matrix) the SPS's lists.
    bool const ruleB = pps && sps.seq_scaling_matrix_present_flag;
    auto const& d = DefaultScalingLists;
    // When an SPS decodes its own matrix, sps and the output lists belong to the same record. pps
    // is null then and ruleB false, so the half-filled lists of sps are not used as a fallback.
    auto const* intra4 = d.Default_4x4_Intra.data();
    auto const* inter4 = d.Default_4x4_Inter.data();
    auto const* intra8 = d.Default_8x8_Intra.data();
    auto const* inter8 = d.Default_8x8_Inter.data();
    uint16_t mask = 0;
    // The order of the calls matters, since an absent list copies the one decoded before it. If
    // lists 1 and 2 are absent, both end up equal to list 0. The chain starts afresh at list 3,
    // where the inter lists begin.
    mask |= DecodeScalingList(reader, lists4x4[0].data(), 16, intra4, ruleB ? sps.ScalingList4x4[0].data() : intra4, 0);
    mask |= DecodeScalingList(reader, lists4x4[1].data(), 16, intra4, lists4x4[0].data(), 1);
    mask |= DecodeScalingList(reader, lists4x4[2].data(), 16, intra4, lists4x4[1].data(), 2);
    mask |= DecodeScalingList(reader, lists4x4[3].data(), 16, inter4, ruleB ? sps.ScalingList4x4[3].data() : inter4, 3);
    mask |= DecodeScalingList(reader, lists4x4[4].data(), 16, inter4, lists4x4[3].data(), 4);
    mask |= DecodeScalingList(reader, lists4x4[5].data(), 16, inter4, lists4x4[4].data(), 5);
    // Without the 8x8 transform the PPS has no flags for 8x8 lists, and reading on would consume
    // the bits of the next field. lists8x8 keeps what the caller put there, which for a PPS is the
    // SPS's lists. The PPS must have its transform_8x8_mode_flag set before this call.
    if (pps && !pps->transform_8x8_mode_flag)
        return mask;
    // From here on the mask bit and the array index part ways: bits count in coded order, while
    // the array holds the intra lists first. Bit 7 stands for lists8x8[3], the inter luma list.
    mask |= DecodeScalingList(reader, lists8x8[0].data(), 64, intra8, ruleB ? sps.ScalingList8x8[0].data() : intra8, 6);
    mask |= DecodeScalingList(reader, lists8x8[3].data(), 64, inter8, ruleB ? sps.ScalingList8x8[3].data() : inter8, 7);
    // Only 4:4:4 codes 8x8 lists for chroma. Otherwise entries 1, 2, 4 and 5 stay as the caller
    // left them: zero in a freshly reset SPS, the SPS's values in a PPS.
    if (sps.chroma_format_idc != 3)
        return mask;
    // Coded order intra Cb, inter Cb, intra Cr, inter Cr.
    mask |= DecodeScalingList(reader, lists8x8[1].data(), 64, intra8, lists8x8[0].data(), 8);
    mask |= DecodeScalingList(reader, lists8x8[4].data(), 64, inter8, lists8x8[3].data(), 9);
    // The fallback stays within intra or inter even though the coded order alternates: this list
    // falls back to intra Cb, two calls earlier, and not to the inter Cb list decoded just before
    // it.
    mask |= DecodeScalingList(reader, lists8x8[2].data(), 64, intra8, lists8x8[1].data(), 10);
    mask |= DecodeScalingList(reader, lists8x8[5].data(), 64, inter8, lists8x8[4].data(), 11);
    return mask;
}

void H264_HRD::Decode(BitsReader& reader) {
    // The limit of 31 is what keeps the loop below inside the 32-entry arrays.
    cpb_cnt_minus1 = TARNEL_READ_UE(uint8_t, reader, 31, "cpb_cnt_minus1 out of range");
    bit_rate_scale = reader.GetBits<uint8_t>(4);
    cpb_size_scale = reader.GetBits<uint8_t>(4);
    // The count is stored less one, so the loop includes its upper bound and 0 still means one
    // entry. Entries beyond the count are not touched; they are zero because H264_SPS::Decode
    // resets the whole record first.
    for (size_t i = 0; i <= cpb_cnt_minus1; ++i) {
        bit_rate_value_minus1[i] = reader.GetUEGolomb();
        cpb_size_value_minus1[i] = reader.GetUEGolomb();
        cbr_flag[i] = Flag(reader);
    }
    initial_cpb_removal_delay_length_minus1 = reader.GetBits<uint8_t>(5);
    cpb_removal_delay_length_minus1 = reader.GetBits<uint8_t>(5);
    dpb_output_delay_length_minus1 = reader.GetBits<uint8_t>(5);
    time_offset_length = reader.GetBits<uint8_t>(5);
}

void H264_HRD::Append(H26xBitstreamBuilder& builder) const {
    // The field is public and may hold a value that never went through Decode. The test stands
    // before the first write, so a refused record adds no HRD bits.
    TARNEL_REQUIRE(cpb_cnt_minus1 <= 31, "cpb_cnt_minus1 out of range");
    builder.AppendUE(cpb_cnt_minus1);
    builder.AppendU64(bit_rate_scale, 4);
    builder.AppendU64(cpb_size_scale, 4);
    for (size_t i = 0; i <= cpb_cnt_minus1; ++i) {
        builder.AppendUE(bit_rate_value_minus1[i]);
        builder.AppendUE(cpb_size_value_minus1[i]);
        builder.AppendBit(cbr_flag[i]);
    }
    builder.AppendU64(initial_cpb_removal_delay_length_minus1, 5);
    builder.AppendU64(cpb_removal_delay_length_minus1, 5);
    builder.AppendU64(dpb_output_delay_length_minus1, 5);
    builder.AppendU64(time_offset_length, 5);
}

void H264_VUI::Decode(BitsReader& reader) {
    common.Decode(reader);
    // Some encoders end the VUI after its common part; what is left is then
    // the stop bit and its padding.
    if (reader.BitsLeft() > 0 && reader.BitsLeft() < 10 && reader.ShowBits1() == 1)
        return;
    timing_info_present_flag = Flag(reader);
    if (timing_info_present_flag) {
        num_units_in_tick = reader.GetBits<uint32_t>(32);
        time_scale = reader.GetBits<uint32_t>(32);
        if (num_units_in_tick == 0 || time_scale == 0)
            timing_info_present_flag = 0;
        // This bit follows in the stream whatever the two values were, so it is read even when the
        // flag has just been cleared. Skipping it would shift every later field by one bit.
        fixed_frame_rate_flag = Flag(reader);
    }
    nal_hrd_parameters_present_flag = Flag(reader);
    if (nal_hrd_parameters_present_flag)
        nal_hrd.Decode(reader);
    vcl_hrd_parameters_present_flag = Flag(reader);
    if (vcl_hrd_parameters_present_flag)
        vcl_hrd.Decode(reader);
    if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag)
        low_delay_hrd_flag = Flag(reader);
    pic_struct_present_flag = Flag(reader);
    if (reader.BitsLeft() == 0)
        return;
    bitstream_restriction_flag = Flag(reader);
    if (bitstream_restriction_flag) {
        motion_vectors_over_pic_boundaries_flag = Flag(reader);
        max_bytes_per_pic_denom = static_cast<uint8_t>(reader.GetUEGolomb());
        max_bits_per_mb_denom = static_cast<uint8_t>(reader.GetUEGolomb());
        log2_max_mv_length_horizontal = static_cast<uint8_t>(reader.GetUEGolomb());
        log2_max_mv_length_vertical = static_cast<uint8_t>(reader.GetUEGolomb());
        uint32_t const maxNumReorderFrames = reader.GetUEGolomb();
        max_num_reorder_frames = static_cast<uint8_t>(maxNumReorderFrames);
        max_dec_frame_buffering = static_cast<uint8_t>(reader.GetUEGolomb());
        // Tested on the full 32-bit value, not on the stored byte: 272 would narrow to 16 and
        // pass.
        TARNEL_REQUIRE(maxNumReorderFrames <= 16, "max_num_reorder_frames out of range");
    }
}

// A decoded VUI need not come back bit for bit. Timing that Decode marked absent is written as a
// single 0 flag without its values, and a VUI that ended early gets its missing flags as zeros.
void H264_VUI::Append(H26xBitstreamBuilder& builder) const {
    common.Append(builder);
    builder.AppendBit(timing_info_present_flag);
    if (timing_info_present_flag) {
        builder.AppendU64(num_units_in_tick, 32);
        builder.AppendU64(time_scale, 32);
        builder.AppendBit(fixed_frame_rate_flag);
    }
    builder.AppendBit(nal_hrd_parameters_present_flag);
    if (nal_hrd_parameters_present_flag)
        nal_hrd.Append(builder);
    builder.AppendBit(vcl_hrd_parameters_present_flag);
    if (vcl_hrd_parameters_present_flag)
        vcl_hrd.Append(builder);
    if (nal_hrd_parameters_present_flag || vcl_hrd_parameters_present_flag)
        builder.AppendBit(low_delay_hrd_flag);
    builder.AppendBit(pic_struct_present_flag);
    builder.AppendBit(bitstream_restriction_flag);
    if (bitstream_restriction_flag) {
        builder.AppendBit(motion_vectors_over_pic_boundaries_flag);
        builder.AppendUE(max_bytes_per_pic_denom);
        builder.AppendUE(max_bits_per_mb_denom);
        builder.AppendUE(log2_max_mv_length_horizontal);
        builder.AppendUE(log2_max_mv_length_vertical);
        builder.AppendUE(max_num_reorder_frames);
        builder.AppendUE(max_dec_frame_buffering);
    }
}

namespace {

// The profiles whose SPS carries chroma format, bit depths and scaling matrix.
bool HasChromaPart(uint8_t profileIdc) {
    // Decode and Append both ask this one list, which keeps their layouts alike; a profile added
    // here changes what is read and what is written.
    switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 144:
        return true;
    default:
        return false;
    }
}

} // namespace

void H264_SPS::Decode(NALU const& unit) {
    *this = H264_SPS{};
    // Must happen before any field is read, because an inserted 03 byte can fall in the middle of
    // one: 00 00 03 01 has to be read as 00 00 01.
    BitsReader reader(RemoveEmulationPrevention(unit.begin, unit.size()));
    reader.SkipBits(3); // forbidden_zero_bit, nal_ref_idc
    TARNEL_REQUIRE(reader.GetBits<uint8_t>(5) == H264::NalType::Sps, "NALU is not a SPS");

    profile_idc = reader.GetBits<uint8_t>(8);
    constraint_set0_flag = Flag(reader);
    constraint_set1_flag = Flag(reader);
    constraint_set2_flag = Flag(reader);
    constraint_set3_flag = Flag(reader);
    constraint_set4_flag = Flag(reader);
    constraint_set5_flag = Flag(reader);
    reader.SkipBits(2); // reserved_zero_2bits
    level_idc = reader.GetBits<uint8_t>(8);
    seq_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 31, "seq_parameter_set_id out of range");

    if (HasChromaPart(profile_idc)) {
        chroma_format_idc = TARNEL_READ_UE(uint8_t, reader, 3, "chroma_format_idc out of range");
        if (chroma_format_idc == 3)
            separate_colour_plane_flag = Flag(reader);
        bit_depth_luma_minus8 = TARNEL_READ_UE(uint8_t, reader, 6, "bit_depth_luma_minus8 out of range");
        uint32_t const chromaDepth = TARNEL_READ_UE(uint32_t, reader, 6, "bit_depth_chroma_minus8 out of range");
        // A stream with 8-bit luma and 10-bit chroma (0 and 2) is refused, so users of a decoded
        // record may take either depth for both.
        TARNEL_REQUIRE(chromaDepth == bit_depth_luma_minus8, "Different chroma and luma bit depth");
        bit_depth_chroma_minus8 = static_cast<uint8_t>(chromaDepth);
        qpprime_y_zero_transform_bypass_flag = Flag(reader);
        seq_scaling_matrix_present_flag = Flag(reader);
        // The matrix decoder reads chroma_format_idc from this record to know how many lists are
        // coded, so that field has to be decoded by now.
        if (seq_scaling_matrix_present_flag)
            scaling_list_present_mask = DecodeScalingMatrix(reader, *this, nullptr, ScalingList4x4, ScalingList8x8);
    } else {
        // The standard infers 4:2:0 where the field is not sent. The bit depths stay 0 from the
        // reset, which means 8 bits.
        chroma_format_idc = 1;
    }
    // Without a matrix all weights are a flat 16. This also covers the profiles that cannot carry
    // one, since the flag is still 0 from the reset. A PPS copies these lists, so they must hold
    // usable values in every case.
    if (!seq_scaling_matrix_present_flag) {
        for (auto& list : ScalingList4x4)
            list.fill(16);
        for (auto& list : ScalingList8x8)
            list.fill(16);
    }

    // Stored as the exponent less 4: 0 means that frame_num counts to 16, and 12 that it counts to
    // 65536.
    log2_max_frame_num_minus4 = TARNEL_READ_UE(uint8_t, reader, 12, "log2_max_frame_num_minus4 out of range (0-12)");
    pic_order_cnt_type = TARNEL_READ_UE(uint8_t, reader, 2, "illegal pic_order_cnt_type");
    if (pic_order_cnt_type == 0) {
        log2_max_pic_order_cnt_lsb_minus4 =
            TARNEL_READ_UE(uint8_t, reader, 12, "log2_max_pic_order_cnt_lsb_minus4 out of range (0-12)");
    } else if (pic_order_cnt_type == 1) {
        // The offsets may be -(2^31 - 1) to 2^31 - 1; only INT32_MIN lies
        // outside, and se(v) as read never reaches it.
        delta_pic_order_always_zero_flag = Flag(reader);
        offset_for_non_ref_pic = reader.GetSEGolomb();
        TARNEL_REQUIRE(offset_for_non_ref_pic >= -INT32_MAX, "offset_for_non_ref_pic out of range");
        offset_for_top_to_bottom_field = reader.GetSEGolomb();
        TARNEL_REQUIRE(offset_for_top_to_bottom_field >= -INT32_MAX, "offset_for_top_to_bottom_field out of range");
        // The offsets have room for 256; the standard allows 0 to 255, and a
        // longer cycle is refused before any offset is read.
        num_ref_frames_in_pic_order_cnt_cycle =
            TARNEL_READ_UE(uint8_t, reader, 255, "num_ref_frames_in_pic_order_cnt_cycle out of range");
        for (size_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            offset_for_ref_frame[i] = reader.GetSEGolomb();
            TARNEL_REQUIRE(offset_for_ref_frame[i] >= -INT32_MAX, "offset_for_ref_frame out of range");
        }
    }

    max_num_ref_frames = TARNEL_READ_UE(uint8_t, reader, 16, "too many reference frames");
    gaps_in_frame_num_value_allowed_flag = Flag(reader);
    // At most 1056 macroblocks, or 16896 luma samples, per row. With the same limit on the height,
    // the sums in GetCodedSize stay far below 32 bits.
    pic_width_in_mbs_minus1 = TARNEL_READ_UE(uint16_t, reader, 1055, "pic_width_in_mbs_minus1 out of range");
    pic_height_in_map_units_minus1 =
        TARNEL_READ_UE(uint16_t, reader, 1055, "pic_height_in_map_units_minus1 out of range");
    frame_mbs_only_flag = Flag(reader);
    if (!frame_mbs_only_flag)
        mb_adaptive_frame_field_flag = Flag(reader);
    direct_8x8_inference_flag = Flag(reader);
    frame_cropping_flag = Flag(reader);
    if (frame_cropping_flag) {
        frame_crop_left_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        frame_crop_right_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        frame_crop_top_offset = static_cast<uint16_t>(reader.GetUEGolomb());
        frame_crop_bottom_offset = static_cast<uint16_t>(reader.GetUEGolomb());
    }
    vui_parameters_present_flag = Flag(reader);
    if (vui_parameters_present_flag)
        vui.Decode(reader);
}

void H264_SPS::Append(H26xBitstreamBuilder& builder) const {
    builder.BeginNALU(H264::NalType::Sps, 3);
    builder.AppendU64(profile_idc, 8);
    builder.AppendBit(constraint_set0_flag);
    builder.AppendBit(constraint_set1_flag);
    builder.AppendBit(constraint_set2_flag);
    builder.AppendBit(constraint_set3_flag);
    builder.AppendBit(constraint_set4_flag);
    builder.AppendBit(constraint_set5_flag);
    builder.AppendU64(0, 2); // reserved_zero_2bits
    builder.AppendU64(level_idc, 8);
    builder.AppendUE(seq_parameter_set_id);
    // For other profiles the chroma format, bit depths and matrix flag are not written, and a
    // decoder assumes 4:2:0 with 8 bits whatever the record holds.
    if (HasChromaPart(profile_idc)) {
        builder.AppendUE(chroma_format_idc);
        if (chroma_format_idc == 3)
            builder.AppendBit(separate_colour_plane_flag);
        builder.AppendUE(bit_depth_luma_minus8);
        builder.AppendUE(bit_depth_chroma_minus8);
        builder.AppendBit(qpprime_y_zero_transform_bypass_flag);
        builder.AppendBit(seq_scaling_matrix_present_flag);
        TARNEL_REQUIRE(!seq_scaling_matrix_present_flag, "Feature not implemented");
    }
    builder.AppendUE(log2_max_frame_num_minus4);
    builder.AppendUE(pic_order_cnt_type);
    if (pic_order_cnt_type == 0) {
        builder.AppendUE(log2_max_pic_order_cnt_lsb_minus4);
    } else if (pic_order_cnt_type == 1) {
        builder.AppendBit(delta_pic_order_always_zero_flag);
        builder.AppendSE(offset_for_non_ref_pic);
        builder.AppendSE(offset_for_top_to_bottom_field);
        builder.AppendUE(num_ref_frames_in_pic_order_cnt_cycle);
        for (size_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i)
            builder.AppendSE(offset_for_ref_frame[i]);
    }
    builder.AppendUE(max_num_ref_frames);
    builder.AppendBit(gaps_in_frame_num_value_allowed_flag);
    builder.AppendUE(pic_width_in_mbs_minus1);
    builder.AppendUE(pic_height_in_map_units_minus1);
    builder.AppendBit(frame_mbs_only_flag);
    if (!frame_mbs_only_flag)
        builder.AppendBit(mb_adaptive_frame_field_flag);
    builder.AppendBit(direct_8x8_inference_flag);
    builder.AppendBit(frame_cropping_flag);
    if (frame_cropping_flag) {
        builder.AppendUE(frame_crop_left_offset);
        builder.AppendUE(frame_crop_right_offset);
        builder.AppendUE(frame_crop_top_offset);
        builder.AppendUE(frame_crop_bottom_offset);
    }
    builder.AppendBit(vui_parameters_present_flag);
    if (vui_parameters_present_flag)
        vui.Append(builder);
    builder.FinishNALU();
}

FrameSize H264_SPS::GetCodedSize() const {
    uint32_t const width = (pic_width_in_mbs_minus1 + 1u) * 16;
    // When frame_mbs_only_flag is 0, a map unit covers two macroblock rows of the frame, hence the
    // factor 2. A height of 1088 is 68 map units (67 stored) for progressive video, and 34 (33
    // stored) times two otherwise.
    uint32_t const height = (pic_height_in_map_units_minus1 + 1u) * 16 * (frame_mbs_only_flag ? 1 : 2);
    return {width, height};
}

// Crop offsets count in units that depend on the chroma format and on field coding, so they are
// scaled to luma samples before they are subtracted.
FrameSize H264_SPS::GetFrameSize() const {
    FrameSize const coded = GetCodedSize();
    if (!frame_cropping_flag)
        return coded;
    int32_t const fieldFactor = 2 - (frame_mbs_only_flag ? 1 : 0);
    int32_t cropUnitX = 1;
    int32_t cropUnitY = fieldFactor;
    // Monochrome and separately coded planes have no subsampled chroma to stay aligned with, so
    // the units set above remain.
    if (!separate_colour_plane_flag && chroma_format_idc != 0) {
        cropUnitX = chroma_format_idc == 3 ? 1 : 2;
        // For progressive 4:2:0 the unit is 2 rows: 1088 - (0 + 4) * 2 = 1080. With field coding
        // it is 4 rows, and a bottom offset of 2 gives the same 1080.
        cropUnitY = (chroma_format_idc == 1 ? 2 : 1) * fieldFactor;
    }
    int32_t const width =
        static_cast<int32_t>(coded.width) - (frame_crop_left_offset + frame_crop_right_offset) * cropUnitX;
    int32_t const height =
        static_cast<int32_t>(coded.height) - (frame_crop_top_offset + frame_crop_bottom_offset) * cropUnitY;
    // The sums are signed so that cropping more than the picture holds shows up as zero or less.
    // The cropping is then ignored as a whole and the coded size returned.
    if (width > 0 && height > 0)
        return {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    return coded;
}

uint64_t H264_SPS::PicSizeInMapUnits() const {
    // Counts map units, not macroblocks: a field-coded 1920x1088 picture gives 120 * 34 = 4080,
    // half its macroblock count. H264_PPS::Decode uses this as the limit for its slice-group
    // values.
    return (pic_width_in_mbs_minus1 + uint64_t{1}) * (pic_height_in_map_units_minus1 + uint64_t{1});
}

ColorDescription H264_SPS::GetColorDescription() const {
    if (vui_parameters_present_flag)
        return vui.common.GetColorDescription();
    // 2 is the standard's code for "unspecified" in all three fields, the value it infers when no
    // VUI is present.
    return {2, 2, 2};
}

void H264_SPS::SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace) {
    // Without this flag Append would leave out the VUI and the colours with it. The other VUI
    // fields are kept; in an SPS decoded without a VUI they are zero and so are written as absent.
    vui_parameters_present_flag = 1;
    vui.common.SetColorDescription(colorSpace);
}

bool H264_SPS::AllowsPPSExtension() const {
    // 66, 77 and 88 are Baseline, Main and Extended. Profile 77 with constraint_set1_flag set
    // returns false, while profile 100 returns true whatever its constraint flags say.
    bool const constrainedProfile = profile_idc == 66 || profile_idc == 77 || profile_idc == 88;
    bool const constrained = constraint_set0_flag || constraint_set1_flag || constraint_set2_flag;
    return !(constrainedProfile && constrained);
}

void H264_PPS::Decode(NALU const& unit, H264_PS const& store) {
    *this = H264_PPS{};
    BitsReader reader(RemoveEmulationPrevention(unit.begin, unit.size()));
    reader.SkipBits(3); // forbidden_zero_bit, nal_ref_idc
    TARNEL_REQUIRE(reader.GetBits<uint8_t>(5) == H264::NalType::Pps, "NALU is not a PPS");

    pic_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 255, "pic_parameter_set_id out of range");
    seq_parameter_set_id = TARNEL_READ_UE(uint8_t, reader, 31, "seq_parameter_set_id out of range");
    // Holding the shared pointer keeps the SPS alive until the decode is over.
    std::shared_ptr<H264_SPS const> const sps = store.GetSPS(seq_parameter_set_id);
    // A PPS that comes before its SPS is refused here, as nothing below can be checked or
    // inherited without it.
    TARNEL_REQUIRE(sps, "invalid seq_parameter_set_id in pps");
    uint64_t const picSizeInMapUnits = sps->PicSizeInMapUnits();

    entropy_coding_mode_flag = Flag(reader);
    bottom_field_pic_order_in_frame_present_flag = Flag(reader);
    // 7 means eight groups, the size of the arrays filled below.
    num_slice_groups_minus1 = TARNEL_READ_UE(uint8_t, reader, 7, "num_slice_groups_minus1 out of range");
    if (num_slice_groups_minus1 > 0) {
        slice_group_map_type = TARNEL_READ_UE(uint8_t, reader, 6, "slice_group_map_type out of range");
        switch (slice_group_map_type) {
        case 0:
            // Every group has a run length, the last one included, so this loop goes one step
            // further than the one for type 2.
            for (size_t i = 0; i <= num_slice_groups_minus1; ++i) {
                run_length_minus1[i] = reader.GetUEGolomb();
                TARNEL_REQUIRE(run_length_minus1[i] < picSizeInMapUnits, "run_length_minus1 out of range");
            }
            break;
        case 2:
            // The last slice group is the background and has no rectangle.
            for (size_t i = 0; i < num_slice_groups_minus1; ++i) {
                top_left[i] = reader.GetUEGolomb();
                TARNEL_REQUIRE(top_left[i] < picSizeInMapUnits, "top_left out of range");
                bottom_right[i] = reader.GetUEGolomb();
                TARNEL_REQUIRE(bottom_right[i] < picSizeInMapUnits, "bottom_right out of range");
            }
            break;
        case 3:
        case 4:
        case 5:
            slice_group_change_direction_flag = Flag(reader);
            slice_group_change_rate_minus1 = reader.GetUEGolomb();
            TARNEL_REQUIRE(slice_group_change_rate_minus1 < picSizeInMapUnits,
                           "slice_group_change_rate_minus1 out of range");
            break;
        case 6: {
            pic_size_in_map_units_minus1 = reader.GetUEGolomb();
            // The count must match the SPS exactly. This lets the map below be sized from the
            // SPS's own figure instead of from a number in this unit.
            TARNEL_REQUIRE(pic_size_in_map_units_minus1 == picSizeInMapUnits - 1,
                           "pic_size_in_map_units_minus1 out of range");
            // Ceil(Log2(num_slice_groups_minus1 + 1)) bits per map unit.
            auto const bits = static_cast<size_t>(std::bit_width(static_cast<uint32_t>(num_slice_groups_minus1)));
            // A map longer than what is left of the unit cannot be read, so
            // it is not allocated either.
            TARNEL_REQUIRE(picSizeInMapUnits * bits <= reader.BitsLeft(), "End of stream");
            slice_group_id.resize(static_cast<size_t>(picSizeInMapUnits));
            for (auto& id : slice_group_id) {
                id = reader.GetBits<uint32_t>(bits);
                // The bit width can express more ids than there are groups. Five groups (4 stored)
                // take bit_width(4) = 3 bits, which can also spell 5, 6 and 7.
                TARNEL_REQUIRE(id <= num_slice_groups_minus1, "slice_group_id out of range");
            }
            break;
        }
        // Type 1 ends here: its pattern follows from the group count and the picture width, so it
        // has no fields of its own.
        default:
            break;
        }
    }

    num_ref_idx_l0_default_active_minus1 =
        TARNEL_READ_UE(uint8_t, reader, 31, "num_ref_idx_l0_default_active_minus1 out of range");
    num_ref_idx_l1_default_active_minus1 =
        TARNEL_READ_UE(uint8_t, reader, 31, "num_ref_idx_l1_default_active_minus1 out of range");
    weighted_pred_flag = Flag(reader);
    weighted_bipred_idc = reader.GetBits<uint8_t>(2);
    pic_init_qp_minus26 = static_cast<int8_t>(reader.GetSEGolomb());
    pic_init_qs_minus26 = static_cast<int8_t>(reader.GetSEGolomb());
    chroma_qp_index_offset = TARNEL_READ_SE(int8_t, reader, -12, 12, "chroma_qp_index_offset out of range");
    deblocking_filter_control_present_flag = Flag(reader);
    constrained_intra_pred_flag = Flag(reader);
    redundant_pic_cnt_present_flag = Flag(reader);

    // Copied before the optional part is read, so the lists are complete when the PPS ends early,
    // has no matrix, or has one that leaves out the 8x8 lists.
    ScalingList4x4 = sps->ScalingList4x4;
    ScalingList8x8 = sps->ScalingList8x8;
    // A PPS may end right after redundant_pic_cnt_present_flag. What follows is read as the
    // extension only if real data comes before the trailing bits and the SPS's profile permits it.
    if (reader.MoreRbspData() && sps->AllowsPPSExtension()) {
        transform_8x8_mode_flag = Flag(reader);
        pic_scaling_matrix_present_flag = Flag(reader);
        if (pic_scaling_matrix_present_flag)
            scaling_list_present_mask = DecodeScalingMatrix(reader, *sps, this, ScalingList4x4, ScalingList8x8);
        second_chroma_qp_index_offset =
            TARNEL_READ_SE(int8_t, reader, -12, 12, "second_chroma_qp_index_offset out of range");
    } else {
        // Without the extension the Cr offset equals the Cb offset. It is filled in here so that
        // users of the record need no special case.
        second_chroma_qp_index_offset = chroma_qp_index_offset;
    }
}

namespace {

using SpsList = Detail::ParameterSetList<H264_SPS, &H264_SPS::seq_parameter_set_id>;
using PpsList = Detail::ParameterSetList<H264_PPS, &H264_PPS::pic_parameter_set_id>;

} // namespace

void InsertOrReplace(std::vector<std::shared_ptr<H264_SPS>>& list, std::shared_ptr<H264_SPS> record) {
    SpsList::InsertOrReplace(list, std::move(record));
}

void InsertOrReplace(std::vector<std::shared_ptr<H264_PPS>>& list, std::shared_ptr<H264_PPS> record) {
    PpsList::InsertOrReplace(list, std::move(record));
}

void H264_PS::AddNALU(NALU const& unit) {
    switch (H264::NalUnitType(unit)) {
    case H264::NalType::Sps: SpsList::DecodeAndInsert(spsList, unit); break;
    // The PPS takes copies of the SPS's lists at this point. A later SPS with the same id does not
    // change a PPS already held; that PPS has to be added again to pick up the new values.
    case H264::NalType::Pps: PpsList::DecodeAndInsert(ppsList, unit, *this); break;
    default: // other types, and an empty unit (-1)
        break;
    }
}

std::shared_ptr<H264_SPS> H264_PS::GetSPS(uint8_t id) const {
    return SpsList::Find(spsList, id);
}

// SPS and PPS ids are separate number spaces, so SPS 0 and PPS 0 can both be held. The SPS
// belonging to a PPS is found by passing its seq_parameter_set_id to GetSPS.
std::shared_ptr<H264_PPS> H264_PS::GetPPS(uint8_t id) const {
    return PpsList::Find(ppsList, id);
}

} // namespace Orvane::Proc::CodecParsers
