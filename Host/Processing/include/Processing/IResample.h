#pragma once
// The resampler effect: converts frames to a target sample format, rate and
// layout. Its settings tree (GetProperty/SetProperty) holds the target as the
// children IFormatCodecAudio::TAG_SAMPLE_FORMAT (name), TAG_BITS_PER_SAMPLE,
// TAG_SAMPLE_RATE and TAG_LAYOUT (name); a child missing or "none"/0 keeps the
// input's value. Frames already in the target pass unchanged.
#include <Conf/IFormatCodecAudio.h>
#include <Conf/SampleInfo.h>
#include <Processing/IOneInputEffectAudio.h>

#include <string>

namespace Orvane::Proc {

class IResample : public IOneInputEffectAudio {
public:
    static inline std::string const CLASS_ID = "Orvane::Proc::IResample";

    virtual void SetOutputSampleInfo(Conf::SampleInfo const& info) = 0;
    virtual Conf::SampleInfo GetOutputSampleInfo() const = 0;
};

} // namespace Orvane::Proc
