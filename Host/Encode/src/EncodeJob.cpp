/*
 * Runs one encode from start to finish: checks the codec names, picks creators from the host, has
 * them build encoders that pull from the source, and merges the encoders' packets into one muxer.
 * The order is fixed: encoders exist before their streams are added, streams are added before the
 * header is written, and the encoders are closed before the muxer finishes. A throw anywhere in
 * between unwinds through the muxer, which removes its partial file.
 */
#include <Encode/EncodeError.h>
#include <Encode/EncodeJob.h>

#include "Muxer.h"

#include <Conf/IFormatCodec.h>
#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Conf/IPreset.h>
#include <Processing/IEncoder.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

namespace Orvane::Encode {

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

Core::Property EncoderSettings(std::string const& name, std::string const& codecId, std::int64_t bitrate) {
    Core::Property settings(name);
    settings.SetChild(Conf::IFormatCodec::TAG_CODEC_ID, codecId);
    settings.SetChild(Conf::IFormatCodec::TAG_BITRATE, bitrate);
    return settings;
}

// Runs before anything is created, so a bad name leaves no folder or file behind. The audio name
// none passes here and is handled by RunEncode.
void CheckCodecs(JobSettings const& settings) {
    if (settings.video != Conf::IFormatCodecVideo::CODEC_ID_H264 && settings.video != Conf::IFormatCodecVideo::CODEC_ID_H265)
        throw EncodeError("Unknown video codec '" + settings.video + "' (h264 or hevc)");
    if (settings.audio != Conf::IFormatCodecAudio::CODEC_ID_AAC && settings.audio != "none")
        throw EncodeError("Unknown audio codec '" + settings.audio + "' (aac or none)");
}

void MakeParentFolder(std::string const& path) {
    std::filesystem::path const parent = std::filesystem::path(path).parent_path();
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
    // Set at the first null from the encoder and kept, so a finished encoder is not asked again
    // while the other one drains.
    bool done = false;

    void Pull() {
        if (done || next)
            return;
        next = encoder->GetNextData();
        done = !next;
    }
    // Needs a packet in next. The decode time comes first because B-frames make presentation times
    // jump back and forth in writing order.
    std::int64_t Order() const {
        std::int64_t const dts = next->GetDecodeTimestamp();
        return dts != kNone ? dts : next->GetTimestamp();
    }
};

} // namespace

Summary RunEncode(PluginHost const& host, Source const& source, JobSettings const& settings,
                  std::shared_ptr<Core::ComputingResourceManager> const& resources,
                  boost::intrusive_ptr<Proc::IEffectFactory const> const& effects,
                  std::function<void(Progress const&)> const& onProgress) {
    auto const start = std::chrono::steady_clock::now();
    CheckCodecs(settings);
    bool const withAudio = settings.audio != "none" && source.audio;
    auto const videoCreator = host.FindCreator(settings.video);
    auto const audioCreator = withAudio ? host.FindCreator(settings.audio) : nullptr;
    MakeParentFolder(settings.output);
    Muxer muxer(settings.output);

    std::vector<Output> outputs(audioCreator ? 2 : 1);
    outputs[0].isVideo = true;
    outputs[0].encoder = videoCreator->Create(
        source.video, EncoderSettings(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, settings.video, settings.videoBitrate),
        resources, effects, nullptr);
    if (audioCreator)
        outputs[1].encoder = audioCreator->Create(
            source.audio, EncoderSettings(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, settings.audio, settings.audioBitrate),
            resources, effects, nullptr);
    // The stream takes the encoder's own output format, private data included, before the first
    // packet is pulled.
    for (Output& output : outputs)
        output.stream = muxer.AddStream(*output.encoder->GetFormatCodec(),
                                        output.isVideo ? MediaType::Video : MediaType::Audio);
    muxer.Begin();

    Summary summary;
    Progress& progress = summary.progress;
    auto const elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // Each round refills the empty slots and writes the packet with the lowest Order. Video at 0
    // and 33333 and audio at 0, 21333 and 42666 go out as video 0, audio 0, audio 21333, video
    // 33333, audio 42666; the strict comparison gives a tie to video, which is first in the list.
    for (;;) {
        Output* earliest = nullptr;
        for (Output& output : outputs) {
            output.Pull();
            if (output.next && (!earliest || output.Order() < earliest->Order()))
                earliest = &output;
        }
        if (!earliest)
            break;
        muxer.Write(earliest->stream, *earliest->next);
        ++progress.packets;
        progress.bytes += earliest->next->GetSize();
        earliest->next.reset();
        if (earliest->isVideo) {
            ++progress.frames;
            progress.elapsedSeconds = elapsed();
            if (onProgress)
                onProgress(progress);
        }
    }
    for (Output& output : outputs)
        output.encoder->Close();
    muxer.Finish();
    progress.elapsedSeconds = elapsed();
    // Comes from the source's stated length, not from the packets; an unknown length of 0 makes
    // Bitrate and Speed return 0.
    summary.mediaSeconds = static_cast<double>(source.durationUs) / 1e6;
    return summary;
}

// For 5,000,000 bytes over 10 s of media encoded in 4 s the line shows 4000 kbit/s and 2.50x.
std::string DescribeSummary(Summary const& summary) {
    char line[256];
    std::snprintf(line, sizeof line, "%lld frames, %lld packets, %lld bytes, %.0f kbit/s, %.2f s in %.2f s (%.2fx real time)",
                  static_cast<long long>(summary.progress.frames), static_cast<long long>(summary.progress.packets),
                  static_cast<long long>(summary.progress.bytes), summary.Bitrate() / 1000, summary.mediaSeconds,
                  summary.progress.elapsedSeconds, summary.Speed());
    return line;
}

} // namespace Orvane::Encode
