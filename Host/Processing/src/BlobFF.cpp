/*
 * Holds a run of bytes inside a counted FFmpeg buffer. One Create copies the bytes into a new
 * buffer; the other takes a further reference to an existing buffer and falls back to the copy
 * when it gets none. Each blob owns one buffer reference, which its destructor drops, and Release
 * deletes the blob when its own count reaches zero.
 */
#include <Processing/BlobFF.h>

extern "C" {
#include <libavutil/buffer.h>
}

#include <cstring>
#include <new>
#include <stdexcept>

namespace Orvane::Proc {

BlobFF::BlobFF(AVBufferRef* buffer, std::uint8_t const* data, std::size_t size)
    : m_buffer(buffer), m_data(data), m_size(size) {}

BlobFF::~BlobFF() { av_buffer_unref(&m_buffer); }

boost::intrusive_ptr<BlobFF> BlobFF::Create(void const* data, std::size_t size) {
    if (!data && size != 0)
        throw std::invalid_argument("BlobFF: no bytes to copy");
    // An empty blob still gets one byte, so that its data pointer points at real memory.
    AVBufferRef* buffer = av_buffer_alloc(size == 0 ? 1 : size);
    if (!buffer)
        throw std::bad_alloc();
    if (size != 0)
        std::memcpy(buffer->data, data, size);
    try {
        return boost::intrusive_ptr<BlobFF>(new BlobFF(buffer, buffer->data, size));
    } catch (...) {
        // The blob owns the buffer reference only once it is constructed; if new throws, the
        // reference has to be dropped here or it leaks.
        av_buffer_unref(&buffer);
        throw;
    }
}

boost::intrusive_ptr<BlobFF> BlobFF::Create(AVBufferRef const* buffer, std::uint8_t const* data, std::size_t size) {
    if (!buffer)
        return Create(data, size);
    // The bytes may start anywhere in the buffer: in a buffer of 100 bytes, offset 60 with size 40
    // passes and size 41 throws.
    if (size != 0 && (data < buffer->data || data + size > buffer->data + buffer->size))
        throw std::out_of_range("BlobFF: bytes outside the buffer");
    AVBufferRef* ref = av_buffer_ref(buffer);
    if (!ref)
        throw std::bad_alloc();
    try {
        return boost::intrusive_ptr<BlobFF>(new BlobFF(ref, data, size));
    } catch (...) {
        av_buffer_unref(&ref);
        throw;
    }
}

unsigned int BlobFF::AddRef() const { return m_refCount.AddRefImpl(); }
unsigned int BlobFF::GetRefCount() const { return m_refCount.GetRefCountImpl(); }
unsigned int BlobFF::Release() const {
    // The count is kept in a local because no member may be read after the delete.
    unsigned int const left = m_refCount.ReleaseImpl();
    if (left == 0)
        delete this;
    return left;
}

} // namespace Orvane::Proc
