#pragma once
// The one exception type of the bitstream library. It carries no text of its
// own: what() is fixed, the message travels as TagDescription.
#include <Core/Exception.h>

namespace Orvane::Proc::CodecParsers {

class BitstreamException : public Orvane::Exception {
public:
    BitstreamException() = default;
    BitstreamException(BitstreamException const&) = default;
    ~BitstreamException() override;

    char const* what() const noexcept override;
};

} // namespace Orvane::Proc::CodecParsers
