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
    double elapsedSeconds = 0;
};

struct Summary {
    Progress progress;
    double mediaSeconds = 0;
    double Bitrate() const { return mediaSeconds > 0 ? progress.bytes * 8 / mediaSeconds : 0; }
    double Speed() const { return progress.elapsedSeconds > 0 ? mediaSeconds / progress.elapsedSeconds : 0; }
};

// Encodes `source` into settings.output. The output is written to a
// temporary file beside it and renamed at the end, so a failed encode leaves
// no file behind. `onProgress`, when set, is called after each video packet.
// Throws EncodeError for an unknown codec, no creator, an unwritable output;
// what the encoders throw passes through.
Summary RunEncode(PluginHost const& host, Source const& source, JobSettings const& settings,
                  std::shared_ptr<Core::ComputingResourceManager> const& resources,
                  boost::intrusive_ptr<Proc::IEffectFactory const> const& effects,
                  std::function<void(Progress const&)> const& onProgress = {});

// One line: frames, packets, bytes, bitrate, speed.
std::string DescribeSummary(Summary const& summary);

} // namespace Orvane::Encode
