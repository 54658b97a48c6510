/*
 * Gives scoped, locked access to the bytes of an IMFSample. The reader locks a contiguous buffer
 * for its lifetime and shows no data on failure; the writer has nothing to write to until SetSize
 * succeeds, and its pointer holds until the next SetSize, Unlock or destruction.
 */
#include <MediaFoundation/MediaBuffer.h>

#include <mfapi.h>

#include <cstring>

namespace Orvane::Proc::MediaFoundation {

using Microsoft::WRL::ComPtr;

MediaBufferReader::MediaBufferReader(IMFSample* sample) {
    DWORD count = 0;
    if (!sample || FAILED(sample->GetBufferCount(&count)) || count == 0)
        return;
    if (FAILED(sample->ConvertToContiguousBuffer(m_buffer.ReleaseAndGetAddressOf())) || !m_buffer)
        return;
    BYTE* data = nullptr;
    DWORD maxLength = 0;
    DWORD length = 0;
    if (FAILED(m_buffer->Lock(&data, &maxLength, &length)))
        return;
    m_locked = true;
    // A buffer claiming more valid bytes than it holds is read up to its end.
    m_size = length <= maxLength ? length : maxLength;
    m_data = m_size ? data : nullptr;
}

MediaBufferReader::~MediaBufferReader() {
    // Unlock must pair with a successful Lock, hence the flag.
    if (m_locked)
        m_buffer->Unlock();
}

MediaBufferWriter::MediaBufferWriter(IMFSample* sample) : m_sample(sample) {}

MediaBufferWriter::~MediaBufferWriter() { Unlock(); }

void MediaBufferWriter::Unlock() {
    if (m_buffer) {
        m_buffer->Unlock();
        m_buffer.Reset();
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

bool MediaBufferWriter::SetSize(DWORD size, bool allowRealloc) {
    // The former lock is released first, so old pointers die even when this call fails.
    Unlock();
    if (!m_sample)
        return false;

    ComPtr<IMFMediaBuffer> buffer;
    DWORD count = 0;
    if (SUCCEEDED(m_sample->GetBufferCount(&count)) && count > 0)
        m_sample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf());
    DWORD maxLength = 0;
    if (buffer && FAILED(buffer->GetMaxLength(&maxLength)))
        buffer.Reset();

    bool fresh = false;
    if (!buffer || maxLength < size) {
        if (!allowRealloc)
            return false;
        buffer.Reset();
        if (FAILED(MFCreateMemoryBuffer(size, buffer.ReleaseAndGetAddressOf())) || !buffer)
            return false;
        // The new buffer replaces everything the sample held; old bytes are not carried over.
        if (FAILED(m_sample->RemoveAllBuffers()) || FAILED(m_sample->AddBuffer(buffer.Get())))
            return false;
        fresh = true;
    }
    if (FAILED(buffer->SetCurrentLength(size)))
        return false;

    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(buffer->Lock(&data, &maxLength, &length)))
        return false;
    // Stored only after Lock succeeded, so that m_buffer being set means locked, which Unlock
    // relies on.
    m_buffer = std::move(buffer);
    m_capacity = maxLength;
    m_size = size;
    m_data = size ? data : nullptr;
    // A reused buffer keeps its former bytes; only a new one is zeroed.
    if (fresh && m_data)
        std::memset(m_data, 0, size);
    return true;
}

} // namespace Orvane::Proc::MediaFoundation
