#pragma once
// The steps that turn an input stream into an encoder stream, written once
// over a set of parts so that every failure path can be exercised:
//
//   audio: output format -> internal encoder -> stream encoder
//   video: output format -> internal encoder -> data bridge -> stream encoder
//
// Nothing here catches. The internal encoder sits in a unique_ptr from its
// construction until the stream encoder takes it over, so whichever step
// fails, it is deleted exactly once: by the unique_ptr when the stream
// encoder never took it, by the stream encoder's unwinding when it had.
//
// Parts supplies:
//   using AudioEncoder, VideoEncoder;  the internal encoders' concrete types
//   OutputFormatAudio(stream, settings), OutputFormatVideo(stream, settings)
//   DataBridgeVideo(stream, effectFactory)
//   StreamEncoderAudio(stream, std::unique_ptr<EncoderInternalAudio>&&, effectFactory)
//   StreamEncoderVideo(bridge, std::unique_ptr<EncoderInternalVideo>&&)
#include "Proc/Codecs/CodecBase/EncoderInternalAudio.h"
#include "Proc/Codecs/CodecBase/EncoderInternalVideo.h"

#include <Core/ComputingResourceManager.h>
#include <Core/Property.h>
#include <MediaFoundation/MFEncoders.h>
#include <Processing/IEffectFactory.h>
#include <Processing/IEncoder.h>
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamVideo.h>

#include <boost/intrusive_ptr.hpp>

#include <memory>

namespace Orvane::Proc::Codec::MediaFoundation {

using BusyResourcePtr = boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource>;

template <class Parts>
boost::intrusive_ptr<IEncoder> CreateEncoderAudioWith(
    Proc::MediaFoundation::MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamAudio> const& stream,
    Core::Property const& settings, std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& /*busyResource*/) {
    auto const format = Parts::OutputFormatAudio(boost::intrusive_ptr<IStreamAudio const>(stream), settings);
    std::unique_ptr<EncoderInternalAudio> encoder =
        std::make_unique<typename Parts::AudioEncoder>(format, info, resourceManager, effectFactory);
    return Parts::StreamEncoderAudio(stream, std::move(encoder), effectFactory);
}

template <class Parts>
boost::intrusive_ptr<IEncoder> CreateEncoderVideoWith(
    Proc::MediaFoundation::MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamVideo> const& stream,
    Core::Property const& settings, std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& busyResource) {
    auto const format = Parts::OutputFormatVideo(boost::intrusive_ptr<IStreamVideo const>(stream), settings);
    // The encoder exists before the bridge, the bridge before the stream encoder.
    std::unique_ptr<EncoderInternalVideo> encoder =
        std::make_unique<typename Parts::VideoEncoder>(format, info, resourceManager, busyResource);
    auto const bridge = Parts::DataBridgeVideo(stream, effectFactory);
    return Parts::StreamEncoderVideo(bridge, std::move(encoder));
}

} // namespace Orvane::Proc::Codec::MediaFoundation
