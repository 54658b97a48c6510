#pragma once
// The output format of an encoder: a clone of the input stream's format with
// the output settings applied by the host's data helper. The input stream's
// format is never changed.
#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecSubtitle.h>
#include <Conf/IFormatCodecVideo.h>
#include <Core/Property.h>
#include <Processing/IStreamAudio.h>
#include <Processing/IStreamSubtitle.h>
#include <Processing/IStreamVideo.h>

#include <boost/intrusive_ptr.hpp>

#include <functional>

namespace Orvane::Proc::Codec {

// Whether settings may be applied to an input format's tree (input tree, settings).
using OutputFormatPredicate = std::function<bool(Core::Property const& input, Core::Property const& settings)>;

// The shared builder of the audio and video forms, instantiated for
// (IStreamAudio, IFormatCodecAudio) and (IStreamVideo, IFormatCodecVideo).
// Throws EncoderException "Stream is NULL." or "Stream format is NULL.", and
// FilterException when `isCompatible` refuses; an empty predicate throws
// std::bad_function_call. When the settings name another codec than the
// input's, the result carries no private data: a header of the input's codec
// would not describe the output.
template <class TStream, class TFormat>
boost::intrusive_ptr<TFormat> MakeOutputFormatCodec(boost::intrusive_ptr<TStream const> const& stream,
                                                    Core::Property const& settings,
                                                    OutputFormatPredicate isCompatible);

// Settings named IPreset::KEY_FILTER_AUDIO_CODEC, or an input tree named
// IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO.
boost::intrusive_ptr<Conf::IFormatCodecAudio> MakeOutputFormatCodecAudio(
    boost::intrusive_ptr<IStreamAudio const> const& stream, Core::Property const& settings);
// Settings named IPreset::KEY_FILTER_VIDEO_CODEC, or an input tree named
// IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO.
boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeOutputFormatCodecVideo(
    boost::intrusive_ptr<IStreamVideo const> const& stream, Core::Property const& settings);
// No compatibility test and no data helper: a clone with the settings' codec
// id, whose private data is cleared when that id differs from the input's.
boost::intrusive_ptr<Conf::IFormatCodecSubtitle> MakeOutputFormatCodecSubtitle(
    boost::intrusive_ptr<IStreamSubtitle const> const& stream, Core::Property const& settings);

} // namespace Orvane::Proc::Codec
