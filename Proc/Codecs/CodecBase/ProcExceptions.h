#pragma once
// The processing exception types and the error-information tags that throws
// attach. The types carry no text: the message travels as TagDescription.
#include <Core/Exception.h>

#include <boost/exception/info.hpp>

#include <string>

namespace Orvane::Proc {

class ProcException : public Orvane::Exception {};
class EncoderException : public ProcException {};
class FilterException : public ProcException {};

// Codes reported to the host with TagTranscodingErrorCode.
enum class TranscodingErrors : int {
    UnsupportedCodecFormat = 15,
};

struct TagTranscodingErrorCode {};
struct TagCodecID {};
struct TagCodecImlp {};

using TranscodingErrorCodeInfo = boost::error_info<TagTranscodingErrorCode, TranscodingErrors>;
using CodecIDInfo = boost::error_info<TagCodecID, std::string>;
using CodecImlpInfo = boost::error_info<TagCodecImlp, std::string>;

} // namespace Orvane::Proc
