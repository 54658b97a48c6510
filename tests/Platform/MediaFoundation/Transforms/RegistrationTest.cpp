// The encoder transforms are found by enumeration and made by activation and
// by class id.

#include "MFTestUtil.h"

#include <objbase.h>

#include <gtest/gtest.h>

using namespace TransformTests;

namespace {

struct Found {
    CLSID clsid;
    UINT32 flags;
};

// Lists the transforms that produce the given type and also activates each one, so a registered
// class that cannot be created fails the test here. Any input type matches, since the input filter
// is null. A failed enumeration returns the same empty list as no match. The flags name the
// synchronous, asynchronous and hardware kinds, because a kind left out would not be returned.
std::vector<Found> Enumerate(GUID const& category, GUID const& major, GUID const& subtype) {
    MFT_REGISTER_TYPE_INFO output{major, subtype};
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    std::vector<Found> found;
    if (FAILED(MFTEnumEx(category, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE, nullptr,
                         &output, &activates, &count)))
        return found;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IMFActivate> activate;
        // Attach takes over the reference that MFTEnumEx returned, so each object is released at
        // the end of its round. After the loop just the array itself is left to free.
        activate.Attach(activates[i]);
        Found f{};
        activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &f.clsid);
        f.flags = MFGetAttributeUINT32(activate.Get(), MF_TRANSFORM_FLAGS_Attribute, 0);
        ComPtr<IMFTransform> t;
        EXPECT_EQ(activate->ActivateObject(IID_PPV_ARGS(t.ReleaseAndGetAddressOf())), S_OK);
        EXPECT_TRUE(t);
        activate->ShutdownObject();
        found.push_back(f);
    }
    CoTaskMemFree(activates);
    return found;
}

// Tells presence, not number. Duplicates are caught by the size checks in the test.
bool Has(std::vector<Found> const& list, CLSID const& clsid) {
    for (auto const& f : list)
        if (f.clsid == clsid)
            return true;
    return false;
}

// The exact counts and the lookups work together. Each video codec must yield 2 entries, the
// synchronous and the asynchronous class; if the second registration call added entries again, the
// count would exceed 2. The counts also require that no other encoder matches the same type.
TEST(EncoderRegistration, EnumerationFindsEveryTransformOnce) {
    MFStandIn::RegisterSystemEncoderTransforms();
    MFStandIn::RegisterSystemEncoderTransforms(); // idempotent

    auto const h264 = Enumerate(MFT_CATEGORY_VIDEO_ENCODER, MFMediaType_Video, MFVideoFormat_H264);
    auto const hevc = Enumerate(MFT_CATEGORY_VIDEO_ENCODER, MFMediaType_Video, MFVideoFormat_HEVC);
    auto const aac = Enumerate(MFT_CATEGORY_AUDIO_ENCODER, MFMediaType_Audio, MFAudioFormat_AAC);
    EXPECT_EQ(h264.size(), 2u);
    EXPECT_EQ(hevc.size(), 2u);
    EXPECT_EQ(aac.size(), 1u);
    EXPECT_TRUE(Has(h264, MFStandIn::CLSID_StandInH264EncoderMFT));
    EXPECT_TRUE(Has(h264, MFStandIn::CLSID_StandInH264AsyncEncoderMFT));
    EXPECT_TRUE(Has(hevc, MFStandIn::CLSID_StandInHEVCEncoderMFT));
    EXPECT_TRUE(Has(hevc, MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT));
    EXPECT_TRUE(Has(aac, MFStandIn::CLSID_StandInAACEncoderMFT));

    // The asynchronous ones are the hardware kind and say so themselves.
    ComPtr<IMFTransform> t;
    // Creates the class directly by its id, without the activation object that Enumerate goes
    // through.
    ASSERT_EQ(CoCreateInstance(MFStandIn::CLSID_StandInHEVCAsyncEncoderMFT, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IMFAttributes> attrs;
    ASSERT_EQ(t->GetAttributes(attrs.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(MFGetAttributeUINT32(attrs.Get(), MF_TRANSFORM_ASYNC, 0), 1u);

    // Takes the registration back, which a new enumeration of the AAC encoders, one entry before,
    // must show as an empty list.
    MFStandIn::UnregisterSystemEncoderTransforms();
    EXPECT_TRUE(Enumerate(MFT_CATEGORY_AUDIO_ENCODER, MFMediaType_Audio, MFAudioFormat_AAC).empty());
}

} // namespace
