// The vector kernels of the Annex B scanner: one block loop per instruction
// set, and the choice among them by what the processor has.
#include "Proc/CodecParsers/AnnexBScanKernels.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace Orvane::Proc::CodecParsers::Detail {

namespace {

// The vector scanners read aligned 64-byte blocks and turn each into two bit
// masks, Z (bytes equal to 0) and O (bytes equal to 1). A match at bit j has
// Z[j], Z[j + 1] and O[j + 2]; the bits past the block come from the next
// block's masks, so every byte is loaded once. Each returns the offset of the
// first block it did not finish; the scalar scan does the rest (nothing after
// the AVX-512 loops, which end with a masked load of the last bytes).
//
// MatchMask(Z, O, Znext, Onext) for the block whose masks are Z and O.
inline uint64_t MatchMask(uint64_t z, uint64_t o, uint64_t zNext, uint64_t oNext) {
    return z & ((z >> 1) | (zNext << 63)) & ((o >> 2) | (oNext << 62));
}

// The bits j of the block whose Z masks are z with Z[j] and Z[j + 1]: where a
// match could start.
inline uint64_t ZeroPairs(uint64_t z, uint64_t zNext) { return z & ((z >> 1) | (zNext << 63)); }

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

__attribute__((target("avx512f,avx512bw"))) inline uint64_t ZeroMaskAvx512(uint8_t const* p) {
    return _mm512_cmpeq_epi8_mask(_mm512_load_si512(p), _mm512_setzero_si512());
}

__attribute__((target("avx512f,avx512bw"))) inline uint64_t OneMaskAvx512(uint8_t const* p) {
    return _mm512_cmpeq_epi8_mask(_mm512_load_si512(p), _mm512_set1_epi8(1));
}

// Both masks; the compiler loads the block once for the two.
__attribute__((target("avx512f,avx512bw"))) inline Masks BlockMasksAvx512(uint8_t const* p) {
    return {ZeroMaskAvx512(p), OneMaskAvx512(p)};
}

// The masks of the last, partial block of a buffer: bytes bytes (0 to 63) at
// p. The masked load reads nothing past them, and the bytes it leaves out
// count as neither 0 nor 1, so no match reaches past the end.
__attribute__((target("avx512f,avx512bw"))) inline Masks PartialBlockMasksAvx512(uint8_t const* p, size_t bytes) {
    __mmask64 const valid = (uint64_t{1} << bytes) - 1;
    __m512i const v = _mm512_maskz_loadu_epi8(valid, p);
    return {static_cast<uint64_t>(_mm512_mask_cmpeq_epi8_mask(valid, v, _mm512_setzero_si512())),
            static_cast<uint64_t>(_mm512_mask_cmpeq_epi8_mask(valid, v, _mm512_set1_epi8(1)))};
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
// drop masks: a match at bit j drops the zero byte before it. Every stretch
// is passed to units before its matches are walked and settled after, for
// a scan that writes the units as it goes.
// The matches of a step, from the masks of its four blocks and of the block
// after them (for codes that end there).
#define TARNEL_SCAN_STEP_MATCHES(Walk, z0, o0, z1, o1, z2, o2, z3, o3, z4, o4)                      \
    {                                                                                               \
        uint64_t const a = MatchMask(z0, o0, z1, o1);                                               \
        uint64_t const b = MatchMask(z1, o1, z2, o2);                                               \
        uint64_t const c = MatchMask(z2, o2, z3, o3);                                               \
        uint64_t const d = MatchMask(z3, o3, z4, o4);                                               \
        uint64_t const any = a | b | c | d;                                                         \
        if (any != 0) [[unlikely]] {                                                                \
            /* One match in the step: its block from which masks are set, */                        \
            /* without a branch per block. */                                                       \
            unsigned const blocks = unsigned(a != 0) | unsigned(b != 0) << 1 |                      \
                                    unsigned(c != 0) << 2 | unsigned(d != 0) << 3;                  \
            if ((any & (any - 1)) == 0 && (blocks & (blocks - 1)) == 0) [[likely]] {                \
                units.MatchOne(data + i + 64 * std::countr_zero(blocks) + std::countr_zero(any));   \
            } else {                                                                                \
                Walk(data + i, a, a & ((z0 << 1) | zBefore));                                       \
                Walk(data + i + 64, b, b & ((z1 << 1) | (z0 >> 63)));                               \
                Walk(data + i + 128, c, c & ((z2 << 1) | (z1 >> 63)));                              \
                Walk(data + i + 192, d, d & ((z3 << 1) | (z2 >> 63)));                              \
            }                                                                                       \
            units.Settle();                                                                         \
        }                                                                                           \
    }

// name1 to name4: Make of the four blocks after the one at i.
#define TARNEL_SCAN_NEXT_FOUR(Type, Make, name)                                                     \
    Type const name##1 = Make(data + i + 64);                                                       \
    Type const name##2 = Make(data + i + 128);                                                      \
    Type const name##3 = Make(data + i + 192);                                                      \
    Type const name##4 = Make(data + i + 256);

#define TARNEL_SCAN_STEP(BlockMasks, Walk)                                                          \
    {                                                                                               \
        units.Pass(data + i, 256);                                                                  \
        TARNEL_SCAN_NEXT_FOUR(Masks, BlockMasks, m)                                                 \
        TARNEL_SCAN_STEP_MATCHES(Walk, m0.zero, m0.one, m1.zero, m1.one, m2.zero, m2.one, m3.zero,  \
                                 m3.one, m4.zero, m4.one)                                           \
        zBefore = m3.zero >> 63;                                                                    \
        m0 = m4;                                                                                    \
    }

// With AVX-512 a step first makes the zero masks alone. A start code holds
// two zeros in a row, which coded data has almost nowhere else (emulation
// prevention leaves 00 00 only before 03 and in start codes), so a step
// without such a pair has no match; the masks of ones are made only for the
// others, from blocks still in the first-level cache. That halves the work
// per block: the full masks left the scan slower than the memory it reads.
#define TARNEL_SCAN_STEP_AVX512(Walk)                                                               \
    {                                                                                               \
        units.Pass(data + i, 256);                                                                  \
        TARNEL_SCAN_NEXT_FOUR(uint64_t, ZeroMaskAvx512, z)                                          \
        if ((ZeroPairs(z0, z1) | ZeroPairs(z1, z2) | ZeroPairs(z2, z3) | ZeroPairs(z3, z4)) != 0)   \
            [[unlikely]] {                                                                          \
            uint64_t const o0 = OneMaskAvx512(data + i);                                            \
            TARNEL_SCAN_NEXT_FOUR(uint64_t, OneMaskAvx512, o)                                       \
            TARNEL_SCAN_STEP_MATCHES(Walk, z0, o0, z1, o1, z2, o2, z3, o3, z4, o4)                  \
        }                                                                                           \
        zBefore = z3 >> 63;                                                                         \
        z0 = z4;                                                                                    \
    }

// The AVX-512 loops finish the buffer themselves: single blocks while a whole
// next block follows, then the last block with the partial one after it.
// Left to the scalar scan, the up to 319 bytes after the last step took some
// 8 % of the scan time of 720p coded packets (about 17 KB each). m0 holds the masks of the
// block at i; the loops before leave 64 to 319 bytes from i on. Buffers of
// fewer than 320 bytes come here straight, so these kernels take any buffer
// that holds one whole block.
#define TARNEL_SCAN_TAIL_AVX512(Walk)                                                               \
    for (; size - i >= 128; i += 64) {                                                              \
        units.Pass(data + i, 64);                                                                   \
        Masks const m1 = BlockMasksAvx512(data + i + 64);                                           \
        uint64_t const a = MatchMask(m0.zero, m0.one, m1.zero, m1.one);                             \
        if (a != 0) [[unlikely]] {                                                                  \
            Walk(data + i, a, a & ((m0.zero << 1) | zBefore));                                      \
            units.Settle();                                                                         \
        }                                                                                           \
        zBefore = m0.zero >> 63;                                                                    \
        m0 = m1;                                                                                    \
    }                                                                                               \
    {                                                                                               \
        units.Pass(data + i, size - i);                                                             \
        Masks const m1 = PartialBlockMasksAvx512(data + i + 64, size - i - 64);                     \
        uint64_t const a = MatchMask(m0.zero, m0.one, m1.zero, m1.one);                             \
        uint64_t const b = MatchMask(m1.zero, m1.one, 0, 0);                                        \
        Walk(data + i, a, a & ((m0.zero << 1) | zBefore));                                          \
        Walk(data + i + 64, b, b & ((m1.zero << 1) | (m0.zero >> 63)));                             \
        units.Settle();                                                                             \
    }                                                                                               \
    i = size;

#define TARNEL_SCAN_TAIL_NONE

// The steps over the buffer, asking for data ahead while enough follows.
#define TARNEL_SCAN_STEPS(Step)                                                                     \
    for (; size - i >= 320 + kPrefetchAhead; i += 256) {                                            \
        __builtin_prefetch(data + i + kPrefetchAhead);                                              \
        __builtin_prefetch(data + i + kPrefetchAhead + 64);                                         \
        __builtin_prefetch(data + i + kPrefetchAhead + 128);                                        \
        __builtin_prefetch(data + i + kPrefetchAhead + 192);                                        \
        Step                                                                                        \
    }                                                                                               \
    for (; size - i >= 320; i += 256)                                                               \
        Step

// MinBytes: the least the loop and Tail can take from from on.
#define TARNEL_SCAN_BLOCKS(BlockMasks, Walk, MinBytes, Tail)                                        \
    size_t i = from;                                                                                \
    if (size - i < MinBytes)                                                                        \
        return i;                                                                                   \
    uint64_t zBefore = (i > 0 && data[i - 1] == 0x00) ? 1 : 0;                                      \
    (void)zBefore;                                                                                  \
    Masks m0 = BlockMasks(data + i);                                                                \
    TARNEL_SCAN_STEPS(TARNEL_SCAN_STEP(BlockMasks, Walk))                                           \
    Tail                                                                                            \
    return i;

// The AVX-512 form of TARNEL_SCAN_BLOCKS: the steps carry the zero mask of
// the block at i only, and the tail starts from both of its masks.
#define TARNEL_SCAN_BLOCKS_AVX512(Walk)                                                             \
    size_t i = from;                                                                                \
    if (size - i < 64)                                                                              \
        return i;                                                                                   \
    uint64_t zBefore = (i > 0 && data[i - 1] == 0x00) ? 1 : 0;                                      \
    (void)zBefore;                                                                                  \
    uint64_t z0 = ZeroMaskAvx512(data + i);                                                         \
    TARNEL_SCAN_STEPS(TARNEL_SCAN_STEP_AVX512(Walk))                                                \
    Masks m0{z0, OneMaskAvx512(data + i)};                                                          \
    TARNEL_SCAN_TAIL_AVX512(Walk)                                                                   \
    return i;

template <class Units>
size_t ScanSse2(uint8_t const* data, size_t from, size_t size, Units& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksSse2, TARNEL_WALK_SCALAR, 320, TARNEL_SCAN_TAIL_NONE)
}

template <class Units>
__attribute__((target("avx2"))) size_t ScanAvx2(uint8_t const* data, size_t from, size_t size, Units& units) {
    TARNEL_SCAN_BLOCKS(BlockMasksAvx2, TARNEL_WALK_SCALAR, 320, TARNEL_SCAN_TAIL_NONE)
}

template <class Units>
__attribute__((target("avx512f,avx512bw"))) size_t ScanAvx512(uint8_t const* data, size_t from, size_t size,
                                                               Units& units) {
    TARNEL_SCAN_BLOCKS_AVX512(TARNEL_WALK_SCALAR)
}

template <class Units>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,lzcnt,bmi"))) size_t
ScanAvx512Vbmi2(uint8_t const* data, size_t from, size_t size, Units& units) {
    TARNEL_SCAN_BLOCKS_AVX512(TARNEL_WALK_COMPRESSED)
}

#undef TARNEL_SCAN_BLOCKS
#undef TARNEL_SCAN_STEPS
#undef TARNEL_SCAN_NEXT_FOUR
#undef TARNEL_SCAN_BLOCKS_AVX512
#undef TARNEL_SCAN_STEP_AVX512
#undef TARNEL_SCAN_STEP_MATCHES
#undef TARNEL_SCAN_TAIL_NONE
#undef TARNEL_SCAN_TAIL_AVX512
#undef TARNEL_SCAN_STEP
#undef TARNEL_WALK_SCALAR
#undef TARNEL_WALK_COMPRESSED

#endif

} // namespace

template <class Units>
AnnexBVectorScan<Units> KernelScan(AnnexBScanKernel kernel) {
#ifdef TARNEL_SCAN_X86
    __builtin_cpu_init();
    switch (kernel) {
    case AnnexBScanKernel::Sse2: return ScanSse2<Units>;
    case AnnexBScanKernel::Avx2: return __builtin_cpu_supports("avx2") ? ScanAvx2<Units> : nullptr;
    case AnnexBScanKernel::Avx512: return __builtin_cpu_supports("avx512bw") ? ScanAvx512<Units> : nullptr;
    case AnnexBScanKernel::Avx512Vbmi2:
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")
                   ? ScanAvx512Vbmi2<Units>
                   : nullptr;
    case AnnexBScanKernel::Portable: break;
    }
#else
    (void)kernel;
#endif
    return nullptr;
}

template AnnexBVectorScan<AnnexBUnitCollector> KernelScan(AnnexBScanKernel kernel);
template AnnexBVectorScan<AnnexBLengthWriter> KernelScan(AnnexBScanKernel kernel);

} // namespace Orvane::Proc::CodecParsers::Detail
