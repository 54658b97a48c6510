#pragma once
// Cutting byte buffers into NAL units: Annex B byte streams (H.264 and H.265
// Annex B) and length-prefixed samples (ISO/IEC 14496-15).
#include "Proc/CodecParsers/BitstreamException.h"
#include "Proc/CodecParsers/NALU.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// The pattern the Annex B scanners look for, and the start code every writer puts
// in front of a unit.
inline constexpr std::array<uint8_t, 3> AnnexBStartCodePattern{0x00, 0x00, 0x01};
inline constexpr std::array<uint8_t, 4> AnnexBStartCode{0x00, 0x00, 0x00, 0x01};

// Appends the units of an Annex B byte stream to out, in stream order. Bytes
// before the first start code are ignored, one zero byte before a start code
// is taken as part of a four-byte start code, further zeros stay with the
// preceding unit, empty units are dropped. Accepts any input.
void FindAnnexBNalus(uint8_t const* data, size_t size, std::vector<NALU>& out);

// FindAnnexBNalus that also writes the units, in the same pass over the data,
// into destination as a length-prefixed sample with 4-byte lengths (what
// WriteMp4Layout(4, units) gives). The writes stay inside the capacity bytes
// at destination; bytes after the result may be overwritten. Returns the
// size of the result, or nothing when it might not have fit: destination
// then holds nothing of use, but out has every unit all the same. Each unit
// grows by a byte where its start code has three; encoders give those to a
// few units of a picture at most, so a few bytes more than the data is room
// enough for their packets.
std::optional<size_t> FindAnnexBNalusWritingLengths(uint8_t const* data, size_t size, std::vector<NALU>& out,
                                                    uint8_t* destination, size_t capacity);

// The same result, found byte by byte exactly as the rules read; the yardstick
// the fast scanner is tested and measured against.
void FindAnnexBNalusReference(uint8_t const* data, size_t size, std::vector<NALU>& out);

namespace Detail {

// The instruction sets FindAnnexBNalus can scan with; it takes the best one the
// processor has. Here so that tests and measurements can run each of them.
// Avx512Vbmi2 finds codes as Avx512 does and writes dense units with vector
// compress.
enum class AnnexBScanKernel { Portable, Sse2, Avx2, Avx512, Avx512Vbmi2 };

bool IsAnnexBScanKernelAvailable(AnnexBScanKernel kernel);
// FindAnnexBNalus with the given kernel; throws BitstreamException for a
// kernel the processor lacks.
void FindAnnexBNalusWith(AnnexBScanKernel kernel, uint8_t const* data, size_t size, std::vector<NALU>& out);
std::optional<size_t> FindAnnexBNalusWritingLengthsWith(AnnexBScanKernel kernel, uint8_t const* data, size_t size,
                                                        std::vector<NALU>& out, uint8_t* destination,
                                                        size_t capacity);

} // namespace Detail

// Appends the units of a length-prefixed sample (big-endian lengths of
// nalLengthSize bytes, 1 to 4) to out. Throws BitstreamException for a
// truncated length or unit ("End of stream"), a zero length, or a length size
// outside 1 to 4; units found before the failure stay in out.
void FindMP4Nalus(uint8_t const* data, size_t size, std::vector<NALU>& out, size_t nalLengthSize);

} // namespace Orvane::Proc::CodecParsers
