/*
 * Turns decoded audio and video frames into Media Foundation samples that match an agreed input
 * type. Each converter is built by its Create, which reads the type's attributes, refuses what
 * cannot be handled and fixes format and sizes; Convert then checks every frame against those
 * values before it allocates anything. Audio is always copied, and planar channels are interleaved
 * on the way. Video is handed over without a copy when its planes already lie as the platform
 * wants them, and is otherwise copied row by row. Every refusal leaves as a CodecException through
 * ThrowCodecHr.
 */
#include <MediaFoundation/SampleConverters.h>

#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MediaBuffer.h>

#include "Throw.h"

#include <Processing/DataFactory.h>

#include <mfapi.h>
#include <mferror.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace Orvane::Proc::MediaFoundation::MF2FF {

using Microsoft::WRL::ComPtr;

namespace {

ComPtr<IMFSample> NewSample() {
    ComPtr<IMFSample> sample;
    HRESULT const hr = MFCreateSample(sample.ReleaseAndGetAddressOf());
    // A success code with no object is reported as E_POINTER, because throwing with hr itself
    // would carry a result that means success.
    if (FAILED(hr) || !sample)
        ThrowCodecHr("Cannot create sample", FAILED(hr) ? hr : E_POINTER);
    return sample;
}

// Shared by both Convert methods. ThrowCodecHr records the place where it is expanded, so the
// exception names this helper as its site.
void ThrowNoBuffer() { ThrowCodecHr("Cannot create sample buffer", E_OUTOFMEMORY); }

} // namespace

// ---------------------------------------------------------------- audio

Audio2MFSample::Audio2MFSample(Conf::SampleFormats format, int rate, int channels)
    : m_sampleFormat(format), m_sampleRate(rate), m_channels(channels) {}

// Absent attributes read as zero or GUID_NULL and so fail the check below, with one exception: a
// rate of 0 is accepted and later switches off Convert's rate comparison. The channel limit of 64
// also keeps the narrowing to int harmless.
boost::intrusive_ptr<Audio2MFSample> Audio2MFSample::Create(MFMediaType const& inputType) {
    GUID const subtype = inputType.GetGUID(MF_MT_SUBTYPE, GUID_NULL);
    bool const isFloat = IsEqualGUID(subtype, MFAudioFormat_Float);
    std::uint32_t const bits = inputType.GetInt(MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
    std::uint32_t const channels = inputType.GetInt(MF_MT_AUDIO_NUM_CHANNELS, 0);
    std::uint32_t const rate = inputType.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    Conf::SampleFormats const format = FindSampleFormatBits(bits, isFloat);
    if ((!isFloat && !IsEqualGUID(subtype, MFAudioFormat_PCM)) || format == Conf::SAMPLE_FMT_NONE || channels == 0 ||
        channels > 64)
        ThrowCodecHr("Unsupported audio input type", MF_E_INVALIDMEDIATYPE);
    return boost::intrusive_ptr<Audio2MFSample>(
        new Audio2MFSample(format, static_cast<int>(rate), static_cast<int>(channels)));
}

namespace {

// The packed counterpart of a planar format (and a packed format itself).
Conf::SampleFormats Packed(Conf::SampleFormats format) {
    switch (format) {
    case Conf::SAMPLE_FMT_U8P: return Conf::SAMPLE_FMT_U8;
    case Conf::SAMPLE_FMT_S16P: return Conf::SAMPLE_FMT_S16;
    case Conf::SAMPLE_FMT_S32P: return Conf::SAMPLE_FMT_S32;
    case Conf::SAMPLE_FMT_FLTP: return Conf::SAMPLE_FMT_FLT;
    case Conf::SAMPLE_FMT_DBLP: return Conf::SAMPLE_FMT_DBL;
    case Conf::SAMPLE_FMT_S64P: return Conf::SAMPLE_FMT_S64;
    // Packed formats map to themselves, so Convert can compare any frame format with the input
    // type through one call.
    default: return format;
    }
}

} // namespace

// Accepts a frame in the type's own format or in its planar counterpart, and gives back a sample
// with interleaved data. No resampling or change of sample format takes place; a mismatch throws.
ComPtr<IMFSample> Audio2MFSample::Convert(boost::intrusive_ptr<IDataAudio const> const& frame) const {
    if (!frame)
        ThrowCodecHr("Cannot convert a null audio frame", E_POINTER);
    Conf::SampleInfo const info = frame->GetSampleInfo();
    int const channels = frame->GetChannels();
    // Samples of another rate would play at the wrong speed: they are refused
    // like those of another format (a type that states no rate takes any).
    if (Packed(info.sampleFormat) != m_sampleFormat || channels != m_channels ||
        (m_sampleRate > 0 && info.sampleRate != m_sampleRate))
        ThrowCodecHr("Audio frame does not match the input type", MF_E_INVALIDMEDIATYPE);
    // The check above has already matched the packed forms, so a remaining difference can only
    // mean that the frame is planar.
    bool const planar = info.sampleFormat != m_sampleFormat;

    std::size_t const bytesPerSample = static_cast<std::size_t>(Conf::SampleFmtRecord::Find(m_sampleFormat).bits / 8);
    // Negative counts are taken as zero before the cast, which would otherwise turn them into huge
    // sizes.
    std::size_t const samples = static_cast<std::size_t>(std::max(frame->GetSampleCount(), 0));
    std::size_t const planeBytes = static_cast<std::size_t>(std::max(frame->GetPlaneSize(), 0));
    std::size_t const size = samples * static_cast<std::size_t>(m_channels) * bytesPerSample;
    // Every plane must hold what the sample count says.
    std::size_t const needPerPlane = planar ? samples * bytesPerSample : size;
    int const planes = planar ? m_channels : 1;
    if (frame->GetPlaneCount() < planes || planeBytes < needPerPlane || size > std::numeric_limits<DWORD>::max())
        ThrowCodecHr("Audio frame does not match the input type", MF_E_INVALIDMEDIATYPE);
    // Null planes are tolerated only when no bytes are needed, so an empty frame passes and
    // becomes a sample of length 0.
    for (int p = 0; p < planes; ++p)
        if (needPerPlane && !frame->GetPlane(p))
            ThrowCodecHr("Audio frame does not match the input type", E_POINTER);

    ComPtr<IMFSample> sample = NewSample();
    MediaBufferWriter writer(sample.Get());
    if (!writer.SetSize(static_cast<DWORD>(size), true))
        ThrowNoBuffer();
    if (size == 0)
        return sample;
    std::uint8_t* const data = writer.GetData();
    if (!planar) {
        std::memcpy(data, frame->GetPlane(0), size);
        return sample;
    }
    // Interleaves one channel at a time: src walks a plane sample by sample while dst jumps a
    // whole frame of channels. With 16-bit stereo, frameBytes is 4, so channel 1 starts at byte 2
    // and goes on to 6, 10 and so on.
    std::size_t const frameBytes = bytesPerSample * static_cast<std::size_t>(m_channels);
    for (int c = 0; c < m_channels; ++c) {
        std::uint8_t const* src = frame->GetPlane(c);
        std::uint8_t* dst = data + static_cast<std::size_t>(c) * bytesPerSample;
        for (std::size_t i = 0; i < samples; ++i, src += bytesPerSample, dst += frameBytes)
            std::memcpy(dst, src, bytesPerSample);
    }
    return sample;
}

// ---------------------------------------------------------------- video

namespace {

// Describes one plane inside the sample. LayoutOf keeps stride at or above rowBytes, and the copy
// in Convert relies on that when it computes the padding.
struct PlaneLayout {
    std::size_t rowBytes;   // bytes of picture in one row
    std::size_t rows;
    std::size_t stride;     // bytes from row to row in the sample
};

// Divides by a power of two and rounds up, so odd picture sizes keep their last chroma row: 1081
// rows with shift 1 give (1081 + 1) >> 1 = 541.
std::size_t CeilShift(std::size_t value, int shift) { return (value + (std::size_t{1} << shift) - 1) >> shift; }

// The platform's contiguous layout of a picture, plane by plane.
std::vector<PlaneLayout> LayoutOf(PixFmt format, std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    // An empty result means that the format has no usable layout; PictureSize turns that into 0,
    // which Create refuses. For I420 at 1920x1080 with stride 2048, the strides are 2048, 1024 and
    // 1024 and the rows 1080, 540 and 540.
    std::vector<PlaneLayout> planes;
    auto const avFormat = static_cast<AVPixelFormat>(format);
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(avFormat);
    if (!desc)
        return planes;
    int const count = av_pix_fmt_count_planes(avFormat);
    int const row0 = av_image_get_linesize(avFormat, static_cast<int>(width), 0);
    for (int p = 0; p < count; ++p) {
        int const rowBytes = av_image_get_linesize(avFormat, static_cast<int>(width), p);
        if (rowBytes <= 0 || row0 <= 0)
            return {};
        // Only planes 1 and 2 are subsampled in height; a fourth plane, which holds alpha, has as
        // many rows as the first.
        bool const chroma = p == 1 || p == 2;
        std::size_t const rows = chroma ? CeilShift(height, desc->log2_chroma_h) : height;
        // Planes as wide as the first (NV12's interleaved chroma) keep the
        // stride; narrower ones (I420's) take the same share of it. A plane
        // never gets a stride shorter than its rows.
        std::size_t planeStride = rowBytes >= row0 ? stride : CeilShift(stride, desc->log2_chroma_w);
        planeStride = std::max(planeStride, static_cast<std::size_t>(rowBytes));
        planes.push_back({static_cast<std::size_t>(rowBytes), rows, planeStride});
    }
    return planes;
}

// A media buffer over a frame's own planes, for frames that lie in memory
// exactly as the contiguous layout wants them; it holds a reference to the
// frame for as long as anybody holds the buffer. Transforms only read input.
class FramePlanesBuffer final : public IMFMediaBuffer {
public:
    FramePlanesBuffer(boost::intrusive_ptr<IDataVideo const> frame, std::uint8_t const* data, DWORD length)
        : m_frame(std::move(frame)), m_data(const_cast<BYTE*>(data)), m_length(length), m_current(length) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IMFMediaBuffer)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMFMediaBuffer*>(this);
        // The caller receives its own reference and must give it back through Release.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override {
        // Release ordering publishes this thread's writes, and acquire ordering lets the last
        // holder see those of the others before the object is deleted.
        ULONG const left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // Nothing is locked or copied: the pointer leads straight into the frame and stays valid as
    // long as the buffer lives. The two length outputs are optional.
    STDMETHODIMP Lock(BYTE** buffer, DWORD* maxLength, DWORD* currentLength) override {
        if (!buffer)
            return E_POINTER;
        *buffer = m_data;
        if (maxLength)
            *maxLength = m_length;
        if (currentLength)
            *currentLength = m_current.load(std::memory_order_relaxed);
        return S_OK;
    }
    STDMETHODIMP Unlock() override { return S_OK; }
    STDMETHODIMP GetCurrentLength(DWORD* length) override {
        if (!length)
            return E_POINTER;
        *length = m_current.load(std::memory_order_relaxed);
        return S_OK;
    }
    // Changes only the length that is reported; the frame's bytes stay as they are. The limit is
    // the full picture size.
    STDMETHODIMP SetCurrentLength(DWORD length) override {
        if (length > m_length)
            return E_INVALIDARG;
        m_current.store(length, std::memory_order_relaxed);
        return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* length) override {
        if (!length)
            return E_POINTER;
        *length = m_length;
        return S_OK;
    }

private:
    // Private, so that the object can end only through Release and cannot be placed on the stack.
    ~FramePlanesBuffer() = default;

    // Starts at 1 for the creator, who must take that reference over without adding another.
    std::atomic<ULONG> m_references{1};
    // Keeps the memory behind m_data alive; the frame is let go when the buffer is deleted.
    boost::intrusive_ptr<IDataVideo const> const m_frame;
    BYTE* const m_data;
    DWORD const m_length;
    std::atomic<DWORD> m_current;
};

// True when the frame's planes are the contiguous layout already: rows
// without padding, one plane right behind the other.
bool IsContiguousLayout(IDataVideo const& frame, std::vector<PlaneLayout> const& planes) {
    // Follows the address at which each plane must begin. One gap, padded row or different plane
    // order makes the answer false, and Convert then copies.
    std::uint8_t const* expected = frame.GetData(0);
    for (std::size_t p = 0; p < planes.size(); ++p) {
        int const plane = static_cast<int>(p);
        if (planes[p].stride != planes[p].rowBytes ||
            static_cast<std::size_t>(frame.GetLineSize(plane)) != planes[p].stride ||
            frame.GetData(plane) != expected)
            return false;
        expected += planes[p].stride * planes[p].rows;
    }
    return true;
}

// Bytes of one picture in the contiguous layout; 0 when there is no layout.
std::size_t PictureSize(PixFmt format, std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    std::size_t size = 0;
    for (PlaneLayout const& plane : LayoutOf(format, width, height, stride))
        size += plane.stride * plane.rows;
    return size;
}

} // namespace

// The narrowing of the size loses nothing because Create has already limited the same sum to
// 0x7FFFFFFF.
Video2MFSample::Video2MFSample(PixFmt format, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
    : m_pixelFormat(format), m_width(width), m_height(height), m_stride(stride),
      m_sampleSize(static_cast<std::uint32_t>(PictureSize(format, width, height, stride))) {}

boost::intrusive_ptr<Video2MFSample> Video2MFSample::Create(MFMediaType const& inputType) {
    GUID const subtype = inputType.GetGUID(MF_MT_SUBTYPE, GUID_NULL);
    PixFmt const format = FindPixelFormat(subtype, false);
    std::uint64_t const frameSize = inputType.GetInt64(MF_MT_FRAME_SIZE, 0);
    // The attribute packs both sizes into 64 bits, width in the upper half: 1920x1080 is stored as
    // 0x0000078000000438.
    std::uint32_t const width = static_cast<std::uint32_t>(frameSize >> 32);
    std::uint32_t const height = static_cast<std::uint32_t>(frameSize & 0xFFFFFFFFu);
    // Sizes beyond 32768 are refused, so that byte counts never overflow.
    if (format == PIX_FMT_NONE || width == 0 || height == 0 || width > 32768 || height > 32768)
        ThrowCodecHr("Unsupported video input type", MF_E_INVALIDMEDIATYPE);
    int const minimum = av_image_get_linesize(static_cast<AVPixelFormat>(format), static_cast<int>(width), 0);
    if (minimum <= 0)
        ThrowCodecHr("Unsupported video input type", MF_E_INVALIDMEDIATYPE);
    std::uint32_t stride = static_cast<std::uint32_t>(minimum);
    if (inputType.HasKey(MF_MT_DEFAULT_STRIDE)) {
        // The attribute holds a signed stride in an unsigned 32-bit item. The cast brings the sign
        // back, so negative values also fall below the minimum.
        auto const given = static_cast<std::int32_t>(inputType.GetInt(MF_MT_DEFAULT_STRIDE, 0));
        // Bottom-up pictures have no place among these YUV layouts.
        if (given < minimum)
            ThrowCodecHr("Unsupported video input type", MF_E_INVALIDMEDIATYPE);
        stride = static_cast<std::uint32_t>(given);
    }
    // A picture must fit one platform buffer.
    std::size_t const bytes = PictureSize(format, width, height, stride);
    // The picture limit alone is not enough: 32768x32768 in 8-bit 4:2:0 takes 1610612736 bytes and
    // fits, while 8-bit 4:4:4 would take 3221225472 and is refused.
    if (bytes == 0 || bytes > 0x7FFFFFFFu)
        ThrowCodecHr("Unsupported video input type", MF_E_INVALIDMEDIATYPE);
    return boost::intrusive_ptr<Video2MFSample>(new Video2MFSample(format, width, height, stride));
}

ComPtr<IMFSample> Video2MFSample::Convert(boost::intrusive_ptr<IDataVideo const> const& frame) const {
    if (!frame)
        ThrowCodecHr("Cannot convert a null video frame", E_POINTER);
    Conf::FrameInfo const info = frame->GetFrameInfo();
    // YUVJ420P has the same planes as YUV420P and differs only in its value range, so it is
    // accepted and its bytes go through unchanged.
    PixFmt const framePixFmt = info.pixelFormat == PIX_FMT_YUVJ420P ? PIX_FMT_YUV420P : info.pixelFormat;
    if (framePixFmt != m_pixelFormat || info.width != static_cast<std::int32_t>(m_width) ||
        info.height != static_cast<std::int32_t>(m_height))
        ThrowCodecHr("Video frame does not match the input type", MF_E_INVALIDMEDIATYPE);
    std::vector<PlaneLayout> const planes = LayoutOf(m_pixelFormat, m_width, m_height, m_stride);
    if (frame->GetPlaneCount() < static_cast<int>(planes.size()))
        ThrowCodecHr("Video frame does not match the input type", MF_E_INVALIDMEDIATYPE);
    // These checks must come before both paths below, since neither the shared buffer nor the row
    // copy tests pointers or sizes again.
    for (std::size_t p = 0; p < planes.size(); ++p) {
        int const plane = static_cast<int>(p);
        if (!frame->GetData(plane) || frame->GetLineSize(plane) < static_cast<int>(planes[p].rowBytes) ||
            frame->GetPlaneHeight(plane) < static_cast<int>(planes[p].rows))
            ThrowCodecHr("Video frame does not match the input type", MF_E_INVALIDMEDIATYPE);
    }

    ComPtr<IMFSample> sample = NewSample();
    if (IsContiguousLayout(*frame, planes)) {
        ComPtr<IMFMediaBuffer> shared;
        // Attach takes over the reference the buffer is born with; a plain assignment would add a
        // second one and leak the buffer with its frame. As the pixels are shared, the frame must
        // not be altered while the sample is in use.
        shared.Attach(new FramePlanesBuffer(frame, frame->GetData(0), m_sampleSize));
        HRESULT const hr = sample->AddBuffer(shared.Get());
        if (FAILED(hr))
            ThrowCodecHr("Cannot create sample buffer", hr);
        return sample;
    }
    MediaBufferWriter writer(sample.Get());
    if (!writer.SetSize(m_sampleSize, true))
        ThrowNoBuffer();
    // data runs on from plane to plane without a reset, so the planes land one behind the other
    // and the strides times rows add up to m_sampleSize.
    std::uint8_t* data = writer.GetData();
    for (std::size_t p = 0; p < planes.size(); ++p) {
        std::uint8_t const* src = frame->GetData(static_cast<int>(p));
        std::size_t const srcStride = static_cast<std::size_t>(frame->GetLineSize(static_cast<int>(p)));
        for (std::size_t row = 0; row < planes[p].rows; ++row) {
            std::memcpy(data, src, planes[p].rowBytes);
            // Row padding is cleared so the sample never carries stale bytes.
            if (planes[p].stride > planes[p].rowBytes)
                std::memset(data + planes[p].rowBytes, 0, planes[p].stride - planes[p].rowBytes);
            data += planes[p].stride;
            src += srcStride;
        }
    }
    return sample;
}

// The frame passes Convert's format and size checks, but its line sizes come from CreateDataVideo
// and not from m_stride, so Convert may share or copy it.
boost::intrusive_ptr<IDataVideo> Video2MFSample::CreateEmptyFrame(Conf::ColorSpace const& colorSpace) const {
    Conf::FrameInfo info;
    info.width = static_cast<std::int32_t>(m_width);
    info.height = static_cast<std::int32_t>(m_height);
    info.pixelFormat = m_pixelFormat;
    return CreateDataVideo(info, colorSpace);
}

} // namespace Orvane::Proc::MediaFoundation::MF2FF
