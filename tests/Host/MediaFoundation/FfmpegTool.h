#pragma once
// Runs the ffmpeg command-line tool with its output going to a file of this
// test's build folder, and gives back that file's bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace WrapperTests {

inline std::vector<std::uint8_t> RunFfmpeg(std::string const& args, std::string const& name) {
    std::string const path = std::string(TARNEL_TEST_OUTPUT_DIR) + "/" + name;
    std::string const command = "ffmpeg -nostdin -v error -y " + args + " \"" + path + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace WrapperTests
