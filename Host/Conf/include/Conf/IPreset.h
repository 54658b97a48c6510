#pragma once
#include <string>

namespace Orvane::Conf {

// Names of the settings nodes a preset hands to filters and encoders.
struct IPreset {
    static inline std::string const KEY_FILTER_AUDIO_CODEC = "FilterAudioCodec";
    static inline std::string const KEY_FILTER_VIDEO_CODEC = "FilterVideoCodec";
    static inline std::string const KEY_FILTER_SUBTITLE_CODEC = "FilterSubtitleCodec";
};

} // namespace Orvane::Conf
