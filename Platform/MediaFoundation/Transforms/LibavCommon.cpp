/*
 * Allocates and frees the codec context, frame and packet as one set, so an encoder holds either
 * all three or none.
 */
#include "Platform/MediaFoundation/Transforms/LibavCommon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace MFStandIn::Transforms {

int AllocateEncoder(char const* name, AVCodec const*& codec, AVCodecContext*& ctx, AVFrame*& frame,
                    AVPacket*& packet) {
    codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr)
        return AVERROR_ENCODER_NOT_FOUND;
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    // One check covers all three allocations, because libav's free functions accept null. The
    // codec descriptor is static and is never freed.
    if (ctx == nullptr || frame == nullptr || packet == nullptr) {
        FreeEncoder(ctx, frame, packet);
        return AVERROR(ENOMEM);
    }
    return 0;
}

void FreeEncoder(AVCodecContext*& ctx, AVFrame*& frame, AVPacket*& packet) {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

} // namespace MFStandIn::Transforms
