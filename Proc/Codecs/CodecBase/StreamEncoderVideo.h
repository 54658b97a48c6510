#pragma once
// StreamEncoderVideo: the encoder stream the host pulls encoded video packets
// from. Its parent is the video data bridge; it owns one internal video
// encoder, hands it the bridge's frames one after another and returns the
// packets that come out, one per request. Once the bridge has no frame (or
// the stream is stopped) every request drains the encoder once.
//
// Construction opens the encoder (two-pass formats are refused first when the
// encoder has no analyze pass) and gives the bridge the encoder's frame
// requirements. Two-pass settings (Initialize) and the pad colour
// (SetPadColor) may follow at any time.
#include "Proc/Codecs/CodecBase/EncoderInternalVideo.h"
#include "Proc/StreamTemplates/StreamBaseImpl.h"

#include <Processing/IDataBridgeVideo.h>
#include <Processing/IStreamEncoderVideo.h>

#include <Core/RefCounted.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::Proc::Codec {

class StreamEncoderVideo final : public RefCounted<StreamImpl<IDataBridgeVideo, IStreamEncoderVideo>> {
public:
    using Base = StreamImpl<IDataBridgeVideo, IStreamEncoderVideo>;

    // A null bridge throws before the encoder is taken over (it then stays
    // with the caller); any later failure destroys the encoder.
    StreamEncoderVideo(boost::intrusive_ptr<IDataBridgeVideo> const& dataBridge,
                       std::unique_ptr<EncoderInternalVideo>&& encoder);
    ~StreamEncoderVideo() override;

    // IStream
    using IEncoder::Initialize;
    void Initialize(Core::Property const& settings) override;
    Core::Property GetProperty() const override;
    Core::Property GetStatistic() const override;
    void Close() override;

    // IStreamRaw, IStreamRawEx, IEncoder
    MediaType GetMediaType() const override;
    boost::intrusive_ptr<Conf::IFormatCodec> GetFormatCodec() const override;
    void Initialize(Settings const& settings) override;
    std::string GetImplName() const override;
    std::string GetAuxiliaryName() const override;
    std::string GetExtraInfo() const override;
    boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> GetBusyResource() const override;

    // IStreamEncoderVideo
    void SetPadColor(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) override;

protected:
    void AcceptSelf(IStreamVisitor& visitor) override;
    boost::intrusive_ptr<IDataPacket> ReadNextData() override;
    void SeekImpl(std::int64_t time, SeekArgument seekArgument) override;
    void AuxiliaryCallImpl() override;

private:
    std::unique_ptr<EncoderInternalVideo> m_encoder;
    // Written only by the pump, read by statistics from any thread: both
    // sides go through std::atomic_ref.
    std::int64_t m_encodeTime = 0;
    std::int64_t m_packetCount = 0;
    std::int64_t m_outputSize = 0;
};

// Makes a StreamEncoderVideo over the bridge that takes the encoder over.
boost::intrusive_ptr<IStreamEncoderVideo> CreateStreamEncoderVideo(
    boost::intrusive_ptr<IDataBridgeVideo> const& dataBridge, std::unique_ptr<EncoderInternalVideo>&& encoder);

} // namespace Orvane::Proc::Codec
