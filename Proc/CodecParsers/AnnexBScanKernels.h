#pragma once
// The Annex B scanner's insides, shared by its driver (H26xBitstreamParser.cpp)
// and its vector kernels (AnnexBScanKernels.cpp); not for use elsewhere.
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNEL_SCAN_X86 1
#endif

namespace Orvane::Proc::CodecParsers::Detail {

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
class AnnexBUnitCollector {
public:
    explicit AnnexBUnitCollector(std::vector<NALU>& out) : m_out(out) { Flushed(); }
    AnnexBUnitCollector(AnnexBUnitCollector const&) = delete;
    AnnexBUnitCollector& operator=(AnnexBUnitCollector const&) = delete;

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

    // The hooks of a scan that writes as it goes (AnnexBLengthWriter below):
    // every stretch of bytes is passed before the codes in it are reported,
    // and settled after. A plain scan has nothing to do there.
    void Pass(uint8_t const*, size_t) noexcept {}
    void Settle() noexcept {}

protected:
    // The units found so far, those in the vector and those still staged, by
    // their place in the vector once all are in.
    size_t Count() const noexcept { return m_outSize + static_cast<size_t>(m_next - m_stage); }
    NALU const& UnitAt(size_t k) const noexcept { return k < m_outSize ? m_outData[k] : m_stage[k - m_outSize]; }
    // Where the unit after the last code begins; null before the first code.
    uint8_t const* Pending() const noexcept { return m_payload; }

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

// The scan that writes the units it finds into a buffer as it goes, each
// after its length as four big-endian bytes, so that converting a packet to
// the length-prefixed layout reads its bytes from memory once. The bytes of
// the unit being found are copied a few kilobytes at a time, once the scan
// has passed them and settled the codes in them, while they are still in the
// first-level cache; a unit's length goes in front of it when it ends.
// Copying each block as the scan loads it was slower: its stores then compete
// with the scan's own loads from memory.
//
// Writes stay inside the buffer's capacity: a unit goes one byte further on
// than in the data for every three-byte code before it, and a unit that
// might then reach past the end of the buffer stops the writing (the units
// are still found, and the caller writes them another way).
class AnnexBLengthWriter : public AnnexBUnitCollector {
public:
    static constexpr size_t kLengthSize = 4;
    // Copies of a few kilobytes ran fastest on 720p coded pictures: shorter
    // ones cost more calls, longer ones leave the first-level cache.
    static constexpr size_t kCopyChunk = 4096;

    AnnexBLengthWriter(std::vector<NALU>& units, uint8_t const* data, size_t size, uint8_t* out, size_t capacity)
        : AnnexBUnitCollector(units), m_end(data + size), m_out(out), m_capacity(capacity), m_settled(units.size()) {}

    // The bytes before from have been passed and their codes settled.
    void Pass(uint8_t const* from, size_t) noexcept {
        if (m_begin != nullptr && from - m_copied >= static_cast<ptrdiff_t>(kCopyChunk)) [[unlikely]]
            CopyUpTo(from);
    }

    void Settle() noexcept {
        if (m_failed)
            return;
        SettleFinished();
        if (m_failed)
            return;
        uint8_t const* const pending = Pending();
        if (pending != nullptr && pending != m_begin)
            Begin(pending);
    }

    void Finish(uint8_t const* end) {
        Settle();
        uint8_t const* const last = Pending();
        AnnexBUnitCollector::Finish(end);
        if (m_failed)
            return;
        // The last unit runs to the end of the data.
        if (last != nullptr && end != last) {
            CopyUpTo(end);
            End(static_cast<size_t>(end - last));
        }
        m_written = static_cast<size_t>(m_nextOut - m_out);
    }

    // The size of the result, or nothing when the writing stopped.
    std::optional<size_t> Written() const noexcept { return m_written; }

private:
    void SettleFinished() noexcept {
        for (size_t const count = Count(); m_settled < count; ++m_settled) {
            NALU const unit = UnitAt(m_settled);
            // A unit that began in the last stretch, or after an empty one.
            if (unit.begin != m_begin && !Begin(unit.begin))
                return;
            CopyUpTo(unit.end);
            End(unit.size());
        }
    }

    void CopyUpTo(uint8_t const* to) noexcept {
        if (to > m_copied) {
            std::memcpy(m_unitOut + (m_copied - m_begin), m_copied, static_cast<size_t>(to - m_copied));
            m_copied = to;
        }
    }

    bool Begin(uint8_t const* begin) noexcept {
        size_t const at = static_cast<size_t>(m_nextOut - m_out) + kLengthSize;
        if (at > m_capacity || static_cast<size_t>(m_end - begin) > m_capacity - at) {
            m_failed = true;
            m_begin = nullptr;
            return false;
        }
        m_begin = begin;
        m_copied = begin;
        m_unitOut = m_out + at;
        return true;
    }

    void End(size_t size) noexcept {
        WriteNalLength(kLengthSize, size, m_unitOut - kLengthSize);
        m_nextOut = m_unitOut + size;
        m_begin = nullptr;
    }

    uint8_t const* const m_end;
    uint8_t* const m_out;
    size_t const m_capacity;
    size_t m_settled; // units whose bytes and length are written
    uint8_t const* m_begin = nullptr; // the unit being copied
    uint8_t const* m_copied = nullptr; // its bytes copied so far end here
    uint8_t* m_unitOut = nullptr; // where its first byte goes
    uint8_t* m_nextOut = m_out; // where the next length goes
    bool m_failed = false;
    std::optional<size_t> m_written;
};

// A vector kernel: scans whole 64-byte blocks from the aligned offset from on,
// and returns the offset of the first block it did not finish.
// Units is AnnexBUnitCollector or AnnexBLengthWriter.
template <class Units>
using AnnexBVectorScan = size_t (*)(uint8_t const* data, size_t from, size_t size, Units& units);

// Null for the portable scan, and for a kernel the processor lacks.
template <class Units>
AnnexBVectorScan<Units> KernelScan(AnnexBScanKernel kernel);

extern template AnnexBVectorScan<AnnexBUnitCollector> KernelScan(AnnexBScanKernel kernel);
extern template AnnexBVectorScan<AnnexBLengthWriter> KernelScan(AnnexBScanKernel kernel);

} // namespace Orvane::Proc::CodecParsers::Detail
