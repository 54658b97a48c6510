#pragma once
// The encode command's options.
#include <string>
#include <vector>

namespace Orvane::Encode {

struct Options {
    std::string input;                     // empty: the generated clip
    std::string output = "out/tarnel.mp4"; // the container follows the extension
    std::string video = "h264";            // codec id: h264 or hevc
    std::string audio = "aac";             // codec id: aac, or none
    std::vector<std::string> whiteList;    // host options handed to the plug-in
    std::vector<std::string> blackList;
    double seconds = 10;                   // length of the generated clip
    std::string plugin;                    // empty: the plug-in built with the command
    bool list = false;
    bool help = false;
};

// Throws EncodeError for an unknown option, a missing value, or a value out of range.
Options ParseOptions(std::vector<std::string> const& arguments);

std::string Usage();

} // namespace Orvane::Encode
