#pragma once
#include <Core/IRefCountable.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace Orvane::Proc {

// Common base of frames and packets. Times are in microseconds; INT64_MIN
// means "none".
class IData : public IRefCountable {
public:
    virtual std::int64_t GetTimestamp() const = 0;
    virtual std::int64_t GetDuration() const = 0;
    virtual void SetTimestamp(std::int64_t timestampUs) = 0;
    virtual void SetDuration(std::int64_t durationUs) = 0;
};

} // namespace Orvane::Proc
