#pragma once
// Channel layouts as FFmpeg's channel masks (AV_CH_LAYOUT_*), one bit per
// speaker, and the table of their names.
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Conf {

enum ChannelLayout : std::int32_t {
    CH_LAYOUT_NONE = 0,

    // Speaker bits.
    CH_FRONT_LEFT = 0x1,
    CH_FRONT_RIGHT = 0x2,
    CH_FRONT_CENTER = 0x4,
    CH_LOW_FREQUENCY = 0x8,
    CH_BACK_LEFT = 0x10,
    CH_BACK_RIGHT = 0x20,
    CH_FRONT_LEFT_OF_CENTER = 0x40,
    CH_FRONT_RIGHT_OF_CENTER = 0x80,
    CH_BACK_CENTER = 0x100,
    CH_SIDE_LEFT = 0x200,
    CH_SIDE_RIGHT = 0x400,

    // Named layouts.
    CH_LAYOUT_MONO = 0x4,
    CH_LAYOUT_STEREO = 0x3,
    CH_LAYOUT_2POINT1 = 0xB,
    CH_LAYOUT_SURROUND = 0x7,      // 3.0
    CH_LAYOUT_3POINT1 = 0xF,
    CH_LAYOUT_4POINT0 = 0x107,
    CH_LAYOUT_QUAD = 0x33,
    CH_LAYOUT_2_2 = 0x603,
    CH_LAYOUT_5POINT0 = 0x607,
    CH_LAYOUT_5POINT1 = 0x60F,
    CH_LAYOUT_5POINT0_BACK = 0x37,
    CH_LAYOUT_5POINT1_BACK = 0x3F,
    CH_LAYOUT_6POINT1 = 0x70F,
    CH_LAYOUT_7POINT0 = 0x637,
    CH_LAYOUT_7POINT1 = 0x63F,
    CH_LAYOUT_7POINT1_WIDE_BACK = 0xFF,
    CH_LAYOUT_OCTAGONAL = 0x737,
};

// One row of the layout table. Names are FFmpeg's ("mono", "stereo", "5.1", ...).
struct LayoutRecord {
    ChannelLayout layout = CH_LAYOUT_NONE;
    std::string name;  // "none" for the unknown record
    int channels = 0;

    // The record of a layout or a name. An unnamed mask gives a record named
    // after its channel count ("3 channels") with the mask kept; an unknown
    // name gives the CH_LAYOUT_NONE record (name "none", 0 channels).
    static LayoutRecord Find(ChannelLayout layout);
    static LayoutRecord Find(std::string const& name);
    static std::vector<LayoutRecord> const& All();
};

// Number of speaker bits in a layout.
int ChannelCount(ChannelLayout layout);

// The offered layout that serves `requested` best:
// 1. `requested` itself when offered;
// 2. else, among the offered layouts with the same channel count, the one that
//    shares most speakers with it;
// 3. else the offered layout with the fewest channels above the requested count
//    (most shared speakers breaking ties);
// 4. else the offered layout with the most channels.
// Ties left after that go to the earlier layout in `offered`. An empty list
// gives CH_LAYOUT_NONE.
ChannelLayout FindBestChannelLayout(ChannelLayout requested, std::vector<ChannelLayout> const& offered);

} // namespace Orvane::Conf
