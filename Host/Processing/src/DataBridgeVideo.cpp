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

// The libswscale coefficients of a YCbCr matrix; -1 for a matrix it has none
// for (RGB, unspecified, the constant-luminance and derived ones).
int SwsColorspace(Conf::YCbCrMatrix matrix) {
    switch (matrix) {
    case Conf::YCBCR_MATRIX_BT709: return SWS_CS_ITU709;
    case Conf::YCBCR_MATRIX_FCC: return SWS_CS_FCC;
    case Conf::YCBCR_MATRIX_BT470BG:
    case Conf::YCBCR_MATRIX_SMPTE170M: return SWS_CS_ITU601;
    case Conf::YCBCR_MATRIX_SMPTE240M: return SWS_CS_SMPTE240M;
    case Conf::YCBCR_MATRIX_BT2020_NCL:
    case Conf::YCBCR_MATRIX_BT2020_CL: return SWS_CS_BT2020;
    default: return -1;
    }
}

bool IsRgb(PixFmt format) {
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

// Full range for the JPEG formats and for RGB, limited for other YUV formats.
int SwsRange(PixFmt format) {
    if (IsRgb(format))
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

    // A new frame in `target` with the picture and times of `frame`, its YCbCr
    // samples in `matrix` (the frame's own coefficients read it) and its colour
    // space saying so.
    boost::intrusive_ptr<IDataVideo> Convert(IDataVideo const& frame, PixFmt target, Conf::YCbCrMatrix matrix) {
        Conf::FrameInfo info = frame.GetFrameInfo();
        Conf::ColorSpace colorSpace = frame.GetColorSpace();
        PixFmt const source = info.pixelFormat;
        m_context = sws_getCachedContext(m_context, info.width, info.height, static_cast<AVPixelFormat>(source),
                                         info.width, info.height, static_cast<AVPixelFormat>(target), SWS_BILINEAR,
                                         nullptr, nullptr, nullptr);
        if (!m_context)
            throw std::invalid_argument("DataBridgeVideo: cannot convert between these pixel formats");
        // Unknown coefficients: BT.601, as libswscale itself assumes.
        auto const coefficients = [](Conf::YCbCrMatrix m) {
            int const cs = SwsColorspace(m);
            return sws_getCoefficients(cs >= 0 ? cs : SWS_CS_ITU601);
        };
        sws_setColorspaceDetails(m_context, coefficients(colorSpace.matrix), SwsRange(source), coefficients(matrix),
                                 SwsRange(target), 0, 1 << 16, 1 << 16);
        colorSpace.matrix = IsRgb(target) ? Conf::YCBCR_MATRIX_RGB : matrix;

        info.pixelFormat = target;
        boost::intrusive_ptr<IDataVideo> converted = CreateDataVideo(info, colorSpace);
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
        if (sws_scale(m_context, src.data(), srcStride.data(), 0, info.height, dst.data(), dstStride.data()) !=
            info.height)
            throw std::runtime_error("DataBridgeVideo: conversion failed");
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

    // Frames in another pixel format than the one the settings ask for, or
    // with YCbCr samples of another matrix than the stream's, are converted;
    // the others are handed on as they are.
    boost::intrusive_ptr<IDataVideo> GetNextData() override {
        boost::intrusive_ptr<IDataVideo> frame = m_stream->GetNextData();
        if (!frame || !m_settings.isAllowed(FRAME_ALLOCATION_FF))
            return frame;
        PixFmt const target = m_settings.GetFFFrameRestriction().GetPixelFormat();
        if (target == PIX_FMT_NONE)
            return frame;
        PixFmt const source = frame->GetFrameInfo().pixelFormat;
        Conf::YCbCrMatrix const own = frame->GetColorSpace().matrix;
        // The stream's matrix where libswscale knows it, else the frame's own.
        Conf::YCbCrMatrix const wanted = SwsColorspace(m_matrix) >= 0 ? m_matrix : own;
        // YCbCr samples are recomputed only between matrices libswscale knows;
        // RGB pictures take the wanted one.
        bool const recode = !IsRgb(source) && !IsRgb(target) && SwsColorspace(own) >= 0 && own != wanted;
        if (source == target && !recode)
            return frame;
        return m_converter.Convert(*frame, target, IsRgb(source) || recode ? wanted : own);
    }
    boost::intrusive_ptr<Conf::IFormatCodecVideo const> GetFormatCodec() const override {
        return m_stream->GetFormatCodec();
    }

    // The stream's colour space is the one its encoder is given (the encoder's
    // format is a copy of the stream's with the output settings applied), so
    // its matrix is the one the encoder's pictures are to be in.
    void SetSettings(SettingsDataBridgeVideo const& settings) override {
        m_settings = settings;
        boost::intrusive_ptr<Conf::IFormatCodecVideo const> const format = m_stream->GetFormatCodec();
        m_matrix = format ? format->GetColorSpace().matrix : Conf::YCBCR_MATRIX_UNSPECIFIED;
    }
    SettingsDataBridgeVideo GetSettings() const override { return m_settings; }

private:
    boost::intrusive_ptr<IStreamVideo> m_stream;
    boost::intrusive_ptr<IEffectFactory const> m_effects;
    SettingsDataBridgeVideo m_settings;
    Conf::YCbCrMatrix m_matrix = Conf::YCBCR_MATRIX_UNSPECIFIED;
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
