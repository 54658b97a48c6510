/*
 * Checks how the media buffer reader and writer treat a sample with no buffer, one or several, and
 * how ComPtr counts references. The helpers build a sample, append filled buffers and read the
 * valid bytes back through the reader. Where a test writes and then reads, the writer lives in an
 * inner scope and is gone before the sample is read.
 */
#include <wrl/client.h>
#include <MediaFoundation/MediaBuffer.h>

#include <mfapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace MF = Orvane::Proc::MediaFoundation;
using Microsoft::WRL::ComPtr;

namespace {

// EXPECT, since ASSERT needs a function returning void; after a failure the caller goes on with
// whatever pointer it gets.
ComPtr<IMFSample> NewSample() {
    ComPtr<IMFSample> sample;
    EXPECT_TRUE(SUCCEEDED(MFCreateSample(sample.ReleaseAndGetAddressOf())));
    return sample;
}

// maxLength must be at least bytes.size(), as the copy below is not bounded by it. A failed ASSERT
// leaves only this helper, not the test.
void AddBuffer(IMFSample* sample, std::vector<BYTE> const& bytes, DWORD maxLength) {
    ComPtr<IMFMediaBuffer> buffer;
    ASSERT_TRUE(SUCCEEDED(MFCreateMemoryBuffer(maxLength, buffer.ReleaseAndGetAddressOf())));
    BYTE* data = nullptr;
    ASSERT_TRUE(SUCCEEDED(buffer->Lock(&data, nullptr, nullptr)));
    // Not memcpy: an empty vector and an empty buffer may both have no storage.
    std::copy(bytes.begin(), bytes.end(), data);
    buffer->Unlock();
    // A new memory buffer has a current length of 0, so without this the copied bytes would not
    // count as valid.
    buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    ASSERT_TRUE(SUCCEEDED(sample->AddBuffer(buffer.Get())));
}

// Gives an empty vector both for no buffer and for an empty one; tests that need the difference
// ask the reader itself.
std::vector<BYTE> Read(IMFSample* sample) {
    MF::MediaBufferReader reader(sample);
    if (!reader.IsValid())
        return {};
    return {reader.GetData(), reader.GetData() + reader.GetSize()};
}

} // namespace

TEST(MediaBufferReaderTest, InvalidWithoutBuffer) {
    EXPECT_FALSE(MF::MediaBufferReader(nullptr).IsValid());
    auto sample = NewSample();
    MF::MediaBufferReader reader(sample.Get());
    EXPECT_FALSE(reader);
    EXPECT_EQ(reader.GetSize(), 0u);
    EXPECT_EQ(reader.GetData(), nullptr);
}

TEST(MediaBufferReaderTest, ReadsTheValidBytesOnly) {
    auto sample = NewSample();
    AddBuffer(sample.Get(), {1, 2, 3}, 64);
    MF::MediaBufferReader reader(sample.Get());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader.GetSize(), 3u);
    EXPECT_EQ(std::vector<BYTE>(reader.GetData(), reader.GetData() + 3), (std::vector<BYTE>{1, 2, 3}));
}

// Validity means that a buffer is there, not that it holds bytes.
TEST(MediaBufferReaderTest, EmptyBufferIsValidAndEmpty) {
    auto sample = NewSample();
    AddBuffer(sample.Get(), {}, 16);
    MF::MediaBufferReader reader(sample.Get());
    EXPECT_TRUE(reader);
    EXPECT_EQ(reader.GetSize(), 0u);
}

TEST(MediaBufferReaderTest, SeveralBuffersReadAsOne) {
    auto sample = NewSample();
    AddBuffer(sample.Get(), {1, 2}, 8);
    AddBuffer(sample.Get(), {3, 4, 5}, 8);
    // Only valid bytes are joined: 2 + 3 give 5, without the first buffer's 6 spare ones.
    EXPECT_EQ(Read(sample.Get()), (std::vector<BYTE>{1, 2, 3, 4, 5}));
}

TEST(MediaBufferWriterTest, SetSizeGivesANewSampleItsBuffer) {
    auto sample = NewSample();
    {
        MF::MediaBufferWriter writer(sample.Get());
        ASSERT_TRUE(writer.SetSize(5, true));
        ASSERT_NE(writer.GetData(), nullptr);
        EXPECT_EQ(writer.GetSize(), 5u);
        EXPECT_EQ(writer.GetCapacity(), 5u);
        std::memcpy(writer.GetData(), "abcde", 5);
    }
    DWORD count = 0;
    sample->GetBufferCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Read(sample.Get()), (std::vector<BYTE>{'a', 'b', 'c', 'd', 'e'}));
}

TEST(MediaBufferWriterTest, ReusesABufferThatIsLargeEnough) {
    struct Case {
        DWORD maxLength;
        DWORD size;
        bool allowRealloc;
        bool ok;
        // 0 in the refused case, although the sample's own buffer holds 8: the writer has none to
        // offer after a failed SetSize.
        DWORD capacity;  // after the call
        std::vector<BYTE> data;
    };
    Case const cases[] = {
        {8, 3, false, true, 8, {1, 2, 3}},         // shrinks within the buffer, bytes kept
        {8, 8, false, true, 8, {1, 2, 3, 4, 0, 0, 0, 0}},
        {8, 9, false, false, 0, {1, 2, 3, 4}},     // too small, not allowed to grow: untouched
        {8, 9, true, true, 9, std::vector<BYTE>(9, 0)},  // a new zeroed buffer replaces it
    };
    for (Case const& c : cases) {
        auto sample = NewSample();
        AddBuffer(sample.Get(), {1, 2, 3, 4}, c.maxLength);
        {
            MF::MediaBufferWriter writer(sample.Get());
            EXPECT_EQ(writer.SetSize(c.size, c.allowRealloc), c.ok) << c.size;
            EXPECT_EQ(writer.GetCapacity(), c.capacity);
        }
        EXPECT_EQ(Read(sample.Get()), c.data) << c.size << " " << c.allowRealloc;
        DWORD count = 0;
        sample->GetBufferCount(&count);
        // Replaced, not appended: a second buffer would be read as more bytes of the same sample.
        EXPECT_EQ(count, 1u);
    }
}

TEST(MediaBufferWriterTest, NullSampleFails) {
    MF::MediaBufferWriter writer(nullptr);
    EXPECT_FALSE(writer.SetSize(4, true));
    EXPECT_EQ(writer.GetData(), nullptr);
}

TEST(ComPtrTest, CountsReferences) {
    auto sample = NewSample();
    IMFSample* raw = sample.Get();
    {
        ComPtr<IMFSample> copy = sample;
        ComPtr<IMFSample> added(raw);  // adds a reference of its own
        raw->AddRef();
        // Release returns the count left, so an AddRef/Release pair reads it unchanged: sample,
        // copy and added make 3. The move below hands a reference over, so it stays 3.
        EXPECT_EQ(raw->Release(), 3u);
        ComPtr<IMFSample> moved = std::move(copy);
        EXPECT_FALSE(copy);  // NOLINT: a moved-from pointer is empty
        raw->AddRef();
        EXPECT_EQ(raw->Release(), 3u);
    }
    raw->AddRef();
    EXPECT_EQ(raw->Release(), 1u);
    // Detach gives the last reference to the caller without releasing it, so the Release below
    // must bring the count to 0.
    IMFSample* detached = sample.Detach();
    EXPECT_FALSE(sample);
    EXPECT_EQ(detached->Release(), 0u);
}
