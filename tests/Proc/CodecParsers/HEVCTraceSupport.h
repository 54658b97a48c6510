#pragma once
// Reading the x265 fixtures (tools/make_bitstream_fixtures.sh) and what
// ffmpeg's trace_headers read from them (tools/hevc_param_set_trace.py), and
// comparing a record's elements with the traced ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

// Element name without its subscripts -> values in stream order.
using Values = std::map<std::string, std::vector<int64_t>>;

struct TracedSet {
    std::string kind; // VPS, SPS, PPS or SLICE
    Values values;
};

inline std::vector<uint8_t> ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line of capitals opens a section; "<name> <value>" lines fill it.
inline std::vector<TracedSet> ReadTrace(std::string const& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<TracedSet> sets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find(' ') == std::string::npos &&
            std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isupper(c); })) {
            sets.push_back({line, {}});
            continue;
        }
        std::istringstream words(line);
        std::string name;
        int64_t value = 0;
        words >> name >> value;
        if (!sets.empty())
            sets.back().values[name.substr(0, name.find('['))].push_back(value);
    }
    return sets;
}

// Elements that no record keeps: the NAL unit header, reserved bits, trailing bits.
inline bool Unkept(std::string const& name) {
    static std::set<std::string> const names = {"forbidden_zero_bit", "nal_unit_type",    "nuh_layer_id",
                                                "nuh_temporal_id_plus1", "rbsp_stop_one_bit",
                                                "rbsp_alignment_zero_bit"};
    return names.count(name) || name.find("reserved") != std::string::npos;
}

// Every element ffmpeg read is one the record holds, with the same values in
// the same order, and the record claims no element ffmpeg did not read.
inline void ExpectSameElements(Values const& traced, Values const& decoded, std::string const& what) {
    for (auto const& [name, values] : traced) {
        if (Unkept(name))
            continue;
        auto const found = decoded.find(name);
        if (found == decoded.end()) {
            ADD_FAILURE() << what << ": " << name << " is traced but not compared";
            continue;
        }
        EXPECT_EQ(found->second, values) << what << ": " << name;
    }
    for (auto const& [name, values] : decoded)
        if (!traced.count(name))
            ADD_FAILURE() << what << ": " << name << " decoded but not in the stream";
}

} // namespace Orvane::Proc::CodecParsers::Testing
