#pragma once
// Emptying a resampler at the end of the input, as the audio stream encoder
// and the Media Foundation audio encoder both do.
#include <Processing/IDataAudio.h>
#include <Processing/IOneInputEffectAudio.h>

#include <boost/intrusive_ptr.hpp>

#include <utility>

namespace Orvane::Proc::Codec {

// Runs a step as it is; for callers that measure none of the drain.
struct UnmeasuredStep {
    template <class Step>
    void operator()(Step&& step) const {
        std::forward<Step>(step)();
    }
};

// A resampler may hold samples back (a rate change needs samples ahead).
// Each Process with an empty frame gives the next frame it holds, and leaves
// the frame empty once it holds nothing more. Every frame goes to take, in
// order. measure runs each Process and each take, one at a time, so that a
// caller can time those calls and nothing around them.
template <class Take, class Measure = UnmeasuredStep>
void DrainResampler(IOneInputEffectAudio& resampler, Take&& take, Measure&& measure = {}) {
    for (;;) {
        boost::intrusive_ptr<IDataAudio> held;
        measure([&] { resampler.Process(held); });
        if (!held)
            return;
        measure([&] { take(std::move(held)); });
    }
}

} // namespace Orvane::Proc::Codec
