#pragma once
// The committed x264 and x265 fixtures (tools/make_bitstream_fixtures.sh)
// and the element lists ffmpeg's trace_headers read in them: a line of one
// word naming a unit kind ("sps", "pps", "slice", "sei"; "VPS", "SPS", "PPS",
// "SLICE") opens a unit, each "<element> <value>" line after it belongs to
// that unit, and "#" lines are comments.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

struct TraceUnit {
    std::string kind;
    std::vector<std::pair<std::string, int64_t>> elements;
};

inline std::string FixturePath(std::string const& name) {
    return std::string(TARNEL_TEST_DATA_DIR) + "/CodecParsers/" + name;
}

inline std::vector<uint8_t> ReadBytes(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<TraceUnit> ReadTrace(std::string const& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<TraceUnit> units;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find(' ') == std::string::npos) {
            units.push_back({line, {}});
            continue;
        }
        std::istringstream words(line);
        std::string name;
        int64_t value = 0;
        words >> name >> value;
        if (!units.empty())
            units.back().elements.emplace_back(name, value);
    }
    return units;
}

// "cbr_flag[3]" -> ("cbr_flag", 3); no index -> -1.
inline std::pair<std::string, int> SplitIndex(std::string const& name) {
    auto const open = name.find('[');
    if (open == std::string::npos)
        return {name, -1};
    return {name.substr(0, open), std::stoi(name.substr(open + 1))};
}

// "chroma_weight_l0[2][1]" -> ("chroma_weight_l0", {2, 1}); no index -> {}.
inline std::pair<std::string, std::vector<int>> SplitIndices(std::string const& name) {
    auto const open = name.find('[');
    std::vector<int> indices;
    for (auto at = open; at != std::string::npos; at = name.find('[', at + 1))
        indices.push_back(std::stoi(name.substr(at + 1)));
    return {name.substr(0, open), indices};
}

} // namespace Orvane::Proc::CodecParsers::Testing
