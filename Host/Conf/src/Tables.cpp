/*
 * Describes sample formats and channel layouts from fixed tables and picks the closest layout when
 * the wanted one is not offered. Lookups scan a table by enum value or exact name and answer a
 * miss with a "none" record, not an error; only a layout value missing from the table gets a
 * record made up from its channel count. The layout functions treat a layout as a bit mask with
 * one bit per speaker, so counting bits counts channels.
 */
#include <Conf/ChannelLayout.h>
#include <Conf/SampleFormat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <tuple>

namespace Orvane::Conf {

namespace {

// The static is built once, on the first call, even if several threads arrive together, and lives
// until program exit; that is why Find can hand out references into it.
std::vector<SampleFmtRecord> const& SampleTable() {
    static std::vector<SampleFmtRecord> const table{
        {SAMPLE_FMT_U8, "u8", 8, false, false},      {SAMPLE_FMT_S16, "s16", 16, false, false},
        {SAMPLE_FMT_S32, "s32", 32, false, false},   {SAMPLE_FMT_FLT, "flt", 32, false, true},
        {SAMPLE_FMT_DBL, "dbl", 64, false, true},    {SAMPLE_FMT_U8P, "u8p", 8, true, false},
        {SAMPLE_FMT_S16P, "s16p", 16, true, false},  {SAMPLE_FMT_S32P, "s32p", 32, true, false},
        {SAMPLE_FMT_FLTP, "fltp", 32, true, true},   {SAMPLE_FMT_DBLP, "dblp", 64, true, true},
        {SAMPLE_FMT_S64, "s64", 64, false, false},   {SAMPLE_FMT_S64P, "s64p", 64, true, false},
    };
    return table;
}

SampleFmtRecord const& NoSampleFormat() {
    static SampleFmtRecord const none{SAMPLE_FMT_NONE, "none", 0, false, false};
    return none;
}

std::vector<LayoutRecord> const& LayoutTable() {
    static std::vector<LayoutRecord> const table{
        {CH_LAYOUT_MONO, "mono", 1},           {CH_LAYOUT_STEREO, "stereo", 2},
        {CH_LAYOUT_2POINT1, "2.1", 3},         {CH_LAYOUT_SURROUND, "3.0", 3},
        {CH_LAYOUT_3POINT1, "3.1", 4},         {CH_LAYOUT_4POINT0, "4.0", 4},
        {CH_LAYOUT_QUAD, "quad", 4},           {CH_LAYOUT_2_2, "quad(side)", 4},
        {CH_LAYOUT_5POINT0, "5.0(side)", 5},   {CH_LAYOUT_5POINT0_BACK, "5.0", 5},
        {CH_LAYOUT_5POINT1, "5.1(side)", 6},   {CH_LAYOUT_5POINT1_BACK, "5.1", 6},
        {CH_LAYOUT_6POINT1, "6.1", 7},         {CH_LAYOUT_7POINT0, "7.0", 7},
        {CH_LAYOUT_7POINT1, "7.1", 8},         {CH_LAYOUT_7POINT1_WIDE_BACK, "7.1(wide)", 8},
        {CH_LAYOUT_OCTAGONAL, "octagonal", 8},
    };
    return table;
}

int Shared(ChannelLayout a, ChannelLayout b) {
    return std::popcount(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

} // namespace

SampleFmtRecord const& SampleFmtRecord::Find(SampleFormats format) {
    for (auto const& r : SampleTable())
        if (r.format == format)
            return r;
    return NoSampleFormat();
}

SampleFmtRecord const& SampleFmtRecord::Find(std::string const& name) {
    for (auto const& r : SampleTable())
        if (r.name == name)
            return r;
    return NoSampleFormat();
}

std::vector<SampleFmtRecord> const& SampleFmtRecord::All() { return SampleTable(); }

int ChannelCount(ChannelLayout layout) { return std::popcount(static_cast<std::uint32_t>(layout)); }

// Returns by value because the record of an unlisted layout is built on the spot: an unlisted mask
// with three bits set comes back as "3 channels".
LayoutRecord LayoutRecord::Find(ChannelLayout layout) {
    if (layout == CH_LAYOUT_NONE)
        return {CH_LAYOUT_NONE, "none", 0};
    for (auto const& r : LayoutTable())
        if (r.layout == layout)
            return r;
    int const n = ChannelCount(layout);
    return {layout, std::to_string(n) + (n == 1 ? " channel" : " channels"), n};
}

// An unknown name and "none" give the same result, and made-up names such as "3 channels" do not
// resolve back to a layout.
LayoutRecord LayoutRecord::Find(std::string const& name) {
    for (auto const& r : LayoutTable())
        if (r.name == name)
            return r;
    return {CH_LAYOUT_NONE, "none", 0};
}

std::vector<LayoutRecord> const& LayoutRecord::All() { return LayoutTable(); }

ChannelLayout FindBestChannelLayout(ChannelLayout requested, std::vector<ChannelLayout> const& offered) {
    if (offered.empty())
        return CH_LAYOUT_NONE;
    if (std::find(offered.begin(), offered.end(), requested) != offered.end())
        return requested;

    int const want = ChannelCount(requested);
    // Rank: same count first, then the fewest channels above, then the most
    // channels below; more shared speakers better within a rank.
    auto rank = [&](ChannelLayout l) {
        int const n = ChannelCount(l);
        int tier;
        int distance;
        if (n == want) {
            tier = 0;
            distance = 0;
        } else if (n > want) {
            tier = 1;
            distance = n - want;
        } else {
            tier = 2;
            distance = want - n;
        }
        // Tuples compare left to right and the smallest wins, so the overlap is negated to favour
        // more shared speakers. With 6 channels wanted, an 8-channel layout ranks (1, 2, ..) and
        // beats stereo at (2, 4, ..).
        return std::tuple(tier, distance, -Shared(l, requested));
    };
    ChannelLayout best = offered.front();
    auto bestRank = rank(best);
    for (auto l : offered) {
        auto r = rank(l);
        // The strict comparison keeps the earliest offered layout on a tie, so the order of the
        // list matters.
        if (r < bestRank) {
            best = l;
            bestRank = r;
        }
    }
    return best;
}

} // namespace Orvane::Conf
