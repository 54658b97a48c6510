// The creation functions' steps over parts that count their encoders: every
// way a step can fail leaves no encoder alive and deletes none twice (the
// suite also runs under AddressSanitizer), and the steps see what they must.
#include "Proc/Codecs/Tarnel/EncoderCreation.h"

#include "Proc/Codecs/CodecBase/MakeOutputFormatCodec.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/IPreset.h>
#include <Processing/EffectFactory.h>
#include <Processing/IDataBridgeVideo.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>
#include <Processing/Testing/StubEncoder.h>

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Codec;
using namespace Orvane::Proc::Codec::MediaFoundation;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;

namespace {

// Step compares against EncoderConstructor, Bridge and StreamBeforeTakeover, and MakeStreamEncoder
// checks StreamAfterTakeover itself. NullStream and Builder match no step: the test provokes them
// through the stream, format and settings it passes in. The trace prints the numeric value, so the
// order matters when reading a failure: Bridge shows as 4.
enum class Fail { Nothing, NullStream, Builder, EncoderConstructor, Bridge, StreamBeforeTakeover, StreamAfterTakeover };

// What the parts did during one creation.
struct Script {
    // Set before the creation starts and only read by the parts.
    Fail fail = Fail::Nothing;
    std::vector<std::string> steps;
    // Counts constructors that got past their failing point. One that throws is counted neither
    // here nor in destroyed, since C++ runs no destructor for an object whose constructor did not
    // finish.
    int constructed = 0;
    int destroyed = 0;
    // What the steps were given.
    IStream const* encoderStreamParent = nullptr;
    // The raw pointers in this struct record identity only. They are compared with other addresses
    // and never dereferenced, as their objects may be gone by then.
    IStreamVideo const* bridgeInput = nullptr;
    IStream const* bridgeMade = nullptr;  // the bridge is gone once the call returns
    // Held by a counted pointer so that the format outlives its encoder. Otherwise a later format
    // could be allocated at the same address and look like the same object.
    boost::intrusive_ptr<Conf::IFormatCodec> format;  // the output format the encoder was given
    Core::ComputingResourceManager const* manager = nullptr;
    IEffectFactory const* effects = nullptr;
    BusyResourcePtr busy;
    std::string infoName;
};

// The parts are static functions and types without access to the test's locals, so they report
// through this pointer. It must point to a live Script during a creation and also whenever a
// counted encoder is destroyed, because the destructors write through it.
Script* g_script = nullptr;

// Throws the same exception kind for every refusal, with the step's name in the description:
// "bridge" gives "bridge refused", which is what the test compares.
[[noreturn]] void Refuse(std::string const& step) { ThrowWithCallStack(EncoderException, step + " refused"); }

// Records the name before it checks for failure, so a refused step is still the last entry of the
// record. No caller passes Fail::Nothing, so a script with that value runs through every step.
void Step(std::string const& name, Fail failure) {
    g_script->steps.push_back(name);
    if (g_script->fail == failure)
        Refuse(name);
}

class CountedAudioEncoder final : public EncoderInternalAudio {
public:
    // Hands only the format to its base; the manager and the effect factory are noted in the
    // script and not kept.
    CountedAudioEncoder(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format, MF2FF::EncoderInfo const& info,
                        std::shared_ptr<Core::ComputingResourceManager> const& manager,
                        boost::intrusive_ptr<IEffectFactory const> const& effects)
        : EncoderInternalAudio(format) {
        // Runs before the counter is raised. A refusal here leaves constructed at 0, and only the
        // base class part is unwound.
        Step("encoder", Fail::EncoderConstructor);
        ++g_script->constructed;
        g_script->format = format;
        g_script->infoName = info.GetName();
        g_script->manager = manager.get();
        g_script->effects = effects.get();
    }
    // Counts into whichever script is current at that moment, which need not be the one that saw
    // the construction.
    ~CountedAudioEncoder() override { ++g_script->destroyed; }
    void Seek(std::int64_t, IStream::SeekArgument const&) override {}
    void Open() override {}
    void Close() override {}
    void SendFrame(boost::intrusive_ptr<IDataAudio>) override {}
    boost::intrusive_ptr<IDataPacket> ReceivePacket(bool) override { return nullptr; }
    std::vector<std::string> GetSupportedLayouts() override { return {}; }
    std::vector<std::string> GetSupportedSampleFormats() override { return {}; }
    std::vector<int> GetSupportedSampleRates() override { return {}; }
    std::string GetImplName() override { return {}; }
};

class CountedVideoEncoder final : public EncoderInternalVideo {
public:
    // Unlike the audio encoder, this one takes the busy resource in place of an effect factory and
    // passes it to its base together with the manager. The effect factory of a video creation is
    // recorded by the bridge step instead.
    CountedVideoEncoder(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format, MF2FF::EncoderInfo const& info,
                        std::shared_ptr<Core::ComputingResourceManager> const& manager, BusyResourcePtr const& busy)
        : EncoderInternalVideo(format, manager, busy) {
        Step("encoder", Fail::EncoderConstructor);
        ++g_script->constructed;
        g_script->format = format;
        g_script->infoName = info.GetName();
        g_script->manager = manager.get();
        g_script->busy = busy;
    }
    ~CountedVideoEncoder() override { ++g_script->destroyed; }
    bool SupportsAnalyzePass() override { return false; }
    // Returns a reference, so the settings have to be a member that lives as long as the encoder.
    SettingsDataBridgeVideo const& GetDataBridgeSettings() override { return m_settings; }
    void Seek(std::int64_t, IStream::SeekArgument const&) override {}
    void Close() override {}
    std::string GetImplName() override { return {}; }

protected:
    void OpenImpl() override {}
    boost::intrusive_ptr<IDataPacket> EncodeImpl(boost::intrusive_ptr<IDataVideo> const&) override { return nullptr; }

private:
    SettingsDataBridgeVideo m_settings;
};

// A stream encoder that owns what it took over, as the real ones do.
template <class TEncoder>
class OwningStreamEncoder final : public Testing::StubEncoder {
public:
    explicit OwningStreamEncoder(std::unique_ptr<TEncoder> encoder) : m_encoder(std::move(encoder)) {}

private:
    // Deletes the encoder when the last reference to the stream encoder goes. That is why
    // resetting the returned pointer raises destroyed.
    std::unique_ptr<TEncoder> m_encoder;
};

// Takes the encoder over between the two ways of failing.
template <class TEncoder>
boost::intrusive_ptr<IEncoder> MakeStreamEncoder(std::unique_ptr<TEncoder>&& encoder) {
    // The parameter is an rvalue reference, so nothing has moved yet. A refusal here leaves the
    // encoder in the caller's pointer, and the caller's unwinding has to delete it.
    Step("stream encoder", Fail::StreamBeforeTakeover);
    // Empties the caller's pointer. From here on a throw deletes the encoder through this local,
    // and the caller unwinds with null, so there is no second delete.
    std::unique_ptr<TEncoder> taken = std::move(encoder);
    if (g_script->fail == Fail::StreamAfterTakeover)
        Refuse("stream encoder, after takeover");
    return MakeRefCounted<OwningStreamEncoder<TEncoder>>(std::move(taken));
}

// The set of parts given to CreateEncoderAudioWith and CreateEncoderVideoWith as template
// argument. It supplies the encoder types and the functions for each step. The format builders and
// the bridge call the real functions and only add the record, while encoders and stream encoders
// are replaced by counting ones.
struct CountedParts {
    using AudioEncoder = CountedAudioEncoder;
    using VideoEncoder = CountedVideoEncoder;

    static boost::intrusive_ptr<Conf::IFormatCodecAudio> OutputFormatAudio(
        boost::intrusive_ptr<IStreamAudio const> const& stream, Core::Property const& settings) {
        // Pushed directly, not through Step, because this step fails by its input. The entry is
        // made before the real builder runs, so a null stream or an unsuitable format still leaves
        // "format" in the record.
        g_script->steps.push_back("format");
        return MakeOutputFormatCodecAudio(stream, settings);
    }
    static boost::intrusive_ptr<Conf::IFormatCodecVideo> OutputFormatVideo(
        boost::intrusive_ptr<IStreamVideo const> const& stream, Core::Property const& settings) {
        g_script->steps.push_back("format");
        return MakeOutputFormatCodecVideo(stream, settings);
    }
    static boost::intrusive_ptr<IDataBridgeVideo> DataBridgeVideo(
        boost::intrusive_ptr<IStreamVideo> const& stream, boost::intrusive_ptr<IEffectFactory const> const& effects) {
        // Refuses before any bridge exists, at a point where the encoder has already been built
        // and must be deleted by the unwinding.
        Step("bridge", Fail::Bridge);
        g_script->bridgeInput = stream.get();
        g_script->effects = effects.get();
        auto bridge = CreateDataBridgeVideo(stream, effects);
        // Converted to the stream interface in the same way as encoderStreamParent, so the two
        // addresses can be compared directly.
        g_script->bridgeMade = bridge.get();
        return bridge;
    }
    static boost::intrusive_ptr<IEncoder> StreamEncoderAudio(boost::intrusive_ptr<IStreamAudio> const& stream,
                                                             std::unique_ptr<EncoderInternalAudio>&& encoder,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects) {
        g_script->encoderStreamParent = stream.get();
        // Relies on the encoder having been constructed first, since its constructor stored the
        // factory in the script. Both steps must receive the same one.
        EXPECT_EQ(effects.get(), g_script->effects);
        return MakeStreamEncoder(std::move(encoder));
    }
    static boost::intrusive_ptr<IEncoder> StreamEncoderVideo(boost::intrusive_ptr<IDataBridgeVideo> const& bridge,
                                                             std::unique_ptr<EncoderInternalVideo>&& encoder) {
        g_script->encoderStreamParent = bridge.get();
        return MakeStreamEncoder(std::move(encoder));
    }
};

struct Arguments {
    // Serves the audio creations too, although it is a video record: the counted encoders read
    // nothing from it but the name, so the null class ids do no harm.
    MF2FF::EncoderInfo info{MediaType::Video, "h264", "Counted transform", GUID_NULL, GUID_NULL, 0};
    std::shared_ptr<Core::ComputingResourceManager> manager = std::make_shared<Core::ComputingResourceManager>(4);
    boost::intrusive_ptr<IEffectFactory const> effects = CreateEffectFactory();
    BusyResourcePtr busy = Core::MakeBusyResource({{Core::IComputingResource::CPU, 2, false}});
};

boost::intrusive_ptr<Testing::FrameStreamAudio> AudioStream() {
    auto stream = MakeRefCounted<Testing::FrameStreamAudio>();
    stream->format = Testing::MakeAudioFormat("pcm_s16le", {Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO});
    return stream;
}

boost::intrusive_ptr<Testing::FrameStreamVideo> VideoStream() {
    auto stream = MakeRefCounted<Testing::FrameStreamVideo>();
    stream->format = Testing::MakeVideoFormat("rawvideo", 64, 48);
    return stream;
}

// One failure with the full list of steps expected for each kind, including the step that fails.
struct FailureCase {
    Fail fail;
    std::vector<std::string> audioSteps;  // empty: the step does not exist for audio
    std::vector<std::string> videoSteps;
};

std::string Description(boost::exception const& e) {
    std::string const* text = boost::get_error_info<DescriptionInfo>(e);
    return text ? *text : "<none>";
}

// Runs one creation; returns the message of what it threw, or "" when it did not.
template <class TCreate>
std::string Attempt(TCreate create) {
    try {
        auto const encoder = create();
        // The encoder is released when this block ends, before Attempt returns. On success the
        // destroyed count is therefore already final when the test checks it.
        EXPECT_TRUE(encoder);
        return {};
    } catch (boost::exception const& e) {
        return Description(e);
    }
}

} // namespace

// Each step failing in turn: what ran, what the caller got, and that exactly
// the encoders constructed were destroyed.
TEST(EncoderCreation, EveryFailingStepDeletesTheEncoderOnce) {
    // The two takeover rows expect the same steps and differ only in the message. Bridge has an
    // empty audio list because audio creation has no bridge, and the loop skips that combination.
    FailureCase const cases[] = {
        {Fail::Nothing, {"format", "encoder", "stream encoder"}, {"format", "encoder", "bridge", "stream encoder"}},
        {Fail::NullStream, {"format"}, {"format"}},
        {Fail::Builder, {"format"}, {"format"}},
        {Fail::EncoderConstructor, {"format", "encoder"}, {"format", "encoder"}},
        {Fail::Bridge, {}, {"format", "encoder", "bridge"}},
        {Fail::StreamBeforeTakeover, {"format", "encoder", "stream encoder"},
         {"format", "encoder", "bridge", "stream encoder"}},
        {Fail::StreamAfterTakeover, {"format", "encoder", "stream encoder"},
         {"format", "encoder", "bridge", "stream encoder"}},
    };
    for (FailureCase const& c : cases) {
        for (bool const video : {false, true}) {
            std::vector<std::string> const& expectedSteps = video ? c.videoSteps : c.audioSteps;
            if (expectedSteps.empty())
                continue;
            // A failing bridge, for example, is reported as "video, failing step 4".
            SCOPED_TRACE(std::string(video ? "video" : "audio") + ", failing step " +
                         std::to_string(static_cast<int>(c.fail)));
            // A new script for every creation, so that counts and steps start from zero.
            Script script;
            script.fail = c.fail;
            g_script = &script;
            Arguments const args;
            // The builder refuses a stream of the other kind's tree with settings of neither kind.
            std::string const settingsName =
                c.fail == Fail::Builder ? "Elsewhere"
                                        : (video ? Conf::IPreset::KEY_FILTER_VIDEO_CODEC : Conf::IPreset::KEY_FILTER_AUDIO_CODEC);
            std::string message;
            if (video) {
                boost::intrusive_ptr<Testing::FrameStreamVideo> stream = VideoStream();
                // A video stream whose format tree has the audio root name. Together with the
                // settings name "Elsewhere" it gives the builder nothing it accepts.
                if (c.fail == Fail::Builder)
                    stream->format = Conf::CreateFormatCodecVideo(Core::Property("FormatCodecAudio"));
                boost::intrusive_ptr<IStreamVideo> const input = c.fail == Fail::NullStream ? nullptr : stream;
                // Capturing by reference is fine here, as Attempt runs the closure at once while
                // the locals still live.
                message = Attempt([&] {
                    return CreateEncoderVideoWith<CountedParts>(args.info, input, Testing::MakeCodecSettings(settingsName, "h264"),
                                                               args.manager, args.effects, args.busy);
                });
            } else {
                boost::intrusive_ptr<Testing::FrameStreamAudio> stream = AudioStream();
                if (c.fail == Fail::Builder)
                    stream->format = Conf::CreateFormatCodecAudio(Core::Property("FormatCodecVideo"));
                boost::intrusive_ptr<IStreamAudio> const input = c.fail == Fail::NullStream ? nullptr : stream;
                message = Attempt([&] {
                    return CreateEncoderAudioWith<CountedParts>(args.info, input, Testing::MakeCodecSettings(settingsName, "aac"),
                                                               args.manager, args.effects, args.busy);
                });
            }
            // Compares the whole list, so a step that runs after the failing one is caught as well
            // as a missing one.
            EXPECT_EQ(script.steps, expectedSteps);
            switch (c.fail) {
            case Fail::Nothing: EXPECT_EQ(message, ""); break;
            case Fail::NullStream: EXPECT_EQ(message, "Stream is NULL."); break;
            case Fail::Builder:
                // The message names the root of the input format and then the settings. For audio
                // it reads "Filter was initialized with incompatible input (FormatCodecVideo) and
                // output settings (Elsewhere)!".
                EXPECT_EQ(message, std::string("Filter was initialized with incompatible input (") +
                                       (video ? "FormatCodecAudio" : "FormatCodecVideo") +
                                       ") and output settings (Elsewhere)!");
                break;
            case Fail::EncoderConstructor: EXPECT_EQ(message, "encoder refused"); break;
            case Fail::Bridge: EXPECT_EQ(message, "bridge refused"); break;
            case Fail::StreamBeforeTakeover: EXPECT_EQ(message, "stream encoder refused"); break;
            case Fail::StreamAfterTakeover: EXPECT_EQ(message, "stream encoder, after takeover refused"); break;
            }
            // Failures up to and including the constructor leave no finished encoder. In every
            // other case, success included, exactly one was built.
            int const expectedEncoders = c.fail == Fail::NullStream || c.fail == Fail::Builder ||
                                                 c.fail == Fail::EncoderConstructor
                                             ? 0
                                             : 1;
            EXPECT_EQ(script.constructed, expectedEncoders);
            // A leak would show as 0 where 1 is expected, a double delete as 2.
            EXPECT_EQ(script.destroyed, expectedEncoders) << "every encoder built is deleted, once";
            // Cleared before the script goes out of scope, so the pointer never refers to a dead
            // object between rounds.
            g_script = nullptr;
        }
    }
}

// The audio stream encoder's parent is the stream given; the video stream
// encoder's is the new bridge over it. The video encoder gets the host's busy
// resource unchanged; each call builds its own output format.
TEST(EncoderCreation, StepsSeeTheStreamTheBridgeAndTheResources) {
    Arguments const args;
    Core::Property const audioSettings = Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, "aac");
    Core::Property const videoSettings = Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, "h264");

    auto const audio = AudioStream();
    std::vector<boost::intrusive_ptr<Conf::IFormatCodec>> audioFormats;
    // Two creations from the same stream and settings, to show that the second does not reuse the
    // format of the first.
    for (int i = 0; i < 2; ++i) {
        Script script;
        g_script = &script;
        auto encoder =
            CreateEncoderAudioWith<CountedParts>(args.info, audio, audioSettings, args.manager, args.effects, args.busy);
        // The cast selects the same base class that the script recorded, so that equal objects
        // give equal addresses.
        EXPECT_EQ(script.encoderStreamParent, static_cast<IStream const*>(audio.get()));
        EXPECT_EQ(script.manager, args.manager.get());
        EXPECT_EQ(script.effects, args.effects.get());
        EXPECT_EQ(script.infoName, "Counted transform");
        EXPECT_NE(script.format.get(), audio->format.get()) << "a clone, not the stream's own format";
        // Keeps the first format alive during the second round; without it the comparison after
        // the loop could meet a reused address.
        audioFormats.push_back(script.format);
        // Has to happen while g_script is still set, because the encoder's destructor writes to
        // the script.
        encoder.reset();
        EXPECT_EQ(script.destroyed, 1);
        g_script = nullptr;
    }
    EXPECT_NE(audioFormats[0], audioFormats[1]);

    auto const video = VideoStream();
    Script script;
    g_script = &script;
    auto encoder =
        CreateEncoderVideoWith<CountedParts>(args.info, video, videoSettings, args.manager, args.effects, args.busy);
    EXPECT_EQ(script.bridgeInput, video.get());
    // Stops the test when no bridge was recorded, since two null pointers would satisfy the next
    // check.
    ASSERT_NE(script.bridgeMade, nullptr);
    EXPECT_EQ(script.encoderStreamParent, script.bridgeMade);
    EXPECT_EQ(script.busy, args.busy);
    EXPECT_EQ(script.effects, args.effects.get()) << "the effect factory goes to the bridge";
    EXPECT_EQ(script.manager, args.manager.get());
    EXPECT_NE(script.format.get(), video->format.get());

    // A second script while the first encoder still lives. It shows that a null busy resource
    // reaches the encoder as null and is not replaced by a default.
    Script withoutBusy;
    g_script = &withoutBusy;
    auto second =
        CreateEncoderVideoWith<CountedParts>(args.info, video, videoSettings, args.manager, args.effects, nullptr);
    EXPECT_EQ(withoutBusy.busy, nullptr);
    EXPECT_NE(withoutBusy.format, script.format);
    second.reset();
    encoder.reset();
    // Both encoders are destroyed while this script is current, so it counts 2 although only one
    // of them was constructed under it.
    EXPECT_EQ(withoutBusy.destroyed, 2);
    g_script = nullptr;
}
