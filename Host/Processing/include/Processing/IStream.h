#pragma once
// The host's pull streams. IRefCountable and IStream are virtual bases of the
// whole family, so an object implementing several stream interfaces has one
// reference count and one IStream. Times are in microseconds; INT64_MIN means
// unknown.
#include <Conf/IFormatCodec.h>
#include <Core/IRefCountable.h>
#include <Core/Property.h>
#include <Processing/IData.h>
#include <Processing/IStreamVisitor.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace Orvane::Proc {

class IStream : public virtual IRefCountable {
public:
    // Extra information that travels with a seek; its meaning belongs to the
    // streams that make and read it. Usually null.
    using SeekArgument = boost::intrusive_ptr<IRefCountable>;

    virtual void Initialize(Core::Property const& settings) = 0;
    virtual Core::Property GetProperty() const = 0;
    virtual std::int64_t GetDuration() const = 0;
    virtual std::int64_t GetPosition() = 0;
    // The next item as its common base; null at the end.
    virtual boost::intrusive_ptr<IData> GetNextDataBase() = 0;
    virtual void Seek(std::int64_t timeUs, SeekArgument argument) = 0;
    // Host-defined side operation, and whether the stream supports it.
    virtual void AuxiliaryCall() = 0;
    virtual bool AuxiliaryFlag() const = 0;
    // The stream's format as its common base; may be null.
    virtual boost::intrusive_ptr<Conf::IFormatCodec const> GetFormatCodecBase() const = 0;
    virtual Core::Property GetStatistic() const = 0;
    virtual void Stop() = 0;
    virtual bool IsStopped() const = 0;
    virtual void Close() = 0;
    virtual void Accept(IStreamVisitor& visitor) = 0;
};

} // namespace Orvane::Proc
