/*
 * Checks how transforms are registered, listed by MFTEnumEx, activated, and created by class id.
 * The fixture fills a shared registration table with five entries before each test and clears it
 * afterwards. A small number stands for a transform throughout: ClsidNo turns it into a class id,
 * and Enumerate turns the listed ids back into numbers, so expectations read as short lists.
 * Instances are reached by two routes, activation objects and CoCreateInstance, and the statistics
 * count them separately.
 */
#include <MFStandIn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using Microsoft::WRL::ComPtr;

namespace {

// A transform that does nothing: only its identity matters here.
using NullTransform = MFStandIn::TransformStub;

// Just the first field varies, so distinct numbers give distinct ids: 2 becomes 0xC1500002.
// Enumerate subtracts the same base to get 2 back, so the two places must change together.
CLSID ClsidNo(uint32_t n) { return CLSID{0xC1500000u + n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}; }

// Both type lists get one entry with the same major type. It defaults to video, so an audio
// registration has to pass its own.
MFStandIn::TransformRegistration Transform(uint32_t n, GUID const& category, UINT32 flags, GUID const& inSubtype,
                                           GUID const& outSubtype, GUID const& major = MFMediaType_Video) {
    MFStandIn::TransformRegistration r;
    r.clsid = ClsidNo(n);
    r.friendlyName = L"Encoder " + std::to_wstring(n);
    r.category = category;
    r.flags = flags;
    r.inputTypes = {{major, inSubtype}};
    r.outputTypes = {{major, outSubtype}};
    r.factory = MFStandIn::FactoryOf<NullTransform>();
    return r;
}

// The expected lists in the tests depend on the flags, subtypes and order registered here, so a
// change in SetUp means tracing those lists again.
class Registry : public testing::Test {
protected:
    void SetUp() override {
        // Entries left over from elsewhere would show up in the exact lists, so the table is
        // emptied first.
        MFStandIn::ClearTransforms();
        MFStandIn::RegisterTransform(Transform(1, MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT,
                                               MFVideoFormat_NV12, MFVideoFormat_H264));
        // The one hardware entry. It also carries the asynchronous flag, which lets the tests show
        // that asking for asynchronous transforms alone does not list it.
        MFStandIn::RegisterTransform(Transform(2, MFT_CATEGORY_VIDEO_ENCODER,
                                               MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE, MFVideoFormat_NV12,
                                               MFVideoFormat_HEVC));
        MFStandIn::RegisterTransform(Transform(3, MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ASYNCMFT,
                                               MFVideoFormat_I420, MFVideoFormat_H264));
        MFStandIn::RegisterTransform(Transform(4, MFT_CATEGORY_AUDIO_ENCODER, MFT_ENUM_FLAG_SYNCMFT,
                                               MFAudioFormat_PCM, MFAudioFormat_AAC, MFMediaType_Audio));
        // Matches number 1 in kind and types except for the field-of-use flag, so a list with 1
        // but without 5 shows that flag at work.
        MFStandIn::RegisterTransform(Transform(5, MFT_CATEGORY_VIDEO_ENCODER,
                                               MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_FIELDOFUSE, MFVideoFormat_NV12,
                                               MFVideoFormat_H264));
    }
    // The table outlives the fixture object, so entries would otherwise remain for whatever test
    // runs next.
    void TearDown() override { MFStandIn::ClearTransforms(); }

    // The class ids MFTEnumEx lists, in its order; releases what it got.
    static std::vector<uint32_t> Enumerate(GUID const& category, UINT32 flags, MFT_REGISTER_TYPE_INFO const* in,
                                           MFT_REGISTER_TYPE_INFO const* out) {
        IMFActivate** array = nullptr;
        // Starts at a wrong value so that a count of 0 has to be written by the call.
        UINT32 count = 99;
        EXPECT_EQ(MFTEnumEx(category, flags, in, out, &array, &count), S_OK);
        std::vector<uint32_t> found;
        for (UINT32 i = 0; i < count; ++i) {
            ComPtr<IMFActivate> activate;
            // The array's reference passes to the ComPtr, which releases it at the end of each
            // pass.
            activate.Attach(array[i]);
            GUID clsid{};
            activate->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid);
            found.push_back(clsid.Data1 - 0xC1500000u);
        }
        // Frees the array alone, not the objects in it, so it must follow the loop that takes them
        // over.
        CoTaskMemFree(array);
        // No match must give a null array, not an allocated one of length zero.
        if (count == 0) {
            EXPECT_EQ(array, nullptr);
        }
        return found;
    }
};

TEST_F(Registry, EnumerationFiltersByCategoryKindAndTypes) {
    MFT_REGISTER_TYPE_INFO const h264{MFMediaType_Video, MFVideoFormat_H264};
    MFT_REGISTER_TYPE_INFO const anyVideo{MFMediaType_Video, GUID_NULL};
    MFT_REGISTER_TYPE_INFO const nv12{MFMediaType_Video, MFVideoFormat_NV12};
    MFT_REGISTER_TYPE_INFO const aac{MFMediaType_Audio, MFAudioFormat_AAC};
    // A null in or out leaves that side unrestricted; what is printed when a row fails.
    struct Case {
        char const* what;
        GUID category;
        UINT32 flags;
        MFT_REGISTER_TYPE_INFO const* in;
        MFT_REGISTER_TYPE_INFO const* out;
        std::vector<uint32_t> expected;
    };
    // Some rows traced: flags 0 finds 1 but not 5, which is synchronous yet limited to a field of
    // use. Sorting moves hardware entry 2 to the front and leaves 1, 3, 5 in their order. NV12 in
    // with H264 out keeps 1 and 5, because 2 produces HEVC and 3 takes I420.
    Case const cases[] = {
        {"flags 0 means synchronous", MFT_CATEGORY_VIDEO_ENCODER, 0, nullptr, nullptr, {1}},
        {"all kinds, registration order", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, nullptr,
         {1, 2, 3, 5}},
        {"hardware first when sorted", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL | MFT_ENUM_FLAG_SORTANDFILTER,
         nullptr, nullptr, {2, 1, 3, 5}},
        {"field of use needs its flag", MFT_CATEGORY_VIDEO_ENCODER,
         MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE, nullptr, nullptr, {1, 2, 3}},
        {"asynchronous software only", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ASYNCMFT, nullptr, nullptr, {3}},
        {"hardware only", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_HARDWARE, nullptr, nullptr, {2}},
        {"output subtype", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &h264, {1, 3, 5}},
        {"GUID_NULL subtype matches any", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &anyVideo,
         {1, 2, 3, 5}},
        {"input and output", MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, &nv12, &h264, {1, 5}},
        {"audio category", MFT_CATEGORY_AUDIO_ENCODER, 0, nullptr, &aac, {4}},
        {"nothing of that kind", MFT_CATEGORY_AUDIO_ENCODER, MFT_ENUM_FLAG_HARDWARE, nullptr, nullptr, {}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Enumerate(c.category, c.flags, c.in, c.out), c.expected) << c.what;
}

TEST_F(Registry, ActivationObjectsDescribeTheTransform) {
    IMFActivate** array = nullptr;
    UINT32 count = 0;
    MFT_REGISTER_TYPE_INFO const aac{MFMediaType_Audio, MFAudioFormat_AAC};
    ASSERT_EQ(MFTEnumEx(MFT_CATEGORY_AUDIO_ENCODER, 0, nullptr, &aac, &array, &count), S_OK);
    // Has to stop the test on failure, since array[0] is read next.
    ASSERT_EQ(count, 1u);
    ComPtr<IMFActivate> a;
    // Once the pointer is in the ComPtr, the array itself is no longer needed and can be freed.
    a.Attach(array[0]);
    CoTaskMemFree(array);

    WCHAR name[64];
    ASSERT_EQ(a->GetString(MFT_FRIENDLY_NAME_Attribute, name, 64, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"Encoder 4");
    EXPECT_EQ(MFGetAttributeUINT32(a.Get(), MF_TRANSFORM_FLAGS_Attribute, 0), UINT32(MFT_ENUM_FLAG_SYNCMFT));
    GUID category{};
    a->GetGUID(MF_TRANSFORM_CATEGORY_Attribute, &category);
    EXPECT_EQ(category, MFT_CATEGORY_AUDIO_ENCODER);
    UINT32 size = 0;
    // Room for two entries, so the returned size shows that one was stored. The size is in bytes:
    // dividing it by the size of one entry gives the number of types.
    MFT_REGISTER_TYPE_INFO types[2];
    ASSERT_EQ(a->GetBlob(MFT_OUTPUT_TYPES_Attributes, reinterpret_cast<UINT8*>(types), sizeof types, &size), S_OK);
    ASSERT_EQ(size, sizeof(MFT_REGISTER_TYPE_INFO));
    EXPECT_EQ(types[0].guidSubtype, MFAudioFormat_AAC);
}

TEST_F(Registry, EveryEnumerationGivesFreshIndependentActivationObjects) {
    // Returns the first listed activation object and releases any others.
    auto first = [] {
        IMFActivate** array = nullptr;
        UINT32 count = 0;
        MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, 0, nullptr, nullptr, &array, &count);
        ComPtr<IMFActivate> a;
        a.Attach(array[0]);
        // A temporary ComPtr takes over each remaining reference and drops it at the end of the
        // statement; freeing the array would not release them.
        for (UINT32 i = 1; i < count; ++i)
            ComPtr<IMFActivate>().Attach(array[i]);
        CoTaskMemFree(array);
        return a;
    };
    ComPtr<IMFActivate> a = first();
    ComPtr<IMFActivate> b = first();
    EXPECT_NE(a.Get(), b.Get());

    // The transforms stay referenced to the end of the test. A released one could have its address
    // reused, and the comparisons of pointers would prove nothing.
    ComPtr<IMFTransform> ta, ta2, tb;
    ASSERT_EQ(a->ActivateObject(IID_PPV_ARGS(ta.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(a->ActivateObject(IID_PPV_ARGS(ta2.ReleaseAndGetAddressOf())), S_OK);
    ASSERT_EQ(b->ActivateObject(IID_PPV_ARGS(tb.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(ta.Get(), ta2.Get());  // one activation object hands out one transform
    EXPECT_NE(ta.Get(), tb.Get());   // two never share one

    // After ShutdownObject the activation object makes a new transform.
    EXPECT_EQ(a->ShutdownObject(), S_OK);
    ComPtr<IMFTransform> ta3;
    ASSERT_EQ(a->ActivateObject(IID_PPV_ARGS(ta3.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_NE(ta3.Get(), ta.Get());

    MFStandIn::TransformStatistics const s = MFStandIn::GetTransformStatistics(ClsidNo(1));
    // Four ActivateObject calls made three transforms: one from a, one from b, and one more from a
    // after its shutdown. The repeated call on a reused the first. The 2 below matches the
    // activation objects from the two enumerations.
    EXPECT_EQ(s.activations, 3);
    EXPECT_EQ(s.shutdowns, 1);
    EXPECT_EQ(s.activateObjects, 2);
    EXPECT_EQ(s.coCreateInstances, 0);
}

TEST_F(Registry, FailingFactoryFailsActivationAndCreation) {
    // With no kind flag the entry is still listed for flags 0, just as a synchronous one is.
    MFStandIn::TransformRegistration r = Transform(9, MFT_CATEGORY_VIDEO_ENCODER, 0, MFVideoFormat_NV12,
                                                   MFVideoFormat_H264);
    r.factory = [](REFIID, void** ppv) {
        *ppv = nullptr;
        return E_OUTOFMEMORY;
    };
    MFStandIn::ScopedTransform scoped(r);
    ComPtr<IMFTransform> t;
    EXPECT_EQ(CoCreateInstance(ClsidNo(9), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              E_OUTOFMEMORY);
    IMFActivate** array = nullptr;
    UINT32 count = 0;
    MFT_REGISTER_TYPE_INFO const h264{MFMediaType_Video, MFVideoFormat_H264};
    // Lists 1 and then 9; number 5 also produces H264 but needs the field-of-use flag.
    MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, 0, nullptr, &h264, &array, &count);
    ComPtr<IMFActivate> last;
    // Attach releases the object held before, so the loop ends with number 9 alone and leaks none
    // of the others.
    for (UINT32 i = 0; i < count; ++i)
        last.Attach(array[i]);  // the registration order puts it last
    CoTaskMemFree(array);
    EXPECT_EQ(last->ActivateObject(IID_PPV_ARGS(t.ReleaseAndGetAddressOf())), E_OUTOFMEMORY);
    EXPECT_EQ(t.Get(), nullptr);
}

TEST_F(Registry, CoCreateInstance) {
    ComPtr<IMFTransform> t;
    EXPECT_EQ(CoCreateInstance(ClsidNo(1), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_NE(t.Get(), nullptr);
    ComPtr<IMFTransform> other;
    CoCreateInstance(ClsidNo(1), nullptr, CLSCTX_ALL, IID_PPV_ARGS(other.ReleaseAndGetAddressOf()));
    // Both instances are alive here, so different addresses mean different objects.
    EXPECT_NE(other.Get(), t.Get());
    EXPECT_EQ(MFStandIn::GetTransformStatistics(ClsidNo(1)).coCreateInstances, 2);

    ComPtr<IMFMediaType> wrong;
    // The class is found, but its object does not offer the interface asked for, which is a
    // different failure from an unknown class.
    EXPECT_EQ(CoCreateInstance(ClsidNo(1), nullptr, CLSCTX_INPROC_SERVER, IID_IMFMediaType,
                               reinterpret_cast<void**>(wrong.ReleaseAndGetAddressOf())),
              E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(ClsidNo(77), nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(t.Get(), nullptr);
    // The transforms are served in-process, so a context that admits local servers alone finds no
    // class. CLSCTX_ALL above works because it includes the in-process one.
    EXPECT_EQ(CoCreateInstance(ClsidNo(1), nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              REGDB_E_CLASSNOTREG);
    // A non-null second argument asks for aggregation; other serves merely as some outer object.
    EXPECT_EQ(CoCreateInstance(ClsidNo(1), other.Get(), CLSCTX_INPROC_SERVER, IID_PPV_ARGS(t.ReleaseAndGetAddressOf())),
              CLASS_E_NOAGGREGATION);
}

TEST_F(Registry, ReRegisteringReplacesInPlaceAndUnregisterRemoves) {
    MFStandIn::TransformRegistration r =
        Transform(1, MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_SYNCMFT, MFVideoFormat_NV12, MFVideoFormat_H264);
    r.friendlyName = L"Renamed";
    // The entry with the same class id is replaced where it stands. Appending it would give {2, 3,
    // 5, 1}, and keeping both would list 1 twice.
    MFStandIn::RegisterTransform(r);
    EXPECT_EQ(Enumerate(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, nullptr),
              (std::vector<uint32_t>{1, 2, 3, 5}));
    EXPECT_TRUE(MFStandIn::UnregisterTransform(ClsidNo(2)));
    // The result tells whether an entry was removed, so the second call for the same id is false.
    EXPECT_FALSE(MFStandIn::UnregisterTransform(ClsidNo(2)));
    EXPECT_EQ(Enumerate(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, nullptr),
              (std::vector<uint32_t>{1, 3, 5}));
}

} // namespace
