// The video stream encoder over a scripted internal encoder and a recording
// data bridge: construction order, the pump and its drain, the output-size
// statistic, two-pass settings and the pad colour.
#include "Proc/Codecs/CodecBase/StreamEncoderVideo.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"

#include <Core/PerformanceTimer.h>
#include <Processing/DataPacketFF.h>
#include <Processing/SettingsTwoPassEncoding.h>
#include <Processing/Statistics.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>
#include <Processing/Testing/RecordingStreamVisitor.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <optional>
#include <thread>
#include <typeinfo>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
using Orvane::Proc::Codec::CreateStreamEncoderVideo;
using Orvane::Proc::Codec::EncoderInternalVideo;
using ::testing::ElementsAre;

using Log = std::shared_ptr<std::vector<std::string>>;

// The description of what `body` throws, with the throwing function and the
// file it stands in ("StreamEncoderVideo.cpp" for this component's throws);
// nothing when it does not throw.
std::optional<std::string> DescriptionOf(std::function<void()> const& body, std::string* function = nullptr) {
    // Only exceptions with a boost::exception part are caught. Another type, such as a plain
    // std::bad_cast, passes through to the caller, so a test for one needs EXPECT_THROW instead.
    try {
        body();
    } catch (boost::exception const& e) {
        if (function) {
            auto const* f = boost::get_error_info<boost::throw_function>(e);
            auto const* file = boost::get_error_info<boost::throw_file>(e);
            // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole
            // string is kept. "a/b/X.cpp" becomes "X.cpp", which keeps the result independent of
            // the build directory.
            std::string const path = file ? *file : "";
            *function = std::string(f ? *f : "") + " in " + path.substr(path.find_last_of('/') + 1);
        }
        if (auto const* d = boost::get_error_info<DescriptionInfo>(e))
            return *d;
        // A real string rather than nullopt, so that an exception without a description is not
        // mistaken for no exception at all.
        return "<no description>";
    }
    return std::nullopt;
}

// Holds `delay` frames back; a null frame hands out one held packet per call.
// Packet n (from 0) is 100 + n bytes long and has its frame's times.
class ScriptedEncoder final : public EncoderInternalVideo {
public:
    // With the default delay of 2 the third frame is the first to yield a packet, and two packets
    // are still held when the frames run out. The expected logs and the stop test depend on that
    // number.
    ScriptedEncoder(boost::intrusive_ptr<Conf::IFormatCodecVideo const> const& format, Log log, bool analyzePass = false,
                    std::size_t delay = 2)
        : EncoderInternalVideo(format, nullptr, Core::MakeBusyResource({{Core::IComputingResource::CPU, 4, false}})),
          m_log(std::move(log)), m_analyzePass(analyzePass), m_delay(delay) {}
    // The log is shared with the test, so this entry can still be read once the encoder is gone.
    ~ScriptedEncoder() override { m_log->push_back("Destroyed"); }

    SettingsDataBridgeVideo settings;

    // to_string turns the flag into 1 or 0, and the text follows a space even when it is empty:
    // (false, "") is logged as "TwoPass 0 " with a trailing space.
    void SetTwoPassSettings(bool flag, std::string const& text) override {
        m_log->push_back("TwoPass " + std::to_string(flag) + " " + text);
    }
    void AddStatistic(Core::Property& node) override { node.SetChild("Scripted", 1); }
    bool SupportsAnalyzePass() override { return m_analyzePass; }
    // Hands out the public field itself, so a test that changes it before creating the stream
    // changes what the stream is told.
    SettingsDataBridgeVideo const& GetDataBridgeSettings() override { return settings; }
    void Seek(std::int64_t time, IStream::SeekArgument const&) override {
        m_log->push_back("Seek " + std::to_string(time));
    }
    void Close() override { m_log->push_back("Close"); }
    std::string GetImplName() override { return "Scripted"; }
    std::string GetExtraInfo() override { return "extra"; }

protected:
    void OpenImpl() override { m_log->push_back("Open"); }
    // Each call logs first, then a frame becomes a packet at the back of the queue and at most one
    // packet leaves from the front. Packets therefore come out in frame order, and a null frame
    // adds nothing but may still release one.
    boost::intrusive_ptr<IDataPacket> EncodeImpl(boost::intrusive_ptr<IDataVideo> const& frame) override {
        m_log->push_back(frame ? "Encode" : "Drain");
        if (frame) {
            // The parentheses select the count-and-value constructor. The counter steps after use,
            // so sizes run 100, 101, 102 and a packet's size tells which frame it came from.
            std::vector<std::uint8_t> const bytes(100 + m_made++, 0x42);
            auto packet = DataPacketFF::Create(bytes.data(), static_cast<int>(bytes.size()), MediaType::Video);
            packet->SetTimestamp(frame->GetTimestamp());
            packet->SetDuration(frame->GetDuration());
            m_held.push_back(packet);
            // Checked after the push: with a delay of 2, queue lengths 1 and 2 return nothing and
            // length 3 releases the oldest packet.
            if (m_held.size() <= m_delay)
                return nullptr;
        }
        // Reached with an empty queue when draining past the last held packet; the null result is
        // what ends the packet loop in the tests.
        if (m_held.empty())
            return nullptr;
        boost::intrusive_ptr<IDataPacket> packet = m_held.front();
        m_held.pop_front();
        return packet;
    }

private:
    Log m_log;
    bool m_analyzePass;
    std::size_t m_delay;
    int m_made = 0;
    std::deque<boost::intrusive_ptr<IDataPacket>> m_held;
};

// A bridge that hands out fixed frames and records the settings it is given.
class RecordingBridge final : public Testing::FrameStream<IDataBridgeVideo, IDataVideo, Conf::IFormatCodecVideo> {
public:
    using FrameStream::FrameStream;
    // In call order. Index 0 is the call made while the stream is constructed, later ones come
    // from SetPadColor.
    std::vector<SettingsDataBridgeVideo> settingsCalls;
    void SetSettings(SettingsDataBridgeVideo const& s) override { settingsCalls.push_back(s); }
    // Returns the latest settings received, or default ones before the first SetSettings call.
    SettingsDataBridgeVideo GetSettings() const override {
        return settingsCalls.empty() ? SettingsDataBridgeVideo() : settingsCalls.back();
    }
};

boost::intrusive_ptr<Conf::IFormatCodecVideo> Format(bool twoPass = false) {
    auto format = Testing::MakeVideoFormat("h264", 64, 48, PIX_FMT_NV12);
    format->SetTwoPassEncoding(twoPass);
    return format;
}

// Holds the parts of one stream before it is built, and keeps access to them afterwards. The log
// is a member initialiser, so it exists before the constructor body passes it to the encoder.
struct Rig {
    explicit Rig(int frames = 5, bool twoPass = false, bool analyzePass = false) {
        bridge = MakeRefCounted<RecordingBridge>(
            Format(), Testing::MakeVideoFrames(Conf::FrameInfo{64, 48, PIX_FMT_NV12}, Conf::ColorSpaceBT709, frames));
        // The two-pass flag goes into the encoder's format alone; the bridge's format is made
        // without it.
        auto scripted = std::make_unique<ScriptedEncoder>(Format(twoPass), log, analyzePass);
        // Taken before the encoder is moved away under its base type. The pointer follows the
        // encoder into the stream and dangles once the stream, and with it the encoder, is
        // destroyed.
        encoderSettings = &scripted->settings;
        // NV12 with the strict flag is what the pad colour test later expects to find unchanged in
        // the settings given to the bridge.
        scripted->settings.AllowFF(SettingsPixelFormatConverter(PIX_FMT_NV12, true));
        encoder = std::move(scripted);
    }
    // Good for one successful call: the encoder then belongs to the stream and this member is
    // empty, while the bridge stays shared with the rig.
    boost::intrusive_ptr<IStreamEncoderVideo> Create() { return CreateStreamEncoderVideo(bridge, std::move(encoder)); }

    Log log = std::make_shared<std::vector<std::string>>();
    boost::intrusive_ptr<RecordingBridge> bridge;
    std::unique_ptr<EncoderInternalVideo> encoder;
    SettingsDataBridgeVideo* encoderSettings = nullptr;
};

// --- Construction -------------------------------------------------------------------

TEST(StreamEncoderVideo, OpensTheEncoderThenGivesTheBridgeItsRequirements) {
    Rig s;
    auto stream = s.Create();
    EXPECT_THAT(*s.log, ElementsAre("Open"));
    ASSERT_EQ(s.bridge->settingsCalls.size(), 1u);
    EXPECT_EQ(s.bridge->settingsCalls[0], *s.encoderSettings);
    EXPECT_TRUE(stream->GetFormatCodec()->GetGlobalHeaderFlag());  // the encoder was opened
    // Dropping the last reference destroys the stream and the encoder it owns. From here on
    // encoderSettings must not be read.
    stream.reset();
    EXPECT_THAT(*s.log, ElementsAre("Open", "Destroyed"));
}

TEST(StreamEncoderVideo, ConstructionFailures) {
    struct Case {
        char const* name;
        bool nullBridge, nullEncoder, twoPass, analyzePass;
        char const* message;  // null: std::invalid_argument
        // True when the failure comes before the stream takes the encoder over, so that the rig's
        // pointer is still set afterwards.
        bool encoderStaysWithCaller;
    };
    Case const cases[] = {
        {"no bridge", true, false, false, false, nullptr, true},
        {"no encoder", false, true, false, false, "Encoder is not created", false},
        {"two-pass without analyze pass", false, false, true, false, "This encoder doesn't support analyze pass",
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s(5, c.twoPass, c.analyzePass);
        if (c.nullBridge)
            s.bridge.reset();
        if (c.nullEncoder)
            s.encoder.reset();
        // Resetting the encoder above has already logged "Destroyed". Clearing here leaves only
        // what Create itself causes, which is why the missing-encoder case expects a count of 0.
        s.log->clear();
        if (c.message) {
            std::string function;
            EXPECT_EQ(DescriptionOf([&] { s.Create(); }, &function), std::optional<std::string>(c.message));
            // The recorded function is the constructor, so these two checks run while the stream
            // object is being built, not in the factory function.
            EXPECT_EQ(function, "StreamEncoderVideo in StreamEncoderVideo.cpp");
        } else {
            EXPECT_THROW(s.Create(), std::invalid_argument);
        }
        // std::move is only a cast, so the pointer can survive a failed call. That holds only
        // while the factory takes it by rvalue reference; a by-value parameter would empty it in
        // the case without a bridge.
        EXPECT_EQ(s.encoder != nullptr, c.encoderStaysWithCaller);
        // Never opened; destroyed with the half-built stream once taken over.
        EXPECT_EQ(std::count(s.log->begin(), s.log->end(), "Destroyed"), c.nullEncoder || c.encoderStaysWithCaller ? 0 : 1);
        EXPECT_EQ(std::count(s.log->begin(), s.log->end(), "Open"), 0);
    }
    // The same two-pass format is accepted once the encoder supports an analyze pass, which shows
    // that the last row fails for that reason alone.
    Rig analyzing(5, true, true);
    EXPECT_NO_THROW(analyzing.Create());
}

// --- The pump ------------------------------------------------------------------------

TEST(StreamEncoderVideo, PullsUntilAPacketThenDrainsOncePerRequest) {
    Rig s(5);
    auto stream = s.Create();
    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    // Six requests run here: the first encodes frames 0 to 2 and returns packet 0, the next two
    // encode one frame each, two more drain packets 3 and 4, and the sixth drains nothing and ends
    // the loop.
    while (auto packet = stream->GetNextData())
        packets.push_back(packet);
    ASSERT_EQ(packets.size(), 5u);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i]->GetTimestamp(), static_cast<std::int64_t>(i) * 40000);
        EXPECT_EQ(packets[i]->GetSize(), 100 + static_cast<int>(i));
    }
    // Three frames before the first packet, then one frame per packet; the
    // end of the bridge drains once in each request, the last one empty.
    EXPECT_THAT(*s.log, ElementsAre("Open", "Encode", "Encode", "Encode", "Encode", "Encode", "Drain", "Drain", "Drain"));
    // Reaching the end is not remembered as a reason to skip the encoder: both further requests
    // still drain it once and return null.
    s.log->clear();
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_THAT(*s.log, ElementsAre("Drain", "Drain"));

    Core::Property const tree = stream->GetStatistic();
    EXPECT_EQ(tree.Name(), "Statistics");  // the bridge's tree
    ASSERT_EQ(tree.Children().size(), 1u);
    Core::Property const& node = tree.Children()[0];
    EXPECT_EQ(node.Name(), "Orvane::Proc::Codec::StreamEncoderVideo::GetStatistic");
    // Eight requests have been made by now, six in the loop and two after it, so the count of 5
    // does not include the empty ones.
    EXPECT_EQ(node[Statistics::TAG_COUNT].GetInt64(), 5);
    EXPECT_GT(node[Statistics::TAG_TIME].GetInt64(), 0);
    EXPECT_EQ(node[Statistics::TAG_CODE].GetInt(), 9);
    EXPECT_EQ(node[Statistics::TAG_MEDIA_TYPE].GetInt(), 1);
    EXPECT_EQ(node[Statistics::TAG_IMPL_NAME].GetString(), "Scripted");
    EXPECT_EQ(node[Core::PerformanceTimer::CODEC].GetString(), "h264");
    EXPECT_EQ(node["m_outputSize"].GetInt64(), 100 + 101 + 102 + 103 + 104);
    std::vector<std::string> names;
    for (auto const& child : node.Children())
        names.push_back(child.Name());
    // Order matters here: the codec, then the child added by the encoder's AddStatistic, then the
    // output size. Taking the last three leaves the earlier children unchecked.
    EXPECT_THAT(std::vector<std::string>(names.end() - 3, names.end()),
                ElementsAre(Core::PerformanceTimer::CODEC, "Scripted", "m_outputSize"));
}

TEST(StreamEncoderVideo, APacketReadAheadIsCountedWhenRead) {
    Rig s(5);
    auto stream = s.Create();
    // Asking for the position makes the stream encode until it has a packet and keep it. Its 100
    // bytes count at once, and GetNextData then hands over the same packet without adding them
    // again.
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(stream->GetStatistic().Children()[0]["m_outputSize"].GetInt64(), 100);
    auto const first = stream->GetNextData();
    EXPECT_EQ(first->GetSize(), 100);
    EXPECT_EQ(stream->GetStatistic().Children()[0]["m_outputSize"].GetInt64(), 100);
}

// Statistics may be read on another thread while a request pumps.
TEST(StreamEncoderVideo, StatisticsAreReadWhileAPumpRuns) {
    // Two hundred frames give the reader many chances to overlap with the pump.
    Rig s(200);
    auto stream = s.Create();
    std::atomic<bool> done{false};
    // Touched by the reader thread alone once it has started, so it needs no atomic; the flag is
    // what both threads share.
    std::int64_t lastSeen = 0;
    std::thread reader([&] {
        while (!done.load()) {
            std::int64_t const size = stream->GetStatistic().Children()[0]["m_outputSize"].GetInt64();
            EXPECT_GE(size, lastSeen);  // only ever grows
            lastSeen = size;
        }
    });
    std::int64_t total = 0;
    while (auto packet = stream->GetNextData())
        total += packet->GetSize();
    // The flag must be set before the join, or the reader would loop forever. The join must come
    // before the locals captured by reference go out of scope.
    done.store(true);
    reader.join();
    // Sizes 100 to 299 add up to 39900, and the statistic must equal what the requests handed out.
    EXPECT_EQ(stream->GetStatistic().Children()[0]["m_outputSize"].GetInt64(), total);
    EXPECT_EQ(stream->GetStatistic().Children()[0][Statistics::TAG_COUNT].GetInt64(), 200);
}

TEST(StreamEncoderVideo, AStoppedStreamDrainsWithoutPullingTheBridge) {
    Rig s(5);
    auto stream = s.Create();
    EXPECT_TRUE(stream->GetNextData());  // three frames pulled
    stream->Stop();
    // Sampled after Stop, when two of the three encoded packets are still held. The next two
    // requests return those, the third returns null, and the bridge's call count must not move.
    int const pulls = s.bridge->nextDataCalls;
    EXPECT_TRUE(stream->GetNextData());
    EXPECT_TRUE(stream->GetNextData());
    EXPECT_FALSE(stream->GetNextData());
    EXPECT_EQ(s.bridge->nextDataCalls, pulls);
    EXPECT_EQ(s.bridge->stopCalls, 1);

    // A seek reaches both the encoder and the bridge with the same time, and it also clears the
    // stopped state.
    stream->Seek(120000, nullptr);
    EXPECT_EQ(std::count(s.log->begin(), s.log->end(), "Seek 120000"), 1);
    ASSERT_EQ(s.bridge->seeks.size(), 1u);
    EXPECT_EQ(s.bridge->seeks[0].time, 120000);
    EXPECT_FALSE(stream->IsStopped());
}

// --- The host operations -----------------------------------------------------------------

TEST(StreamEncoderVideo, AnswersForItsEncoder) {
    Rig s;
    // Taken before Create empties the rig's pointer. The encoder object itself does not move, so
    // the address can be used while the stream lives.
    EncoderInternalVideo* const encoder = s.encoder.get();
    // Set before the stream is created; the value is expected to show up as the original duration
    // of the encoder's format.
    s.bridge->duration = 2'000'000;
    auto stream = s.Create();
    EXPECT_EQ(stream->GetMediaType(), MediaType::Video);
    EXPECT_EQ(stream->GetFormatCodec(), encoder->GetFormat());
    EXPECT_EQ(stream->GetFormatCodec()->GetOriginalDuration(), 2'000'000);
    EXPECT_EQ(stream->GetImplName(), "Scripted");
    EXPECT_EQ(stream->GetAuxiliaryName(), "Scripted");
    EXPECT_EQ(stream->GetExtraInfo(), "extra");
    EXPECT_EQ(stream->GetBusyResource(), encoder->GetBusyResource());
    EXPECT_EQ(stream->GetProperty().Name(), "");
    std::string function;
    EXPECT_EQ(DescriptionOf([&] { stream->Initialize(Core::Property("settings")); }, &function),
              "Initialization via property settings is deprecated");
    EXPECT_EQ(function, "Initialize in StreamEncoderVideo.cpp");
    // DescriptionOf accepts any boost::exception, so a second call is needed to pin down the type.
    EXPECT_THROW(stream->Initialize(Core::Property("settings")), ProcException);

    Testing::RecordingStreamVisitor visitor;
    stream->Accept(visitor);
    // The stream visits itself first and then passes the visitor on to its bridge.
    EXPECT_THAT(visitor.Names(), ElementsAre("StreamEncoderVideo Scripted", "FrameStream"));
    stream->AuxiliaryCall();
    EXPECT_EQ(s.bridge->auxiliaryCalls, 1);
    stream->Close();
    EXPECT_EQ(s.log->back(), "Close");
    EXPECT_EQ(s.bridge->closeCalls, 1);
}

// A settings object that claims to be two-pass settings without being one.
class Impostor final : public Settings {
public:
    // A check of the class ID accepts this object, but a dynamic_cast to the real settings type
    // cannot succeed. It therefore reaches the cast behind the ID check.
    std::string const& GetClassID() const override { return SettingsTwoPassEncoding::CLASS_ID; }
};

TEST(StreamEncoderVideo, TwoPassSettingsFollowTheFormat) {
    struct Case {
        char const* name;
        bool twoPassFormat;
        std::function<std::unique_ptr<Settings>()> settings;
        // Empty means the encoder must not hear of the settings, and an empty failure means that
        // Initialize returns normally.
        std::optional<std::string> passedOn;  // what reaches the encoder
        std::optional<std::string> failure;
    };
    // Returns a factory rather than an object, because a unique_ptr could not be copied out of the
    // const table. The inner lambda copies flag and text, which would otherwise be gone when it
    // runs.
    auto twoPass = [](bool flag, std::string text) {
        return [=] { return std::unique_ptr<Settings>(new SettingsTwoPassEncoding(flag, text)); };
    };
    // With two-pass off, settings that ask for nothing are ignored, while either a set flag or a
    // file name is refused. With two-pass on, even the empty pair is passed on.
    Case const cases[] = {
        {"other settings", false, [] { return std::unique_ptr<Settings>(new SettingsPixelFormatConverter()); }, {}, {}},
        {"empty, two-pass off", false, twoPass(false, ""), {}, {}},
        {"analyze pass, two-pass off", false, twoPass(true, ""), {}, "Two-pass encoding is not enabled"},
        {"statistics file, two-pass off", false, twoPass(false, "pass.log"), {}, "Two-pass encoding is not enabled"},
        {"two-pass on", true, twoPass(true, "pass.log"), "TwoPass 1 pass.log", {}},
        {"empty, two-pass on", true, twoPass(false, ""), "TwoPass 0 ", {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The analyze pass is supported in each row, since otherwise the rows with a two-pass
        // format would already fail in Create.
        Rig s(5, c.twoPassFormat, true);
        auto stream = s.Create();
        auto const settings = c.settings();
        std::string function;
        EXPECT_EQ(DescriptionOf([&] { stream->Initialize(*settings); }, &function), c.failure);
        if (c.failure) {
            EXPECT_EQ(function, "Initialize in StreamEncoderVideo.cpp");
        }
        std::vector<std::string> expected{"Open"};
        if (c.passedOn)
            expected.push_back(*c.passedOn);
        // Comparing the whole log also proves that ignored and refused settings left no trace in
        // the encoder.
        EXPECT_EQ(*s.log, expected);
    }
    Rig s(5, true, true);
    auto stream = s.Create();
    EXPECT_THROW(stream->Initialize(Impostor()), std::bad_cast);
}

TEST(StreamEncoderVideo, PadColourStartsFromTheEncodersSettingsEachTime) {
    {
        Rig s;
        *s.encoderSettings = SettingsDataBridgeVideo();  // converted frames not allowed
        auto stream = s.Create();
        stream->SetPadColor(16, 128, 128);
        EXPECT_EQ(s.bridge->settingsCalls.size(), 1u);  // only the construction's
    }
    Rig s;
    auto stream = s.Create();
    // A copy, not a reference, so that the last check can notice a pad colour written into the
    // encoder's own settings.
    SettingsDataBridgeVideo const own = *s.encoderSettings;
    stream->SetPadColor(16, 128, 128);
    stream->SetPadColor(235, 100, 50);
    ASSERT_EQ(s.bridge->settingsCalls.size(), 3u);
    // Calls 1 and 2 are the two SetPadColor calls. Each must carry its own colour on top of the
    // encoder's pixel format, strict flag and allowed allocations.
    for (auto const& [call, colour] : {std::pair{1, std::array<std::uint8_t, 3>{16, 128, 128}},
                                       std::pair{2, std::array<std::uint8_t, 3>{235, 100, 50}}}) {
        SettingsDataBridgeVideo const& given = s.bridge->settingsCalls[static_cast<std::size_t>(call)];
        EXPECT_TRUE(given.isAllowed(FRAME_ALLOCATION_FF));
        EXPECT_TRUE(given.isAllowed(FRAME_ALLOCATION_NATIVE));
        EXPECT_EQ(given.GetFFFrameRestriction().GetPixelFormat(), PIX_FMT_NV12);
        EXPECT_TRUE(given.GetFFFrameRestriction().IsStrict());
        EXPECT_EQ(given.GetFFFrameRestriction().GetPadColor(), colour);
    }
    EXPECT_EQ(*s.encoderSettings, own);
}

} // namespace
