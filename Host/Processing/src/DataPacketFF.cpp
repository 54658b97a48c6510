/*
 * Wraps one FFmpeg packet as a reference-counted object that owns it. The Create functions take
 * over a packet, add a reference to a borrowed one, or copy raw bytes; the accessors then work
 * directly on the packet's fields. Presentation and decode times pass through FromAV and ToAV,
 * which swap the two marks for an unset time. GetBlob hands out the payload without copying it
 * when the packet has a counted buffer.
 */
#include <Processing/BlobFF.h>
#include <Processing/DataPacketFF.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include <limits>
#include <new>

namespace Orvane::Proc {

namespace {
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

// Only the unset mark is translated; other values pass through with their unit unchanged.
std::int64_t FromAV(std::int64_t t) { return t == AV_NOPTS_VALUE ? kNone : t; }
std::int64_t ToAV(std::int64_t t) { return t == kNone ? AV_NOPTS_VALUE : t; }
} // namespace

DataPacketFF::DataPacketFF(FFmpeg::PacketPtr packet, MediaType type) : m_packet(std::move(packet)), m_type(type) {}

DataPacketFF::~DataPacketFF() = default;

boost::intrusive_ptr<DataPacketFF> DataPacketFF::Create(FFmpeg::PacketPtr packet, MediaType type) {
    // A null packet is replaced by an empty one, because the accessors dereference m_packet
    // without a check.
    if (!packet)
        packet = FFmpeg::CreatePacket(0);
    else if (!packet->buf && packet->size > 0)
        packet = FFmpeg::CopyPacket(*packet);  // the bytes belonged to someone else
    return boost::intrusive_ptr<DataPacketFF>(new DataPacketFF(std::move(packet), type));
}

// av_packet_ref shares a counted payload and copies one that has no buffer, so the caller may
// release its own packet afterwards in either case.
boost::intrusive_ptr<DataPacketFF> DataPacketFF::Create(AVPacket const& packet, MediaType type) {
    FFmpeg::PacketPtr ref(av_packet_alloc());
    if (!ref || av_packet_ref(ref.get(), &packet) < 0)
        throw std::bad_alloc();
    return boost::intrusive_ptr<DataPacketFF>(new DataPacketFF(std::move(ref), type));
}

boost::intrusive_ptr<DataPacketFF> DataPacketFF::Create(void const* data, int size, MediaType type) {
    return boost::intrusive_ptr<DataPacketFF>(new DataPacketFF(FFmpeg::CreatePacket(data, size), type));
}

unsigned int DataPacketFF::AddRef() const { return m_refCount.AddRefImpl(); }
unsigned int DataPacketFF::GetRefCount() const { return m_refCount.GetRefCountImpl(); }
unsigned int DataPacketFF::Release() const {
    unsigned int const left = m_refCount.ReleaseImpl();
    if (left == 0)
        delete this;
    return left;
}

std::int64_t DataPacketFF::GetTimestamp() const { return FromAV(m_packet->pts); }
// FFmpeg marks an unknown duration with 0, which is returned as it is.
std::int64_t DataPacketFF::GetDuration() const { return m_packet->duration; }
void DataPacketFF::SetTimestamp(std::int64_t t) { m_packet->pts = ToAV(t); }
void DataPacketFF::SetDuration(std::int64_t d) { m_packet->duration = d; }
std::int64_t DataPacketFF::GetDecodeTimestamp() const { return FromAV(m_packet->dts); }
void DataPacketFF::SetDecodeTimestamp(std::int64_t t) { m_packet->dts = ToAV(t); }
int DataPacketFF::GetFlags() const { return m_packet->flags; }
void DataPacketFF::SetFlags(int flags) { m_packet->flags = flags; }
int DataPacketFF::GetSize() const { return m_packet->size; }

boost::intrusive_ptr<IBlob> DataPacketFF::GetBlob() const {
    // A negative size would turn into a huge unsigned number, so it counts as empty.
    std::size_t const size = m_packet->size > 0 ? static_cast<std::size_t>(m_packet->size) : 0;
    // The blob holds its own reference to the buffer and can outlive this packet; without a buffer
    // the bytes are copied.
    return BlobFF::Create(m_packet->buf, m_packet->data, size);
}

} // namespace Orvane::Proc
