// The Media Foundation video encoder over the scripted transform: the checks
// before anything is made, the CPU request, the colour space, the global
// header from stub packets, the input-type walk, and every failure.
#include "TarnelTestSupport.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/Tarnel/TarnelVideo.h"

#include <Processing/ImplNames.h>
#include <Processing/Testing/Frames.h>

#include <mfapi.h>
#include <mferror.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using MFScripted::Script;
using Bytes = std::vector<std::uint8_t>;

// The using declarations widen the access to the inherited constructors, EncodeImpl and the
// driver's members. A test can thus read the transform, its two types and the async flag after
// Open without changing the encoder.
class TestEncoderVideo final : public EncoderVideo {
public:
    using EncoderVideo::EncoderVideo;
    using EncoderVideo::EncodeImpl;
    using Driver::m_inputType;
    using Driver::m_isAsync;
    using Driver::m_outputType;
    using Driver::m_transform;
};

// Annex B units, each behind the start code given.
Bytes Units(std::vector<Bytes> const& units, bool longStartCodes = true) {
    // With long start codes the unit 68 CE becomes 00 00 00 01 68 CE, with short ones 00 00 01 68
    // CE. The header tests compare whole byte strings, so the length of the start code counts
    // there.
    Bytes out;
    for (Bytes const& unit : units) {
        if (longStartCodes)
            out.push_back(0);
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// In H.264 the low five bits of a unit's first byte give its type: 0x67 gives 7, a sequence
// parameter set, and 0x68 gives 8, a picture parameter set.
Bytes const kAud{0x09, 0xF0};
Bytes const kSps0{0x67, 0x42, 0x00, 0x1E, 0xAB};
// Differs from kSps0 in its contents, so a test can tell whether both sets were kept and in which
// order.
Bytes const kSps1{0x67, 0x42, 0x00, 0x1F, 0xCD};
Bytes const kPps{0x68, 0xCE, 0x38, 0x80};
Bytes const kSei{0x06, 0x05, 0x01, 0xAA, 0x80};
Bytes const kIdr{0x65, 0x88, 0x84, 0x00, 0xFF};
// HEVC keeps the unit type in the six bits above the lowest one of the first byte: 0x40 gives 32
// for the VPS, 0x42 gives 33 and 0x44 gives 34.
Bytes const kHevcAud{0x46, 0x01, 0x50};
Bytes const kVps{0x40, 0x01, 0x0C, 0x01};
Bytes const kHevcSps{0x42, 0x01, 0x01, 0x01};
Bytes const kHevcPps{0x44, 0x01, 0xC1, 0x72};
Bytes const kHevcSei{0x4E, 0x01, 0x05, 0x80};
Bytes const kHevcIdr{0x26, 0x01, 0xAF, 0x00};

// Every input gives one packet with `payload`, at the input's time.
Script Packets(Bytes payload, bool async) {
    // The lambda below captures the payload by value because the script keeps it after this
    // function has returned.
    Script script;
    if (async)
        script.Async().AutoEvents();
    return script.InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)})
        .OutputsPerInput([payload](MFScripted::InputRecord const& in) {
            // An input without a time or a duration gives a packet with 0 in that place.
            return std::vector<MFScripted::Output>{
                MFScripted::Output::Packet(payload, in.time.value_or(0), in.duration.value_or(0))};
        });
}

// The transform the stream is encoded with: one packet per input, its bytes.
Script Echo(bool async = false) {
    Script script;
    if (async)
        script.Async().AutoEvents();
    return script.InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)}).EchoInput();
}

// Any codec name but "hevc" registers as H.264. The encoder info in Fixture makes the same choice,
// and the two have to stay in step.
MFScripted::RegistrationInfo RegistrationFor(std::string const& codec) {
    MFScripted::RegistrationInfo info;
    info.outputTypes = {{MFMediaType_Video, codec == "hevc" ? MFVideoFormat_HEVC : MFVideoFormat_H264}};
    return info;
}

// A video encoder over scripted transforms: the n-th transform made follows the n-th script.
struct Fixture {
    // In the initializers the plain name format means the parameter, which may be null. The
    // encoder is therefore given this->format, the member, which by then holds either the caller's
    // format or the default NV12 one in BT.709.
    Fixture(std::vector<Script> scripts, std::string const& codec = "h264",
            boost::intrusive_ptr<Conf::IFormatCodecVideo> format = nullptr,
            TestEncoderVideo::BusyResourcePtr busy = nullptr)
        : registration(std::move(scripts), RegistrationFor(codec)),
          format(format ? format
                        : Proc::Testing::MakeVideoFormat(codec, kWidth, kHeight, PIX_FMT_NV12, Conf::ColorSpaceBT709)),
          encoder(this->format,
                  WMF::MF2FF::EncoderInfo(Orvane::MediaType::Video, codec, "Scripted transform", registration.Clsid(),
                                          codec == "hevc" ? MFVideoFormat_HEVC : MFVideoFormat_H264, 0),
                  manager, busy, sleeper) {}

    // Gives an empty result both for a missing blob and for one of size zero, so a test cannot
    // tell these two apart.
    Bytes PrivateData() const {
        auto const blob = encoder.GetFormat()->GetPrivateData();
        if (!blob)
            return {};
        return Bytes(blob->GetData(), blob->GetData() + blob->GetSize());
    }

    // Members are built in the order of declaration. The encoder comes last because its
    // initializer uses the registration's class id, the format, the manager and the sleeper; it is
    // also destroyed first, while these still exist.
    MFScripted::Registration registration;
    boost::intrusive_ptr<Conf::IFormatCodecVideo> format;
    std::shared_ptr<Core::ComputingResourceManager> manager = std::make_shared<Core::ComputingResourceManager>(8);
    std::shared_ptr<CountingSleeper> sleeper = std::make_shared<CountingSleeper>();
    TestEncoderVideo encoder;
};

// True only where the body throws a FilterException whose description equals the message. No
// exception, another type or a missing description gives false, so the caller sees one plain
// failed expectation.
bool IsFilterException(std::function<void()> const& body, std::string const& message) {
    try {
        body();
    } catch (FilterException const& e) {
        // Gives null if the exception carries no description, hence the check before the
        // comparison.
        auto const* description = boost::get_error_info<DescriptionInfo>(e);
        return description && *description == message;
    } catch (...) {
    }
    return false;
}

// --- Before anything is made ------------------------------------------------------

TEST(EncoderVideo, OddSizesAreRefusedBeforeAnyTransformOrResource) {
    struct Case {
        int width, height;
    };
    // An odd width alone, an odd height alone, and both at once, so that neither check can hide
    // behind the other.
    for (Case const c : {Case{63, 48}, Case{64, 47}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Fixture f({Echo()}, "h264", Proc::Testing::MakeVideoFormat("h264", c.width, c.height, PIX_FMT_NV12));
        Thrown const t = CatchThrown([&] { f.encoder.Open(); });
        EXPECT_EQ(t.type, "EncoderException");
        EXPECT_EQ(t.description, "Odd resolution is not supported.");
        EXPECT_TRUE(t.hasCallStack);
        // The refusal has to come first in Open: no transform was tried, the manager saw no
        // request, and the encoder holds no resource.
        EXPECT_EQ(f.registration.Log().CreationAttempts(), 0);
        EXPECT_TRUE(f.manager->GetRecordedRequests().empty());
        EXPECT_FALSE(f.encoder.GetBusyResource());
    }
}

// --- CPU resources --------------------------------------------------------------------

TEST(EncoderVideo, CpuIsRequestedOnceAcrossTheRecreationAndGivesTheThreadNumber) {
    struct Case {
        char const* name;
        std::function<TestEncoderVideo::BusyResourcePtr()> busy;
        bool refuse;
        // The number of requests the manager should have recorded. A refused request counts too,
        // so that case expects 1.
        std::size_t requests;
        std::optional<std::uint32_t> threads;  // none: "No resources were locked"
    };
    // A resource handed in by the host is used as it stands and stops the encoder from asking: 3
    // locked CPUs give 3 threads, and a lock on the GPU alone gives a thread number of 0 rather
    // than a request of its own.
    Case const cases[] = {
        {"the encoder asks", [] { return nullptr; }, false, 1, 7u},  // all 8 cores but one
        {"the host locked already", [] { return Core::MakeBusyResource({{Core::IComputingResource::CPU, 3, false}}); },
         false, 0, 3u},
        {"a lock without CPU", [] { return Core::MakeBusyResource({{"GPU", 1, false}}); }, false, 0, 0u},
        {"the manager refuses", [] { return nullptr; }, true, 1, std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The first script serves the transform that makes the header, the second the one that
        // encodes the stream. Two transforms with one recorded request show that the lock outlives
        // the recreation.
        Fixture f({Packets(Units({kSps0, kPps, kIdr}), false), Echo()}, "h264", nullptr, c.busy());
        f.manager->SetRefuse(c.refuse);
        if (c.threads) {
            f.encoder.Open();
            EXPECT_EQ(f.encoder.GetFormat()->GetThreadNumber(), *c.threads);
            EXPECT_EQ(f.registration.Log().InstancesCreated(), 2);  // stub transform, then the stream's
        } else {
            Thrown const t = CatchThrown([&] { f.encoder.Open(); });
            EXPECT_EQ(t.description, "No resources were locked");
        }
        auto const requests = f.manager->GetRecordedRequests();
        ASSERT_EQ(requests.size(), c.requests);
        if (c.requests) {
            // The amount asked for is -2, which the manager with 8 cores turns into the 7 threads
            // expected above.
            EXPECT_EQ(requests[0], (std::vector<Core::Request>{{Core::IComputingResource::CPU, -2, false}}));
        }
    }
}

// --- Colour space -----------------------------------------------------------------------

// The transform that encodes the stream (for a synchronous transform with a
// global header the second one made) has the colour space on its store and
// on both types.
TEST(EncoderVideo, TheStreamsTransformAndBothTypesCarryTheColourSpace) {
    struct Case {
        char const* name;
        std::vector<Script> scripts;
        int transforms;
    };
    // A synchronous encoder throws its stub transform away and needs a second script. An
    // asynchronous one is reopened on the same transform, so one script is enough.
    Case const cases[] = {
        {"synchronous", {Packets(Units({kSps0, kPps, kIdr}), false), Echo()}, 2},
        {"asynchronous", {Packets(Units({kSps0, kPps, kIdr}), true)}, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto format = Proc::Testing::MakeVideoFormat("h264", kWidth, kHeight, PIX_FMT_NV12, Conf::ColorSpaceBT601);
        Fixture f(c.scripts, "h264", format);
        f.encoder.Open();
        EXPECT_EQ(f.registration.Log().InstancesCreated(), c.transforms);

        // Read after Open, when m_transform is the instance the stream will use and no longer the
        // one for the stubs.
        Microsoft::WRL::ComPtr<IMFAttributes> store;
        ASSERT_TRUE(SUCCEEDED(f.encoder.m_transform->GetAttributes(store.GetAddressOf())));
        WMF::MFAttributes const attributes(store.Get(), true);
        // The casts bring all three to one pointer type, which the braced list needs.
        for (WMF::MFAttributes const* a : {&attributes, static_cast<WMF::MFAttributes const*>(&f.encoder.m_inputType),
                                           static_cast<WMF::MFAttributes const*>(&f.encoder.m_outputType)}) {
            // The default of 0 stands for "unknown" in each of the three enumerations, so an
            // attribute that was never written fails the comparison. The transfer function is the
            // 709 one although the colour space is BT.601.
            EXPECT_EQ(a->GetInt(MF_MT_VIDEO_PRIMARIES, 0), static_cast<std::uint32_t>(MFVideoPrimaries_SMPTE170M));
            EXPECT_EQ(a->GetInt(MF_MT_TRANSFER_FUNCTION, 0), static_cast<std::uint32_t>(MFVideoTransFunc_709));
            EXPECT_EQ(a->GetInt(MF_MT_YUV_MATRIX, 0), static_cast<std::uint32_t>(MFVideoTransferMatrix_BT601));
        }
    }
}

// --- Global header ------------------------------------------------------------------------

struct HeaderCase {
    char const* name;
    std::string codec;
    // The payload of each packet the stub transform gives; every stub input yields it again.
    Bytes stub;
    Bytes header;  // empty: the opening fails
};

class EncoderVideoHeader : public ::testing::TestWithParam<std::tuple<HeaderCase, bool>> {};

TEST_P(EncoderVideoHeader, IsTheParameterSetsOfTheFirstStubPacket) {
    auto const& [c, async] = GetParam();
    // The synchronous run needs a second transform for the stream. The asynchronous run would
    // never reach a second script.
    std::vector<Script> scripts{Packets(c.stub, async)};
    if (!async)
        scripts.push_back(Echo());
    Fixture f(scripts, c.codec);
    // A stub without parameter sets must fail the opening. The message speaks of AVC for HEVC
    // streams as well.
    if (c.header.empty()) {
        Thrown const t = CatchThrown([&] { f.encoder.Open(); });
        EXPECT_EQ(t.type, "EncoderException");
        EXPECT_EQ(t.description, "Failed to extract AVC stub data.");
        EXPECT_TRUE(t.hasCallStack);
        return;
    }
    f.encoder.Open();
    // The header holds the parameter sets alone, in the order of the stub and each behind a
    // four-byte start code, whatever length the stub used.
    EXPECT_EQ(f.PrivateData(), c.header);
    EXPECT_TRUE(f.encoder.GetFormat()->GetGlobalHeaderFlag());
    EXPECT_EQ(f.encoder.GetFormat()->GetPixelFormat(), PIX_FMT_NV12);
    EXPECT_EQ(f.encoder.m_isAsync, async);

    // Synchronous: one stub went to the first transform. Asynchronous: the
    // reorder buffer gives a packet once it holds 33, and an input's output
    // is collected with the next input, so 34 stubs went in; then the stream
    // was reopened on the same transform.
    auto const& log = f.registration.Log();
    EXPECT_EQ(log.Inputs().size(), async ? 34u : 1u);
    EXPECT_EQ(log.InstancesCreated(), async ? 1 : 2);
    // The transform that served the stubs was released, so only the stream's own is left.
    EXPECT_EQ(log.InstancesAlive(), 1);
    auto const messages = log.Messages();
    // The one drain ends the stub run. The last message starts the stream, so Open leaves the
    // transform ready for real frames.
    EXPECT_EQ(messages.back(), MFT_MESSAGE_NOTIFY_START_OF_STREAM);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), MFT_MESSAGE_COMMAND_DRAIN), 1);
}

// Access unit delimiters, SEI and slices must be dropped, and a second SPS must be kept. The last
// case reads HEVC units as H.264: the low five bits of 0x40, 0x42 and 0x44 are 0, 2 and 4, none of
// them a parameter set, so nothing is found.
HeaderCase const kHeaderCases[] = {
    {"H264AudSpsPpsSeiIdr", "h264", Units({kAud, kSps0, kPps, kSei, kIdr}), Units({kSps0, kPps})},
    {"H264ShortStartCodes", "h264", Units({kAud, kSps0, kPps, kIdr}, false), Units({kSps0, kPps})},
    {"H264TwoSps", "h264", Units({kSps0, kSps1, kPps, kIdr}), Units({kSps0, kSps1, kPps})},
    {"HevcVpsSpsPps", "hevc", Units({kHevcAud, kVps, kHevcSps, kHevcPps, kHevcSei, kHevcIdr}),
     Units({kVps, kHevcSps, kHevcPps})},
    {"H264NoParameterSet", "h264", Units({kAud, kSei, kIdr}), {}},
    {"HevcNoParameterSet", "hevc", Units({kHevcAud, kHevcIdr}), {}},
    {"H264SlicesOfHevc", "h264", Units({kVps, kHevcSps, kHevcPps}), {}},
};

// Seven cases, each synchronous and asynchronous, make 14 tests.
INSTANTIATE_TEST_SUITE_P(StubPackets, EncoderVideoHeader,
                         ::testing::Combine(::testing::ValuesIn(kHeaderCases), ::testing::Bool()),
                         [](auto const& info) {
                             // GoogleTest wants unique names of letters, digits and underscores.
                             // The suffix keeps the two runs of a case apart, as in H264TwoSpsSync
                             // and H264TwoSpsAsync.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Async" : "Sync");
                         });

TEST(EncoderVideo, AsyncStubsHaveRisingTimesOfOneFramePeriod) {
    // 30000/1001 frames per second is a rate whose period is no whole number of microseconds, so
    // the rounding shows.
    auto format = Proc::Testing::MakeVideoFormat("h264", kWidth, kHeight, PIX_FMT_NV12, Conf::ColorSpaceBT709,
                                                 {30000, 1001});
    Fixture f({Packets(Units({kSps0, kPps, kIdr}), true)}, "h264", format);
    f.encoder.Open();
    auto const inputs = f.registration.Log().Inputs();
    ASSERT_EQ(inputs.size(), 34u);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Media Foundation counts in units of 100 ns. The period of 33366.67 microseconds is cut
        // to 33366 and then multiplied by 10, which gives 333660 and not 333666. The last stub,
        // number 33, starts at 33 * 333660 = 11010780.
        EXPECT_EQ(inputs[i].time, static_cast<LONGLONG>(i) * 333660);
        EXPECT_EQ(inputs[i].duration, 333660);
        // The stub's picture is cleared.
        EXPECT_EQ(std::count(inputs[i].bytes.begin(), inputs[i].bytes.end(), 0),
                  static_cast<std::ptrdiff_t>(inputs[i].bytes.size()));
    }
}

TEST(EncoderVideo, StubFrameDurationFallsBackWhereTheRateGivesNone) {
    struct Case {
        boost::rational<std::int64_t> rate;
        std::int64_t duration;
    };
    // Durations are in microseconds and cut, not rounded: 1000000 / 60 gives 16666. A rate of
    // zero, a negative one, and one whose period would not fit into 64 bits (INT64_MAX seconds)
    // fall back to 40000, the period of 25 frames per second.
    Case const cases[] = {
        {{25, 1}, 40000},      {{30000, 1001}, 33366}, {{60, 1}, 16666}, {{1, 2}, 2000000},
        {{0, 1}, 40000},       {{-25, 1}, 40000},      {{1, INT64_MAX}, 40000},
    };
    for (Case const& c : cases)
        EXPECT_EQ(StubFrameDuration(c.rate), c.duration) << c.rate;
}

TEST(EncoderVideo, AsyncWithoutAPacketFromTheStubsFails) {
    struct Case {
        char const* name;
        Script script;
    };
    // The second script does hold usable parameter sets, but gives them only on the drain. For an
    // asynchronous transform that is too late, and the opening fails just as without any packet.
    Case const cases[] = {
        {"no packet at all", Script().Async().AutoEvents().InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)})},
        {"packets only when drained",
         Script().Async().AutoEvents().InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)}).OutputsOnDrain({
             MFScripted::Output::Packet(Units({kSps0, kPps, kIdr}), 0, 400000),
             MFScripted::Output::Packet(Units({kSps0, kPps, kIdr}), 400000, 400000),
         })},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({c.script});
        Thrown const t = CatchThrown([&] { f.encoder.Open(); });
        EXPECT_EQ(t.type, "EncoderException");
        EXPECT_EQ(t.description, "Failed to extract AVC stub data.");
        // The encoder feeds 500 stubs before it gives up, then drains once. The limit keeps a
        // silent transform from holding up Open forever.
        EXPECT_EQ(f.registration.Log().Inputs().size(), 500u);
        EXPECT_EQ(f.registration.Log().Count("ProcessMessage(DRAIN)"), 1u);
    }
}

TEST(EncoderVideo, SyncWithoutAPacketAfterTheDrainFails) {
    // The second script stays unused: without a header the stream's transform is never made, hence
    // one instance.
    Fixture f({Script().InputTypes({MFScripted::VideoType(MFVideoFormat_NV12)}), Echo()});
    Thrown const t = CatchThrown([&] { f.encoder.Open(); });
    EXPECT_EQ(t.description, "Failed to extract AVC stub data.");
    EXPECT_EQ(f.registration.Log().InstancesCreated(), 1);
}

// An HEVC stub encodes on a thread of its own; what fails there fails the opening.
TEST(EncoderVideo, AFailedHevcStubEncodeFailsTheOpeningWithItsOwnException) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "asynchronous" : "synchronous");
        // The first input the transform is given fails with E_FAIL, so the error arises inside the
        // stub encode and not while the types are set.
        Script script = Packets(Units({kVps, kHevcSps, kHevcPps, kHevcIdr}), async).ProcessInputResults({E_FAIL});
        Fixture f({script, Echo()}, "hevc");
        Thrown const t = CatchThrown([&] { f.encoder.Open(); });
        EXPECT_EQ(t.type, "EncoderException");
        EXPECT_EQ(t.description, "Cannot process input");
        // The function name is that of the original throw. It shows that the exception crossed
        // from the stub's thread whole, and was not replaced by the general message about stub
        // data.
        EXPECT_EQ(t.function, "ProcessInputQueue");
    }
}

// --- Input type --------------------------------------------------------------------------

TEST(EncoderVideo, TheFirstOfferedTypeWithAKnownPixelFormatIsTaken) {
    // The format asks for yuv420p; I420 would match it, but NV12 comes first.
    auto format = Proc::Testing::MakeVideoFormat("h264", kWidth, kHeight, PIX_FMT_YUV420P);
    // Indices 0 and 1, YV12 and RGB32, have to be passed over, and the walk ends at index 2 with
    // NV12. This list takes the place of the one Echo sets.
    Script script = Echo().InputTypes({MFScripted::VideoType(MFVideoFormat_YV12),
                                       MFScripted::VideoType(MFVideoFormat_RGB32),
                                       MFScripted::VideoType(MFVideoFormat_NV12),
                                       MFScripted::VideoType(MFVideoFormat_I420)});
    // The stub transform offers another list, with NV12 at index 1, so the walk has to be made
    // anew for each transform.
    Fixture f({Packets(Units({kSps0, kPps, kIdr}), false).InputTypes({MFScripted::VideoType(MFVideoFormat_YV12),
                                                                          MFScripted::VideoType(MFVideoFormat_NV12)}),
               script},
              "h264", format);
    f.encoder.Open();

    // Calls(1) is the log of the second transform, counted from zero.
    EXPECT_THAT(f.registration.Log().Calls(1), Contains("GetInputAvailableType(2)"));
    auto const set = f.registration.Log().InputTypesSet();
    // One type was set on each of the two transforms; the last one belongs to the stream.
    ASSERT_EQ(set.size(), 2u);
    WMF::MFMediaType const type(set.back().Get(), true);
    EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_SUBTYPE), MFVideoFormat_NV12));
    // A luma sample of NV12 takes one byte, so a row is as many bytes as the picture is wide.
    EXPECT_EQ(type.GetInt(MF_MT_DEFAULT_STRIDE), static_cast<std::uint32_t>(kWidth));
    // The frame size is a single 64-bit attribute, with the width in the upper half and the height
    // in the lower.
    EXPECT_EQ(type.GetInt64(MF_MT_FRAME_SIZE), (std::uint64_t{kWidth} << 32) | kHeight);

    // The encoder writes its choice back: the format came in as YUV420P and now says NV12, and the
    // data bridge demands the same of the frames handed in.
    EXPECT_EQ(f.encoder.GetFormat()->GetPixelFormat(), PIX_FMT_NV12);
    SettingsDataBridgeVideo const& bridge = f.encoder.GetDataBridgeSettings();
    EXPECT_TRUE(bridge.isAllowed(FRAME_ALLOCATION_FF));
    EXPECT_EQ(bridge.GetFFFrameRestriction(), SettingsPixelFormatConverter(PIX_FMT_NV12, true));
}

TEST(EncoderVideo, ALockedTransformIsUnlockedOnceAndAskedAgainAtTheSameIndex) {
    Fixture f({Packets(Units({kSps0, kPps, kIdr}), true)});
    f.encoder.Open();
    EXPECT_TRUE(f.encoder.m_isAsync);
    auto const calls = f.registration.Log().Calls();
    auto const locked = std::find(calls.begin(), calls.end(), "GetInputAvailableType(0) locked");
    ASSERT_NE(locked, calls.end());
    // Counted over the whole log, so the reopening after the stubs did not meet the lock again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetInputAvailableType(0) locked"), 1);
    // Unlocked through the attribute store, then the same index again.
    ASSERT_GE(calls.end() - locked, 3);
    // The assertion before this keeps locked[1] and locked[2] inside the log: the locked call and
    // two more make three entries.
    EXPECT_EQ(locked[1], "GetAttributes");
    EXPECT_EQ(locked[2], "GetInputAvailableType(0)");

    Microsoft::WRL::ComPtr<IMFAttributes> store;
    ASSERT_TRUE(SUCCEEDED(f.encoder.m_transform->GetAttributes(store.GetAddressOf())));
    EXPECT_EQ(WMF::MFAttributes(store.Get(), true).GetInt(MF_TRANSFORM_ASYNC_UNLOCK, 0), 1u);
}

TEST(EncoderVideo, ALockedTransformThatCannotBeUnlockedFails) {
    // Two ways for the unlock to fail: the store refuses the write, or there is no store to be
    // had. The payload is empty since encoding is never reached.
    for (Script script : {Packets({}, true).FailAttributeWrites(), Packets({}, true).FailGetAttributes()}) {
        Fixture f({script});
        EXPECT_TRUE(IsFilterException([&] { f.encoder.Open(); }, "Failed to init async transformer."));
    }
}

// --- Encoding ------------------------------------------------------------------------------

TEST(EncoderVideo, EncodeGivesAtMostOnePacketPerCallAndDrainsOnNullFrames) {
    // The stub run on the first transform has its own drain, which the count at the end of the
    // test includes.
    Fixture f({Packets(Units({kSps0, kPps, kIdr}), false), Echo()});
    f.encoder.Open();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(f.encoder.Encode(TestFrame(i * 40000)));  // held for reordering
    // The first null frame drains the transform. Each call then returns one packet, in the order
    // of the times 0, 40000 and so on up to 160000.
    for (int i = 0; i < 5; ++i) {
        auto const packet = f.encoder.Encode(nullptr);
        ASSERT_TRUE(packet) << i;
        EXPECT_EQ(packet->GetTimestamp(), i * 40000);
        EXPECT_EQ(packet->GetDuration(), 40000);
    }
    // Once the five packets are out, further null frames give nothing and do not drain again.
    EXPECT_FALSE(f.encoder.Encode(nullptr));
    EXPECT_FALSE(f.encoder.Encode(nullptr));
    EXPECT_EQ(f.registration.Log().Count("ProcessMessage(DRAIN)"), 2u);  // the stub's and the stream's
}

TEST(EncoderVideo, AnswersAsAMediaFoundationEncoderWithoutAnalyzePass) {
    // The encoder is never opened here, so these answers must hold without a transform. The bridge
    // settings are still the default ones; the pixel format restriction comes with Open.
    Fixture f({Echo()});
    EXPECT_EQ(f.encoder.GetImplName(), ImplNames::MEDIA_FOUNDATION);
    EXPECT_FALSE(f.encoder.SupportsAnalyzePass());
    EXPECT_EQ(f.encoder.GetExtraInfo(), "");
    EXPECT_EQ(f.encoder.GetDataBridgeSettings(), SettingsDataBridgeVideo());
    Thrown const t = CatchThrown([&] { f.encoder.SetTwoPassSettings(true, "stats"); });
    EXPECT_EQ(t.description, "This encoder doesn't support analyze pass");
}

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
