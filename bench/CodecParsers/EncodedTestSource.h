#pragma once
// Coded data for the bitstream library's benchmarks, made when a program
// starts: ffmpeg's 1280x720 test source with noise at 30 frames per second,
// encoded with the given codec options (for example "-c:v libx265 -preset
// veryfast -b:v 4M -x265-params log-level=error") into a raw stream of the
// given extension ("h264" or "hevc"). Empty when ffmpeg or the encoder is
// missing.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace Orvane::Proc::CodecParsers::Bench {

inline std::vector<uint8_t> EncodeTestSource(int frames, std::string const& codecOptions, std::string const& extension) {
    namespace fs = std::filesystem;
    static int made = 0;
    fs::path const dir = fs::temp_directory_path() /
                         ("tarnel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(made++));
    fs::create_directories(dir);
    fs::path const file = dir / ("stream." + extension);
    std::string const command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                "\"testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t\" -frames:v " +
                                std::to_string(frames) + " -pix_fmt yuv420p " + codecOptions + " \"" +
                                file.string() + "\"";
    std::vector<uint8_t> stream;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return stream;
}

} // namespace Orvane::Proc::CodecParsers::Bench
