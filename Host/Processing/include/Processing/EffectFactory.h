#pragma once
// The host's effect factory: IResample::CLASS_ID with ImplNames::DEFAULT (or
// ImplNames::FFMPEG) gives a resampler over libswresample; anything else null.
#include <Processing/IEffectFactory.h>
#include <Processing/IResample.h>

namespace Orvane::Proc {

boost::intrusive_ptr<IEffectFactory> CreateEffectFactory();
boost::intrusive_ptr<IResample> CreateResample();

} // namespace Orvane::Proc
