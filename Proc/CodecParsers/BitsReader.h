#pragma once
// Most-significant-bit-first reader over a byte buffer, either owned (an RBSP
// moved in) or borrowed (bytes read in place). Every failure throws
// BitstreamException; the position never passes the end.
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Orvane::Proc::CodecParsers {

class BitsReader {
public:
    // Takes the bytes over; the reader reads its own copy from then on.
    explicit BitsReader(std::vector<uint8_t>&& bytes) noexcept;
    // Borrows the caller's bytes, which must outlive the reader and its copies.
    BitsReader(uint8_t const* data, size_t size) noexcept;

    BitsReader(BitsReader const& other);
    BitsReader& operator=(BitsReader const& other);
    // The moved-from reader is left empty (no bytes, position 0).
    BitsReader(BitsReader&& other) noexcept;
    BitsReader& operator=(BitsReader&& other) noexcept;
    ~BitsReader() = default;

    // The next n bits (0 <= n <= width of T), right-aligned; int32_t
    // sign-extends from the first of them. Past the end: 0 with noThrowAtEnd,
    // else "End of stream"; nothing is read either way.
    template <class T>
    T ShowBits(size_t n) const;
    // ShowBits, then the position moves by n, stopping at the end.
    template <class T>
    T GetBits(size_t n);

    uint32_t ShowBits1() const;
    uint32_t GetBits1();

    // The next n bytes in place. Needs a byte-aligned position and n whole
    // bytes left, whatever noThrowAtEnd says.
    uint8_t const* ShowBytes(size_t n) const;
    uint8_t const* GetBytes(size_t n);

    void SkipBits(size_t n);
    void AlignToByte() noexcept { m_position = (m_position + 7) & ~size_t{7}; }

    // ue(v) and se(v) (H.264 9.1, H.265 9.2); values up to 2^31 - 1.
    uint32_t GetUEGolomb();
    int32_t GetSEGolomb();

    // more_rbsp_data(): true exactly when the position lies before the last 1
    // bit of the buffer (the rbsp_stop_one_bit). Never throws.
    bool MoreRbspData() const noexcept;

    // The bit at an absolute position; 0 for a position at or past the end.
    uint32_t ShowBitAt(size_t bitPosition) const noexcept {
        if (bitPosition >= SizeInBits()) [[unlikely]]
            return 0;
        return (m_data[bitPosition >> 3] >> (7 - (bitPosition & 7))) & 1u;
    }

    size_t SizeInBits() const noexcept { return m_size * 8; }
    size_t BitsLeft() const noexcept { return m_size * 8 - m_position; }
    void SetNoThrowAtEnd(bool noThrowAtEnd) noexcept { m_noThrowAtEnd = noThrowAtEnd; }

private:
    // The general ue(v) read: long codes and codes near the end. It carries
    // the same name so that its throws name GetUEGolomb.
    struct SlowPath {};
    uint32_t GetUEGolomb(SlowPath);

    // 64 bits from the position on, first bit in the most significant place;
    // at least min(57, BitsLeft()) of them are stream bits, the rest zero.
    uint64_t PeekWord() const noexcept;
    // Absolute position of the first 1 bit at or after from, or the end.
    size_t FindOneBit(size_t from) const noexcept;

    std::vector<uint8_t> m_owned;
    uint8_t const* m_data = nullptr;
    size_t m_size = 0;
    size_t m_position = 0;
    bool m_noThrowAtEnd = false;
};

inline uint64_t BitsReader::PeekWord() const noexcept {
    size_t const byte = m_position >> 3;
    uint64_t word = 0;
    if (m_size - byte >= 8) [[likely]] {
        std::memcpy(&word, m_data + byte, 8);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
    } else {
        for (size_t i = byte; i < byte + 8; ++i)
            word = (word << 8) | (i < m_size ? m_data[i] : 0u);
    }
    return word << (m_position & 7);
}

template <class T>
T BitsReader::ShowBits(size_t n) const {
    static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                      std::is_same_v<T, int32_t>,
                  "BitsReader reads uint8_t, uint16_t, uint32_t or int32_t");
    constexpr size_t width = sizeof(T) * 8;
    if (n > width) [[unlikely]]
        ThrowWithCallStack(BitstreamException, "Invalid number of bits");
    if (n > BitsLeft()) [[unlikely]] {
        if (m_noThrowAtEnd)
            return 0;
        ThrowWithCallStack(BitstreamException, "End of stream");
    }
    if (n == 0)
        return 0;
    uint32_t const bits = static_cast<uint32_t>(PeekWord() >> (64 - n));
    if constexpr (std::is_signed_v<T>) {
        uint32_t const sign = uint32_t{1} << (n - 1);
        return static_cast<T>((bits ^ sign) - sign);
    } else {
        return static_cast<T>(bits);
    }
}

template <class T>
T BitsReader::GetBits(size_t n) {
    T const value = ShowBits<T>(n);
    size_t const left = BitsLeft();
    m_position += n < left ? n : left;
    return value;
}

inline uint32_t BitsReader::ShowBits1() const {
    if (m_position >= SizeInBits()) [[unlikely]] {
        if (m_noThrowAtEnd)
            return 0;
        ThrowWithCallStack(BitstreamException, "End of stream");
    }
    return (m_data[m_position >> 3] >> (7 - (m_position & 7))) & 1u;
}

inline uint32_t BitsReader::GetBits1() {
    uint32_t const bit = ShowBits1();
    if (m_position < SizeInBits())
        ++m_position;
    return bit;
}

inline uint8_t const* BitsReader::ShowBytes(size_t n) const {
    if (m_position & 7)
        ThrowWithCallStack(BitstreamException, "Position not on a byte boundary");
    if (n > m_size - (m_position >> 3))
        ThrowWithCallStack(BitstreamException, "End of stream");
    return m_data + (m_position >> 3);
}

inline uint8_t const* BitsReader::GetBytes(size_t n) {
    uint8_t const* bytes = ShowBytes(n);
    m_position += n * 8;
    return bytes;
}

inline void BitsReader::SkipBits(size_t n) {
    size_t const left = BitsLeft();
    if (n > left) [[unlikely]] {
        if (!m_noThrowAtEnd)
            ThrowWithCallStack(BitstreamException, "End of stream");
        n = left;
    }
    m_position += n;
}

inline uint32_t BitsReader::GetUEGolomb() {
    // Common case: the whole code lies in the next 57 bits. A code with z
    // leading zeros is the (2z + 1)-bit number 2^z + suffix, and its value
    // is that number minus one.
    if (BitsLeft() >= 64) [[likely]] {
        uint64_t word;
        std::memcpy(&word, m_data + (m_position >> 3), 8);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word);
        word <<= m_position & 7;
        int const zeros = std::countl_zero(word);
        if (zeros <= 28) [[likely]] {
            size_t const length = 2 * static_cast<size_t>(zeros) + 1;
            m_position += length;
            return static_cast<uint32_t>(word >> (64 - length)) - 1;
        }
    }

    return GetUEGolomb(SlowPath{});
}

inline int32_t BitsReader::GetSEGolomb() {
    uint32_t const k = GetUEGolomb();
    if (k & 1)
        return static_cast<int32_t>(k / 2 + 1);
    return -static_cast<int32_t>(k / 2);
}

} // namespace Orvane::Proc::CodecParsers
