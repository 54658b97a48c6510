#pragma once
// A blob over an FFmpeg reference-counted buffer (AVBufferRef).
#include <Core/RefCountImpl.h>
#include <Processing/IBlob.h>

#include <cstddef>

struct AVBufferRef;

namespace Orvane::Proc {

class BlobFF final : public IBlob {
public:
    // A copy of `size` bytes; null `data` with a size throws std::invalid_argument.
    static boost::intrusive_ptr<BlobFF> Create(void const* data, std::size_t size);
    // A new reference to `size` bytes at `data` inside `buffer` (which must hold them).
    static boost::intrusive_ptr<BlobFF> Create(AVBufferRef const* buffer, std::uint8_t const* data, std::size_t size);

    ~BlobFF() override;
    BlobFF(BlobFF const&) = delete;
    BlobFF& operator=(BlobFF const&) = delete;

    unsigned int AddRef() const override;
    unsigned int GetRefCount() const override;
    unsigned int Release() const override;
    std::uint8_t const* GetData() const override { return m_size == 0 ? nullptr : m_data; }
    std::size_t GetSize() const override { return m_size; }

private:
    BlobFF(AVBufferRef* buffer, std::uint8_t const* data, std::size_t size);

    RefCountImpl m_refCount;
    AVBufferRef* m_buffer;
    std::uint8_t const* m_data;
    std::size_t m_size;
};

} // namespace Orvane::Proc
