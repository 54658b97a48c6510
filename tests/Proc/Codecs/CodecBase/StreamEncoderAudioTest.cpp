// The audio stream encoder over a recording internal encoder and a scripted
// resampler: construction order, the pump and its end of input, seeking and
// stopping, the format, the visitor name and the statistics.
#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"

#include <Conf/FormatFactory.h>
#include <Core/PerformanceTimer.h>
#include <Core/RefCounted.h>
#include <Processing/DataPacketFF.h>
#include <Processing/IResample.h>
#include <Processing/ImplNames.h>
#include <Processing/Statistics.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>
#include <Processing/Testing/RecordingStreamVisitor.h>

#include <boost/exception/get_error_info.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec {
namespace {

using ::testing::ElementsAre;
using Testing::FrameStreamAudio;

// Differs in format, rate and layout from the encoder's default lists below, so values taken from
// the encoder cannot be mistaken for the input's own.
Conf::SampleInfo const kInfo(Conf::SAMPLE_FMT_FLTP, 48000, Conf::CH_LAYOUT_STEREO);

// What the recording encoder did and will do; shared, so that a test can look
// at it after the stream encoder took the encoder over.
struct EncoderRecord {
    // One log for all logged encoder calls, in order. Tests clear it after construction when they
    // want to see a single request alone.
    std::vector<std::string> calls;
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;  // as SendFrame got them
    // Served before any flush packet. A test may fill it before construction to act as an encoder
    // that already has output.
    std::deque<boost::intrusive_ptr<IDataPacket>> ready;   // one per frame sent
    // Goes down by one with each flush packet handed out; at 0 a flush returns null.
    int flushPackets = 0;                                  // packets a flush still gives
    std::vector<std::string> formats{"s16"};
    std::vector<int> rates{44100};
    std::vector<std::string> layouts{"mono"};
    // Runs inside Open after the call is logged, so a hook that throws still leaves "Open" in the
    // record.
    std::function<void()> onOpen;
    // Set by the encoder's destructor. The record is held by shared_ptr and outlives the encoder,
    // so a test can still read it afterwards.
    bool deleted = false;
};

// The payload is a single dummy byte; tests recognise packets by their timestamp.
boost::intrusive_ptr<IDataPacket> PacketAt(std::int64_t time) {
    std::uint8_t const byte = 0;
    auto packet = DataPacketFF::Create(&byte, 1, MediaType::Audio);
    packet->SetTimestamp(time);
    return packet;
}

// Makes one packet per frame it is sent; a flush gives flushPackets more.
class RecordingEncoder final : public EncoderInternalAudio {
public:
    // The format goes to the base class, and the stream encoder later hands out the base's clone
    // of it.
    RecordingEncoder(std::shared_ptr<EncoderRecord> record, boost::intrusive_ptr<Conf::IFormatCodecAudio> format)
        : EncoderInternalAudio(format), m_record(std::move(record)) {}
    ~RecordingEncoder() override { m_record->deleted = true; }

    void Seek(std::int64_t time, IStream::SeekArgument const&) override {
        m_record->calls.push_back("Seek " + std::to_string(time));
    }
    void Open() override {
        m_record->calls.push_back("Open");
        if (m_record->onOpen)
            m_record->onOpen();
    }
    void Close() override { m_record->calls.push_back("Close"); }
    void SendFrame(boost::intrusive_ptr<IDataAudio> frame) override {
        m_record->calls.push_back("SendFrame");
        // The timestamp is read before the frame is moved into the record on the next line; in the
        // other order this would use an empty pointer.
        m_record->ready.push_back(PacketAt(frame->GetTimestamp()));
        m_record->frames.push_back(std::move(frame));
    }
    boost::intrusive_ptr<IDataPacket> ReceivePacket(bool flush) override {
        m_record->calls.push_back(flush ? "Receive flush" : "Receive");
        // Waiting packets come first even on a flush, so flushPackets are given only when the
        // queue is empty.
        if (!m_record->ready.empty()) {
            auto packet = m_record->ready.front();
            m_record->ready.pop_front();
            return packet;
        }
        if (flush && m_record->flushPackets > 0) {
            --m_record->flushPackets;
            // The timestamp -1 marks a packet as born from a flush, since packets made from frames
            // carry the frame's own time.
            return PacketAt(-1);
        }
        return nullptr;
    }
    std::vector<std::string> GetSupportedLayouts() override {
        m_record->calls.push_back("Layouts");
        return m_record->layouts;
    }
    std::vector<std::string> GetSupportedSampleFormats() override {
        m_record->calls.push_back("Formats");
        return m_record->formats;
    }
    std::vector<int> GetSupportedSampleRates() override {
        m_record->calls.push_back("Rates");
        return m_record->rates;
    }
    std::string GetImplName() override { return "Recording"; }
    std::string GetExtraInfo() override { return "extra"; }

private:
    std::shared_ptr<EncoderRecord> m_record;
};

// A resampler whose Process a test decides; frames pass unchanged by default.
class ScriptedResample final : public RefCounted<IResample> {
public:
    std::vector<std::string> calls;
    std::optional<Core::Property> settings;
    // Replaces Process for frames (not for the null frame of a drain).
    std::function<void(boost::intrusive_ptr<IDataAudio>&)> process;
    // What a drain (Process of a null frame) hands out, one per call.
    std::deque<boost::intrusive_ptr<IDataAudio>> held;

    Core::Property GetProperty() const override { return Core::Property("Resample"); }
    void SetProperty(Core::Property const& s) override { settings = s; }
    // The frame is an in-out argument. A null on entry asks for held output; a null on return
    // means there is nothing to encode from this call.
    void Process(boost::intrusive_ptr<IDataAudio>& frame) override {
        calls.push_back(frame ? "Process" : "Drain");
        // With nothing held the frame stays null, which tells the caller that the drain is
        // finished.
        if (!frame) {
            if (!held.empty()) {
                frame = held.front();
                held.pop_front();
            }
            return;
        }
        if (process)
            process(frame);
    }
    void Reset() override { calls.push_back("Reset"); }
    void SetOutputSampleInfo(Conf::SampleInfo const&) override {}
    Conf::SampleInfo GetOutputSampleInfo() const override { return {}; }
};

// Hands out the same effect on each request. Built with nullptr it acts as a factory that cannot
// make a resampler.
class ScriptedFactory final : public RefCounted<IEffectFactory> {
public:
    explicit ScriptedFactory(boost::intrusive_ptr<IOneInputEffectAudio> effect) : m_effect(std::move(effect)) {}
    // Mutable because the creating method is const and still has to log.
    mutable std::vector<std::string> requests;
    boost::intrusive_ptr<IOneInputEffectAudio> CreateOneInputEffectAudio(std::string const& classId,
                                                                         std::string const& implName,
                                                                         Core::Property const* settings) const override {
        // Writes the request as class, implementation and whether settings were passed, so one
        // string comparison covers all three arguments.
        requests.push_back(classId + "/" + implName + (settings ? "/settings" : "/null"));
        return m_effect;
    }

private:
    boost::intrusive_ptr<IOneInputEffectAudio> m_effect;
};

// Holds the stream encoder's collaborators, so that a test can script them before Make and look at
// them afterwards.
struct Fixture {
    explicit Fixture(int frames = 3) {
        format = Testing::MakeAudioFormat("aac", kInfo);
        parent = MakeRefCounted<FrameStreamAudio>(format, Testing::MakeAudioFrames(kInfo, 1024, frames));
        // In microseconds this is the length of the default three frames: 3 x 1024 / 48000 s is 64
        // ms. It stays the same for other frame counts, as tests only check that it is passed on.
        parent->duration = 64000;
    }

    // The record, parent and factory are read here and not in the constructor, so changes a test
    // makes to them before this call take effect.
    boost::intrusive_ptr<IEncoder> Make() {
        return CreateStreamEncoderAudio(parent, std::make_unique<RecordingEncoder>(record, format), factory);
    }

    // Every packet up to the first null.
    static std::vector<boost::intrusive_ptr<IDataPacket>> PullAll(IEncoder& stream) {
        std::vector<boost::intrusive_ptr<IDataPacket>> packets;
        // Null ends the loop and also the request. The stream can still be asked again after it.
        while (auto packet = stream.GetNextData())
            packets.push_back(packet);
        return packets;
    }

    boost::intrusive_ptr<Conf::IFormatCodecAudio> format;
    boost::intrusive_ptr<FrameStreamAudio> parent;
    std::shared_ptr<EncoderRecord> record = std::make_shared<EncoderRecord>();
    // Must stay above the factory: members are initialised in declaration order, and the factory
    // takes this pointer in its initialiser.
    boost::intrusive_ptr<ScriptedResample> resample = MakeRefCounted<ScriptedResample>();
    boost::intrusive_ptr<ScriptedFactory> factory = MakeRefCounted<ScriptedFactory>(resample);
};

TEST(StreamEncoderAudio, OpensTheEncoderAndSetsTheResamplerToItsFirstEntries) {
    Fixture f;
    // In each list the first entry differs from the input and, for rate and layout, the second one
    // matches it. The resampler must still get the first, so no best match is searched for.
    f.record->formats = {"s32", "s16"};
    f.record->rates = {22050, 48000};
    f.record->layouts = {"5.1", "stereo"};
    auto stream = f.Make();

    EXPECT_THAT(f.factory->requests, ElementsAre(IResample::CLASS_ID + "/" + ImplNames::DEFAULT + "/null"));
    // The lists are asked for twice after Open. The first round stops at an empty list, as the
    // failure table below shows, and the second supplies the values for the resampler.
    EXPECT_THAT(f.record->calls, ElementsAre("Open", "Formats", "Rates", "Layouts", "Formats", "Rates", "Layouts"));
    ASSERT_TRUE(f.resample->settings);
    Core::Property const& s = *f.resample->settings;
    EXPECT_EQ(s.Name(), "Resample") << "the resampler's own tree, changed";
    EXPECT_EQ(s[Conf::IFormatCodecAudio::TAG_SAMPLE_FORMAT].GetString(), "s32");
    // Not an entry of any list: it follows from the chosen sample format, 32 bits for s32.
    EXPECT_EQ(s[Conf::IFormatCodecAudio::TAG_BITS_PER_SAMPLE].GetInt(), 32);
    EXPECT_EQ(s[Conf::IFormatCodecAudio::TAG_SAMPLE_RATE].GetInt(), 22050);
    EXPECT_EQ(s[Conf::IFormatCodecAudio::TAG_LAYOUT].GetString(), "5.1");
    // Construction reads no frame from the parent; the first pull happens on the first request
    // that needs one.
    EXPECT_EQ(f.parent->nextDataCalls, 0);
    EXPECT_FALSE(stream->IsStopped());
    EXPECT_EQ(stream->GetMediaType(), MediaType::Audio);
}

TEST(StreamEncoderAudio, AReadyPacketComesWithoutPullingTheParent) {
    Fixture f;
    // Queued before the stream is made, so the first Receive finds it and neither the parent nor
    // the resampler is needed.
    f.record->ready.push_back(PacketAt(7));
    auto stream = f.Make();
    auto packet = stream->GetNextData();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->GetTimestamp(), 7);
    EXPECT_EQ(f.parent->nextDataCalls, 0);
}

TEST(StreamEncoderAudio, EveryFrameGoesThroughTheResamplerIntoTheEncoder) {
    Fixture f;
    auto stream = f.Make();
    f.record->calls.clear();
    auto first = stream->GetNextData();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetTimestamp(), f.parent->frames[0]->GetTimestamp());
    EXPECT_THAT(f.resample->calls, ElementsAre("Process"));
    // The encoder is asked first. Only when it has nothing is a frame pulled, resampled and sent,
    // and then the encoder is asked again.
    EXPECT_THAT(f.record->calls, ElementsAre("Receive", "SendFrame", "Receive"));
    EXPECT_EQ(f.record->frames[0], f.parent->frames[0]) << "the frame itself, when the resampler leaves it";
}

TEST(StreamEncoderAudio, TheEndOfTheParentFlushesOncePerRequestThenEndsIt) {
    Fixture f(1);
    // One extra packet makes the flush visible: the single frame gives one packet, the flush a
    // second, and after that there is only null.
    f.record->flushPackets = 1;
    auto stream = f.Make();
    ASSERT_TRUE(stream->GetNextData());  // the frame's packet
    f.record->calls.clear();
    f.resample->calls.clear();
    int const pulls = f.parent->nextDataCalls;

    auto flushed = stream->GetNextData();
    ASSERT_TRUE(flushed);
    EXPECT_EQ(flushed->GetTimestamp(), -1);
    // The first Receive finds nothing and the parent gives null, so the resampler is drained and
    // the encoder is asked again with flush set.
    EXPECT_THAT(f.record->calls, ElementsAre("Receive", "Receive flush"));
    EXPECT_THAT(f.resample->calls, ElementsAre("Drain")) << "what the resampler holds goes in before the flush";

    // Two rounds show that the end is stable: each further request gives null again at the same
    // cost.
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        f.record->calls.clear();
        int const before = f.parent->nextDataCalls;
        EXPECT_EQ(stream->GetNextData(), nullptr);
        EXPECT_THAT(f.record->calls, ElementsAre("Receive", "Receive flush"));
        EXPECT_EQ(f.parent->nextDataCalls - before, 2) << "one empty pull starts the flush, the second ends the request";
    }
    // One pull for the request that got the flush packet, then two for each of the two empty ones:
    // 1 + 2 x 2 = 5.
    EXPECT_EQ(f.parent->nextDataCalls - pulls, 5);
}

// A resampler that keeps a frame back entirely (a rate conversion that needs
// more input before it gives any) must not end the encoding: the frames after
// it are encoded, and what it held reaches the encoder before the flush.
TEST(StreamEncoderAudio, AFrameTheResamplerKeepsBackIsNotTheEndOfTheInput) {
    Fixture f(4);
    int seen = 0;
    f.resample->process = [&](boost::intrusive_ptr<IDataAudio>& frame) {
        // Takes away the second frame only. The other three pass through unchanged.
        if (seen++ == 1) {
            f.resample->held.push_back(frame);
            frame = nullptr;
        }
    };
    auto stream = f.Make();
    auto const packets = Fixture::PullAll(*stream);

    // All four frames arrive, in the order 0, 2, 3, 1: the held one comes last because it leaves
    // the resampler only in the drain.
    ASSERT_EQ(f.record->frames.size(), 4u);
    EXPECT_EQ(f.record->frames[0], f.parent->frames[0]);
    EXPECT_EQ(f.record->frames[1], f.parent->frames[2]);
    EXPECT_EQ(f.record->frames[2], f.parent->frames[3]);
    EXPECT_EQ(f.record->frames[3], f.parent->frames[1]) << "drained at the end of the input";
    EXPECT_EQ(packets.size(), 4u);
    // No flush before the parent ran dry.
    auto const firstFlush = std::find(f.record->calls.begin(), f.record->calls.end(), "Receive flush");
    // Searching backwards finds the last SendFrame, and base() points one past it. The last send
    // thus comes before the first flush when that position is not greater than the flush's.
    auto const lastSend = std::find(f.record->calls.rbegin(), f.record->calls.rend(), "SendFrame");
    EXPECT_LE(lastSend.base() - f.record->calls.begin(), firstFlush - f.record->calls.begin());
    EXPECT_EQ(f.parent->next, f.parent->frames.size());
}

TEST(StreamEncoderAudio, StopDrainsWithoutPullingAndSeekPullsAgain) {
    Fixture f(3);
    f.record->flushPackets = 1;
    auto stream = f.Make();
    ASSERT_TRUE(stream->GetNextData());
    // Two of the three frames are still unread at this point, so the unchanged pull count below
    // really comes from Stop and not from a parent that ran dry.
    stream->Stop();
    EXPECT_EQ(f.parent->stopCalls, 1);
    int const pulls = f.parent->nextDataCalls;
    f.record->calls.clear();
    ASSERT_TRUE(stream->GetNextData()) << "the flush's packet";
    EXPECT_EQ(stream->GetNextData(), nullptr);
    EXPECT_EQ(f.parent->nextDataCalls, pulls);
    // Each of the two requests after Stop asks normally and then with flush. No SendFrame appears,
    // so nothing new reaches the encoder.
    EXPECT_THAT(f.record->calls, ElementsAre("Receive", "Receive flush", "Receive", "Receive flush"));

    f.record->calls.clear();
    f.resample->calls.clear();
    // Seeking has to clear all three parts: the encoder seeks, the resampler drops what it holds
    // from the old position, and the parent moves. It also lifts the stop.
    stream->Seek(30000, nullptr);
    EXPECT_THAT(f.record->calls, ElementsAre("Seek 30000"));
    EXPECT_THAT(f.resample->calls, ElementsAre("Reset"));
    ASSERT_EQ(f.parent->seeks.size(), 1u);
    EXPECT_EQ(f.parent->seeks[0].time, 30000);
    EXPECT_FALSE(stream->IsStopped());
    auto packet = stream->GetNextData();
    ASSERT_TRUE(packet);
    // A frame lasts 1024 / 48000 s, about 21.3 ms. Frame 0 ends before 30 ms and frame 1 ends near
    // 42.7 ms, so frame 1 comes first after the seek.
    EXPECT_EQ(packet->GetTimestamp(), f.parent->frames[1]->GetTimestamp()) << "the first frame ending after 30 ms";
}

TEST(StreamEncoderAudio, FormatIsTheEncodersOwnWithTheParentsDuration) {
    Fixture f;
    auto stream = f.Make();
    auto const first = stream->GetFormatCodec();
    EXPECT_NE(first, f.format) << "the encoder's clone, not the requested format";
    EXPECT_EQ(first->GetOriginalDuration(), 64000);
    // Changed after the first call to show that the duration is read from the parent on each call
    // and not stored at construction.
    f.parent->duration = FrameStreamAudio::kUnknown;
    auto const second = stream->GetFormatCodec();
    // The same object comes back with the new duration, so a caller that kept the first pointer
    // sees the change too.
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->GetOriginalDuration(), FrameStreamAudio::kUnknown);
}

TEST(StreamEncoderAudio, NamesVisitorAndPlainAnswers) {
    Fixture f;
    auto stream = f.Make();
    Testing::RecordingStreamVisitor visitor;
    stream->Accept(visitor);
    // The encoder reports itself first, with the implementation name added, and then passes the
    // visitor on to its parent.
    EXPECT_THAT(visitor.Names(), ElementsAre("StreamEncoderAudio Recording", "FrameStream"));
    EXPECT_EQ(stream->GetImplName(), "Recording");
    EXPECT_EQ(stream->GetAuxiliaryName(), "Recording");
    EXPECT_EQ(stream->GetExtraInfo(), "extra");
    EXPECT_EQ(stream->GetBusyResource(), nullptr);
    EXPECT_EQ(stream->GetProperty().Name(), "");
    EXPECT_TRUE(stream->AuxiliaryFlag());
    stream->AuxiliaryCall();
    // The call is passed on to the parent once.
    EXPECT_EQ(f.parent->auxiliaryCalls, 1);

    f.record->calls.clear();
    // Closing goes both ways: to the internal encoder and up to the parent.
    stream->Close();
    EXPECT_THAT(f.record->calls, ElementsAre("Close"));
    EXPECT_EQ(f.parent->closeCalls, 1);
}

TEST(StreamEncoderAudio, StatisticsChainAfterTheParents) {
    Fixture f(2);
    // The parent's tree starts with one child, so the test can see that the encoder adds its node
    // after it and keeps the root.
    f.parent->statistic = Core::Property("Statistics");
    f.parent->statistic.Add(Core::Property("Decoder"));
    auto stream = f.Make();
    auto const packets = Fixture::PullAll(*stream);
    ASSERT_EQ(packets.size(), 2u);

    Core::Property const tree = stream->GetStatistic();
    EXPECT_EQ(tree.Name(), "Statistics");
    ASSERT_EQ(tree.Children().size(), 2u);
    EXPECT_EQ(tree.Children()[0].Name(), "Decoder");
    Core::Property const& node = tree.Children()[1];
    EXPECT_EQ(node.Name(), "Orvane::Proc::Codec::StreamEncoderAudio::GetStatistic");
    // Two packets, although PullAll made three requests: the last one, which returned null, is not
    // counted.
    EXPECT_EQ(node[Statistics::TAG_COUNT].GetInt64(), 2);
    // Elapsed time varies from run to run, so the test asks only for a positive value.
    EXPECT_GT(node[Statistics::TAG_TIME].GetInt64(), 0);
    EXPECT_EQ(node[Statistics::TAG_CODE].GetInt(), 9);
    EXPECT_EQ(node[Statistics::TAG_MEDIA_TYPE].GetInt(), static_cast<int>(MediaType::Audio));
    EXPECT_EQ(node[Statistics::TAG_IMPL_NAME].GetString(), "Recording");
    EXPECT_EQ(node[Core::PerformanceTimer::CODEC].GetString(), "aac");
}

// What a catcher reads from a construction or call that must fail.
struct Failure {
    std::string type;
    std::string text;  // the description, or what() of a std::invalid_argument
    std::string function;
};

// Missing details become empty strings. The type name is passed in by the handler that matched.
template <class E>
Failure Read(char const* type, E const& e) {
    std::string const* text = boost::get_error_info<DescriptionInfo>(e);
    char const* const* function = boost::get_error_info<boost::throw_function>(e);
    return {type, text ? *text : "", function ? *function : ""};
}

// Handlers are tried from top to bottom, so a derived exception type has to stand above its base
// or the base would claim it. Types not listed here escape and fail the test.
Failure Catch(std::function<void()> const& body) {
    try {
        body();
    } catch (EncoderException const& e) {
        return Read("EncoderException", e);
    } catch (ProcException const& e) {
        return Read("ProcException", e);
    } catch (std::invalid_argument const& e) {
        std::string const what = e.what();
        // Keeps the first line only, so that text after a line break does not enter the
        // comparison. Without a line break find gives npos and the whole text stays.
        return {"invalid_argument", what.substr(0, what.find('\n')), ""};
    }
    // Reached only when the body did not throw; no expected type has this name, so the comparison
    // fails.
    return {"nothing", "", ""};
}

TEST(StreamEncoderAudio, FailuresAndWhoKeepsTheEncoder) {
    struct Case {
        char const* name;
        // May be empty, as for the null parent and the missing encoder, which are set up through
        // the flags instead.
        std::function<void(Fixture&)> setUp;
        bool nullParent = false;
        bool noEncoder = false;
        Failure expected;
        bool encoderStaysWithCaller;
        std::vector<std::string> encoderCalls;
    };
    // The rows follow the order of the checks. A missing parent or resampler is found before the
    // encoder is taken over, so the caller keeps it and its log stays empty. From Open onwards the
    // stream encoder owns it, and the log ends at the call that failed. The last row names
    // "operator()" because the exception is thrown inside the lambda.
    Case const cases[] = {
        {"NullParent", {}, true, false, {"invalid_argument", "parentStream is NULL.", ""}, true, {}},
        {"NoResampler",
         [](Fixture& f) { f.factory = MakeRefCounted<ScriptedFactory>(nullptr); },
         false, false, {"EncoderException", "Can't create resample object.", "StreamEncoderAudio"}, true, {}},
        {"NoFactory", [](Fixture& f) { f.factory = nullptr; }, false, false,
         {"EncoderException", "Can't create resample object.", "StreamEncoderAudio"}, true, {}},
        {"NoEncoder", {}, false, true, {"EncoderException", "Encoder is not created.", "StreamEncoderAudio"}, false, {}},
        {"NoFormats", [](Fixture& f) { f.record->formats.clear(); }, false, false,
         {"EncoderException", "Encoder supports nothing", "StreamEncoderAudio"}, false, {"Open", "Formats"}},
        {"NoRates", [](Fixture& f) { f.record->rates.clear(); }, false, false,
         {"EncoderException", "Encoder supports nothing", "StreamEncoderAudio"}, false, {"Open", "Formats", "Rates"}},
        {"NoLayouts", [](Fixture& f) { f.record->layouts.clear(); }, false, false,
         {"EncoderException", "Encoder supports nothing", "StreamEncoderAudio"}, false,
         {"Open", "Formats", "Rates", "Layouts"}},
        {"OpenFails",
         [](Fixture& f) { f.record->onOpen = [] { ThrowWithCallStack(EncoderException, "open failed"); }; }, false,
         false, {"EncoderException", "open failed", "operator()"}, false, {"Open"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (c.setUp)
            c.setUp(f);
        std::unique_ptr<EncoderInternalAudio> encoder;
        if (!c.noEncoder)
            encoder = std::make_unique<RecordingEncoder>(f.record, f.format);
        boost::intrusive_ptr<IStreamAudio> const parent = c.nullParent ? nullptr : f.parent;
        // std::move by itself takes nothing. The caller's pointer becomes empty only if the callee
        // really moves from it, which is what the ownership check below relies on.
        Failure const failure = Catch([&] { CreateStreamEncoderAudio(parent, std::move(encoder), f.factory); });
        EXPECT_EQ(failure.type, c.expected.type);
        EXPECT_EQ(failure.text, c.expected.text);
        // The null parent row has no function name, because std::invalid_argument is read here
        // without one.
        if (!c.expected.function.empty()) {
            EXPECT_EQ(failure.function, c.expected.function);
        }
        if (!c.noEncoder) {
            EXPECT_EQ(encoder != nullptr, c.encoderStaysWithCaller);
            // The flag must be the opposite of the caller keeping the encoder: once taken over, it
            // has to be destroyed while the failed construction unwinds.
            EXPECT_NE(f.record->deleted, c.encoderStaysWithCaller) << "deleted exactly when taken over";
        }
        EXPECT_EQ(f.record->calls, c.encoderCalls);
    }

    Fixture f;
    auto stream = f.Make();
    // Even a stream that was built correctly refuses settings through this call; its configuration
    // comes from the factory function's arguments.
    Failure const deprecated = Catch([&] { stream->Initialize(Core::Property("settings")); });
    EXPECT_EQ(deprecated.type, "ProcException");
    EXPECT_EQ(deprecated.text, "Initialization via property settings is deprecated");
    EXPECT_EQ(deprecated.function, "Initialize");
}

} // namespace
} // namespace Orvane::Proc::Codec
