#pragma once
// The decoded input of an encode: a video stream and an audio stream.
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamVideo.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Orvane::Encode {

struct Source {
    boost::intrusive_ptr<Proc::IStreamVideo> video;
    boost::intrusive_ptr<Proc::IStreamAudio> audio;  // null when the input has no audio
    std::int64_t durationUs = 0;                      // of the video; 0 when the input does not tell
    std::function<std::int64_t()> skippedPackets;     // damaged packets skipped so far; null for the clip
};

struct InputOptions {
    bool audio = true;  // decode the first audio stream too
    // Called with one line for each damaged packet skipped, and when reading
    // stops early at an error.
    std::function<void(std::string const&)> onWarning;
};

// A moving colour pattern at 30 fps (yuv420p, BT.709; 1280x720 unless told
// otherwise, even sizes only) and a 1 kHz tone at 48 kHz stereo, `seconds` long.
Source MakeGeneratedClip(double seconds, int width = 1280, int height = 720);

// The first video stream (attached pictures such as cover art are not one)
// and the first audio stream of a file that libavformat can read, decoded on
// libavcodec's threads; pictures as decoded. Both streams keep
// their times relative to the earlier start of the two, so the offset between
// them survives. A packet the decoder rejects is skipped. Throws EncodeError
// when the file cannot be opened, has no decodable video stream, or yields no
// picture.
Source OpenInputFile(std::string const& path, InputOptions const& options = {});

} // namespace Orvane::Encode
