/*
 * Derives an encoder's output format from the input stream's format and the requested settings.
 * Audio and video share one template: the input format becomes a property tree, a predicate checks
 * that tree against the settings, a helper edits it, and the result is written into a clone.
 * Subtitles take a shorter path that changes just the codec id of a clone. Both paths drop private
 * data when the codec changes.
 */
#include "Proc/Codecs/CodecBase/MakeOutputFormatCodec.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/DataHelper.h>
#include <Conf/IPreset.h>

#include <string>

namespace Orvane::Proc::Codec {

namespace {

std::string WantedCodecId(Core::Property const& settings) {
    return settings[Conf::IFormatCodec::TAG_CODEC_ID].GetString();
}

// A private data blob describes the codec it was made for (an H.264 header
// means nothing to an HEVC decoder), so it does not survive a codec change.
void DropPrivateDataOnCodecChange(Conf::IFormatCodec& clone, std::string const& inputCodecId,
                                  std::string const& outputCodecId) {
    // Ids are compared as exact strings, so two spellings of one codec count as a change and lose
    // the blob. Equal ids keep it, even if other settings differ.
    if (inputCodecId != outputCodecId)
        clone.SetPrivateData(nullptr);
}

// Settings of the builder's own kind fit any input; other settings only an
// input tree of the builder's kind. Exact names, the settings' name first.
OutputFormatPredicate SettingsOrInputNamed(std::string const& settingsName, std::string const& treeName) {
    // The names are captured by value, so the predicate stays usable after the references passed
    // in have ended. It fails only when both names differ from the expected ones.
    return [settingsName, treeName](Core::Property const& input, Core::Property const& settings) {
        return settings.Name() == settingsName || input.Name() == treeName;
    };
}

} // namespace

template <class TStream, class TFormat>
boost::intrusive_ptr<TFormat> MakeOutputFormatCodec(boost::intrusive_ptr<TStream const> const& stream,
                                                    Core::Property const& settings,
                                                    OutputFormatPredicate isCompatible) {
    if (!stream)
        ThrowWithCallStack(EncoderException, "Stream is NULL.");
    boost::intrusive_ptr<TFormat const> const format = stream->GetFormatCodec();
    if (!format)
        ThrowWithCallStack(EncoderException, "Stream format is NULL.");

    Core::Property tree = format->GetProperty();
    std::string const& settingsName = settings.Name();
    // Checked before any helper is made, because the helper is chosen by the settings' name. A
    // mismatch is thus reported with both names and nothing has been edited yet.
    if (!isCompatible(tree, settings))
        ThrowWithCallStack(FilterException, "Filter was initialized with incompatible input (" + tree.Name() +
                                                 ") and output settings (" + settingsName + ")!");

    std::string const codecId = WantedCodecId(settings);
    // The helper is picked for the requested codec, not for the input's codec.
    boost::intrusive_ptr<Conf::IDataHelper const> const helper = Conf::CreateDataHelper(settingsName, codecId);
    // Settings are merged first, so Normalize works on the combined values and not on the input's
    // alone.
    helper->ApplySettings(settings, tree);
    helper->Normalize(tree);

    boost::intrusive_ptr<TFormat> clone = format->Clone();
    // Has to be read before SetProperty, which may replace the codec id. Read afterwards, the id
    // could already equal the requested one, and the old codec's blob would be kept.
    std::string const inputCodecId = clone->GetCodecID();
    clone->SetProperty(tree);
    // Done after SetProperty, so private data that the tree might carry over from the input is
    // cleared too. With H.264 input and HEVC requested the blob goes; with HEVC on both sides it
    // stays.
    DropPrivateDataOnCodecChange(*clone, inputCodecId, codecId);
    return clone;
}

// The template body lives in a source file, so other translation units can link only to the stream
// and format pairs instantiated here. Another pair needs its own line.
template boost::intrusive_ptr<Conf::IFormatCodecAudio> MakeOutputFormatCodec<IStreamAudio, Conf::IFormatCodecAudio>(
    boost::intrusive_ptr<IStreamAudio const> const&, Core::Property const&, OutputFormatPredicate);
template boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeOutputFormatCodec<IStreamVideo, Conf::IFormatCodecVideo>(
    boost::intrusive_ptr<IStreamVideo const> const&, Core::Property const&, OutputFormatPredicate);

boost::intrusive_ptr<Conf::IFormatCodecAudio> MakeOutputFormatCodecAudio(
    boost::intrusive_ptr<IStreamAudio const> const& stream, Core::Property const& settings) {
    return MakeOutputFormatCodec<IStreamAudio, Conf::IFormatCodecAudio>(
        stream, settings,
        SettingsOrInputNamed(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, Conf::IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO));
}

boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeOutputFormatCodecVideo(
    boost::intrusive_ptr<IStreamVideo const> const& stream, Core::Property const& settings) {
    return MakeOutputFormatCodec<IStreamVideo, Conf::IFormatCodecVideo>(
        stream, settings,
        SettingsOrInputNamed(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, Conf::IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO));
}

// Takes no predicate and no helper: the codec id is the one setting used, and the other properties
// stay as cloned.
boost::intrusive_ptr<Conf::IFormatCodecSubtitle> MakeOutputFormatCodecSubtitle(
    boost::intrusive_ptr<IStreamSubtitle const> const& stream, Core::Property const& settings) {
    if (!stream)
        ThrowWithCallStack(EncoderException, "Stream is NULL.");
    boost::intrusive_ptr<Conf::IFormatCodecSubtitle const> const format = stream->GetFormatCodec();
    if (!format)
        ThrowWithCallStack(EncoderException, "Stream format is NULL.");
    std::string const codecId = WantedCodecId(settings);
    boost::intrusive_ptr<Conf::IFormatCodecSubtitle> clone = format->Clone();
    // Must precede SetCodecID. Once the new id is in place the comparison would find no change,
    // and the old private data would survive.
    DropPrivateDataOnCodecChange(*clone, clone->GetCodecID(), codecId);
    clone->SetCodecID(codecId);
    return clone;
}

} // namespace Orvane::Proc::Codec
