#pragma once
// In-memory frames: real planes, laid out as FFmpeg lays them out (video
// lines aligned to 32 bytes), picture and samples zeroed, times INT64_MIN.
#include <Processing/IDataAudio.h>
#include <Processing/IDataVideo.h>

namespace Orvane::Proc {

boost::intrusive_ptr<IDataAudio> CreateDataAudio(Conf::SampleInfo const& info, int sampleCount);
// Throws std::invalid_argument for a size that is not positive, a sample format
// or layout that is unknown, or a pixel format FFmpeg does not know or that has
// no planes in memory (hardware, palette and bitstream formats).
boost::intrusive_ptr<IDataVideo> CreateDataVideo(Conf::FrameInfo const& info,
                                                 Conf::ColorSpace const& colorSpace = Conf::ColorSpace{});

} // namespace Orvane::Proc
