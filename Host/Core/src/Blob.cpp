/*
 * Implements the immutable blob as a reference-counted owner of a byte vector; the raw-pointer
 * factory copies the bytes into a vector and passes it to the other factory.
 */
#include <Core/IBlob.h>
#include <Core/RefCounted.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace Orvane {

namespace {

class VectorBlob final : public RefCounted<IBlob> {
public:
    explicit VectorBlob(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // An empty vector may still return a non-null data(), so null is returned explicitly.
    std::uint8_t const* GetData() const override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::size_t GetSize() const override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

boost::intrusive_ptr<IBlob> CreateBlob(void const* data, std::size_t size) {
    if (!data && size != 0)
        throw std::invalid_argument("CreateBlob: no bytes to copy");
    std::vector<std::uint8_t> bytes(size);
    // memcpy must not be given a null pointer, even for zero bytes.
    if (size != 0)
        std::memcpy(bytes.data(), data, size);
    return CreateBlob(std::move(bytes));
}

boost::intrusive_ptr<IBlob> CreateBlob(std::vector<std::uint8_t> bytes) {
    return MakeRefCounted<VectorBlob>(std::move(bytes));
}

} // namespace Orvane
