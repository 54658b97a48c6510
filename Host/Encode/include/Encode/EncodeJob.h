#pragma once
// One encode: encoders made by the plug-in's creators pull the source's
// streams; their packets are muxed into the output file.
#include <Encode/PluginHost.h>
#include <Encode/Sources.h>

#include <Core/ComputingResourceManager.h>
#include <Processing/IEffectFactory.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Orvane::Encode {

struct JobSettings {
    std::string output;
    std::string video = "h264";
    std::string audio = "aac";  // or "none"
    std::int64_t videoBitrate = 4'000'000;
    std::int64_t audioBitrate = 128'000;
};

struct Progress {
    std::int64_t frames = 0;   // video packets written
    std::int64_t packets = 0;  // all packets written
    std::int64_t bytes = 0;
    double elapsedSeconds = 0;     // since the encode began, opening the encoders included
    double firstFrameSeconds = 0;  // elapsed when the first video packet was written
    // Frames per second since the first video packet: opening the encoders
    // and their start-up delay do not count.
    double Fps() const {
        double const seconds = elapsedSeconds - firstFrameSeconds;
        return frames > 1 && seconds > 0 ? static_cast<double>(frames - 1) / seconds : 0;
    }
};

struct Summary {
    Progress progress;
    double mediaSeconds = 0;          // from the earliest video packet's start to the latest one's end
    std::int64_t skippedPackets = 0;  // damaged input packets the decoders rejected
    double Bitrate() const { return mediaSeconds > 0 ? progress.bytes * 8 / mediaSeconds : 0; }
    double Speed() const { return progress.elapsedSeconds > 0 ? mediaSeconds / progress.elapsedSeconds : 0; }
};

// Encodes `source` into settings.output. The output is written to a
// temporary file of this run's own beside it and renamed over it at the end,
// so a failed or abandoned encode leaves no file behind and a file already
// under the output's name stays as it was. `onProgress`, when set, is called
// after each video packet; `interruptionPoint`, when set, before each packet
// and before the file is put in place: what it throws abandons the encode.
// Throws EncodeError for an unknown codec, no creator, an unwritable output;
// what the encoders throw passes through.
Summary RunEncode(PluginHost const& host, Source const& source, JobSettings const& settings,
                  std::shared_ptr<Core::ComputingResourceManager> const& resources,
                  boost::intrusive_ptr<Proc::IEffectFactory const> const& effects,
                  std::function<void(Progress const&)> const& onProgress = {},
                  std::function<void()> const& interruptionPoint = {});

// Throws EncodeError when `output` names the file `input` names (by any
// path: links, relative or absolute), before anything is written.
void CheckOutputIsNotInput(std::string const& input, std::string const& output);

// One line: frames, packets, bytes, bitrate, the media encoded, speed, and
// the damaged packets skipped when there were any.
std::string DescribeSummary(Summary const& summary);

// The progress line: frames, fps since the first frame, elapsed time.
std::string DescribeProgress(Progress const& progress);

} // namespace Orvane::Encode
