#pragma once
// What the H.264 and HEVC halves of the library share: turning a NAL unit
// into its RBSP, the head of the VUI that both standards have in common, and
// the small value records the sequence parameter sets hand out.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"

#include <Conf/ColorSpace.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// The RBSP of a NAL unit's bytes (header included): every 03 that follows two
// zero bytes and comes before a byte of 03 or less is dropped. A 00 00 03 at
// the very end stays, and so do trailing zero bytes.
std::vector<uint8_t> RemoveEmulationPrevention(uint8_t const* data, size_t size);
// The same into the caller's buffer of at least size bytes; returns the
// RBSP's length.
size_t RemoveEmulationPrevention(uint8_t const* data, size_t size, uint8_t* rbsp);

// ITU-T H.273 code points, as the VUI codes them.
struct ColorDescription {
    uint32_t primaries;
    uint32_t transfer;
    uint32_t matrix;

    ColorDescription(uint32_t primaries, uint32_t transfer, uint32_t matrix)
        : primaries(primaries), transfer(transfer), matrix(matrix) {}

    friend bool operator==(ColorDescription const&, ColorDescription const&) = default;
};

struct FrameSize {
    uint32_t width;
    uint32_t height;

    FrameSize(uint32_t width, uint32_t height) : width(width), height(height) {}

    friend bool operator==(FrameSize const&, FrameSize const&) = default;
};

// {width, height} by aspect_ratio_idc: entries 1 to 16 are Table E-1 of both
// standards, entry 0 is 0:1 (unspecified).
inline constexpr std::array<std::array<uint32_t, 2>, 17> SampleAspectRatios{{
    {0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
}};

inline constexpr uint8_t kExtendedSAR = 255;

// The shared head of vui_parameters(), from aspect_ratio_info_present_flag to
// chroma_sample_loc_type_bottom_field.
struct VUICommon {
    uint8_t aspect_ratio_info_present_flag;
    uint8_t aspect_ratio_idc;
    // The sample aspect ratio in effect, also when it comes from the table.
    uint16_t sar_width;
    uint16_t sar_height;
    uint8_t overscan_info_present_flag;
    uint8_t overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag;
    uint8_t video_format;
    uint8_t video_full_range_flag;
    uint8_t colour_description_present_flag;
    uint8_t colour_primaries;
    uint8_t transfer_characteristics;
    uint8_t matrix_coeffs;
    uint8_t chroma_loc_info_present_flag;
    uint8_t chroma_sample_loc_type_top_field;
    uint8_t chroma_sample_loc_type_bottom_field;

    // Reads the head from the reader's position. Only the ratio is reset (to
    // 0:1); a part absent from the stream keeps what the fields held.
    void Decode(BitsReader& reader);
    // Writes the same fields under the same conditions; checks nothing.
    void Append(H26xBitstreamBuilder& builder) const;

    // The three code points when the colour description is present, else
    // 2, 2, 2 (unspecified).
    ColorDescription GetColorDescription() const;
    // Marks the video signal type present and takes the colour space's code
    // points when the host calls all three valid; otherwise the colour
    // description is marked absent.
    void SetColorDescription(Orvane::Conf::ColorSpace const& colorSpace);

    friend bool operator==(VUICommon const&, VUICommon const&) = default;
};

} // namespace Orvane::Proc::CodecParsers
