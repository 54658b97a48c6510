/*
 * Checks how encoder transforms are listed, filtered and turned back into activation objects. The
 * fixture fills the MFStandIn registry with a fixed set of transforms; GetEncoderInfoList reads it
 * through the white and black lists set by RegisterEncoders, and GetActivateObject looks a listed
 * entry up again. Registry and filter lists outlive a single test, so the fixture resets both
 * before and after each one. The expected orders depend partly on the order of registration in
 * SetUp, so a transform added there can shift results in several tests.
 */
#include <MediaFoundation/MFEncoders.h>
#include <MediaFoundation/MFException.h>

#include "OfferingTransform.h"

#include <MFStandIn.h>

#include <mfapi.h>
#include <mferror.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MF = Orvane::Proc::MediaFoundation;
using Microsoft::WRL::ComPtr;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;
using Orvane::MediaType;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Only the first field varies with n, so different numbers give different class ids that stay the
// same from run to run.
CLSID MakeClsid(unsigned n) { return {0x7a3e0000u + n, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa}}; }

CLSID const kSyncH264 = MakeClsid(1);
CLSID const kHardwareHevc = MakeClsid(2);
CLSID const kAac = MakeClsid(3);
CLSID const kMp3 = MakeClsid(4);
CLSID const kDecoder = MakeClsid(5);
CLSID const kBoth = MakeClsid(6);
CLSID const kAsyncH264 = MakeClsid(7);

// Builds one registry entry whose output types all share a single major type. Nothing is
// registered until the caller passes the result to RegisterTransform.
MFStandIn::TransformRegistration Registration(CLSID clsid, std::wstring name, GUID category, UINT32 flags,
                                              std::vector<GUID> outputs) {
    MFStandIn::TransformRegistration r;
    r.clsid = clsid;
    r.friendlyName = std::move(name);
    r.category = category;
    r.flags = flags;
    // Every category other than the audio encoder one counts as video here, which also covers the
    // decoder entry.
    GUID const major = IsEqualGUID(category, MFT_CATEGORY_AUDIO_ENCODER) ? MFMediaType_Audio : MFMediaType_Video;
    for (GUID const& subtype : outputs)
        r.outputTypes.push_back({major, subtype});
    r.factory = MFStandIn::FactoryOf<TestSupport::OfferingTransform>();
    return r;
}

class EncodersTest : public ::testing::Test {
protected:
    // Resets first, then registers a mix that gives each listing rule something to act on: a
    // decoder, a codec that is not served, a transform with two codecs, and synchronous,
    // asynchronous and hardware entries.
    void SetUp() override {
        MFStandIn::ClearTransforms();
        // Two empty lists mean no filtering, so a test that sets no lists sees every served
        // encoder.
        MF2FF::RegisterEncoders({}, {});
        using MFStandIn::RegisterTransform;
        RegisterTransform(Registration(kSyncH264, L"Sync H264 Encoder", MFT_CATEGORY_VIDEO_ENCODER,
                                       MFT_ENUM_FLAG_SYNCMFT, {MFVideoFormat_H264}));
        RegisterTransform(Registration(kAac, L"AAC Encoder", MFT_CATEGORY_AUDIO_ENCODER, MFT_ENUM_FLAG_SYNCMFT,
                                       {MFAudioFormat_AAC}));
        // MP3 is a real audio encoder entry, but its codec is not served, so it must be missing
        // from the audio list.
        RegisterTransform(Registration(kMp3, L"MP3 Encoder", MFT_CATEGORY_AUDIO_ENCODER, MFT_ENUM_FLAG_SYNCMFT,
                                       {MFAudioFormat_MP3}));
        RegisterTransform(Registration(kDecoder, L"H264 Decoder", MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT,
                                       {MFVideoFormat_NV12}));
        // HEVC comes before H264 in these outputs, while the listing puts h264 first. The codec
        // order therefore cannot come from the transform's own output order.
        RegisterTransform(Registration(kBoth, L"Both Encoder", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT,
                                       {MFVideoFormat_HEVC, MFVideoFormat_H264}));
        RegisterTransform(Registration(kAsyncH264, L"Async H264 Encoder", MFT_CATEGORY_VIDEO_ENCODER,
                                       MFT_ENUM_FLAG_ASYNCMFT, {MFVideoFormat_H264}));
        // Registered last but expected ahead of Both Encoder under hevc, which shows that hardware
        // goes first whatever the order of registration.
        RegisterTransform(Registration(kHardwareHevc, L"Hardware HEVC Encoder", MFT_CATEGORY_VIDEO_ENCODER,
                                       MFT_ENUM_FLAG_HARDWARE, {MFVideoFormat_HEVC}));
    }
    void TearDown() override {
        MFStandIn::ClearTransforms();
        MF2FF::RegisterEncoders({}, {});
    }

    // Gives each entry as codec id, colon, friendly name, in list order. The matchers used on the
    // result compare order as well as content.
    static std::vector<std::string> Names(MediaType type) {
        std::vector<std::string> names;
        for (MF2FF::EncoderInfo const& info : MF2FF::GetEncoderInfoList(type))
            names.push_back(info.GetCodecID() + ":" + info.GetName());
        return names;
    }
};

} // namespace

TEST_F(EncodersTest, ListsServedEncodersCodecByCodec) {
    // Codec by codec, each in the platform's order (hardware first); decoders
    // and codecs the wrapper does not serve are left out; a transform serving
    // two codecs appears under each.
    EXPECT_THAT(Names(MediaType::Video),
                ElementsAre("h264:Sync H264 Encoder", "h264:Both Encoder", "h264:Async H264 Encoder",
                            "hevc:Hardware HEVC Encoder", "hevc:Both Encoder"));
    EXPECT_THAT(Names(MediaType::Audio), ElementsAre("aac:AAC Encoder"));
    EXPECT_THAT(Names(MediaType::Subtitle), IsEmpty());

    // The names alone do not show class id, flags or subtype, so the same list is now checked
    // field by field.
    std::vector<MF2FF::EncoderInfo> const video = MF2FF::GetEncoderInfoList(MediaType::Video);
    // This must stop the test on a mismatch, because the loop below uses the list's size to index
    // the expected table.
    ASSERT_EQ(video.size(), 5u);
    struct Expect {
        CLSID clsid;
        std::uint8_t flags;
        GUID subtype;
    };
    // The hardware entry is expected to carry the async flag too, although it was registered with
    // the hardware flag alone. Both Encoder appears twice with the same class id, and only the
    // subtype tells the two entries apart.
    Expect const expected[] = {
        {kSyncH264, 0, MFVideoFormat_H264},
        {kBoth, 0, MFVideoFormat_H264},
        {kAsyncH264, MF2FF::EncoderInfo::FLAG_ASYNC, MFVideoFormat_H264},
        {kHardwareHevc, MF2FF::EncoderInfo::FLAG_ASYNC | MF2FF::EncoderInfo::FLAG_HARDWARE, MFVideoFormat_HEVC},
        {kBoth, 0, MFVideoFormat_HEVC},
    };
    for (std::size_t i = 0; i < video.size(); ++i) {
        EXPECT_TRUE(IsEqualGUID(video[i].GetClassID(), expected[i].clsid)) << i;
        EXPECT_EQ(video[i].GetFlags(), expected[i].flags) << i;
        EXPECT_TRUE(IsEqualGUID(video[i].GetOutputSubtype(), expected[i].subtype)) << i;
        EXPECT_EQ(video[i].GetMediaType(), MediaType::Video);
    }
}

TEST_F(EncodersTest, WhiteAndBlackListsFilterByNameOrCodecId) {
    // The possible lists hold codec ids only. They ignore the white list and shrink only when a
    // codec id itself is black-listed: black-listing Both Encoder leaves h264 and hevc possible,
    // while black-listing h264 leaves just hevc.
    struct Case {
        std::vector<std::string> white, black;
        std::vector<std::string> video, audio, possibleVideo, possibleAudio;
    };
    Case const cases[] = {
        {{}, {}, {"h264:Sync H264 Encoder", "h264:Both Encoder", "h264:Async H264 Encoder",
                  "hevc:Hardware HEVC Encoder", "hevc:Both Encoder"},
         {"aac:AAC Encoder"}, {"h264", "hevc"}, {"aac"}},
        // A codec id names every transform of that codec, case ignored.
        {{"HEVC"}, {}, {"hevc:Hardware HEVC Encoder", "hevc:Both Encoder"}, {}, {"h264", "hevc"}, {"aac"}},
        // A friendly name names one transform, under every codec it serves.
        {{"both encoder", "AAC Encoder"}, {}, {"h264:Both Encoder", "hevc:Both Encoder"}, {"aac:AAC Encoder"},
         {"h264", "hevc"}, {"aac"}},
        // The black list wins over the white list.
        {{"h264"}, {"Async H264 Encoder", "Both Encoder"}, {"h264:Sync H264 Encoder"}, {}, {"h264", "hevc"}, {"aac"}},
        {{}, {"h264", "aac"}, {"hevc:Hardware HEVC Encoder", "hevc:Both Encoder"}, {}, {"hevc"}, {}},
        // Blank entries and names of nothing installed change nothing.
        {{"", "  "}, {"No Such Encoder"}, {"h264:Sync H264 Encoder", "h264:Both Encoder", "h264:Async H264 Encoder",
                                           "hevc:Hardware HEVC Encoder", "hevc:Both Encoder"},
         {"aac:AAC Encoder"}, {"h264", "hevc"}, {"aac"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.white) + " / " + ::testing::PrintToString(c.black));
        // Each call replaces both lists instead of adding to them. The last case relies on this:
        // it expects everything, right after a case that black-listed h264 and aac.
        MF2FF::RegisterEncoders(c.white, c.black);
        EXPECT_THAT(Names(MediaType::Video), ElementsAreArray(c.video));
        // A white list covers audio and video together, so one that names only HEVC leaves no
        // audio encoder at all.
        EXPECT_THAT(Names(MediaType::Audio), ElementsAreArray(c.audio));
        EXPECT_THAT(MF2FF::GetPossibleEncoders(MediaType::Video), ElementsAreArray(c.possibleVideo));
        EXPECT_THAT(MF2FF::GetPossibleEncoders(MediaType::Audio), ElementsAreArray(c.possibleAudio));
    }
}

TEST_F(EncodersTest, PossibleEncodersDoNotDependOnWhatIsInstalled) {
    // With an empty registry the encoder list is empty, while the possible codec ids stay the
    // same.
    MFStandIn::ClearTransforms();
    EXPECT_THAT(Names(MediaType::Video), IsEmpty());
    EXPECT_THAT(MF2FF::GetPossibleEncoders(MediaType::Video), ElementsAre("h264", "hevc"));
    EXPECT_THAT(MF2FF::GetPossibleEncoders(MediaType::Audio), ElementsAre("aac"));
}

TEST_F(EncodersTest, EveryActivateObjectIsFreshAndIndependent) {
    std::vector<MF2FF::EncoderInfo> const audio = MF2FF::GetEncoderInfoList(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    // The copy has to work on its own, since everything below goes through it and not through the
    // list entry.
    MF2FF::EncoderInfo const copy = audio[0];  // as a creator keeps it

    ComPtr<IMFActivate> first = copy.GetActivateObject();
    ComPtr<IMFActivate> second = copy.GetActivateObject();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first.Get(), second.Get());

    ComPtr<IMFTransform> a, b;
    ASSERT_TRUE(SUCCEEDED(first->ActivateObject(IID_PPV_ARGS(a.ReleaseAndGetAddressOf()))));
    ASSERT_TRUE(SUCCEEDED(second->ActivateObject(IID_PPV_ARGS(b.ReleaseAndGetAddressOf()))));
    EXPECT_NE(a.Get(), b.Get());
    // Shutting one down leaves the other's transform alone.
    first->ShutdownObject();
    // An activation object keeps the transform it created and returns it again until it is shut
    // down, so a second call on the same object must give b.
    ComPtr<IMFTransform> again;
    ASSERT_TRUE(SUCCEEDED(second->ActivateObject(IID_PPV_ARGS(again.ReleaseAndGetAddressOf()))));
    EXPECT_EQ(again.Get(), b.Get());
    // Three ActivateObject calls succeeded but only two created a transform; the third returned
    // the one already held.
    EXPECT_EQ(MFStandIn::GetTransformStatistics(kAac).activations, 2);
    second->ShutdownObject();
}

TEST_F(EncodersTest, ActivateObjectFindsTheSameTransform) {
    for (MF2FF::EncoderInfo const& info : MF2FF::GetEncoderInfoList(MediaType::Video)) {
        ComPtr<IMFActivate> activate = info.GetActivateObject();
        // Starting from the null id means that a value left unwritten cannot match a listed
        // transform.
        CLSID clsid = GUID_NULL;
        ASSERT_TRUE(SUCCEEDED(activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)));
        EXPECT_TRUE(IsEqualGUID(clsid, info.GetClassID())) << info.GetName();
    }
}

TEST_F(EncodersTest, TransformWithoutClassIdIsFoundByName) {
    // Added after SetUp, so it follows the AAC Encoder and ends up at index 1. With a null class
    // id, the friendly name is what tells it apart from the other AAC entry.
    MFStandIn::RegisterTransform(Registration(GUID_NULL, L"Nameless AAC", MFT_CATEGORY_AUDIO_ENCODER,
                                              MFT_ENUM_FLAG_SYNCMFT, {MFAudioFormat_AAC}));
    std::vector<MF2FF::EncoderInfo> const audio = MF2FF::GetEncoderInfoList(MediaType::Audio);
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_TRUE(IsEqualGUID(audio[1].GetClassID(), GUID_NULL));
    ComPtr<IMFActivate> activate = audio[1].GetActivateObject();
    WCHAR name[64] = {};
    ASSERT_TRUE(SUCCEEDED(activate->GetString(MFT_FRIENDLY_NAME_Attribute, name, 64, nullptr)));
    EXPECT_EQ(std::wstring(name), L"Nameless AAC");
}

TEST_F(EncodersTest, ActivateObjectOfAnUnregisteredTransformThrows) {
    std::vector<MF2FF::EncoderInfo> const audio = MF2FF::GetEncoderInfoList(MediaType::Audio);
    ASSERT_EQ(audio.size(), 1u);
    // Removed after listing, so the entry still holds its details but the new lookup finds
    // nothing.
    MFStandIn::UnregisterTransform(kAac);
    // Caught by hand instead of with EXPECT_THROW, because the details attached to the exception
    // are checked as well.
    try {
        audio[0].GetActivateObject();
        FAIL() << "no exception";
    } catch (MF::CodecException const& e) {
        // The HRESULT must be attached even though the failure is a search without a match.
        EXPECT_NE(boost::get_error_info<MF::HResultInfo>(e), nullptr);
        std::string const* text = boost::get_error_info<Orvane::DescriptionInfo>(e);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, "Cannot find encoder transform");
    }
    // A default-constructed entry describes no transform and must fail with the same exception
    // type.
    EXPECT_THROW(MF2FF::EncoderInfo().GetActivateObject(), MF::CodecException);
}
