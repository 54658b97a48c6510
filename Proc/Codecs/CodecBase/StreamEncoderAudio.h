#pragma once
// StreamEncoderAudio: the encoder stream the host pulls encoded audio from.
// It pulls decoded frames from its parent, converts them with a resampler to
// the first format, rate and layout its internal encoder supports, feeds them
// to the encoder and hands back the packets that come out.
//
// End of input: a parent with no more frames, or a stopped stream, starts the
// flush. What the resampler still holds goes to the encoder first, then the
// encoder is asked with flush until it has nothing more; a request that then
// finds the parent empty once more returns null. A frame the resampler keeps
// back entirely is not the end of the input: the pump pulls on.
#include "Proc/Codecs/CodecBase/EncoderInternalAudio.h"
#include "Proc/StreamTemplates/StreamBaseImpl.h"

#include <Core/RefCounted.h>
#include <Processing/IEffectFactory.h>
#include <Processing/IEncoder.h>
#include <Processing/IOneInputEffectAudio.h>
#include <Processing/IStreamAudio.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::Proc::Codec {

// The reference count (RefCounted) outlives the encoder and the resampler and
// goes before the stream base's members.
class StreamEncoderAudio : public RefCounted<StreamImpl<IStreamAudio, IEncoder>> {
public:
    // Opens the encoder and sets the resampler to its first supported entries.
    // Throws std::invalid_argument for a null parent, EncoderException "Can't
    // create resample object." without a resampler (both leave the encoder
    // with the caller), "Encoder is not created." without an encoder, "Encoder
    // supports nothing" when a supported list is empty.
    StreamEncoderAudio(boost::intrusive_ptr<IStreamAudio> const& parentStream,
                       std::unique_ptr<EncoderInternalAudio>&& encoder,
                       boost::intrusive_ptr<IEffectFactory const> const& effectFactory);
    ~StreamEncoderAudio() override;

    // IStream
    // Always throws ProcException "Initialization via property settings is deprecated".
    void Initialize(Core::Property const& settings) override;
    Core::Property GetProperty() const override;
    // This stream's node added to the parent's statistics.
    Core::Property GetStatistic() const override;
    void Close() override;

    // IEncoder line
    MediaType GetMediaType() const override;
    // The encoder's own format object, its original duration set to the parent's duration.
    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodec() const override;
    void Initialize(Settings const& settings) override;
    std::string GetImplName() const override;
    std::string GetAuxiliaryName() const override;
    std::string GetExtraInfo() const override;
    boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> GetBusyResource() const override;

protected:
    void AcceptSelf(IStreamVisitor& visitor) override;
    ItemPtr ReadNextData() override;
    void SeekImpl(std::int64_t time, SeekArgument seekArgument) override;
    void AuxiliaryCallImpl() override;

private:
    // Hands what the resampler still holds to the encoder.
    void DrainResampler();

    std::unique_ptr<EncoderInternalAudio> m_encoder;
    boost::intrusive_ptr<IOneInputEffectAudio> m_resample;
    std::int64_t m_encodeTime = 0;
    std::int64_t m_packetCount = 0;
};

// A new audio stream encoder over `parentStream` that takes `encoder` over.
// When construction fails the exception reaches the caller; the encoder stays
// with the caller if the failure came before it was taken over.
boost::intrusive_ptr<IEncoder> CreateStreamEncoderAudio(
    boost::intrusive_ptr<IStreamAudio> const& parentStream, std::unique_ptr<EncoderInternalAudio>&& encoder,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory);

} // namespace Orvane::Proc::Codec
