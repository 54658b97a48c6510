/*
 * Turns interleaved 16-bit PCM into raw AAC packets through libavcodec. SendPcm scatters samples
 * into the planar float frame m_frame, and a full frame goes through EncodeHeld to the codec,
 * after which Collect moves finished packets into m_packets. ReceivePacket reads that queue alone
 * and never calls the codec. Open must succeed first, and after Drain no more PCM is taken until
 * Open is called again.
 */
#include "Platform/MediaFoundation/Transforms/LibavAacEncoder.h"
#include "Platform/MediaFoundation/Transforms/LibavCommon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace MFStandIn::Transforms {

namespace {

// These are the MPEG-4 sampling frequency indices; -1 makes IsSupported reject the rate.
int FrequencyIndex(int sampleRate) {
    switch (sampleRate) {
    case 48000: return 3;
    case 44100: return 4;
    default: return -1;
    }
}

} // namespace

bool LibavAacEncoder::IsSupported(int sampleRate, int channels) {
    return FrequencyIndex(sampleRate) >= 0 && (channels == 1 || channels == 2 || channels == 6);
}

std::vector<uint8_t> LibavAacEncoder::AudioSpecificConfig(int sampleRate, int channels) {
    if (!IsSupported(sampleRate, channels))
        return {};
    int const objectType = 2; // AAC LC
    int const index = FrequencyIndex(sampleRate);
    // 5 bits object type, 4 bits frequency index, 4 bits channel configuration,
    // 3 bits GASpecificConfig (frameLengthFlag, dependsOnCoreCoder, extensionFlag).
    return {static_cast<uint8_t>((objectType << 3) | (index >> 1)),
            static_cast<uint8_t>(((index & 1) << 7) | (channels << 3))};
}

LibavAacEncoder::~LibavAacEncoder() { Close(); }

// Works on a closed encoder too, since FreeEncoder accepts nulls. Packets still queued are lost,
// while m_settings stays.
void LibavAacEncoder::Close() {
    FreeEncoder(m_ctx, m_frame, m_packet);
    m_packets.clear();
    m_held = 0;
    m_sent = 0;
    m_draining = false;
    m_eof = false;
}

int LibavAacEncoder::EncoderDelay() const {
    return m_ctx != nullptr ? m_ctx->initial_padding : 0;
}

std::vector<uint8_t> LibavAacEncoder::Extradata() const {
    if (m_ctx == nullptr || m_ctx->extradata == nullptr || m_ctx->extradata_size <= 0)
        return {};
    return {m_ctx->extradata, m_ctx->extradata + m_ctx->extradata_size};
}

int LibavAacEncoder::Open(AacEncoderSettings const& settings) {
    Close();
    if (!IsSupported(settings.sampleRate, settings.channels) || settings.bitrate <= 0)
        return AVERROR(EINVAL);
    AVCodec const* codec = nullptr;
    if (int const err = AllocateEncoder("aac", codec, m_ctx, m_frame, m_packet); err < 0)
        return err;
    m_settings = settings;
    // The 5.1 layout with back channels has the WAVE order, so SendPcm can copy channel c to plane
    // c without reordering.
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_MONO;
    if (settings.channels == 2)
        layout = AV_CHANNEL_LAYOUT_STEREO;
    else if (settings.channels == 6)
        layout = AV_CHANNEL_LAYOUT_5POINT1_BACK;
    m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_ctx->sample_rate = settings.sampleRate;
    // One tick is one sample, which lets m_sent serve as pts and packet times be read as sample
    // positions.
    m_ctx->time_base = AVRational{1, settings.sampleRate};
    m_ctx->bit_rate = settings.bitrate;
    m_ctx->profile = FF_PROFILE_AAC_LOW;
    int err = av_channel_layout_copy(&m_ctx->ch_layout, &layout);
    if (err >= 0)
        err = avcodec_open2(m_ctx, codec, nullptr);
    // The codec sets frame_size while opening. The buffer size and the m_held arithmetic both
    // depend on it being 1024.
    if (err >= 0 && m_ctx->frame_size != kFrameSamples)
        err = AVERROR(EINVAL);
    if (err >= 0) {
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->nb_samples = kFrameSamples;
        m_frame->sample_rate = settings.sampleRate;
        err = av_channel_layout_copy(&m_frame->ch_layout, &layout);
    }
    if (err >= 0)
        err = av_frame_get_buffer(m_frame, 0);
    if (err < 0)
        Close();
    return err;
}

int LibavAacEncoder::SendPcm(int16_t const* interleaved, size_t frames) {
    if (m_ctx == nullptr || m_draining || (interleaved == nullptr && frames != 0))
        return AVERROR(EINVAL);
    int const channels = m_settings.channels;
    while (frames > 0) {
        if (m_held == 0) {
            // The codec may still hold a reference to the buffer sent last, so a new frame needs
            // one it can overwrite. A partly filled frame has not been sent and needs no check.
            int const err = av_frame_make_writable(m_frame);
            if (err < 0)
                return err;
        }
        // With 1000 samples held and 100 given, 24 complete the frame and are encoded, then the
        // loop stores the other 76 at the start of the next.
        size_t const room = static_cast<size_t>(kFrameSamples - m_held);
        size_t const take = frames < room ? frames : room;
        for (int c = 0; c < channels; ++c) {
            float* dst = reinterpret_cast<float*>(m_frame->extended_data[c]) + m_held;
            int16_t const* src = interleaved + c;
            // Scales to the codec's float range: -32768 becomes -1.0 and 32767 just under 1.0.
            for (size_t i = 0; i < take; ++i)
                dst[i] = static_cast<float>(src[i * static_cast<size_t>(channels)]) * (1.0f / 32768.0f);
        }
        interleaved += take * static_cast<size_t>(channels);
        frames -= take;
        m_held += static_cast<int>(take);
        if (m_held == kFrameSamples) {
            int const err = EncodeHeld();
            if (err < 0)
                return err;
        }
    }
    return 0;
}

int LibavAacEncoder::EncodeHeld() {
    m_frame->nb_samples = m_held;
    m_frame->pts = m_sent;
    int err = avcodec_send_frame(m_ctx, m_frame);
    // Restored even on failure, because av_frame_make_writable sizes a replacement buffer from
    // nb_samples and a short count would make it too small.
    m_frame->nb_samples = kFrameSamples;
    if (err < 0)
        return err;
    m_sent += m_held;
    m_held = 0;
    return Collect();
}

// Reads until the codec wants more input, so the next avcodec_send_frame is not refused for unread
// output.
int LibavAacEncoder::Collect() {
    for (;;) {
        int const err = avcodec_receive_packet(m_ctx, m_packet);
        if (err == AVERROR(EAGAIN))
            return 0;
        if (err == AVERROR_EOF) {
            m_eof = true;
            return 0;
        }
        if (err < 0)
            return err;
        AacPacket packet;
        // Copied, because the codec's buffer is released by the unref below.
        packet.data.assign(m_packet->data, m_packet->data + m_packet->size);
        packet.position = m_packet->pts;
        packet.samples = m_packet->duration;
        m_packets.push_back(std::move(packet));
        av_packet_unref(m_packet);
    }
}

int LibavAacEncoder::Drain() {
    if (m_ctx == nullptr)
        return AVERROR(EINVAL);
    if (m_draining)
        return 0;
    if (m_held > 0) {
        // The encoder takes a short last frame; it pads it itself.
        int const err = EncodeHeld();
        if (err < 0)
            return err;
    }
    int err = avcodec_send_frame(m_ctx, nullptr);
    if (err < 0)
        return err;
    // Set only once the codec has accepted the end of stream, so a failed drain can be repeated.
    m_draining = true;
    return Collect();
}

int LibavAacEncoder::ReceivePacket(AacPacket& packet) {
    if (m_ctx == nullptr)
        return AVERROR(EINVAL);
    if (m_packets.empty())
        return m_draining && m_eof ? AVERROR_EOF : AVERROR(EAGAIN);
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    return 0;
}

} // namespace MFStandIn::Transforms
