/*
 * Translates between a host codec format and the Media Foundation output type of an encoder
 * transform, in both directions. FormatHelperCodec::Create picks the helper for a codec id; its
 * CreateOutputType proposes a type, AdjustOutputType rewrites a proposal into a more acceptable
 * one, ApplyOutputType copies the agreed values back into the format, and FinalizeFormat fills in
 * what is still open. On the packet side, GetPacketSizes and UpdateTimestamps shape what comes out
 * of the transform. The AAC helper remembers the sample rate seen by CreateOutputType or
 * ApplyOutputType, so one of them must run before packets can be given a duration.
 */
#include <MediaFoundation/FormatHelperCodec.h>

#include <MediaFoundation/MF2FF.h>

#include "Throw.h"

#include <Core/RefCounted.h>

#include <mfapi.h>

#include <glog/logging.h>

extern "C" {
#include <libavcodec/defs.h>
}

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <limits>

namespace Orvane::Proc::MediaFoundation {

namespace {

// Samples per channel in one AAC packet. FinalizeFormat reports it as the frame size and
// FillDuration derives the packet duration from it, so both must use the same value.
constexpr int kAacFrameSize = 1024;
// The bytes per second the platform's AAC encoder accepts.
constexpr std::array<std::uint32_t, 4> kAacBytesPerSecond = {12000, 16000, 20000, 24000};
// MF_MT_USER_DATA of an AAC type: the HEAACWAVEINFO fields after WAVEFORMATEX
// (payload type, profile-level indication, struct type, two reserved), then
// the AudioSpecificConfig.
constexpr std::size_t kHeAacInfoSize = 12;
// Upper bound for the type enumeration loops, which otherwise end only when the transform reports
// a failure. It keeps a transform that answers every index from looping forever.
constexpr int kMaxAvailableTypes = 1024;

// Linear search for the smallest distance. The comparison is strict, so a tie keeps the lower
// rate: 14000 is 2000 away from both 12000 and 16000 and gives 12000. Values outside the table go
// to its ends: 0 gives 12000, 40000 gives 24000.
std::uint32_t NearestAacBytesPerSecond(std::int64_t bytesPerSecond) {
    std::uint32_t best = kAacBytesPerSecond.front();
    for (std::uint32_t const allowed : kAacBytesPerSecond)
        if (std::llabs(static_cast<long long>(allowed) - bytesPerSecond) <
            std::llabs(static_cast<long long>(best) - bytesPerSecond))
            best = allowed;
    return best;
}

// Being noreturn lets the overrides that must return an MFMediaType consist of this call alone.
[[noreturn]] void ThrowWrongMedia(std::string const& codecId) {
    ThrowCodec("Codec " + codecId + " is of another media type");
}

// What both codec families share: identity, packet splitting and time stamp repair. The helper
// keeps no time stamp state itself; the caller owns the two state values and must pass the same
// pair for every packet of a stream, with state1 at 0 before the first.
class FormatHelperBase : public RefCounted<FormatHelperCodec> {
public:
    FormatHelperBase(std::string const& codecId, GUID subtype) : m_codecId(codecId), m_subtype(subtype) {}

    std::string const& GetCodecID() const override { return m_codecId; }
    GUID const& GetSubtype() const override { return m_subtype; }

    // An empty list means that no packet can be made of the sample, either because it has no bytes
    // or because size plus padding would exceed INT_MAX.
    std::vector<int> GetPacketSizes(std::uint32_t validBytes) const override {
        // One packet per output sample; the packet must fit an AVPacket with its padding.
        if (validBytes == 0 || validBytes > static_cast<std::uint32_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
            return {};
        return {static_cast<int>(validBytes)};
    }

    // state0: the last time handed out; state1: 0 before the first packet,
    // else 1 + how far that packet was moved, so that its own time is known.
    bool UpdateTimestamps(std::int64_t& state0, std::int64_t& state1, std::int64_t& pts,
                          std::int64_t& duration) const override {
        // The duration is repaired independently of the time stamp, so the result is true when
        // either of them was altered.
        bool changed = FillDuration(duration);
        std::int64_t moved = 0;
        if (state1 > 0) {
            // Undoes the earlier move to recover the time the previous packet came with. Without
            // it a third equal time would slip through: for 100, 100, 100 the second packet
            // becomes 101 (state1 = 2), and the third no longer equals state0 but does equal 101 -
            // 1 = 100, so it becomes 102. Only these two matches cause a move; any other time,
            // even an earlier one, passes unchanged. The test against the maximum keeps state0 + 1
            // from overflowing.
            std::int64_t const previousOwn = state0 - (state1 - 1);
            // Only this packet moves, and only just past the previous one, so
            // that the packets after it keep their own times.
            if ((pts == state0 || pts == previousOwn) && state0 < std::numeric_limits<std::int64_t>::max()) {
                moved = state0 + 1 - pts;
                pts = state0 + 1;
                changed = true;
            }
        }
        state0 = pts;
        // Stored with 1 added so that an unmoved packet (1) differs from no packet yet (0). At the
        // maximum the addition is left out to avoid overflow.
        state1 = moved < std::numeric_limits<std::int64_t>::max() ? moved + 1 : moved;
        return changed;
    }

protected:
    // Gives a packet without duration one, where the codec knows it.
    virtual bool FillDuration(std::int64_t& /*duration*/) const { return false; }

    std::string m_codecId;
    GUID m_subtype;
};

// H.264 and HEVC.
class VideoHelper final : public FormatHelperBase {
public:
    using FormatHelperBase::FormatHelperBase;

    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecAudio> const&) const override { return false; }

    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format) const override {
        if (!format || format->GetCodecID() != m_codecId)
            return false;
        // A rate of zero or with a zero denominator is refused here, before CreateOutputType would
        // write it into the media type.
        auto const rate = format->GetFrameRate();
        return format->GetWidth() >= 2 && format->GetHeight() >= 2 && rate.numerator() > 0 &&
               rate.denominator() > 0;
    }

    MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const&,
                                 IMFTransform*) const override {
        ThrowWrongMedia(m_codecId);
    }

    MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format,
                                 IMFTransform*) const override {
        // A null format is an error here, since there is nothing to build a type from, while
        // ApplyOutputType silently accepts one.
        if (!format)
            ThrowCodecHr("Cannot create output type without a format", E_POINTER);
        MFMediaType type = MFMediaType::Create();
        type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        type.SetGUID(MF_MT_SUBTYPE, m_subtype);
        // The platform item is 32 bits wide, so larger bit rates are capped at UINT32_MAX instead
        // of wrapping to a small number. Zero or a negative value leaves the item out.
        std::int64_t const bitrate = format->GetBitrate();
        if (bitrate > 0)
            type.SetInt(MF_MT_AVG_BITRATE,
                        static_cast<std::uint32_t>(std::min<std::int64_t>(bitrate, UINT32_MAX)));
        type.FillAttributes(format);
        // One valid part is enough to write the description; when all three are invalid, the type
        // carries no colour items at all.
        Conf::ColorSpace const colorSpace = format->GetColorSpace();
        if (Conf::IsValidColorPrimaries(colorSpace.primaries) || Conf::IsValidTransferFunction(colorSpace.transfer) ||
            Conf::IsValidYCbCrMatrix(colorSpace.matrix))
            type.SetColorSpace(colorSpace);
        return type;
    }

    // Drops the optional colour, profile and level items and keeps size, rate and bit rate. The
    // result is true only if an item was really removed, so once they are gone another call
    // returns false and a caller that retries on true comes to an end.
    bool AdjustOutputType(MFMediaType& type) const override {
        bool changed = false;
        for (GUID const* key : {&MF_MT_VIDEO_PRIMARIES, &MF_MT_TRANSFER_FUNCTION, &MF_MT_YUV_MATRIX,
                                &MF_MT_MPEG2_PROFILE, &MF_MT_MPEG2_LEVEL}) {
            if (type.HasKey(*key) && SUCCEEDED(type.GetAttributes()->DeleteItem(*key)))
                changed = true;
        }
        return changed;
    }

    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const&, MFMediaType const&) override {
        ThrowWrongMedia(m_codecId);
    }

    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format,
                         MFMediaType const& outputType) override {
        if (!format)
            return;
        // A missing or zero bit rate leaves the requested one in the format.
        std::uint32_t const bitrate = outputType.GetInt(MF_MT_AVG_BITRATE, 0);
        if (bitrate > 0)
            format->SetBitrate(bitrate);
    }

    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecAudio> const&) override { ThrowWrongMedia(m_codecId); }

    // The video encoder writes pixel format, threads and global header itself.
    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo> const&) override {}
};

// Holds the negotiated sample rate, so an instance belongs to one encoder: sharing it between
// streams of different rates would give wrong durations.
class AacHelper final : public FormatHelperBase {
public:
    AacHelper() : FormatHelperBase(Conf::IFormatCodecAudio::CODEC_ID_AAC, MFAudioFormat_AAC) {}

    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format) const override {
        if (!format || format->GetCodecID() != m_codecId)
            return false;
        // Any rate and up to 8 channels: the encoder converts to what the
        // transform takes, so the request need not match its types.
        int const channels = format->GetChannels();
        return format->GetSampleRate() > 0 && channels >= 1 && channels <= 8;
    }

    bool IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecVideo> const&) const override { return false; }

    MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format,
                                 IMFTransform* transform) const override {
        if (!format)
            ThrowCodecHr("Cannot create output type without a format", E_POINTER);
        // Negative values become 0 before the cast; cast directly they would turn into huge
        // unsigned numbers.
        auto const rate = static_cast<std::uint32_t>(std::max(format->GetSampleRate(), 0));
        auto const channels = static_cast<std::uint32_t>(std::max(format->GetChannels(), 0));
        // The format counts bits per second, the media type bytes: 128000 becomes 16000.
        std::int64_t const wanted = std::max<std::int64_t>(format->GetBitrate(), 0) / 8;
        // Remembered even though the method is const, so that FillDuration works from the
        // requested rate until ApplyOutputType replaces it with the agreed one.
        m_sampleRate = rate;

        // A type offered by the transform is preferred over a built one. Rate and channel count
        // must match exactly; among the matches the closest byte rate wins, and the first one
        // offered wins a tie.
        if (transform) {
            MFMediaType best;
            std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
            for (DWORD i = 0; i < static_cast<DWORD>(kMaxAvailableTypes); ++i) {
                Microsoft::WRL::ComPtr<IMFMediaType> raw;
                if (FAILED(transform->GetOutputAvailableType(0, i, raw.ReleaseAndGetAddressOf())) || !raw)
                    break;
                MFMediaType offered(raw.Get(), true);
                if (!IsEqualGUID(offered.GetGUID(MF_MT_SUBTYPE, GUID_NULL), MFAudioFormat_AAC) ||
                    offered.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0) != rate ||
                    offered.GetInt(MF_MT_AUDIO_NUM_CHANNELS, 0) != channels)
                    continue;
                std::int64_t const distance =
                    std::llabs(static_cast<long long>(offered.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0)) - wanted);
                if (distance < bestDistance) {
                    bestDistance = distance;
                    best = offered;
                }
            }
            // Copies of the wrapper share one media type, so the clone lets the caller edit the
            // result without changing the object the transform handed out.
            if (best)
                return best.Clone();
        }

        // Reached without a transform or when none of its types matched; the type is then built
        // from the format alone.
        MFMediaType type = MFMediaType::Create();
        type.SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        type.SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
        type.SetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
        type.SetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
        type.SetInt(MF_MT_AUDIO_NUM_CHANNELS, channels);
        // The layout itself, not only its channel count: read back from the
        // type it must be the layout the encoder negotiated.
        if (Conf::ChannelLayout const layout = format->GetChannelLayout(); layout > 0)
            type.SetInt(MF_MT_AUDIO_CHANNEL_MASK, static_cast<std::uint32_t>(layout));
        // Snapped to an allowed rate, so the outcome can differ from the request: 320000 bit/s is
        // 40000 bytes and is written as 24000.
        type.SetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, NearestAacBytesPerSecond(wanted));
        type.SetInt(MF_MT_AAC_PAYLOAD_TYPE, 0);
        return type;
    }

    MFMediaType CreateOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const&,
                                 IMFTransform*) const override {
        ThrowWrongMedia(m_codecId);
    }

    // Brings the byte rate to an allowed value and the payload type to 0. Both already hold after
    // one call, so a second call changes nothing and returns false.
    bool AdjustOutputType(MFMediaType& type) const override {
        bool changed = false;
        std::uint32_t const bytes = type.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0);
        std::uint32_t const snapped = NearestAacBytesPerSecond(bytes);
        if (bytes != snapped || !type.HasKey(MF_MT_AUDIO_AVG_BYTES_PER_SECOND)) {
            type.SetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, snapped);
            changed = true;
        }
        // The default of 1 makes a missing item count as different from 0, so it gets written
        // explicitly.
        if (type.GetInt(MF_MT_AAC_PAYLOAD_TYPE, 1) != 0) {
            type.SetInt(MF_MT_AAC_PAYLOAD_TYPE, 0);
            changed = true;
        }
        return changed;
    }

    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format,
                         MFMediaType const& outputType) override {
        if (!format)
            return;
        // Each value is copied only when the type really has it; otherwise the format keeps what
        // was requested. The upper bound protects the cast to int.
        std::uint32_t const rate = outputType.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
        if (rate > 0 && rate <= static_cast<std::uint32_t>(INT_MAX)) {
            format->SetSampleRate(static_cast<int>(rate));
            m_sampleRate = rate;
        }
        Conf::ChannelLayout const layout = MF2FF::FindChannelLayout(outputType);
        if (layout != Conf::CH_LAYOUT_NONE)
            format->SetChannelLayout(layout);
        // Widened to 64 bits before the multiplication, which could overflow in 32 bits. 24000
        // bytes give 192000 bit/s.
        std::uint32_t const bytes = outputType.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0);
        if (bytes > 0)
            format->SetBitrate(static_cast<std::int64_t>(bytes) * 8);
        // Only the bytes after the 12-byte header become private data: a 14-byte blob yields 2. A
        // missing blob, or one with nothing behind the header, leaves the private data untouched.
        std::vector<std::uint8_t> const userData = outputType.GetBlob(MF_MT_USER_DATA);
        if (userData.size() > kHeAacInfoSize)
            format->SetPrivateData(CreateBlob(userData.data() + kHeAacInfoSize, userData.size() - kHeAacInfoSize));
    }

    void ApplyOutputType(boost::intrusive_ptr<Conf::IFormatCodecVideo> const&, MFMediaType const&) override {
        ThrowWrongMedia(m_codecId);
    }

    // A positive frame size already in the format is kept.
    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format) override {
        if (format && (!format->ExistsFrameSize() || format->GetFrameSize() <= 0))
            format->SetFrameSize(kAacFrameSize);
    }

    void FinalizeFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo> const&) override { ThrowWrongMedia(m_codecId); }

protected:
    // Half the rate is added before dividing, which rounds to the nearest microsecond: 44100 Hz
    // gives 23220 and 48000 Hz gives 21333. A positive duration is kept, and a rate of 0 is
    // refused because it would divide by zero.
    bool FillDuration(std::int64_t& duration) const override {
        if (duration > 0 || m_sampleRate == 0)
            return false;
        duration = (static_cast<std::int64_t>(kAacFrameSize) * 1000000 + m_sampleRate / 2) / m_sampleRate;
        return true;
    }

private:
    // The negotiated rate, once known; 0 before.
    mutable std::uint32_t m_sampleRate = 0;
};

} // namespace

// The ids are compared exactly, including case. H.264 and HEVC share one helper class and differ
// only in id and subtype; an unknown id throws, so the result is never null.
boost::intrusive_ptr<FormatHelperCodec> FormatHelperCodec::Create(std::string const& codecId) {
    if (codecId == Conf::IFormatCodecVideo::CODEC_ID_H264)
        return MakeRefCounted<VideoHelper>(codecId, MFVideoFormat_H264);
    if (codecId == Conf::IFormatCodecVideo::CODEC_ID_H265)
        return MakeRefCounted<VideoHelper>(codecId, MFVideoFormat_HEVC);
    if (codecId == Conf::IFormatCodecAudio::CODEC_ID_AAC)
        return MakeRefCounted<AacHelper>();
    ThrowCodec("Codec is not supported: " + codecId);
}

// The getter is a member pointer, so one loop can serve different enumeration methods of the
// transform, always for stream 0. Types are appended to what the vector already holds, and those
// found before a failure stay. The usual end of the list is itself a failing code, such as
// MF_E_NO_MORE_TYPES, and is returned as is; success comes back only when the loop reaches its
// limit.
HRESULT FormatHelperCodec::GetAvailableTypeImpl(std::vector<MFMediaType>& types, IMFTransform* transform,
                                                AvailableTypeGetter getter, std::string const& label) {
    if (!transform || !getter)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < static_cast<DWORD>(kMaxAvailableTypes); ++i) {
        // A type handed out with a failure is released with the pointer.
        Microsoft::WRL::ComPtr<IMFMediaType> raw;
        hr = (transform->*getter)(0, i, raw.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            break;
        // A success without a type would put an empty wrapper into the list, so it ends the
        // enumeration as an error.
        if (!raw) {
            hr = E_POINTER;
            break;
        }
        // The wrapper adds its own reference, because raw releases the one it holds at the end of
        // each pass.
        types.emplace_back(raw.Get(), true);
        VLOG(31) << "Available " << label << " type " << i << ": " << types.back();
    }
    return hr;
}

} // namespace Orvane::Proc::MediaFoundation
