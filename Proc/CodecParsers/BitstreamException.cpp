/*
 * Defines the exception's virtual members, with one fixed string shared by all instances.
 */
#include "Proc/CodecParsers/BitstreamException.h"

namespace Orvane::Proc::CodecParsers {

BitstreamException::~BitstreamException() = default;

char const* BitstreamException::what() const noexcept {
    return "Bitstream exception";
}

} // namespace Orvane::Proc::CodecParsers
