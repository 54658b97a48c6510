#pragma once
// Most-significant-bit-first writer into a growing byte buffer. It opens and
// closes H.264 and HEVC NAL units and, when emulation prevention is on,
// inserts emulation_prevention_three_byte while the bytes of a unit are
// written, so serialisers write plain RBSP syntax. Every failure throws
// BitstreamException.
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/NALU.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::Proc::CodecParsers {

class H26xBitstreamBuilder {
public:
    // Starts with an empty register, outside any unit, over 4096 zero bytes.
    explicit H26xBitstreamBuilder(bool emulationPrevention);
    ~H26xBitstreamBuilder();

    void AppendBit(bool bit);
    // The low nbits of value, most significant first; nbits 0 writes nothing,
    // more than 64 throws "Overflow error" and writes nothing.
    void AppendU64(uint64_t value, size_t nbits);
    // ue(v) of 0 to 2^32 - 2 and se(v) of -(2^31 - 1) to 2^31 - 1; a value
    // the code cannot carry is refused before anything is written.
    void AppendUE(uint32_t value);
    void AppendSE(int32_t value);

    // Opens an H.264 unit and writes its header byte. nal_ref_idc 0 to 3 and
    // nal_unit_type 1 to 31; type 0 throws "Invalid NALU" with the first
    // three header bits already pending.
    void BeginNALU(int nalUnitType, int nalRefIdc);
    // Opens an HEVC unit (type 0 to 63, layer 0, temporal id 0) and writes
    // its two header bytes.
    void BeginNALU(int nalUnitType);
    // rbsp_stop_one_bit, zero bits to the byte boundary, flush; the builder is
    // then outside the unit.
    void FinishNALU();

    // Writes the pending bits out (a partial byte completed with zeros) and
    // leaves the current unit, if any: what follows is written as it stands.
    void Flush();

    // 00 00 00 01, never emulation-prevented.
    void AppendAnnexBStartCode();
    // The unit's bytes unchanged, without emulation prevention.
    void AppendNALU(NALU const& unit);

    // Both need an empty register ("Pending bits not yet written to the
    // buffer, call FinishNALU() first.").
    uint64_t BytesInBuffer() const;
    uint8_t const* data() const;
    // The bit count kept by the flushes, without any check.
    uint64_t BitsInBuffer() const noexcept { return m_bitsWritten; }
    // Bits written but not yet flushed to the buffer (0 to 64); inside an
    // emulation-prevented unit the buffer holds whole bytes, so these tell
    // where the next bit falls in its byte.
    size_t PendingBits() const noexcept { return static_cast<size_t>(64 - m_freeBits); }

    // Back to the constructed state; emulation prevention is kept.
    void Reset();

    // Writes the register into the buffer (used by the operations above).
    void FlushReg();

private:
    void GrowFor(uint64_t bytes);

    bool m_emulationPrevention;
    bool m_insideNALU = false;
    uint64_t m_freeBits = 64;
    uint64_t m_register = 0;
    uint64_t m_bytesWritten = 0;
    uint64_t m_bitsWritten = 0;
    std::vector<uint8_t> m_buffer;
};

} // namespace Orvane::Proc::CodecParsers
