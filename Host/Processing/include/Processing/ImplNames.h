/*
 * Holds one shared string per codec implementation, so callers need not repeat the spelling.
 */
#pragma once
#include <string>

namespace Orvane::Proc {

// Names of the codec implementations the host knows.
struct ImplNames {
    // Inline makes each name one object across the program, with no source file needed to define
    // it.
    static inline std::string const DEFAULT = "Default";
    static inline std::string const FFMPEG = "FFmpeg";
    static inline std::string const MEDIA_FOUNDATION = "MediaFoundation";
    static inline std::string const QSV = "QSV";
    static inline std::string const NVENC = "NVENC";
    static inline std::string const AMF = "AMF";
    static inline std::string const VIDEO_TOOLBOX_HW = "VideoToolboxHW";
    static inline std::string const DIRECTX = "DirectX";
};

} // namespace Orvane::Proc
