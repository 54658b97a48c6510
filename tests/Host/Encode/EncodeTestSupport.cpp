/*
 * Runs shell commands in a scratch folder and turns what ffprobe and ffmpeg print into values that
 * a test can compare. The probes go through one command runner, which captures exit status, stdout
 * and stderr; the exception reads the container in this process through libavformat. A probe that
 * fails throws nothing: it gives empty fields, an empty string or -1, so the caller's comparison
 * is what fails. Probes run in the probed file's own folder, which must therefore be writable.
 */
#include "EncodeTestSupport.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

namespace EncodeTests {

namespace {

// A file that cannot be opened reads as "", the same as an empty one.
std::string Slurp(std::filesystem::path const& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Splits at the first '=', so a value may hold more of them. Lines without one are skipped, and
// the first of two equal keys wins.
ProbeFields Fields(std::string const& text) {
    ProbeFields fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (auto const equals = line.find('='); equals != std::string::npos)
            fields.emplace(line.substr(0, equals), line.substr(equals + 1));
    return fields;
}

} // namespace

TempFolder::TempFolder() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnel-encode-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

// Inside single quotes the shell has no escape, so a quote closes the string, adds \' and reopens
// it: it's becomes 'it'\''s'.
std::string Quote(std::string const& text) {
    std::string quoted = "'";
    for (char const c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command goes to the shell as it is, so callers quote their own arguments. The redirections
// bind to its last simple command only.
CommandResult RunCommand(std::string const& command, std::filesystem::path const& folder) {
    std::filesystem::path const out = folder / ".command-out";
    std::filesystem::path const err = folder / ".command-err";
    std::string const line = "cd " + Quote(folder.string()) + " && " + command + " >" + Quote(out.string()) + " 2>" +
                             Quote(err.string()) + " </dev/null";
    int const raw = std::system(line.c_str());
    CommandResult result;
    // system() gives a wait status, not an exit code: exit 2 arrives as 512 and is unpacked to 2.
    // -1 stands for a shell that did not start or did not exit normally.
    result.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = Slurp(out);
    result.err = Slurp(err);
    // Removed before returning, so that a test listing the folder finds only what the command
    // left.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

ProbeFields ProbeStreamEntries(std::string const& file, char const* selector, std::string const& entries) {
    std::filesystem::path const folder = std::filesystem::path(file).parent_path();
    CommandResult const result = RunCommand(std::string("ffprobe -v error -count_frames -select_streams ") + selector +
                                                " -show_entries stream=" + entries +
                                                " -of default=noprint_wrappers=1 " + Quote(file),
                                            folder);
    return result.status == 0 ? Fields(result.out) : ProbeFields{};
}

ProbeFields ProbeStream(std::string const& file, char const* selector) {
    return ProbeStreamEntries(file, selector, "codec_name,width,height,nb_read_frames,sample_rate,channels");
}

// Stream info is not probed for after opening, so the fields are those that opening the container
// filled in.
ProbeFields ContainerVideoFields(std::string const& file) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0)
        return {};
    ProbeFields fields;
    int const index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
        AVStream const* stream = context->streams[index];
        AVCodecParameters const* parameters = stream->codecpar;
        AVRational const sar = stream->sample_aspect_ratio;
        // The libavutil name functions return null for a value they don't know, which std::string
        // must not be given.
        auto const name = [](char const* text) { return std::string(text ? text : "?"); };
        fields["sample_aspect_ratio"] =
            sar.num > 0 ? std::to_string(sar.num) + ":" + std::to_string(sar.den) : std::string("N/A");
        fields["color_primaries"] = name(av_color_primaries_name(parameters->color_primaries));
        fields["color_transfer"] = name(av_color_transfer_name(parameters->color_trc));
        fields["color_space"] = name(av_color_space_name(parameters->color_space));
        fields["color_range"] = name(av_color_range_name(parameters->color_range));
    }
    avformat_close_input(&context);
    return fields;
}

double RgbPsnr(std::string const& encoded, std::string const& source) {
    // scale's "auto" input matrix is the one the decoded pictures are tagged with.
    CommandResult const result = RunCommand(
        "ffmpeg -nostdin -i " + Quote(encoded) + " -i " + Quote(source) +
            " -lavfi '[0:v]scale=in_color_matrix=auto,format=gbrp[a];[1:v]format=gbrp[b];[a][b]psnr' -f null -",
        std::filesystem::path(encoded).parent_path());
    auto const at = result.err.rfind("average:");
    // The 8 skips "average:" itself, so "average:38.5 min:..." gives 38.5. The summary is logged
    // at info level, which is why this command doesn't lower ffmpeg's verbosity.
    return result.status == 0 && at != std::string::npos ? std::atof(result.err.c_str() + at + 8) : -1;
}

double ProbeDuration(std::string const& file) {
    CommandResult const result = RunCommand(
        "ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 " + Quote(file),
        std::filesystem::path(file).parent_path());
    return result.status == 0 ? std::atof(result.out.c_str()) : -1;
}

std::string ProbeExtradataStart(std::string const& file, char const* selector) {
    CommandResult const result = RunCommand(std::string("ffprobe -v error -show_data -select_streams ") + selector +
                                                " -show_entries stream=extradata -of default=noprint_wrappers=1 " +
                                                Quote(file),
                                            std::filesystem::path(file).parent_path());
    // "extradata=" then hex dump lines: "00000000: 0164 001f ...".
    auto const colon = result.out.find(": ");
    // Skips the dump's offset column: "00000000: 0164" gives "01", the first byte in hex.
    return result.status == 0 && colon != std::string::npos ? result.out.substr(colon + 2, 2) : "";
}

// ffmpeg can report damaged data and still exit with 0, so its stderr counts as well; "" means
// neither sign of trouble.
std::string DecodeErrors(std::string const& file) {
    CommandResult const result = RunCommand("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null -",
                                            std::filesystem::path(file).parent_path());
    if (result.status != 0)
        return "ffmpeg exited with " + std::to_string(result.status) + ": " + result.err;
    return result.err;
}

} // namespace EncodeTests
