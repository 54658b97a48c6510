#pragma once
#include <Conf/SampleInfo.h>
#include <Processing/IData.h>

namespace Orvane::Proc {

// One decoded audio frame. Planar formats have one plane per channel, packed
// formats one plane holding the channels interleaved.
class IDataAudio : public IData {
public:
    virtual Conf::SampleInfo GetSampleInfo() const = 0;
    // Samples per channel.
    virtual int GetSampleCount() const = 0;
    virtual int GetChannels() const = 0;
    virtual int GetPlaneCount() const = 0;
    // Bytes of sample data in each plane.
    virtual int GetPlaneSize() const = 0;
    virtual std::uint8_t const* GetPlane(int plane) const = 0;
    virtual std::uint8_t* GetPlane(int plane) = 0;
    // Clone(0): an independent deep copy (samples, times). Other flag values are reserved.
    virtual boost::intrusive_ptr<IDataAudio> Clone(int flags) const = 0;
};

} // namespace Orvane::Proc
