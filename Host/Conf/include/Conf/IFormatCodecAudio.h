#pragma once
#include <Conf/ChannelLayout.h>
#include <Conf/IFormatCodec.h>
#include <Conf/SampleFormat.h>
#include <Conf/SampleInfo.h>

namespace Orvane::Conf {

class IFormatCodecAudio : public IFormatCodec {
public:
    static inline std::string const TAG_FORMAT_CODEC_AUDIO = "FormatCodecAudio";  // name of the tree

    static inline std::string const TAG_SAMPLE_FORMAT = "SampleFormat";    // string, a SampleFmtRecord name; "none"
    static inline std::string const TAG_BITS_PER_SAMPLE = "BitsPerSample";  // int; follows the sample format
    static inline std::string const TAG_SAMPLE_RATE = "SampleRate";        // int Hz, 0
    static inline std::string const TAG_LAYOUT = "Layout";                 // string, a LayoutRecord name; "none"
    static inline std::string const TAG_CHANNELS = "Channels";             // int; follows the layout
    static inline std::string const TAG_FRAME_SIZE = "FrameSize";          // int samples; missing = codec default

    static inline std::string const CODEC_ID_AAC = "aac";
    static inline std::string const CODEC_ID_MP3 = "mp3";
    static inline std::string const CODEC_ID_AC3 = "ac3";
    static inline std::string const CODEC_ID_EAC3 = "eac3";
    static inline std::string const CODEC_ID_FLAC = "flac";
    static inline std::string const CODEC_ID_OPUS = "opus";
    static inline std::string const CODEC_ID_WMAV2 = "wmav2";
    static inline std::string const CODEC_ID_PCM_S16LE = "pcm_s16le";

    virtual SampleFormats GetSampleFormat() const = 0;
    // Also sets TAG_BITS_PER_SAMPLE.
    virtual void SetSampleFormat(SampleFormats format) = 0;
    virtual int GetBitsPerSample() const = 0;
    virtual int GetSampleRate() const = 0;
    virtual void SetSampleRate(int rate) = 0;
    virtual ChannelLayout GetChannelLayout() const = 0;
    // Also sets TAG_CHANNELS.
    virtual void SetChannelLayout(ChannelLayout layout) = 0;
    virtual int GetChannels() const = 0;
    virtual bool ExistsFrameSize() const = 0;
    // 0 when not set.
    virtual int GetFrameSize() const = 0;
    virtual void SetFrameSize(int samples) = 0;
    virtual SampleInfo GetSampleInfo() const = 0;
    // Sets sample format, rate and layout at once.
    virtual void SetSampleInfo(SampleInfo const& info) = 0;

    boost::intrusive_ptr<IFormatCodecAudio> Clone() const {
        return boost::intrusive_ptr<IFormatCodecAudio>(DoClone());
    }

protected:
    IFormatCodecAudio* DoClone() const override = 0;
};

} // namespace Orvane::Conf
