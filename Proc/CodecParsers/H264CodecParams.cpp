#include "Proc/CodecParsers/H264CodecParams.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/NameTable.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

namespace Orvane::Proc::CodecParsers {

using Detail::Name;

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

std::string NaluToString(NALU const& unit) {
    if (unit.empty())
        ThrowWithCallStack(BitstreamException, "End of stream");
    int const type = NalUnitType(unit);
    std::string text = NalUnitTypeName(type);
    if (IsSlice(type)) {
        BitsReader reader(unit.begin, unit.size());
        reader.SkipBits(8);
        reader.GetUEGolomb(); // first_mb_in_slice
        uint32_t const sliceType = reader.GetUEGolomb();
        auto const& tag = H264SliceTypeNames[sliceType % 5];
        text += ' ';
        text.append(tag.text, tag.length);
    }
    return text;
}

int GetSliceType(NALU const& unit) {
    if (!IsSlice(NalUnitType(unit)))
        return -1;
    BitsReader reader(unit.begin, unit.size());
    reader.SetNoThrowAtEnd(true);
    reader.SkipBits(8);
    reader.GetUEGolomb(); // first_mb_in_slice
    uint32_t const sliceType = reader.GetUEGolomb();
    if (reader.BitsLeft() == 0)
        return -1;
    return static_cast<int>(sliceType % 5);
}

} // namespace H264
} // namespace Orvane::Proc::CodecParsers
