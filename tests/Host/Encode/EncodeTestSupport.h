#pragma once
// What the end-to-end tests share: a temporary folder per test, running a
// command, and ffprobe/ffmpeg's view of a written file.
#include <filesystem>
#include <map>
#include <string>

namespace EncodeTests {

// A new, empty folder under the system's temporary folder, removed again at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;
    std::filesystem::path const& Path() const { return m_path; }
    std::string operator/(std::string const& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

struct CommandResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs `command` with sh in `folder`, collecting standard output and error.
CommandResult RunCommand(std::string const& command, std::filesystem::path const& folder);

// One stream as ffprobe reports it, frames counted by decoding
// (codec_name, width, height, nb_read_frames, sample_rate, channels), and the
// container's duration in seconds; an empty map when ffprobe fails.
using ProbeFields = std::map<std::string, std::string>;
ProbeFields ProbeStream(std::string const& file, char const* selector);
// The given comma-separated stream entries of one stream, as ffprobe reports them.
ProbeFields ProbeStreamEntries(std::string const& file, char const* selector, std::string const& entries);
// What the container alone says of its first video stream, its codec's
// bitstream unread: sample_aspect_ratio, color_primaries, color_transfer,
// color_space and color_range, named as ffprobe names them.
ProbeFields ContainerVideoFields(std::string const& file);
// The mean PSNR in dB of `encoded` against `source`, both decoded to RGB by
// their colour tags; -1 when ffmpeg fails.
double RgbPsnr(std::string const& encoded, std::string const& source);
double ProbeDuration(std::string const& file);
// The first byte of a stream's codec extradata as two hex digits ("" when it has none).
std::string ProbeExtradataStart(std::string const& file, char const* selector);

// ffmpeg's complaints while decoding the whole file ("" when it decodes cleanly).
std::string DecodeErrors(std::string const& file);

std::string Quote(std::string const& text);

} // namespace EncodeTests
