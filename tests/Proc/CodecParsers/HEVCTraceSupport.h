#pragma once
// What ffmpeg's trace_headers read from the x265 fixtures
// (tools/hevc_param_set_trace.py), by element name, and the comparison of a
// record's elements with the traced ones.
#include "TraceSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

// Element name without its subscripts -> values in stream order.
using Values = std::map<std::string, std::vector<int64_t>>;

struct TracedSet {
    std::string kind; // VPS, SPS, PPS or SLICE
    Values values;
};

// The trace's units with their elements by name, subscripts dropped.
inline std::vector<TracedSet> ReadTracedSets(std::string const& path) {
    std::vector<TracedSet> sets;
    for (TraceUnit const& unit : ReadTrace(path)) {
        sets.push_back({unit.kind, {}});
        for (auto const& [name, value] : unit.elements)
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
