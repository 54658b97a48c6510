// Registrator over a recording registrator and a registry of transforms that
// this test installs: what the host is asked and told, in which order.
#include "Proc/Codecs/Tarnel/Tarnel.h"

#include <MFStandIn.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/RecordingCodecFactoryRegistrator.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Orvane;
using namespace Orvane::Proc;
using Orvane::Proc::Testing::RecordingCodecFactoryRegistrator;

namespace {

// The four class ids differ only in the first field, which is enough to make each transform a
// separate registration.
DEFINE_GUID(CLSID_TestAacOne, 0x7c1e0d01, 0x1111, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);
DEFINE_GUID(CLSID_TestAacTwo, 0x7c1e0d02, 0x1111, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);
DEFINE_GUID(CLSID_TestH264, 0x7c1e0d03, 0x1111, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);
DEFINE_GUID(CLSID_TestH264Again, 0x7c1e0d04, 0x1111, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);

// Expected entries of the recording registrator: the method name, then its arguments separated by
// spaces.
std::string const kBlackKey = "GetListOption CoreManager/Coder2/MediaFoundation/BlackList";
std::string const kWhiteKey = "GetListOption CoreManager/Coder2/MediaFoundation/WhiteList";
std::string const kPossible = "RegisterPossibleEncoder MediaFoundation ";

// Builds a registration with a single output type, AAC or H.264 depending on the kind. The
// hardware argument selects the hardware flag in place of the synchronous one, never both.
MFStandIn::TransformRegistration Transform(CLSID const& clsid, wchar_t const* name, bool audio, bool hardware) {
    MFStandIn::TransformRegistration r;
    r.clsid = clsid;
    r.friendlyName = name;
    r.category = audio ? MFT_CATEGORY_AUDIO_ENCODER : MFT_CATEGORY_VIDEO_ENCODER;
    r.flags = hardware ? UINT32(MFT_ENUM_FLAG_HARDWARE) : UINT32(MFT_ENUM_FLAG_SYNCMFT);
    r.outputTypes = {{audio ? MFMediaType_Audio : MFMediaType_Video, audio ? MFAudioFormat_AAC : MFVideoFormat_H264}};
    r.factory = MFStandIn::FactoryOf<MFStandIn::TransformStub>();
    return r;
}

MFStandIn::TransformRegistration AacOne() { return Transform(CLSID_TestAacOne, L"Test AAC one", true, false); }
// The only hardware transform of the four. Its creator is the one expected with the flag 1.
MFStandIn::TransformRegistration AacTwo() { return Transform(CLSID_TestAacTwo, L"Test AAC two", true, true); }
MFStandIn::TransformRegistration H264() { return Transform(CLSID_TestH264, L"Test H264", false, false); }
MFStandIn::TransformRegistration H264Again() { return Transform(CLSID_TestH264Again, L"Test H264 again", false, false); }

// The lists are what the host answers when asked, and the record is compared entry by entry, so an
// additional call fails the case too.
struct Case {
    std::string name;
    std::vector<MFStandIn::TransformRegistration> transforms;
    std::vector<std::string> whiteList;
    std::vector<std::string> blackList;
    bool startupFails;
    std::vector<std::string> calls;  // the registrator's whole record
};

class RegistratorTest : public testing::Test {
protected:
    void SetUp() override { MFStandIn::ClearTransforms(); }
    void TearDown() override {
        // Undoes a start-up failure set by a case, so that it can't reach later tests.
        MFStandIn::SetStartupResult(S_OK);
        MFStandIn::ClearTransforms();
        // Comes after the clearing, so that the encoder list is rebuilt from an empty registry and
        // keeps no record of this test's transforms.
        Proc::MediaFoundation::MF2FF::RegisterEncoders({}, {});
    }

    static void Install(std::vector<MFStandIn::TransformRegistration> const& transforms) {
        // Cases of one test share the registry, so each installation has to start by removing the
        // previous one.
        MFStandIn::ClearTransforms();
        for (MFStandIn::TransformRegistration const& t : transforms)
            MFStandIn::RegisterTransform(t);
    }
};

} // namespace

// The Part's order: black list read first, white list handed over first;
// audio creators before video ones, each with its record's codec id and flag;
// then the possible encoders, audio first. A failing start-up asks nothing.
TEST_F(RegistratorTest, AsksAndRegistersInOrder) {
    // The order of installation does not decide the order of the calls. In the second case H264 is
    // installed first and yet registered last, and the hardware AAC transform comes before the
    // synchronous one. In the third case swapped lists would show at once: "h264" would then
    // remove the video record and "Test AAC one" would select the audio one. A black list entry
    // that is a friendly name leaves the possible encoders alone, while codec ids remove them.
    Case const cases[] = {
        {"start-up fails: no call at all", {AacOne(), H264()}, {}, {}, true, {}},
        {"two audio records and one video record",
         {H264(), AacOne(), AacTwo()},
         {},
         {},
         false,
         {kBlackKey, kWhiteKey, "RegisterEncoderCreator aac MediaFoundation 1",
          "RegisterEncoderCreator aac MediaFoundation 0", "RegisterEncoderCreator h264 MediaFoundation 0",
          kPossible + "2 aac", kPossible + "1 h264", kPossible + "1 hevc"}},
        {"white list handed over first: it selects, the black list removes",
         {AacOne(), H264()},
         {"h264"},
         {"Test AAC one"},
         false,
         {kBlackKey, kWhiteKey, "RegisterEncoderCreator h264 MediaFoundation 0", kPossible + "2 aac",
          kPossible + "1 h264", kPossible + "1 hevc"}},
        {"black list names codec ids: nothing possible is left",
         {AacOne(), H264()},
         {},
         {"aac", "h264", "hevc"},
         false,
         {kBlackKey, kWhiteKey}},
        {"no transforms: only the possible encoders", {}, {}, {}, false,
         {kBlackKey, kWhiteKey, kPossible + "2 aac", kPossible + "1 h264", kPossible + "1 hevc"}},
        {"duplicates are kept",
         {H264(), H264Again()},
         {},
         {"aac", "hevc"},
         false,
         {kBlackKey, kWhiteKey, "RegisterEncoderCreator h264 MediaFoundation 0",
          "RegisterEncoderCreator h264 MediaFoundation 0", kPossible + "1 h264"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.transforms);
        MFStandIn::SetStartupResult(c.startupFails ? E_FAIL : S_OK);
        // Taken after the start-up result is set and before the call, so the later comparison
        // shows whether start-ups and shutdowns balance, for the failing start-up as well.
        LONG const startupsBefore = MFStandIn::StartupCount();
        RecordingCodecFactoryRegistrator registrator;
        // The keys are the paths from the expected entries without the method name in front.
        registrator.options["CoreManager/Coder2/MediaFoundation/WhiteList"] = c.whiteList;
        registrator.options["CoreManager/Coder2/MediaFoundation/BlackList"] = c.blackList;

        Registrator(&registrator);

        EXPECT_EQ(registrator.calls, c.calls);
        EXPECT_EQ(MFStandIn::StartupCount(), startupsBefore) << "Media Foundation is started for the call only";
        for (auto const& creator : registrator.creators) {
            EXPECT_TRUE(creator->CanCreate());
            // The one reference is held by the registrator's own list.
            EXPECT_EQ(creator->GetRefCount(), 1u) << "the plug-in keeps no reference to what it registered";
        }
    }
}

// Audio creators serve audio streams, video creators video streams.
TEST_F(RegistratorTest, CreatorsServeTheirOwnStreamKind) {
    Install({AacOne(), H264()});
    RecordingCodecFactoryRegistrator registrator;
    Registrator(&registrator);
    // An assertion and not an expectation, because the lines below index into the list. Audio is
    // registered first, so creator 0 is the AAC one and creator 1 the H.264 one.
    ASSERT_EQ(registrator.creators.size(), 2u);
    auto const audio = MakeRefCounted<Proc::Testing::FrameStreamAudio>();
    auto const video = MakeRefCounted<Proc::Testing::FrameStreamVideo>();
    Core::Property const settings("Settings");
    // Each creator gets a stream of the other kind, and the mismatch has to surface as
    // std::bad_cast.
    EXPECT_THROW(registrator.creators[0]->Create(video, settings, nullptr, nullptr, nullptr), std::bad_cast);
    EXPECT_THROW(registrator.creators[1]->Create(audio, settings, nullptr, nullptr, nullptr), std::bad_cast);
}

// A host call that throws ends the registration there: what was registered
// stays, Media Foundation is shut down again, the exception reaches the host.
TEST_F(RegistratorTest, AFailingHostCallPropagates) {
    Install({AacOne(), AacTwo(), H264()});
    LONG const startupsBefore = MFStandIn::StartupCount();
    RecordingCodecFactoryRegistrator registrator;
    int registered = 0;
    registrator.onCall = [&](std::string const& call) {
        // The rfind call with position 0 tests for the prefix only. The counter rises just for
        // creator registrations, so the two option requests pass and the second creator is the one
        // refused.
        if (call.rfind("RegisterEncoderCreator", 0) == 0 && ++registered == 2)
            throw std::runtime_error("host refuses");
    };
    EXPECT_THROW(Registrator(&registrator), std::runtime_error);
    // Three transforms are installed, but only the first creator was stored; the second was
    // refused and the third never offered.
    EXPECT_EQ(registrator.creators.size(), 1u);
    // The count is back at its old value, so the shutdown also runs when the exception unwinds the
    // call.
    EXPECT_EQ(MFStandIn::StartupCount(), startupsBefore);
}
