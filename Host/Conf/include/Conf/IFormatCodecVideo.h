/*
 * Describes a video codec's format as typed access to one property tree, adding picture shape,
 * frame rate, colour and encoding flags to the fields of IFormatCodec. The tags name the tree's
 * children, and the notes beside them give the type and the default read when a child is missing.
 * Because the accessors share that tree, a size written with SetFrameInfo shows in GetWidth and
 * GetHeight, and a value put there with SetProperty shows in the getters.
 */
#pragma once
#include <Conf/ColorSpace.h>
#include <Conf/FrameInfo.h>
#include <Conf/IFormatCodec.h>
#include <Conf/PixelFormat.h>

#include <boost/rational.hpp>

namespace Orvane::Conf {

class IFormatCodecVideo : public IFormatCodec {
public:
    static inline std::string const TAG_FORMAT_CODEC_VIDEO = "FormatCodecVideo";  // name of the tree

    static inline std::string const TAG_WIDTH = "Width";                    // int, 0
    static inline std::string const TAG_HEIGHT = "Height";                  // int, 0
    // Kept as a number, where the audio format's SampleFormat is kept as a name; -1 is
    // PIX_FMT_NONE.
    static inline std::string const TAG_PIXEL_FORMAT = "PixelFormat";       // int PixFmt, -1
    static inline std::string const TAG_SAR_NUM = "SampleAspectNum";        // int, 1
    static inline std::string const TAG_SAR_DEN = "SampleAspectDen";        // int, 1
    static inline std::string const TAG_INTERLACED = "Interlaced";          // bool, false
    // The rate is an exact fraction split over two children: 30000 and 1001 stand for about 29.97
    // frames per second.
    static inline std::string const TAG_FRAME_RATE_NUM = "FrameRateNum";    // int64, 25
    static inline std::string const TAG_FRAME_RATE_DEN = "FrameRateDen";    // int64, 1
    static inline std::string const TAG_COLOR_PRIMARIES = "ColorPrimaries";       // int, unspecified
    static inline std::string const TAG_TRANSFER_FUNCTION = "TransferFunction";   // int, unspecified
    static inline std::string const TAG_YCBCR_MATRIX = "YCbCrMatrix";             // int, unspecified
    static inline std::string const TAG_TWO_PASS_ENCODING = "TwoPassEncoding";    // bool, false
    static inline std::string const TAG_IMAGE = "Image";                    // bool, false: a still image
    // Child of TAG_OPTIONS_ENCODE (bool): VBR only with the approved implementations.
    static inline std::string const TAG_APPROVED_VBR_MODE_ONLY = "ApprovedVbrModeOnly";

    // x264's profile names.
    static inline std::string const TAG_X264_PROFILE_BASELINE = "baseline";
    static inline std::string const TAG_X264_PROFILE_MAIN = "main";
    static inline std::string const TAG_X264_PROFILE_EXTENDED = "extended";
    static inline std::string const TAG_X264_PROFILE_HIGH = "high";
    static inline std::string const TAG_X264_PROFILE_HIGH10 = "high10";
    static inline std::string const TAG_X264_PROFILE_HIGH422 = "high422";
    static inline std::string const TAG_X264_PROFILE_HIGH444 = "high444";

    static inline std::string const CODEC_ID_H264 = "h264";
    // FFmpeg's name for this codec is hevc, so an id spelled "h265" does not match it.
    static inline std::string const CODEC_ID_H265 = "hevc";
    static inline std::string const CODEC_ID_MPEG2 = "mpeg2video";
    static inline std::string const CODEC_ID_MPEG4 = "mpeg4";
    static inline std::string const CODEC_ID_VP9 = "vp9";
    static inline std::string const CODEC_ID_AV1 = "av1";
    static inline std::string const CODEC_ID_MJPEG = "mjpeg";
    static inline std::string const CODEC_ID_RAWVIDEO = "rawvideo";

    // Width, height, pixel format, aspect and interlacing in one record.
    virtual FrameInfo GetFrameInfo() const = 0;
    virtual void SetFrameInfo(FrameInfo const& info) = 0;
    // Negative sizes in the tree read as 0.
    virtual std::uint32_t GetWidth() const = 0;
    virtual std::uint32_t GetHeight() const = 0;
    // A stored denominator of 0 reads as a rate of 0, so check for zero before dividing by the
    // result.
    virtual boost::rational<std::int64_t> GetFrameRate() const = 0;
    virtual void SetFrameRate(boost::rational<std::int64_t> const& rate) = 0;
    virtual PixFmt GetPixelFormat() const = 0;
    virtual void SetPixelFormat(PixFmt format) = 0;
    // Returns the numbers the tree holds without checking them; IsValidColorPrimaries and its two
    // siblings tell whether they are usable.
    virtual ColorSpace GetColorSpace() const = 0;
    virtual void SetColorSpace(ColorSpace const& colorSpace) = 0;
    virtual bool IsTwoPassEncodingEnabled() const = 0;
    virtual void SetTwoPassEncoding(bool enabled) = 0;
    virtual bool GetImageFlag() const = 0;
    virtual void SetImageFlag(bool isImage) = 0;

    // DoClone returns a new object without a reference, and the pointer built here takes the first
    // one.
    boost::intrusive_ptr<IFormatCodecVideo> Clone() const {
        return boost::intrusive_ptr<IFormatCodecVideo>(DoClone());
    }

protected:
    IFormatCodecVideo* DoClone() const override = 0;
};

} // namespace Orvane::Conf
