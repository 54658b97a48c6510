#pragma once
// The libavcodec handles both encoding cores work with.

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace MFStandIn::Transforms {

// Finds the encoder `name` and allocates its context, a frame and a packet.
// On failure (AVERROR_ENCODER_NOT_FOUND, AVERROR(ENOMEM)) nothing is left
// allocated.
int AllocateEncoder(char const* name, AVCodec const*& codec, AVCodecContext*& ctx, AVFrame*& frame,
                    AVPacket*& packet);
// Frees what AllocateEncoder gave (any of them may be null) and nulls them.
void FreeEncoder(AVCodecContext*& ctx, AVFrame*& frame, AVPacket*& packet);

} // namespace MFStandIn::Transforms
