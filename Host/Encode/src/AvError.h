#pragma once
// libav's text for one of its error codes.
extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace Orvane::Encode {

inline std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace Orvane::Encode
