#pragma once
// The host's format objects. A new format's tree holds every child of its
// kind with its default value; the tree forms take a tree as it is (its name
// included) and read missing children as defaults.
#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecSubtitle.h>
#include <Conf/IFormatCodecVideo.h>

namespace Orvane::Conf {

boost::intrusive_ptr<IFormatCodecAudio> CreateFormatCodecAudio();
boost::intrusive_ptr<IFormatCodecAudio> CreateFormatCodecAudio(Core::Property const& tree);
boost::intrusive_ptr<IFormatCodecVideo> CreateFormatCodecVideo();
boost::intrusive_ptr<IFormatCodecVideo> CreateFormatCodecVideo(Core::Property const& tree);
boost::intrusive_ptr<IFormatCodecSubtitle> CreateFormatCodecSubtitle();
boost::intrusive_ptr<IFormatCodecSubtitle> CreateFormatCodecSubtitle(Core::Property const& tree);

} // namespace Orvane::Conf
