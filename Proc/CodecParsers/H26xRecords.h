#pragma once
// The byte layouts in which NAL units leave the library, each written into a
// new blob: the avcC and hvcC decoder configuration records (ISO/IEC
// 14496-15), Annex B byte streams (every unit behind 00 00 00 01) and
// length-prefixed samples (every unit behind its big-endian length). The
// units are copied; the spans may die afterwards.
#include "Proc/CodecParsers/NALU.h"

#include <Core/IBlob.h>

#include <boost/intrusive_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace Orvane::Proc::CodecParsers {

// Length fields of 1 to 4 bytes are all a record can state; any other size is
// refused ("Invalid NALU length size") before anything is written.
void RequireNalLengthSize(size_t nalLengthSize);

// avcC from the SPS (type 7) and PPS (type 8) units, in input order; other
// units are ignored. Profile and level come from the SPS with the lowest id.
// Every SPS and PPS must decode, a PPS after its SPS.
boost::intrusive_ptr<IBlob> NalusToAVCC(std::vector<NALU> const& units, size_t nalLengthSize);
// hvcC from the VPS, SPS, PPS and SEI units, in input order; other units are
// ignored. Profile, tier and level come from the VPS with the lowest id,
// chroma format and bit depths from the SPS with the lowest id.
boost::intrusive_ptr<IBlob> NalusToHVCC(std::vector<NALU> const& units, size_t nalLengthSize);

// The two packet layouts over units that stay where they are, for a writer
// that sizes a payload first and then fills it in one pass without a copy of
// the unit list. A writer writes exactly the size given for the same units
// and returns the byte after the last one written.
size_t AnnexBLayoutSize(std::span<NALU const> units) noexcept;
uint8_t* WriteAnnexBLayout(std::span<NALU const> units, uint8_t* destination) noexcept;
// Refuses a length size outside 1 to 4 ("Invalid NALU length size") and a
// unit too long for it ("NALU length is too high").
size_t Mp4LayoutSize(size_t nalLengthSize, std::span<NALU const> units);
uint8_t* WriteMp4Layout(size_t nalLengthSize, std::span<NALU const> units, uint8_t* destination) noexcept;
// The length field in front of a unit of that layout: size as nalLengthSize
// (1 to 4) big-endian bytes at destination; returns the byte after them.
inline uint8_t* WriteNalLength(size_t nalLengthSize, size_t size, uint8_t* destination) noexcept {
    uint8_t const length[4] = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    std::memcpy(destination, length + 4 - nalLengthSize, nalLengthSize);
    return destination + nalLengthSize;
}

// The Annex B layout, planned before it is written.
struct BlobAnnexBMaker {
    explicit BlobAnnexBMaker(std::vector<NALU> const& units);
    // Writes totalSize bytes.
    void Write(uint8_t* destination) const;

    size_t totalSize = 0;
    std::vector<NALU> units;
};

// The length-prefixed layout, planned before it is written. Refuses a unit
// whose size does not fit nalLengthSize bytes ("NALU length is too high").
struct BlobMp4Maker {
    BlobMp4Maker(size_t nalLengthSize, std::vector<NALU> const& units);
    // Writes totalSize bytes.
    void Write(uint8_t* destination) const;

    size_t totalSize = 0;
    size_t nalLengthSize = 0;
    std::vector<NALU> units;
};

boost::intrusive_ptr<IBlob> MakeAnnexBBlob(std::vector<NALU> const& units);
boost::intrusive_ptr<IBlob> MakeMp4Blob(std::vector<NALU> const& units, size_t nalLengthSize);

} // namespace Orvane::Proc::CodecParsers
