#include "Proc/CodecParsers/BitsReader.h"

#include <utility>

namespace Orvane::Proc::CodecParsers {

BitsReader::BitsReader(std::vector<uint8_t>&& bytes) noexcept
    : m_owned(std::move(bytes)), m_data(m_owned.data()), m_size(m_owned.size()) {}

BitsReader::BitsReader(uint8_t const* data, size_t size) noexcept : m_data(data), m_size(size) {}

BitsReader::BitsReader(BitsReader const& other)
    : m_owned(other.m_owned),
      m_data(other.m_owned.empty() ? other.m_data : m_owned.data()),
      m_size(other.m_size),
      m_position(other.m_position),
      m_noThrowAtEnd(other.m_noThrowAtEnd) {}

BitsReader& BitsReader::operator=(BitsReader const& other) {
    if (this != &other) {
        m_owned = other.m_owned;
        m_data = other.m_owned.empty() ? other.m_data : m_owned.data();
        m_size = other.m_size;
        m_position = other.m_position;
        m_noThrowAtEnd = other.m_noThrowAtEnd;
    }
    return *this;
}

// A vector's move hands its storage over, so the data pointer stays valid for
// an owning reader; the source is emptied so that it never reads storage it no
// longer owns.
BitsReader::BitsReader(BitsReader&& other) noexcept
    : m_owned(std::move(other.m_owned)),
      m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_position(std::exchange(other.m_position, 0)),
      m_noThrowAtEnd(other.m_noThrowAtEnd) {
    other.m_owned.clear();
}

BitsReader& BitsReader::operator=(BitsReader&& other) noexcept {
    if (this != &other) {
        m_owned = std::move(other.m_owned);
        other.m_owned.clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_position = std::exchange(other.m_position, 0);
        m_noThrowAtEnd = other.m_noThrowAtEnd;
    }
    return *this;
}

size_t BitsReader::FindOneBit(size_t from) const noexcept {
    size_t const end = SizeInBits();
    if (from >= end)
        return end;
    size_t byte = from >> 3;
    // The rest of the first byte.
    unsigned const first = static_cast<uint8_t>(m_data[byte] << (from & 7));
    if (first)
        return from + static_cast<size_t>(std::countl_zero(static_cast<uint8_t>(first)));
    ++byte;
    // Whole words, then whole bytes.
    for (; m_size - byte >= 8; byte += 8) {
        uint64_t word;
        std::memcpy(&word, m_data + byte, 8);
        if (word) {
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            return byte * 8 + static_cast<size_t>(std::countl_zero(word));
        }
    }
    for (; byte < m_size; ++byte)
        if (m_data[byte])
            return byte * 8 + static_cast<size_t>(std::countl_zero(m_data[byte]));
    return end;
}

uint32_t BitsReader::GetUEGolomb(SlowPath) {
    size_t const end = SizeInBits();
    size_t const one = FindOneBit(m_position);
    if (one >= end) {
        m_position = end;
        if (m_noThrowAtEnd)
            return 0;
        ThrowWithCallStack(BitstreamException, "End of stream");
    }
    size_t const zeros = one - m_position;
    m_position = one + 1;
    if (zeros > 31)
        ThrowWithCallStack(BitstreamException, "Invalid unsigned Exp-Golomb code");
    if (zeros == 0)
        return 0;
    if (zeros < 31)
        return ((uint32_t{1} << zeros) - 1) + GetBits<uint32_t>(zeros);
    if (GetBits<uint32_t>(31) != 0)
        ThrowWithCallStack(BitstreamException, "Invalid unsigned Exp-Golomb code");
    return 0x7FFFFFFFu;
}

bool BitsReader::MoreRbspData() const noexcept {
    // Trailing zero bits and bytes after the stop bit are not data: find the
    // last 1 bit of the buffer and ask whether the position lies before it.
    size_t byte = m_size;
    while (byte > 0 && m_data[byte - 1] == 0)
        --byte;
    if (byte == 0)
        return false;
    --byte;
    size_t const lastOne = byte * 8 + 7 - static_cast<size_t>(std::countr_zero(m_data[byte]));
    return m_position < lastOne;
}

} // namespace Orvane::Proc::CodecParsers
