#pragma once
// The framework's default encoder creators: a creator carries a codec id, an
// implementation name, a flag and one creation function; asked for an encoder,
// it checks the stream's kind and calls the function.
#include <Core/ComputingResourceManager.h>
#include <Core/Property.h>
#include <Processing/IEffectFactory.h>
#include <Processing/IEncoder.h>
#include <Processing/IEncoderCreator.h>
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamSubtitle.h>
#include <Processing/IStreamVideo.h>

#include <boost/intrusive_ptr.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Orvane::Proc::Codec {

// A creation function for input streams of type T (IStreamAudio, IStreamVideo
// or IStreamSubtitle). Arguments: the stream (already of type T, or null), the
// output settings, the resource manager, the effect factory, and resources
// already taken for this encoder (or null).
template <class T>
using EncoderCreatorFunction = std::function<boost::intrusive_ptr<IEncoder>(
    boost::intrusive_ptr<T> const&, Core::Property const&, std::shared_ptr<Core::ComputingResourceManager> const&,
    boost::intrusive_ptr<IEffectFactory const> const&,
    boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const&)>;

// A new creator holding a copy of `creator`; the returned pointer is its only
// reference. An empty function makes a creator that cannot create
// (CanCreate false; Create throws EncoderException).
boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamAudio> const& creator);
boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamSubtitle> const& creator);
boost::intrusive_ptr<IEncoderCreator> CreateEncoderCreator(std::string const& id, std::string const& implName,
                                                           bool flag,
                                                           EncoderCreatorFunction<IStreamVideo> const& creator);

} // namespace Orvane::Proc::Codec
