#pragma once
#include <Conf/IFormatCodecVideo.h>
#include <Processing/IDataVideo.h>
#include <Processing/IStream.h>

namespace Orvane::Proc {

// A stream of decoded pictures.
class IStreamVideo : public virtual IStream {
public:
    virtual boost::intrusive_ptr<IDataVideo> GetNextData() = 0;
    // Describes the frames; consumers clone it rather than change it. May be null.
    virtual boost::intrusive_ptr<Conf::IFormatCodecVideo const> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec const> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

} // namespace Orvane::Proc
