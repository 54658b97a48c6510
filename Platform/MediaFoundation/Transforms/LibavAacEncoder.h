#pragma once
// AAC-LC encoding over libavcodec's native encoder, independent of any media
// framework. Takes interleaved 16-bit PCM in chunks of any size and cuts it
// into frames of 1024 samples; errors come back as libav error codes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace MFStandIn::Transforms {

struct AacEncoderSettings {
    int sampleRate = 48000;   // 44100 or 48000
    int channels = 2;         // 1, 2 or 6 (5.1: FL FR FC LFE BL BR, the WAVE order)
    int64_t bitrate = 128000; // bits per second
};

struct AacPacket {
    std::vector<uint8_t> data;  // one raw AAC access unit (no ADTS header)
    // Position of the packet's first decoded sample, in samples from the first
    // PCM sample given after Open. The encoder's priming delay makes the first
    // packet start at -EncoderDelay().
    int64_t position = 0;
    int64_t samples = 0;        // decoded samples the packet stands for
};

class LibavAacEncoder {
public:
    static constexpr int kFrameSamples = 1024;

    LibavAacEncoder() = default;
    ~LibavAacEncoder();
    LibavAacEncoder(LibavAacEncoder const&) = delete;
    LibavAacEncoder& operator=(LibavAacEncoder const&) = delete;

    static bool IsSupported(int sampleRate, int channels);
    // The 2-byte AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) of an AAC-LC
    // stream: object type 2, sampling frequency index, channel configuration,
    // GASpecificConfig all zero. Empty for an unsupported rate or channel count.
    static std::vector<uint8_t> AudioSpecificConfig(int sampleRate, int channels);

    int Open(AacEncoderSettings const& settings);
    void Close();
    bool IsOpen() const { return m_ctx != nullptr; }
    bool IsDraining() const { return m_draining; }
    AacEncoderSettings const& Settings() const { return m_settings; }
    // Priming samples the encoder puts ahead of the first input sample.
    int EncoderDelay() const;
    // The open encoder's own AudioSpecificConfig (libavcodec appends an
    // explicit "no SBR" extension to the two bytes above).
    std::vector<uint8_t> Extradata() const;

    // Takes `frames` sample frames of interleaved PCM; every complete
    // 1024-sample frame is encoded at once.
    int SendPcm(int16_t const* interleaved, size_t frames);
    // Encodes the partial frame held and flushes the encoder's delayed frames.
    int Drain();
    // 0 with a packet, AVERROR(EAGAIN) when more PCM is needed, AVERROR_EOF
    // when a drain has given everything.
    int ReceivePacket(AacPacket& packet);
    size_t PendingPackets() const { return m_packets.size(); }

private:
    int EncodeHeld();
    int Collect();

    AacEncoderSettings m_settings;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_held = 0;            // samples in m_frame not yet sent
    int64_t m_sent = 0;        // samples sent to the encoder
    bool m_draining = false;
    bool m_eof = false;
    std::deque<AacPacket> m_packets;
};

} // namespace MFStandIn::Transforms
