#pragma once
// The messages of an H.264 SEI unit (NAL unit type 6): every message by its
// type and size, and the fields of the recovery point, the mastering display
// colour volume and the content light level; other payloads are skipped.
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// payloadType 6.
struct H264RecoveryPoint {
    uint32_t recovery_frame_cnt;
    bool exact_match_flag;
    bool broken_link_flag;
    uint32_t changing_slice_group_idc;
};

// payloadType 137. display_primaries[c] is {x, y} of primary c.
struct H264MasteringDisplayColourVolume {
    std::array<std::array<uint16_t, 2>, 3> display_primaries;
    uint16_t white_point_x;
    uint16_t white_point_y;
    uint32_t max_display_mastering_luminance;
    uint32_t min_display_mastering_luminance;
};

// payloadType 144.
struct H264ContentLightLevel {
    uint16_t max_content_light_level;
    uint16_t max_pic_average_light_level;
};

struct H264_SEIMessage {
    uint32_t payloadType;
    // In bytes, as coded.
    uint32_t payloadSize;
    // The record payloadType names; all zero for any other type. The largest
    // record comes first, so that value-initialisation clears the whole area.
    union {
        H264MasteringDisplayColourVolume mastering_display_colour_volume;
        H264RecoveryPoint recovery_point;
        H264ContentLightLevel content_light_level;
    };
};

struct H264_SEI {
    std::vector<H264_SEIMessage> messages;

    // Appends the unit's messages, in coded order. A message whose parsed
    // fields run past its payloadSize ends decoding quietly, and so does the
    // list growing past 64 messages; a payload running past the unit is
    // refused ("End of stream") before it is read. Messages appended before
    // a failure stay.
    void Decode(NALU const& unit);
};

} // namespace Orvane::Proc::CodecParsers
