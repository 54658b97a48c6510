// The AAC transform, driven through IMFTransform.

#include "MFTestUtil.h"

#include "Platform/MediaFoundation/Transforms/AacEncoderTransform.h"

#include <gtest/gtest.h>

using namespace TransformTests;
using MFStandIn::Transforms::AacEncoderTransform;

namespace {

// A fresh transform with no types set, so what one test negotiates cannot narrow the types another
// one sees.
ComPtr<IMFTransform> NewAac() { return CreateTransform(MFStandIn::CLSID_StandInAACEncoderMFT); }

// Asks for the size first, then reads into a buffer of exactly that size. A missing key gives an
// empty vector, so callers check the size before they slice the result.
std::vector<uint8_t> Blob(IMFAttributes* a, GUID const& key) {
    UINT32 size = 0;
    if (FAILED(a->GetBlobSize(key, &size)))
        return {};
    std::vector<uint8_t> out(size);
    a->GetBlob(key, out.data(), size, &size);
    return out;
}

TEST(AacTransform, OffersTheDocumentedTypesInOrder) {
    ComPtr<IMFTransform> t = NewAac();
    ASSERT_TRUE(t);
    ComPtr<IMFMediaType> type;
    int const rates[] = {44100, 48000};
    int const channels[] = {1, 2, 6};
    // One index runs through both loops, so the order is part of what is checked: channels vary
    // fastest, 0 is 44100 Hz mono and 5 is 48000 Hz with 6 channels.
    DWORD i = 0;
    for (int rate : rates)
        for (int ch : channels) {
            ASSERT_EQ(t->GetInputAvailableType(0, i++, type.ReleaseAndGetAddressOf()), S_OK);
            GUID subtype{};
            type->GetGUID(MF_MT_SUBTYPE, &subtype);
            EXPECT_EQ(subtype, MFAudioFormat_PCM);
            EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_BITS_PER_SAMPLE, 0), 16u);
            EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), UINT32(rate));
            EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), UINT32(ch));
            // A 16-bit sample takes 2 bytes per channel, so 6 channels give a block of 12 bytes.
            EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_BLOCK_ALIGNMENT, 0), UINT32(2 * ch));
        }
    // The index now stands at 6, the first one past the list.
    EXPECT_EQ(t->GetInputAvailableType(0, i, type.ReleaseAndGetAddressOf()), MF_E_NO_MORE_TYPES);

    // 2 rates, 3 channel counts and 4 byte rates make 24 output types, with the byte rate varying
    // fastest. Index 5 is therefore 44100 Hz, 2 channels, 16000 bytes per second.
    i = 0;
    for (int rate : rates)
        for (int ch : channels)
            for (UINT32 bytes : {12000u, 16000u, 20000u, 24000u}) {
                ASSERT_EQ(t->GetOutputAvailableType(0, i++, type.ReleaseAndGetAddressOf()), S_OK);
                EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), UINT32(rate));
                EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), UINT32(ch));
                EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0), bytes);
                // The fallback of 9 makes a missing attribute fail here, where a fallback of 0
                // would pass unnoticed.
                EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AAC_PAYLOAD_TYPE, 9), 0u);
                std::vector<uint8_t> const user = Blob(type.Get(), MF_MT_USER_DATA);
                // 12 bytes of header tail and 2 of decoder configuration. This has to be fatal,
                // since the slices below reach 12 bytes into the vector.
                ASSERT_EQ(user.size(), 14u);
                // HEAACWAVEINFO tail: payload type 0, profile 0x29, rest zero; then the ASC.
                EXPECT_EQ(std::vector<uint8_t>(user.begin(), user.begin() + 12),
                          (std::vector<uint8_t>{0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
                EXPECT_EQ(std::vector<uint8_t>(user.begin() + 12, user.end()),
                          MFStandIn::Transforms::LibavAacEncoder::AudioSpecificConfig(rate, ch));
            }
    EXPECT_EQ(t->GetOutputAvailableType(0, i, type.ReleaseAndGetAddressOf()), MF_E_NO_MORE_TYPES);

    // With the input type set, only its rate and channels are on offer.
    ASSERT_EQ(t->SetInputType(0, PcmType(48000, 6).Get(), 0), S_OK);
    for (i = 0; t->GetOutputAvailableType(0, i, type.ReleaseAndGetAddressOf()) == S_OK; ++i) {
        EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_SAMPLES_PER_SECOND, 0), 48000u);
        EXPECT_EQ(MFGetAttributeUINT32(type.Get(), MF_MT_AUDIO_NUM_CHANNELS, 0), 6u);
    }
    // The loop stops at the first index that is refused, so 4 means one type per byte rate and
    // nothing for other formats.
    EXPECT_EQ(i, 4u);
}

TEST(AacTransform, RefusesTypesItCannotEncode) {
    // The same transform takes all the attempts, so a refused type must leave nothing set. Had one
    // of the inputs stuck, only 4 output types would be on offer and index 5 below would fail.
    ComPtr<IMFTransform> t = NewAac();
    struct Case {
        char const* what;
        void (*change)(IMFMediaType*);
    };
    // Each entry spoils one attribute of an otherwise accepted 48000 Hz stereo type, so a refusal
    // can be pinned on that attribute. The block alignment of 3 stands against the 4 that 16-bit
    // stereo needs.
    Case const inputs[] = {
        {"22050 Hz", [](IMFMediaType* m) { m->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, 22050); }},
        {"4 channels", [](IMFMediaType* m) { m->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 4); }},
        {"24 bits", [](IMFMediaType* m) { m->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 24); }},
        {"float", [](IMFMediaType* m) { m->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float); }},
        {"wrong block alignment", [](IMFMediaType* m) { m->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 3); }},
    };
    for (Case const& c : inputs) {
        ComPtr<IMFMediaType> type = PcmType(48000, 2);
        c.change(type.Get());
        EXPECT_EQ(t->SetInputType(0, type.Get(), 0), MF_E_INVALIDMEDIATYPE) << c.what;
    }
    ComPtr<IMFMediaType> out;
    ASSERT_EQ(t->GetOutputAvailableType(0, 5, out.ReleaseAndGetAddressOf()), S_OK); // 44100 Hz, 2 channels, 16000
    out->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 15000);
    EXPECT_EQ(t->SetOutputType(0, out.Get(), 0), MF_E_INVALIDMEDIATYPE) << "bytes per second not offered";
    // The byte rate is put back before the payload type is spoiled, so that only one attribute is
    // wrong at a time.
    out->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 16000);
    out->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 1);
    EXPECT_EQ(t->SetOutputType(0, out.Get(), 0), MF_E_INVALIDMEDIATYPE) << "ADTS payload";
    out->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
    // The caller may leave out the decoder configuration; the transform supplies it in the current
    // type, as checked below.
    out->DeleteItem(MF_MT_USER_DATA);
    ASSERT_EQ(t->SetOutputType(0, out.Get(), 0), S_OK);
    ComPtr<IMFMediaType> current;
    ASSERT_EQ(t->GetOutputCurrentType(0, current.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Blob(current.Get(), MF_MT_USER_DATA).size(), 14u) << "the current type carries the config";
    // The types may be set in either order, and the second has to match the first. Here the output
    // came first and binds the input to 44100 Hz stereo.
    EXPECT_EQ(t->SetInputType(0, PcmType(48000, 2).Get(), 0), MF_E_INVALIDMEDIATYPE) << "rate differs from output";
    EXPECT_EQ(t->SetInputType(0, PcmType(44100, 1).Get(), 0), MF_E_INVALIDMEDIATYPE) << "channels differ";
    EXPECT_EQ(t->SetInputType(0, PcmType(44100, 2).Get(), 0), S_OK);
}

// One format to encode; bytes is the average byte rate that selects the output type.
struct ToneCase {
    UINT32 rate;
    UINT32 channels;
    UINT32 bytes;
};

class AacTransformTone : public ::testing::TestWithParam<ToneCase> {};

// Three seconds of tone in uneven chunks: packets timed on the input's time
// line from 1024 samples before the first input, back to back, every one a
// clean point; the decoder configured from MF_MT_USER_DATA gives the tones back.
TEST_P(AacTransformTone, EncodesToneThatDecodesBack) {
    ToneCase const c = GetParam();
    ComPtr<IMFTransform> t = NewAac();
    ASSERT_EQ(t->SetInputType(0, PcmType(c.rate, c.channels).Get(), 0), S_OK);
    ComPtr<IMFMediaType> out;
    // The input type already limits the list to this rate and channel count, so the byte rate
    // alone identifies the wanted type. The loop leaves it in out, whose configuration blob is
    // used again for decoding.
    for (DWORD i = 0; t->GetOutputAvailableType(0, i, out.ReleaseAndGetAddressOf()) == S_OK; ++i)
        if (MFGetAttributeUINT32(out.Get(), MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0) == c.bytes)
            break;
    ASSERT_EQ(t->SetOutputType(0, out.Get(), 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0), S_OK);

    // The extra 100 keeps the length off a multiple of 1024: at 44100 Hz there are 132400 sample
    // frames, about 129.3 packets' worth, so the last packet is a partial one.
    size_t const frames = c.rate * 3 + 100;
    std::vector<int16_t> const pcm = MakeTone(int(c.rate), int(c.channels), frames);
    LONGLONG const start = 5000000; // 0.5 s
    std::vector<OutputPacket> packets;
    // Sizes below, just below and far above the 1024 of a packet, so inputs end in the middle of a
    // packet and one input can complete several.
    size_t const chunks[] = {441, 1, 4800, 1023, 10000};
    size_t at = 0;
    for (size_t i = 0; at < frames; ++i) {
        size_t const n = std::min(chunks[i % 5], frames - at);
        // Worked out from the total position and not by adding up rounded durations, so rounding
        // errors do not pile up. At 44100 Hz the second chunk starts at 441, which is 100000 units
        // of 100 ns after the start.
        LONGLONG const time = start + LONGLONG(at) * 10000000 / c.rate;
        ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data() + at * c.channels, n * c.channels * 2, time, -1).Get(), 0),
                  S_OK);
        at += n;
        // Output is emptied after each input, because the transform refuses more input while
        // packets are waiting.
        ASSERT_EQ(PullSync(t.Get(), packets), S_OK);
    }
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), packets), S_OK);

    // The encoder's 1024 samples of delay are added, then the sum is rounded up to whole packets.
    // For 132400 frames that is 134447 / 1024 = 131.
    ASSERT_EQ(packets.size(), (frames + 1024 + 1023) / 1024);
    // Adding half the rate rounds to the nearest 100 ns unit: 232200 at 44100 Hz and 213333 at
    // 48000 Hz.
    LONGLONG const delay = (1024 * 10000000LL + c.rate / 2) / c.rate;
    EXPECT_EQ(packets.front().time, start - delay);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].cleanPoint, 1);
        if (i + 1 < packets.size()) {
            // Exact equality, as a duration rounded on its own would leave gaps or overlaps of one
            // unit between packets.
            EXPECT_EQ(packets[i].time + packets[i].duration, packets[i + 1].time) << "packet " << i;
        }
    }
    LONGLONG const end = packets.back().time + packets.back().duration;
    // At 44100 Hz the 131 packets less the delay span 133120 samples but the input has 132400, so
    // the last duration must be cut short. One unit of tolerance covers the rounding.
    EXPECT_NEAR(double(end), double(start + LONGLONG(frames) * 10000000 / c.rate), 1.0)
        << "the packets end where the input ends";

    std::vector<uint8_t> const user = Blob(out.Get(), MF_MT_USER_DATA);
    // The decoder takes only what follows the 12-byte header tail, so there must be something
    // after it.
    ASSERT_GT(user.size(), 12u);
    AudioDecodeResult const decoded =
        DecodeAac(std::vector<uint8_t>(user.begin() + 12, user.end()), Payloads(packets));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.sampleRate, int(c.rate));
    ASSERT_EQ(decoded.channels, int(c.channels));
    // The decoder returns full packets, so the leading delay and the padding at the end are still
    // in the samples.
    EXPECT_EQ(decoded.samples[0].size(), packets.size() * 1024);
    for (UINT32 ch = 0; ch < c.channels; ++ch) {
        if (c.channels == 6 && ch == 3)
            continue; // LFE is band-limited
        // Measuring begins half a second after the delay, past the start of the tone. Each channel
        // has its own pitch, 440 Hz, 660 Hz, 880 Hz and so on, so swapped channels would show up.
        EXPECT_NEAR(ZeroCrossingHz(decoded.samples[ch], 1024 + c.rate / 2, c.rate, int(c.rate)), 440.0 * (1 + 0.5 * ch),
                    5.0)
            << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AacTransformTone,
                         ::testing::Values(ToneCase{44100, 2, 16000}, ToneCase{48000, 1, 12000},
                                           ToneCase{48000, 6, 24000}),
                         [](auto const& info) {
                             // Test names allow only letters, digits and underscores and must be
                             // unique, as in 44100Hz_2ch_16000.
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.channels) +
                                    "ch_" + std::to_string(info.param.bytes);
                         });

TEST(AacTransform, FlushDrainAndBadInput) {
    ComPtr<IMFTransform> t = NewAac();
    ASSERT_EQ(t->SetInputType(0, PcmType(48000, 2).Get(), 0), S_OK);
    ComPtr<IMFMediaType> out;
    // With 48000 Hz stereo input set, index 1 is the 16000 bytes per second type.
    ASSERT_EQ(t->GetOutputAvailableType(0, 1, out.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(t->SetOutputType(0, out.Get(), 0), S_OK);
    std::vector<int16_t> const pcm = MakeTone(48000, 2, 4096);
    // 402 bytes are 100 whole stereo frames of 4 bytes and half of another.
    EXPECT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), 4 * 100 + 2, 0, -1).Get(), 0), E_INVALIDARG)
        << "half a sample frame";
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), pcm.size() * 2, 0, -1).Get(), 0), S_OK);
    // The 4096 frames before it completed packets that nobody has pulled, so even a well-formed
    // input has to wait.
    EXPECT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), 400, 0, -1).Get(), 0), MF_E_NOTACCEPTING)
        << "packets are waiting";
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0), S_OK);
    std::vector<OutputPacket> packets;
    // The flush discards both the finished packets and the samples still held, so pulling finds
    // nothing.
    ASSERT_EQ(PullSync(t.Get(), packets), S_OK);
    EXPECT_TRUE(packets.empty());

    // After the flush the time line starts at the next input again.
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), 1500 * 4, 20000000, -1).Get(), 0), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0), S_OK);
    // The end-of-streaming notice before it must not discard the buffered samples; the drain still
    // has to deliver them.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), packets), S_OK);
    // 1500 + 1024 = 2524 samples fill two packets and part of a third.
    ASSERT_EQ(packets.size(), 3u) << "1500 samples plus the delay";
    // The delay at 48000 Hz is 213333 units, so the first packet precedes its input by that much.
    EXPECT_EQ(packets[0].time, 20000000 - 213333);
    // A drain of a drained encoder adds nothing; new input starts a fresh one.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), packets), S_OK);
    // PullSync appends to the vector, so the counts from here on are running totals.
    EXPECT_EQ(packets.size(), 3u);
    // The encoder holds one frame back: two frames in, one packet out.
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), 2048 * 4, 0, -1).Get(), 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), packets), S_OK);
    ASSERT_EQ(packets.size(), 4u);
    // Input at time 0 gives a negative packet time, which must be passed on and not clamped to
    // zero.
    EXPECT_EQ(packets[3].time, -213333);
}

} // namespace
