/*
 * Checks whether colour numbers, which may have been cast from plain integers, are specified code
 * points.
 */
#include <Conf/ColorSpace.h>

namespace Orvane::Conf {

// Listed one by one because the values have gaps: 12 passes and 22 passes, but 13 to 21 do not.
bool IsValidColorPrimaries(ColorPrimaries value) {
    switch (value) {
    case COLOR_PRIMARIES_BT709:
    case COLOR_PRIMARIES_BT470M:
    case COLOR_PRIMARIES_BT470BG:
    case COLOR_PRIMARIES_SMPTE170M:
    case COLOR_PRIMARIES_SMPTE240M:
    case COLOR_PRIMARIES_FILM:
    case COLOR_PRIMARIES_BT2020:
    case COLOR_PRIMARIES_SMPTE428:
    case COLOR_PRIMARIES_SMPTE431:
    case COLOR_PRIMARIES_SMPTE432:
    case COLOR_PRIMARIES_EBU3213:
        return true;
    default:
        return false;
    }
}

bool IsValidTransferFunction(TransferFunction value) {
    return value >= TRANSFER_BT709 && value <= TRANSFER_ARIB_STD_B67 && value != TRANSFER_UNSPECIFIED &&
           value != 3;  // 3 is reserved
}

// The range starts at 0 because the RGB identity matrix is a real choice.
bool IsValidYCbCrMatrix(YCbCrMatrix value) {
    return value >= YCBCR_MATRIX_RGB && value <= YCBCR_MATRIX_ICTCP && value != YCBCR_MATRIX_UNSPECIFIED &&
           value != 3;  // 3 is reserved
}

} // namespace Orvane::Conf
