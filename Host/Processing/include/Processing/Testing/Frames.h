#pragma once
// Ready-made formats and frames for tests.
#include <Conf/FormatFactory.h>
#include <Processing/DataFactory.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Proc::Testing {

// An audio format of `codecId` with sample format, rate and layout set.
boost::intrusive_ptr<Conf::IFormatCodecAudio> MakeAudioFormat(std::string const& codecId,
                                                              Conf::SampleInfo const& info);
// A video format of `codecId`: size, pixel format, frame rate and colour space set.
boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeVideoFormat(std::string const& codecId, int width, int height,
                                                              PixFmt pixelFormat = PIX_FMT_YUV420P,
                                                              Conf::ColorSpace colorSpace = Conf::ColorSpaceBT709,
                                                              boost::rational<std::int64_t> frameRate = {25, 1});

// Output settings as a preset hands them over: a node named `name` (an
// IPreset key) whose TAG_CODEC_ID child holds `codecId`.
Core::Property MakeCodecSettings(std::string const& name, std::string const& codecId);

// `count` frames of `samplesPerFrame` samples, back to back from `startUs`,
// holding a 440 Hz sine at half scale on every channel (so conversions have
// something to convert).
std::vector<boost::intrusive_ptr<IDataAudio>> MakeAudioFrames(Conf::SampleInfo const& info, int samplesPerFrame,
                                                              int count, std::int64_t startUs = 0);
// `count` pictures of a moving gradient, one frame duration apart from `startUs`.
std::vector<boost::intrusive_ptr<IDataVideo>> MakeVideoFrames(Conf::FrameInfo const& info,
                                                              Conf::ColorSpace const& colorSpace, int count,
                                                              boost::rational<std::int64_t> frameRate = {25, 1},
                                                              std::int64_t startUs = 0);

} // namespace Orvane::Proc::Testing
