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

    void Match(uint8_t const* p) { MatchAll(p, 1); }

    // A match at block + i for every set bit i of mask. The payload start is
    // kept in a register while the mask is walked.
    void MatchAll(uint8_t const* block, uint64_t mask) {
        uint8_t const* payload = m_payload;
        while (mask) {
            uint8_t const* const p = block + std::countr_zero(mask);
            mask &= mask - 1;
            if (payload != nullptr) [[likely]] {
                // p >= payload, so p[-1] is inside the data; right after the
                // previous code it is that code's 01 and nothing is dropped.
                uint8_t const* const unitEnd = p - (p[-1] == 0x00 ? 1 : 0);
                if (unitEnd != payload)
                    m_out.emplace_back(payload, static_cast<size_t>(unitEnd - payload));
            }
            payload = p + 3;
        }
        m_payload = payload;
    }

    void Finish(uint8_t const* end) {
        if (m_payload != nullptr && end != m_payload)
            m_out.emplace_back(m_payload, static_cast<size_t>(end - m_payload));
    }

private:
    std::vector<NALU>& m_out;
    uint8_t const* m_payload = nullptr;
};

// Matches starting at positions from up to (not including) limit. The byte
// two ahead decides how far to move: above 1 it cannot be part of any match
// starting at i, i + 1 or i + 2; a 1 ends the only match it can be part of.
// Returns where it stopped; positions skipped past limit are known not to match.
size_t ScanScalar(uint8_t const* data, size_t from, size_t limit, size_t size, UnitCollector& units) {
    size_t i = from;
    while (i < limit && i + 2 < size) {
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
    return i;
}

// The vector scanners read aligned 64-byte blocks and turn each into two bit
// masks, Z (bytes equal to 0) and O (bytes equal to 1). A match at bit j has
// Z[j], Z[j + 1] and O[j + 2]; the bits past the block come from the next
// block's masks, so every byte is loaded once. Each returns the offset of the
// first block it did not finish; the scalar scan does the rest.
//
// MatchMask(Z, O, Znext, Onext) for the block whose masks are Z and O.
inline uint64_t MatchMask(uint64_t z, uint64_t o, uint64_t zNext, uint64_t oNext) {
    return z & ((z >> 1) | (zNext << 63)) & ((o >> 2) | (oNext << 62));
}

#ifdef TARNEL_SCAN_X86

struct Masks {
    uint64_t zero;
    uint64_t one;
};

inline Masks BlockMasksSse2(uint8_t const* p) {
    __m128i const zero = _mm_setzero_si128();
    __m128i const one = _mm_set1_epi8(1);
    uint64_t z = 0, o = 0;
    for (int k = 0; k < 4; ++k) {
        __m128i const v = _mm_load_si128(reinterpret_cast<__m128i const*>(p + 16 * k));
        z |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))) << (16 * k);
        o |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one)))) << (16 * k);
    }
    return {z, o};
}

__attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(lo))) |
           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32;
}

__attribute__((target("avx2"))) inline Masks BlockMasksAvx2(uint8_t const* p) {
    __m256i const zero = _mm256_setzero_si256();
    __m256i const one = _mm256_set1_epi8(1);
    __m256i const lo = _mm256_load_si256(reinterpret_cast<__m256i const*>(p));
    __m256i const hi = _mm256_load_si256(reinterpret_cast<__m256i const*>(p + 32));
    return {Mask64(_mm256_cmpeq_epi8(lo, zero), _mm256_cmpeq_epi8(hi, zero)),
            Mask64(_mm256_cmpeq_epi8(lo, one), _mm256_cmpeq_epi8(hi, one))};
}

__attribute__((target("avx512f,avx512bw"))) inline Masks BlockMasksAvx512(uint8_t const* p) {
    __m512i const v = _mm512_load_si512(p);
    return {static_cast<uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512())),
            static_cast<uint64_t>(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(1)))};
}

// One loop per instruction set, so that each inlines its own block masks.
// Two blocks per step, tested together: start codes are rare in coded data.
#define TARNEL_SCAN_BLOCKS(BlockMasks)                                                              \
    size_t i = from;                                                                                \
    if (size - i < 192)                                                                             \
        return i;                                                                                   \
    Masks m0 = BlockMasks(data + i);                                                                \
    for (; size - i >= 192; i += 128) {                                                             \
        Masks const m1 = BlockMasks(data + i + 64);                                                 \
        Masks const m2 = BlockMasks(data + i + 128);                                                \
        uint64_t const a = MatchMask(m0.zero, m0.one, m1.zero, m1.one);                             \
        uint64_t const b = MatchMask(m1.zero, m1.one, m2.zero, m2.one);                             \
        if ((a | b) != 0) [[unlikely]] {                                                            \
            units.MatchAll(data + i, a);                                                            \
            units.MatchAll(data + i + 64, b);                                                       \
        }                                                                                           \
        m0 = m2;                                                                                    \
    }                                                                                               \
    return i;

size_t ScanSse2(uint8_t const* data, size_t from, size_t size, UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksSse2)
}

__attribute__((target("avx2"))) size_t ScanAvx2(uint8_t const* data, size_t from, size_t size,
                                                UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx2)
}

__attribute__((target("avx512f,avx512bw"))) size_t ScanAvx512(uint8_t const* data, size_t from, size_t size,
                                                               UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx512)
}

#undef TARNEL_SCAN_BLOCKS

#endif

using VectorScan = size_t (*)(uint8_t const*, size_t, size_t, UnitCollector&);

// Null for the portable scan, and for a kernel the processor lacks.
VectorScan KernelScan(Detail::AnnexBScanKernel kernel) {
#ifdef TARNEL_SCAN_X86
    __builtin_cpu_init();
    switch (kernel) {
    case Detail::AnnexBScanKernel::Sse2: return ScanSse2;
    case Detail::AnnexBScanKernel::Avx2: return __builtin_cpu_supports("avx2") ? ScanAvx2 : nullptr;
    case Detail::AnnexBScanKernel::Avx512: return __builtin_cpu_supports("avx512bw") ? ScanAvx512 : nullptr;
    case Detail::AnnexBScanKernel::Portable: break;
    }
#else
    (void)kernel;
#endif
    return nullptr;
}

VectorScan BestScan() {
    for (auto kernel : {Detail::AnnexBScanKernel::Avx512, Detail::AnnexBScanKernel::Avx2, Detail::AnnexBScanKernel::Sse2})
        if (VectorScan scan = KernelScan(kernel))
            return scan;
    return nullptr;
}

void Scan(VectorScan vectorScan, uint8_t const* data, size_t size, std::vector<NALU>& out) {
    if (size == 0)
        return;
    UnitCollector units(out);
    size_t next = 0;
    // Scalar up to the first 64-byte boundary, so that the blocks are aligned.
    // The scalar scan may step past the boundary only over positions it has
    // ruled out, so the blocks can start at the boundary regardless.
    size_t const head = static_cast<size_t>(-reinterpret_cast<uintptr_t>(data) & 63);
    if (vectorScan != nullptr && head < size) {
        ScanScalar(data, 0, head, size, units);
        next = vectorScan(data, head, size, units);
    }
    ScanScalar(data, next, size, size, units);
    units.Finish(data + size);
}

} // namespace

void FindAnnexBNalus(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    static VectorScan const best = BestScan();
    Scan(best, data, size, out);
}

namespace Detail {

bool IsAnnexBScanKernelAvailable(AnnexBScanKernel kernel) {
    return kernel == AnnexBScanKernel::Portable || KernelScan(kernel) != nullptr;
}

void FindAnnexBNalusWith(AnnexBScanKernel kernel, uint8_t const* data, size_t size, std::vector<NALU>& out) {
    if (!IsAnnexBScanKernelAvailable(kernel))
        ThrowWithCallStack(BitstreamException, "Scan kernel not available on this processor");
    Scan(KernelScan(kernel), data, size, out);
}

} // namespace Detail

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
