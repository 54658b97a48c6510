/*
 * Checks the behaviour of Media Foundation attribute stores that calling code depends on: typed
 * reads, buffer sizes, item order, copying, comparison and object lifetime. Each test builds its
 * own stores through NewStore and addresses items by three test keys or by platform keys, so no
 * state passes between tests. Items go in through the typed setters, through a PROPVARIANT or
 * through the size and ratio helpers, and are often read back by another route, which shows that
 * all of them meet in one store. Failures are checked by their exact HRESULT, because callers tell
 * a wrong type from a missing item that way.
 */
#include <MFStandIn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using Microsoft::WRL::ComPtr;

namespace {

// The three keys differ only in their last byte, so a comparison that stopped early would mix them
// up.
DEFINE_GUID(KEY_A, 0x11111111, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 1);
DEFINE_GUID(KEY_B, 0x11111111, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 2);
DEFINE_GUID(KEY_C, 0x11111111, 0x0000, 0x0000, 0, 0, 0, 0, 0, 0, 0, 3);

ComPtr<IMFAttributes> NewStore() {
    ComPtr<IMFAttributes> a;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that has to return one.
    EXPECT_EQ(MFCreateAttributes(a.ReleaseAndGetAddressOf(), 0), S_OK);
    return a;
}

TEST(Attributes, TypedItemsAnswerOnlyTheirOwnType) {
    ComPtr<IMFAttributes> a = NewStore();
    ASSERT_EQ(a->SetUINT32(KEY_A, 7), S_OK);
    // Needs more than 32 bits, so a value cut to a UINT32 would read back as 0.
    ASSERT_EQ(a->SetUINT64(KEY_B, UINT64{1} << 40), S_OK);

    UINT32 u32 = 0;
    UINT64 u64 = 0;
    EXPECT_EQ(a->GetUINT32(KEY_A, &u32), S_OK);
    EXPECT_EQ(u32, 7u);
    EXPECT_EQ(a->GetUINT64(KEY_B, &u64), S_OK);
    EXPECT_EQ(u64, UINT64{1} << 40);
    // A UINT32 item is not readable as UINT64 and the other way round: the
    // wrapper's GetInt relies on the type error, not on a silent conversion.
    EXPECT_EQ(a->GetUINT64(KEY_A, &u64), MF_E_INVALIDTYPE);
    EXPECT_EQ(a->GetUINT32(KEY_B, &u32), MF_E_INVALIDTYPE);
    // A missing key has its own error, distinct from the wrong type above.
    EXPECT_EQ(a->GetUINT32(KEY_C, &u32), MF_E_ATTRIBUTENOTFOUND);
    // The helper hides the error and answers the given default for a missing item.
    EXPECT_EQ(MFGetAttributeUINT32(a.Get(), KEY_C, 42), 42u);

    MF_ATTRIBUTE_TYPE type{};
    EXPECT_EQ(a->GetItemType(KEY_B, &type), S_OK);
    EXPECT_EQ(type, MF_ATTRIBUTE_UINT64);

    // Setting a key again replaces value and type in place.
    ASSERT_EQ(a->SetGUID(KEY_A, MFVideoFormat_H264), S_OK);
    GUID g{};
    EXPECT_EQ(a->GetGUID(KEY_A, &g), S_OK);
    EXPECT_EQ(g, MFVideoFormat_H264);
    UINT32 count = 0;
    a->GetCount(&count);
    // KEY_A was written twice but counts once, and the failed reads of KEY_C added nothing.
    EXPECT_EQ(count, 2u);
}

TEST(Attributes, StringsAndBlobsRefuseShortBuffers) {
    ComPtr<IMFAttributes> a = NewStore();
    a->SetString(KEY_A, L"H264 Encoder MFT");
    UINT8 const blob[] = {0x12, 0x10, 0x56, 0xE5, 0x00};
    a->SetBlob(KEY_B, blob, sizeof blob);

    UINT32 length = 0;
    EXPECT_EQ(a->GetStringLength(KEY_A, &length), S_OK);
    // The reported length leaves out the terminating zero, so a caller has to allocate length + 1
    // characters, here 17.
    EXPECT_EQ(length, 16u);
    WCHAR text[17];
    // The buffer must hold the terminating zero too.
    EXPECT_EQ(a->GetString(KEY_A, text, 16, &length), E_NOT_SUFFICIENT_BUFFER);
    EXPECT_EQ(a->GetString(KEY_A, text, 17, &length), S_OK);
    EXPECT_EQ(std::wstring(text), L"H264 Encoder MFT");

    UINT8 out[5] = {};
    UINT32 size = 0;
    // One byte short is refused outright; a blob is not cut to fit.
    EXPECT_EQ(a->GetBlob(KEY_B, out, 4, &size), E_NOT_SUFFICIENT_BUFFER);
    EXPECT_EQ(a->GetBlob(KEY_B, out, 5, &size), S_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_THAT(out, testing::ElementsAreArray(blob));

    // The allocating getters hand memory to the caller, who has to free it with CoTaskMemFree. The
    // copies for the comparison are made before that.
    UINT8* allocated = nullptr;
    EXPECT_EQ(a->GetAllocatedBlob(KEY_B, &allocated, &size), S_OK);
    EXPECT_THAT(std::vector<UINT8>(allocated, allocated + size), testing::ElementsAreArray(blob));
    CoTaskMemFree(allocated);
    LPWSTR s = nullptr;
    EXPECT_EQ(a->GetAllocatedString(KEY_A, &s, &length), S_OK);
    EXPECT_EQ(std::wstring(s), L"H264 Encoder MFT");
    CoTaskMemFree(s);

    // An empty blob is a valid value.
    a->SetBlob(KEY_C, nullptr, 0);
    // Size 0 with S_OK differs from a missing key, which would give an error.
    EXPECT_EQ(a->GetBlobSize(KEY_C, &size), S_OK);
    EXPECT_EQ(size, 0u);
}

TEST(Attributes, EnumerationKeepsInsertionOrderAndCopyIsDeep) {
    ComPtr<IMFAttributes> a = NewStore();
    a->SetUINT32(KEY_C, 3);
    a->SetString(KEY_A, L"name");
    a->SetUINT32(KEY_B, 2);
    a->SetUINT32(KEY_C, 4);  // replaced in place, keeps its position

    std::vector<GUID> keys;
    UINT32 count = 0;
    a->GetCount(&count);
    for (UINT32 i = 0; i < count; ++i) {
        GUID key;
        PROPVARIANT v;
        // The variant has to be initialised before the store fills it, since its contents start
        // out undefined.
        PropVariantInit(&v);
        ASSERT_EQ(a->GetItemByIndex(i, &key, &v), S_OK);
        keys.push_back(key);
        // Needed on each turn: the string item owns allocated memory that would otherwise leak.
        PropVariantClear(&v);
    }
    // KEY_C comes first although it was also the last one written.
    EXPECT_THAT(keys, testing::ElementsAre(KEY_C, KEY_A, KEY_B));
    GUID key;
    // Three items have the indexes 0 to 2, so 3 is the first one outside.
    EXPECT_EQ(a->GetItemByIndex(3, &key, nullptr), E_INVALIDARG);

    ComPtr<IMFAttributes> b = NewStore();
    b->SetUINT32(KEY_B, 99);  // overwritten: CopyAllItems empties the destination first
    ASSERT_EQ(a->CopyAllItems(b.Get()), S_OK);
    // Changed after the copy on purpose: a destination that shared its string with the source
    // would now read "changed".
    a->SetString(KEY_A, L"changed");
    WCHAR text[16];
    ASSERT_EQ(b->GetString(KEY_A, text, 16, nullptr), S_OK);
    EXPECT_EQ(std::wstring(text), L"name");
    // The value 2 came from the source, in place of the earlier 99.
    EXPECT_EQ(MFGetAttributeUINT32(b.Get(), KEY_B, 0), 2u);
}

TEST(Attributes, CompareFollowsTheMatchType) {
    // The stores hold A=1, then A=1 and B=2, then A=5 and C=3. The first is contained in the
    // second, while the third disagrees with both on A.
    ComPtr<IMFAttributes> small = NewStore();
    small->SetUINT32(KEY_A, 1);
    ComPtr<IMFAttributes> large = NewStore();
    large->SetUINT32(KEY_A, 1);
    large->SetUINT32(KEY_B, 2);
    ComPtr<IMFAttributes> conflicting = NewStore();
    conflicting->SetUINT32(KEY_A, 5);
    conflicting->SetUINT32(KEY_C, 3);

    // The pointers are borrowed from the ComPtrs above, which outlive the table.
    struct Case {
        IMFAttributes* ours;
        IMFAttributes* theirs;
        MF_ATTRIBUTES_MATCH_TYPE type;
        BOOL expected;
    };
    // OUR_ITEMS asks whether each of our items is in theirs: small in large holds, but large in
    // small fails on B. INTERSECTION looks only at shared keys, so large against conflicting
    // compares A, 1 against 5, and fails. SMALLER checks the items of the store with fewer of
    // them, whichever side it is on, so large against small compares only A and matches.
    Case const cases[] = {
        {small.Get(), large.Get(), MF_ATTRIBUTES_MATCH_OUR_ITEMS, TRUE},
        {large.Get(), small.Get(), MF_ATTRIBUTES_MATCH_OUR_ITEMS, FALSE},
        {small.Get(), large.Get(), MF_ATTRIBUTES_MATCH_THEIR_ITEMS, FALSE},
        {large.Get(), small.Get(), MF_ATTRIBUTES_MATCH_THEIR_ITEMS, TRUE},
        {small.Get(), large.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, FALSE},
        {large.Get(), large.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, TRUE},
        {small.Get(), large.Get(), MF_ATTRIBUTES_MATCH_INTERSECTION, TRUE},
        {large.Get(), conflicting.Get(), MF_ATTRIBUTES_MATCH_INTERSECTION, FALSE},
        {large.Get(), small.Get(), MF_ATTRIBUTES_MATCH_SMALLER, TRUE},
        {small.Get(), conflicting.Get(), MF_ATTRIBUTES_MATCH_SMALLER, FALSE},
    };
    for (Case const& c : cases) {
        // 2 is neither TRUE nor FALSE, so a Compare that forgot to write its answer would not pass
        // by chance.
        BOOL result = 2;
        ASSERT_EQ(c.ours->Compare(c.theirs, c.type, &result), S_OK);
        EXPECT_EQ(result, c.expected) << "match type " << c.type;
    }
}

TEST(Attributes, ItemsThroughPropVariant) {
    ComPtr<IMFAttributes> a = NewStore();
    PROPVARIANT v;
    PropVariantInit(&v);
    // The tag says which union member is valid, so both have to be set together.
    v.vt = VT_UI4;
    v.ulVal = 12000;
    ASSERT_EQ(a->SetItem(KEY_A, v), S_OK);
    BOOL same = FALSE;
    EXPECT_EQ(a->CompareItem(KEY_A, v, &same), S_OK);
    EXPECT_TRUE(same);
    v.ulVal = 16000;
    // A difference is not an error: the call still succeeds and the answer is in the flag.
    EXPECT_EQ(a->CompareItem(KEY_A, v, &same), S_OK);
    EXPECT_FALSE(same);

    v.vt = VT_I2;  // not an attribute type
    EXPECT_EQ(a->SetItem(KEY_B, v), MF_E_INVALIDTYPE);

    a->SetGUID(KEY_B, MFAudioFormat_AAC);
    PROPVARIANT out;
    PropVariantInit(&out);
    ASSERT_EQ(a->GetItem(KEY_B, &out), S_OK);
    // Must stop here on another type, because puuid is a valid pointer only under VT_CLSID.
    ASSERT_EQ(out.vt, VT_CLSID);
    EXPECT_EQ(*out.puuid, MFAudioFormat_AAC);
    // Frees the GUID allocated for the caller and resets the tag to VT_EMPTY.
    PropVariantClear(&out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    // With no place for a value, the call only asks whether the key exists.
    EXPECT_EQ(a->GetItem(KEY_C, nullptr), MF_E_ATTRIBUTENOTFOUND);
}

TEST(Attributes, StoredObjectsAreReferencedUntilTheItemGoes) {
    ComPtr<IMFAttributes> a = NewStore();
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(type.ReleaseAndGetAddressOf());
    a->SetUnknown(KEY_A, type.Get());
    ComPtr<IMFMediaType> back;
    ASSERT_EQ(a->GetUnknown(KEY_A, IID_IMFMediaType, reinterpret_cast<void**>(back.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(back.Get(), type.Get());
    ComPtr<IMFSample> wrong;
    // The stored object is found, but it is a media type and does not answer for a sample, so the
    // error concerns the interface and not the key.
    EXPECT_EQ(a->GetUnknown(KEY_A, IID_PPV_ARGS(wrong.ReleaseAndGetAddressOf())), E_NOINTERFACE);

    // Drops the reference taken by the read, so that it does not blur the counts below.
    back.Reset();
    // AddRef answers the new count, so one less is the count before it; the Release that follows
    // restores it. Only the difference between the two readings is checked: deleting the item must
    // give up exactly one reference.
    ULONG const held = type.Get()->AddRef() - 1;
    type.Get()->Release();
    a->DeleteItem(KEY_A);
    ULONG const after = type.Get()->AddRef() - 1;
    type.Get()->Release();
    EXPECT_EQ(after, held - 1);
}

TEST(Attributes, FrameSizeAndRatioHelpersPackHighWordFirst) {
    ComPtr<IMFAttributes> a = NewStore();
    MFSetAttributeSize(a.Get(), MF_MT_FRAME_SIZE, 1920, 1080);
    UINT64 packed = 0;
    a->GetUINT64(MF_MT_FRAME_SIZE, &packed);
    // Width goes into the upper 32 bits and height into the lower, so swapping them would give
    // another number.
    EXPECT_EQ(packed, (UINT64{1920} << 32) | 1080);
    // The ratio is kept as two integers, so 30000/1001 stays exact instead of being rounded to
    // 29.97.
    MFSetAttributeRatio(a.Get(), MF_MT_FRAME_RATE, 30000, 1001);
    UINT32 num = 0, den = 0;
    EXPECT_EQ(MFGetAttributeRatio(a.Get(), MF_MT_FRAME_RATE, &num, &den), S_OK);
    EXPECT_EQ(num, 30000u);
    EXPECT_EQ(den, 1001u);
    EXPECT_EQ(MFGetAttributeSize(a.Get(), MF_MT_PIXEL_ASPECT_RATIO, &num, &den), MF_E_ATTRIBUTENOTFOUND);
}

} // namespace
