#pragma once
// libx264 or libx265 through libavcodec, opened with the settings the stand-in
// encoder transforms use (preset veryfast, tune zerolatency, no B-frames, x265
// with its automatic frame threads), for benchmarks that compare a path
// against the encoder called directly.
// The caller fills Frame() and sends it; packets are counted, not kept.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdint>

namespace Bench {

struct DirectVideoSettings {
    bool hevc = false;
    int width = 0;
    int height = 0;
    int fps = 25;
    std::int64_t bitrate = 0;
    int gop = 0;  // 0: the codec's default
    AVPixelFormat pixelFormat = AV_PIX_FMT_NV12;
};

class DirectVideoEncoder {
public:
    explicit DirectVideoEncoder(DirectVideoSettings const& s) {
        AVCodec const* enc = avcodec_find_encoder_by_name(s.hevc ? "libx265" : "libx264");
        m_ctx = avcodec_alloc_context3(enc);
        m_ctx->width = s.width;
        m_ctx->height = s.height;
        m_ctx->pix_fmt = s.pixelFormat;
        m_ctx->time_base = {1, s.fps};
        m_ctx->framerate = {s.fps, 1};
        m_ctx->bit_rate = s.bitrate;
        m_ctx->max_b_frames = 0;
        if (s.gop > 0)
            m_ctx->gop_size = s.gop;
        // x265 runs its own thread pool, as in the transforms.
        if (!s.hevc)
            m_ctx->thread_count = 0;
        av_opt_set(m_ctx->priv_data, "preset", "veryfast", 0);
        av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
        if (s.hevc)
            av_opt_set(m_ctx->priv_data, "x265-params", "log-level=error:bframes=0:frame-threads=0", 0);
        m_ok = avcodec_open2(m_ctx, enc, nullptr) >= 0;
        m_frame = av_frame_alloc();
        m_frame->format = s.pixelFormat;
        m_frame->width = s.width;
        m_frame->height = s.height;
        av_frame_get_buffer(m_frame, 0);
        m_packet = av_packet_alloc();
    }
    ~DirectVideoEncoder() {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_ctx);
    }
    DirectVideoEncoder(DirectVideoEncoder const&) = delete;
    DirectVideoEncoder& operator=(DirectVideoEncoder const&) = delete;

    bool IsOpen() const { return m_ok; }
    // The picture to fill before Send; writable.
    AVFrame* Frame() {
        av_frame_make_writable(m_frame);
        return m_frame;
    }
    // Encodes the filled picture as frame n and takes the packets ready.
    bool Send(std::int64_t n) {
        m_frame->pts = n;
        return SendAndReceive(m_frame);
    }
    // Ends the stream and takes every packet left.
    bool Flush() { return SendAndReceive(nullptr); }

    std::int64_t Bytes() const { return m_bytes; }
    std::int64_t Packets() const { return m_packets; }

private:
    bool SendAndReceive(AVFrame const* frame) {
        if (avcodec_send_frame(m_ctx, frame) < 0)
            return false;
        while (avcodec_receive_packet(m_ctx, m_packet) == 0) {
            m_bytes += m_packet->size;
            ++m_packets;
            av_packet_unref(m_packet);
        }
        return true;
    }

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_ok = false;
    std::int64_t m_bytes = 0;
    std::int64_t m_packets = 0;
};

} // namespace Bench
