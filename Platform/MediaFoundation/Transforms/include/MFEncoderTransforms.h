#pragma once
// The system's encoder transforms of the stand-in platform, encoding over
// libavcodec. Installing them is the host process's job (tests and tools call
// RegisterSystemEncoderTransforms); the plug-in only finds them through
// MFTEnumEx.
//
//   class id                               category                 flags                 in -> out
//   CLSID_StandInH264EncoderMFT            MFT_CATEGORY_VIDEO_ENCODER sync               NV12, IYUV, I420 -> H264
//   CLSID_StandInHEVCEncoderMFT            MFT_CATEGORY_VIDEO_ENCODER sync               YV12, NV12, IYUV, I420 -> HEVC
//   CLSID_StandInH264AsyncEncoderMFT       MFT_CATEGORY_VIDEO_ENCODER hardware (async)   NV12, IYUV, I420 -> H264
//   CLSID_StandInHEVCAsyncEncoderMFT       MFT_CATEGORY_VIDEO_ENCODER hardware (async)   YV12, NV12, IYUV, I420 -> HEVC
//   CLSID_StandInAACEncoderMFT             MFT_CATEGORY_AUDIO_ENCODER sync               PCM -> AAC
//
// The behaviour of each transform (types, orders, delays, messages) is
// described with its class: VideoEncoderTransform.h and AacEncoderTransform.h.

#include <MFStandIn.h>

namespace MFStandIn {

DEFINE_GUID(CLSID_StandInH264EncoderMFT, 0x5a1e0c01, 0x7d3b, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);
DEFINE_GUID(CLSID_StandInHEVCEncoderMFT, 0x5a1e0c02, 0x7d3b, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);
DEFINE_GUID(CLSID_StandInH264AsyncEncoderMFT, 0x5a1e0c03, 0x7d3b, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26,
            0x40);
DEFINE_GUID(CLSID_StandInHEVCAsyncEncoderMFT, 0x5a1e0c04, 0x7d3b, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26,
            0x40);
DEFINE_GUID(CLSID_StandInAACEncoderMFT, 0x5a1e0c05, 0x7d3b, 0x4c2e, 0x9f, 0x41, 0x0b, 0x26, 0x4e, 0x11, 0x26, 0x40);

// Adds the five transforms to the registry (or puts them back as they were
// when registered before); calling it again changes nothing.
void RegisterSystemEncoderTransforms();
// Takes them out again.
void UnregisterSystemEncoderTransforms();

// Creates one of the transforms directly, as its class factory does.
HRESULT CreateSystemEncoderTransform(REFCLSID clsid, REFIID riid, void** ppv);

} // namespace MFStandIn
