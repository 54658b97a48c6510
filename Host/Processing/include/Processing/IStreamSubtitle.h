/*
 * Adds typed access to subtitle events and their format to the common pull stream.
 */
#pragma once
#include <Conf/IFormatCodecSubtitle.h>
#include <Processing/IData.h>
#include <Processing/IStream.h>

namespace Orvane::Proc {

// A stream of subtitle events.
class IStreamSubtitle : public virtual IStream {
public:
    // Events come as plain IData, the same type GetNextDataBase returns.
    virtual boost::intrusive_ptr<IData> GetNextData() = 0;
    virtual boost::intrusive_ptr<Conf::IFormatCodecSubtitle const> GetFormatCodec() const = 0;

    boost::intrusive_ptr<Conf::IFormatCodec const> GetFormatCodecBase() const override { return GetFormatCodec(); }
};

} // namespace Orvane::Proc
