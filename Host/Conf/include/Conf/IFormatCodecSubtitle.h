/*
 * Narrows the common codec format to subtitles by adding the tree's name and some codec names; it
 * declares no accessors beyond those of IFormatCodec.
 */
#pragma once
#include <Conf/IFormatCodec.h>

namespace Orvane::Conf {

class IFormatCodecSubtitle : public IFormatCodec {
public:
    static inline std::string const TAG_FORMAT_CODEC_SUBTITLE = "FormatCodecSubtitle";  // name of the tree

    static inline std::string const CODEC_ID_SUBRIP = "subrip";
    static inline std::string const CODEC_ID_ASS = "ass";
    static inline std::string const CODEC_ID_MOV_TEXT = "mov_text";
    static inline std::string const CODEC_ID_DVB_SUBTITLE = "dvb_subtitle";

    // Hides the base Clone, so a caller holding a subtitle format gets a subtitle pointer back
    // without a cast.
    boost::intrusive_ptr<IFormatCodecSubtitle> Clone() const {
        return boost::intrusive_ptr<IFormatCodecSubtitle>(DoClone());
    }

protected:
    IFormatCodecSubtitle* DoClone() const override = 0;
};

} // namespace Orvane::Conf
