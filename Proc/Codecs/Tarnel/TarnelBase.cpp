/*
 * Drives one Media Foundation transform from creation to the last packet, for audio and video
 * alike. OpenCodec creates the transform, settles its types and starts the stream; it must succeed
 * before Encode is called. Encode queues each frame as a sample and runs event, input and output
 * passes until that queue is empty. The flags m_needInput and m_haveOutput steer the passes,
 * raised by events for asynchronous transforms and directly for synchronous ones. Output samples
 * become packets, are sorted by time in the reorder buffer and move to the ready queue for
 * PopPacket. A null frame drains the transform and empties the buffer.
 */
#include "Proc/Codecs/Tarnel/TarnelBase.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFException.h>
#include <MediaFoundation/MediaBuffer.h>

#include <FFmpeg/Packet.h>
#include <Processing/DataPacketFF.h>

#include <mfapi.h>
#include <mferror.h>
#include <objbase.h>
#include <versionhelpers.h>

#include <glog/logging.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <thread>

namespace Orvane::Proc::Codec::MediaFoundation {

using Microsoft::WRL::ComPtr;

namespace {

class SystemSleeper final : public IPollSleeper {
public:
    void SleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Sample times are taken as the product wraps in two's complement, without an
// overflow test (a frame without time, INT64_MIN, must not be undefined).
std::int64_t TimesTen(std::int64_t microseconds) {
    // Converts microseconds to the 100-nanosecond units of Media Foundation: 21333 becomes 213330.
    // INT64_MIN wraps to 0, because 2^63 times 10 is a multiple of 2^64.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(microseconds) * 10u);
}

// Polling budget of one wait for an asynchronous transform's events: each
// empty poll counts 10 (milliseconds), the wait fails once the count passes
// 500, i.e. at the 51st empty poll.
constexpr unsigned kPollStep = 10;
constexpr unsigned kPollBudget = 500;

// An insertion that makes the reorder buffer hold more than this many packets
// releases the one with the smallest presentation time.
constexpr std::size_t kReorderDepth = 32;

} // namespace

std::shared_ptr<IPollSleeper> ThreadSleeper() {
    static auto const sleeper = std::make_shared<SystemSleeper>();
    return sleeper;
}

ComPtr<IMFSample> CreateSample(std::uint32_t size) {
    ComPtr<IMFSample> sample = CreateSample();
    WMF::MediaBufferWriter writer(sample.Get());
    writer.SetSize(size, true);
    return sample;
}

ComPtr<IMFSample> CreateSample() {
    ComPtr<IMFSample> sample;
    HRESULT const hr = MFCreateSample(sample.ReleaseAndGetAddressOf());
    // A success code without an object is reported as E_POINTER, since the error would otherwise
    // carry a success value. OpenCodec makes similar substitutions.
    if (FAILED(hr) || !sample)
        ThrowWithCallStack(EncoderException, "Cannot create sample", WMF::HResultInfo(FAILED(hr) ? hr : E_POINTER));
    return sample;
}

// Keeps the sum of the sizes within the available bytes, so the caller can step through its buffer
// by them. With 1000 bytes and sizes 400, -1, 700, 50 and 0, the result is 400, 600 and 0: the
// negative size is dropped, 700 is cut to the 600 left, 50 finds nothing left, and a zero still
// fits.
std::vector<int> FitPacketSizes(std::vector<int> const& sizes, std::uint32_t available) {
    std::vector<int> fitted;
    fitted.reserve(sizes.size());
    std::uint64_t left = available;
    for (int size : sizes) {
        if (size < 0)
            continue;
        if (static_cast<std::uint64_t>(size) > left) {
            if (left == 0)
                continue;
            size = static_cast<int>(left);
        }
        fitted.push_back(size);
        left -= static_cast<std::uint64_t>(size);
    }
    return fitted;
}

template <class T>
EncoderBase<T>::EncoderBase(boost::intrusive_ptr<FormatCodec> const& formatCodec,
                            WMF::MF2FF::EncoderInfo const& info, std::shared_ptr<IPollSleeper> sleeper)
    : m_encoderInfo(info), m_formatCodec(formatCodec), m_sleeper(sleeper ? std::move(sleeper) : ThreadSleeper()) {}

// m_activate is set only when OpenCodec took the activation path; a transform from
// CoCreateInstance is simply released with its pointer.
template <class T>
EncoderBase<T>::~EncoderBase() {
    // The activation object goes first; the members follow in reverse order.
    if (m_activate)
        m_activate->ShutdownObject();
}

// ---------------------------------------------------------------------------
// Opening

template <class T>
bool EncoderBase<T>::OpenCodec() {
    m_codecId = m_formatCodec->GetCodecID();
    VLOG(30) << "Creating MFT encoder for " << m_codecId << "...";

    // Before Windows 8, a transform with a known class ID is created directly through COM;
    // otherwise the activation object creates it. The two paths report failure with different
    // types, WMF::CodecException here and EncoderException below.
    if (!IsEqualGUID(m_encoderInfo.GetClassID(), GUID_NULL) && !IsWindows8OrGreater()) {
        ComPtr<IMFTransform> transform;
        HRESULT hr = CoCreateInstance(m_encoderInfo.GetClassID(), nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(transform.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(hr) && !transform)
            hr = E_POINTER;
        if (FAILED(hr))
            ThrowWithCallStack(WMF::CodecException, "Cannot create encoder", WMF::HResultInfo(hr));
        m_transform = std::move(transform);
    } else {
        // On a reopening, the former activation object is shut down before it is replaced, because
        // the destructor reaches only the latest one.
        if (m_activate)
            m_activate->ShutdownObject();
        m_activate = m_encoderInfo.GetActivateObject();
        ComPtr<IMFTransform> transform;
        HRESULT hr = m_activate->ActivateObject(IID_PPV_ARGS(transform.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(hr) && !transform)
            hr = E_POINTER;
        if (FAILED(hr))
            ThrowWithCallStack(EncoderException, "Cannot create encoder", WMF::HResultInfo(hr));
        m_transform = std::move(transform);
    }

    LogEncoderSettings();

    VLOG(31) << "Creating codec helper";
    m_formatHelper = WMF::FormatHelperCodec::Create(m_codecId);

    CreateInputOutputTypes();

    // Needs the input type that the negotiation has just settled, so it cannot move further up.
    m_sampleConverter = T::Create(m_inputType);

    VLOG(30) << "Getting input status";
    DWORD status = 0;
    HRESULT hr = m_transform->GetInputStatus(0, &status);
    if (FAILED(hr))
        ThrowWithCallStack(EncoderException, "Cannot get Encoder status", WMF::HResultInfo(hr));

    // An asynchronous transform announces through events when it wants input, so its status is not
    // tested; it must offer an event generator instead. A synchronous one has to accept data right
    // away.
    if (m_isAsync) {
        ComPtr<IMFMediaEventGenerator> generator;
        hr = m_transform.As(&generator);
        if (SUCCEEDED(hr) && !generator)
            hr = E_NOINTERFACE;
        if (FAILED(hr))
            ThrowWithCallStack(EncoderException, "Cannot query event generator", WMF::HResultInfo(hr));
        m_eventGenerator = std::move(generator);
    } else if (status != MFT_INPUT_STATUS_ACCEPT_DATA) {
        ThrowWithCallStack(EncoderException, "Encoder is not accepting data");
    }

    OpenStream();
    m_timestampState = {0, 0};

    VLOG(30) << "Creating MFT Encoder for " << m_codecId << " done";
    return true;
}

template <class T>
bool EncoderBase<T>::PrepareOutputType() {
    // Goes through GetFormatCodec, not m_formatCodec, so that an override can supply negotiated
    // values, as the audio encoder does.
    m_outputType = m_formatHelper->CreateOutputType(GetFormatCodec(), m_transform.Get());
    return true;
}

template <class T>
boost::intrusive_ptr<typename EncoderBase<T>::FormatCodec> EncoderBase<T>::GetFormatCodec() {
    return m_formatCodec;
}

template <class T>
void EncoderBase<T>::CreateInputOutputTypes() {
    // The order is input, output, then input again if it was deferred. A transform that answers
    // the first SetInputType with MF_E_TRANSFORM_TYPE_NOT_SET gets its output type and then a
    // second attempt; one that accepts at once is not asked again.
    if (!m_formatHelper->IsFormatSupported(m_formatCodec))
        ThrowWithCallStack(EncoderException, "Codec format is unsupported",
                           TranscodingErrorCodeInfo(TranscodingErrors::UnsupportedCodecFormat));

    // True while the input type is still unset: no type could be chosen yet,
    // or the transform wants its output type first.
    auto SetInputTypeOrDefer = [this]() -> bool {
        if (!PrepareInputType())
            return true;
        LogAvailableInputTypes();
        VLOG(30) << "Input media type attributes: " << m_inputType;
        HRESULT const hr = m_transform->SetInputType(0, m_inputType, 0);
        if (hr == MF_E_TRANSFORM_TYPE_NOT_SET)
            return true;
        if (SUCCEEDED(hr))
            return false;
        ThrowWithCallStack(EncoderException, "Cannot set input media type", WMF::HResultInfo(hr));
    };

    VLOG(30) << "Creating MF input media type";
    bool const pending = SetInputTypeOrDefer();

    VLOG(30) << "Creating MF output media type";
    if (!PrepareOutputType())
        ThrowWithCallStack(EncoderException, "Cannot prepare output type");
    LogAvailableOutputTypes();
    VLOG(30) << "Output media type attributes: " << m_outputType;

    HRESULT const hr1 = m_transform->SetOutputType(0, m_outputType, 0);
    if (SUCCEEDED(hr1)) {
        // With the output type in place there is nothing left to wait for, so a second deferral is
        // an error.
        if (pending && SetInputTypeOrDefer())
            ThrowWithCallStack(EncoderException, "Cannot determine supported input types");
        return;
    }

    // The adjusted type only tells the two refusals apart; it is never used.
    m_formatHelper->AdjustOutputType(m_outputType);
    // If the adjusted type is accepted, the requested format was the problem and the error carries
    // UnsupportedCodecFormat. Otherwise the code of the first refusal is reported, as hr2 concerns
    // a type that was not requested.
    HRESULT const hr2 = m_transform->SetOutputType(0, m_outputType, 0);
    if (SUCCEEDED(hr2))
        ThrowWithCallStack(EncoderException, "Cannot set output media type",
                           TranscodingErrorCodeInfo(TranscodingErrors::UnsupportedCodecFormat));
    ThrowWithCallStack(EncoderException, "Cannot set output media type", WMF::HResultInfo(hr1));
}

template <class T>
void EncoderBase<T>::LogEncoderSettings() {
    VLOG(31) << "Encoder settings: ";
    // Asked whatever the verbosity.
    ComPtr<IMFAttributes> store;
    HRESULT const hr = m_transform->GetAttributes(store.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !store) {
        VLOG(31) << "NULL";
    } else {
        WMF::MFAttributes const attributes(store.Get(), true);
        VLOG(31) << attributes;
    }
}

template <class T>
void EncoderBase<T>::LogAvailableInputTypes() {
    std::vector<WMF::MFMediaType> types;
    WMF::FormatHelperCodec::GetAvailableTypeImpl(types, m_transform.Get(), &IMFTransform::GetInputAvailableType,
                                                 "input");
}

template <class T>
void EncoderBase<T>::LogAvailableOutputTypes() {
    std::vector<WMF::MFMediaType> types;
    WMF::FormatHelperCodec::GetAvailableTypeImpl(types, m_transform.Get(), &IMFTransform::GetOutputAvailableType,
                                                 "output");
}

template <class T>
void EncoderBase<T>::OpenStream() {
    if (m_isStreaming)
        return;
    VLOG(30) << "Processing FLUSH command";
    // The flush result is ignored, while the two notifications must succeed. m_isStreaming is set
    // only after both, so a failure leaves the stream marked as closed.
    m_transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);

    VLOG(30) << "Processing BEGIN_STREAMING command";
    HRESULT hr = m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    if (FAILED(hr))
        ThrowWithCallStack(EncoderException, "Cannot process BEGIN_STREAMING command", WMF::HResultInfo(hr));

    VLOG(30) << "Processing START_OF_STREAM command";
    hr = m_transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    if (FAILED(hr))
        ThrowWithCallStack(EncoderException, "Cannot process START_OF_STREAM command", WMF::HResultInfo(hr));

    m_isStreaming = true;
}

template <class T>
void EncoderBase<T>::CloseStream() {
    if (!m_isStreaming)
        return;
    struct Message {
        MFT_MESSAGE_TYPE type;
        char const* name;
    };
    static constexpr Message kMessages[] = {
        {MFT_MESSAGE_NOTIFY_END_OF_STREAM, "END_OF_STREAM"},
        {MFT_MESSAGE_NOTIFY_END_STREAMING, "END_STREAMING"},
        {MFT_MESSAGE_COMMAND_DRAIN, "DRAIN"},
    };
    // A refused message is only logged, so that the later ones are still sent and Encode can still
    // deliver the packets it holds. Clearing m_isStreaming afterwards makes a second null frame
    // skip the drain.
    for (Message const& message : kMessages) {
        HRESULT const hr = m_transform->ProcessMessage(message.type, 0);
        if (FAILED(hr))
            VLOG(21) << "Cannot process " << message.name << " command (" << static_cast<long>(hr) << ")";
    }
    m_isStreaming = false;
}

// ---------------------------------------------------------------------------
// Sample flow

template <class T>
void EncoderBase<T>::Encode(boost::intrusive_ptr<Frame const> const& frame) {
    if (frame) {
        ComPtr<IMFSample> sample = m_sampleConverter->Convert(frame);
        if (FAILED(sample->SetSampleTime(TimesTen(frame->GetTimestamp()))))
            LOG(WARNING) << "Cannot set sample time";
        if (FAILED(sample->SetSampleDuration(TimesTen(frame->GetDuration()))))
            LOG(WARNING) << "Cannot set sample duration";
        m_inputSamples.push_back(std::move(sample));
        // No events exist to raise these flags for a synchronous transform, so they are set for
        // each new sample.
        if (!m_isAsync)
            m_needInput = m_haveOutput = true;
    }

    // A synchronous transform takes the whole queue in one round. An asynchronous one takes one
    // sample in each round in which it has asked for input, so several rounds may pass;
    // ProcessInputEvents throws when no event comes, which keeps this loop from waiting forever.
    while (!m_inputSamples.empty()) {
        ProcessInputEvents();
        ProcessInputQueue();
        ProcessOutputQueue(false);
    }

    if (frame && m_isStreaming)
        return;

    if (!frame && m_isStreaming) {
        CloseStream();
        if (m_isAsync) {
            DrainAsync();
        } else {
            // Without this the output pass would return at once, since no event raises the flag.
            m_haveOutput = true;
            ProcessOutputQueue(true);
        }
    }

    // The stream is closed: everything held is released in presentation order.
    for (auto& entry : m_reorderBuffer)
        m_readyPackets.push_back(std::move(entry.second));
    m_reorderBuffer.clear();
}

// After the drain request an asynchronous transform announces each remaining
// output with a have-output event and the end with a drain-complete event.
// Outputs are collected as their events arrive; once the drain is complete
// the transform is asked until it has nothing more, which also collects
// outputs whose have-output events were merged into one flag while streaming.
// An output pass that finds nothing after a have-output event ends the drain
// too. Each wait has the same budget as while streaming.
template <class T>
void EncoderBase<T>::DrainAsync() {
    bool drainComplete = false;
    for (;;) {
        ProcessInputEvents(true, drainComplete);
        if (m_haveOutput && !ProcessOutputQueue(true))
            return;
        if (drainComplete) {
            do {
                // An asynchronous output pass clears the flag whether or not it finds something,
                // so it is raised again before each request.
                m_haveOutput = true;
            } while (ProcessOutputQueue(true));
            return;
        }
    }
}

template <class T>
void EncoderBase<T>::ProcessInputEvents() {
    if (!m_isAsync)
        return;
    bool drainComplete = false;
    ProcessInputEvents(false, drainComplete);
}

template <class T>
void EncoderBase<T>::ProcessInputEvents(bool draining, bool& drainComplete) {
    // Events are read until none is pending, and only then are the flags checked, so a flag left
    // from an earlier round ends the wait at the first empty poll. The count is not reset by an
    // event; at the 51st empty poll it reaches 510, after about 510 milliseconds of sleep.
    unsigned waited = 0;
    for (;;) {
        // An event handed out with a failure is released with the pointer too.
        ComPtr<IMFMediaEvent> event;
        HRESULT const hr = m_eventGenerator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && event) {
            MediaEventType type = MEUnknown;
            event->GetType(&type);
            event.Reset();
            if (type == METransformNeedInput)
                m_needInput = true;
            else if (type == METransformHaveOutput)
                m_haveOutput = true;
            else if (type == METransformDrainComplete)
                drainComplete = true;
            continue;
        }
        event.Reset();
        if (FAILED(hr) && hr != MF_E_NO_EVENTS_AVAILABLE)
            ThrowWithCallStack(EncoderException, "Failed to get event.");

        // An empty poll.
        waited += kPollStep;
        // While draining, a request for input must not end the wait, as no more input will come.
        bool const seen = draining ? (m_haveOutput || drainComplete) : (m_needInput || m_haveOutput);
        if (seen)
            return;
        m_sleeper->SleepFor(std::chrono::milliseconds(kPollStep));
        if (waited > kPollBudget)
            ThrowWithCallStack(EncoderException, "Event timeout elapsed.");
    }
}

template <class T>
void EncoderBase<T>::ProcessInputQueue() {
    if (m_inputSamples.empty() || !m_needInput)
        return;
    // One need-input event permits one sample, so an asynchronous transform gets a single pass; a
    // synchronous one gets the whole queue. A sample leaves the queue only after it was accepted.
    do {
        HRESULT const hr = m_transform->ProcessInput(0, m_inputSamples.front().Get(), 0);
        if (FAILED(hr))
            ThrowWithCallStack(EncoderException, "Cannot process input");
        m_inputSamples.pop_front();
    } while (!m_isAsync && !m_inputSamples.empty());
    m_needInput = false;
}

template <class T>
bool EncoderBase<T>::ProcessOutputQueue(bool drain) {
    // The result is true if at least one output was collected, which DrainAsync uses to decide
    // whether to go on.
    if (!m_haveOutput)
        return false;

    if (!m_isAsync) {
        MFT_OUTPUT_STREAM_INFO info{};
        if (FAILED(m_transform->GetOutputStreamInfo(0, &info)))
            ThrowWithCallStack(EncoderException, "Cannot get output stream info");
        if (info.cbSize != m_outputBufferSize) {
            // Made before the size is recorded, so that a failure leaves both as they were.
            ComPtr<IMFSample> sample = CreateSample(info.cbSize);
            m_outputSample = std::move(sample);
            m_outputBufferSize = info.cbSize;
        }
    }

    bool gotOutput = false;
    for (;;) {
        MFT_OUTPUT_DATA_BUFFER buffer{};
        buffer.dwStreamID = 0;
        buffer.pSample = m_isAsync ? nullptr : m_outputSample.Get();
        buffer.dwStatus = 0;
        buffer.pEvents = nullptr;
        DWORD status = 0;
        HRESULT const hr = m_transform->ProcessOutput(0, 1, &buffer, &status);

        // Events the transform hands back with its output are not used.
        ComPtr<IMFCollection> events;
        events.Attach(buffer.pEvents);
        events.Reset();
        // A reference that the transform handed over: an asynchronous one
        // always provides the sample, a synchronous one only when it was
        // given none (or replaced the one it was given).
        IMFSample* const returned = buffer.pSample;
        ComPtr<IMFSample> produced;
        // m_outputSample already holds the reference to the sample it lent out; attaching the same
        // pointer would release it once too often.
        if (returned && (m_isAsync || returned != m_outputSample.Get()))
            produced.Attach(returned);

        // These codes are taken to mean that no output is ready, not that encoding failed. E_FAIL
        // counts as the end only while draining; during normal streaming it is an error.
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT || hr == E_UNEXPECTED || (drain && hr == E_FAIL)) {
            m_haveOutput = false;
            return gotOutput;
        }
        if (FAILED(hr))
            ThrowWithCallStack(EncoderException, "Cannot process output");
        gotOutput = true;

        IMFSample* source = produced ? produced.Get() : m_outputSample.Get();
        if (m_isAsync) {
            m_outputSample = std::move(produced);
            source = m_outputSample.Get();
        }

        for (auto const& packet : Sample2Packets(source))
            AddToReorderBuffer(packet);

        // One have-output event allows one output, so an asynchronous pass stops here, while a
        // synchronous one repeats until the transform has no more to give.
        if (m_isAsync) {
            m_haveOutput = false;
            return true;
        }
    }
}

template <class T>
void EncoderBase<T>::AddToReorderBuffer(boost::intrusive_ptr<IDataPacket> const& packet) {
    // The timestamp is the key, so a second packet with the same one takes the first one's place.
    m_reorderBuffer[packet->GetTimestamp()] = packet;
    // Thirty-two packets stay held and the 33rd releases the earliest, so a packet may arrive up
    // to 32 places late and still come out in order.
    if (m_reorderBuffer.size() > kReorderDepth) {
        auto const smallest = m_reorderBuffer.begin();
        m_readyPackets.push_back(std::move(smallest->second));
        m_reorderBuffer.erase(smallest);
    }
}

template <class T>
std::vector<boost::intrusive_ptr<IDataPacket>> EncoderBase<T>::Sample2Packets(IMFSample* sample) {
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    WMF::MediaBufferReader const reader(sample);
    if (!reader.IsValid())
        return packets;

    // A sample must carry a time, as packets are ordered by it; a missing duration just becomes 0.
    LONGLONG time = 0;
    HRESULT const hr = sample->GetSampleTime(&time);
    if (FAILED(hr))
        ThrowWithCallStack(EncoderException, "Cannot get sample time", WMF::HResultInfo(hr));
    LONGLONG duration = 0;
    if (FAILED(sample->GetSampleDuration(&duration)))
        duration = 0;

    std::vector<int> const sizes = FitPacketSizes(m_formatHelper->GetPacketSizes(reader.GetSize()), reader.GetSize());

    // The prepared packet only points into the locked buffer; each packet
    // made from it gets its own copy of the bytes.
    FFmpeg::PacketPtr prepared(av_packet_alloc());
    if (!prepared)
        throw std::bad_alloc();
    std::uint8_t* data = const_cast<std::uint8_t*>(reader.GetData());
    // Back from 100-nanosecond units to microseconds, the reverse of TimesTen: 213330 gives 21333.
    prepared->pts = prepared->dts = time / 10;
    prepared->duration = static_cast<std::int64_t>(static_cast<std::int32_t>(duration / 10));
    prepared->flags = WMF::MF2FF::GetPacketFlags(sample);

    packets.reserve(sizes.size());
    for (int size : sizes) {
        prepared->data = data;
        prepared->size = size;
        // pts is not reset between the packets of one sample, so each call starts from what the
        // previous one left. dts then follows pts.
        m_formatHelper->UpdateTimestamps(m_timestampState[0], m_timestampState[1], prepared->pts, prepared->duration);
        prepared->dts = prepared->pts;
        packets.push_back(DataPacketFF::Create(FFmpeg::CopyPacket(*prepared), EncoderTraits<T>::kMediaType));
        data += size;
    }
    // Removes the borrowed pointer before the packet and the reader behind the bytes go away.
    prepared->data = nullptr;
    prepared->size = 0;
    return packets;
}

template <class T>
boost::intrusive_ptr<IDataPacket> EncoderBase<T>::PopPacket() {
    if (m_readyPackets.empty())
        return nullptr;
    boost::intrusive_ptr<IDataPacket> packet = std::move(m_readyPackets.front());
    m_readyPackets.pop_front();
    return packet;
}

// The member definitions live in this source file, so only the converters instantiated here can be
// used elsewhere; a further one needs its own line.
template class EncoderBase<WMF::MF2FF::Audio2MFSample>;
template class EncoderBase<WMF::MF2FF::Video2MFSample>;

} // namespace Orvane::Proc::Codec::MediaFoundation
