/*
 * Turns NAL unit bytes into an RBSP, and reads, writes and edits the VUI fields that H.264 and
 * HEVC share. Decode and Append walk the same fields in the same order under the same flags, so a
 * change to one needs its match in the other. Fields behind a cleared flag may hold old values,
 * which is why the colour methods go by the flags.
 */
#include "Proc/CodecParsers/H26xCommon.h"

#include "Proc/CodecParsers/SyntaxElements.h"

#include <algorithm>

namespace Orvane::Proc::CodecParsers {

using Detail::Flag;

// Bytes are copied in runs: each dropped 03 ends one, and the tail follows the loop. 00 00 03 01
// gives 00 00 01: the match at i = 2 copies two bytes and sets copied to 3, then the tail adds the
// 01.
size_t RemoveEmulationPrevention(uint8_t const* data, size_t size, uint8_t* rbsp) {
    uint8_t* out = rbsp;
    size_t copied = 0; // bytes before this are in rbsp or dropped
    // i walks the candidates for the 03 of a 00 00 03 that has a byte after it.
    size_t i = 2;
    // In this form a size of 0 cannot wrap around, and an 03 in the last place is never a
    // candidate.
    while (i + 1 < size) {
        if (data[i] == 0x03 && data[i - 1] == 0 && data[i - 2] == 0 && i - 2 >= copied) {
            if (data[i + 1] <= 0x03) {
                out = std::copy(data + copied, data + i, out);
                copied = i + 1;
                i += 3; // the two zeros of a next match begin after the 03
            } else {
                i += 2; // the byte after it is no zero; the search goes on past it
            }
            continue;
        }
        // A 00 00 03 needs a zero two bytes before the 03: skip ahead when
        // the byte here cannot be either zero or the 03.
        i += data[i] > 0x03 ? 3 : 1;
    }
    if (copied < size)
        out = std::copy(data + copied, data + size, out);
    return static_cast<size_t>(out - rbsp);
}

std::vector<uint8_t> RemoveEmulationPrevention(uint8_t const* data, size_t size) {
    // The RBSP is never longer than its input, so size bytes are enough; the resize then cuts the
    // vector to what was written.
    std::vector<uint8_t> rbsp(size);
    rbsp.resize(RemoveEmulationPrevention(data, size, rbsp.data()));
    return rbsp;
}

void VUICommon::Decode(BitsReader& reader) {
    // 0:1 stands when the ratio is absent and for codes 17 to 254, which have no table entry. Code
    // 2 gives 12:11.
    sar_width = 0;
    sar_height = 1;
    aspect_ratio_info_present_flag = Flag(reader);
    if (aspect_ratio_info_present_flag) {
        aspect_ratio_idc = reader.GetBits<uint8_t>(8);
        if (aspect_ratio_idc == kExtendedSAR) {
            sar_width = reader.GetBits<uint16_t>(16);
            sar_height = reader.GetBits<uint16_t>(16);
        } else if (aspect_ratio_idc < SampleAspectRatios.size()) {
            sar_width = static_cast<uint16_t>(SampleAspectRatios[aspect_ratio_idc][0]);
            sar_height = static_cast<uint16_t>(SampleAspectRatios[aspect_ratio_idc][1]);
        }
    }
    overscan_info_present_flag = Flag(reader);
    if (overscan_info_present_flag)
        overscan_appropriate_flag = Flag(reader);
    video_signal_type_present_flag = Flag(reader);
    if (video_signal_type_present_flag) {
        video_format = reader.GetBits<uint8_t>(3);
        video_full_range_flag = Flag(reader);
        colour_description_present_flag = Flag(reader);
        if (colour_description_present_flag) {
            colour_primaries = reader.GetBits<uint8_t>(8);
            transfer_characteristics = reader.GetBits<uint8_t>(8);
            matrix_coeffs = reader.GetBits<uint8_t>(8);
        }
    }
    chroma_loc_info_present_flag = Flag(reader);
    if (chroma_loc_info_present_flag) {
        chroma_sample_loc_type_top_field = static_cast<uint8_t>(reader.GetUEGolomb());
        chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(reader.GetUEGolomb());
    }
}

void VUICommon::Append(H26xBitstreamBuilder& builder) const {
    builder.AppendBit(aspect_ratio_info_present_flag);
    if (aspect_ratio_info_present_flag) {
        builder.AppendU64(aspect_ratio_idc, 8);
        // A ratio from the table is carried by its code alone, so sar_width and sar_height reach
        // the output only when the code is 255.
        if (aspect_ratio_idc == kExtendedSAR) {
            builder.AppendU64(sar_width, 16);
            builder.AppendU64(sar_height, 16);
        }
    }
    builder.AppendBit(overscan_info_present_flag);
    if (overscan_info_present_flag)
        builder.AppendBit(overscan_appropriate_flag);
    builder.AppendBit(video_signal_type_present_flag);
    if (video_signal_type_present_flag) {
        builder.AppendU64(video_format, 3);
        builder.AppendBit(video_full_range_flag);
        builder.AppendBit(colour_description_present_flag);
        if (colour_description_present_flag) {
            builder.AppendU64(colour_primaries, 8);
            builder.AppendU64(transfer_characteristics, 8);
            builder.AppendU64(matrix_coeffs, 8);
        }
    }
    builder.AppendBit(chroma_loc_info_present_flag);
    if (chroma_loc_info_present_flag) {
        builder.AppendUE(chroma_sample_loc_type_top_field);
        builder.AppendUE(chroma_sample_loc_type_bottom_field);
    }
}

ColorDescription VUICommon::GetColorDescription() const {
    // Both flags count, since Decode leaves the colour flag as it was when the stream has no video
    // signal type.
    if (video_signal_type_present_flag && colour_description_present_flag)
        return {colour_primaries, transfer_characteristics, matrix_coeffs};
    return {2, 2, 2};
}

void VUICommon::SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace) {
    // A video format that is already present is kept.
    if (!video_signal_type_present_flag)
        video_format = 5; // unspecified video format
    video_signal_type_present_flag = 1;
    bool const valid = Orvane::Conf::IsValidColorPrimaries(colorSpace.primaries) &&
                       Orvane::Conf::IsValidTransferFunction(colorSpace.transfer) &&
                       Orvane::Conf::IsValidYCbCrMatrix(colorSpace.matrix);
    // The three code points share one flag, so one invalid value drops them all. The old ones stay
    // in the fields, but Append no longer writes them.
    if (!valid) {
        colour_description_present_flag = 0;
        return;
    }
    colour_description_present_flag = 1;
    colour_primaries = static_cast<uint8_t>(colorSpace.primaries);
    transfer_characteristics = static_cast<uint8_t>(colorSpace.transfer);
    matrix_coeffs = static_cast<uint8_t>(colorSpace.matrix);
}

} // namespace Orvane::Proc::CodecParsers
