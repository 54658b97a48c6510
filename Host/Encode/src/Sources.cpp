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
#include <cstdio>
#include <deque>
#include <limits>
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

// Computed from the index and rounded down, so the error never adds up: frames 0 to 3 start at 0,
// 33333, 66666 and 100000.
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

// Expects a yuv420p frame with even sizes of at most kTableWidth, which GeneratedClip checks. Each
// row is one memcpy from a table at an offset below the period, so the tables are one period
// longer than the widest row and no copy runs past the end. The tables are built once, at the
// first call.
void PaintPattern(Proc::IDataVideo& frame, std::int64_t index) {
    int const width = frame.GetFrameInfo().width;
    int const height = frame.GetFrameInfo().height;
    static std::vector<std::uint8_t> const luma = [] {
        std::vector<std::uint8_t> table(kTableWidth + kLumaPeriod);
        // Runs from 16 to 235, the limited range of 8-bit luma.
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(16 + i % kLumaPeriod);
        return table;
    }();
    static std::vector<std::uint8_t> const chroma[2] = {[] {
        std::vector<std::uint8_t> table(kTableWidth / 2 + kChromaPeriod);
        // Steps of 26 from 64 up to 194, one per band; the V table goes from 192 down to 62.
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(64 + (i % kChromaPeriod) / kChromaBand * 26);
        return table;
    }(), [] {
        std::vector<std::uint8_t> table(kTableWidth / 2 + kChromaPeriod);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = static_cast<std::uint8_t>(192 - (i % kChromaPeriod) / kChromaBand * 26);
        return table;
    }()};
    // Four samples a frame. The wrap at 220 * 240 is a whole number of both periods, so neither
    // pattern jumps there: frame 13200 gives 52800, which wraps to 0 and starts both again.
    int const shift = static_cast<int>(index * 4 % (kLumaPeriod * kChromaPeriod));
    for (int row = 0; row < height; ++row)
        std::memcpy(frame.GetData(0) + static_cast<std::ptrdiff_t>(row) * frame.GetLineSize(0),
                    luma.data() + (row + shift) % kLumaPeriod, static_cast<std::size_t>(width));
    for (int plane = 1; plane <= 2; ++plane) {
        for (int row = 0; row < height / 2; ++row) {
            // U shifts forward with the row, V backward. Counting down from the period keeps the
            // value positive, as a negative remainder would index before the table: row 1 gives
            // 239, and so does row 241.
            int const slant = plane == 1 ? row : kChromaPeriod - row % kChromaPeriod;
            std::memcpy(frame.GetData(plane) + static_cast<std::ptrdiff_t>(row) * frame.GetLineSize(plane),
                        chroma[plane - 1].data() + (slant + shift) % kChromaPeriod,
                        static_cast<std::size_t>(width / 2));
        }
    }
}

// Makes the length a whole number of frames, at least one, and derives the sound from it so both
// streams end together to within a sample: 10 s gives 300 frames and 480000 samples, 0.01 s gives
// 1 frame of 33333 us and 1599 samples.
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
        // The gap to the next start rather than a fixed 33333, so frames meet without holes; the
        // third frame lasts 33334.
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
        // The last frame is cut to what is left: 480000 samples make 468 full frames and one of
        // 768.
        int const count = static_cast<int>(std::min<std::int64_t>(kToneSamplesPerFrame, sampleCount - done));
        auto frame = Proc::CreateDataAudio(tone, count);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->GetPlane(0));
        for (int i = 0; i < count; ++i) {
            // The phase counts from the start of the clip, so the sine runs on across frame
            // borders without a click. One cycle is 48 samples.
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

using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// A decoder rejecting one packet after another without giving a frame is
// taken to have nothing more to give after this many.
constexpr int kMostErrorsInARow = 64;

// Reads the file once and decodes its video stream and, when asked, its
// audio stream, each when its encoder asks for a frame: what the file holds
// for the other stream meanwhile waits as packets, so a stream that starts
// late costs compressed bytes, not decoded pictures.
//
// Every time is taken from one origin, the earliest start of the streams
// decoded, so the streams keep their offsets to each other.
class Demuxer {
public:
    Demuxer(std::string const& path, InputOptions options) : m_path(path), m_options(std::move(options)) {
        AVFormatContext* context = nullptr;
        if (int const rc = avformat_open_input(&context, path.c_str(), nullptr, nullptr); rc < 0)
            throw EncodeError("Cannot open input " + path + ": " + AvError(rc));
        m_format.reset(context);
        if (int const rc = avformat_find_stream_info(context, nullptr); rc < 0)
            throw EncodeError("Cannot read input " + path + ": " + AvError(rc));
        OpenDecoder(AVMEDIA_TYPE_VIDEO, m_video);
        if (!m_video.decoder)
            throw EncodeError("Input " + path + " needs a video stream: it has none that can be decoded"
                              " (cover art is not one)");
        if (m_options.audio)
            OpenDecoder(AVMEDIA_TYPE_AUDIO, m_audio);
        m_aspect = VideoAspect();
        m_frameDurationUs = av_rescale_q(1, av_inv_q(VideoFrameRate()), {1, kMicroseconds});
        m_packet.reset(av_packet_alloc());
        if (!m_packet)
            throw EncodeError("Out of memory");
        m_originUs = Origin();
        // The first picture now, so that an input of no picture fails before
        // anything is written.
        m_firstPicture = NextFrame(m_video);
        if (!m_firstPicture)
            throw EncodeError("Input " + path + " has no picture that can be decoded");
    }

    bool HasAudio() const { return m_audio.decoder != nullptr; }
    AVCodecContext const& Video() const { return *m_video.decoder; }
    AVCodecContext const& Audio() const { return *m_audio.decoder; }
    AVRational VideoFrameRate() const {
        AVRational rate = av_guess_frame_rate(m_format.get(), m_format->streams[m_video.index], nullptr);
        return rate.num > 0 && rate.den > 0 ? rate : AVRational{25, 1};
    }
    std::int64_t DurationUs() const {
        AVStream const* stream = m_format->streams[m_video.index];
        if (stream->duration != AV_NOPTS_VALUE)
            return av_rescale_q(stream->duration, stream->time_base, {1, kMicroseconds});
        return m_format->duration != AV_NOPTS_VALUE ? m_format->duration : 0;
    }
    std::int64_t SkippedPackets() const { return m_video.skipped + m_audio.skipped; }
    // What the encoder is to be given: the stream's description where it has
    // one, else what its size suggests; always a YCbCr matrix, as the
    // pictures are encoded in YCbCr whatever they are decoded in.
    Conf::ColorSpace VideoColorSpace() const {
        AVCodecContext const& video = *m_video.decoder;
        Conf::ColorSpace space{static_cast<Conf::ColorPrimaries>(video.color_primaries),
                               static_cast<Conf::TransferFunction>(video.color_trc),
                               static_cast<Conf::YCbCrMatrix>(video.colorspace)};
        Conf::ColorSpace const fallback = video.height >= 720 ? Conf::ColorSpaceBT709 : Conf::ColorSpaceBT601;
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
        AVRational const sar = av_guess_sample_aspect_ratio(m_format.get(), m_format->streams[m_video.index], nullptr);
        return sar.num > 0 && sar.den > 0 ? sar : AVRational{1, 1};
    }

    boost::intrusive_ptr<Proc::IDataVideo> NextPicture(Conf::ColorSpace const& colorSpace) {
        FramePtr frame = m_firstPicture ? std::move(m_firstPicture) : NextFrame(m_video);
        return frame ? ConvertPicture(*frame, colorSpace) : nullptr;
    }

    boost::intrusive_ptr<Proc::IDataAudio> NextSound() {
        FramePtr frame = NextFrame(m_audio);
        return frame ? ConvertSound(*frame) : nullptr;
    }

    // Only the native order is read as a channel mask. For other orders the default layout for the
    // channel count stands in, such as stereo for two channels.
    static Conf::ChannelLayout LayoutOf(AVChannelLayout const& layout) {
        if (layout.order == AV_CHANNEL_ORDER_NATIVE)
            return static_cast<Conf::ChannelLayout>(layout.u.mask);
        AVChannelLayout standard{};
        av_channel_layout_default(&standard, layout.nb_channels);
        return static_cast<Conf::ChannelLayout>(standard.u.mask);
    }

private:
    // One decoded stream: its decoder and the packets read for it and not yet decoded.
    struct Track {
        char const* kind = "";
        int index = -1;
        std::unique_ptr<AVCodecContext, CodecCloser> decoder;
        std::deque<PacketPtr> packets;
        std::int64_t nextUs = 0;   // where a frame without a time goes
        std::int64_t skipped = 0;  // packets the decoder rejected
    };

    // The first stream of the type that has a decoder. A picture attached to
    // the file (cover art, a thumbnail) is not a video stream.
    void OpenDecoder(AVMediaType type, Track& track) {
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream const* stream = m_format->streams[i];
            AVCodecParameters const* parameters = stream->codecpar;
            if (parameters->codec_type != type || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            AVCodec const* codec = avcodec_find_decoder(parameters->codec_id);
            if (!codec)
                continue;
            track.kind = av_get_media_type_string(type);
            track.index = static_cast<int>(i);
            track.decoder.reset(avcodec_alloc_context3(codec));
            if (!track.decoder || avcodec_parameters_to_context(track.decoder.get(), parameters) < 0)
                throw EncodeError("Out of memory");
            track.decoder->pkt_timebase = stream->time_base;
            // As many threads as libavcodec sees fit, on frames and on slices:
            // decoding keeps up with the encoders instead of waiting in line
            // with them on one thread.
            track.decoder->thread_count = 0;
            track.decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            if (avcodec_open2(track.decoder.get(), codec, nullptr) < 0)
                throw EncodeError("Cannot open the " + std::string(track.kind) + " decoder of " + m_path);
            return;
        }
    }

    // The earliest start of the streams decoded, in microseconds; 0 when no
    // stream tells its start.
    std::int64_t Origin() const {
        std::int64_t origin = std::numeric_limits<std::int64_t>::max();
        for (Track const* track : {&m_video, &m_audio}) {
            if (!track->decoder)
                continue;
            AVStream const* stream = m_format->streams[track->index];
            if (stream->start_time != AV_NOPTS_VALUE)
                origin = std::min(origin, av_rescale_q(stream->start_time, stream->time_base, {1, kMicroseconds}));
        }
        return origin == std::numeric_limits<std::int64_t>::max() ? 0 : origin;
    }

    // The track's next frame; null at its end. A packet the decoder rejects
    // is skipped with a warning.
    FramePtr NextFrame(Track& track) {
        if (!track.decoder)
            return nullptr;
        FramePtr frame(av_frame_alloc());
        if (!frame)
            throw EncodeError("Out of memory");
        int errorsInARow = 0;
        for (;;) {
            int rc = avcodec_receive_frame(track.decoder.get(), frame.get());
            if (rc == 0)
                return frame;
            if (rc == AVERROR_EOF)
                return nullptr;
            if (rc != AVERROR(EAGAIN)) {
                // With frame threads a rejected packet is reported here, some frames later.
                Skip(track, nullptr, rc);
                if (++errorsInARow >= kMostErrorsInARow)
                    return nullptr;
                continue;
            }
            PacketPtr packet = NextPacket(track);
            rc = avcodec_send_packet(track.decoder.get(), packet.get());
            if (rc < 0 && rc != AVERROR_EOF) {
                Skip(track, packet.get(), rc);
                if (++errorsInARow >= kMostErrorsInARow)
                    return nullptr;
            }
        }
    }

    void Skip(Track& track, AVPacket const* packet, int error) {
        ++track.skipped;
        if (!m_options.onWarning)
            return;
        std::string line = "skipped a damaged " + std::string(track.kind) + " packet";
        if (packet && packet->pts != AV_NOPTS_VALUE) {
            AVRational const timeBase = m_format->streams[track.index]->time_base;
            char at[32];
            std::snprintf(at, sizeof at, " at %.3f s",
                          static_cast<double>(av_rescale_q(packet->pts, timeBase, {1, kMicroseconds}) - m_originUs) /
                              kMicroseconds);
            line += at;
        }
        m_options.onWarning(line + " of " + m_path + ": " + AvError(error));
    }

    // The next packet read for the track; null at the end of the file.
    PacketPtr NextPacket(Track& track) {
        while (track.packets.empty() && !m_endOfFile)
            ReadPacket();
        if (track.packets.empty())
            return nullptr;
        PacketPtr packet = std::move(track.packets.front());
        track.packets.pop_front();
        return packet;
    }

    // Reads one packet into its track's queue; what no track decodes is dropped.
    void ReadPacket() {
        int const rc = av_read_frame(m_format.get(), m_packet.get());
        if (rc == AVERROR(EAGAIN))
            return;
        if (rc < 0) {
            m_endOfFile = true;
            if (rc != AVERROR_EOF && m_options.onWarning)
                m_options.onWarning("stopped reading " + m_path + " early: " + AvError(rc));
            return;
        }
        for (Track* track : {&m_video, &m_audio}) {
            if (track->decoder && m_packet->stream_index == track->index) {
                PacketPtr queued(av_packet_alloc());
                if (!queued)
                    throw EncodeError("Out of memory");
                av_packet_move_ref(queued.get(), m_packet.get());
                track->packets.push_back(std::move(queued));
                return;
            }
        }
        av_packet_unref(m_packet.get());
    }

    // The frame's time on the input's one time line; a frame without one
    // follows the previous frame of its track.
    std::int64_t TimeUs(AVFrame const& frame, Track& track, std::int64_t durationUs) {
        std::int64_t time = track.nextUs;
        if (frame.best_effort_timestamp != AV_NOPTS_VALUE)
            time = av_rescale_q(frame.best_effort_timestamp, m_format->streams[track.index]->time_base,
                                {1, kMicroseconds}) -
                   m_originUs;
        track.nextUs = time + durationUs;
        return time;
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
        // HeldFormat only marks YCbCr as full range, so the decoded format tells RGB.
        if (!held || (desc->flags & AV_PIX_FMT_FLAG_RGB))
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
        picture->SetTimestamp(TimeUs(frame, m_video, m_frameDurationUs));
        picture->SetDuration(m_frameDurationUs);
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
        std::int64_t const duration = std::int64_t{frame.nb_samples} * kMicroseconds / frame.sample_rate;
        sound->SetTimestamp(TimeUs(frame, m_audio, duration));
        sound->SetDuration(duration);
        return sound;
    }

    std::string m_path;
    InputOptions m_options;
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    Track m_video;
    Track m_audio;
    PacketPtr m_packet;
    std::unique_ptr<SwsContext, ScaleFreer> m_scale;
    AVRational m_aspect{1, 1};
    std::int64_t m_frameDurationUs = 0;  // of one picture, at the stream's frame rate
    std::int64_t m_originUs = 0;
    bool m_endOfFile = false;
    FramePtr m_firstPicture;
};

Source InputFile(std::string const& path, InputOptions const& options) {
    auto demuxer = std::make_shared<Demuxer>(path, options);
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
    source.skippedPackets = [demuxer] { return demuxer->SkippedPackets(); };
    return source;
}

} // namespace

Source MakeGeneratedClip(double seconds, int width, int height) { return GeneratedClip(seconds, width, height); }

Source OpenInputFile(std::string const& path, InputOptions const& options) { return InputFile(path, options); }

} // namespace Orvane::Encode
