#pragma once
#include <Processing/IBlob.h>
#include <Processing/IData.h>
#include <Processing/MediaType.h>

struct AVPacket;

namespace Orvane::Proc {

// One encoded packet. Timestamp is the presentation time; all times in microseconds.
class IDataPacket : public IData {
public:
    static constexpr int FLAG_KEY = 0x1;  // as FFmpeg's AV_PKT_FLAG_KEY

    virtual int GetSize() const = 0;
    // The payload; the blob keeps the bytes alive after the packet is gone.
    virtual boost::intrusive_ptr<IBlob> GetBlob() const = 0;
    virtual MediaType GetMediaType() const = 0;
    virtual std::int64_t GetDecodeTimestamp() const = 0;
    virtual void SetDecodeTimestamp(std::int64_t timestampUs) = 0;
    virtual int GetFlags() const = 0;
    virtual void SetFlags(int flags) = 0;
    // The FFmpeg packet behind it (times in microseconds), or null for packets of other kinds.
    virtual AVPacket const* GetAVPacket() const = 0;
};

} // namespace Orvane::Proc
