#pragma once
// An encoded packet over a real FFmpeg AVPacket. The packet owns its bytes
// (a reference-counted FFmpeg buffer); GetBlob hands out a further reference
// to them, so a blob stays valid after its packet is gone.
//
// The AVPacket's times are in microseconds (time base 1/1000000).
#include <Core/RefCountImpl.h>
#include <FFmpeg/Packet.h>
#include <Processing/IDataPacket.h>

namespace Orvane::Proc {

class DataPacketFF final : public IDataPacket {
public:
    // Takes the packet over. A packet whose data is not reference counted gets
    // its own copy of the bytes. A null packet becomes an empty one.
    static boost::intrusive_ptr<DataPacketFF> Create(FFmpeg::PacketPtr packet, MediaType type);
    // A new reference to the packet's data and a copy of its properties.
    static boost::intrusive_ptr<DataPacketFF> Create(AVPacket const& packet, MediaType type);
    // A packet holding a copy of `size` bytes: no timestamps (INT64_MIN), duration 0
    // (FFmpeg's "unknown"), no flags.
    static boost::intrusive_ptr<DataPacketFF> Create(void const* data, int size, MediaType type);

    ~DataPacketFF() override;
    DataPacketFF(DataPacketFF const&) = delete;
    DataPacketFF& operator=(DataPacketFF const&) = delete;

    unsigned int AddRef() const override;
    unsigned int GetRefCount() const override;
    unsigned int Release() const override;

    std::int64_t GetTimestamp() const override;
    std::int64_t GetDuration() const override;
    void SetTimestamp(std::int64_t timestampUs) override;
    void SetDuration(std::int64_t durationUs) override;

    int GetSize() const override;
    boost::intrusive_ptr<IBlob> GetBlob() const override;
    MediaType GetMediaType() const override { return m_type; }
    std::int64_t GetDecodeTimestamp() const override;
    void SetDecodeTimestamp(std::int64_t timestampUs) override;
    int GetFlags() const override;
    void SetFlags(int flags) override;
    AVPacket const* GetAVPacket() const override { return m_packet.get(); }
    AVPacket* GetAVPacket() { return m_packet.get(); }

private:
    DataPacketFF(FFmpeg::PacketPtr packet, MediaType type);

    RefCountImpl m_refCount;
    FFmpeg::PacketPtr m_packet;
    MediaType m_type;
};

} // namespace Orvane::Proc
