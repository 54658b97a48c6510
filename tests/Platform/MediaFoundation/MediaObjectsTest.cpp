/*
 * Exercises the basic Media Foundation objects one kind at a time: memory buffers, samples, media
 * types, event queues, events and collections. Two helpers move bytes into and out of a buffer
 * through Lock and Unlock, and the sample tests use them to set up and compare payloads. A test
 * makes its objects itself, mostly through the MFCreate functions, so no object passes from one
 * test to the next. Within a test the order does matter, because later checks rely on the state
 * that earlier calls left behind.
 */
#include <MFStandIn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using Microsoft::WRL::ComPtr;

namespace {

// A maxLength of 0 means "just as large as the data"; a larger value leaves slack, so {1, 2, 3}
// with 10 gives a current length of 3 in a buffer of 10. A nonzero maxLength must not be smaller
// than the data, since the copy is bounded by the data alone.
ComPtr<IMFMediaBuffer> BufferWith(std::vector<BYTE> const& bytes, DWORD maxLength = 0) {
    ComPtr<IMFMediaBuffer> b;
    EXPECT_EQ(MFCreateMemoryBuffer(maxLength ? maxLength : DWORD(bytes.size()), b.ReleaseAndGetAddressOf()), S_OK);
    BYTE* data = nullptr;
    b->Lock(&data, nullptr, nullptr);
    std::copy(bytes.begin(), bytes.end(), data);
    b->Unlock();
    // Writing through the locked pointer does not move the current length, which starts at 0.
    // Without this call the bytes would not count as valid data.
    b->SetCurrentLength(DWORD(bytes.size()));
    return b;
}

// Copies the bytes while the lock is held, so the result stays usable after Unlock. It goes by the
// current length, not the maximum, which keeps slack out of comparisons.
std::vector<BYTE> Contents(IMFMediaBuffer* b) {
    BYTE* data = nullptr;
    DWORD length = 0;
    EXPECT_EQ(b->Lock(&data, nullptr, &length), S_OK);
    std::vector<BYTE> bytes(data, data + length);
    b->Unlock();
    return bytes;
}

TEST(MemoryBuffer, LengthsAndLocking) {
    ComPtr<IMFMediaBuffer> b;
    ASSERT_EQ(MFCreateMemoryBuffer(16, b.ReleaseAndGetAddressOf()), S_OK);
    BYTE* data = nullptr;
    // current starts at 99 so that the 0 expected below has to come from Lock.
    DWORD maxLength = 0, current = 99;
    ASSERT_EQ(b->Lock(&data, &maxLength, &current), S_OK);
    EXPECT_EQ(maxLength, 16u);
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(std::count(data, data + 16, 0), 16);  // fresh memory reads as zero
    EXPECT_EQ(b->Unlock(), S_OK);
    EXPECT_EQ(b->Unlock(), E_FAIL);  // unbalanced unlock is reported

    // The limit is inclusive: 16 of 16 is accepted, 17 is refused, and the refused call leaves the
    // length at 16.
    EXPECT_EQ(b->SetCurrentLength(16), S_OK);
    EXPECT_EQ(b->SetCurrentLength(17), E_INVALIDARG);
    b->GetCurrentLength(&current);
    EXPECT_EQ(current, 16u);

    ComPtr<IMFMediaBuffer> aligned;
    // The alignment argument is a mask, one less than the alignment itself: the 64-byte constant
    // is 63, so the address must divide by 64.
    ASSERT_EQ(MFCreateAlignedMemoryBuffer(100, MF_64_BYTE_ALIGNMENT, aligned.ReleaseAndGetAddressOf()), S_OK);
    aligned->Lock(&data, nullptr, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 64, 0u);
    aligned->Unlock();
    // 5 is binary 101, which is not one less than a power of two, so it describes no alignment.
    EXPECT_EQ(MFCreateAlignedMemoryBuffer(100, 5, aligned.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

TEST(Sample, TimesAreUnsetUntilSet) {
    ComPtr<IMFSample> s;
    ASSERT_EQ(MFCreateSample(s.ReleaseAndGetAddressOf()), S_OK);
    LONGLONG t = 0;
    EXPECT_EQ(s->GetSampleTime(&t), MF_E_NO_SAMPLE_TIMESTAMP);
    EXPECT_EQ(s->GetSampleDuration(&t), MF_E_NO_SAMPLE_DURATION);
    // Negative times are valid, so no time value could double as "not set"; that is why the unset
    // state has its own error code above.
    s->SetSampleTime(-15);
    s->SetSampleDuration(333667);
    EXPECT_EQ(s->GetSampleTime(&t), S_OK);
    EXPECT_EQ(t, -15);
    EXPECT_EQ(s->GetSampleDuration(&t), S_OK);
    EXPECT_EQ(t, 333667);
    // A sample is an attribute store too.
    s->SetUINT32(MFSampleExtension_CleanPoint, TRUE);
    EXPECT_EQ(MFGetAttributeUINT32(s.Get(), MFSampleExtension_CleanPoint, 0), 1u);
}

// Walks one sample through its states: empty, one buffer, two buffers, joined, emptied. The join
// changes the buffer list, so the steps after it depend on its having run.
TEST(Sample, BuffersJoinIntoOneContiguousBuffer) {
    ComPtr<IMFSample> s;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    ComPtr<IMFMediaBuffer> none;
    EXPECT_EQ(s->ConvertToContiguousBuffer(none.ReleaseAndGetAddressOf()), E_UNEXPECTED);
    EXPECT_EQ(s->GetBufferByIndex(0, none.ReleaseAndGetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(s->AddBuffer(nullptr), E_POINTER);

    ComPtr<IMFMediaBuffer> first = BufferWith({1, 2, 3}, 10);  // max length beyond the data
    s->AddBuffer(first.Get());
    ComPtr<IMFMediaBuffer> single;
    ASSERT_EQ(s->ConvertToContiguousBuffer(single.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(single.Get(), first.Get());  // one buffer is handed out as it is

    // The temporary ComPtr is gone after this statement, so the sample has to hold its own
    // reference to the buffer.
    s->AddBuffer(BufferWith({4, 5}).Get());
    DWORD total = 0;
    s->GetTotalLength(&total);
    // The total adds current lengths, 3 + 2, and not the maximum of 10 that the first buffer could
    // hold.
    EXPECT_EQ(total, 5u);
    ComPtr<IMFMediaBuffer> joined;
    ASSERT_EQ(s->ConvertToContiguousBuffer(joined.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_THAT(Contents(joined.Get()), testing::ElementsAre(1, 2, 3, 4, 5));
    DWORD count = 0;
    s->GetBufferCount(&count);
    EXPECT_EQ(count, 1u);  // the joined buffer replaces the parts

    ComPtr<IMFMediaBuffer> small;
    MFCreateMemoryBuffer(4, small.ReleaseAndGetAddressOf());
    // Room is judged by the destination's maximum length: 4 is too small for 5 bytes, and exactly
    // 5 is enough. The copy must also set the current length, or Contents would read nothing from
    // the new buffer.
    EXPECT_EQ(s->CopyToBuffer(small.Get()), MF_E_BUFFERTOOSMALL);
    ComPtr<IMFMediaBuffer> exact;
    MFCreateMemoryBuffer(5, exact.ReleaseAndGetAddressOf());
    EXPECT_EQ(s->CopyToBuffer(exact.Get()), S_OK);
    EXPECT_THAT(Contents(exact.Get()), testing::ElementsAre(1, 2, 3, 4, 5));

    // After the join index 0 is the sole valid one, so 1 is the first index out of range.
    EXPECT_EQ(s->RemoveBufferByIndex(1), E_INVALIDARG);
    EXPECT_EQ(s->RemoveAllBuffers(), S_OK);
    s->GetTotalLength(&total);
    EXPECT_EQ(total, 0u);
}

// A buffer of a transform's own whose lock reports more valid bytes than
// GetCurrentLength did (as when another thread writes it in between).
class GrowingBuffer : public MFStandIn::ComObject<IMFMediaBuffer> {
public:
    // Reports all 4096 bytes as valid, against the 2 that GetCurrentLength gives. The two length
    // pointers may be null, as callers often want just the data.
    STDMETHODIMP Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override {
        *data = m_bytes.data();
        if (maxLength)
            *maxLength = DWORD(m_bytes.size());
        if (currentLength)
            *currentLength = DWORD(m_bytes.size());
        return S_OK;
    }
    // Nothing to undo: the storage is a member that is never resized, so the pointer from Lock
    // holds as long as the object lives.
    STDMETHODIMP Unlock() override { return S_OK; }
    STDMETHODIMP GetCurrentLength(DWORD* length) override {
        *length = 2;
        return S_OK;
    }
    STDMETHODIMP SetCurrentLength(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetMaxLength(DWORD* length) override {
        *length = DWORD(m_bytes.size());
        return S_OK;
    }

private:
    std::vector<BYTE> m_bytes = std::vector<BYTE>(4096, 0xEE);
};

// The sample reports 3 + 2 = 5 bytes, but the locks deliver 3 + 4096. A copy therefore has to
// check the remaining room against what Lock returned, not against the total asked beforehand.
TEST(Sample, CopiesNeverWriteBeyondTheirDestination) {
    ComPtr<IMFSample> s;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    s->AddBuffer(BufferWith({1, 2, 3}).Get());
    ComPtr<IMFMediaBuffer> growing;
    // Attach takes over the reference the new object starts with, without adding another.
    growing.Attach(new GrowingBuffer());
    s->AddBuffer(growing.Get());
    DWORD total = 0;
    ASSERT_EQ(s->GetTotalLength(&total), S_OK);
    ASSERT_EQ(total, 5u);

    // The destinations are sized by the lengths asked first.
    ComPtr<IMFMediaBuffer> exact;
    MFCreateMemoryBuffer(total, exact.ReleaseAndGetAddressOf());
    EXPECT_EQ(s->CopyToBuffer(exact.Get()), MF_E_BUFFERTOOSMALL);
    ComPtr<IMFMediaBuffer> joined;
    EXPECT_EQ(s->ConvertToContiguousBuffer(joined.ReleaseAndGetAddressOf()), MF_E_BUFFERTOOSMALL);
    DWORD count = 0;
    s->GetBufferCount(&count);
    EXPECT_EQ(count, 2u);  // a failed join leaves the parts
}

TEST(MediaType, IsEqualReportsWhatDiffers) {
    auto make = [](GUID const& major, GUID const& subtype, UINT32 rate, std::vector<UINT8> userData) {
        ComPtr<IMFMediaType> t;
        MFCreateMediaType(t.ReleaseAndGetAddressOf());
        t->SetGUID(MF_MT_MAJOR_TYPE, major);
        t->SetGUID(MF_MT_SUBTYPE, subtype);
        t->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
        // Empty user data leaves the attribute out altogether instead of storing an empty blob,
        // which gives the "missing" case below.
        if (!userData.empty())
            t->SetBlob(MF_MT_USER_DATA, userData.data(), UINT32(userData.size()));
        return t;
    };
    // Full agreement is all four bits together with S_OK. A difference gives S_FALSE, which is
    // still a success code, so SUCCEEDED alone cannot tell the two apart.
    DWORD const all = MF_MEDIATYPE_EQUAL_MAJOR_TYPES | MF_MEDIATYPE_EQUAL_FORMAT_TYPES |
                      MF_MEDIATYPE_EQUAL_FORMAT_DATA | MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA;
    auto base = make(MFMediaType_Audio, MFAudioFormat_AAC, 48000, {0x11, 0x90});
    struct Case {
        ComPtr<IMFMediaType> other;
        DWORD flags;
        HRESULT hr;
    };
    // The first row equals base. The others change one property each and clear just the matching
    // bit; user data that is absent counts as different, like user data with other bytes.
    Case const cases[] = {
        {make(MFMediaType_Audio, MFAudioFormat_AAC, 48000, {0x11, 0x90}), all, S_OK},
        {make(MFMediaType_Audio, MFAudioFormat_PCM, 48000, {0x11, 0x90}), all & ~MF_MEDIATYPE_EQUAL_FORMAT_TYPES,
         S_FALSE},
        {make(MFMediaType_Audio, MFAudioFormat_AAC, 44100, {0x11, 0x90}), all & ~MF_MEDIATYPE_EQUAL_FORMAT_DATA,
         S_FALSE},
        {make(MFMediaType_Audio, MFAudioFormat_AAC, 48000, {0x12, 0x10}), all & ~MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA,
         S_FALSE},
        {make(MFMediaType_Audio, MFAudioFormat_AAC, 48000, {}), all & ~MF_MEDIATYPE_EQUAL_FORMAT_USER_DATA, S_FALSE},
        {make(MFMediaType_Video, MFAudioFormat_AAC, 48000, {0x11, 0x90}), all & ~MF_MEDIATYPE_EQUAL_MAJOR_TYPES,
         S_FALSE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        DWORD flags = 0;
        EXPECT_EQ(base->IsEqual(cases[i].other.Get(), &flags), cases[i].hr) << "case " << i;
        EXPECT_EQ(flags, cases[i].flags) << "case " << i;
    }

    GUID major{};
    EXPECT_EQ(base->GetMajorType(&major), S_OK);
    EXPECT_EQ(major, MFMediaType_Audio);
    ComPtr<IMFMediaType> empty;
    MFCreateMediaType(empty.ReleaseAndGetAddressOf());
    EXPECT_EQ(empty->GetMajorType(&major), MF_E_ATTRIBUTENOTFOUND);
    BOOL compressed = FALSE;
    empty->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    empty->IsCompressedFormat(&compressed);
    EXPECT_FALSE(compressed);
}

TEST(EventQueue, NoWaitAnswersEmptyAndShutdownEndsIt) {
    ComPtr<IMFMediaEventQueue> q;
    ASSERT_EQ(MFCreateEventQueue(q.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMFMediaEvent> e;
    EXPECT_EQ(q->GetEvent(MF_EVENT_FLAG_NO_WAIT, e.ReleaseAndGetAddressOf()), MF_E_NO_EVENTS_AVAILABLE);

    // The status belongs to the event: GetEvent itself returns S_OK for the second one, and E_FAIL
    // is read from the event afterwards.
    q->QueueEventParamVar(METransformNeedInput, GUID_NULL, S_OK, nullptr);
    q->QueueEventParamVar(METransformHaveOutput, GUID_NULL, E_FAIL, nullptr);
    MediaEventType type = 0;
    HRESULT status = S_OK;
    ASSERT_EQ(q->GetEvent(MF_EVENT_FLAG_NO_WAIT, e.ReleaseAndGetAddressOf()), S_OK);
    e->GetType(&type);
    EXPECT_EQ(type, DWORD(METransformNeedInput));
    // Flag 0 permits waiting, but an event is already queued, so this returns at once.
    ASSERT_EQ(q->GetEvent(0, e.ReleaseAndGetAddressOf()), S_OK);
    e->GetType(&type);
    e->GetStatus(&status);
    EXPECT_EQ(type, DWORD(METransformHaveOutput));
    EXPECT_EQ(status, E_FAIL);

    // A blocking GetEvent wakes for an event queued from another thread.
    std::thread producer([&] {
        // The pause makes it likely that the main thread is already waiting. If it is not, the
        // outcome is the same, because the event stays queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q->QueueEventParamVar(METransformDrainComplete, GUID_NULL, S_OK, nullptr);
    });
    ASSERT_EQ(q->GetEvent(0, e.ReleaseAndGetAddressOf()), S_OK);
    producer.join();
    e->GetType(&type);
    EXPECT_EQ(type, DWORD(METransformDrainComplete));

    // ... and for a shutdown.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q->Shutdown();
    });
    EXPECT_EQ(q->GetEvent(0, e.ReleaseAndGetAddressOf()), MF_E_SHUTDOWN);
    closer.join();
    EXPECT_EQ(q->QueueEventParamVar(METransformNeedInput, GUID_NULL, S_OK, nullptr), MF_E_SHUTDOWN);
}

TEST(MediaEvent, CarriesACopyOfItsValue) {
    PROPVARIANT v;
    PropVariantInit(&v);
    // The tag and the union member have to match: VT_UI8 goes with uhVal.
    v.vt = VT_UI8;
    v.uhVal.QuadPart = 1234;
    ComPtr<IMFMediaEvent> e;
    ASSERT_EQ(MFCreateMediaEvent(METransformMarker, GUID_NULL, S_OK, &v, e.ReleaseAndGetAddressOf()), S_OK);
    PROPVARIANT out;
    PropVariantInit(&out);
    ASSERT_EQ(e->GetValue(&out), S_OK);
    EXPECT_EQ(out.vt, VT_UI8);
    EXPECT_EQ(out.uhVal.QuadPart, 1234u);
    // The caller owns the value it received. A VT_UI8 holds nothing to free, but strings and
    // interfaces would.
    PropVariantClear(&out);
}

TEST(Collection, HoldsReferencesToItsElements) {
    ComPtr<IMFCollection> c;
    ASSERT_EQ(MFCreateCollection(c.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMFSample> s;
    MFCreateSample(s.ReleaseAndGetAddressOf());
    c->AddElement(s.Get());
    // Kept for comparing addresses; it owns no reference.
    IMFSample* raw = s.Get();
    s.Reset();  // the collection keeps it alive
    ComPtr<IUnknown> element;
    ASSERT_EQ(c->GetElement(0, element.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IMFSample> back;
    // Elements come back as IUnknown, so getting the sample again takes an interface query.
    ASSERT_EQ(element.As(&back), S_OK);
    EXPECT_EQ(back.Get(), raw);
    EXPECT_EQ(c->GetElement(1, element.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

} // namespace
