#pragma once
#include <Conf/IFormatCodecAudio.h>
#include <Processing/IDataAudio.h>
#include <Processing/IStream.h>

namespace Orvane::Proc {

// A stream of decoded audio frames.
class IStreamAudio : public virtual IStream {
public:
    virtual boost::intrusive_ptr<IDataAudio> GetNextData() = 0;
    // Describes the frames; consumers clone it rather than change it. May be null.
    virtual boost::intrusive_ptr<Conf::IFormatCodecAudio const> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec const> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

} // namespace Orvane::Proc
