#pragma once
// The decoded input of an encode: a video stream and an audio stream.
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamVideo.h>

#include <cstdint>
#include <string>

namespace Orvane::Encode {

struct Source {
    boost::intrusive_ptr<Proc::IStreamVideo> video;
    boost::intrusive_ptr<Proc::IStreamAudio> audio;  // null when the input has no audio
    std::int64_t durationUs = 0;                      // of the video
};

// A moving colour pattern at 30 fps (yuv420p, BT.709; 1280x720 unless told
// otherwise, even sizes only) and a 1 kHz tone at 48 kHz stereo, `seconds` long.
Source MakeGeneratedClip(double seconds, int width = 1280, int height = 720);

// The first video stream and the first audio stream of a file that
// libavformat can read, decoded; pictures converted to yuv420p. Throws
// EncodeError when the file cannot be opened or has no decodable video.
Source OpenInputFile(std::string const& path);

} // namespace Orvane::Encode
