#pragma once
// An immutable, reference-counted byte buffer. Nobody writes into a blob once
// it is made, so any number of holders may share one without copying.
#include <Core/IRefCountable.h>

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane {

class IBlob : public IRefCountable {
public:
    // Null exactly when GetSize() is 0.
    virtual std::uint8_t const* GetData() const = 0;
    virtual std::size_t GetSize() const = 0;
};

// A blob holding its own copy of `size` bytes at `data` (data may be null when size is 0;
// null with a size throws std::invalid_argument).
boost::intrusive_ptr<IBlob> CreateBlob(void const* data, std::size_t size);
boost::intrusive_ptr<IBlob> CreateBlob(std::vector<std::uint8_t> bytes);

} // namespace Orvane
