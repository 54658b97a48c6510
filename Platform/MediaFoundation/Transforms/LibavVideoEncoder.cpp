/*
 * Turns raw 4:2:0 pictures into H.264 or HEVC Annex B packets through libavcodec. Open sets up one
 * context, one reusable frame and one reusable packet; SendFrame copies a picture into that frame
 * and submits it, and ReceivePacket hands results back until libavcodec reports EAGAIN or EOF. The
 * caller's times never reach the codec: frames are numbered, and the number finds the times again
 * when the packet comes out. Drain ends input until the next Open. Nothing here locks, so calls on
 * one encoder must be serialized by its owner.
 */
#include "Platform/MediaFoundation/Transforms/LibavVideoEncoder.h"
#include "Platform/MediaFoundation/Transforms/LibavCommon.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libavutil/opt.h>
}

namespace MFStandIn::Transforms {

namespace {

// Rounds up so that an odd height keeps its last chroma row: 5 luma rows give 3 chroma rows, 1080
// give 540.
size_t ChromaHeight(int height) { return static_cast<size_t>((height + 1) / 2); }

// Sets `field` to `code` when libavutil's table of `count` entries names it.
template <class Code>
void SetNamedCode(Code& field, int code, int count, char const* (*name)(Code)) {
    // The range test comes before the cast and the lookup; a refused code leaves the field as the
    // context was allocated.
    if (code >= 0 && code < count && name(Code(code)))
        field = Code(code);
}

// libx264 and libx265 take the colour description and the sample aspect ratio
// from the context into their VUI; an unspecified value leaves it out. Codes
// outside libavutil's tables (or in their gaps) count as unspecified.
void ApplySignal(VideoSignal const& signal, AVCodecContext& ctx) {
    SetNamedCode(ctx.color_primaries, signal.primaries, AVCOL_PRI_NB, av_color_primaries_name);
    SetNamedCode(ctx.color_trc, signal.transfer, AVCOL_TRC_NB, av_color_transfer_name);
    SetNamedCode(ctx.colorspace, signal.matrix, AVCOL_SPC_NB, av_color_space_name);
    ctx.color_range = signal.range == SampleRange::Full    ? AVCOL_RANGE_JPEG
                    : signal.range == SampleRange::Limited ? AVCOL_RANGE_MPEG
                                                           : AVCOL_RANGE_UNSPECIFIED;
    // The VUI holds 16-bit ratios.
    if (signal.sarNum > 0 && signal.sarDen > 0)
        av_reduce(&ctx.sample_aspect_ratio.num, &ctx.sample_aspect_ratio.den, signal.sarNum, signal.sarDen, 65535);
}

} // namespace

std::string AvErrorText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // The result is ignored because av_strerror writes a generic text even for codes it does not
    // know.
    av_strerror(err, text, sizeof text);
    return text;
}

// Zero means invalid dimensions, a stride below the width or an unknown layout. For 1920x1080 with
// stride 1920, luma takes 2073600 bytes and chroma 1036800 (NV12: 1920 * 540, planar: 2 * 960 *
// 540), 3110400 in all.
size_t PictureBufferSize(PictureLayout layout, int width, int height, int stride) {
    if (width <= 0 || height <= 0 || stride < width)
        return 0;
    size_t const luma = static_cast<size_t>(stride) * static_cast<size_t>(height);
    switch (layout) {
    case PictureLayout::NV12:
        return luma + static_cast<size_t>(stride) * ChromaHeight(height);
    case PictureLayout::I420:
    case PictureLayout::YV12:
        return luma + 2 * static_cast<size_t>(stride / 2) * ChromaHeight(height);
    }
    return 0;
}

// Copies nothing: the view points into `data`, which must outlive it. On failure `view` is left
// untouched. For YV12, planes[1] is V and planes[2] is U, since planes are kept in memory order;
// SendFrame undoes the swap.
bool MakePictureView(PictureLayout layout, int width, int height, int stride,
                     uint8_t const* data, size_t size, PictureView& view) {
    size_t const need = PictureBufferSize(layout, width, height, stride);
    if (need == 0 || data == nullptr || size < need)
        return false;
    view = PictureView{};
    size_t const luma = static_cast<size_t>(stride) * static_cast<size_t>(height);
    view.planes[0] = data;
    view.strides[0] = stride;
    if (layout == PictureLayout::NV12) {
        view.planes[1] = data + luma;
        view.strides[1] = stride;
    } else {
        int const cstride = stride / 2;
        view.planes[1] = data + luma;
        view.planes[2] = data + luma + static_cast<size_t>(cstride) * ChromaHeight(height);
        view.strides[1] = view.strides[2] = cstride;
    }
    return true;
}

// Bytes ahead of the first start code are dropped, and input without one gives an empty `out`.
// Example: 00 00 00 01 67 AA 00 00 01 68 finds starts at 1 and 6 and becomes 00 00 00 01 67 AA 00
// 00 00 01 68.
void NormalizeAnnexB(uint8_t const* data, size_t size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(size + 16);
    // Finds the next 00 00 01 at or after pos; size when there is none.
    auto findStart = [&](size_t pos) -> size_t {
        while (pos + 3 <= size) {
            auto const* hit = static_cast<uint8_t const*>(std::memchr(data + pos, 1, size - pos));
            if (hit == nullptr)
                return size;
            size_t const one = static_cast<size_t>(hit - data);
            // Searching for the 1 lets memchr skip quickly over payload. Requiring two bytes
            // between pos and the hit keeps the look back inside the searched range, so index 0 or
            // 1 cannot underflow.
            if (one >= pos + 2 && data[one - 1] == 0 && data[one - 2] == 0)
                return one - 2;
            pos = one + 1;
        }
        return size;
    };
    size_t start = findStart(0);
    while (start < size) {
        size_t const payload = start + 3;
        size_t next = findStart(payload);
        size_t end = next;
        // A NAL unit cannot end in a zero byte, so zeros here are padding or the first byte of the
        // next 4-byte start code. Leaving them would put extra zeros before the code written next.
        while (end > payload && data[end - 1] == 0)
            --end;
        // Two start codes with only zeros between them hold no unit, so no bare start code is
        // written.
        if (end > payload) {
            static uint8_t const code[4] = {0, 0, 0, 1};
            out.insert(out.end(), code, code + 4);
            out.insert(out.end(), data + payload, data + end);
        }
        start = next;
    }
}

LibavVideoEncoder::~LibavVideoEncoder() { Close(); }

// Can be called repeatedly, and on a partly opened encoder. Forgetting the times and restarting
// the numbering keeps a later stream from matching entries of this one. m_settings keeps its last
// values.
void LibavVideoEncoder::Close() {
    FreeEncoder(m_ctx, m_frame, m_packet);
    m_times.clear();
    m_nextPts = 0;
    m_draining = false;
}

// Three bytes per pixel is twice the 1.5 of 4:2:0: 1920x1080 gives 6220800 + 65536 = 6286336.
// Negative sizes count as 0, leaving just the headroom.
size_t LibavVideoEncoder::MaxPacketSize(int width, int height) {
    size_t const w = width > 0 ? static_cast<size_t>(width) : 0;
    size_t const h = height > 0 ? static_cast<size_t>(height) : 0;
    // A 4:2:0 picture coded raw (I_PCM / lossless CUs) plus headers, SEI and
    // slice overhead never reaches twice the raw size.
    return w * h * 3 + 65536;
}

int LibavVideoEncoder::Open(VideoEncoderSettings const& settings) {
    Close();
    // Odd sizes are refused because each chroma sample covers a 2x2 block of luma. The frame rate
    // parts must be positive as both end up as a denominator below.
    if (settings.width <= 0 || settings.height <= 0 || (settings.width & 1) || (settings.height & 1) ||
        settings.frameRateNum <= 0 || settings.frameRateDen <= 0 || settings.bitrate <= 0)
        return AVERROR(EINVAL);
    AVCodec const* codec = nullptr;
    if (int const err = AllocateEncoder(settings.codec == VideoCodec::H264 ? "libx264" : "libx265", codec, m_ctx,
                                        m_frame, m_packet);
        err < 0)
        return err;
    m_settings = settings;
    // libx265 takes planar chroma only: NV12 is split into planes on the way in.
    AVPixelFormat const pixFmt = settings.layout == PictureLayout::NV12 && settings.codec == VideoCodec::H264
                                   ? AV_PIX_FMT_NV12
                                   : AV_PIX_FMT_YUV420P;
    m_ctx->width = settings.width;
    m_ctx->height = settings.height;
    m_ctx->pix_fmt = pixFmt;
    // One tick is one frame, the inverse of the rate (30000/1001 gives 1001/30000), which is why
    // SendFrame can use a plain counter as pts.
    m_ctx->time_base = AVRational{settings.frameRateDen, settings.frameRateNum};
    m_ctx->framerate = AVRational{settings.frameRateNum, settings.frameRateDen};
    m_ctx->bit_rate = settings.bitrate;
    m_ctx->max_b_frames = 0;
    // x265 runs its own thread pool; libavcodec's automatic thread count on top
    // of it holds frames back, which would break one packet per frame.
    if (settings.codec == VideoCodec::H264 || settings.threads > 0)
        m_ctx->thread_count = settings.threads;
    if (settings.keyFrameInterval > 0)
        m_ctx->gop_size = settings.keyFrameInterval;
    ApplySignal(settings.signal, *m_ctx);

    void* priv = m_ctx->priv_data;
    // Private options must be set before avcodec_open2. From here on the first error skips the
    // remaining steps and falls through to the Close at the end.
    int err = av_opt_set(priv, "preset", settings.preset.c_str(), 0);
    if (err >= 0)
        err = av_opt_set(priv, "tune", "zerolatency", 0);
    // A profile other than 66, 77 or 100 fails Open with EINVAL; for HEVC the field is not looked
    // at.
    if (err >= 0 && settings.codec == VideoCodec::H264 && settings.h264Profile != 0) {
        char const* profile = settings.h264Profile == 66 ? "baseline"
                            : settings.h264Profile == 77 ? "main"
                            : settings.h264Profile == 100 ? "high" : nullptr;
        err = profile != nullptr ? av_opt_set(priv, "profile", profile, 0) : AVERROR(EINVAL);
    }
    // zerolatency gives x265 a single frame thread; frame-threads=0 brings back
    // its automatic count (as libx265 runs without the tune), at the cost of
    // a few frames of delay. Still no B-frames: packets stay in input order.
    if (err >= 0 && settings.codec == VideoCodec::HEVC)
        err = av_opt_set(priv, "x265-params", "log-level=error:bframes=0:frame-threads=0", 0);
    if (err >= 0)
        err = avcodec_open2(m_ctx, codec, nullptr);
    if (err >= 0) {
        // av_frame_get_buffer sizes the planes from these three fields. It picks its own row
        // alignment, so linesize may exceed the width and copies must go by stride.
        m_frame->format = pixFmt;
        m_frame->width = settings.width;
        m_frame->height = settings.height;
        err = av_frame_get_buffer(m_frame, 0);
    }
    // Frees the half-built context, so IsOpen is false after any failed Open.
    if (err < 0)
        Close();
    return err;
}

int LibavVideoEncoder::SendFrame(PictureView const& picture, int64_t time, int64_t duration) {
    if (m_ctx == nullptr || m_draining)
        return AVERROR(EINVAL);
    // The encoder may still hold a reference to the buffer of an earlier frame. This gives m_frame
    // a buffer of its own in that case; writing without it could change a picture not yet encoded.
    int err = av_frame_make_writable(m_frame);
    if (err < 0)
        return err;
    int const w = m_settings.width;
    int const h = m_settings.height;
    int const ch = static_cast<int>(ChromaHeight(h));
    if (picture.planes[0] == nullptr || picture.planes[1] == nullptr ||
        (m_settings.layout != PictureLayout::NV12 && picture.planes[2] == nullptr))
        return AVERROR(EINVAL);
    av_image_copy_plane(m_frame->data[0], m_frame->linesize[0], picture.planes[0], picture.strides[0], w, h);
    switch (m_settings.layout) {
    case PictureLayout::NV12:
        if (m_frame->format == AV_PIX_FMT_NV12) {
            // The width is in bytes: w / 2 interleaved U and V pairs take w bytes.
            av_image_copy_plane(m_frame->data[1], m_frame->linesize[1], picture.planes[1], picture.strides[1], w, ch);
        } else {
            // The libx265 path: each NV12 chroma row U0 V0 U1 V1 is split into U0 U1 and V0 V1.
            for (int y = 0; y < ch; ++y) {
                uint8_t const* src = picture.planes[1] + static_cast<ptrdiff_t>(y) * picture.strides[1];
                uint8_t* u = m_frame->data[1] + static_cast<ptrdiff_t>(y) * m_frame->linesize[1];
                uint8_t* v = m_frame->data[2] + static_cast<ptrdiff_t>(y) * m_frame->linesize[2];
                for (int x = 0; x < w / 2; ++x) {
                    u[x] = src[2 * x];
                    v[x] = src[2 * x + 1];
                }
            }
        }
        break;
    case PictureLayout::I420:
    case PictureLayout::YV12: {
        // Picks the source plane by meaning: I420 gives u = 1, v = 2, and YV12 gives u = 2, v = 1.
        // The destination is U then V in both cases.
        int const u = m_settings.layout == PictureLayout::I420 ? 1 : 2;
        int const v = 3 - u;
        int const cw = (w + 1) / 2;
        av_image_copy_plane(m_frame->data[1], m_frame->linesize[1], picture.planes[u], picture.strides[u], cw, ch);
        av_image_copy_plane(m_frame->data[2], m_frame->linesize[2], picture.planes[v], picture.strides[v], cw, ch);
        break;
    }
    }
    int64_t const pts = m_nextPts;
    m_frame->pts = pts;
    err = avcodec_send_frame(m_ctx, m_frame);
    if (err < 0)
        return err;
    // Counted and recorded only once the frame is accepted, so a refused one (EAGAIN, say) leaves
    // no stale entry and its number is used by the next attempt.
    ++m_nextPts;
    m_times[pts] = Times{time, duration};
    return 0;
}

int LibavVideoEncoder::Drain() {
    if (m_ctx == nullptr)
        return AVERROR(EINVAL);
    if (m_draining)
        return 0;
    // A null frame is libavcodec's end of stream signal. m_draining is set only if it was
    // accepted, so a failed drain can be tried again, while a repeated one returns 0 without
    // signalling twice.
    int const err = avcodec_send_frame(m_ctx, nullptr);
    if (err < 0)
        return err;
    m_draining = true;
    return 0;
}

int LibavVideoEncoder::ReceivePacket(EncodedPacket& packet) {
    if (m_ctx == nullptr)
        return AVERROR(EINVAL);
    int const err = avcodec_receive_packet(m_ctx, m_packet);
    // EAGAIN and EOF take this path too, and `packet` is then unchanged.
    if (err < 0)
        return err;
    NormalizeAnnexB(m_packet->data, static_cast<size_t>(m_packet->size), packet.data);
    packet.key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
    // Looking up by pts rather than taking the oldest entry keeps times right whatever the
    // encoder's delay. Erasing bounds the map to frames still inside the encoder.
    auto const it = m_times.find(m_packet->pts);
    if (it != m_times.end()) {
        packet.time = it->second.time;
        packet.duration = it->second.duration;
        m_times.erase(it);
    } else {
        packet.time = 0;
        packet.duration = 0;
    }
    // The payload was already copied into packet.data, so the encoder's buffer can be released for
    // the next call.
    av_packet_unref(m_packet);
    return 0;
}

} // namespace MFStandIn::Transforms
