#pragma once
// Codec-specific translation between the host's codec formats and Media
// Foundation media types, and the splitting and timing of the transform's
// output. One helper per codec id, made fresh for each opening:
//
//   "h264" (MFVideoFormat_H264), "hevc" (MFVideoFormat_HEVC), "aac" (MFAudioFormat_AAC).
//
// Output types:
// - Video: built from the format: major type video, the codec's subtype,
//   MF_MT_AVG_BITRATE (the format's bitrate; 0 leaves the encoder's default),
//   MF_MT_FRAME_SIZE, MF_MT_FRAME_RATE, MF_MT_PIXEL_ASPECT_RATIO,
//   MF_MT_INTERLACE_MODE, and the colour description when the format has one.
//   AdjustOutputType drops the optional items (colour description, profile
//   and level) so that a strict transform can take the bare type; size, rate
//   and bitrate stay.
// - AAC: the transform's own output types are walked and the one with the
//   format's sample rate and channel count whose MF_MT_AUDIO_AVG_BYTES_PER_SECOND
//   is nearest the format's bitrate / 8 is taken (a copy); when the transform
//   offers none, the type is built: major type audio, MFAudioFormat_AAC, 16
//   bits, rate, channels, the layout as MF_MT_AUDIO_CHANNEL_MASK, bytes per
//   second from the bitrate (rounded to the
//   nearest of 12000, 16000, 20000, 24000), MF_MT_AAC_PAYLOAD_TYPE 0 (raw).
//   AdjustOutputType snaps the bytes per second to that nearest allowed value
//   and makes the payload raw.
//
// ApplyOutputType writes the negotiated values into the format: for AAC the
// sample rate, the channel layout (FindChannelLayout of the type), the bitrate
// (8 x bytes per second) and, as private data, the AudioSpecificConfig: the
// bytes of MF_MT_USER_DATA after its 12-byte HEAACWAVEINFO head (nothing when
// the blob is not longer than the head); for video the bitrate, when the type
// has one. FinalizeFormat: AAC sets the frame size to 1024 samples when the
// format has none; H.264 and HEVC add nothing (the video encoder writes pixel
// format, threads and global header itself). A helper given a format of the
// other media type throws CodecException from CreateOutputType,
// ApplyOutputType and FinalizeFormat, and answers false from IsFormatSupported.
//
// Packets: GetPacketSizes gives one packet of all valid bytes (nothing for an
// empty buffer or one too large for a packet); sizes are never negative and
// never add up to more than the valid bytes.
//
// Times: UpdateTimestamps keeps presentation times unique. state0 holds the
// last presentation time handed out, state1 0 before the first packet (both 0
// after opening) and afterwards 1 + how far that packet was moved. A packet
// whose time equals the previous packet's time, as handed out or as it came
// (the next packet of one sample, or a transform repeating a time), is moved
// to 1 past the time last handed out; only that packet moves, so the packets
// after it keep their own times (0, 0, 40000, 80000 give 0, 1, 40000, 80000).
// Other times are left alone, so out-of-order times of B-frames survive. For
// AAC a packet without duration gets 1024 samples' worth at the negotiated
// rate.
#include <MediaFoundation/MFMediaType.h>

#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Core/IRefCountable.h>

#include <mftransform.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Proc::MediaFoundation {

class FormatHelperCodec : public IRefCountable {
public:
    // A getter of the transform's offered types, IMFTransform::GetInputAvailableType
    // or IMFTransform::GetOutputAvailableType.
    using AvailableTypeGetter = HRESULT (STDMETHODCALLTYPE IMFTransform::*)(DWORD, DWORD, IMFMediaType**);

    // The helper of a codec id; throws CodecException "Codec is not supported"
    // for any other id.
    static boost::intrusive_ptr<FormatHelperCodec> Create(std::string const& codecId);

    // True when the codec can encode the format: its codec id, and for video a
    // frame size of at least 2x2 with a positive frame rate, for audio a
    // positive sample rate and 1 to 8 channels. The audio request need not be
    // one the transform takes: the encoder resamples to the negotiated type.
    virtual bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format) const = 0;
    virtual bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format) const = 0;

    // The output type to offer the transform (see above); throws CodecException
    // when the codec is of the other media type or the type cannot be made.
    virtual MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format,
                                         IMFTransform* transform) const = 0;
    virtual MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format,
                                         IMFTransform* transform) const = 0;

    // Loosens a refused output type in place; true when something changed.
    virtual bool AdjustOutputType(MFMediaType& type) const = 0;

    // Walks getter(0, i) for i = 0, 1, ... until it fails, appends every type
    // to `types`, logs each with the label at VLOG(31), and returns the result
    // that ended the walk. Stops after 1024 types. Runs whatever the verbosity.
    static HRESULT GetAvailableTypeImpl(std::vector<MFMediaType>& types, IMFTransform* transform,
                                        AvailableTypeGetter getter, std::string const& label);

    virtual void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format,
                                 MFMediaType const& outputType) = 0;
    virtual void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format,
                                 MFMediaType const& outputType) = 0;
    virtual void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format) = 0;
    virtual void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format) = 0;

    // The sizes of the consecutive packets in an output buffer of validBytes bytes.
    virtual std::vector<int> GetPacketSizes(std::uint32_t validBytes) const = 0;

    // Corrects one packet's presentation time and duration (microseconds);
    // true when it changed either.
    virtual bool UpdateTimestamps(std::int64_t& state0, std::int64_t& state1, std::int64_t& pts,
                                  std::int64_t& duration) const = 0;

    virtual std::string const& GetCodecID() const = 0;
    // The output subtype of the codec.
    virtual GUID const& GetSubtype() const = 0;
};

} // namespace Orvane::Proc::MediaFoundation
