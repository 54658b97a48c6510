#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNEL_SCAN_X86 1
#endif

namespace Orvane::Proc::CodecParsers {

void FindAnnexBNalusReference(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    if (size == 0)
        return;
    uint8_t const* const end = data + size;
    uint8_t const* cursor = data;
    uint8_t const* payload = nullptr; // no start code seen yet
    while (cursor < end) {
        uint8_t const* p = end;
        for (uint8_t const* q = cursor; end - q >= 3; ++q) {
            if (q[0] == 0x00 && q[1] == 0x00 && q[2] == 0x01) {
                p = q;
                break;
            }
        }
        size_t const drop = (p != data && p != end && p[-1] == 0x00) ? 1 : 0;
        if (payload != nullptr) {
            uint8_t const* const unitEnd = p - drop;
            if (unitEnd > payload)
                out.emplace_back(payload, static_cast<size_t>(unitEnd - payload));
        }
        if (p == end)
            break;
        payload = p + 3;
        cursor = payload;
    }
}

namespace {

// Turns the positions of 00 00 01, reported in stream order, into units.
// Matches of 00 00 01 can never overlap, so the positions are exactly those
// the one-by-one search of the reference stops at.
class UnitCollector {
public:
    explicit UnitCollector(std::vector<NALU>& out) : m_out(out) {}

    void Match(uint8_t const* p) {
        if (m_payload != nullptr) {
            // p >= m_payload, so p[-1] is inside the data; right after the
            // previous code it is that code's 01 and nothing is dropped.
            uint8_t const* const unitEnd = p - (p[-1] == 0x00 ? 1 : 0);
            if (unitEnd != m_payload)
                m_out.emplace_back(m_payload, static_cast<size_t>(unitEnd - m_payload));
        }
        m_payload = p + 3;
    }

    void Finish(uint8_t const* end) {
        if (m_payload != nullptr && end != m_payload)
            m_out.emplace_back(m_payload, static_cast<size_t>(end - m_payload));
    }

    void MatchAll(uint8_t const* block, uint64_t mask) {
        while (mask) {
            Match(block + std::countr_zero(mask));
            mask &= mask - 1;
        }
    }

private:
    std::vector<NALU>& m_out;
    uint8_t const* m_payload = nullptr;
};

// Matches starting at positions from .. size - 3. The byte two ahead decides
// how far to move: above 1 it cannot be part of any match starting at i, i + 1
// or i + 2; a 1 ends the only match it can be part of.
void ScanScalar(uint8_t const* data, size_t from, size_t size, UnitCollector& units) {
    size_t i = from;
    while (i + 2 < size) {
        uint8_t const c = data[i + 2];
        if (c > 0x01) {
            i += 3;
        } else if (c == 0x01) {
            if (data[i] == 0x00 && data[i + 1] == 0x00)
                units.Match(data + i);
            i += 3;
        } else {
            i += 1;
        }
    }
}

// The vector scanners test 64 positions at a time: a match at i has 0 at i,
// 0 at i + 1 and 1 at i + 2, so three overlapping loads give the match mask
// directly. A block at i reads up to byte i + 65; they return where they
// stopped and the scalar scan does the rest.
#ifdef TARNEL_SCAN_X86

size_t ScanSse2(uint8_t const* data, size_t size, UnitCollector& units) {
    size_t i = 0;
    __m128i const zero = _mm_setzero_si128();
    __m128i const one = _mm_set1_epi8(1);
    for (; size - i >= 66; i += 64) {
        __m128i m[4];
        for (int k = 0; k < 4; ++k) {
            uint8_t const* p = data + i + 16 * k;
            __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
            __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 1));
            __m128i const c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 2));
            m[k] = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero)),
                                 _mm_cmpeq_epi8(c, one));
        }
        __m128i const any = _mm_or_si128(_mm_or_si128(m[0], m[1]), _mm_or_si128(m[2], m[3]));
        if (_mm_movemask_epi8(any) == 0) [[likely]]
            continue;
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k)
            mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m[k]))) << (16 * k);
        units.MatchAll(data + i, mask);
    }
    return i;
}

__attribute__((target("avx2"))) size_t ScanAvx2(uint8_t const* data, size_t size, UnitCollector& units) {
    size_t i = 0;
    __m256i const zero = _mm256_setzero_si256();
    __m256i const one = _mm256_set1_epi8(1);
    for (; size - i >= 66; i += 64) {
        __m256i m[2];
        for (int k = 0; k < 2; ++k) {
            uint8_t const* p = data + i + 32 * k;
            __m256i const a = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
            __m256i const b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 1));
            __m256i const c = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 2));
            m[k] = _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)),
                                    _mm256_cmpeq_epi8(c, one));
        }
        if (_mm256_testz_si256(_mm256_or_si256(m[0], m[1]), _mm256_or_si256(m[0], m[1]))) [[likely]]
            continue;
        uint64_t const mask = static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m[0]))) |
                              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m[1]))) << 32;
        units.MatchAll(data + i, mask);
    }
    return i;
}

__attribute__((target("avx512f,avx512bw"))) size_t ScanAvx512(uint8_t const* data, size_t size,
                                                               UnitCollector& units) {
    size_t i = 0;
    __m512i const zero = _mm512_setzero_si512();
    __m512i const one = _mm512_set1_epi8(1);
    for (; size - i >= 66; i += 64) {
        uint8_t const* p = data + i;
        __mmask64 mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + 2), one);
        mask = _mm512_mask_cmpeq_epi8_mask(mask, _mm512_loadu_si512(p + 1), zero);
        mask = _mm512_mask_cmpeq_epi8_mask(mask, _mm512_loadu_si512(p), zero);
        if (mask == 0) [[likely]]
            continue;
        units.MatchAll(p, static_cast<uint64_t>(mask));
    }
    return i;
}

using VectorScan = size_t (*)(uint8_t const*, size_t, UnitCollector&);

VectorScan ChooseVectorScan() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw"))
        return ScanAvx512;
    if (__builtin_cpu_supports("avx2"))
        return ScanAvx2;
    return ScanSse2;
}

#endif

} // namespace

void FindAnnexBNalus(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    if (size == 0)
        return;
    UnitCollector units(out);
    size_t done = 0;
#ifdef TARNEL_SCAN_X86
    static VectorScan const vectorScan = ChooseVectorScan();
    done = vectorScan(data, size, units);
#endif
    ScanScalar(data, done, size, units);
    units.Finish(data + size);
}

void FindMP4Nalus(uint8_t const* data, size_t size, std::vector<NALU>& out, size_t nalLengthSize) {
    // Configuration records can only state 1 to 4; anything else would read a
    // length that does not fit the 32-bit field.
    if (nalLengthSize < 1 || nalLengthSize > 4)
        ThrowWithCallStack(BitstreamException, "Invalid NALU length size");
    if (size == 0)
        return;
    BitsReader reader(data, size);
    while (reader.BitsLeft() != 0) {
        if (reader.BitsLeft() < nalLengthSize * 8)
            ThrowWithCallStack(BitstreamException, "End of stream");
        uint32_t const length = reader.GetBits<uint32_t>(nalLengthSize * 8);
        if (length == 0)
            ThrowWithCallStack(BitstreamException, "The MP4 packet contains zero NALU length");
        if (reader.BitsLeft() / 8 < length)
            ThrowWithCallStack(BitstreamException, "End of stream");
        out.emplace_back(reader.GetBytes(length), length);
    }
}

} // namespace Orvane::Proc::CodecParsers
