#pragma once
// Helpers shared by the transform driver's tests: a sleeper that counts instead
// of sleeping, a glog capture, a codec helper whose packet splitting and time
// correction a test decides, and a way to catch a thrown exception by type.
#include "Proc/Codecs/Tarnel/TarnelBase.h"

#include <MFScriptedTransform.h>
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/SampleConverters.h>

#include <Core/RefCounted.h>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {

// Counts the waits of the event polling; never sleeps.
class CountingSleeper final : public IPollSleeper {
public:
    void SleepFor(std::chrono::milliseconds duration) override {
        ++sleeps;
        total += duration;
    }
    int sleeps = 0;
    std::chrono::milliseconds total{0};
};

// Collects what glog writes while it lives, with the verbosity raised to `v`.
class LogCapture final : public google::LogSink {
public:
    struct Line {
        google::LogSeverity severity;
        std::string text;
    };

    explicit LogCapture(int verbosity = 31);
    ~LogCapture() override;

    using google::LogSink::send;

    void send(google::LogSeverity severity, char const* fullFilename, char const* baseFilename, int line,
              google::LogMessageTime const& time, char const* message, size_t messageLen) override;

    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(std::string const& text) const;

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    int m_previousVerbosity;
};

// A codec helper over a real one whose packet sizes and time correction a
// test may replace; records every UpdateTimestamps call it sees.
class ScriptedFormatHelper final : public RefCounted<WMF::FormatHelperCodec> {
public:
    struct TimestampCall {
        std::int64_t state0, state1, pts, duration;
    };

    explicit ScriptedFormatHelper(boost::intrusive_ptr<WMF::FormatHelperCodec> real) : m_real(std::move(real)) {}

    // Replaces GetPacketSizes when set.
    std::function<std::vector<int>(std::uint32_t)> packetSizes;
    // Replaces UpdateTimestamps when set; by default times pass unchanged.
    std::function<void(std::int64_t&, std::int64_t&, std::int64_t&, std::int64_t&)> updateTimestamps;
    mutable std::vector<TimestampCall> timestampCalls;

    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& f) const override {
        return m_real->IsFormatSupported(f);
    }
    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& f) const override {
        return m_real->IsFormatSupported(f);
    }
    WMF::MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& f,
                                      IMFTransform* t) const override {
        return m_real->CreateOutputType(f, t);
    }
    WMF::MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& f,
                                      IMFTransform* t) const override {
        return m_real->CreateOutputType(f, t);
    }
    bool AdjustOutputType(WMF::MFMediaType& type) const override { return m_real->AdjustOutputType(type); }
    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& f,
                         WMF::MFMediaType const& t) override {
        m_real->ApplyOutputType(f, t);
    }
    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& f,
                         WMF::MFMediaType const& t) override {
        m_real->ApplyOutputType(f, t);
    }
    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& f) override { m_real->FinalizeFormat(f); }
    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& f) override { m_real->FinalizeFormat(f); }
    std::vector<int> GetPacketSizes(std::uint32_t validBytes) const override {
        return packetSizes ? packetSizes(validBytes) : m_real->GetPacketSizes(validBytes);
    }
    bool UpdateTimestamps(std::int64_t& s0, std::int64_t& s1, std::int64_t& pts,
                          std::int64_t& duration) const override {
        timestampCalls.push_back({s0, s1, pts, duration});
        if (updateTimestamps)
            updateTimestamps(s0, s1, pts, duration);
        return false;
    }
    std::string const& GetCodecID() const override { return m_real->GetCodecID(); }
    GUID const& GetSubtype() const override { return m_real->GetSubtype(); }

private:
    boost::intrusive_ptr<WMF::FormatHelperCodec> m_real;
};

// What a catcher reads from a thrown exception.
struct Thrown {
    std::string type;  // "EncoderException", "CodecException", or "other"
    std::optional<std::string> description;
    std::optional<long> hresult;
    std::optional<int> transcodingError;
    std::string function;
    bool hasCallStack = false;
};

// Runs `body`, which must throw, and tells what came out.
Thrown CatchThrown(std::function<void()> const& body);

// The size of the test pictures.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A video encoder over a scripted transform: its input type is a fixed NV12
// type unless a test says otherwise, and its members are open to the tests.
class TestVideoEncoder final : public EncoderBase<WMF::MF2FF::Video2MFSample> {
public:
    using Base = EncoderBase<WMF::MF2FF::Video2MFSample>;
    using Base::Base;

    using Base::CloseStream;
    using Base::OpenStream;
    using Base::m_activate;
    using Base::m_eventGenerator;
    using Base::m_formatHelper;
    using Base::m_haveOutput;
    using Base::m_inputSamples;
    using Base::m_inputType;
    using Base::m_isAsync;
    using Base::m_isStreaming;
    using Base::m_needInput;
    using Base::m_outputBufferSize;
    using Base::m_outputSample;
    using Base::m_outputType;
    using Base::m_readyPackets;
    using Base::m_reorderBuffer;
    using Base::m_sampleConverter;
    using Base::m_timestampState;
    using Base::m_transform;

    // Results of the PrepareInputType calls, in order; true once used up.
    std::vector<bool> prepareInputResults;
    int prepareInputCalls = 0;
    // Set m_isAsync in PrepareInputType, as the video encoder does after unlocking.
    bool markAsync = false;
    bool prepareOutputResult = true;

    bool PrepareInputType() override;
    bool PrepareOutputType() override { return prepareOutputResult && Base::PrepareOutputType(); }
};

// An NV12 input type of the test picture size.
WMF::MFMediaType NV12InputType();

// The video format the tests encode to: H.264 of the test picture size.
boost::intrusive_ptr<Conf::IFormatCodecVideo> TestVideoFormat(boost::rational<std::int64_t> frameRate = {25, 1});

// How the scripted transforms are registered: as H.264 video encoders.
MFScripted::RegistrationInfo H264Registration();

// An encoder info naming a registration (by class id, or by friendly name
// when withClassId is false).
WMF::MF2FF::EncoderInfo InfoOf(MFScripted::Registration const& registration, bool async, bool withClassId = true);

// One test picture with the given times (microseconds).
boost::intrusive_ptr<IDataVideo> TestFrame(std::int64_t timestampUs, std::int64_t durationUs = 40'000);

// A scripted transform with an encoder over it. The encoder's codec helper is
// replaced after opening by a ScriptedFormatHelper over the real one, which
// leaves times alone (Open with keepRealHelper to keep the real helper).
struct Harness {
    explicit Harness(MFScripted::Script script, bool async = false,
                     boost::intrusive_ptr<Conf::IFormatCodecVideo> format = TestVideoFormat());

    // OpenCodec; with a scripted helper installed afterwards unless keepRealHelper.
    void Open(bool keepRealHelper = false);
    // Encodes frames with the given times, 40 ms apart by default.
    void EncodeTimes(std::vector<std::int64_t> const& timesUs);
    // Every packet ready now.
    std::vector<boost::intrusive_ptr<IDataPacket>> PopAll();

    MFScripted::Registration registration;
    std::shared_ptr<CountingSleeper> sleeper = std::make_shared<CountingSleeper>();
    TestVideoEncoder encoder;
    boost::intrusive_ptr<ScriptedFormatHelper> helper;
};

// Presentation times of packets.
std::vector<std::int64_t> TimesOf(std::vector<boost::intrusive_ptr<IDataPacket>> const& packets);
// Payload bytes of a packet.
std::vector<std::uint8_t> BytesOf(boost::intrusive_ptr<IDataPacket> const& packet);

} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
