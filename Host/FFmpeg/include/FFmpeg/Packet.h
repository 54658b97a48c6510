#pragma once
// Owning FFmpeg packets.
#include <memory>

struct AVPacket;

namespace Orvane::FFmpeg {

struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept;  // av_packet_free
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// A packet with a new, reference-counted buffer of `size` bytes for the caller
// to fill (they are not cleared), with FFmpeg's input padding after them
// zeroed; no times (AV_NOPTS_VALUE), no flags.
// Throws std::bad_alloc when FFmpeg cannot allocate, std::invalid_argument for a negative size.
PacketPtr CreatePacket(int size);
// The same, holding a copy of `size` bytes at `data` (std::invalid_argument when
// `data` is null and `size` is not 0).
PacketPtr CreatePacket(void const* data, int size);
// A deep copy: its own buffer with a copy of the bytes, and every property
// (times, flags, stream index, side data) of `source`.
PacketPtr CopyPacket(AVPacket const& source);

} // namespace Orvane::FFmpeg
