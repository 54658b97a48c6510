#pragma once
// The interface between the audio stream encoder and a concrete audio encoder.
// A plain owned object: the stream encoder owns it and deletes it through the
// virtual destructor.
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/IFormatCodecAudio.h>
#include <Processing/IDataAudio.h>
#include <Processing/IDataPacket.h>
#include <Processing/IStream.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec {

class EncoderInternalAudio {
public:
    // Keeps its own clone of the requested output format.
    explicit EncoderInternalAudio(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format)
        : m_format(CloneFormat(format)) {}
    virtual ~EncoderInternalAudio() = default;

    EncoderInternalAudio(EncoderInternalAudio const&) = delete;
    EncoderInternalAudio& operator=(EncoderInternalAudio const&) = delete;

    virtual void Seek(std::int64_t time, IStream::SeekArgument const& seekArgument) = 0;
    // Opens the codec and fills the supported lists.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void SendFrame(boost::intrusive_ptr<IDataAudio> frame) = 0;
    // flush is true once the input has ended; null when no packet is ready.
    virtual boost::intrusive_ptr<IDataPacket> ReceivePacket(bool flush) = 0;
    virtual std::vector<std::string> GetSupportedLayouts() = 0;
    virtual std::vector<std::string> GetSupportedSampleFormats() = 0;
    virtual std::vector<int> GetSupportedSampleRates() = 0;
    virtual std::string GetImplName() = 0;
    virtual std::string GetExtraInfo() { return std::string(); }

    // The encoder's own format: edited while opening, handed to the host as
    // the stream's output format.
    boost::intrusive_ptr<Conf::IFormatCodecAudio> const& GetFormat() const { return m_format; }

protected:
    boost::intrusive_ptr<Conf::IFormatCodecAudio> m_format;

private:
    static boost::intrusive_ptr<Conf::IFormatCodecAudio> CloneFormat(
        boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format) {
        if (!format)
            ThrowWithCallStack(std::invalid_argument, "format is NULL.");
        return format->Clone();
    }
};

} // namespace Orvane::Proc::Codec
