/*
 * Turns one SEI unit into a list of messages. The unit first loses its emulation prevention bytes,
 * then every message is read as a type, a size and a payload until the RBSP runs out. The small
 * readers above Decode fill one record each and know nothing of the payload size; Decode compares
 * the bits they took with the size and moves the reader to the next message.
 */
#include "Proc/CodecParsers/H264SEI.h"

#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xCommon.h"
#include "Proc/CodecParsers/SyntaxElements.h"

namespace Orvane::Proc::CodecParsers {

namespace {

// The list stops growing once it holds more than this many messages.
constexpr size_t kMessageCap = 64;

// payloadType and payloadSize: 255-valued bytes, each adding 255, then the
// last byte. Summed in 64 bits: a unit of 17 million 255 bytes would wrap 32.
uint64_t ReadPayloadNumber(BitsReader& reader) {
    uint64_t value = 0;
    uint32_t byte;
    // Bytes FF FF 0A give 255 + 255 + 10 = 520; a first byte below 255 is the whole number.
    while ((byte = reader.GetBits<uint8_t>(8)) == 255)
        value += 255;
    return value + byte;
}

void ReadRecoveryPoint(BitsReader& reader, H264RecoveryPoint& point) {
    point.recovery_frame_cnt = reader.GetUEGolomb();
    point.exact_match_flag = reader.GetBits1() != 0;
    point.broken_link_flag = reader.GetBits1() != 0;
    point.changing_slice_group_idc = reader.GetBits<uint8_t>(2);
}

void ReadMasteringDisplay(BitsReader& reader, H264MasteringDisplayColourVolume& display) {
    for (auto& primary : display.display_primaries) {
        primary[0] = reader.GetBits<uint16_t>(16);
        primary[1] = reader.GetBits<uint16_t>(16);
    }
    display.white_point_x = reader.GetBits<uint16_t>(16);
    display.white_point_y = reader.GetBits<uint16_t>(16);
    display.max_display_mastering_luminance = reader.GetBits<uint32_t>(32);
    display.min_display_mastering_luminance = reader.GetBits<uint32_t>(32);
}

void ReadContentLightLevel(BitsReader& reader, H264ContentLightLevel& level) {
    level.max_content_light_level = reader.GetBits<uint16_t>(16);
    level.max_pic_average_light_level = reader.GetBits<uint16_t>(16);
}

} // namespace

void H264_SEI::Decode(NALU const& unit) {
    BitsReader reader(RemoveEmulationPrevention(unit.begin, unit.size()));
    reader.SkipBits(3); // forbidden_zero_bit, nal_ref_idc
    TARNEL_REQUIRE(reader.GetBits<uint8_t>(5) == H264::NalType::Sei, "NALU is not a SEI");
    if (!reader.MoreRbspData())
        return;
    for (;;) {
        H264_SEIMessage message{};
        uint64_t const type = ReadPayloadNumber(reader);
        uint64_t const size = ReadPayloadNumber(reader);
        message.payloadType = static_cast<uint32_t>(type);
        message.payloadSize = static_cast<uint32_t>(size);
        // The product stays in 64 bits: a size of 2^29 would give 0 in 32 bits and pass the test
        // below.
        uint64_t const payloadBits = 8 * size;
        TARNEL_REQUIRE(payloadBits <= reader.BitsLeft(), "End of stream");

        size_t const before = reader.BitsLeft();
        switch (type) {
        case 6:
            ReadRecoveryPoint(reader, message.recovery_point);
            break;
        case 137:
            ReadMasteringDisplay(reader, message.mastering_display_colour_volume);
            break;
        case 144:
            ReadContentLightLevel(reader, message.content_light_level);
            break;
        default:
            break;
        }
        uint64_t const consumed = before - reader.BitsLeft();
        // Fields that do not fit their own payload: the message is not
        // believed, and nothing after it.
        if (consumed > payloadBits)
            return;
        // Type 144 with size 6 reads 32 of its 48 bits, and the other 16 are skipped here, so that
        // the next message starts at its own type byte. A type without a reader has consumed
        // nothing and is skipped whole.
        reader.SkipBits(static_cast<size_t>(payloadBits - consumed));

        messages.push_back(message);
        // Tested after the append, and the list may already hold messages of earlier units, which
        // count as well.
        if (messages.size() > kMessageCap)
            return;
        if (!reader.MoreRbspData())
            return;
    }
}

} // namespace Orvane::Proc::CodecParsers
