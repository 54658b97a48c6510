#pragma once
// Audio sample formats, numbered as FFmpeg's AVSampleFormat numbers them, and
// the table of their names and sizes.
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane::Conf {

enum SampleFormats : std::int32_t {
    SAMPLE_FMT_NONE = -1,
    SAMPLE_FMT_U8 = 0,
    SAMPLE_FMT_S16 = 1,
    SAMPLE_FMT_S32 = 2,
    SAMPLE_FMT_FLT = 3,
    SAMPLE_FMT_DBL = 4,
    SAMPLE_FMT_U8P = 5,
    SAMPLE_FMT_S16P = 6,
    SAMPLE_FMT_S32P = 7,
    SAMPLE_FMT_FLTP = 8,
    SAMPLE_FMT_DBLP = 9,
    SAMPLE_FMT_S64 = 10,
    SAMPLE_FMT_S64P = 11,
};

// One row of the sample-format table. Names are FFmpeg's ("s16", "fltp", ...).
struct SampleFmtRecord {
    SampleFormats format = SAMPLE_FMT_NONE;
    std::string name;   // "none" for the unknown record
    int bits = 0;       // bits per sample
    bool planar = false;
    bool isFloat = false;

    // The record of a format or a name. Unknown formats and names give the
    // record of SAMPLE_FMT_NONE (name "none", 0 bits): lookups never throw.
    static SampleFmtRecord const& Find(SampleFormats format);
    static SampleFmtRecord const& Find(std::string const& name);
    // Every known format, SAMPLE_FMT_NONE excluded, in ascending order.
    static std::vector<SampleFmtRecord> const& All();
};

} // namespace Orvane::Conf
