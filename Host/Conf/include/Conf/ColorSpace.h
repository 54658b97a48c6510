#pragma once
// Colour description of a picture, with the code points of ITU-T H.273 (the
// values H.264/HEVC VUI and FFmpeg's AVColorPrimaries, AVColorTransferCharacteristic
// and AVColorSpace use).
#include <cstdint>

namespace Orvane::Conf {

enum ColorPrimaries : std::int32_t {
    COLOR_PRIMARIES_BT709 = 1,
    COLOR_PRIMARIES_UNSPECIFIED = 2,
    COLOR_PRIMARIES_BT470M = 4,
    COLOR_PRIMARIES_BT470BG = 5,
    COLOR_PRIMARIES_SMPTE170M = 6,
    COLOR_PRIMARIES_SMPTE240M = 7,
    COLOR_PRIMARIES_FILM = 8,
    COLOR_PRIMARIES_BT2020 = 9,
    COLOR_PRIMARIES_SMPTE428 = 10,
    COLOR_PRIMARIES_SMPTE431 = 11,
    COLOR_PRIMARIES_SMPTE432 = 12,
    COLOR_PRIMARIES_EBU3213 = 22,
};

enum TransferFunction : std::int32_t {
    TRANSFER_BT709 = 1,
    TRANSFER_UNSPECIFIED = 2,
    TRANSFER_GAMMA22 = 4,
    TRANSFER_GAMMA28 = 5,
    TRANSFER_SMPTE170M = 6,
    TRANSFER_SMPTE240M = 7,
    TRANSFER_LINEAR = 8,
    TRANSFER_LOG = 9,
    TRANSFER_LOG_SQRT = 10,
    TRANSFER_IEC61966_2_4 = 11,
    TRANSFER_BT1361_ECG = 12,
    TRANSFER_IEC61966_2_1 = 13,  // sRGB
    TRANSFER_BT2020_10 = 14,
    TRANSFER_BT2020_12 = 15,
    TRANSFER_SMPTE2084 = 16,     // PQ
    TRANSFER_SMPTE428 = 17,
    TRANSFER_ARIB_STD_B67 = 18,  // HLG
};

enum YCbCrMatrix : std::int32_t {
    YCBCR_MATRIX_RGB = 0,  // identity
    YCBCR_MATRIX_BT709 = 1,
    YCBCR_MATRIX_UNSPECIFIED = 2,
    YCBCR_MATRIX_FCC = 4,
    YCBCR_MATRIX_BT470BG = 5,
    YCBCR_MATRIX_SMPTE170M = 6,
    YCBCR_MATRIX_SMPTE240M = 7,
    YCBCR_MATRIX_YCGCO = 8,
    YCBCR_MATRIX_BT2020_NCL = 9,
    YCBCR_MATRIX_BT2020_CL = 10,
    YCBCR_MATRIX_SMPTE2085 = 11,
    YCBCR_MATRIX_CHROMA_DERIVED_NCL = 12,
    YCBCR_MATRIX_CHROMA_DERIVED_CL = 13,
    YCBCR_MATRIX_ICTCP = 14,
};

struct ColorSpace {
    ColorPrimaries primaries = COLOR_PRIMARIES_UNSPECIFIED;
    TransferFunction transfer = TRANSFER_UNSPECIFIED;
    YCbCrMatrix matrix = YCBCR_MATRIX_UNSPECIFIED;

    friend bool operator==(ColorSpace const&, ColorSpace const&) = default;
};

// True for the code points named above; false for "unspecified", the reserved
// values and anything out of range.
bool IsValidColorPrimaries(ColorPrimaries value);
bool IsValidTransferFunction(TransferFunction value);
bool IsValidYCbCrMatrix(YCbCrMatrix value);

// The usual description of SD and HD video.
inline constexpr ColorSpace ColorSpaceBT709{COLOR_PRIMARIES_BT709, TRANSFER_BT709, YCBCR_MATRIX_BT709};
inline constexpr ColorSpace ColorSpaceBT601{COLOR_PRIMARIES_SMPTE170M, TRANSFER_SMPTE170M, YCBCR_MATRIX_SMPTE170M};

} // namespace Orvane::Conf
