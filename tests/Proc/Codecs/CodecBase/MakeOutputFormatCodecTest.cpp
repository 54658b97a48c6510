/*
 * These tests build output formats from an input stream's format and a settings tree, and check
 * the codec id, the private data and the exceptions that come back. Small adapters give the audio
 * and video builders one type-erased signature, so that a single table can drive both; the
 * subtitle builder joins them in the private data test. Each call of an adapter makes a new
 * stream, gives it a format with the wanted tree name and input codec, attaches the private data
 * and only then runs the builder. Failures are told apart by exception type, description text and
 * throwing function.
 */
#include "Proc/Codecs/CodecBase/MakeOutputFormatCodec.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"

#include <Conf/FormatFactory.h>
#include <Conf/IPreset.h>
#include <Core/IBlob.h>
#include <Core/RefCounted.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Codec;
using Orvane::Conf::IFormatCodec;
using Orvane::Conf::IFormatCodecAudio;
using Orvane::Conf::IFormatCodecSubtitle;
using Orvane::Conf::IFormatCodecVideo;
using Orvane::Conf::IPreset;
using Orvane::Proc::Testing::FrameStreamAudio;
using Orvane::Proc::Testing::FrameStreamSubtitle;
using Orvane::Proc::Testing::FrameStreamVideo;

namespace {

// get_error_info gives a null pointer when the exception carries no description. The placeholder
// turns that into a readable mismatch in the EXPECT_EQ instead of a null dereference.
std::string Description(boost::exception const& e) {
    std::string const* text = boost::get_error_info<DescriptionInfo>(e);
    return text ? *text : "<none>";
}

// Boost stores the function name as a char pointer, so the lookup yields a pointer to that
// pointer: null means no name was attached, and one dereference gives the text.
std::string ThrowFunction(boost::exception const& e) {
    char const* const* function = boost::get_error_info<boost::throw_function>(e);
    return function ? *function : "<none>";
}

// A format whose tree carries `treeName` (the builders look at the name only).
template <class TFormat>
boost::intrusive_ptr<TFormat> FormatNamed(std::string const& treeName, std::string const& codecId);
// The primary template is only declared, so a format type needs its own specialisation here before
// BuilderOf can use it. There is one for audio and one for video.
template <>
boost::intrusive_ptr<IFormatCodecAudio> FormatNamed(std::string const& treeName, std::string const& codecId) {
    // The root name goes in unchecked, which lets a test create an audio format whose tree is
    // named like a video one.
    Core::Property tree(treeName);
    tree.SetChild(IFormatCodec::TAG_CODEC_ID, codecId);
    return Conf::CreateFormatCodecAudio(tree);
}
template <>
boost::intrusive_ptr<IFormatCodecVideo> FormatNamed(std::string const& treeName, std::string const& codecId) {
    Core::Property tree(treeName);
    tree.SetChild(IFormatCodec::TAG_CODEC_ID, codecId);
    return Conf::CreateFormatCodecVideo(tree);
}

// One builder, seen the same way for audio and video.
struct Builder {
    // Used for trace text only; it does not influence which builder runs.
    std::string kind;
    // Returns the common base type, which is enough for the checks on codec id and private data
    // and hides the stream and format types from the tables.
    std::function<boost::intrusive_ptr<IFormatCodec>(std::string const& treeName, std::string const& inputCodec,
                                                     boost::intrusive_ptr<IBlob> const& privateData,
                                                     Core::Property const& settings)>
        build;
};

// The audio or the video builder over a stream of its kind.
template <class TStream, class TFormat, class TBuild>
Builder BuilderOf(std::string kind, TBuild build) {
    // The build functor is captured by value because the returned Builder outlives this call. The
    // stream is made inside the lambda, so no state passes from one case to the next.
    return {std::move(kind), [build](std::string const& treeName, std::string const& inputCodec,
                                     boost::intrusive_ptr<IBlob> const& privateData, Core::Property const& settings) {
                auto stream = MakeRefCounted<TStream>();
                stream->format = FormatNamed<TFormat>(treeName, inputCodec);
                // Set after the format is created, as the tree does not carry the blob. The
                // compatibility test passes nullptr here.
                stream->format->SetPrivateData(privateData);
                return boost::intrusive_ptr<IFormatCodec>(build(stream, settings));
            }};
}

Builder AudioBuilder() {
    return BuilderOf<FrameStreamAudio, IFormatCodecAudio>("audio", [](auto const& stream, Core::Property const& settings) {
        return MakeOutputFormatCodecAudio(stream, settings);
    });
}

Builder VideoBuilder() {
    return BuilderOf<FrameStreamVideo, IFormatCodecVideo>("video", [](auto const& stream, Core::Property const& settings) {
        return MakeOutputFormatCodecVideo(stream, settings);
    });
}

// Neither a settings name nor a format tree name that a builder accepts.
std::string const kOther = "SomethingElse";

// One row: which builder runs, the two names it sees, and whether either of them is enough.
struct PredicateCase {
    bool audio;
    std::string settingsName;
    std::string treeName;
    bool compatible;
};

// The settings' name is enough; otherwise the input tree must be of the
// builder's own kind. Names compare exactly.
TEST(MakeOutputFormatCodec, CompatibilityOfSettingsAndInputTree) {
    // Both halves of the table follow the same plan. Either name alone is enough, so audio
    // settings pass with a video tree, and video settings pass the audio builder when the tree is
    // audio. Rejection needs both names to miss. The all-lower-case names and the one with a
    // trailing space show that there is no case folding or trimming.
    PredicateCase const cases[] = {
        {true, IPreset::KEY_FILTER_AUDIO_CODEC, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, true},
        {true, IPreset::KEY_FILTER_AUDIO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, true},
        {true, IPreset::KEY_FILTER_AUDIO_CODEC, kOther, true},
        {true, kOther, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, true},
        {true, IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, true},
        {true, kOther, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, false},
        {true, IPreset::KEY_FILTER_VIDEO_CODEC, kOther, false},
        {true, "filteraudiocodec", kOther, false},
        {true, kOther, "formatcodecaudio", false},
        {false, IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, true},
        {false, IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, true},
        {false, kOther, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, true},
        {false, IPreset::KEY_FILTER_AUDIO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, true},
        {false, kOther, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, false},
        {false, IPreset::KEY_FILTER_AUDIO_CODEC, kOther, false},
        {false, "FilterVideoCodec ", kOther, false},
    };
    for (PredicateCase const& c : cases) {
        SCOPED_TRACE((c.audio ? "audio, settings " : "video, settings ") + c.settingsName + ", tree " + c.treeName);
        Builder const builder = c.audio ? AudioBuilder() : VideoBuilder();
        // Input and settings use the same codec, so only the two names can decide the outcome.
        std::string const codec = c.audio ? IFormatCodecAudio::CODEC_ID_AAC : IFormatCodecVideo::CODEC_ID_H264;
        Core::Property const settings = Testing::MakeCodecSettings(c.settingsName, codec);
        if (c.compatible) {
            // This reads through the result, so a compatible row also relies on the builder
            // returning a format and not null.
            EXPECT_EQ(builder.build(c.treeName, codec, nullptr, settings)->GetCodecID(), codec);
            continue;
        }
        try {
            builder.build(c.treeName, codec, nullptr, settings);
            // Without this line a builder that accepts an incompatible pair would pass unnoticed,
            // since the checks below run only in the handler.
            ADD_FAILURE() << "no exception";
        } catch (FilterException const& e) {
            // The input's name comes first, then the settings' name. The audio row with lower-case
            // settings gives "incompatible input (SomethingElse) and output settings
            // (filteraudiocodec)".
            EXPECT_EQ(Description(e), "Filter was initialized with incompatible input (" + c.treeName +
                                          ") and output settings (" + c.settingsName + ")!");
            // Audio and video rows expect the same function name, because the check sits in the
            // shared function and not in the audio or video wrapper.
            EXPECT_EQ(ThrowFunction(e), "MakeOutputFormatCodec");
        }
    }
}

// Every builder refuses a missing stream and a stream without format with an
// EncoderException thrown from its own function.
TEST(MakeOutputFormatCodec, MissingStreamOrFormat) {
    struct Case {
        std::string what;
        std::function<void()> call;
        std::string message;
        std::string function;
    };
    // The settings are complete and carry the matching name for each builder, so the stream is the
    // only thing left to fail.
    Core::Property const audioSettings = Testing::MakeCodecSettings(IPreset::KEY_FILTER_AUDIO_CODEC, "aac");
    Core::Property const videoSettings = Testing::MakeCodecSettings(IPreset::KEY_FILTER_VIDEO_CODEC, "h264");
    Core::Property const subtitleSettings = Testing::MakeCodecSettings(IPreset::KEY_FILTER_SUBTITLE_CODEC, "ass");
    // Each builder gets two rows: a null stream, then a stream made without a format. The subtitle
    // rows expect their own function name, while audio and video share one. The lambdas hold the
    // settings by reference and run before those go out of scope.
    Case const cases[] = {
        {"audio, no stream", [&] { MakeOutputFormatCodecAudio(nullptr, audioSettings); }, "Stream is NULL.",
         "MakeOutputFormatCodec"},
        {"audio, no format", [&] { MakeOutputFormatCodecAudio(MakeRefCounted<FrameStreamAudio>(), audioSettings); },
         "Stream format is NULL.", "MakeOutputFormatCodec"},
        {"video, no stream", [&] { MakeOutputFormatCodecVideo(nullptr, videoSettings); }, "Stream is NULL.",
         "MakeOutputFormatCodec"},
        {"video, no format", [&] { MakeOutputFormatCodecVideo(MakeRefCounted<FrameStreamVideo>(), videoSettings); },
         "Stream format is NULL.", "MakeOutputFormatCodec"},
        {"subtitle, no stream", [&] { MakeOutputFormatCodecSubtitle(nullptr, subtitleSettings); },
         "Stream is NULL.", "MakeOutputFormatCodecSubtitle"},
        {"subtitle, no format",
         [&] { MakeOutputFormatCodecSubtitle(MakeRefCounted<FrameStreamSubtitle>(), subtitleSettings); },
         "Stream format is NULL.", "MakeOutputFormatCodecSubtitle"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (EncoderException const& e) {
            // Only EncoderException is caught, so the FilterException of the compatibility check
            // would escape here and fail the test. The missing stream or format therefore has to
            // be reported as its own error.
            EXPECT_EQ(Description(e), c.message);
            EXPECT_EQ(ThrowFunction(e), c.function);
        }
    }
}

TEST(MakeOutputFormatCodec, EmptyPredicateThrowsBadFunctionCall) {
    auto stream = MakeRefCounted<FrameStreamAudio>();
    // Stream, format and names are all valid, which leaves the empty predicate as the only cause
    // of a throw.
    stream->format = FormatNamed<IFormatCodecAudio>(IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, "aac");
    boost::intrusive_ptr<IStreamAudio const> const input = stream;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((MakeOutputFormatCodec<IStreamAudio, IFormatCodecAudio>(
                     input, Testing::MakeCodecSettings(IPreset::KEY_FILTER_AUDIO_CODEC, "aac"), OutputFormatPredicate{})),
                 std::bad_function_call);
}

// The result is a new object carrying the settings as the data helper
// applied and normalised them; the stream's format keeps its tree and data.
TEST(MakeOutputFormatCodec, AppliesSettingsToACloneAndLeavesTheInputAlone) {
    auto stream = MakeRefCounted<FrameStreamVideo>();
    stream->format = Conf::CreateFormatCodecVideo();
    stream->format->SetCodecID(IFormatCodecVideo::CODEC_ID_RAWVIDEO);
    stream->format->SetFrameInfo({1280, 720, PIX_FMT_YUV420P});
    // Differs from the 0 that normalising gives the result, so a write to the wrong object would
    // show in the last check.
    stream->format->SetBitrate(1000);
    auto const header = CreateBlob(std::vector<std::uint8_t>{0, 0, 0, 1, 0x67});
    stream->format->SetPrivateData(header);
    // Taken before the call, as the reference for the check that the input's tree is unchanged.
    Core::Property const treeBefore = stream->format->GetProperty();

    Core::Property settings = Testing::MakeCodecSettings(IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::CODEC_ID_H264);
    // Both values are invalid on purpose: the negative bitrate has to come out as 0 and the
    // unknown mode as CBR.
    settings.SetChild(IFormatCodec::TAG_BITRATE, std::int64_t{-5});
    settings.SetChild(IFormatCodec::TAG_BITRATE_MODE, "nonsense");
    boost::intrusive_ptr<IFormatCodecVideo> const out = MakeOutputFormatCodecVideo(stream, settings);

    ASSERT_TRUE(out);
    EXPECT_NE(out.get(), stream->format.get());
    EXPECT_EQ(out->GetCodecID(), IFormatCodecVideo::CODEC_ID_H264);
    EXPECT_EQ(out->GetBitrate(), 0);  // normalised
    EXPECT_EQ(out->GetBitrateMode(), IFormatCodec::TAG_BITRATE_MODE_CBR);
    // The settings name no width, so 1280 can only come from the input's format. This shows that
    // the result starts as a clone and not as an empty format.
    EXPECT_EQ(out->GetWidth(), 1280u);
    // The result keeps the name of a format tree; the settings' own root name must not replace it.
    EXPECT_EQ(out->GetProperty().Name(), IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO);

    EXPECT_EQ(stream->format->GetProperty(), treeBefore);
    // Compares the blob pointers. The codec changes from raw video to H264, so the result loses
    // its private data, but the input must still hold the same object.
    EXPECT_EQ(stream->format->GetPrivateData(), header);
    EXPECT_EQ(stream->format->GetBitrate(), 1000);
}

// Private data survives only while the codec stays the same: the audio and
// video builders follow the subtitle builder, so that a header of the input's
// codec never travels with a format of another codec.
TEST(MakeOutputFormatCodec, PrivateDataOnlyForTheSameCodec) {
    auto const data = CreateBlob(std::vector<std::uint8_t>{0x12, 0x10});
    struct Case {
        Builder builder;
        std::string settingsName;
        std::string treeName;
        std::string inputCodec;
        std::string outputCodec;
        bool kept;
    };
    // Written by hand because FormatNamed has no subtitle specialisation and this builder does not
    // look at the tree name. The two expectations inside run for each subtitle row and check that
    // the input keeps its blob and codec id.
    Builder const subtitle{"subtitle", [](std::string const&, std::string const& inputCodec,
                                          boost::intrusive_ptr<IBlob> const& privateData,
                                          Core::Property const& settings) {
                               auto stream = MakeRefCounted<FrameStreamSubtitle>();
                               stream->format = Conf::CreateFormatCodecSubtitle();
                               stream->format->SetCodecID(inputCodec);
                               stream->format->SetPrivateData(privateData);
                               auto out = MakeOutputFormatCodecSubtitle(stream, settings);
                               EXPECT_EQ(stream->format->GetPrivateData(), privateData);
                               EXPECT_EQ(stream->format->GetCodecID(), inputCodec);
                               return boost::intrusive_ptr<IFormatCodec>(out);
                           }};
    // Each builder has a row with equal codecs, which keeps the data, and at least one with
    // different codecs, which drops it. H264 to HEVC shows that a change between two compressed
    // codecs counts as much as one from raw video.
    Case const cases[] = {
        {AudioBuilder(), IPreset::KEY_FILTER_AUDIO_CODEC, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, "aac", "aac", true},
        {AudioBuilder(), IPreset::KEY_FILTER_AUDIO_CODEC, IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, "pcm_s16le", "aac",
         false},
        {VideoBuilder(), IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, "h264", "h264", true},
        {VideoBuilder(), IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, "h264", "hevc",
         false},
        {VideoBuilder(), IPreset::KEY_FILTER_VIDEO_CODEC, IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO, "rawvideo", "h264",
         false},
        {subtitle, IPreset::KEY_FILTER_SUBTITLE_CODEC, "", "ass", "ass", true},
        {subtitle, IPreset::KEY_FILTER_SUBTITLE_CODEC, "", "subrip", "ass", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.builder.kind + " " + c.inputCodec + " -> " + c.outputCodec);
        boost::intrusive_ptr<IFormatCodec> const out =
            c.builder.build(c.treeName, c.inputCodec, data, Testing::MakeCodecSettings(c.settingsName, c.outputCodec));
        EXPECT_EQ(out->GetCodecID(), c.outputCodec);
        EXPECT_EQ(out->GetPrivateData() != nullptr, c.kept);
        if (c.kept) {
            // Compares sizes and not pointers, so the result may hold the same blob or a copy of
            // it.
            EXPECT_EQ(out->GetPrivateData()->GetSize(), data->GetSize());
        }
    }
}

// Settings without a codec id fail in the host's property tree; the
// subtitle builder needs no compatible name.
TEST(MakeOutputFormatCodec, SettingsWithoutCodecIdFailInTheHost) {
    // The stream has a valid format and the settings have the right name, so the earlier checks
    // pass and the failure comes from reading the missing codec id.
    auto stream = MakeRefCounted<FrameStreamAudio>();
    stream->format = FormatNamed<IFormatCodecAudio>(IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO, "aac");
    EXPECT_THROW(MakeOutputFormatCodecAudio(stream, Core::Property(IPreset::KEY_FILTER_AUDIO_CODEC)),
                 Core::PropertyException);
}

} // namespace
