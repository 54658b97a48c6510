/*
 * Writes encoded packets into an mp4, Matroska or other container through libavformat. The calls
 * go in a fixed order: AddStream for each stream, Begin, Write for each packet, Finish. Data is
 * written under a ".part" name and renamed at the end, and the m_opened and m_finished flags tell
 * the destructor whether there is a partial file to remove. Failures are thrown as EncodeError,
 * with libav's own text where it gives a code.
 */
#include "Muxer.h"

#include "AvError.h"

#include <Encode/EncodeError.h>

#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Core/IBlob.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

namespace Orvane::Encode {

namespace {

constexpr AVRational kMicroseconds{1, 1'000'000};
// The host's mark for an absent time. It is tested for before rescaling, which would otherwise
// treat it as a real time.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

// The sample aspect ratio and colour description the encoder was given, which
// its stream's VUI carries too, as the container's own fields (mp4 pasp and
// colr, Matroska's display size and Colour).
void TagPictures(Conf::IFormatCodecVideo const& video, AVStream& stream) {
    AVCodecParameters& parameters = *stream.codecpar;
    Conf::FrameInfo const info = video.GetFrameInfo();
    if (info.sampleAspectNum > 0 && info.sampleAspectDen > 0) {
        // Reduces the ratio and keeps both terms within 65535: 128:90 becomes 64:45. An unset or
        // non-positive ratio leaves the fields at libavformat's default.
        av_reduce(&parameters.sample_aspect_ratio.num, &parameters.sample_aspect_ratio.den, info.sampleAspectNum,
                  info.sampleAspectDen, 65535);
        stream.sample_aspect_ratio = parameters.sample_aspect_ratio;
    }
    // The host's colour code points are libavutil's.
    Conf::ColorSpace const colorSpace = video.GetColorSpace();
    // Each colour field is set on its own, so one code point that is not valid leaves just that
    // field unspecified.
    if (Conf::IsValidColorPrimaries(colorSpace.primaries))
        parameters.color_primaries = static_cast<AVColorPrimaries>(colorSpace.primaries);
    if (Conf::IsValidTransferFunction(colorSpace.transfer))
        parameters.color_trc = static_cast<AVColorTransferCharacteristic>(colorSpace.transfer);
    if (Conf::IsValidYCbCrMatrix(colorSpace.matrix))
        parameters.color_space = static_cast<AVColorSpace>(colorSpace.matrix);
    // The pictures are encoded in the pixel format the encoder took; YCbCr
    // is studio range but for the JPEG formats.
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(video.GetPixelFormat()));
    // RGB formats and those with fewer than three components, such as gray, keep an unspecified
    // range. nv12 is tagged AVCOL_RANGE_MPEG and yuvj420p AVCOL_RANGE_JPEG.
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3)
        parameters.color_range = std::string_view(desc->name).starts_with("yuvj") ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
}

} // namespace

// "out/a.mp4" is written as "out/a.mp4.part". Being in the same folder, it can be renamed without
// copying between file systems.
Muxer::Muxer(std::string path) : m_path(std::move(path)), m_partPath(m_path + ".part") {
    // Guessed from the final path, since the ".part" ending would hide the extension. The
    // container is then passed on explicitly for the same reason.
    AVOutputFormat const* container = av_guess_format(nullptr, m_path.c_str(), nullptr);
    if (!container)
        throw EncodeError("Cannot tell the container of " + m_path + " from its extension (use .mp4 or .mkv)");
    if (avformat_alloc_output_context2(&m_context, container, nullptr, m_partPath.c_str()) < 0 || !m_context)
        throw EncodeError("Cannot set up the container of " + m_path);
}

Muxer::~Muxer() {
    // The file is closed first because avformat_free_context does not close it, and before the
    // removal because Windows does not normally delete an open file. After Finish the handle is
    // already null and closing it again does nothing.
    if (m_context) {
        if (m_opened)
            avio_closep(&m_context->pb);
        avformat_free_context(m_context);
    }
    if (m_opened && !m_finished) {
        // A destructor must not throw, so a failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove(m_partPath, ignored);
    }
}

// Call before Begin, which writes the header from these parameters. The type must agree with the
// format's class, otherwise the reference dynamic_cast throws std::bad_cast.
int Muxer::AddStream(Conf::IFormatCodec const& format, MediaType type) {
    AVCodecDescriptor const* codec = avcodec_descriptor_get_by_name(format.GetCodecID().c_str());
    if (!codec)
        throw EncodeError("The container cannot carry codec " + format.GetCodecID());
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw EncodeError("Cannot add a stream to " + m_path);
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_id = codec->id;
    parameters->bit_rate = format.GetBitrate();
    if (boost::intrusive_ptr<IBlob> const header = format.GetPrivateData(); header && header->GetSize() > 0) {
        // Allocated with libav's allocator because freeing the context frees it too. The zeroed
        // padding is for libav's bitstream readers, which may read past the end; extradata_size
        // leaves it out.
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(header->GetSize() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!parameters->extradata)
            throw EncodeError("Out of memory");
        std::memcpy(parameters->extradata, header->GetData(), header->GetSize());
        parameters->extradata_size = static_cast<int>(header->GetSize());
    }
    if (type == MediaType::Video) {
        auto const& video = dynamic_cast<Conf::IFormatCodecVideo const&>(format);
        parameters->codec_type = AVMEDIA_TYPE_VIDEO;
        parameters->width = static_cast<int>(video.GetWidth());
        parameters->height = static_cast<int>(video.GetHeight());
        parameters->format = video.GetPixelFormat();
        TagPictures(video, *stream);
        auto const rate = video.GetFrameRate();
        if (rate.numerator() > 0 && rate.denominator() > 0) {
            // 30000/1001 fps gives a time base of 1001/30000 s. This is a request:
            // avformat_write_header may choose another, so Write reads the stream's time base
            // again for each packet.
            stream->avg_frame_rate = AVRational{static_cast<int>(rate.numerator()), static_cast<int>(rate.denominator())};
            stream->time_base = av_inv_q(stream->avg_frame_rate);
        } else {
            stream->time_base = {1, 90000};
        }
    } else {
        auto const& audio = dynamic_cast<Conf::IFormatCodecAudio const&>(format);
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->sample_rate = audio.GetSampleRate();
        av_channel_layout_from_mask(&parameters->ch_layout, static_cast<std::uint64_t>(audio.GetChannelLayout()));
        // The samples per packet, 1024 when the format does not tell.
        parameters->frame_size = audio.ExistsFrameSize() ? audio.GetFrameSize() : 1024;
        stream->time_base = {1, audio.GetSampleRate() > 0 ? audio.GetSampleRate() : 48000};
    }
    return stream->index;
}

void Muxer::Begin() {
    // Formats flagged AVFMT_NOFILE do their own input and output, so no file is opened here or
    // closed in Finish.
    if (!(m_context->oformat->flags & AVFMT_NOFILE)) {
        if (int const rc = avio_open(&m_context->pb, m_partPath.c_str(), AVIO_FLAG_WRITE); rc < 0)
            throw EncodeError("Cannot write " + m_path + ": " + AvError(rc));
    }
    // Set before the header is written, so that a header failure still has the destructor close
    // and remove the partial file.
    m_opened = true;
    if (int const rc = avformat_write_header(m_context, nullptr); rc < 0)
        throw EncodeError("Cannot write the header of " + m_path + ": " + AvError(rc));
}

void Muxer::Write(int stream, Proc::IDataPacket const& packet) {
    AVPacket* out = av_packet_alloc();
    if (!out)
        throw EncodeError("Out of memory");
    boost::intrusive_ptr<IBlob> const payload = packet.GetBlob();
    // A packet without a blob becomes an empty one, and the copy is then skipped because there is
    // no source pointer.
    std::size_t const size = payload ? payload->GetSize() : 0;
    if (av_new_packet(out, static_cast<int>(size)) < 0) {
        av_packet_free(&out);
        throw EncodeError("Out of memory");
    }
    if (size > 0)
        std::memcpy(out->data, payload->GetData(), size);
    AVRational const timeBase = m_context->streams[stream]->time_base;
    std::int64_t const pts = packet.GetTimestamp();
    std::int64_t const dts = packet.GetDecodeTimestamp();
    // At a time base of 1/90000, 33333 us is 2999.97 units and rounds to 3000.
    out->pts = pts == kNone ? AV_NOPTS_VALUE : av_rescale_q(pts, kMicroseconds, timeBase);
    // A packet without a decode time is taken to decode when it is shown.
    out->dts = dts == kNone ? out->pts : av_rescale_q(dts, kMicroseconds, timeBase);
    out->duration = packet.GetDuration() == kNone ? 0 : av_rescale_q(packet.GetDuration(), kMicroseconds, timeBase);
    // Passes on just the key frame bit; other host flags are dropped.
    out->flags = packet.GetFlags() & AV_PKT_FLAG_KEY;
    out->stream_index = stream;
    // Takes over the packet's data even when it fails, and may hold it back to interleave the
    // streams. The free below releases only the emptied packet structure.
    int const rc = av_interleaved_write_frame(m_context, out);
    av_packet_free(&out);
    if (rc < 0)
        throw EncodeError("Cannot write a packet to " + m_path + ": " + AvError(rc));
}

void Muxer::Finish() {
    // Also flushes the packets still held back for interleaving, so no Write may follow.
    if (int const rc = av_write_trailer(m_context); rc < 0)
        throw EncodeError("Cannot finish " + m_path + ": " + AvError(rc));
    // Comes before the rename, since Windows does not normally rename a file that is open for
    // writing.
    if (!(m_context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&m_context->pb);
    std::error_code error;
    // Replaces an existing output.
    std::filesystem::rename(m_partPath, m_path, error);
    if (error)
        throw EncodeError("Cannot write " + m_path + ": " + error.message());
    // Set last: if any step above throws, the destructor still removes the partial file.
    m_finished = true;
}

} // namespace Orvane::Encode
