#pragma once
#include <Conf/IFormat.h>
#include <Core/IBlob.h>

#include <cstdint>
#include <string>

namespace Orvane::Conf {

// A codec's format: the fields every codec has. A child missing from the tree
// reads as the default given with its tag.
class IFormatCodec : public IFormat {
public:
    // Tree children (name: type, default when missing).
    static inline std::string const TAG_CODEC_ID = "CodecID";                 // string, CODEC_ID_NONE
    static inline std::string const TAG_BITRATE = "Bitrate";                  // int64 bits/s, 0
    static inline std::string const TAG_BITRATE_MODE = "BitrateMode";         // string, ""
    static inline std::string const TAG_GLOBAL_HEADER = "GlobalHeader";       // bool, false
    static inline std::string const TAG_THREAD_NUMBER = "ThreadNumber";       // int, 0 (codec decides)
    static inline std::string const TAG_ORIGINAL_DURATION = "OriginalDuration";  // int64 us, INT64_MIN
    static inline std::string const TAG_OPTIONS_ENCODE = "OptionsEncode";     // subtree, empty

    // Values of TAG_BITRATE_MODE.
    static inline std::string const TAG_BITRATE_MODE_CBR = "CBR";
    static inline std::string const TAG_BITRATE_MODE_VBR = "VBR";
    static inline std::string const TAG_BITRATE_MODE_CQ = "CQ";  // constant quality

    // Codec ids are FFmpeg's codec names.
    static inline std::string const CODEC_ID_NONE = "none";

    virtual std::string GetCodecID() const = 0;
    virtual void SetCodecID(std::string const& codecId) = 0;
    virtual std::int64_t GetBitrate() const = 0;
    virtual void SetBitrate(std::int64_t bitsPerSecond) = 0;
    virtual std::string GetBitrateMode() const = 0;
    virtual void SetBitrateMode(std::string const& mode) = 0;
    virtual bool GetGlobalHeaderFlag() const = 0;
    virtual void SetGlobalHeaderFlag(bool hasGlobalHeader) = 0;
    virtual std::uint32_t GetThreadNumber() const = 0;
    virtual void SetThreadNumber(std::uint32_t threads) = 0;
    virtual std::int64_t GetOriginalDuration() const = 0;
    virtual void SetOriginalDuration(std::int64_t durationUs) = 0;
    // A copy of the TAG_OPTIONS_ENCODE subtree (an empty node of that name when missing).
    virtual Core::Property GetOptionsEncode() const = 0;
    virtual void SetOptionsEncode(Core::Property const& options) = 0;

    // The codec's private data (for H.264/HEVC the global header); null when none.
    virtual boost::intrusive_ptr<IBlob> GetPrivateData() const = 0;
    // Null clears it.
    virtual void SetPrivateData(boost::intrusive_ptr<IBlob> const& data) = 0;

    boost::intrusive_ptr<IFormatCodec> Clone() const { return boost::intrusive_ptr<IFormatCodec>(DoClone()); }

protected:
    IFormatCodec* DoClone() const override = 0;
};

} // namespace Orvane::Conf
