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
