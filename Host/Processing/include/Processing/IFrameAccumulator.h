#pragma once
// Collects decoded audio and cuts it into frames of a chosen size.
//
// All frames pushed between two Resets must share one SampleInfo; a frame of
// another kind is refused with std::invalid_argument. Times: the first frame
// pushed after construction or Reset that has a timestamp sets the time of
// the first sample (without one, the Reset time, 0 at construction); from
// there every popped frame's time and duration follow from the samples
// popped before it, so gaps and overlaps in the input times are not kept.
#include <Core/IRefCountable.h>
#include <Processing/IDataAudio.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace Orvane::Proc {

class IFrameAccumulator : public IRefCountable {
public:
    // Takes the frame's samples (the frame itself is not kept). Null and empty frames add nothing.
    virtual void Push(boost::intrusive_ptr<IDataAudio const> const& frame) = 0;
    // The next `samples` samples as one new frame. With fewer held: null, or
    // with `flush` a frame of what is left (null when nothing is left).
    // Throws std::invalid_argument when `samples` is not positive.
    virtual boost::intrusive_ptr<IDataAudio> Pop(int samples, bool flush) = 0;
    // Samples per channel held.
    virtual int GetSampleCount() const = 0;
    // Drops what is held; the next output starts at `timeUs` (see above).
    virtual void Reset(std::int64_t timeUs) = 0;
};

} // namespace Orvane::Proc
