/*
 * Wraps a video stream and forwards calls to it, converting the frames it pulls to the pixel
 * format named in the settings. GetNextData fetches a frame and, if its format differs from the
 * target, passes it to PixelFormatConverter, which has libswscale write into a new frame from
 * CreateDataVideo. The converter keeps one scaling context between calls without a lock, so a
 * bridge must not be asked for frames from two threads at once.
 */
#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/IDataBridgeVideo.h>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <stdexcept>

namespace Orvane::Proc {

namespace {

// The libswscale coefficients of a YCbCr matrix; BT.601 for the rest, as
// libswscale itself assumes.
int SwsColorspace(Conf::YCbCrMatrix matrix) {
    switch (matrix) {
    case Conf::YCBCR_MATRIX_BT709: return SWS_CS_ITU709;
    case Conf::YCBCR_MATRIX_FCC: return SWS_CS_FCC;
    case Conf::YCBCR_MATRIX_SMPTE240M: return SWS_CS_SMPTE240M;
    case Conf::YCBCR_MATRIX_BT2020_NCL:
    case Conf::YCBCR_MATRIX_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
    }
}

// Full range for the JPEG formats and for RGB, limited for other YUV formats.
int SwsRange(PixFmt format) {
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    // The descriptor is null for a format libavutil does not know; such a format goes on to the
    // switch and counts as limited range.
    if (desc && (desc->flags & AV_PIX_FMT_FLAG_RGB))
        return 1;
    switch (static_cast<AVPixelFormat>(format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return 1;
    default: return 0;
    }
}

// Converts pictures to one pixel format at the same size; the scaling context
// is kept while the source format and size stay the same.
class PixelFormatConverter {
public:
    PixelFormatConverter() = default;
    // A copy would hold the same raw context, and both destructors would free it.
    PixelFormatConverter(PixelFormatConverter const&) = delete;
    PixelFormatConverter& operator=(PixelFormatConverter const&) = delete;
    ~PixelFormatConverter() { sws_freeContext(m_context); }

    // A new frame in `target` with the picture, times and colour space of `frame`.
    boost::intrusive_ptr<IDataVideo> Convert(IDataVideo const& frame, PixFmt target) {
        Conf::FrameInfo info = frame.GetFrameInfo();
        Conf::ColorSpace const colorSpace = frame.GetColorSpace();
        PixFmt const source = info.pixelFormat;
        // When sizes, formats and flags are unchanged this returns the old context; otherwise it
        // frees the old one and makes another. The result must therefore replace m_context even
        // when it is null, or the destructor would free a dead pointer.
        m_context = sws_getCachedContext(m_context, info.width, info.height, static_cast<AVPixelFormat>(source),
                                         info.width, info.height, static_cast<AVPixelFormat>(target), SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        if (!m_context)
            throw std::invalid_argument("DataBridgeVideo: cannot convert between these pixel formats");
        int const* coefficients = sws_getCoefficients(SwsColorspace(colorSpace.matrix));
        // Done for every frame, because the colour matrix can change while the cached context
        // stays. Both sides get the same coefficients, so the matrix is kept and only the range
        // may differ. The last three arguments are neutral brightness, contrast and saturation,
        // where 1 << 16 stands for 1.0.
        sws_setColorspaceDetails(m_context, coefficients, SwsRange(source), coefficients, SwsRange(target), 0,
                                 1 << 16, 1 << 16);

        // Only the format changes in the copied info, so the new frame has the size the context
        // was made for.
        info.pixelFormat = target;
        boost::intrusive_ptr<IDataVideo> converted = CreateDataVideo(info, colorSpace);
        // Four entries, since libswscale works with up to four planes; those the picture lacks
        // stay null with stride 0.
        std::array<std::uint8_t const*, 4> src{};
        std::array<int, 4> srcStride{};
        for (int p = 0; p < frame.GetPlaneCount() && p < 4; ++p) {
            src[static_cast<std::size_t>(p)] = frame.GetData(p);
            srcStride[static_cast<std::size_t>(p)] = frame.GetLineSize(p);
        }
        std::array<std::uint8_t*, 4> dst{};
        std::array<int, 4> dstStride{};
        for (int p = 0; p < converted->GetPlaneCount() && p < 4; ++p) {
            dst[static_cast<std::size_t>(p)] = converted->GetData(p);
            dstStride[static_cast<std::size_t>(p)] = converted->GetLineSize(p);
        }
        // sws_scale returns the number of rows it wrote. Without scaling that must equal the input
        // height, so a 1080-row picture has to give 1080; fewer rows or a negative error code both
        // end here.
        if (sws_scale(m_context, src.data(), srcStride.data(), 0, info.height, dst.data(), dstStride.data()) !=
            info.height)
            throw std::runtime_error("DataBridgeVideo: conversion failed");
        // The new frame starts with unset times, so they have to be carried over by hand.
        converted->SetTimestamp(frame.GetTimestamp());
        converted->SetDuration(frame.GetDuration());
        return converted;
    }

private:
    SwsContext* m_context = nullptr;
};

class DataBridgeVideo final : public RefCounted<IDataBridgeVideo> {
public:
    DataBridgeVideo(boost::intrusive_ptr<IStreamVideo> stream, boost::intrusive_ptr<IEffectFactory const> effects)
        : m_stream(std::move(stream)), m_effects(std::move(effects)) {}

    void Initialize(Core::Property const& settings) override { m_stream->Initialize(settings); }
    Core::Property GetProperty() const override { return m_stream->GetProperty(); }
    std::int64_t GetDuration() const override { return m_stream->GetDuration(); }
    std::int64_t GetPosition() override { return m_stream->GetPosition(); }
    // Callers that know only the base interface go through GetNextData too, and so get converted
    // frames.
    boost::intrusive_ptr<IData> GetNextDataBase() override { return GetNextData(); }
    void Seek(std::int64_t time, SeekArgument argument) override { m_stream->Seek(time, std::move(argument)); }
    void AuxiliaryCall() override { m_stream->AuxiliaryCall(); }
    bool AuxiliaryFlag() const override { return m_stream->AuxiliaryFlag(); }
    Core::Property GetStatistic() const override { return m_stream->GetStatistic(); }
    void Stop() override { m_stream->Stop(); }
    bool IsStopped() const override { return m_stream->IsStopped(); }
    void Close() override { m_stream->Close(); }
    // The bridge reports itself before the wrapped stream, so a visitor meets a chain of streams
    // from the outside in.
    void Accept(IStreamVisitor& visitor) override {
        visitor.Visit("DataBridgeVideo", nullptr, nullptr);
        m_stream->Accept(visitor);
    }

    // Frames in another pixel format than the one the settings ask for are
    // converted; frames already in it are handed on as they are.
    boost::intrusive_ptr<IDataVideo> GetNextData() override {
        boost::intrusive_ptr<IDataVideo> frame = m_stream->GetNextData();
        // A null frame from the stream is passed on as null, and no conversion takes place unless
        // the settings allow FRAME_ALLOCATION_FF.
        if (!frame || !m_settings.isAllowed(FRAME_ALLOCATION_FF))
            return frame;
        PixFmt const target = m_settings.GetFFFrameRestriction().GetPixelFormat();
        // PIX_FMT_NONE means no wish. With a target of YUV420P, an NV12 frame is converted while a
        // YUV420P frame keeps its identity and its memory.
        if (target == PIX_FMT_NONE || frame->GetFrameInfo().pixelFormat == target)
            return frame;
        return m_converter.Convert(*frame, target);
    }
    // This is the wrapped stream's own format; the pixel format of a converted frame is found in
    // that frame's GetFrameInfo.
    boost::intrusive_ptr<Conf::IFormatCodecVideo const> GetFormatCodec() const override {
        return m_stream->GetFormatCodec();
    }

    // Takes effect with the next frame pulled. The converter needs no reset, because the cached
    // context is also compared against the target format.
    void SetSettings(SettingsDataBridgeVideo const& settings) override { m_settings = settings; }
    SettingsDataBridgeVideo GetSettings() const override { return m_settings; }

private:
    boost::intrusive_ptr<IStreamVideo> m_stream;
    boost::intrusive_ptr<IEffectFactory const> m_effects;
    SettingsDataBridgeVideo m_settings;
    PixelFormatConverter m_converter;
};

} // namespace

boost::intrusive_ptr<IDataBridgeVideo> CreateDataBridgeVideo(boost::intrusive_ptr<IStreamVideo> const& stream,
                                                             boost::intrusive_ptr<IEffectFactory const> const& effects) {
    // The forwarding methods use the stream without a check, so a null one is stopped here.
    if (!stream)
        throw std::invalid_argument("CreateDataBridgeVideo: stream is NULL");
    return MakeRefCounted<DataBridgeVideo>(stream, effects);
}

} // namespace Orvane::Proc
