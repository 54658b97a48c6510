#pragma once
// Coded data for the bitstream library's benchmarks, made when a program
// starts: 720p of ffmpeg's test source with noise, 30 frames per second,
// encoded at about 4 Mbit/s with the veryfast preset.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace Orvane::Proc::CodecParsers::Bench {

// encoder is libx264 or libx265, options its parameter option with value
// ("-x264-params slices=8"). Empty when ffmpeg cannot make it.
inline std::vector<uint8_t> EncodeTestStream(std::string const& encoder, std::string const& options, int frames) {
    namespace fs = std::filesystem;
    static int made = 0;
    fs::path const dir = fs::temp_directory_path() / ("tarnel-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path const file = dir / (std::to_string(made++) + (encoder == "libx264" ? ".h264" : ".hevc"));
    std::string const command = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
                                "\"testsrc2=size=1280x720:rate=30,noise=alls=12:allf=t\" -frames:v " +
                                std::to_string(frames) + " -pix_fmt yuv420p -c:v " + encoder +
                                " -preset veryfast -b:v 4M " + options + " \"" + file.string() + "\"";
    std::vector<uint8_t> stream;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(file, std::ios::binary);
        stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return stream;
}

} // namespace Orvane::Proc::CodecParsers::Bench
