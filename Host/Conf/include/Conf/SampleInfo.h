#pragma once
#include <Conf/ChannelLayout.h>
#include <Conf/SampleFormat.h>

namespace Orvane::Conf {

// What one audio sample stream looks like: format, rate and layout.
struct SampleInfo {
    SampleFormats sampleFormat = SAMPLE_FMT_NONE;
    int sampleRate = 0;
    ChannelLayout channelLayout = CH_LAYOUT_NONE;

    SampleInfo() = default;
    SampleInfo(SampleFormats format, int rate, ChannelLayout layout) { Init(format, rate, layout); }

    void Init(SampleFormats format, int rate, ChannelLayout layout) {
        sampleFormat = format;
        sampleRate = rate;
        channelLayout = layout;
    }

    int GetChannels() const { return ChannelCount(channelLayout); }
    int GetBitsPerSample() const { return SampleFmtRecord::Find(sampleFormat).bits; }
    bool IsPlanar() const { return SampleFmtRecord::Find(sampleFormat).planar; }
    // Bytes of one sample of one channel.
    int GetBytesPerSample() const { return GetBitsPerSample() / 8; }

    friend bool operator==(SampleInfo const&, SampleInfo const&) = default;
};

} // namespace Orvane::Conf
