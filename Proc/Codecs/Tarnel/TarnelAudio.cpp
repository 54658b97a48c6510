/*
 * Turns audio frames into encoded packets through a Media Foundation transform. Opening negotiates
 * an input type through PrepareInputType and writes the agreed values back into the format. After
 * that, frames pass through the resampler if the negotiated type differs from the requested one,
 * and gather in the accumulator. ReceivePacket does the encoding: it cuts codec-sized frames from
 * the accumulator, gives them to the driver's Encode and takes finished packets from the driver's
 * queue. Open must therefore come before any frame, since it settles both the conversion flag and
 * the accumulator's start time.
 */
#include "Proc/Codecs/Tarnel/TarnelAudio.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFMediaType.h>

#include <Conf/SampleInfo.h>
#include <Processing/AlgorithmFactory.h>
#include <Processing/ImplNames.h>

#include <mfapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {

namespace {

constexpr int kDefaultFrameSize = 1024;

// Gives null without a factory, and also when the created effect is not an IResample; the
// constructor turns either case into its exception.
boost::intrusive_ptr<IResample> MakeResampler(boost::intrusive_ptr<IEffectFactory const> const& factory) {
    if (!factory)
        return nullptr;
    return boost::dynamic_pointer_cast<IResample>(
        factory->CreateOneInputEffectAudio(IResample::CLASS_ID, ImplNames::DEFAULT, nullptr));
}

} // namespace

EncoderAudio::EncoderAudio(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format,
                           WMF::MF2FF::EncoderInfo const& info,
                           std::shared_ptr<Core::ComputingResourceManager> const&,
                           boost::intrusive_ptr<IEffectFactory const> const& effectFactory)
    : EncoderInternalAudio(format), Driver(format, info), m_resampler(MakeResampler(effectFactory)) {
    // Required even if no conversion turns out to be needed, because that is known only once the
    // input type is negotiated in Open.
    if (!m_resampler)
        ThrowWithCallStack(EncoderException, "Can't create resample object.");
    m_frameAccumulator = AlgorithmFactory::Create()->CreateFrameAccumulator(ImplNames::DEFAULT);
}

EncoderAudio::~EncoderAudio() {
    m_frameAccumulator.reset();
    m_resampler.reset();
}

void EncoderAudio::Seek(std::int64_t time, IStream::SeekArgument const&) { m_frameAccumulator->Reset(time); }

void EncoderAudio::Open() {
    if (!OpenCodec())
        return;
    // The helper works on the format first, then the negotiated rate, sample format and bitrate
    // overwrite what it holds: 16000 bytes per second become 128000 bits per second.
    // FinalizeFormat comes last so that it sees these values.
    m_formatHelper->ApplyOutputType(m_format, m_outputType);
    std::uint32_t const outputRate = m_outputType.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    m_format->SetSampleRate(static_cast<int>(outputRate));
    m_format->SetSampleFormat(m_sampleFormat);
    // In 64 bits: a byte rate of 2^29 or more must not wrap into a negative bitrate.
    m_format->SetBitrate(std::int64_t{8} * m_outputType.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0));
    m_formatHelper->FinalizeFormat(m_format);

    // The frames must reach the transform in the sample format it takes. The
    // AAC output type only gives bits per sample (always integer, never
    // planar), so the format comes from the negotiation itself.
    m_supportedSampleFormats.push_back(Conf::SampleFmtRecord::Find(m_sampleFormat).name);
    m_supportedLayouts.push_back(Conf::LayoutRecord::Find(WMF::MF2FF::FindChannelLayout(m_outputType)).name);
    m_supportedSampleRates.push_back(static_cast<int>(outputRate));
    m_frameAccumulator->Reset(0);
}

void EncoderAudio::Close() {}

void EncoderAudio::SendFrame(boost::intrusive_ptr<IDataAudio> frame) {
    // Process replaces the frame in place and may leave it null, hence the test before the push.
    if (m_conversionNeeded)
        m_resampler->Process(frame);
    if (frame)
        m_frameAccumulator->Push(frame);
}

boost::intrusive_ptr<IDataPacket> EncoderAudio::ReceivePacket(bool flush) {
    // One input frame can yield several packets, so queued ones go out before anything new is
    // encoded.
    if (auto packet = PopPacket())
        return packet;
    int const frameSize = FrameSize();
    // Takes whole frames only. With a frame size of 1024 and 2500 samples held, it encodes two
    // frames and leaves 452 samples for a later call or the flush.
    auto encodeFullFrames = [&] {
        while (auto frame = m_frameAccumulator->Pop(frameSize, false))
            Encode(frame);
    };
    encodeFullFrames();
    if (!flush)
        return nullptr;
    // The resampler's tail has to join the accumulator before the short last frame is taken;
    // otherwise that frame would end in the middle of the audio and the tail would follow it.
    if (m_conversionNeeded) {
        DrainResampler();
        encodeFullFrames();
    }
    // Passing true accepts fewer samples than a full frame, so the remainder is not lost.
    if (auto rest = m_frameAccumulator->Pop(frameSize, true))
        Encode(rest);
    Encode(nullptr);
    return PopPacket();
}

void EncoderAudio::DrainResampler() {
    for (;;) {
        // A fresh null pointer each round asks for held samples; reusing the previous one would
        // feed the output back in as input.
        boost::intrusive_ptr<IDataAudio> held;
        m_resampler->Process(held);
        if (!held)
            return;
        m_frameAccumulator->Push(held);
    }
}

std::vector<std::string> EncoderAudio::GetSupportedLayouts() { return m_supportedLayouts; }
std::vector<std::string> EncoderAudio::GetSupportedSampleFormats() { return m_supportedSampleFormats; }
std::vector<int> EncoderAudio::GetSupportedSampleRates() { return m_supportedSampleRates; }
std::string EncoderAudio::GetImplName() { return ImplNames::MEDIA_FOUNDATION; }

// A frame size that is absent, zero or negative falls back to the default, so the accumulator is
// never asked for an empty frame.
int EncoderAudio::FrameSize() const {
    int const size = m_format->ExistsFrameSize() ? m_format->GetFrameSize() : 0;
    return size > 0 ? size : kDefaultFrameSize;
}

bool EncoderAudio::PrepareInputType() {
    // Starts from the requested values; each one the transform does not offer is replaced below.
    m_sampleFormat = m_format->GetSampleFormat();
    m_sampleRate = m_format->GetSampleRate();
    m_channelLayout = m_format->GetChannelLayout();
    m_conversionNeeded = false;

    // rate -> sample format -> layout -> offered type
    std::map<int, std::map<int, std::map<int, WMF::MFMediaType>>> offered;
    for (DWORD index = 0;; ++index) {
        Microsoft::WRL::ComPtr<IMFMediaType> offeredType;
        if (FAILED(m_transform->GetInputAvailableType(0, index, offeredType.GetAddressOf())) || !offeredType)
            break;
        WMF::MFMediaType type(offeredType.Get(), true);
        GUID const subtype = type.GetGUID(MF_MT_SUBTYPE, GUID_NULL);
        bool const isFloat = IsEqualGUID(subtype, MFAudioFormat_Float);
        if (!isFloat && !IsEqualGUID(subtype, MFAudioFormat_PCM))
            continue;
        // Missing values make the type unusable rather than fail the opening;
        // so does a rate that is not positive as an int (0, or above INT_MAX),
        // which would reach the host's format and the output type as it is.
        int const rate = static_cast<int>(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0));
        Conf::SampleFormats const format =
            WMF::MF2FF::FindSampleFormatBits(type.GetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, 0), isFloat);
        // Rejecting before the map is indexed keeps empty inner maps out, so every rate has a
        // format and every format a layout, and the begin() fallbacks below are valid.
        if (rate <= 0 || format == Conf::SAMPLE_FMT_NONE)
            continue;
        Conf::ChannelLayout const layout = WMF::MF2FF::FindChannelLayout(type);
        offered[rate][format][layout] = type;
    }
    if (offered.empty())
        return false;

    // With 32000, 44100 and 48000 offered, a request for 22050 picks 32000, and 96000 finds
    // nothing above it and picks 48000. Stepping back from the end is valid because the map is not
    // empty here.
    auto rate = offered.find(m_sampleRate);
    if (rate == offered.end()) {
        m_conversionNeeded = true;
        rate = offered.upper_bound(m_sampleRate);
        if (rate == offered.end())
            rate = std::prev(offered.end());
        m_sampleRate = rate->first;
    }

    auto& formats = rate->second;
    auto format = formats.find(m_sampleFormat);
    if (format == formats.end()) {
        m_conversionNeeded = true;
        // The first key is the lowest enumeration value, not a ranking by closeness to the
        // request.
        format = formats.begin();
        m_sampleFormat = static_cast<Conf::SampleFormats>(format->first);
    }

    auto& layouts = format->second;
    auto layout = layouts.find(m_channelLayout);
    if (layout == layouts.end()) {
        m_conversionNeeded = true;
        std::vector<Conf::ChannelLayout> candidates;
        for (auto const& entry : layouts)
            candidates.push_back(static_cast<Conf::ChannelLayout>(entry.first));
        layout = layouts.find(Conf::FindBestChannelLayout(m_channelLayout, candidates));
        // Only a layout offered at this rate and format can be used.
        if (layout == layouts.end())
            layout = layouts.begin();
        m_channelLayout = static_cast<Conf::ChannelLayout>(layout->first);
    }

    m_inputType = layout->second;
    // Set only after rate, format and layout are all final, so the resampler's output matches
    // m_inputType. Without conversion SendFrame bypasses the resampler.
    if (m_conversionNeeded)
        m_resampler->SetOutputSampleInfo(Conf::SampleInfo(m_sampleFormat, m_sampleRate, m_channelLayout));
    return true;
}

boost::intrusive_ptr<Conf::IFormatCodecAudio> EncoderAudio::GetFormatCodec() {
    // Works on a clone so that the negotiated values do not alter the driver's own format object.
    boost::intrusive_ptr<Conf::IFormatCodecAudio> clone = Driver::GetFormatCodec()->Clone();
    if (m_sampleFormat != Conf::SAMPLE_FMT_NONE)
        clone->SetSampleInfo(Conf::SampleInfo(m_sampleFormat, m_sampleRate, m_channelLayout));
    return clone;
}

} // namespace Orvane::Proc::Codec::MediaFoundation
