/*
 * Puts the video and audio encoders into the transform registry, takes them out again, and creates
 * one directly from its class id. A registry entry pairs the type lists that describe the encoder
 * with a factory closure calling the transform's own Create. The same five class ids appear in
 * creation, registration and removal, so a new encoder has to be added to all three.
 */
#include <MFEncoderTransforms.h>

#include "Platform/MediaFoundation/Transforms/AacEncoderTransform.h"
#include "Platform/MediaFoundation/Transforms/VideoEncoderTransform.h"

namespace MFStandIn {

using Transforms::AacEncoderTransform;
using Transforms::VideoCodec;
using Transforms::VideoEncoderTransform;

namespace {

// Built from the list the transform itself checks input types against, so a registered subtype is
// one it also accepts: three entries for H.264, four for HEVC, which adds YV12.
std::vector<MFT_REGISTER_TYPE_INFO> VideoInputs(VideoCodec codec) {
    std::vector<MFT_REGISTER_TYPE_INFO> out;
    for (GUID const& subtype : VideoEncoderTransform::InputSubtypes(codec))
        out.push_back({MFMediaType_Video, subtype});
    return out;
}

TransformRegistration Video(CLSID const& clsid, wchar_t const* name, VideoCodec codec, bool async) {
    TransformRegistration r;
    r.clsid = clsid;
    r.friendlyName = name;
    r.category = MFT_CATEGORY_VIDEO_ENCODER;
    // The flag tells the two forms apart for enumeration: the asynchronous one goes under
    // hardware. The casts give both arms one type.
    r.flags = async ? UINT32(MFT_ENUM_FLAG_HARDWARE) : UINT32(MFT_ENUM_FLAG_SYNCMFT);
    r.inputTypes = VideoInputs(codec);
    r.outputTypes = {{MFMediaType_Video, VideoEncoderTransform::OutputSubtype(codec)}};
    // Captured by value, because the factory is kept in the registration and runs after this call
    // has returned.
    r.factory = [codec, async](REFIID riid, void** ppv) { return VideoEncoderTransform::Create(codec, async, riid, ppv); };
    return r;
}

} // namespace

HRESULT CreateSystemEncoderTransform(REFCLSID clsid, REFIID riid, void** ppv) {
    if (clsid == CLSID_StandInH264EncoderMFT)
        return VideoEncoderTransform::Create(VideoCodec::H264, false, riid, ppv);
    if (clsid == CLSID_StandInHEVCEncoderMFT)
        return VideoEncoderTransform::Create(VideoCodec::HEVC, false, riid, ppv);
    if (clsid == CLSID_StandInH264AsyncEncoderMFT)
        return VideoEncoderTransform::Create(VideoCodec::H264, true, riid, ppv);
    if (clsid == CLSID_StandInHEVCAsyncEncoderMFT)
        return VideoEncoderTransform::Create(VideoCodec::HEVC, true, riid, ppv);
    if (clsid == CLSID_StandInAACEncoderMFT)
        return AacEncoderTransform::Create(riid, ppv);
    // An unknown class id reaches no Create, so the result is cleared here; a null ppv still
    // answers E_INVALIDARG.
    if (ppv != nullptr)
        *ppv = nullptr;
    return E_INVALIDARG;
}

void RegisterSystemEncoderTransforms() {
    RegisterTransform(Video(CLSID_StandInH264EncoderMFT, L"H.264 Video Encoder (libx264)", VideoCodec::H264, false));
    RegisterTransform(Video(CLSID_StandInHEVCEncoderMFT, L"HEVC Video Encoder (libx265)", VideoCodec::HEVC, false));
    RegisterTransform(Video(CLSID_StandInH264AsyncEncoderMFT, L"H.264 Video Encoder, asynchronous (libx264)",
                            VideoCodec::H264, true));
    RegisterTransform(Video(CLSID_StandInHEVCAsyncEncoderMFT, L"HEVC Video Encoder, asynchronous (libx265)",
                            VideoCodec::HEVC, true));
    TransformRegistration aac;
    aac.clsid = CLSID_StandInAACEncoderMFT;
    aac.friendlyName = L"AAC Audio Encoder (libavcodec)";
    aac.category = MFT_CATEGORY_AUDIO_ENCODER;
    aac.flags = MFT_ENUM_FLAG_SYNCMFT;
    aac.inputTypes = {{MFMediaType_Audio, MFAudioFormat_PCM}};
    aac.outputTypes = {{MFMediaType_Audio, MFAudioFormat_AAC}};
    aac.factory = [](REFIID riid, void** ppv) { return AacEncoderTransform::Create(riid, ppv); };
    RegisterTransform(std::move(aac));
}

void UnregisterSystemEncoderTransforms() {
    for (CLSID const* clsid : {&CLSID_StandInH264EncoderMFT, &CLSID_StandInHEVCEncoderMFT,
                               &CLSID_StandInH264AsyncEncoderMFT, &CLSID_StandInHEVCAsyncEncoderMFT,
                               &CLSID_StandInAACEncoderMFT})
        UnregisterTransform(*clsid);
}

} // namespace MFStandIn
