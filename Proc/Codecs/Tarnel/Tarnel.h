#pragma once
// The plug-in's entry. The host loads the library, looks up `Registrator` by
// its plain name and calls it once with its registrator; it is the only
// symbol the library exports.
#include "Proc/Codecs/Tarnel/EncoderCreation.h"

#include <Processing/ICodecFactoryRegistrator.h>

#if defined(_WIN32)
#define TARNEL_EXPORT __declspec(dllexport)
#else
#define TARNEL_EXPORT __attribute__((visibility("default")))
#endif

// Starts Media Foundation for the call, hands the host's codec white and
// black lists for Media Foundation to the host's wrapper, and registers one
// encoder creator per encoder transform it reports (audio first, then
// video), then the names of the encoders that could exist (audio, then
// video). Registers nothing when Media Foundation does not start. Keeps no
// reference to the registrator or to anything it registers.
extern "C" TARNEL_EXPORT void Registrator(Orvane::Proc::ICodecFactoryRegistrator* registrator);

namespace Orvane::Proc::Codec::MediaFoundation {

// The creation functions behind the registered creators, each bound to a copy
// of one transform's record: the output format from the stream's format and
// the settings, the Media Foundation encoder over it, and the stream encoder
// that opens it (for video over a data bridge of the stream).
boost::intrusive_ptr<IEncoder> CreateEncoderAudio(
    Proc::MediaFoundation::MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamAudio> const& stream,
    Core::Property const& settings, std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& busyResource);
boost::intrusive_ptr<IEncoder> CreateEncoderVideo(
    Proc::MediaFoundation::MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamVideo> const& stream,
    Core::Property const& settings, std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& busyResource);

} // namespace Orvane::Proc::Codec::MediaFoundation
