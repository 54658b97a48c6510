/*
 * Wraps an IMFMediaType on top of MFAttributes and fills it from a video format. Base and derived
 * class each hold a counted reference to the same object, so values set through the inherited
 * setters land in the media type that m_type points to.
 */
#include <MediaFoundation/MFMediaType.h>

#include "Throw.h"

#include <mfapi.h>

namespace Orvane::Proc::MediaFoundation {

// The base always adds its own reference, since with addRef false the caller hands over just one,
// which m_type takes.
MFMediaType::MFMediaType(IMFMediaType* type, bool addRef)
    : MFAttributes(type, true) {
    if (addRef)
        m_type = type;
    else
        m_type.Attach(type);
}

MFMediaType MFMediaType::Create() {
    Microsoft::WRL::ComPtr<IMFMediaType> type;
    HRESULT const hr = MFCreateMediaType(type.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !type)
        ThrowCodecHr("Cannot create media type", FAILED(hr) ? hr : E_POINTER);
    return MFMediaType(type.Get(), true);
}

MFMediaType MFMediaType::Clone() const {
    MFMediaType copy = Create();
    // A wrapper without a type clones to a new, empty one.
    if (m_type) {
        HRESULT const hr = m_type->CopyAllItems(copy.Get());
        if (FAILED(hr))
            ThrowCodecHr("Cannot copy media type", hr);
    }
    return copy;
}

namespace {

// Pack(1920, 1080) gives 0x0000078000000438.
UINT64 Pack(std::uint64_t high, std::uint64_t low) { return (high << 32) | (low & 0xFFFFFFFFu); }

} // namespace

void MFMediaType::FillAttributes(boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format) {
    if (format)
        FillAttributes(*format);
}

void MFMediaType::FillAttributes(Conf::IFormatCodecVideo const& format) {
    if (!m_type)
        return;
    Conf::FrameInfo const info = format.GetFrameInfo();
    SetInt64(MF_MT_FRAME_SIZE, Pack(format.GetWidth(), format.GetHeight()));

    // The platform keeps rates and ratios as two 32-bit numbers; a rate that
    // does not fit is scaled down, keeping its value as well as it can.
    auto const rate = format.GetFrameRate();
    std::int64_t num = rate.numerator();
    std::int64_t den = rate.denominator();
    // 6000000000/200000000 is halved once to 3000000000/100000000, still 30. A part that reaches
    // 0, or a rate that is not positive, leaves MF_MT_FRAME_RATE untouched.
    while (num > 0xFFFFFFFFll || den > 0xFFFFFFFFll) {
        num /= 2;
        den /= 2;
    }
    if (num > 0 && den > 0)
        SetInt64(MF_MT_FRAME_RATE, Pack(static_cast<std::uint64_t>(num), static_cast<std::uint64_t>(den)));

    // An unknown aspect ratio is written as square pixels.
    if (info.sampleAspectNum > 0 && info.sampleAspectDen > 0)
        SetInt64(MF_MT_PIXEL_ASPECT_RATIO, Pack(static_cast<std::uint64_t>(info.sampleAspectNum),
                                                static_cast<std::uint64_t>(info.sampleAspectDen)));
    else
        SetInt64(MF_MT_PIXEL_ASPECT_RATIO, Pack(1, 1));
    SetInt(MF_MT_INTERLACE_MODE,
           info.interlaced ? MFVideoInterlace_MixedInterlaceOrProgressive : MFVideoInterlace_Progressive);
}

} // namespace Orvane::Proc::MediaFoundation
