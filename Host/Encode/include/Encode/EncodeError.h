#pragma once
#include <stdexcept>
#include <string>

namespace Orvane::Encode {

// A failure the encode command reports as one line: bad options, an input it
// cannot read, no encoder for a codec, an output it cannot write.
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of any exception as the command prints it: a host or plug-in
// exception's description (TagDescription), else what().
std::string DescribeException(std::exception_ptr const& error);

} // namespace Orvane::Encode
