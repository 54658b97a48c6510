/*
 * Checks how an encoder creator guards and forwards a call to the creation function it wraps. A
 * table of cases pairs a creator for one stream kind with a stream of the same kind, another kind
 * or none, and with or without a function. Recorder supplies that function and notes its
 * arguments, so a test can compare them with what it passed in. The remaining tests cover the
 * creator's identity, its ownership of the function, and exceptions thrown by the function.
 * Reference counts are compared around the calls to show that nothing is kept.
 */
#include "Proc/Codecs/CodecBase/EncoderCreatorsDefault.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"

#include <Core/RefCounted.h>
#include <MediaFoundation/MFException.h>
#include <Processing/EffectFactory.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/StubEncoder.h>

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <typeinfo>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Codec;
using Orvane::Proc::Testing::FrameStreamAudio;
using Orvane::Proc::Testing::FrameStreamSubtitle;
using Orvane::Proc::Testing::FrameStreamVideo;
using Orvane::Proc::Testing::StubEncoder;

namespace {

// Names both the kind a creator is made for and the kind of stream passed to it. None stands for a
// null pointer.
enum class Kind { Audio, Video, Subtitle, None };

// What one creation function saw.
struct Call {
    // The pointers are kept raw and only compared by address, so the record itself adds no
    // references that would disturb the counts.
    IStream* stream = nullptr;
    // Read inside the function, since the creator's own reference is gone once Create has
    // returned.
    unsigned int streamRefsDuringCall = 0;
    Core::Property const* settings = nullptr;
    Core::ComputingResourceManager* manager = nullptr;
    IEffectFactory const* effects = nullptr;
    Core::ComputingResourceManager::BusyResource* busy = nullptr;
};

// The function made here captures this, so a Recorder must outlive every call through a creator
// that holds it. The test declares it before the creator for that reason.
struct Recorder {
    std::vector<Call> calls;
    boost::intrusive_ptr<IEncoder> result = MakeRefCounted<StubEncoder>();

    template <class T>
    EncoderCreatorFunction<T> Function() {
        return [this](boost::intrusive_ptr<T> const& stream, Core::Property const& settings,
                      std::shared_ptr<Core::ComputingResourceManager> const& manager,
                      boost::intrusive_ptr<IEffectFactory const> const& effects,
                      boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const& busy) {
            // A null stream is a valid argument, so its count is recorded as 0 instead of being
            // read through the pointer.
            calls.push_back({stream.get(), stream ? stream->GetRefCount() : 0, &settings, manager.get(),
                             effects.get(), busy.get()});
            return result;
        };
    }
};

// Without a function, nullptr becomes an empty EncoderCreatorFunction of the same stream type, so
// an empty creator still belongs to a definite stream kind.
boost::intrusive_ptr<IEncoderCreator> MakeCreator(Kind kind, bool withFunction, Recorder& recorder) {
    switch (kind) {
    case Kind::Audio:
        return CreateEncoderCreator("aac", "MediaFoundation", true,
                                    withFunction ? recorder.Function<IStreamAudio>() : nullptr);
    case Kind::Video:
        return CreateEncoderCreator("h264", "MediaFoundation", false,
                                    withFunction ? recorder.Function<IStreamVideo>() : nullptr);
    case Kind::Subtitle:
        return CreateEncoderCreator("subrip", "Default", false,
                                    withFunction ? recorder.Function<IStreamSubtitle>() : nullptr);
    case Kind::None:
        break;
    }
    return nullptr;
}

// The stream comes back as the base interface, so its real kind is known only at run time and the
// creator has to find it out by a cast.
boost::intrusive_ptr<IStream> MakeStream(Kind kind) {
    switch (kind) {
    case Kind::Audio:
        return MakeRefCounted<FrameStreamAudio>();
    case Kind::Video:
        return MakeRefCounted<FrameStreamVideo>();
    case Kind::Subtitle:
        return MakeRefCounted<FrameStreamSubtitle>();
    case Kind::None:
        break;
    }
    return nullptr;
}

// Called means that the function ran once, BadCast that the stream was of the wrong kind, and
// Nonexistent that the creator had no function to run.
enum class Outcome { Called, BadCast, Nonexistent };

struct Case {
    char const* name;
    Kind creator;
    Kind stream;
    bool withFunction;
    Outcome outcome;
};

// Lets GoogleTest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, Case const& c) { return out << c.name; }

class CreatorCase : public testing::TestWithParam<Case> {};

} // namespace

TEST_P(CreatorCase, ChecksTheStreamKindAndForwardsEverything) {
    Case const& c = GetParam();
    Recorder recorder;
    auto const creator = MakeCreator(c.creator, c.withFunction, recorder);
    auto const stream = MakeStream(c.stream);
    // The baseline for both later checks: one more during the call, and the same again at the end.
    unsigned int const refsBefore = stream ? stream->GetRefCount() : 0;
    Core::Property const settings("FilterVideoCodec");
    auto const manager = std::make_shared<Core::ComputingResourceManager>(4);
    boost::intrusive_ptr<IEffectFactory const> const effects = CreateEffectFactory();
    auto const busy = Core::MakeBusyResource({{Core::IComputingResource::CPU, 2, false}});

    // CanCreate depends only on whether there is a function. It is true also for the rows where
    // the stream kind then makes Create fail.
    EXPECT_EQ(creator->CanCreate(), c.withFunction);
    // The call is wrapped so that each outcome can run it in its own way: plainly, inside
    // EXPECT_THROW, or inside a try block.
    auto create = [&] { return creator->Create(stream, settings, manager, effects, busy); };

    switch (c.outcome) {
    case Outcome::Called: {
        auto const encoder = create();
        EXPECT_EQ(encoder, recorder.result);
        // Fatal, because the next line takes the first element.
        ASSERT_EQ(recorder.calls.size(), 1u);
        Call const& call = recorder.calls[0];
        EXPECT_EQ(call.stream, stream.get());
        if (stream) {
            // The recorder takes its stream by reference and adds nothing, so the one extra count
            // is the typed pointer made for the call.
            EXPECT_EQ(call.streamRefsDuringCall, refsBefore + 1) << "the creator holds the stream for the call";
        }
        EXPECT_EQ(call.settings, &settings);
        EXPECT_EQ(call.manager, manager.get());
        EXPECT_EQ(call.effects, effects.get());
        EXPECT_EQ(call.busy, busy.get());
        break;
    }
    case Outcome::BadCast:
        // A wrong kind must surface as std::bad_cast before the function runs, which the empty
        // call list confirms.
        EXPECT_THROW(create(), std::bad_cast);
        EXPECT_TRUE(recorder.calls.empty());
        break;
    case Outcome::Nonexistent:
        // A try block and not EXPECT_THROW, because the information attached to the exception is
        // examined as well as its type.
        try {
            create();
            ADD_FAILURE() << "no exception";
        } catch (EncoderException const& e) {
            auto const* description = boost::get_error_info<DescriptionInfo>(e);
            ASSERT_NE(description, nullptr);
            EXPECT_EQ(*description, "Trying to create nonexistent encoder");
            auto const* id = boost::get_error_info<CodecIDInfo>(e);
            auto const* impl = boost::get_error_info<CodecImlpInfo>(e);
            // The pointers are null when the exception lacks the item, so both are checked before
            // they are dereferenced.
            ASSERT_NE(id, nullptr);
            ASSERT_NE(impl, nullptr);
            EXPECT_EQ(*id, creator->GetId());
            EXPECT_EQ(*impl, creator->GetImplName());
            EXPECT_NE(boost::get_error_info<CallStackInfo>(e), nullptr);
            // No HRESULT is attached although these creators carry "MediaFoundation" or "Default"
            // as implementation name: the failure comes from the missing function, not from a
            // Media Foundation call.
            EXPECT_EQ(boost::get_error_info<MediaFoundation::HResultInfo>(e), nullptr);
            auto const* function = boost::get_error_info<boost::throw_function>(e);
            ASSERT_NE(function, nullptr);
            EXPECT_STREQ(*function, "Create") << "thrown where the creator is asked, not in a helper";
        }
        break;
    }
    // Runs for all three outcomes, so a reference kept on the throwing paths would show up here
    // too.
    if (stream) {
        EXPECT_EQ(stream->GetRefCount(), refsBefore) << "no stream reference left behind";
    }
}

// A null stream counts as no mismatch: AudioFromNull expects the function to be called with null,
// while AudioFromVideo expects bad_cast. A missing function outranks both, as the last two rows
// show.
INSTANTIATE_TEST_SUITE_P(
    EncoderCreator, CreatorCase,
    testing::Values(
        Case{"AudioFromAudio", Kind::Audio, Kind::Audio, true, Outcome::Called},
        Case{"VideoFromVideo", Kind::Video, Kind::Video, true, Outcome::Called},
        Case{"SubtitleFromSubtitle", Kind::Subtitle, Kind::Subtitle, true, Outcome::Called},
        Case{"AudioFromVideo", Kind::Audio, Kind::Video, true, Outcome::BadCast},
        Case{"VideoFromAudio", Kind::Video, Kind::Audio, true, Outcome::BadCast},
        Case{"VideoFromSubtitle", Kind::Video, Kind::Subtitle, true, Outcome::BadCast},
        Case{"SubtitleFromAudio", Kind::Subtitle, Kind::Audio, true, Outcome::BadCast},
        Case{"AudioFromNull", Kind::Audio, Kind::None, true, Outcome::Called},
        Case{"VideoFromNull", Kind::Video, Kind::None, true, Outcome::Called},
        Case{"EmptyAudio", Kind::Audio, Kind::Audio, false, Outcome::Nonexistent},
        // The missing function is reported before the stream is looked at.
        Case{"EmptyVideoWithWrongStream", Kind::Video, Kind::Audio, false, Outcome::Nonexistent},
        Case{"EmptySubtitleWithNull", Kind::Subtitle, Kind::None, false, Outcome::Nonexistent}),
    [](testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

TEST(EncoderCreator, FactoryKeepsIdentityAndReturnsTheOnlyReference) {
    Recorder recorder;
    auto const audio = CreateEncoderCreator("aac", "MediaFoundation", true, recorder.Function<IStreamAudio>());
    EXPECT_EQ(audio->GetId(), "aac");
    EXPECT_EQ(audio->GetImplName(), "MediaFoundation");
    EXPECT_TRUE(audio->GetFlag());
    // The factory hands over a count of exactly 1, so the returned pointer is the sole owner and
    // its release ends the creator.
    EXPECT_EQ(audio->GetRefCount(), 1u);
    auto const video = CreateEncoderCreator("h264", "QSV", false, recorder.Function<IStreamVideo>());
    EXPECT_FALSE(video->GetFlag());
    EXPECT_EQ(video->GetRefCount(), 1u);
}

TEST(EncoderCreator, LastReleaseDestroysTheFunctionAndWhatItCaptured) {
    auto captured = std::make_shared<int>(7);
    // The weak pointer doesn't keep the int alive, so it tells whether some copy of the lambda
    // still exists.
    std::weak_ptr<int> const watch = captured;
    IEncoderCreator* raw = nullptr;
    {
        auto creator = CreateEncoderCreator(
            "h264", "MediaFoundation", false,
            [captured](boost::intrusive_ptr<IStreamVideo> const&, Core::Property const&,
                       std::shared_ptr<Core::ComputingResourceManager> const&,
                       boost::intrusive_ptr<IEffectFactory const> const&,
                       boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const&)
                -> boost::intrusive_ptr<IEncoder> { return nullptr; });
        // With the local owner gone, only the lambda stored in the creator can keep the int alive.
        captured.reset();
        EXPECT_FALSE(watch.expired()) << "the creator owns its copy of the function";
        raw = creator.get();
        // Takes a reference and drops it again by hand: Release returns the count that remains,
        // here the 1 held by the smart pointer. The raw pointer owns nothing and must not be used
        // after the block.
        raw->AddRef();
        EXPECT_EQ(raw->Release(), 1u);
    }
    // Leaving the block released the last reference, which has to destroy the creator, its
    // function and the captured int.
    EXPECT_TRUE(watch.expired());
}

TEST(EncoderCreator, FailuresOfTheFunctionPassThroughUnchanged) {
    // A type known only to this test: if the creator replaced it with an exception of its own,
    // EXPECT_THROW would not match.
    struct Marker : std::runtime_error {
        Marker() : std::runtime_error("creation failed") {}
    };
    auto creator = CreateEncoderCreator(
        "aac", "MediaFoundation", false,
        [](boost::intrusive_ptr<IStreamAudio> const&, Core::Property const&,
           std::shared_ptr<Core::ComputingResourceManager> const&, boost::intrusive_ptr<IEffectFactory const> const&,
           boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const&)
            -> boost::intrusive_ptr<IEncoder> { throw Marker(); });
    auto stream = MakeStream(Kind::Audio);
    // The null arguments are fine here because the lambda throws without using them.
    EXPECT_THROW(creator->Create(stream, {}, nullptr, nullptr, nullptr), Marker);
    // The creator's reference for the call must be dropped during unwinding too, leaving only the
    // local one.
    EXPECT_EQ(stream->GetRefCount(), 1u);
}
