#pragma once
// Scoped access to the bytes of a sample. Both classes lock the sample's buffer
// for their whole life and unlock it when they go away; neither may outlive
// the sample. Neither throws: a failure shows as an invalid object.
#include <wrl/client.h>

#include <mfobjects.h>

#include <cstdint>

namespace Orvane::Proc::MediaFoundation {

// Reads the valid bytes of a sample. A sample with several buffers is read as
// one contiguous buffer (IMFSample::ConvertToContiguousBuffer).
class MediaBufferReader {
public:
    // A null sample, a sample without buffers or a buffer that cannot be
    // locked makes the reader invalid.
    explicit MediaBufferReader(IMFSample* sample);
    ~MediaBufferReader();
    MediaBufferReader(MediaBufferReader const&) = delete;
    MediaBufferReader& operator=(MediaBufferReader const&) = delete;

    bool IsValid() const { return m_locked; }
    explicit operator bool() const { return IsValid(); }

    // The first valid byte; null when invalid or empty.
    std::uint8_t const* GetData() const { return m_data; }
    // The buffer's current length: the valid bytes; 0 when invalid.
    DWORD GetSize() const { return m_size; }

private:
    Microsoft::WRL::ComPtr<IMFMediaBuffer> m_buffer;
    std::uint8_t* m_data = nullptr;
    DWORD m_size = 0;
    bool m_locked = false;  // the buffer is locked: the reader is valid
};

// Writes a sample's bytes.
class MediaBufferWriter {
public:
    // Works on the first buffer of `sample` (a null sample makes every call fail).
    explicit MediaBufferWriter(IMFSample* sample);
    ~MediaBufferWriter();
    MediaBufferWriter(MediaBufferWriter const&) = delete;
    MediaBufferWriter& operator=(MediaBufferWriter const&) = delete;

    // Makes the sample's data `size` bytes long: the buffer's current length
    // becomes `size`. When the sample has no buffer, or one whose maximum
    // length is below `size`, a new memory buffer of exactly `size` bytes
    // replaces the sample's buffers if allowRealloc is true; otherwise the
    // call fails. Bytes already in a reused buffer stay; a new buffer is
    // zero-filled. Returns false on failure.
    bool SetSize(DWORD size, bool allowRealloc);

    // The writable bytes after a successful SetSize (null before, or for size 0).
    std::uint8_t* GetData() const { return m_data; }
    DWORD GetSize() const { return m_size; }
    // The buffer's maximum length after a successful SetSize.
    DWORD GetCapacity() const { return m_capacity; }

private:
    void Unlock();

    Microsoft::WRL::ComPtr<IMFSample> m_sample;
    Microsoft::WRL::ComPtr<IMFMediaBuffer> m_buffer;
    std::uint8_t* m_data = nullptr;
    DWORD m_size = 0;
    DWORD m_capacity = 0;
};

} // namespace Orvane::Proc::MediaFoundation
