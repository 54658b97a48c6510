#pragma once
// EncoderAudio: the Media Foundation audio encoder. It chooses the transform's
// input type from what the transform offers, converts frames to that type
// when the requested format is not offered, cuts the audio into frames of the
// codec's frame size and hands back the packets the transform driver releases.
//
// Negotiation (PrepareInputType) keeps the offered PCM and float types in a
// map ordered by rate, then sample format, then layout (a later type with the
// same three values replaces the earlier one) and picks:
//  - the requested rate when offered, else the smallest rate above it, else
//    the largest;
//  - at that rate, the requested sample format when offered, else the
//    smallest format value offered;
//  - at that rate and format, the requested layout when offered, else the
//    best match among the offered ones (the first offered one should the
//    match not be among them).
// Anything not requested sets m_conversionNeeded and points the resampler at
// the chosen values.
//
// After opening, the supported lists hold one entry each: the sample format
// the transform takes (which the AAC output type cannot tell), the output
// type's rate and layout. An audio stream encoder that converts to them hands
// over frames in the transform's own input format.
#include "Proc/Codecs/CodecBase/EncoderInternalAudio.h"
#include "Proc/Codecs/Tarnel/TarnelBase.h"

#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/SampleConverters.h>

#include <Conf/ChannelLayout.h>
#include <Conf/IFormatCodecAudio.h>
#include <Conf/SampleFormat.h>
#include <Core/ComputingResourceManager.h>
#include <Processing/IEffectFactory.h>
#include <Processing/IFrameAccumulator.h>
#include <Processing/IResample.h>

#include <boost/intrusive_ptr.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {

class EncoderAudio : public EncoderInternalAudio, protected EncoderBase<WMF::MF2FF::Audio2MFSample> {
public:
    // The resource manager is not used. Throws EncoderException "Can't create
    // resample object." when the effect factory gives no resampler.
    EncoderAudio(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format, WMF::MF2FF::EncoderInfo const& info,
                 std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
                 boost::intrusive_ptr<IEffectFactory const> const& effectFactory);
    ~EncoderAudio() override;

    // Restarts the frame accumulator's time base; the transform is not touched.
    void Seek(std::int64_t time, IStream::SeekArgument const& seekArgument) override;
    // Opens the transform, writes the negotiated values into the format and
    // fills the supported lists.
    void Open() override;
    void Close() override;
    void SendFrame(boost::intrusive_ptr<IDataAudio> frame) override;
    // Without flush: encodes the full frames held and returns only a packet of
    // an earlier call. With flush: also encodes what is left, ends the
    // transform's stream and returns the packets it drains one by one.
    boost::intrusive_ptr<IDataPacket> ReceivePacket(bool flush) override;
    std::vector<std::string> GetSupportedLayouts() override;
    std::vector<std::string> GetSupportedSampleFormats() override;
    std::vector<int> GetSupportedSampleRates() override;
    std::string GetImplName() override;

protected:
    using Driver = EncoderBase<WMF::MF2FF::Audio2MFSample>;

    bool PrepareInputType() override;
    // A clone of the driver's format carrying the negotiated sample format,
    // rate and layout once there are some.
    boost::intrusive_ptr<Conf::IFormatCodecAudio> GetFormatCodec() override;

    std::vector<std::string> m_supportedSampleFormats;
    std::vector<std::string> m_supportedLayouts;
    std::vector<int> m_supportedSampleRates;
    boost::intrusive_ptr<IResample> m_resampler;
    bool m_conversionNeeded = false;
    Conf::SampleFormats m_sampleFormat = Conf::SAMPLE_FMT_NONE;
    int m_sampleRate = -1;
    Conf::ChannelLayout m_channelLayout = Conf::CH_LAYOUT_NONE;
    boost::intrusive_ptr<IFrameAccumulator> m_frameAccumulator;

private:
    // Samples of one codec frame: the format's frame size, 1024 without one.
    int FrameSize() const;
    // Pushes what the resampler still holds into the accumulator.
    void DrainResampler();
};

} // namespace Orvane::Proc::Codec::MediaFoundation
