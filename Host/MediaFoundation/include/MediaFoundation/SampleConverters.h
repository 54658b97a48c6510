#pragma once
// Frame-to-sample converters: one per opening, made from the input type that
// the transform accepted. Convert gives a new sample laid out as that input
// type says; the sample's time and duration are left unset, and it has one
// memory buffer whose current length is the data size. A video frame whose
// planes already lie that way (rows without padding, planes back to back) is
// lent to the sample: the buffer holds a reference to the frame and points at
// its planes, so the frame's picture must not change while the sample lives.
// Other frames are copied.
//
// Audio layouts: MFAudioFormat_PCM (8-bit unsigned, 16- and 32-bit signed) and
// MFAudioFormat_Float (32- and 64-bit), always interleaved. A frame must carry
// the input type's channel count, sample rate (when the type has one) and
// sample format, packed or planar (planar frames are interleaved on the way).
//
// Video layouts: NV12, I420/IYUV, YUY2, UYVY and P010 in the platform's
// contiguous layout: the planes one after the other, each row MF_MT_DEFAULT_STRIDE
// bytes apart (the chroma rows of I420 half of that), no padding between
// planes. Without a stride the rows are packed. A frame must have the input
// type's frame size and pixel format.
//
// A frame that does not fit, a null frame, or a sample that cannot be made
// throws CodecException; Convert never returns null.
#include <wrl/client.h>
#include <MediaFoundation/MFMediaType.h>

#include <Conf/ColorSpace.h>
#include <Conf/FrameInfo.h>
#include <Conf/SampleInfo.h>
#include <Core/RefCounted.h>
#include <Processing/IDataAudio.h>
#include <Processing/IDataVideo.h>

#include <mfobjects.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

namespace Orvane::Proc::MediaFoundation::MF2FF {

class Audio2MFSample : public RefCounted<IRefCountable> {
public:
    // Throws CodecException "Unsupported audio input type" (TagHResult
    // MF_E_INVALIDMEDIATYPE) for another subtype, bit depth or no channels.
    static boost::intrusive_ptr<Audio2MFSample> Create(MFMediaType const& inputType);

    Microsoft::WRL::ComPtr<IMFSample> Convert(boost::intrusive_ptr<IDataAudio const> const& frame) const;

    // The input type's layout: packed sample format, rate, channel count.
    Conf::SampleFormats GetSampleFormat() const { return m_sampleFormat; }
    int GetSampleRate() const { return m_sampleRate; }
    int GetChannels() const { return m_channels; }

private:
    Audio2MFSample(Conf::SampleFormats format, int rate, int channels);

    Conf::SampleFormats m_sampleFormat;
    int m_sampleRate;
    int m_channels;
};

class Video2MFSample : public RefCounted<IRefCountable> {
public:
    // Throws CodecException "Unsupported video input type" (TagHResult
    // MF_E_INVALIDMEDIATYPE) for a subtype without a pixel format, a missing
    // or empty frame size (or one above 32768), a stride that is negative or
    // shorter than a row, or a picture that does not fit 2 GiB.
    static boost::intrusive_ptr<Video2MFSample> Create(MFMediaType const& inputType);

    Microsoft::WRL::ComPtr<IMFSample> Convert(boost::intrusive_ptr<IDataVideo const> const& frame) const;

    // A zeroed frame of the input type's size and pixel format with the given
    // colour space, times unset.
    boost::intrusive_ptr<IDataVideo> CreateEmptyFrame(Conf::ColorSpace const& colorSpace) const;

    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    PixFmt GetPixelFormat() const { return m_pixelFormat; }
    std::uint32_t GetStride() const { return m_stride; }
    // Bytes of one converted picture.
    std::uint32_t GetSampleSize() const { return m_sampleSize; }

private:
    Video2MFSample(PixFmt format, std::uint32_t width, std::uint32_t height, std::uint32_t stride);

    PixFmt m_pixelFormat;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_stride;
    std::uint32_t m_sampleSize = 0;
};

} // namespace Orvane::Proc::MediaFoundation::MF2FF
