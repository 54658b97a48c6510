#include <FFmpeg/Packet.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstring>
#include <new>
#include <stdexcept>

namespace Orvane::FFmpeg {

void PacketDeleter::operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }

PacketPtr CreatePacket(int size) {
    if (size < 0)
        throw std::invalid_argument("CreatePacket: negative size");
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    // av_new_packet zeroes the padding that libavcodec's readers may touch and
    // leaves the payload to the caller, who is about to write all of it:
    // clearing it first would cost a second pass over every byte.
    if (av_new_packet(packet.get(), size) < 0)
        throw std::bad_alloc();
    return packet;
}

PacketPtr CreatePacket(void const* data, int size) {
    if (!data && size > 0)
        throw std::invalid_argument("CreatePacket: no bytes to copy");
    PacketPtr packet = CreatePacket(size);
    if (size > 0)
        std::memcpy(packet->data, data, static_cast<std::size_t>(size));
    return packet;
}

PacketPtr CopyPacket(AVPacket const& source) {
    // Null data counts as size 0, giving an empty packet instead of invalid_argument. The
    // properties follow separately because av_packet_copy_props leaves the payload alone.
    PacketPtr packet = CreatePacket(source.data, source.data ? source.size : 0);
    if (av_packet_copy_props(packet.get(), &source) < 0)
        throw std::bad_alloc();
    return packet;
}

} // namespace Orvane::FFmpeg
