#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>
#include <type_traits>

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
//
// Units are written through a local pointer into a small staging area that
// stays in the cache, and appended to the caller's vector a batch at a time.
// Appending one by one makes the vector's end and capacity round-trip through
// memory for every unit, which is most of the cost where units are a few
// bytes apart; making room in the vector first would write every entry twice
// (once by the vector, to construct it). Units still staged when an exception
// (bad_alloc) leaves early are dropped: the vector only ever holds whole
// results of earlier batches.
class UnitCollector {
public:
    explicit UnitCollector(std::vector<NALU>& out) : m_out(out) { Flushed(); }
    UnitCollector(UnitCollector const&) = delete;
    UnitCollector& operator=(UnitCollector const&) = delete;

    void Match(uint8_t const* p) { MatchAll(p, 1); }

    // The one match of a step: the common case in coded data, where units are
    // hundreds of bytes apart, taken without the per-block walks.
    void MatchOne(uint8_t const* p) {
        uint8_t const* const payload = m_payload;
        if (payload == nullptr) [[unlikely]] {
            m_payload = p + 3;
            return;
        }
        if (m_limit == m_next) [[unlikely]]
            Flush();
        NALU* const before = m_next;
        m_next = PutUnit(m_next, payload, p);
        AskForRoomAhead(static_cast<size_t>(m_next - before));
        m_payload = p + 3;
    }

    // A match at block + i for every set bit i of mask.
    void MatchAll(uint8_t const* block, uint64_t mask) {
        if (mask == 0)
            return;
        uint8_t const* payload = m_payload;
        if (payload == nullptr) [[unlikely]] {
            // The first code: nothing before it is a unit, and p[-1] may lie
            // before the data.
            payload = block + std::countr_zero(mask) + 3;
            mask &= mask - 1;
        }
        // A 64-bit mask holds at most 22 matches: they are three bytes long
        // and cannot overlap.
        if (m_limit - m_next < 22) [[unlikely]]
            Flush();
        NALU* next = m_next;
        while (mask) {
            uint8_t const* const p = block + std::countr_zero(mask);
            mask &= mask - 1;
            next = PutUnit(next, payload, p);
            payload = p + 3;
        }
        AskForRoomAhead(static_cast<size_t>(next - m_next));
        m_next = next;
        m_payload = payload;
    }

#ifdef TARNEL_SCAN_X86
    // MatchAll with AVX-512 VBMI2: the match positions are compressed into a
    // byte vector and the units written eight at a time, so that dense codes
    // cost a few instructions per unit instead of a dozen. drop has a bit at
    // each match whose previous byte is zero (a four-byte code). Blocks with
    // an empty unit, the very first code and blocks with few matches take the
    // scalar walk.
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,lzcnt,bmi"), always_inline)) void
    MatchAllCompressed(uint8_t const* block, uint64_t mask, uint64_t drop) {
        if (mask == 0)
            return;
        uint8_t const* const payload = m_payload;
        int const count = std::popcount(mask);
        int const first = std::countr_zero(mask);
        // A unit is empty when its code follows the previous one right away:
        // three bytes on, or four with the zero in front dropped. The first
        // unit's previous code may lie in an earlier block.
        uint64_t const empty = (mask & (mask << 3)) | (drop & (mask << 4));
        if (count < 3 || payload == nullptr || empty != 0 ||
            block + first - ((drop >> first) & 1) == payload) {
            MatchAll(block, mask);
            return;
        }
        if (m_limit - m_next < 24) [[unlikely]]
            Flush();
        alignas(64) static constexpr uint8_t kIota[64] = {
            0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
            44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
        __m512i const iota = _mm512_load_si512(kIota);
        // Offsets in the block, as signed bytes: unit k ends at its code
        // (less the dropped zero, so -1 is possible) and begins three bytes
        // after code k - 1; unit 0 begins at the payload carried in.
        __m512i const ends =
            _mm512_maskz_compress_epi8(mask, _mm512_mask_sub_epi8(iota, drop, iota, _mm512_set1_epi8(1)));
        __m512i const begins = _mm512_maskz_expand_epi8(
            ~uint64_t{1}, _mm512_maskz_compress_epi8(mask, _mm512_add_epi8(iota, _mm512_set1_epi8(3))));
        __m512i const base = _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<uintptr_t>(block)));
        __m512i const pairsLo = _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0);
        __m512i const pairsHi = _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4);
        NALU* const next = m_next;
        for (int g = 0; g < count; g += 8) {
            // The zero-masking forms: gcc 12 warns about the undefined upper
            // lanes the plain casts and extensions start from.
            __m128i e, b;
            if (g < 16) {
                e = _mm512_maskz_extracti32x4_epi32(0xF, ends, 0);
                b = _mm512_maskz_extracti32x4_epi32(0xF, begins, 0);
                if (g == 8) {
                    e = _mm_srli_si128(e, 8);
                    b = _mm_srli_si128(b, 8);
                }
            } else {
                e = _mm512_maskz_extracti32x4_epi32(0xF, ends, 1);
                b = _mm512_maskz_extracti32x4_epi32(0xF, begins, 1);
            }
            __m512i const e64 = _mm512_add_epi64(_mm512_maskz_cvtepi8_epi64(0xFF, e), base);
            __m512i b64 = _mm512_add_epi64(_mm512_maskz_cvtepi8_epi64(0xFF, b), base);
            if (g == 0)
                b64 = _mm512_mask_mov_epi64(
                    b64, 1, _mm512_set1_epi64(static_cast<long long>(reinterpret_cast<uintptr_t>(payload))));
            _mm512_storeu_si512(next + g, _mm512_permutex2var_epi64(b64, pairsLo, e64));
            _mm512_storeu_si512(next + g + 4, _mm512_permutex2var_epi64(b64, pairsHi, e64));
        }
        m_next = next + count;
        m_payload = block + (63 - std::countl_zero(mask)) + 3;
        AskForRoomAhead(count);
    }
#endif

    void Finish(uint8_t const* end) {
        Flush();
        if (m_payload != nullptr && end != m_payload)
            m_out.emplace_back(m_payload, static_cast<size_t>(end - m_payload));
    }

private:
    // Writes the unit from payload up to the code at p into next, unless it
    // is empty; returns where the unit after it goes. p >= payload, so p[-1]
    // is inside the data; right after the previous code it is that code's 01
    // and nothing is dropped.
    static NALU* PutUnit(NALU* next, uint8_t const* payload, uint8_t const* p) {
        uint8_t const* const unitEnd = p - (p[-1] == 0x00 ? 1 : 0);
        // A branch rather than adding the comparison to the pointer: the
        // branch is predicted, the addition would chain every unit's stores
        // to the previous unit's comparison.
        if (unitEnd != payload) [[likely]] {
            next->begin = payload;
            next->end = unitEnd;
            ++next;
        }
        return next;
    }

    // Where units come densely, appending them waits for their lines of the
    // vector to come from memory. Asking for the lines some way ahead of the
    // end, as many as were just staged, keeps them coming while the scan goes
    // on. Only storage the vector already has.
    void AskForRoomAhead(size_t written) {
        // Counted in entries, not pointers: the staged units may already
        // reach past the vector's capacity, and an empty vector has no data.
        size_t const end = m_outSize + static_cast<size_t>(m_next - m_stage);
        if (end + kWriteAhead + written <= m_outCapacity) {
            auto const* ahead = reinterpret_cast<unsigned char const*>(m_outData + end + kWriteAhead);
            for (size_t b = 0; b < written * sizeof(NALU); b += 64)
                __builtin_prefetch(ahead + b, 1);
        }
    }

    void Flush() {
        m_out.insert(m_out.end(), m_stage, m_next);
        Flushed();
    }

    void Flushed() {
        m_next = m_stage;
        m_outData = m_out.data();
        m_outSize = m_out.size();
        m_outCapacity = m_out.capacity();
    }

    static constexpr size_t kStage = 256; // entries: 4 KiB
    static constexpr size_t kWriteAhead = 512; // entries: 8 KiB

    std::vector<NALU>& m_out;
    uint8_t const* m_payload = nullptr;
    // Raw storage, so that a scan of a few units does not first clear 4 KiB;
    // NALU is trivially copyable, so writing its members creates it.
    alignas(64) std::byte m_storage[kStage * sizeof(NALU)];
    NALU* const m_stage = reinterpret_cast<NALU*>(m_storage);
    NALU* m_next = m_stage; // where the next unit goes, inside the stage
    NALU* const m_limit = m_stage + kStage;
    // The vector as of the last batch.
    NALU const* m_outData = nullptr;
    size_t m_outSize = 0;
    size_t m_outCapacity = 0;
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

// How far ahead the block loops ask for data. The hardware prefetcher alone
// leaves the loops below a plain read of the buffer (it does not carry a
// stream across page boundaries, and these loops issue fewer loads per cycle
// than a plain read does); two pages ahead brought them level with it, one
// page ahead less, four no more. The last stretch of the buffer is scanned
// without it, so that no address past the end is formed.
constexpr size_t kPrefetchAhead = 8192;

// Walks the matches of a block the plain way; the drop mask is not needed.
#define TARNEL_WALK_SCALAR(block, mask, drop) units.MatchAll(block, mask)
#define TARNEL_WALK_COMPRESSED(block, mask, drop) units.MatchAllCompressed(block, mask, drop)

// One loop per instruction set, so that each inlines its own block masks.
// Four blocks per step, tested together: start codes are rare in coded data,
// and fewer, longer steps ran a few percent faster than two blocks a step.
// zBefore carries whether the byte before block m0 is zero (bit 0), for the
// drop masks: a match at bit j drops the zero byte before it.
#define TARNEL_SCAN_STEP(BlockMasks, Walk)                                                          \
    {                                                                                               \
        Masks const m1 = BlockMasks(data + i + 64);                                                 \
        Masks const m2 = BlockMasks(data + i + 128);                                                \
        Masks const m3 = BlockMasks(data + i + 192);                                                \
        Masks const m4 = BlockMasks(data + i + 256);                                                \
        uint64_t const a = MatchMask(m0.zero, m0.one, m1.zero, m1.one);                             \
        uint64_t const b = MatchMask(m1.zero, m1.one, m2.zero, m2.one);                             \
        uint64_t const c = MatchMask(m2.zero, m2.one, m3.zero, m3.one);                             \
        uint64_t const d = MatchMask(m3.zero, m3.one, m4.zero, m4.one);                             \
        uint64_t const any = a | b | c | d;                                                         \
        if (any != 0) [[unlikely]] {                                                                \
            /* One match in the step: its block from which masks are set, */                        \
            /* without a branch per block. */                                                       \
            unsigned const blocks = unsigned(a != 0) | unsigned(b != 0) << 1 |                      \
                                    unsigned(c != 0) << 2 | unsigned(d != 0) << 3;                  \
            if ((any & (any - 1)) == 0 && (blocks & (blocks - 1)) == 0) [[likely]] {                \
                units.MatchOne(data + i + 64 * std::countr_zero(blocks) + std::countr_zero(any));   \
            } else {                                                                                \
                Walk(data + i, a, a & ((m0.zero << 1) | zBefore));                                  \
                Walk(data + i + 64, b, b & ((m1.zero << 1) | (m0.zero >> 63)));                     \
                Walk(data + i + 128, c, c & ((m2.zero << 1) | (m1.zero >> 63)));                    \
                Walk(data + i + 192, d, d & ((m3.zero << 1) | (m2.zero >> 63)));                    \
            }                                                                                       \
        }                                                                                           \
        zBefore = m3.zero >> 63;                                                                    \
        m0 = m4;                                                                                    \
    }

#define TARNEL_SCAN_BLOCKS(BlockMasks, Walk)                                                        \
    size_t i = from;                                                                                \
    if (size - i < 320)                                                                             \
        return i;                                                                                   \
    uint64_t zBefore = (i > 0 && data[i - 1] == 0x00) ? 1 : 0;                                      \
    (void)zBefore;                                                                                  \
    Masks m0 = BlockMasks(data + i);                                                                \
    for (; size - i >= 320 + kPrefetchAhead; i += 256) {                                            \
        __builtin_prefetch(data + i + kPrefetchAhead);                                              \
        __builtin_prefetch(data + i + kPrefetchAhead + 64);                                         \
        __builtin_prefetch(data + i + kPrefetchAhead + 128);                                        \
        __builtin_prefetch(data + i + kPrefetchAhead + 192);                                        \
        TARNEL_SCAN_STEP(BlockMasks, Walk)                                                          \
    }                                                                                               \
    for (; size - i >= 320; i += 256)                                                               \
        TARNEL_SCAN_STEP(BlockMasks, Walk)                                                          \
    return i;

size_t ScanSse2(uint8_t const* data, size_t from, size_t size, UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksSse2, TARNEL_WALK_SCALAR)
}

__attribute__((target("avx2"))) size_t ScanAvx2(uint8_t const* data, size_t from, size_t size,
                                                UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx2, TARNEL_WALK_SCALAR)
}

__attribute__((target("avx512f,avx512bw"))) size_t ScanAvx512(uint8_t const* data, size_t from, size_t size,
                                                               UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx512, TARNEL_WALK_SCALAR)
}

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,lzcnt,bmi"))) size_t
ScanAvx512Vbmi2(uint8_t const* data, size_t from, size_t size, UnitCollector& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx512, TARNEL_WALK_COMPRESSED)
}

#undef TARNEL_SCAN_BLOCKS
#undef TARNEL_SCAN_STEP
#undef TARNEL_WALK_SCALAR
#undef TARNEL_WALK_COMPRESSED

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
    case Detail::AnnexBScanKernel::Avx512Vbmi2:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
                   ? ScanAvx512Vbmi2
                   : nullptr;
    case Detail::AnnexBScanKernel::Portable: break;
    }
#else
    (void)kernel;
#endif
    return nullptr;
}

VectorScan BestScan() {
    for (auto kernel : {Detail::AnnexBScanKernel::Avx512Vbmi2, Detail::AnnexBScanKernel::Avx512,
                        Detail::AnnexBScanKernel::Avx2, Detail::AnnexBScanKernel::Sse2})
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
