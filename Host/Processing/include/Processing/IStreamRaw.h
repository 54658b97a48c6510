/*
 * Adds typed packets, their media type and their format to the host's pull stream.
 */
#pragma once
#include <Processing/IDataPacket.h>
#include <Processing/IStream.h>
#include <Processing/MediaType.h>

namespace Orvane::Proc {

// A stream of compressed packets.
class IStreamRaw : public virtual IStream {
public:
    virtual boost::intrusive_ptr<IDataPacket> GetNextData() = 0;
    virtual MediaType GetMediaType() const = 0;
    // Handed out non-const, unlike the decoded streams' formats; GetFormatCodecBase narrows it to
    // const.
    virtual boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec const> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

} // namespace Orvane::Proc
