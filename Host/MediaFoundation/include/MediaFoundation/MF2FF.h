#pragma once
// Conversions between Media Foundation descriptions and the host's (FFmpeg
// numbered) formats.
#include <Conf/ChannelLayout.h>
#include <Conf/PixelFormat.h>
#include <Conf/SampleFormat.h>

#include <mfobjects.h>

#include <cstdint>

namespace Orvane::Proc::MediaFoundation::MF2FF {

// The packed (interleaved) sample format of `bits` per sample: 8 -> u8,
// 16 -> s16, 32 -> s32, and with isFloat 32 -> flt, 64 -> dbl. Anything else
// (24-bit PCM among them) is SAMPLE_FMT_NONE (-1): unusable.
Conf::SampleFormats FindSampleFormatBits(std::uint32_t bits, bool isFloat);

// The sample format of an audio media type: MFAudioFormat_Float is float, any
// other subtype (PCM, or a compressed one) integer, of its
// MF_MT_AUDIO_BITS_PER_SAMPLE. -1 without bits or for a null type.
Conf::SampleFormats FindSampleFormat(IMFMediaType* type);

// The channel layout of an audio media type: MF_MT_AUDIO_CHANNEL_MASK when
// present and non-zero (the platform's speaker bits are FFmpeg's), else
// FFmpeg's default layout for MF_MT_AUDIO_NUM_CHANNELS (1 mono, 2 stereo,
// 6 5.1 with back speakers, ...). CH_LAYOUT_NONE (0) when neither helps or
// for a null type.
Conf::ChannelLayout FindChannelLayout(IMFMediaType* type);

// The pixel format of an uncompressed video subtype: NV12 -> nv12,
// I420 and IYUV -> yuv420p (yuvj420p with fullRange), YUY2 -> yuyv422,
// UYVY -> uyvy422, P010 -> p010le. Every other subtype (YV12 among them,
// whose plane order FFmpeg has no format for) is PIX_FMT_NONE (-1): unusable.
PixFmt FindPixelFormat(REFGUID subtype, bool fullRange);

// The video subtype that carries a pixel format: the inverse of
// FindPixelFormat (yuv420p gives MFVideoFormat_I420); GUID_NULL when none.
GUID FindVideoSubtype(PixFmt pixelFormat);

// The AVPacket flags of an output sample: AV_PKT_FLAG_KEY when
// MFSampleExtension_CleanPoint is set and not 0. 0 for a null sample.
int GetPacketFlags(IMFSample* sample);

} // namespace Orvane::Proc::MediaFoundation::MF2FF
