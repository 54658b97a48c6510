/*
 * Connects the Media Foundation encoders to the host's codec registry. Registrator starts Media
 * Foundation, passes the host's codec lists on, then walks the reported encoder records and
 * registers one creator for each. A creator is CreateEncoderAudio or CreateEncoderVideo with the
 * record already bound, so the stream, settings and shared services are supplied later, when an
 * encoder is wanted. Both functions delegate to shared templates, and MediaFoundationParts tells
 * those templates which encoder classes and factory functions to use.
 */
#include "Proc/Codecs/Tarnel/Tarnel.h"

#include "Proc/Codecs/CodecBase/EncoderCreatorsDefault.h"
#include "Proc/Codecs/CodecBase/MakeOutputFormatCodec.h"
#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"
#include "Proc/Codecs/CodecBase/StreamEncoderVideo.h"
#include "Proc/Codecs/Tarnel/TarnelAudio.h"
#include "Proc/Codecs/Tarnel/TarnelVideo.h"

#include <MediaFoundation/MFStartuper.h>
#include <Processing/CoreManagerOptions.h>
#include <Processing/IDataBridgeVideo.h>
#include <Processing/ImplNames.h>
#include <Processing/MediaType.h>

#include <functional>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {

namespace {

namespace MF2FF = Proc::MediaFoundation::MF2FF;

// The plug-in's own parts.
struct MediaFoundationParts {
    using AudioEncoder = EncoderAudio;
    using VideoEncoder = EncoderVideo;

    // These static functions are the hooks that CreateEncoderAudioWith and CreateEncoderVideoWith
    // receive through their template argument, so a changed name or signature here has to match
    // what those templates expect.
    static boost::intrusive_ptr<Conf::IFormatCodecAudio> OutputFormatAudio(
        boost::intrusive_ptr<IStreamAudio const> const& stream, Core::Property const& settings) {
        return MakeOutputFormatCodecAudio(stream, settings);
    }
    static boost::intrusive_ptr<Conf::IFormatCodecVideo> OutputFormatVideo(
        boost::intrusive_ptr<IStreamVideo const> const& stream, Core::Property const& settings) {
        return MakeOutputFormatCodecVideo(stream, settings);
    }
    static boost::intrusive_ptr<IDataBridgeVideo> DataBridgeVideo(
        boost::intrusive_ptr<IStreamVideo> const& stream, boost::intrusive_ptr<IEffectFactory const> const& effects) {
        return CreateDataBridgeVideo(stream, effects);
    }
    static boost::intrusive_ptr<IEncoder> StreamEncoderAudio(boost::intrusive_ptr<IStreamAudio> const& stream,
                                                             std::unique_ptr<EncoderInternalAudio>&& encoder,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects) {
        // The parameter has a name and is therefore an lvalue here; std::move is what passes
        // ownership of the encoder on.
        return CreateStreamEncoderAudio(stream, std::move(encoder), effects);
    }
    static boost::intrusive_ptr<IEncoder> StreamEncoderVideo(boost::intrusive_ptr<IDataBridgeVideo> const& bridge,
                                                             std::unique_ptr<EncoderInternalVideo>&& encoder) {
        return CreateStreamEncoderVideo(bridge, std::move(encoder));
    }
};

// One creator per record of the media type, each bound to its own copy of the record.
template <class TStream, class TCreate>
void RegisterCreators(ICodecFactoryRegistrator& registrator, MediaType mediaType, TCreate create) {
    // TStream is spelled out by the caller because it cannot be deduced from the arguments, and it
    // has to be the stream type that create takes. Binding info as the first argument leaves five
    // open: stream, settings, resource manager, effect factory and busy resource.
    for (MF2FF::EncoderInfo const& info : MF2FF::GetEncoderInfoList(mediaType)) {
        EncoderCreatorFunction<TStream> const function = std::bind_front(create, info);
        registrator.RegisterEncoderCreator(
            CreateEncoderCreator(info.GetCodecID(), ImplNames::MEDIA_FOUNDATION, info.GetFlags() != 0, function));
    }
}

// Passes on names alone; no record or creator goes with them.
void RegisterPossibleEncoders(ICodecFactoryRegistrator& registrator, MediaType mediaType) {
    for (std::string const& name : MF2FF::GetPossibleEncoders(mediaType))
        registrator.RegisterPossibleEncoder(ImplNames::MEDIA_FOUNDATION, mediaType, name);
}

} // namespace

boost::intrusive_ptr<IEncoder> CreateEncoderAudio(
    MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamAudio> const& stream, Core::Property const& settings,
    std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& busyResource) {
    return CreateEncoderAudioWith<MediaFoundationParts>(info, stream, settings, resourceManager, effectFactory,
                                                        busyResource);
}

boost::intrusive_ptr<IEncoder> CreateEncoderVideo(
    MF2FF::EncoderInfo const& info, boost::intrusive_ptr<IStreamVideo> const& stream, Core::Property const& settings,
    std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory, BusyResourcePtr const& busyResource) {
    return CreateEncoderVideoWith<MediaFoundationParts>(info, stream, settings, resourceManager, effectFactory,
                                                        busyResource);
}

} // namespace Orvane::Proc::Codec::MediaFoundation

extern "C" TARNEL_EXPORT void Registrator(Orvane::Proc::ICodecFactoryRegistrator* registrator) {
    using namespace Orvane;
    using namespace Orvane::Proc;
    using namespace Orvane::Proc::Codec::MediaFoundation;
    using Core::CoreManagerOptions;

    // Declared before the other locals so that it is destroyed after them: Media Foundation stays
    // started until the registrations below have finished.
    Proc::MediaFoundation::MFStartuper const startuper;
    if (!startuper.Check())
        return;

    CoreManagerOptions::CoderType const coderType(2);
    // Both lookups use the same coder type and implementation name, so the two lists describe the
    // same group of codecs.
    std::vector<std::string> const blackList =
        registrator->GetListOption(CoreManagerOptions::BlackListCodecOption(coderType, ImplNames::MEDIA_FOUNDATION));
    std::vector<std::string> const whiteList =
        registrator->GetListOption(CoreManagerOptions::WhiteListCodecOption(coderType, ImplNames::MEDIA_FOUNDATION));
    // The lists go in before the encoder records are read below. Both have the same type, so the
    // compiler would not notice if the white and the black list were swapped.
    Proc::MediaFoundation::MF2FF::RegisterEncoders(whiteList, blackList);

    RegisterCreators<IStreamAudio>(*registrator, MediaType::Audio, &CreateEncoderAudio);
    RegisterCreators<IStreamVideo>(*registrator, MediaType::Video, &CreateEncoderVideo);
    RegisterPossibleEncoders(*registrator, MediaType::Audio);
    RegisterPossibleEncoders(*registrator, MediaType::Video);
}
