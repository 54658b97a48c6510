// Audio end to end over the stand-in platform's AAC transform: a 1 kHz tone
// made by the ffmpeg tool goes in as decoders hand out audio, comes out as
// AAC packets, and libavcodec's decoder gives the tone back in every channel
// with the input's length.
#include "PacketDecoding.h"

#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"
#include "Proc/Codecs/Tarnel/TarnelAudio.h"

#include <MFEncoderTransforms.h>
#include <MediaFoundation/MFEncoders.h>

#include <Core/IBlob.h>
#include <Core/PerformanceTimer.h>
#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/EffectFactory.h>
#include <Processing/Statistics.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace Orvane::Proc::Codec::MediaFoundation {
namespace {

namespace WMF = ::Orvane::Proc::MediaFoundation;
using Conf::SampleInfo;

constexpr double kToneHz = 1000.0;
constexpr int kAacFrame = 1024;

// Raw interleaved samples of a 1 kHz tone, the same in every channel, as the
// ffmpeg tool makes them (read from its standard output).
std::vector<std::uint8_t> Tone(int rate, int channels, double seconds, char const* rawFormat) {
    std::string pan = "pan=" + std::to_string(channels) + "c";
    for (int c = 0; c < channels; ++c)
        pan += "|c" + std::to_string(c) + "=c0";
    std::string const command = "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=1000:sample_rate=" +
                                std::to_string(rate) + ":duration=" + std::to_string(seconds) + " -af \"" + pan +
                                "\" -f " + rawFormat + " -";
    std::vector<std::uint8_t> bytes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << command;
        return bytes;
    }
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return bytes;
}

// Host frames over raw interleaved samples: `first` samples in the first
// frame, `chunk` in each after it; planar formats are deinterleaved.
std::vector<boost::intrusive_ptr<IDataAudio>> Frames(std::vector<std::uint8_t> const& raw, SampleInfo const& info,
                                                     int first, int chunk) {
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;
    int const channels = info.GetChannels();
    int const bytes = info.GetBytesPerSample();
    int const total = static_cast<int>(raw.size()) / (channels * bytes);
    for (int start = 0; start < total;) {
        int const n = std::min(frames.empty() ? first : chunk, total - start);
        auto frame = CreateDataAudio(info, n);
        std::uint8_t const* src = raw.data() + static_cast<std::size_t>(start) * channels * bytes;
        if (info.IsPlanar()) {
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    std::memcpy(frame->GetPlane(c) + i * bytes, src + (i * channels + c) * bytes,
                                static_cast<std::size_t>(bytes));
        } else {
            std::memcpy(frame->GetPlane(0), src, static_cast<std::size_t>(n) * channels * bytes);
        }
        frame->SetTimestamp(std::int64_t{start} * 1'000'000 / info.sampleRate);
        frame->SetDuration(std::int64_t{start + n} * 1'000'000 / info.sampleRate - frame->GetTimestamp());
        frames.push_back(frame);
        start += n;
    }
    return frames;
}

struct Decoded {
    int errors = 0;
    int rate = 0;
    std::vector<std::vector<float>> channels;
};

Decoded DecodeAac(std::vector<boost::intrusive_ptr<IDataPacket>> const& packets, IBlob const* config) {
    Decoded result;
    std::vector<std::uint8_t> extradata;
    if (config && config->GetSize())
        extradata.assign(config->GetData(), config->GetData() + config->GetSize());
    result.errors = Testing::DecodePackets(AV_CODEC_ID_AAC, packets, extradata, [&](AVFrame const& frame) {
        result.rate = frame.sample_rate;
        result.channels.resize(static_cast<std::size_t>(frame.ch_layout.nb_channels));
        for (std::size_t c = 0; c < result.channels.size(); ++c) {
            auto const* data = reinterpret_cast<float const*>(frame.extended_data[c]);
            result.channels[c].insert(result.channels[c].end(), data, data + frame.nb_samples);
        }
    });
    return result;
}

// The share of a stretch's energy that lies in the Goertzel bin of `hz`:
// near 1 for a clean tone at that frequency, near 0 for anything else.
double ToneShare(std::vector<float> const& x, std::size_t from, std::size_t count, double hz, int rate) {
    double const w = 2.0 * std::numbers::pi * hz / rate;
    double const coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        double const s = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double{x[i]} * x[i];
    }
    double const power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0 ? 2.0 * power / (static_cast<double>(count) * energy) : 0.0;
}

WMF::MF2FF::EncoderInfo AacTransform() {
    for (auto const& info : WMF::MF2FF::GetEncoderInfoList(Orvane::MediaType::Audio))
        if (IsEqualGUID(info.GetClassID(), MFStandIn::CLSID_StandInAACEncoderMFT))
            return info;
    ADD_FAILURE() << "AAC transform not registered";
    return {};
}

struct EndToEndCase {
    char const* name;
    SampleInfo input;     // what the parent stream hands out
    int outputRate;       // what the output format asks for
    char const* rawFormat;
    int firstFrame;       // samples in the parent's first frame
    int chunk;            // samples in each later frame
    std::vector<int> silentChannels;  // the LFE: AAC keeps only its low band
};

// Test names carry the case; the parameter prints as its name too.
void PrintTo(EndToEndCase const& c, std::ostream* out) { *out << c.name; }

class AudioEndToEnd : public ::testing::TestWithParam<EndToEndCase> {
protected:
    static void SetUpTestSuite() { MFStandIn::RegisterSystemEncoderTransforms(); }
};

TEST_P(AudioEndToEnd, TheDecodedToneHasTheInputsLengthInEveryChannel) {
    EndToEndCase const& c = GetParam();
    constexpr double kSeconds = 2.0;
    auto const raw = Tone(c.input.sampleRate, c.input.GetChannels(), kSeconds, c.rawFormat);
    auto const frames = Frames(raw, c.input, c.firstFrame, c.chunk);
    ASSERT_FALSE(frames.empty());
    std::int64_t const inputSamples = static_cast<std::int64_t>(raw.size()) /
                                      (c.input.GetChannels() * c.input.GetBytesPerSample());

    auto const inputFormat = Proc::Testing::MakeAudioFormat("aac", c.input);
    auto parent = MakeRefCounted<Proc::Testing::FrameStreamAudio>(inputFormat, frames);
    parent->statistic.Add(Core::Property("Decoder"));
    auto requested = Proc::Testing::MakeAudioFormat("aac", SampleInfo(c.input.sampleFormat, c.outputRate,
                                                                      c.input.channelLayout));
    requested->SetBitrate(128000);
    auto const factory = CreateEffectFactory();
    auto stream = CreateStreamEncoderAudio(
        parent, std::make_unique<EncoderAudio>(requested, AacTransform(), nullptr, factory), factory);

    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    while (auto packet = stream->GetNextData())
        packets.push_back(packet);
    ASSERT_GT(packets.size(), 10u);
    EXPECT_EQ(parent->next, frames.size()) << "the whole input was read";

    auto const format = boost::dynamic_pointer_cast<Conf::IFormatCodecAudio>(stream->GetFormatCodec());
    ASSERT_TRUE(format);
    int const rate = format->GetSampleRate();
    EXPECT_EQ(rate, c.outputRate);
    for (std::size_t i = 1; i < packets.size(); ++i)
        ASSERT_GT(packets[i]->GetTimestamp(), packets[i - 1]->GetTimestamp()) << i;

    // The packets span the input plus the encoder's priming frame ahead of it.
    double const sampleUs = 1e6 / rate;
    double const inputEndUs = static_cast<double>(inputSamples) * 1e6 / c.input.sampleRate;
    EXPECT_NEAR(static_cast<double>(packets.front()->GetTimestamp()), -kAacFrame * sampleUs, 2 * sampleUs);
    EXPECT_NEAR(static_cast<double>(packets.back()->GetTimestamp() + packets.back()->GetDuration()), inputEndUs,
                4 * sampleUs)
        << "no tail lost";

    Decoded const decoded = DecodeAac(packets, format->GetPrivateData().get());
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.rate, rate);
    ASSERT_EQ(decoded.channels.size(), static_cast<std::size_t>(c.input.GetChannels()));
    double const converted = static_cast<double>(inputSamples) * rate / c.input.sampleRate;
    auto const decodedSamples = static_cast<double>(decoded.channels[0].size());
    EXPECT_GE(decodedSamples, converted + kAacFrame - 2);
    EXPECT_LT(decodedSamples, converted + 2 * kAacFrame + 2) << "the input, the priming frame, and padding";

    std::size_t const from = 2 * kAacFrame;
    std::size_t const count = static_cast<std::size_t>(rate);  // one second
    for (std::size_t ch = 0; ch < decoded.channels.size(); ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        bool const silent = std::find(c.silentChannels.begin(), c.silentChannels.end(), static_cast<int>(ch)) !=
                            c.silentChannels.end();
        if (silent)
            continue;
        // Near 1 for the tone; what is missing is the coding noise of 128
        // kbit/s shared by up to six channels. Samples of a wrong format
        // would give next to nothing here.
        EXPECT_GT(ToneShare(decoded.channels[ch], from, count, kToneHz, rate), 0.8);
        EXPECT_LT(ToneShare(decoded.channels[ch], from, count, 1500.0, rate), 0.01);
    }

    Core::Property const statistics = stream->GetStatistic();
    ASSERT_EQ(statistics.Children().size(), 2u);
    EXPECT_EQ(statistics.Children()[0].Name(), "Decoder");
    EXPECT_EQ(statistics.Children()[1][Statistics::TAG_COUNT].GetInt64(), static_cast<std::int64_t>(packets.size()));
    EXPECT_EQ(statistics.Children()[1][Core::PerformanceTimer::CODEC].GetString(), "aac");
}

EndToEndCase const kEndToEndCases[] = {
    // What FFmpeg's decoders hand out: float planar, 1024 samples a frame.
    {"FloatPlanar48kStereo", {Conf::SAMPLE_FMT_FLTP, 48000, Conf::CH_LAYOUT_STEREO}, 48000, "f32le", 1024, 1024, {}},
    {"S16Mono44k", {Conf::SAMPLE_FMT_S16, 44100, Conf::CH_LAYOUT_MONO}, 44100, "s16le", 1152, 1152, {}},
    {"S16FivePointOne48k", {Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_5POINT1}, 48000, "s16le", 1536, 1536, {3}},
    // Resampled: the first frame is too short for the resampler to give
    // anything back, and it holds samples until the end.
    {"S16Stereo44kTo48k", {Conf::SAMPLE_FMT_S16, 44100, Conf::CH_LAYOUT_STEREO}, 48000, "s16le", 8, 441, {}},
};
INSTANTIATE_TEST_SUITE_P(Tables, AudioEndToEnd, ::testing::ValuesIn(kEndToEndCases),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation
