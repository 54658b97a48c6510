/*
 * Runs one encode from source to finished file and turns its figures into text. RunEncode checks
 * the settings, creates a video encoder and, if wanted, an audio encoder, describes both to the
 * muxer, then pulls packets from them and writes the one with the lowest decode time until both
 * run dry. The encoders take their input from the source's streams themselves, so the loop handles
 * encoded packets only. Streams must be added before the muxer begins, and the output appears
 * under its own name only after Finish.
 */
#include <Encode/EncodeError.h>
#include <Encode/EncodeJob.h>

#include "Muxer.h"

#include <Conf/IFormatCodec.h>
#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Conf/IPreset.h>
#include <Processing/IEncoder.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace Orvane::Encode {

namespace {

// Marks a packet time that is absent. As the smallest 64-bit value it would win any minimum, so it
// has to be tested for before a time is used in arithmetic.
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

Core::Property EncoderSettings(std::string const& name, std::string const& codecId, std::int64_t bitrate) {
    Core::Property settings(name);
    settings.SetChild(Conf::IFormatCodec::TAG_CODEC_ID, codecId);
    settings.SetChild(Conf::IFormatCodec::TAG_BITRATE, bitrate);
    return settings;
}

// Runs before the creators are looked up, so a mistyped name is answered with the accepted ones
// instead of FindCreator's message that no encoder is registered.
void CheckCodecs(JobSettings const& settings) {
    if (settings.video != Conf::IFormatCodecVideo::CODEC_ID_H264 && settings.video != Conf::IFormatCodecVideo::CODEC_ID_H265)
        throw EncodeError("Unknown video codec '" + settings.video + "' (h264 or hevc)");
    if (settings.audio != Conf::IFormatCodecAudio::CODEC_ID_AAC && settings.audio != "none")
        throw EncodeError("Unknown audio codec '" + settings.audio + "' (aac or none)");
}

void MakeParentFolder(std::string const& path) {
    std::filesystem::path const parent = std::filesystem::path(path).parent_path();
    // A bare file name such as "clip.mp4" has no parent, and asking for an empty path to be
    // created would be reported as an error. A folder that exists already is not an error.
    if (parent.empty())
        return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error)
        throw EncodeError("Cannot write " + path + ": " + error.message());
}

// One encoder's output with the packet it has ready.
struct Output {
    boost::intrusive_ptr<Proc::IEncoder> encoder;
    int stream = -1;
    bool isVideo = false;
    boost::intrusive_ptr<Proc::IDataPacket> next;
    bool done = false;

    // Keeps at most one packet waiting. A null packet means the encoder has ended; done remembers
    // that, so GetNextData is not called again after the end.
    void Pull() {
        if (done || next)
            return;
        next = encoder->GetNextData();
        done = !next;
    }
    // The time packets are interleaved by: decode time, or presentation time when there is none.
    // Needs a waiting packet, so callers test next first.
    std::int64_t Order() const {
        std::int64_t const dts = next->GetDecodeTimestamp();
        return dts != kNone ? dts : next->GetTimestamp();
    }
};

} // namespace

// Throws on failure. Unwinding then destroys the muxer, which removes the partial file, so an
// earlier output of the same name is left as it was until Finish. An exception from
// interruptionPoint ends the job the same way.
Summary RunEncode(PluginHost const& host, Source const& source, JobSettings const& settings,
                  std::shared_ptr<Core::ComputingResourceManager> const& resources,
                  boost::intrusive_ptr<Proc::IEffectFactory const> const& effects,
                  std::function<void(Progress const&)> const& onProgress,
                  std::function<void()> const& interruptionPoint) {
    auto const interrupt = [&] {
        if (interruptionPoint)
            interruptionPoint();
    };
    auto const start = std::chrono::steady_clock::now();
    CheckCodecs(settings);
    // A source without audio gives a video-only file even when an audio codec is set.
    bool const withAudio = settings.audio != "none" && source.audio;
    auto const videoCreator = host.FindCreator(settings.video);
    auto const audioCreator = withAudio ? host.FindCreator(settings.audio) : nullptr;
    // Has to precede muxer.Begin, which opens the file but does not create folders.
    MakeParentFolder(settings.output);
    Muxer muxer(settings.output);

    // Index 0 is the video and index 1, if present, the audio. The vector is not resized later, so
    // the pointer taken in the loop stays valid.
    std::vector<Output> outputs(audioCreator ? 2 : 1);
    outputs[0].isVideo = true;
    outputs[0].encoder = videoCreator->Create(
        source.video, EncoderSettings(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, settings.video, settings.videoBitrate),
        resources, effects, nullptr);
    if (audioCreator)
        outputs[1].encoder = audioCreator->Create(
            source.audio, EncoderSettings(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, settings.audio, settings.audioBitrate),
            resources, effects, nullptr);
    // The formats are read before any packet is pulled, because the container's header needs them.
    for (Output& output : outputs)
        output.stream = muxer.AddStream(*output.encoder->GetFormatCodec(),
                                        output.isVideo ? MediaType::Video : MediaType::Audio);
    muxer.Begin();

    Summary summary;
    Progress& progress = summary.progress;
    auto const elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // The media encoded, from the video packets written (an input need not
    // tell its duration, and the audio's first packet starts early by the
    // encoder's priming).
    std::int64_t earliestUs = std::numeric_limits<std::int64_t>::max();
    std::int64_t latestUs = std::numeric_limits<std::int64_t>::min();
    for (;;) {
        interrupt();
        Output* earliest = nullptr;
        for (Output& output : outputs) {
            output.Pull();
            // With video waiting at 33333 us and audio at 21333 us, the audio goes first. On a tie
            // the strict comparison keeps the video, which comes first in the vector.
            if (output.next && (!earliest || output.Order() < earliest->Order()))
                earliest = &output;
        }
        if (!earliest)
            break;
        Proc::IDataPacket const& packet = *earliest->next;
        // Packets come in decode order, so with reordered frames neither the first nor the last
        // one need hold the extreme time; hence the minimum and maximum. 300 frames at 30 fps
        // starting at 0 end at about 9966667 + 33333 us, giving 10 s.
        if (std::int64_t const time = packet.GetTimestamp(); earliest->isVideo && time != kNone) {
            std::int64_t const duration = packet.GetDuration();
            earliestUs = std::min(earliestUs, time);
            latestUs = std::max(latestUs, time + (duration != kNone ? duration : 0));
        }
        muxer.Write(earliest->stream, packet);
        ++progress.packets;
        progress.bytes += packet.GetSize();
        // Releases the packet so that Pull fetches the next one; the reference above must not be
        // used after this.
        earliest->next.reset();
        if (earliest->isVideo) {
            progress.elapsedSeconds = elapsed();
            if (++progress.frames == 1)
                progress.firstFrameSeconds = progress.elapsedSeconds;
            if (onProgress)
                onProgress(progress);
        }
    }
    for (Output& output : outputs)
        output.encoder->Close();
    interrupt();
    muxer.Finish();
    // Taken again so that the total includes draining the encoders and writing the trailer.
    progress.elapsedSeconds = elapsed();
    // Without a timed video packet the two still hold their opposite extremes, and subtracting
    // them would overflow.
    if (latestUs > earliestUs)
        summary.mediaSeconds = static_cast<double>(latestUs - earliestUs) / 1e6;
    // Read after the encoders have ended, when the count no longer grows.
    if (source.skippedPackets)
        summary.skippedPackets = source.skippedPackets();
    return summary;
}

// Compares the files themselves, not the spelling of the paths, so a relative path or a link to
// the input is caught too. An output that does not exist yet makes the comparison false, and the
// error is ignored.
void CheckOutputIsNotInput(std::string const& input, std::string const& output) {
    std::error_code error;
    if (std::filesystem::equivalent(input, output, error))
        throw EncodeError("The output " + output + " is the input file " + input + ": name another --output");
}

std::string DescribeSummary(Summary const& summary) {
    char line[320];
    int const length = std::snprintf(
        line, sizeof line, "%lld frames, %lld packets, %lld bytes, %.0f kbit/s, %.2f s in %.2f s (%.2fx real time)",
        static_cast<long long>(summary.progress.frames), static_cast<long long>(summary.progress.packets),
        static_cast<long long>(summary.progress.bytes), summary.Bitrate() / 1000, summary.mediaSeconds,
        summary.progress.elapsedSeconds, summary.Speed());
    // snprintf returns the length the full text would need, which can exceed the buffer. The
    // suffix is added only if the text fitted, otherwise the offset would point past the end.
    if (summary.skippedPackets > 0 && length > 0 && static_cast<std::size_t>(length) < sizeof line)
        std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), ", %lld damaged packet%s skipped",
                      static_cast<long long>(summary.skippedPackets), summary.skippedPackets == 1 ? "" : "s");
    return line;
}

std::string DescribeProgress(Progress const& progress) {
    char line[128];
    std::snprintf(line, sizeof line, "frames %lld  fps %.1f  elapsed %.1f s", static_cast<long long>(progress.frames),
                  progress.Fps(), progress.elapsedSeconds);
    return line;
}

} // namespace Orvane::Encode
