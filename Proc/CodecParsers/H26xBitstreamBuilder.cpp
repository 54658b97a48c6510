#include "Proc/CodecParsers/H26xBitstreamBuilder.h"

#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Orvane::Proc::CodecParsers {

namespace {
// The buffer starts at this size and grows in steps of it, so that writing a
// parameter set or a slice header allocates once.
constexpr size_t kBufferStep = 4096;
} // namespace

H26xBitstreamBuilder::H26xBitstreamBuilder(bool emulationPrevention)
    : m_emulationPrevention(emulationPrevention), m_buffer(kBufferStep) {}

H26xBitstreamBuilder::~H26xBitstreamBuilder() = default;

// A macro, so that the throw names the operation that needed the empty
// register.
#define TARNEL_REQUIRE_EMPTY_REGISTER()                                                                               \
    do {                                                                                                              \
        if (m_freeBits != 64)                                                                                         \
            ThrowWithCallStack(BitstreamException,                                                                    \
                               "Pending bits not yet written to the buffer, call FinishNALU() first.");               \
    } while (false)

void H26xBitstreamBuilder::GrowFor(uint64_t bytes) {
    while (m_buffer.size() - m_bytesWritten < bytes)
        m_buffer.resize(m_buffer.size() + kBufferStep);
}

void H26xBitstreamBuilder::AppendBit(bool bit) {
    AppendU64(bit ? 1 : 0, 1);
}

void H26xBitstreamBuilder::AppendU64(uint64_t value, size_t nbits) {
    if (nbits > 64)
        ThrowWithCallStack(BitstreamException, "Overflow error");
    size_t remaining = nbits;
    while (remaining) {
        if (m_freeBits == 0)
            FlushReg();
        size_t const take = std::min<size_t>(m_freeBits, remaining);
        remaining -= take;
        if (take == 64) {
            m_register = value;
        } else {
            uint64_t const chunk = (value >> remaining) & ((uint64_t{1} << take) - 1);
            m_register = (m_register << take) | chunk;
        }
        m_freeBits -= take;
    }
}

void H26xBitstreamBuilder::AppendUE(uint32_t value) {
    // The code is value + 1 behind as many zeros as it has bits after its
    // leading 1; 2^32 - 1 would need a 33-bit code.
    if (value == UINT32_MAX)
        ThrowWithCallStack(BitstreamException, "ue(v) value out of range");
    uint32_t const code = value + 1;
    size_t const k = static_cast<size_t>(std::bit_width(code)) - 1;
    AppendU64(code, 2 * k + 1);
}

void H26xBitstreamBuilder::AppendSE(int32_t value) {
    // codeNum + 1 of the signed mapping: 2v for v > 0, 1 - 2v otherwise; for
    // INT32_MIN that is 2^32 + 1, beyond a 32-bit code.
    if (value == INT32_MIN)
        ThrowWithCallStack(BitstreamException, "se(v) value out of range");
    uint32_t const magnitude = value > 0 ? static_cast<uint32_t>(value) : 0u - static_cast<uint32_t>(value);
    uint32_t const code = value > 0 ? 2 * magnitude : 1 + 2 * magnitude;
    size_t const k = static_cast<size_t>(std::bit_width(code)) - 1;
    AppendU64(code, 2 * k + 1);
}

void H26xBitstreamBuilder::BeginNALU(int nalUnitType, int nalRefIdc) {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    if (nalRefIdc < 0 || nalRefIdc > 3)
        ThrowWithCallStack(BitstreamException, "nal_ref_idc out of range");
    if (nalUnitType < 0 || nalUnitType > 31)
        ThrowWithCallStack(BitstreamException, "nal_unit_type out of range");
    m_insideNALU = true;
    AppendU64(0, 1); // forbidden_zero_bit
    AppendU64(static_cast<uint64_t>(nalRefIdc), 2);
    if (nalUnitType == 0)
        ThrowWithCallStack(BitstreamException, "Invalid NALU");
    AppendU64(static_cast<uint64_t>(nalUnitType), 5);
}

void H26xBitstreamBuilder::BeginNALU(int nalUnitType) {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    if (nalUnitType < 0 || nalUnitType > 63)
        ThrowWithCallStack(BitstreamException, "nal_unit_type out of range");
    m_insideNALU = true;
    AppendU64(0, 1); // forbidden_zero_bit
    AppendU64(static_cast<uint64_t>(nalUnitType), 6);
    AppendU64(0, 6); // nuh_layer_id
    AppendU64(1, 3); // nuh_temporal_id_plus1
}

void H26xBitstreamBuilder::FinishNALU() {
    AppendBit(true); // rbsp_stop_one_bit
    AppendU64(0, m_freeBits % 8);
    if (m_freeBits != 64)
        FlushReg();
    m_insideNALU = false;
}

void H26xBitstreamBuilder::Flush() {
    if (m_freeBits != 64)
        FlushReg();
    // Whoever flushes has ended the unit (a slice's data carries its own
    // trailing bits): a start code written next must not be escaped.
    m_insideNALU = false;
}

void H26xBitstreamBuilder::AppendAnnexBStartCode() {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    AppendU64(1, 32);
    FlushReg();
}

void H26xBitstreamBuilder::AppendNALU(NALU const& unit) {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    size_t const size = unit.size();
    // An empty unit copies nothing but still ends the bit count on the byte
    // boundary; memcpy is not handed its possibly null pointer.
    if (size != 0) {
        if (m_buffer.size() - m_bytesWritten < size)
            m_buffer.resize(m_bytesWritten + size);
        std::memcpy(m_buffer.data() + m_bytesWritten, unit.begin, size);
        m_bytesWritten += size;
    }
    m_bitsWritten = 8 * m_bytesWritten;
}

uint64_t H26xBitstreamBuilder::BytesInBuffer() const {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    return m_bytesWritten;
}

uint8_t const* H26xBitstreamBuilder::data() const {
    TARNEL_REQUIRE_EMPTY_REGISTER();
    return m_buffer.data();
}

void H26xBitstreamBuilder::Reset() {
    std::vector<uint8_t>(kBufferStep).swap(m_buffer);
    m_insideNALU = false;
    m_freeBits = 64;
    m_register = 0;
    m_bytesWritten = 0;
    m_bitsWritten = 0;
}

void H26xBitstreamBuilder::FlushReg() {
    if (m_freeBits == 64)
        return;
    uint64_t const bits = 64 - m_freeBits;
    size_t const bytes = static_cast<size_t>((bits + 7) / 8);
    uint64_t const aligned = m_freeBits == 0 ? m_register : m_register << m_freeBits;

    if (m_emulationPrevention && m_insideNALU) {
        if (bits % 8)
            ThrowWithCallStack(BitstreamException,
                               "Emulation prevention bytes only works on complete bytes being flushed");
        auto push = [this](uint8_t byte) {
            if (m_bytesWritten == m_buffer.size())
                m_buffer.resize(m_buffer.size() + kBufferStep);
            m_buffer[m_bytesWritten++] = byte;
            m_bitsWritten += 8;
        };
        for (size_t i = 0; i < bytes; ++i) {
            auto const byte = static_cast<uint8_t>(aligned >> (56 - 8 * i));
            // The test looks at the buffer as written, so an inserted 03 ends
            // the zero run and bytes before the unit take part in it.
            if (byte <= 0x03 && m_bytesWritten >= 2 && m_buffer[m_bytesWritten - 1] == 0 &&
                m_buffer[m_bytesWritten - 2] == 0)
                push(0x03);
            push(byte);
        }
    } else {
        GrowFor(bytes);
        for (size_t i = 0; i < bytes; ++i)
            m_buffer[m_bytesWritten + i] = static_cast<uint8_t>(aligned >> (56 - 8 * i));
        m_bitsWritten = 8 * m_bytesWritten + bits;
        m_bytesWritten += bytes;
    }
    m_register = 0;
    m_freeBits = 64;
}

} // namespace Orvane::Proc::CodecParsers
