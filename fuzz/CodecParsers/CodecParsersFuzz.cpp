// Any input must end in a result or a BitstreamException: the fast Annex B
// scanner must agree with the reference, every unit must lie inside the
// input, and the reader's operations, driven by the input itself, must keep
// their position inside the buffer.
#include "Proc/CodecParsers/BitsReader.h"
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"
#include "Proc/CodecParsers/H26xRecords.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Orvane::Proc::CodecParsers;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void CheckInside(std::vector<NALU> const& units, size_t from, uint8_t const* data, size_t size) {
    for (size_t i = from; i < units.size(); ++i) {
        Check(units[i].begin >= data && units[i].end <= data + size);
        Check(units[i].begin < units[i].end);
        if (i > from)
            Check(units[i - 1].end <= units[i].begin);
    }
}

// The scan that writes 4-byte lengths as it goes, on one kernel: its units
// must be the reference's and its bytes those of the reference's units
// written afterwards. With room for any input it must write; with just the
// data's size it may stop. Each buffer is exactly its capacity long.
void CheckWritingLengths(Detail::AnnexBScanKernel kernel, uint8_t const* data, size_t size,
                         std::vector<NALU> const& reference) {
    std::vector<uint8_t> expected(Mp4LayoutSize(4, reference));
    WriteMp4Layout(4, reference, expected.data());
    for (size_t const capacity : {size + size / 4 + 4, size}) {
        std::vector<uint8_t> buffer(capacity);
        std::vector<NALU> units;
        std::optional<size_t> const written =
            Detail::FindAnnexBNalusWritingLengthsWith(kernel, data, size, units, buffer.data(), capacity);
        Check(units == reference);
        Check(written.has_value() || capacity == size);
        if (written)
            Check(*written == expected.size() && std::equal(expected.begin(), expected.end(), buffer.begin()));
    }
}

// The fast scanner, as callers get it and on every kernel the processor has
// (also writing as it goes), against the reference; returns the units.
std::vector<NALU> ScanEveryWay(uint8_t const* data, size_t size) {
    std::vector<NALU> fast, reference;
    FindAnnexBNalus(data, size, fast);
    FindAnnexBNalusReference(data, size, reference);
    Check(fast == reference);
    using Detail::AnnexBScanKernel;
    for (auto kernel : {AnnexBScanKernel::Portable, AnnexBScanKernel::Sse2, AnnexBScanKernel::Avx2,
                        AnnexBScanKernel::Avx512, AnnexBScanKernel::Avx512Vbmi2}) {
        if (!Detail::IsAnnexBScanKernelAvailable(kernel))
            continue;
        std::vector<NALU> units;
        Detail::FindAnnexBNalusWith(kernel, data, size, units);
        Check(units == reference);
        CheckWritingLengths(kernel, data, size, reference);
    }
    return fast;
}

void ScanAnnexB(uint8_t const* data, size_t size) {
    std::vector<NALU> const fast = ScanEveryWay(data, size);
    CheckInside(fast, 0, data, size);
    for (auto const& unit : fast) {
        try {
            H264::NaluToString(unit);
        } catch (BitstreamException const&) {
        }
        try {
            int const sliceType = H264::GetSliceType(unit);
            Check(sliceType >= -1 && sliceType <= 4);
        } catch (BitstreamException const&) {
        }
        HEVC::NalUnitTypeName(HEVC::NalUnitType(unit));
    }
}

void ScanLengthPrefixed(uint8_t const* data, size_t size, size_t lengthSize) {
    std::vector<NALU> units(1); // something already there must stay in front
    try {
        FindMP4Nalus(data, size, units, lengthSize);
    } catch (BitstreamException const&) {
    }
    Check(units.front() == NALU());
    CheckInside(units, 1, data, size);
}

// The first bytes are a program of reader operations, the rest is the stream.
void RunReader(uint8_t const* data, size_t size) {
    if (size < 2)
        return;
    size_t const programSize = 1 + data[0] % 48 < size ? 1 + data[0] % 48 : size;
    uint8_t const* program = data + 1;
    size_t const steps = programSize - 1;
    BitsReader reader(data + programSize, size - programSize);
    BitsReader owning(std::vector<uint8_t>(data + programSize, data + size));
    for (BitsReader* r : {&reader, &owning}) {
        r->SetNoThrowAtEnd(data[0] & 0x80);
        for (size_t i = 0; i < steps; ++i) {
            uint8_t const op = program[i] & 0x0F;
            size_t const n = program[i] >> 4;
            try {
                switch (op) {
                case 0: r->GetBits<uint8_t>(n % 9); break;
                case 1: r->GetBits<uint16_t>(n); break;
                case 2: r->GetBits<uint32_t>(2 * n + 2); break;
                case 3: r->GetBits<int32_t>(2 * n + 1); break;
                case 4: r->ShowBits<uint32_t>(2 * n); break;
                case 5: r->GetBits1(); break;
                case 6: r->SkipBits(n * 5); break;
                case 7: r->AlignToByte(); break;
                case 8: r->GetUEGolomb(); break;
                case 9: r->GetSEGolomb(); break;
                case 10: r->MoreRbspData(); break;
                case 11: r->GetBytes(n); break;
                case 12: r->ShowBytes(n); break;
                case 13: r->ShowBitAt(r->SizeInBits() - r->BitsLeft() + n); break;
                case 14: r->SetNoThrowAtEnd(n & 1); break;
                default: { // a copy carries on from here
                    BitsReader copy(*r);
                    *r = std::move(copy);
                }
                }
            } catch (BitstreamException const&) {
            }
            Check(r->BitsLeft() <= r->SizeInBits());
        }
    }
}

} // namespace

// Every throw takes the call stack, and symbolising it costs milliseconds; the
// fuzzer exercises the library, not the host's stack text, so it gets a fixed
// one (and the host library's own definition is not linked in).
std::string Orvane::GetCallStack() {
    return "call stack not taken while fuzzing";
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    ScanAnnexB(data, size);
    if (size > 0) {
        // Every alignment of the buffer start, since the fast scanner aligns its blocks.
        std::vector<uint8_t> shifted(size + 63);
        size_t const offset = data[0] % 64;
        std::memcpy(shifted.data() + offset, data, size);
        ScanEveryWay(shifted.data() + offset, size);
        // Longer than the distance the block loops read ahead, so that the
        // loop that reads ahead, the hand-over and the tail all run: the
        // input repeated, cut at a length and alignment the input picks.
        size_t const length = 8192 + 64 + size_t(data[size - 1]) * 5;
        std::vector<uint8_t> tiled(length + offset);
        for (size_t i = 0; i < length; ++i)
            tiled[offset + i] = data[i % size];
        ScanEveryWay(tiled.data() + offset, length);
    }
    size_t const lengthSize = size > 0 ? data[0] % 6 : 4; // 0 and 5 are refused
    ScanLengthPrefixed(data, size, lengthSize);
    RunReader(data, size);
    return 0;
}
