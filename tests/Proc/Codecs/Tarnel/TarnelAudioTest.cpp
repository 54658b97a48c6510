// The audio encoder over the scripted transform: which input type it chooses
// from the offered ones, how it cuts the audio into codec frames, when its
// packets come out, the flush, seeking, and its failures.
#include "TarnelTestSupport.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"
#include "Proc/Codecs/Tarnel/TarnelAudio.h"

#include <MediaFoundation/MF2FF.h>

#include <Core/RefCounted.h>
#include <Processing/EffectFactory.h>
#include <Processing/ImplNames.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <mfapi.h>
#include <mferror.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>

namespace Orvane::Proc::Codec::MediaFoundation::Testing {
namespace {

using Conf::SampleInfo;
using ::testing::ElementsAre;

// Two interleaved 16-bit channels make 4 bytes per sample, the factor that the byte counts of the
// framing and tail tests multiply or divide by.
constexpr Conf::SampleFormats kS16 = Conf::SAMPLE_FMT_S16;
constexpr Conf::ChannelLayout kStereo = Conf::CH_LAYOUT_STEREO;

// The encoder with its negotiation state open to the tests.
class AudioEncoder final : public EncoderAudio {
public:
    using EncoderAudio::EncoderAudio;
    using EncoderAudio::GetFormatCodec;
    using EncoderAudio::m_channelLayout;
    using EncoderAudio::m_conversionNeeded;
    using EncoderAudio::m_resampler;
    using EncoderAudio::m_sampleFormat;
    using EncoderAudio::m_sampleRate;
    using Driver::m_inputType;
};

// One offered input type.
struct Offer {
    // Subtype and bits together decide the sample format: PCM with 16 bits reads as S16, PCM with
    // 32 as S32, float with 32 as FLT. The tables also offer pairs that the encoder has to pass
    // over, such as PCM with 24 bits or float with 16.
    GUID subtype;
    std::optional<UINT32> rate;  // none: the type carries no MF_MT_AUDIO_SAMPLES_PER_SECOND
    // Gives both the channel count and the channel mask of the type, so the two can't disagree.
    Conf::ChannelLayout layout;
    UINT32 bits;
    UINT32 marker = 0;  // MF_MT_ALL_SAMPLES_INDEPENDENT, to tell two alike types apart
};

// Turns an offer into a real media type. A missing rate is first written as 0 and then taken out
// again, because "no rate" and "a rate of 0" are separate cases in the tables.
Microsoft::WRL::ComPtr<IMFMediaType> TypeOf(Offer const& o) {
    auto type = MFScripted::AudioType(o.subtype, o.rate.value_or(0), static_cast<UINT32>(Conf::ChannelCount(o.layout)),
                                      o.bits);
    if (!o.rate)
        type->DeleteItem(MF_MT_AUDIO_SAMPLES_PER_SECOND);
    // The layout's value is used directly as the mask. The count alone would not do: 5.1 and 5.1
    // with back speakers both have six channels and differ just in these bits.
    type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, static_cast<UINT32>(o.layout));
    // A marker of 0 leaves the attribute unset; the negotiation test reads it back with a default
    // of 0, so unmarked cases still compare equal.
    if (o.marker)
        type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, o.marker);
    return type;
}

// Scripts a transform that offers these types in the given order, answers the request after the
// last one with `end`, and echoes its input, which gives the tests one packet per input to count.
MFScripted::Script Offering(std::vector<Offer> const& offers, HRESULT end = MF_E_NO_MORE_TYPES) {
    std::vector<Microsoft::WRL::ComPtr<IMFMediaType>> types;
    for (Offer const& o : offers)
        types.push_back(TypeOf(o));
    return MFScripted::Script().InputTypes(std::move(types), end).EchoInput();
}

MFScripted::RegistrationInfo AacRegistration() {
    MFScripted::RegistrationInfo info;
    info.category = MFT_CATEGORY_AUDIO_ENCODER;
    info.outputTypes = {{MFMediaType_Audio, MFAudioFormat_AAC}};
    return info;
}

// Builds a new format on each call, so one test can't disturb another's. A frame size of 0 is not
// written to the format, which leaves the choice to the encoder.
boost::intrusive_ptr<Conf::IFormatCodecAudio> AacFormat(SampleInfo const& info, int frameSize = 0) {
    auto format = Proc::Testing::MakeAudioFormat("aac", info);
    format->SetBitrate(128000);
    if (frameSize)
        format->SetFrameSize(frameSize);
    return format;
}

// A scripted AAC transform and an encoder over it, not yet opened.
struct AudioHarness {
    // Construction can already throw, since the encoder obtains its resampler from the factory
    // here and not in Open. The parameter `format` has been moved from by the time the encoder is
    // built, so the encoder is given `this->format`.
    AudioHarness(MFScripted::Script script, boost::intrusive_ptr<Conf::IFormatCodecAudio> format,
                 boost::intrusive_ptr<IEffectFactory const> factory = CreateEffectFactory())
        : registration(std::move(script), AacRegistration()),
          format(std::move(format)),
          encoder(this->format,
                  WMF::MF2FF::EncoderInfo(Orvane::MediaType::Audio, "aac", "Scripted transform", registration.Clsid(),
                                          MFAudioFormat_AAC, 0),
                  nullptr, factory) {}

    // Members are initialized in the order of declaration, and the encoder's initializer reads
    // both the class id of the registration and the stored format. These two must therefore stay
    // above the encoder; it is also destroyed before them.
    MFScripted::Registration registration;
    boost::intrusive_ptr<Conf::IFormatCodecAudio> format;
    AudioEncoder encoder;
};

// One row of the negotiation table: what the caller asks for, what the transform offers in order,
// and what must come out. The last two fields have defaults because few rows need them.
struct NegotiationCase {
    char const* name;
    SampleInfo requested;
    std::vector<Offer> offered;
    // The rate is settled first, and the sample format is then picked among the types of that
    // rate. With FLT at 46000 Hz requested, and FLT at 44100 and S16 at 48000 offered, the rate
    // step takes 48000, which leaves S16 although FLT was on offer.
    SampleInfo chosen;
    // True as soon as the chosen rate, format or layout differs from the requested one; a
    // different speaker arrangement with the same channel count is enough.
    bool conversion;
    // The marker expected on the accepted type. It matters where two offers are otherwise alike
    // and the chosen values can't tell which of them was taken.
    UINT32 marker = 0;
    // What the transform returns once its offers run out. A code other than MF_E_NO_MORE_TYPES
    // must end the walk in the same way and keep the types found so far.
    HRESULT end = MF_E_NO_MORE_TYPES;
};

// Test names carry the case; the parameter prints as its name too.
void PrintTo(NegotiationCase const& c, std::ostream* out) { *out << c.name; }

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

// Open alone runs the whole negotiation, so no frame is sent. The result is checked in the
// encoder's own state, in the type the transform received, and in what the encoder reports to its
// callers.
TEST_P(Negotiation, ChoosesTheInputTypeAndTheResamplerTarget) {
    NegotiationCase const& c = GetParam();
    AudioHarness h(Offering(c.offered, c.end), AacFormat(c.requested));
    h.encoder.Open();

    EXPECT_EQ(SampleInfo(h.encoder.m_sampleFormat, h.encoder.m_sampleRate, h.encoder.m_channelLayout), c.chosen);
    EXPECT_EQ(h.encoder.m_conversionNeeded, c.conversion);
    EXPECT_EQ(h.encoder.m_resampler->GetOutputSampleInfo(), c.conversion ? c.chosen : SampleInfo())
        << "the resampler is pointed at the chosen values only when it has to convert";

    // The type the transform accepted is the stored one.
    auto const accepted = h.registration.Log().InputTypesSet();
    // Has to stop the test on failure, because the next statement reads element 0. It also shows
    // that the encoder settles on a type before setting it and does not try several on the
    // transform.
    ASSERT_EQ(accepted.size(), 1u);
    WMF::MFMediaType const type(accepted[0].Get(), true);
    EXPECT_EQ(static_cast<int>(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND)), c.chosen.sampleRate);
    EXPECT_EQ(WMF::MF2FF::FindSampleFormat(type), c.chosen.sampleFormat);
    EXPECT_EQ(WMF::MF2FF::FindChannelLayout(type), c.chosen.channelLayout);
    EXPECT_EQ(type.GetInt(MF_MT_ALL_SAMPLES_INDEPENDENT, 0), c.marker);

    // What the stream encoder converts to is what the transform takes, and
    // the format tells the host the same.
    EXPECT_THAT(h.encoder.GetSupportedSampleFormats(),
                ElementsAre(Conf::SampleFmtRecord::Find(c.chosen.sampleFormat).name));
    EXPECT_THAT(h.encoder.GetSupportedSampleRates(), ElementsAre(c.chosen.sampleRate));
    EXPECT_THAT(h.encoder.GetSupportedLayouts(), ElementsAre(Conf::LayoutRecord::Find(c.chosen.channelLayout).name));
    // The encoder reports the chosen values through a format of its own, while the caller's
    // object, checked below, keeps the requested ones.
    EXPECT_EQ(h.encoder.GetFormat()->GetSampleInfo(), c.chosen);
    // No frame size was requested in these cases, so 1024 is the value the encoder fills in
    // itself.
    EXPECT_EQ(h.encoder.GetFormat()->GetFrameSize(), 1024);
    EXPECT_EQ(h.format->GetSampleInfo(), c.requested) << "the caller's format is never changed";
}

// Objects at namespace scope are initialized from top to bottom within a source file, so these two
// must stay above the table that copies them.
GUID const kPcm = MFAudioFormat_PCM;
GUID const kFloat = MFAudioFormat_Float;

// The rate taken is the smallest offered one not below the request, or the highest offered if
// there is none. For 46000 Hz that is 48000, although 44100 is nearer (1900 Hz away against 2000);
// for 192000 with 48000 and 44100 offered it is 48000. Layouts go by channel count: an equal count
// wins, as with the two 5.1 forms, otherwise the fewest channels above the request, so mono
// becomes stereo and not 5.1.
NegotiationCase const kNegotiationCases[] = {
    {"RequestedOffered",
     {kS16, 48000, kStereo},
     {{kPcm, 44100, kStereo, 16}, {kPcm, 48000, kStereo, 16}, {kFloat, 48000, kStereo, 32}},
     {kS16, 48000, kStereo},
     false},
    {"AnyFailureEndsTheWalk",
     {kS16, 48000, kStereo},
     {{kPcm, 48000, kStereo, 16}},
     {kS16, 48000, kStereo},
     false,
     0,
     E_UNEXPECTED},
    {"RateBetweenOffered",
     {kS16, 46000, kStereo},
     {{kPcm, 44100, kStereo, 16}, {kPcm, 96000, kStereo, 16}, {kPcm, 48000, kStereo, 16}},
     {kS16, 48000, kStereo},
     true},
    {"RateAboveAll",
     {kS16, 192000, kStereo},
     {{kPcm, 48000, kStereo, 16}, {kPcm, 44100, kStereo, 16}},
     {kS16, 48000, kStereo},
     true},
    {"RateBelowAll",
     {kS16, 8000, kStereo},
     {{kPcm, 48000, kStereo, 16}, {kPcm, 44100, kStereo, 16}},
     {kS16, 44100, kStereo},
     true},
    {"FormatSmallestValueNotNearest",
     {Conf::SAMPLE_FMT_FLTP, 48000, kStereo},
     {{kFloat, 48000, kStereo, 32}, {kPcm, 48000, kStereo, 32}, {kPcm, 44100, kStereo, 16}},
     {Conf::SAMPLE_FMT_S32, 48000, kStereo},
     true},
    {"FloatRequestedOffered",
     {Conf::SAMPLE_FMT_FLT, 48000, kStereo},
     {{kPcm, 48000, kStereo, 16}, {kFloat, 48000, kStereo, 32}},
     {Conf::SAMPLE_FMT_FLT, 48000, kStereo},
     false},
    {"FormatAmongThoseOfTheChosenRate",
     {Conf::SAMPLE_FMT_FLT, 46000, kStereo},
     {{kFloat, 44100, kStereo, 32}, {kPcm, 48000, kStereo, 16}},
     {kS16, 48000, kStereo},
     true},
    {"LayoutOfTheSameCount",
     {kS16, 48000, Conf::CH_LAYOUT_5POINT1},
     {{kPcm, 48000, kStereo, 16}, {kPcm, 48000, Conf::CH_LAYOUT_5POINT1_BACK, 16}},
     {kS16, 48000, Conf::CH_LAYOUT_5POINT1_BACK},
     true},
    {"LayoutWithFewestChannelsAbove",
     {kS16, 48000, Conf::CH_LAYOUT_MONO},
     {{kPcm, 48000, Conf::CH_LAYOUT_5POINT1_BACK, 16}, {kPcm, 48000, kStereo, 16}},
     {kS16, 48000, kStereo},
     true},
    {"UnusableTypesSkipped",
     {kS16, 48000, kStereo},
     {{MFAudioFormat_AAC, 48000, kStereo, 16},
      {kPcm, 48000, kStereo, 24},
      {kFloat, 48000, kStereo, 16},
      {kPcm, 44100, kStereo, 16}},
     {kS16, 44100, kStereo},
     true},
    // A type without a rate, or with one that is not positive as an int, is
    // passed over like one without bits, and the walk goes on past it.
    {"TypesWithoutAPositiveRateSkipped",
     {kS16, 48000, kStereo},
     {{kPcm, std::nullopt, kStereo, 16}, {kPcm, 0, kStereo, 16}, {kPcm, 0x80000000u, kStereo, 16},
      {kPcm, 44100, kStereo, 16}},
     {kS16, 44100, kStereo},
     true},
    {"LaterDuplicateWins",
     {kS16, 48000, kStereo},
     {{kPcm, 48000, kStereo, 16, 1}, {kPcm, 48000, kStereo, 16, 2}},
     {kS16, 48000, kStereo},
     false,
     2},
};
// The row's name becomes part of the test name, so GoogleTest needs it to be unique in the table
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Tables, Negotiation, ::testing::ValuesIn(kNegotiationCases),
                         [](auto const& info) { return std::string(info.param.name); });

// The request differs from the single offer in format, rate and layout, so a value left over from
// before the negotiation would show in any of the three.
TEST(EncoderAudioNegotiation, FormatCodecBeforeAndAfterNegotiation) {
    SampleInfo const requested(Conf::SAMPLE_FMT_FLTP, 44100, Conf::CH_LAYOUT_MONO);
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(requested));
    auto const before = h.encoder.GetFormatCodec();
    EXPECT_NE(before, h.format) << "a clone";
    EXPECT_EQ(before->GetSampleInfo(), requested) << "unchanged before any negotiation";

    h.encoder.Open();
    EXPECT_EQ(h.encoder.GetFormatCodec()->GetSampleInfo(), SampleInfo(kS16, 48000, kStereo));
    // The output type was built from the negotiated values.
    auto const outputs = h.registration.Log().OutputTypesSet();
    // Guards the call to back() below, which is undefined on an empty vector.
    ASSERT_FALSE(outputs.empty());
    WMF::MFMediaType const output(outputs.back().Get(), true);
    EXPECT_EQ(output.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND), 48000u);
    EXPECT_EQ(WMF::MF2FF::FindChannelLayout(output), kStereo);
}

TEST(EncoderAudioNegotiation, TheBitrateIsEightTimesTheOutputByteRate) {
    // The first value gives 16000 * 8 = 128000, the same bitrate that AacFormat requests. The
    // second gives 2^32 = 4294967296, far from the request, so it shows that the figure is taken
    // from the output type.
    for (UINT32 const bytesPerSecond : {16000u, 0x20000000u}) {
        SCOPED_TRACE(bytesPerSecond);
        auto output = MFScripted::AudioType(MFAudioFormat_AAC, 48000, 2, 16);
        output->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond);
        AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}).OutputTypes({output}),
                       AacFormat(SampleInfo(kS16, 48000, kStereo)));
        h.encoder.Open();
        // 2^29 bytes a second must not wrap to a bitrate of 0 in 32 bits.
        EXPECT_EQ(h.encoder.GetFormat()->GetBitrate(), std::int64_t{8} * bytesPerSecond);
    }
}

// A 16-bit stereo stream of `total` samples in frames of `chunk` samples;
// channel c of sample n holds n * 2 + c (modulo 2^16), so every sample's
// place shows in the bytes the transform receives. Times follow the samples.
std::vector<boost::intrusive_ptr<IDataAudio>> Counting(int chunk, int total, int rate = 48000) {
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;
    for (int start = 0; start < total; start += chunk) {
        // The last frame holds what is left: 5420 samples in chunks of 441 make 12 full frames and
        // one of 128.
        int const n = std::min(chunk, total - start);
        auto frame = CreateDataAudio(SampleInfo(kS16, rate, kStereo), n);
        auto* samples = reinterpret_cast<std::int16_t*>(frame->GetPlane(0));
        // The index runs over both channels of the interleaved plane. In the frame that starts at
        // sample 441, i = 3 is the second channel of sample 442 and holds 2 * 441 + 3 = 885 = 442
        // * 2 + 1.
        for (int i = 0; i < 2 * n; ++i)
            samples[i] = static_cast<std::int16_t>(2 * start + i);
        // The product is formed in 64 bits, as an int would overflow from sample 2148 on. Time and
        // duration are each cut to whole microseconds, so durations may not add up to the next
        // time: at 48000 Hz, 441 samples give 9187, while sample 882 is at 18375.
        frame->SetTimestamp(std::int64_t{start} * 1'000'000 / rate);
        frame->SetDuration(std::int64_t{n} * 1'000'000 / rate);
        frames.push_back(frame);
    }
    return frames;
}

struct FramingCase {
    char const* name;
    int chunk;
    int frameSize;  // of the format; 0: none, the codec's 1024
};

// Test names carry the case; the parameter prints as its name too.
void PrintTo(FramingCase const& c, std::ostream* out) { *out << c.name; }

class Framing : public ::testing::TestWithParam<FramingCase> {};

// Sends the same numbered stream in differently sized pieces and expects the same codec frames at
// the transform, whatever the pieces were.
TEST_P(Framing, EverySampleReachesTheTransformOnceInCodecFrames) {
    FramingCase const& c = GetParam();
    // Chosen so that a partial frame remains for both frame sizes: 5420 is 5 * 1024 + 300 and also
    // 5 * 960 + 620. The count of full + 1 inputs below relies on that remainder.
    constexpr int kTotal = 5 * 1024 + 300;
    int const frameSize = c.frameSize ? c.frameSize : 1024;
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(SampleInfo(kS16, 48000, kStereo), c.frameSize));
    h.encoder.Open();

    std::vector<boost::intrusive_ptr<IDataPacket>> packets;
    for (auto const& frame : Counting(c.chunk, kTotal)) {
        h.encoder.SendFrame(frame);
        // Null here means that no packet is ready yet, not that the stream is over. The loop is
        // needed because one sent frame may complete several codec frames, as the 4096-sample
        // chunks do.
        while (auto packet = h.encoder.ReceivePacket(false))
            packets.push_back(packet);
    }
    // Passing true announces that no more frames will come: the partial codec frame goes in, the
    // transform is drained, and null now marks the end.
    while (auto packet = h.encoder.ReceivePacket(true))
        packets.push_back(packet);

    auto const inputs = h.registration.Log().Inputs();
    int const full = kTotal / frameSize;
    ASSERT_EQ(inputs.size(), static_cast<std::size_t>(full + 1));
    // Runs on across the inputs instead of restarting, so a sample lost, repeated or swapped at a
    // frame border shows up. The last value is 2 * 5420 - 1 = 10839, which fits in 16 bits.
    std::int16_t next = 0;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        SCOPED_TRACE(k);
        int const samples = k < static_cast<std::size_t>(full) ? frameSize : kTotal % frameSize;
        ASSERT_EQ(inputs[k].bytes.size(), static_cast<std::size_t>(samples) * 4);
        std::vector<std::int16_t> values(static_cast<std::size_t>(samples) * 2);
        std::memcpy(values.data(), inputs[k].bytes.data(), inputs[k].bytes.size());
        for (std::int16_t v : values)
            ASSERT_EQ(v, next++);
        std::int64_t const start = static_cast<std::int64_t>(k) * frameSize;
        // Times are cut to whole microseconds before the change to units of 100 ns. Input 1 starts
        // at 1024 samples, or 21333 microseconds, hence 213330 and not 213333.
        EXPECT_EQ(inputs[k].time, start * 1'000'000 / 48000 * 10) << "the time follows the samples";
        // The duration is the difference of two truncated times, so an input ends exactly where
        // the next one starts. With 1024 samples, inputs 0 and 1 last 21333 microseconds and input
        // 2 lasts 64000 - 42666 = 21334.
        EXPECT_EQ(inputs[k].duration, ((start + samples) * 1'000'000 / 48000 - start * 1'000'000 / 48000) * 10);
    }

    // The partial frame goes in before the stream is ended and drained.
    auto const calls = h.registration.Log().Calls();
    // Searching backwards finds the last input. The base() of a reverse iterator points one
    // element past it, so the comparison below may allow equality: that is the case where
    // END_OF_STREAM follows the last input directly.
    auto const lastInput = std::find(calls.rbegin(), calls.rend(), "ProcessInput");
    auto const endOfStream = std::find(calls.begin(), calls.end(), "ProcessMessage(END_OF_STREAM)");
    ASSERT_NE(endOfStream, calls.end());
    EXPECT_LE(lastInput.base() - calls.begin(), endOfStream - calls.begin());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcessMessage(DRAIN)"), 1);

    ASSERT_EQ(packets.size(), inputs.size()) << "one echoed packet per input";
    for (std::size_t i = 1; i < packets.size(); ++i)
        EXPECT_GT(packets[i]->GetTimestamp(), packets[i - 1]->GetTimestamp());
}

// The chunks cover a codec frame gathered from 1024 sends, one whose borders fall inside chunks,
// one that matches a chunk exactly, and several cut from a single chunk. The last row shows that a
// frame size in the format replaces the default.
FramingCase const kFramingCases[] = {
    {"SingleSamples", 1, 0},
    {"Chunks441", 441, 0},
    {"ChunksOfTheFrameSize", 1024, 0},
    {"Chunks4096", 4096, 0},
    {"FormatFrameSize960", 441, 960},
};
INSTANTIATE_TEST_SUITE_P(Tables, Framing, ::testing::ValuesIn(kFramingCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(EncoderAudioFlow, APacketComesOutOfALaterCallThanTheOneThatMadeIt) {
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(SampleInfo(kS16, 48000, kStereo)));
    h.encoder.Open();
    // One single frame holds 40 codec frames, so all the encoding happens within the first
    // receiving call.
    h.encoder.SendFrame(Counting(40 * 1024, 40 * 1024)[0]);
    EXPECT_EQ(h.encoder.ReceivePacket(false), nullptr) << "encodes the 40 frames, returns nothing made now";
    EXPECT_EQ(h.registration.Log().Inputs().size(), 40u);

    // The reorder buffer holds 32; the 8 above it are ready.
    std::vector<std::int64_t> times;
    while (auto packet = h.encoder.ReceivePacket(false))
        times.push_back(packet->GetTimestamp());
    EXPECT_EQ(times.size(), 8u);
    EXPECT_EQ(h.registration.Log().Count("ProcessMessage(DRAIN)"), 0u);
    // The 32 packets still held for reordering come out once the end is announced, since no later
    // packet can then precede them.
    while (auto packet = h.encoder.ReceivePacket(true))
        times.push_back(packet->GetTimestamp());
    ASSERT_EQ(times.size(), 40u);
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], static_cast<std::int64_t>(i) * 1024 * 1'000'000 / 48000);
    // Asking again after the end must be harmless: it gives null and does not drain the transform
    // a second time.
    EXPECT_EQ(h.encoder.ReceivePacket(true), nullptr);
    EXPECT_EQ(h.registration.Log().Count("ProcessMessage(DRAIN)"), 1u) << "the stream is ended once";
}

TEST(EncoderAudioFlow, SeekRestartsOnlyTheAccumulator) {
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(SampleInfo(kS16, 48000, kStereo)));
    h.encoder.Open();
    // 500 samples are fewer than a codec frame of 1024, so they stay in the accumulator and the
    // transform receives nothing.
    h.encoder.SendFrame(Counting(500, 500)[0]);
    EXPECT_EQ(h.encoder.ReceivePacket(false), nullptr);
    auto const messages = h.registration.Log().Messages();

    h.encoder.Seek(5'000'000, nullptr);
    auto untimed = Counting(1024, 1024)[0];
    // The smallest 64-bit value marks a frame without a time. The accumulator then has to count
    // from the position given to Seek, which is what the test wants to see.
    untimed->SetTimestamp(std::numeric_limits<std::int64_t>::min());
    h.encoder.SendFrame(untimed);
    // The returned packet is of no interest; the call is made because encoding happens here and
    // fills the input log.
    h.encoder.ReceivePacket(false);

    auto const inputs = h.registration.Log().Inputs();
    ASSERT_EQ(inputs.size(), 1u) << "the 500 samples held before the seek are gone";
    // The seek position in microseconds, turned into units of 100 ns. A codec frame begun with the
    // held samples would have carried their time, 0.
    EXPECT_EQ(inputs[0].time, 5'000'000 * 10);
    std::int16_t first = 0;
    std::memcpy(&first, inputs[0].bytes.data(), sizeof first);
    EXPECT_EQ(first, 0) << "the frame after the seek starts the codec frame";
    EXPECT_EQ(h.registration.Log().Messages(), messages) << "the transform is not touched";
}

// A requested rate the transform does not take: the encoder converts, and
// what its resampler still holds at the end goes in before the stream ends.
TEST(EncoderAudioFlow, ConvertedAudioKeepsItsTail) {
    // Exactly one second at the source rate, sent as 100 frames of 441 samples, so the expected
    // output is simply the target rate.
    constexpr int kTotal = 44100;
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(SampleInfo(kS16, 44100, kStereo)));
    h.encoder.Open();
    // The test is about the resampler's remainder, so there is no point in going on if the encoder
    // does not convert.
    ASSERT_TRUE(h.encoder.m_conversionNeeded);
    for (auto const& frame : Counting(441, kTotal, 44100)) {
        h.encoder.SendFrame(frame);
        while (h.encoder.ReceivePacket(false)) {
        }
    }
    while (h.encoder.ReceivePacket(true)) {
    }
    std::size_t bytes = 0;
    for (auto const& input : h.registration.Log().Inputs())
        bytes += input.bytes.size();
    // 4 bytes make one stereo sample. The margin of 2 samples leaves room for rounding in the rate
    // conversion but not for a lost tail.
    EXPECT_NEAR(static_cast<double>(bytes / 4), 48000.0, 2.0) << "one second in, one second out";
}

// A float input offered and requested while the AAC output type says 16 bits:
// the frames must still reach the transform as float, not as converted or
// reinterpreted 16-bit samples.
TEST(EncoderAudioFlow, AFloatInputReachesTheTransformAsFloatThroughTheStreamEncoder) {
    SampleInfo const info(Conf::SAMPLE_FMT_FLTP, 48000, kStereo);
    AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}, {kFloat, 48000, kStereo, 32}}),
                   AacFormat(SampleInfo(Conf::SAMPLE_FMT_FLT, 48000, kStereo)));
    // The source is planar and the transform takes interleaved float, so samples must be
    // rearranged on the way without a change in value. Frames of 1024 samples match the codec
    // frame, which makes input k comparable with source frame k.
    auto frames = Proc::Testing::MakeAudioFrames(info, 1024, 3);
    auto parent = MakeRefCounted<Proc::Testing::FrameStreamAudio>(h.format, frames);
    // A second encoder is built because the stream encoder takes ownership of the one it gets. It
    // uses the class id of the harness's registration, so its calls land in the log read below;
    // the harness's own encoder is left unopened.
    std::unique_ptr<EncoderInternalAudio> owned(new AudioEncoder(
        h.format,
        WMF::MF2FF::EncoderInfo(Orvane::MediaType::Audio, "aac", "Scripted transform", h.registration.Clsid(),
                                MFAudioFormat_AAC, 0),
        nullptr, CreateEffectFactory()));
    auto stream = CreateStreamEncoderAudio(parent, std::move(owned), CreateEffectFactory());
    int packets = 0;
    while (stream->GetNextData())
        ++packets;
    EXPECT_EQ(packets, 3);

    auto const inputs = h.registration.Log().Inputs();
    ASSERT_EQ(inputs.size(), 3u);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        ASSERT_EQ(inputs[k].bytes.size(), 1024u * 2 * sizeof(float));
        std::vector<float> got(1024 * 2);
        std::memcpy(got.data(), inputs[k].bytes.data(), inputs[k].bytes.size());
        auto const* left = reinterpret_cast<float const*>(frames[k]->GetPlane(0));
        auto const* right = reinterpret_cast<float const*>(frames[k]->GetPlane(1));
        for (int i = 0; i < 1024; ++i) {
            // Exact equality is intended: a detour through 16 bits would round the values, while a
            // mere change from planes to interleaved pairs keeps them bit for bit.
            ASSERT_EQ(got[2 * static_cast<std::size_t>(i)], left[i]) << k << "/" << i;
            ASSERT_EQ(got[2 * static_cast<std::size_t>(i) + 1], right[i]) << k << "/" << i;
        }
    }
}

// An effect factory whose effect is not a resampler.
class NotAResampler final : public RefCounted<IOneInputEffectAudio> {
public:
    Core::Property GetProperty() const override { return Core::Property("Other"); }
    void SetProperty(Core::Property const&) override {}
    // Does nothing, as the encoder must refuse this object during construction, before there is
    // any audio to process.
    void Process(boost::intrusive_ptr<IDataAudio>&) override {}
    void Reset() override {}
};

// Hands out one prepared effect whatever is asked for. With null it plays a factory that can't
// create the effect, with NotAResampler one that creates the wrong kind.
class FixedFactory final : public RefCounted<IEffectFactory> {
public:
    explicit FixedFactory(boost::intrusive_ptr<IOneInputEffectAudio> effect) : m_effect(std::move(effect)) {}
    boost::intrusive_ptr<IOneInputEffectAudio> CreateOneInputEffectAudio(std::string const&, std::string const&,
                                                                         Core::Property const*) const override {
        return m_effect;
    }

private:
    boost::intrusive_ptr<IOneInputEffectAudio> m_effect;
};

TEST(EncoderAudioFailures, EveryTextOnce) {
    struct Case {
        char const* name;
        std::function<void()> body;
        // Filled in the order type, description, HRESULT, transcoding error, function, call stack.
        // An empty HRESULT is an expectation too: the exception must then carry none.
        Thrown expected;
    };
    SampleInfo const info(kS16, 48000, kStereo);
    // The harness is built and dropped at once without Open, so the expected exception can come
    // from nowhere but its construction.
    auto const make = [&](boost::intrusive_ptr<IEffectFactory const> factory) {
        AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(info), std::move(factory));
    };
    Case const cases[] = {
        {"NoEffect", [&] { make(MakeRefCounted<FixedFactory>(nullptr)); },
         {"EncoderException", "Can't create resample object.", {}, {}, "EncoderAudio", true}},
        {"EffectIsNoResampler", [&] { make(MakeRefCounted<FixedFactory>(MakeRefCounted<NotAResampler>())); },
         {"EncoderException", "Can't create resample object.", {}, {}, "EncoderAudio", true}},
        {"NoFactory", [&] { make(nullptr); },
         {"EncoderException", "Can't create resample object.", {}, {}, "EncoderAudio", true}},
        // Nothing usable offered: the negotiation defers, and the driver gives up
        // once the output type is set.
        {"NoUsableInputType",
         [&] {
             AudioHarness h(Offering({{MFAudioFormat_AAC, 48000, kStereo, 16}, {kPcm, 48000, kStereo, 24}}),
                            AacFormat(info));
             h.encoder.Open();
         },
         {"EncoderException", "Cannot determine supported input types", {}, {}, "CreateInputOutputTypes", true}},
        // PCM offered only without a usable rate: no 0 Hz opening, no 0 Hz
        // output type.
        {"NoInputTypeWithAPositiveRate",
         [&] {
             // Three ways to lack a positive rate: none at all, 0, and 0xFFFFFFFF, which is -1
             // when read as an int.
             AudioHarness h(Offering({{kPcm, std::nullopt, kStereo, 16},
                                      {kPcm, 0, kStereo, 16},
                                      {kFloat, 0xFFFFFFFFu, kStereo, 32}}),
                            AacFormat(info));
             h.encoder.Open();
         },
         {"EncoderException", "Cannot determine supported input types", {}, {}, "CreateInputOutputTypes", true}},
        // Without conversion the frames must already be in the input type's
        // format: samples of another rate are refused, not encoded.
        {"FrameOfAnotherRate",
         [&] {
             AudioHarness h(Offering({{kPcm, 48000, kStereo, 16}}), AacFormat(info));
             h.encoder.Open();
             // The frame holds a full 1024 samples, so the encoder has enough for a codec frame
             // and must look at the mismatch now instead of waiting for more audio.
             h.encoder.SendFrame(Counting(1024, 1024, 44100)[0]);
             h.encoder.ReceivePacket(false);
         },
         {"CodecException", "Audio frame does not match the input type", MF_E_INVALIDMEDIATYPE, {}, "Convert", true}},
    };
    for (Case const& c : cases) {
        // Adds the case's name to the failure messages, since all cases share the checks below.
        SCOPED_TRACE(c.name);
        Thrown const thrown = CatchThrown(c.body);
        EXPECT_EQ(thrown.type, c.expected.type);
        EXPECT_EQ(thrown.description, c.expected.description);
        EXPECT_EQ(thrown.hresult, c.expected.hresult);
        EXPECT_EQ(thrown.function, c.expected.function);
        EXPECT_TRUE(thrown.hasCallStack);
    }
}

} // namespace
} // namespace Orvane::Proc::Codec::MediaFoundation::Testing
