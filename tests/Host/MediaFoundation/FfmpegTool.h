#pragma once
// Runs the ffmpeg command-line tool with its output going to a file of this
// test's build folder, and gives back that file's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace WrapperTests {

// The file is named after the process too, so that test cases running side
// by side (CTest runs each in a process of its own) never share one.
inline std::vector<std::uint8_t> RunFfmpeg(std::string const& args, std::string const& name) {
    std::string const path = std::string(TARNEL_TEST_OUTPUT_DIR) + "/" + std::to_string(getpid()) + "_" + name;
    std::string const command = "ffmpeg -nostdin -v error -y " + args + " \"" + path + "\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<std::uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::remove(path.c_str());
    return bytes;
}

} // namespace WrapperTests
