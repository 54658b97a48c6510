#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "Proc/CodecParsers/AnnexBScanKernels.h"
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <cstddef>
#include <cstdint>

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

using Detail::AnnexBLengthWriter;
using Detail::AnnexBScanKernel;
using Detail::AnnexBUnitCollector;
using Detail::AnnexBVectorScan;
using Detail::KernelScan;

// Matches starting at positions from up to (not including) limit. The byte
// two ahead decides how far to move: above 1 it cannot be part of any match
// starting at i, i + 1 or i + 2; a 1 ends the only match it can be part of.
// Returns where it stopped; positions skipped past limit are known not to match.
template <class Units>
size_t ScanScalar(uint8_t const* data, size_t from, size_t limit, size_t size, Units& units) {
    units.Pass(data + from, limit - from);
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
    units.Settle();
    return i;
}

template <class Units>
AnnexBVectorScan<Units> BestScan() {
    for (auto kernel :
         {AnnexBScanKernel::Avx512Vbmi2, AnnexBScanKernel::Avx512, AnnexBScanKernel::Avx2, AnnexBScanKernel::Sse2})
        if (AnnexBVectorScan<Units> scan = KernelScan<Units>(kernel))
            return scan;
    return nullptr;
}

template <class Units>
void Scan(AnnexBVectorScan<Units> vectorScan, uint8_t const* data, size_t size, Units& units) {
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

void ScanUnits(AnnexBVectorScan<AnnexBUnitCollector> vectorScan, uint8_t const* data, size_t size,
               std::vector<NALU>& out) {
    if (size == 0)
        return;
    AnnexBUnitCollector units(out);
    Scan(vectorScan, data, size, units);
}

std::optional<size_t> ScanWritingLengths(AnnexBVectorScan<AnnexBLengthWriter> vectorScan, uint8_t const* data,
                                         size_t size, std::vector<NALU>& out, uint8_t* destination,
                                         size_t capacity) {
    if (size == 0)
        return 0;
    AnnexBLengthWriter units(out, data, size, destination, capacity);
    Scan(vectorScan, data, size, units);
    return units.Written();
}

void RequireKernel(AnnexBScanKernel kernel) {
    if (!Detail::IsAnnexBScanKernelAvailable(kernel))
        ThrowWithCallStack(BitstreamException, "Scan kernel not available on this processor");
}

} // namespace

void FindAnnexBNalus(uint8_t const* data, size_t size, std::vector<NALU>& out) {
    static AnnexBVectorScan<AnnexBUnitCollector> const best = BestScan<AnnexBUnitCollector>();
    ScanUnits(best, data, size, out);
}

std::optional<size_t> FindAnnexBNalusWritingLengths(uint8_t const* data, size_t size, std::vector<NALU>& out,
                                                    uint8_t* destination, size_t capacity) {
    static AnnexBVectorScan<AnnexBLengthWriter> const best = BestScan<AnnexBLengthWriter>();
    return ScanWritingLengths(best, data, size, out, destination, capacity);
}

namespace Detail {

bool IsAnnexBScanKernelAvailable(AnnexBScanKernel kernel) {
    return kernel == AnnexBScanKernel::Portable || KernelScan<AnnexBUnitCollector>(kernel) != nullptr;
}

void FindAnnexBNalusWith(AnnexBScanKernel kernel, uint8_t const* data, size_t size, std::vector<NALU>& out) {
    RequireKernel(kernel);
    ScanUnits(KernelScan<AnnexBUnitCollector>(kernel), data, size, out);
}

std::optional<size_t> FindAnnexBNalusWritingLengthsWith(AnnexBScanKernel kernel, uint8_t const* data, size_t size,
                                                        std::vector<NALU>& out, uint8_t* destination,
                                                        size_t capacity) {
    RequireKernel(kernel);
    return ScanWritingLengths(KernelScan<AnnexBLengthWriter>(kernel), data, size, out, destination, capacity);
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