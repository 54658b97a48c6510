#pragma once
#include <Processing/IEncoder.h>

#include <cstdint>

namespace Orvane::Proc {

class IStreamEncoderVideo : public virtual IEncoder {
public:
    // Colour of the border when pictures are padded, components in the order
    // of the encoder's pixel format.
    virtual void SetPadColor(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) = 0;
};

} // namespace Orvane::Proc
