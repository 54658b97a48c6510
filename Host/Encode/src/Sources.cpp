#include <Encode/EncodeError.h>
#include <Encode/Sources.h>

#include "AvError.h"
#include "PullStream.h"

#include <Conf/FormatFactory.h>
#include <Processing/DataFactory.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <numbers>
#include <vector>

namespace Orvane::Encode {

namespace {

using VideoStream = PullStream<Proc::IStreamVideo, Proc::IDataVideo, Conf::IFormatCodecVideo>;
using AudioStream = PullStream<Proc::IStreamAudio, Proc::IDataAudio, Conf::IFormatCodecAudio>;

constexpr std::int64_t kMicroseconds = 1'000'000;

// --- The generated clip -------------------------------------------------------

constexpr int kClipFps = 30;
constexpr int kToneRate = 48000;
constexpr int kToneSamplesPerFrame = 1024;

std::int64_t FrameTime(std::int64_t index) { return index * kMicroseconds / kClipFps; }

// Diagonal bands that drift across the picture: a luma ramp repeating every
// 220 pixels, and six chroma bands of 40 pixels in each of U and V, slanting
// opposite ways. Each row is a slice of a repeating table, so a picture costs
// little more than copying it.
constexpr int kLumaPeriod = 220;
constexpr int kChromaBand = 40;
constexpr int kChromaPeriod = 6 * kChromaBand;

// The tables are as wide as the largest picture.
constexpr int kTableWidth = 8192;

void PaintPattern(Proc::IDataVideo& frame, std::int64_t index) {
    int const width = frame.GetFrameInfo().width;
    int const height = frame.GetFrameInfo().height;
    static std::vector<std::uint8_t> const luma = [] {
        std::vector<std::uint8_t> table(kTableWidth + kLumaPeriod);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(16 + i % kLumaPeriod);
        return table;
    }();
    static std::vector<std::uint8_t> const chroma[2] = {[] {
        std::vector<std::uint8_t> table(kTableWidth / 2 + kChromaPeriod);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(64 + (i % kChromaPeriod) / kChromaBand * 26);
        return table;
    }(), [] {
        std::vector<std::uint8_t> table(kTableWidth / 2 + kChromaPeriod);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(192 - (i % kChromaPeriod) / kChromaBand * 26);
        return table;
    }()};
    int const shift = static_cast<int>(index * 4 % (kLumaPeriod * kChromaPeriod));
    for (int row = 0; row < height; ++row)
        std::memcpy(frame.GetData(0) + static_cast<std::ptrdiff_t>(row) * frame.GetLineSize(0),
                    luma.data() + (row + shift) % kLumaPeriod, static_cast<std::size_t>(width));
    for (int plane = 1; plane <= 2; ++plane) {
        for (int row = 0; row < height / 2; ++row) {
            int const slant = plane == 1 ? row : kChromaPeriod - row % kChromaPeriod;
            std::memcpy(frame.GetData(plane) + static_cast<std::ptrdiff_t>(row) * frame.GetLineSize(plane),
                        chroma[plane - 1].data() + (slant + shift) % kChromaPeriod,
                        static_cast<std::size_t>(width / 2));
        }
    }
}

Source GeneratedClip(double seconds, int width, int height) {
    std::int64_t const frameCount = std::max<std::int64_t>(1, std::llround(seconds * kClipFps));
    std::int64_t const durationUs = FrameTime(frameCount);
    if (width < 2 || height < 2 || width > kTableWidth || height > kTableWidth || width % 2 || height % 2)
        throw EncodeError("The generated clip's size must be even, from 2x2 to 8192x8192");
    Conf::FrameInfo const picture{width, height, PIX_FMT_YUV420P};

    auto videoFormat = Conf::CreateFormatCodecVideo();
    videoFormat->SetCodecID(Conf::IFormatCodecVideo::CODEC_ID_RAWVIDEO);
    videoFormat->SetFrameInfo(picture);
    videoFormat->SetFrameRate({kClipFps, 1});
    videoFormat->SetColorSpace(Conf::ColorSpaceBT709);
    videoFormat->SetOriginalDuration(durationUs);
    auto nextPicture = [picture, frameCount, index = std::int64_t{0}]() mutable -> boost::intrusive_ptr<Proc::IDataVideo> {
        if (index == frameCount)
            return nullptr;
        auto frame = Proc::CreateDataVideo(picture, Conf::ColorSpaceBT709);
        PaintPattern(*frame, index);
        frame->SetTimestamp(FrameTime(index));
        frame->SetDuration(FrameTime(index + 1) - FrameTime(index));
        ++index;
        return frame;
    };

    Conf::SampleInfo const tone{Conf::SAMPLE_FMT_S16, kToneRate, Conf::CH_LAYOUT_STEREO};
    std::int64_t const sampleCount = durationUs * kToneRate / kMicroseconds;
    auto audioFormat = Conf::CreateFormatCodecAudio();
    audioFormat->SetCodecID(Conf::IFormatCodecAudio::CODEC_ID_PCM_S16LE);
    audioFormat->SetSampleInfo(tone);
    audioFormat->SetOriginalDuration(durationUs);
    auto nextSound = [tone, sampleCount, done = std::int64_t{0}]() mutable -> boost::intrusive_ptr<Proc::IDataAudio> {
        if (done == sampleCount)
            return nullptr;
        int const count = static_cast<int>(std::min<std::int64_t>(kToneSamplesPerFrame, sampleCount - done));
        auto frame = Proc::CreateDataAudio(tone, count);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->GetPlane(0));
        for (int i = 0; i < count; ++i) {
            double const phase = 2 * std::numbers::pi * 1000.0 * static_cast<double>(done + i) / kToneRate;
            auto const value = static_cast<std::int16_t>(std::lround(0.25 * 32767 * std::sin(phase)));
            samples[2 * i] = value;
            samples[2 * i + 1] = value;
        }
        frame->SetTimestamp(done * kMicroseconds / kToneRate);
        frame->SetDuration((done + count) * kMicroseconds / kToneRate - done * kMicroseconds / kToneRate);
        done += count;
        return frame;
    };

    Source source;
    source.video = MakeRefCounted<VideoStream>("GeneratedVideo", videoFormat, durationUs, std::move(nextPicture));
    source.audio = MakeRefCounted<AudioStream>("GeneratedAudio", audioFormat, durationUs, std::move(nextSound));
    source.durationUs = durationUs;
    return source;
}

// --- Decoding a file ------------------------------------------------------------

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Reads the file once, decoding its first video and audio streams into two
// queues, so that each stream can be pulled on its own.
class Demuxer {
public:
    explicit Demuxer(std::string const& path) : m_path(path) {
        AVFormatContext* context = nullptr;
        if (int const rc = avformat_open_input(&context, path.c_str(), nullptr, nullptr); rc < 0)
            throw EncodeError("Cannot open input " + path + ": " + AvError(rc));
        m_format.reset(context);
        if (int const rc = avformat_find_stream_info(context, nullptr); rc < 0)
            throw EncodeError("Cannot read input " + path + ": " + AvError(rc));
        m_videoIndex = OpenDecoder(AVMEDIA_TYPE_VIDEO, m_video);
        if (m_videoIndex < 0)
            throw EncodeError("Input " + path + " has no video stream that can be decoded");
        m_audioIndex = OpenDecoder(AVMEDIA_TYPE_AUDIO, m_audio);
        m_aspect = VideoAspect();
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame)
            throw EncodeError("Out of memory");
    }

    bool HasAudio() const { return m_audioIndex >= 0; }
    AVCodecContext const& Video() const { return *m_video; }
    AVCodecContext const& Audio() const { return *m_audio; }
    AVRational VideoFrameRate() const {
        AVRational rate = av_guess_frame_rate(m_format.get(), m_format->streams[m_videoIndex], nullptr);
        return rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
    }
    std::int64_t DurationUs() const {
        AVStream const* stream = m_format->streams[m_videoIndex];
        if (stream->duration != AV_NOPTS_VALUE)
            return av_rescale_q(stream->duration, stream->time_base, {1, kMicroseconds});
        return m_format->duration != AV_NOPTS_VALUE ? m_format->duration : 0;
    }
    // What the encoder is to be given: the stream's description where it has
    // one, else what its size suggests; always a YCbCr matrix, as the
    // pictures are encoded in YCbCr whatever they are decoded in.
    Conf::ColorSpace VideoColorSpace() const {
        Conf::ColorSpace space{static_cast<Conf::ColorPrimaries>(m_video->color_primaries),
                               static_cast<Conf::TransferFunction>(m_video->color_trc),
                               static_cast<Conf::YCbCrMatrix>(m_video->colorspace)};
        Conf::ColorSpace const fallback = m_video->height >= 720 ? Conf::ColorSpaceBT709 : Conf::ColorSpaceBT601;
        if (!Conf::IsValidColorPrimaries(space.primaries))
            space.primaries = fallback.primaries;
        if (!Conf::IsValidTransferFunction(space.transfer))
            space.transfer = fallback.transfer;
        if (!Conf::IsValidYCbCrMatrix(space.matrix) || space.matrix == Conf::YCBCR_MATRIX_RGB)
            space.matrix = fallback.matrix;
        return space;
    }
    // The stream's sample aspect ratio (the container's, else the codec's); 1:1 when it has none.
    AVRational VideoAspect() const {
        AVRational const sar = av_guess_sample_aspect_ratio(m_format.get(), m_format->streams[m_videoIndex], nullptr);
        return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
    }

    boost::intrusive_ptr<Proc::IDataVideo> NextPicture(Conf::ColorSpace const& colorSpace) {
        while (m_pictures.empty() && ReadMore()) {
        }
        if (m_pictures.empty())
            return nullptr;
        FramePtr frame = std::move(m_pictures.front());
        m_pictures.pop_front();
        return ConvertPicture(*frame, colorSpace);
    }

    boost::intrusive_ptr<Proc::IDataAudio> NextSound() {
        while (m_sounds.empty() && ReadMore()) {
        }
        if (m_sounds.empty())
            return nullptr;
        FramePtr frame = std::move(m_sounds.front());
        m_sounds.pop_front();
        return ConvertSound(*frame);
    }

    static Conf::ChannelLayout LayoutOf(AVChannelLayout const& layout) {
        if (layout.order == AV_CHANNEL_ORDER_NATIVE)
            return static_cast<Conf::ChannelLayout>(layout.u.mask);
        AVChannelLayout standard{};
        av_channel_layout_default(&standard, layout.nb_channels);
        return static_cast<Conf::ChannelLayout>(standard.u.mask);
    }

private:
    using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

    int OpenDecoder(AVMediaType type, std::unique_ptr<AVCodecContext, CodecCloser>& decoder) {
        AVCodec const* codec = nullptr;
        int const index = av_find_best_stream(m_format.get(), type, -1, -1, &codec, 0);
        if (index < 0 || !codec)
            return -1;
        decoder.reset(avcodec_alloc_context3(codec));
        if (!decoder || avcodec_parameters_to_context(decoder.get(), m_format->streams[index]->codecpar) < 0 ||
            avcodec_open2(decoder.get(), codec, nullptr) < 0)
            throw EncodeError("Cannot open the " + std::string(av_get_media_type_string(type)) + " decoder of " +
                              m_path);
        decoder->pkt_timebase = m_format->streams[index]->time_base;
        return index;
    }

    // Reads one packet (or, at the end, flushes the decoders); false when nothing is left.
    bool ReadMore() {
        if (m_flushed)
            return false;
        int const rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc < 0) {
            Decode(m_video.get(), nullptr, m_pictures);
            if (m_audio)
                Decode(m_audio.get(), nullptr, m_sounds);
            m_flushed = true;
            return !m_pictures.empty() || !m_sounds.empty();
        }
        if (m_packet->stream_index == m_videoIndex)
            Decode(m_video.get(), m_packet.get(), m_pictures);
        else if (m_packet->stream_index == m_audioIndex)
            Decode(m_audio.get(), m_packet.get(), m_sounds);
        av_packet_unref(m_packet.get());
        return true;
    }

    void Decode(AVCodecContext* decoder, AVPacket const* packet, std::deque<FramePtr>& into) {
        if (int const rc = avcodec_send_packet(decoder, packet); rc < 0 && rc != AVERROR_EOF)
            throw EncodeError("Cannot decode " + m_path + ": " + AvError(rc));
        while (avcodec_receive_frame(decoder, m_frame.get()) == 0) {
            into.emplace_back(av_frame_clone(m_frame.get()));
            av_frame_unref(m_frame.get());
        }
    }

    std::int64_t TimeUs(AVFrame const& frame, int streamIndex) {
        AVStream const* stream = m_format->streams[streamIndex];
        std::int64_t const start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        std::int64_t const pts = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : start;
        return av_rescale_q(pts - start, stream->time_base, {1, kMicroseconds});
    }

    // The picture as decoded, for the data bridge to convert to what the
    // encoder takes with the encoder's matrix; only pixel formats a host frame
    // cannot hold (palettes, bit-packed) are turned into RGB here. It is
    // described as the stream is, but for the matrix, which is RGB for RGB
    // pictures, and the picture's own where it names one.
    boost::intrusive_ptr<Proc::IDataVideo> ConvertPicture(AVFrame const& frame, Conf::ColorSpace colorSpace) {
        auto const decoded = static_cast<AVPixelFormat>(frame.format);
        AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(decoded);
        if (!desc)
            throw EncodeError("Cannot convert the pictures of " + m_path);
        bool const held = !(desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
        AVPixelFormat const format = held ? HeldFormat(decoded, frame.color_range) : AV_PIX_FMT_RGB24;
        if (!held || (av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB))
            colorSpace.matrix = Conf::YCBCR_MATRIX_RGB;
        else if (auto const own = static_cast<Conf::YCbCrMatrix>(frame.colorspace);
                 Conf::IsValidYCbCrMatrix(own) && own != Conf::YCBCR_MATRIX_RGB)
            colorSpace.matrix = own;
        Conf::FrameInfo info{frame.width, frame.height, static_cast<PixFmt>(format)};
        info.sampleAspectNum = m_aspect.num;
        info.sampleAspectDen = m_aspect.den;
        auto picture = Proc::CreateDataVideo(info, colorSpace);
        std::uint8_t* planes[4] = {};
        int lines[4] = {};
        for (int plane = 0; plane < picture->GetPlaneCount() && plane < 4; ++plane) {
            planes[plane] = picture->GetData(plane);
            lines[plane] = picture->GetLineSize(plane);
        }
        if (held) {
            av_image_copy(planes, lines, const_cast<std::uint8_t const**>(frame.data), frame.linesize, format,
                          frame.width, frame.height);
        } else {
            m_scale.reset(sws_getCachedContext(m_scale.release(), frame.width, frame.height, decoded, frame.width,
                                               frame.height, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!m_scale)
                throw EncodeError("Cannot convert the pictures of " + m_path);
            sws_scale(m_scale.get(), frame.data, frame.linesize, 0, frame.height, planes, lines);
        }
        AVRational const rate = VideoFrameRate();
        std::int64_t const time = TimeUs(frame, m_videoIndex);
        picture->SetTimestamp(time);
        picture->SetDuration(av_rescale_q(1, av_inv_q(rate), {1, kMicroseconds}));
        return picture;
    }

    // Full-range YCbCr in a plain format is the same memory as the JPEG
    // format that says so.
    static AVPixelFormat HeldFormat(AVPixelFormat format, AVColorRange range) {
        if (range != AVCOL_RANGE_JPEG)
            return format;
        switch (format) {
        case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
        case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
        case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
        case AV_PIX_FMT_YUV440P: return AV_PIX_FMT_YUVJ440P;
        case AV_PIX_FMT_YUV411P: return AV_PIX_FMT_YUVJ411P;
        default: return format;
        }
    }

    boost::intrusive_ptr<Proc::IDataAudio> ConvertSound(AVFrame const& frame) {
        Conf::SampleInfo const info{static_cast<Conf::SampleFormats>(frame.format), frame.sample_rate,
                                    LayoutOf(frame.ch_layout)};
        auto sound = Proc::CreateDataAudio(info, frame.nb_samples);
        for (int plane = 0; plane < sound->GetPlaneCount(); ++plane)
            std::memcpy(sound->GetPlane(plane), frame.extended_data[plane], static_cast<std::size_t>(sound->GetPlaneSize()));
        sound->SetTimestamp(TimeUs(frame, m_audioIndex));
        sound->SetDuration(std::int64_t{frame.nb_samples} * kMicroseconds / frame.sample_rate);
        return sound;
    }

    std::string m_path;
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    std::unique_ptr<AVCodecContext, CodecCloser> m_video;
    std::unique_ptr<AVCodecContext, CodecCloser> m_audio;
    std::unique_ptr<AVPacket, PacketFreer> m_packet;
    std::unique_ptr<AVFrame, FrameFreer> m_frame;
    std::unique_ptr<SwsContext, ScaleFreer> m_scale;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    AVRational m_aspect{1, 1};
    bool m_flushed = false;
    std::deque<FramePtr> m_pictures;
    std::deque<FramePtr> m_sounds;
};

Source InputFile(std::string const& path) {
    auto demuxer = std::make_shared<Demuxer>(path);
    std::int64_t const durationUs = demuxer->DurationUs();
    AVRational const rate = demuxer->VideoFrameRate();
    Conf::ColorSpace const colorSpace = demuxer->VideoColorSpace();
    AVRational const aspect = demuxer->VideoAspect();

    auto videoFormat = Conf::CreateFormatCodecVideo();
    videoFormat->SetCodecID(Conf::IFormatCodecVideo::CODEC_ID_RAWVIDEO);
    Conf::FrameInfo picture{demuxer->Video().width, demuxer->Video().height,
                            static_cast<PixFmt>(demuxer->Video().pix_fmt)};
    picture.sampleAspectNum = aspect.num;
    picture.sampleAspectDen = aspect.den;
    videoFormat->SetFrameInfo(picture);
    videoFormat->SetFrameRate({rate.num, rate.den});
    videoFormat->SetColorSpace(colorSpace);
    videoFormat->SetOriginalDuration(durationUs);

    Source source;
    source.durationUs = durationUs;
    source.video = MakeRefCounted<VideoStream>("FileVideo", videoFormat, durationUs,
                                               [demuxer, colorSpace] { return demuxer->NextPicture(colorSpace); });
    if (demuxer->HasAudio()) {
        AVCodecContext const& audio = demuxer->Audio();
        auto audioFormat = Conf::CreateFormatCodecAudio();
        audioFormat->SetCodecID(avcodec_get_name(audio.codec_id));
        audioFormat->SetSampleInfo({static_cast<Conf::SampleFormats>(audio.sample_fmt), audio.sample_rate,
                                    Demuxer::LayoutOf(audio.ch_layout)});
        audioFormat->SetOriginalDuration(durationUs);
        source.audio = MakeRefCounted<AudioStream>("FileAudio", audioFormat, durationUs,
                                                   [demuxer] { return demuxer->NextSound(); });
    }
    return source;
}

} // namespace

Source MakeGeneratedClip(double seconds, int width, int height) { return GeneratedClip(seconds, width, height); }

Source OpenInputFile(std::string const& path) { return InputFile(path); }

} // namespace Orvane::Encode
