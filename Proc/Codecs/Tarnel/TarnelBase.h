#pragma once
// EncoderBase drives one Media Foundation encoder transform for the audio and
// the video encoder: it creates the transform, negotiates its media types,
// opens and closes its stream, feeds it samples (synchronous transforms
// directly, asynchronous ones by polling their events), splits its output into
// packets and hands them out in presentation order.
//
// Everything runs on the caller's thread; the caller serialises all calls.
//
// End of stream: a synchronous transform is pulled until it has nothing
// more. An asynchronous one is drained by its events: each have-output event
// gives one output, and once the drain-complete event has come the transform
// is asked until it has nothing more (outputs whose events were merged into
// one flag while streaming are collected then); an output pass that finds
// nothing after a have-output event also ends the drain. Every wait for an
// event has the streaming budget: 51 empty polls 10 ms apart.
#include <wrl/client.h>
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/MFMediaType.h>
#include <MediaFoundation/MFStartuper.h>
#include <MediaFoundation/SampleConverters.h>

#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Processing/IDataAudio.h>
#include <Processing/IDataPacket.h>
#include <Processing/IDataVideo.h>
#include <Processing/MediaType.h>

#include <mfidl.h>
#include <mftransform.h>

#include <boost/intrusive_ptr.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {

namespace WMF = ::Orvane::Proc::MediaFoundation;

// What the polling of an asynchronous transform's events waits with between
// two empty polls. The default sleeps the calling thread; tests count the
// waits instead of sleeping through them.
class IPollSleeper {
public:
    virtual ~IPollSleeper() = default;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
};

// The one sleeper over std::this_thread::sleep_for.
std::shared_ptr<IPollSleeper> ThreadSleeper();

// A new sample with a buffer of `size` bytes (a size of 0 gives a buffer of
// 0 bytes). Throws EncoderException "Cannot create sample" when the platform
// makes no sample.
Microsoft::WRL::ComPtr<IMFSample> CreateSample(std::uint32_t size);
// A new sample without buffer.
Microsoft::WRL::ComPtr<IMFSample> CreateSample();

// The sizes of the packets to cut from a buffer of `available` bytes, given
// the codec helper's sizes: a negative size gives no packet, a size that runs
// past the end of the buffer is cut to the bytes left (and gives no packet
// when none are left), so the packets never reach outside the buffer.
std::vector<int> FitPacketSizes(std::vector<int> const& sizes, std::uint32_t available);

// What the frame-to-sample converter fixes about an encoder.
template <class T>
struct EncoderTraits;

template <>
struct EncoderTraits<WMF::MF2FF::Audio2MFSample> {
    using FormatCodec = Conf::IFormatCodecAudio;
    using Frame = IDataAudio;
    static constexpr MediaType kMediaType = MediaType::Audio;
};

template <>
struct EncoderTraits<WMF::MF2FF::Video2MFSample> {
    using FormatCodec = Conf::IFormatCodecVideo;
    using Frame = IDataVideo;
    static constexpr MediaType kMediaType = MediaType::Video;
};

template <class T>
class EncoderBase {
public:
    using FormatCodec = typename EncoderTraits<T>::FormatCodec;
    using Frame = typename EncoderTraits<T>::Frame;

    // Keeps the format codec itself (not a clone) and a copy of the encoder
    // info. The sleeper paces the event polling of asynchronous transforms.
    EncoderBase(boost::intrusive_ptr<FormatCodec> const& formatCodec, WMF::MF2FF::EncoderInfo const& info,
                std::shared_ptr<IPollSleeper> sleeper = ThreadSleeper());
    EncoderBase(EncoderBase const&) = delete;
    EncoderBase& operator=(EncoderBase const&) = delete;

    // Creates the transform, negotiates its types and opens its stream.
    // Returns true or throws. m_transform must be empty.
    virtual bool OpenCodec();
    // Chooses the input type into m_inputType (true), or reports that none can
    // be chosen yet (false).
    virtual bool PrepareInputType() = 0;
    // m_outputType from the codec helper; true.
    virtual bool PrepareOutputType();
    virtual boost::intrusive_ptr<FormatCodec> GetFormatCodec();

    // Sends FLUSH, BEGIN_STREAMING and START_OF_STREAM unless streaming.
    void OpenStream();
    // Sends END_OF_STREAM, END_STREAMING and DRAIN when streaming; never throws.
    void CloseStream();

    // Encodes a frame; a null frame ends the stream and drains the transform.
    // Packets made are queued for PopPacket.
    void Encode(boost::intrusive_ptr<Frame const> const& frame);
    // The next ready packet, or null.
    boost::intrusive_ptr<IDataPacket> PopPacket();

protected:
    // Destroyed only as part of its subclass.
    ~EncoderBase();

    void CreateInputOutputTypes();
    void LogEncoderSettings();
    void LogAvailableInputTypes();
    void LogAvailableOutputTypes();

    void ProcessInputEvents();
    void ProcessInputQueue();
    // Returns true when the transform gave at least one output.
    bool ProcessOutputQueue(bool drain);
    std::vector<boost::intrusive_ptr<IDataPacket>> Sample2Packets(IMFSample* sample);

    WMF::MFStartuper m_mfStartuper;
    WMF::MFMediaType m_inputType;
    WMF::MFMediaType m_outputType;
    Microsoft::WRL::ComPtr<IMFTransform> m_transform;
    Microsoft::WRL::ComPtr<IMFActivate> m_activate;
    boost::intrusive_ptr<WMF::FormatHelperCodec> m_formatHelper;
    boost::intrusive_ptr<T> m_sampleConverter;
    std::string m_codecId;
    bool m_isAsync = false;
    WMF::MF2FF::EncoderInfo m_encoderInfo;
    boost::intrusive_ptr<FormatCodec> m_formatCodec;
    bool m_isStreaming = false;
    std::deque<boost::intrusive_ptr<IDataPacket>> m_readyPackets;
    std::map<std::int64_t, boost::intrusive_ptr<IDataPacket>> m_reorderBuffer;
    Microsoft::WRL::ComPtr<IMFSample> m_outputSample;
    Microsoft::WRL::ComPtr<IMFMediaEventGenerator> m_eventGenerator;
    std::uint32_t m_outputBufferSize = 0;
    bool m_needInput = false;
    bool m_haveOutput = false;
    std::array<std::int64_t, 2> m_timestampState{};
    std::deque<Microsoft::WRL::ComPtr<IMFSample>> m_inputSamples;
    std::shared_ptr<IPollSleeper> m_sleeper;

private:
    // Polls the events until one that the caller waits for has been seen:
    // need-input or have-output while streaming, have-output or drain-complete
    // while draining.
    void ProcessInputEvents(bool draining, bool& drainComplete);
    void DrainAsync();
    void AddToReorderBuffer(boost::intrusive_ptr<IDataPacket> const& packet);
};

extern template class EncoderBase<WMF::MF2FF::Audio2MFSample>;
extern template class EncoderBase<WMF::MF2FF::Video2MFSample>;

} // namespace Orvane::Proc::Codec::MediaFoundation
