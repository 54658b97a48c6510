/*
 * Drives LibavAacEncoder directly, without a transform around it. The main test opens an encoder,
 * feeds interleaved PCM in odd-sized chunks, takes packets after each chunk, drains, and then
 * decodes the result to compare length and pitch per channel. The other tests compare the computed
 * AudioSpecificConfig with the encoder's extradata and pin down which calls fail before opening,
 * with bad settings and after a drain.
 */
#include "Platform/MediaFoundation/Transforms/LibavAacEncoder.h"
#include "TestMedia.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace MFStandIn::Transforms;
using namespace TransformTests;

namespace {

struct AacCase {
    int rate;
    int channels;
};

class AacCoreEncode : public ::testing::TestWithParam<AacCase> {};

// Two seconds of tone fed in uneven chunks come back, through libavcodec's
// decoder, as the same tones, the same length plus the priming delay, with
// packet positions that count samples from -delay.
TEST_P(AacCoreEncode, ReframesAndDecodesToTheSameTone) {
    AacCase const c = GetParam();
    // The extra 333 samples keep the total from being a multiple of 1024, so the last packet is
    // short. At 44100 Hz, 88533 + 1024 samples make 87 full packets and one of 469.
    size_t const frames = static_cast<size_t>(c.rate) * 2 + 333;
    std::vector<int16_t> const pcm = MakeTone(c.rate, c.channels, frames);
    LibavAacEncoder enc;
    ASSERT_EQ(enc.Open({c.rate, c.channels, 128000}), 0);
    int const delay = enc.EncoderDelay();
    EXPECT_EQ(delay, 1024);

    std::vector<std::vector<uint8_t>> packets;
    int64_t expected = -delay;
    bool shortSeen = false;
    // Takes every packet that is ready and checks that each starts where the previous one ended.
    // shortSeen is tested before it is updated, so a short packet passes but anything following it
    // fails.
    auto collect = [&] {
        AacPacket p;
        while (enc.ReceivePacket(p) == 0) {
            EXPECT_EQ(p.position, expected);
            EXPECT_FALSE(shortSeen) << "only the last packet may be short";
            EXPECT_GT(p.samples, 0);
            EXPECT_LE(p.samples, 1024);
            shortSeen = p.samples < 1024;
            expected += p.samples;
            packets.push_back(p.data);
        }
    };
    // The sizes fall below, on and above the 1024-sample frame, so the encoder has to both gather
    // small chunks and split large ones.
    size_t const chunks[] = {1, 777, 1024, 4096, 3, 2000};
    size_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        size_t const n = std::min(chunks[i % 6], frames - at);
        // at counts samples per channel, while pcm is interleaved, hence the multiplication by the
        // channel count.
        ASSERT_EQ(enc.SendPcm(pcm.data() + at * c.channels, n), 0);
        at += n;
        collect();
    }
    ASSERT_EQ(enc.Drain(), 0);
    collect();
    AacPacket p;
    EXPECT_EQ(enc.ReceivePacket(p), AVERROR_EOF);
    // Rounds up to whole packets: (88533 + 1024 + 1023) / 1024 = 88 at 44100 Hz.
    EXPECT_EQ(packets.size(), (frames + delay + 1023) / 1024);
    // Counting began at -1024 and the packets cover the input plus the delay, so the sum ends at
    // the input length.
    EXPECT_EQ(expected, int64_t(frames)) << "packet lengths add up to the input";

    std::vector<uint8_t> const asc = LibavAacEncoder::AudioSpecificConfig(c.rate, c.channels);
    AudioDecodeResult const decoded = DecodeAac(asc, packets);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.channels, c.channels);
    EXPECT_EQ(decoded.sampleRate, c.rate);
    ASSERT_EQ(decoded.samples.size(), size_t(c.channels));
    // The decoder returns a full 1024 samples for the last packet too, although the encoder
    // reported it as short.
    EXPECT_EQ(decoded.samples[0].size(), packets.size() * 1024);
    // 5.1 decodes in the WAVE order; the LFE channel is band-limited, skip it.
    for (int ch = 0; ch < c.channels; ++ch) {
        if (c.channels == 6 && ch == 3)
            continue;
        // Measuring starts well past the priming samples. Each channel has its own pitch, 440 Hz,
        // 660 Hz, 880 Hz and so on, so swapped channels would fail as well.
        double const hz = ZeroCrossingHz(decoded.samples[ch], delay + 4096, c.rate, c.rate);
        EXPECT_NEAR(hz, 440.0 * (1.0 + 0.5 * ch), 5.0) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, AacCoreEncode,
                         ::testing::Values(AacCase{44100, 1}, AacCase{44100, 2}, AacCase{48000, 2},
                                           AacCase{48000, 6}),
                         [](auto const& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) + "ch";
                         });

// The two bytes the transform announces are the head of the encoder's own
// configuration, for every rate and channel count offered.
TEST(AacCore, AudioSpecificConfigMatchesTheEncoders) {
    for (int rate : {44100, 48000})
        for (int ch : {1, 2, 6}) {
            LibavAacEncoder enc;
            ASSERT_EQ(enc.Open({rate, ch, 96000}), 0);
            std::vector<uint8_t> const asc = LibavAacEncoder::AudioSpecificConfig(rate, ch);
            // The encoder's own configuration may be longer than two bytes, so only its head is
            // compared.
            std::vector<uint8_t> const own = enc.Extradata();
            ASSERT_EQ(asc.size(), 2u);
            ASSERT_GE(own.size(), 2u) << rate << " Hz, " << ch << " channels";
            EXPECT_EQ(asc, std::vector<uint8_t>(own.begin(), own.begin() + 2)) << rate << " Hz, " << ch << " channels";
        }
    EXPECT_TRUE(LibavAacEncoder::AudioSpecificConfig(32000, 2).empty());
    EXPECT_TRUE(LibavAacEncoder::AudioSpecificConfig(48000, 3).empty());
}

TEST(AacCore, RefusesMisuseWithErrorCodes) {
    LibavAacEncoder enc;
    int16_t pcm[4] = {};
    AacPacket p;
    EXPECT_LT(enc.SendPcm(pcm, 1), 0);
    EXPECT_LT(enc.ReceivePacket(p), 0);
    // These refused settings must leave the object usable, because the same encoder is opened
    // successfully afterwards.
    EXPECT_LT(enc.Open({22050, 2, 128000}), 0);
    EXPECT_LT(enc.Open({48000, 4, 128000}), 0);
    EXPECT_LT(enc.Open({48000, 2, 0}), 0);
    ASSERT_EQ(enc.Open({48000, 2, 128000}), 0);
    // A null pointer is refused only when samples are claimed; zero samples are accepted and do
    // nothing.
    EXPECT_LT(enc.SendPcm(nullptr, 5), 0);
    EXPECT_EQ(enc.SendPcm(nullptr, 0), 0);
    // AVERROR(EAGAIN) means more input is needed, while AVERROR_EOF after the drain means nothing
    // will follow.
    EXPECT_EQ(enc.ReceivePacket(p), AVERROR(EAGAIN));
    ASSERT_EQ(enc.Drain(), 0);
    EXPECT_LT(enc.SendPcm(pcm, 2), 0) << "PCM after the drain";
    // A drain of nothing gives nothing but the end.
    EXPECT_EQ(enc.ReceivePacket(p), AVERROR_EOF);
}

} // namespace
