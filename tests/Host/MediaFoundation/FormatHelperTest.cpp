/*
 * Checks the per-codec helpers that sit between the program's format objects and Media Foundation
 * media types. A helper is created by codec id, judges whether a format is usable, builds or picks
 * an output type, and later writes the negotiated type back into the format. It also splits output
 * buffers into packet sizes and keeps packet times unique, with state that the caller holds
 * between calls. The last part covers the walk over a transform's offered types, including how it
 * ends and who owns the references. Small builders supply valid formats, so a test changes just
 * the value it is about.
 */
#include <MediaFoundation/FormatHelperCodec.h>
#include <MediaFoundation/MF2FF.h>
#include <MediaFoundation/MFException.h>

#include "OfferingTransform.h"

#include <Conf/FormatFactory.h>

#include <mfapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <numeric>

namespace MF = Orvane::Proc::MediaFoundation;
using Microsoft::WRL::ComPtr;
namespace Conf = Orvane::Conf;
using ::testing::ElementsAre;

namespace {

// Returns a complete, valid format at 25 frames per second and 4 Mbit/s. Tests that need a bad or
// different value overwrite it afterwards.
boost::intrusive_ptr<Conf::IFormatCodecVideo> VideoFormat(std::string const& codec, int width, int height) {
    auto format = Conf::CreateFormatCodecVideo();
    format->SetCodecID(codec);
    Conf::FrameInfo info;
    info.width = width;
    info.height = height;
    info.pixelFormat = Orvane::PIX_FMT_NV12;
    format->SetFrameInfo(info);
    format->SetFrameRate({25, 1});
    format->SetBitrate(4000000);
    return format;
}

// The bitrate is in bits per second, while the media types below count bytes per second, a factor
// of 8.
boost::intrusive_ptr<Conf::IFormatCodecAudio> AudioFormat(int rate, Conf::ChannelLayout layout,
                                                          std::int64_t bitrate) {
    auto format = Conf::CreateFormatCodecAudio();
    format->SetCodecID(Conf::IFormatCodecAudio::CODEC_ID_AAC);
    format->SetSampleInfo(Conf::SampleInfo(Conf::SAMPLE_FMT_S16, rate, layout));
    format->SetBitrate(bitrate);
    return format;
}

// Sets just the values that tell the offered types apart: rate, channel count and bytes per
// second. For example, 16000 bytes stand for 128 kbit/s.
ComPtr<IMFMediaType> AacType(UINT32 rate, UINT32 channels, UINT32 bytesPerSecond) {
    ComPtr<IMFMediaType> type;
    MFCreateMediaType(type.ReleaseAndGetAddressOf());
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond);
    return type;
}

} // namespace

TEST(FormatHelperCodecTest, CreateServesH264HevcAndAacOnly) {
    for (std::string const codec : {"h264", "hevc", "aac"}) {
        auto helper = MF::FormatHelperCodec::Create(codec);
        ASSERT_TRUE(helper);
        EXPECT_EQ(helper->GetCodecID(), codec);
    }
    EXPECT_TRUE(IsEqualGUID(MF::FormatHelperCodec::Create("hevc")->GetSubtype(), MFVideoFormat_HEVC));
    // Codec ids are matched exactly here, so upper-case H264 is refused, unlike in the encoder
    // filter lists, which ignore case.
    for (std::string const codec : {"mp3", "", "H264"})
        EXPECT_THROW(MF::FormatHelperCodec::Create(codec), MF::CodecException) << codec;
}

// The refused formats differ from an accepted one in a single respect where possible, so each
// failure points at one rule: codec, size, frame rate, layout, sample rate or media kind.
TEST(FormatHelperCodecTest, IsFormatSupported) {
    auto h264 = MF::FormatHelperCodec::Create("h264");
    auto aac = MF::FormatHelperCodec::Create("aac");
    EXPECT_TRUE(h264->IsFormatSupported(VideoFormat("h264", 1280, 720)));
    EXPECT_FALSE(h264->IsFormatSupported(VideoFormat("hevc", 1280, 720)));
    EXPECT_FALSE(h264->IsFormatSupported(VideoFormat("h264", 0, 720)));
    auto noRate = VideoFormat("h264", 64, 64);
    // A numerator of 0 makes the rate itself zero, although the fraction is still well formed.
    noRate->SetFrameRate({0, 1});
    EXPECT_FALSE(h264->IsFormatSupported(noRate));
    EXPECT_FALSE(h264->IsFormatSupported(AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000)));
    // A null format is answered with false; it must not be dereferenced.
    EXPECT_FALSE(h264->IsFormatSupported(boost::intrusive_ptr<Conf::IFormatCodecVideo>()));

    EXPECT_TRUE(aac->IsFormatSupported(AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000)));
    EXPECT_TRUE(aac->IsFormatSupported(AudioFormat(44100, Conf::CH_LAYOUT_5POINT1, 192000)));
    // Layouts the transform does not take are converted by the encoder.
    EXPECT_TRUE(aac->IsFormatSupported(AudioFormat(32000, Conf::CH_LAYOUT_SURROUND, 128000)));
    EXPECT_TRUE(aac->IsFormatSupported(AudioFormat(48000, Conf::CH_LAYOUT_7POINT1, 128000)));
    // Conversion has its limits: a layout value with nine bits set is refused, and so is no layout
    // at all.
    EXPECT_FALSE(aac->IsFormatSupported(AudioFormat(48000, static_cast<Conf::ChannelLayout>(0x1FF), 128000)));
    EXPECT_FALSE(aac->IsFormatSupported(AudioFormat(48000, Conf::CH_LAYOUT_NONE, 128000)));
    EXPECT_FALSE(aac->IsFormatSupported(AudioFormat(0, Conf::CH_LAYOUT_STEREO, 128000)));
    // The codec id matches here, so the refusal has to come from the format being video.
    EXPECT_FALSE(aac->IsFormatSupported(VideoFormat("aac", 64, 64)));
}

TEST(FormatHelperCodecTest, VideoOutputTypeDescribesTheFormat) {
    auto format = VideoFormat("hevc", 1280, 720);
    format->SetColorSpace(Conf::ColorSpaceBT709);
    auto helper = MF::FormatHelperCodec::Create("hevc");
    // No transform is passed, since the video type is built from the format alone.
    MF::MFMediaType type = helper->CreateOutputType(format, nullptr);
    EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_MAJOR_TYPE), MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_SUBTYPE), MFVideoFormat_HEVC));
    EXPECT_EQ(type.GetInt(MF_MT_AVG_BITRATE), 4000000u);
    // Media Foundation packs two 32-bit values into one attribute, with width in the high half and
    // height in the low half. The frame rate below uses the same scheme, numerator over
    // denominator.
    EXPECT_EQ(type.GetInt64(MF_MT_FRAME_SIZE), (UINT64{1280} << 32) | 720);
    EXPECT_EQ(type.GetInt64(MF_MT_FRAME_RATE), (UINT64{25} << 32) | 1);
    EXPECT_EQ(type.GetInt(MF_MT_VIDEO_PRIMARIES), static_cast<UINT32>(MFVideoPrimaries_BT709));

    // The adjusted type is the bare one: no colour description, no profile.
    type.SetInt(MF_MT_MPEG2_PROFILE, 100);
    // The result tells whether anything was removed. The second call further down finds nothing
    // left and returns false, so a caller that retries with a simpler type knows when to stop.
    EXPECT_TRUE(helper->AdjustOutputType(type));
    EXPECT_FALSE(type.HasKey(MF_MT_VIDEO_PRIMARIES));
    EXPECT_FALSE(type.HasKey(MF_MT_MPEG2_PROFILE));
    EXPECT_TRUE(type.HasKey(MF_MT_FRAME_SIZE));
    EXPECT_FALSE(helper->AdjustOutputType(type));

    // No colour description unless the format has one; no bitrate when 0.
    format = VideoFormat("hevc", 64, 64);
    format->SetBitrate(0);
    type = helper->CreateOutputType(format, nullptr);
    EXPECT_FALSE(type.HasKey(MF_MT_VIDEO_PRIMARIES));
    EXPECT_FALSE(type.HasKey(MF_MT_AVG_BITRATE));

    // A format of the wrong media kind is an error here, whereas IsFormatSupported just answers
    // false.
    EXPECT_THROW(helper->CreateOutputType(AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000), nullptr),
                 MF::CodecException);
}

TEST(FormatHelperCodecTest, AacOutputTypeIsTheOfferedOneNearestTheBitrate) {
    // The list is unsorted, and the mono type sits among the stereo ones, so neither the first
    // match nor the position in the list gives the right answer.
    auto transform = MFStandIn::MakeCom<TestSupport::OfferingTransform>(std::vector<ComPtr<IMFMediaType>>{
        AacType(44100, 2, 12000), AacType(48000, 2, 12000), AacType(48000, 2, 16000), AacType(48000, 2, 24000),
        AacType(48000, 1, 20000), AacType(48000, 2, 20000)});
    auto helper = MF::FormatHelperCodec::Create("aac");
    struct Case {
        int rate;
        Conf::ChannelLayout layout;
        std::int64_t bitrate;
        UINT32 expectedBytes;
    };
    // Sample rate and channel count must match first; only then does the nearest bitrate decide.
    // At 1000000 bits the target is 125000 bytes, so the largest offer, 24000, wins. At 44100 Hz
    // the target is 24000 bytes, yet 12000 is taken because it is the only type at that rate.
    Case const cases[] = {
        {48000, Conf::CH_LAYOUT_STEREO, 128000, 16000},
        {48000, Conf::CH_LAYOUT_STEREO, 170000, 20000},  // 21250 bytes: 20000 is nearer than 24000
        {48000, Conf::CH_LAYOUT_STEREO, 1000000, 24000},
        {48000, Conf::CH_LAYOUT_MONO, 96000, 20000},      // the only mono type
        {44100, Conf::CH_LAYOUT_STEREO, 192000, 12000},
    };
    for (Case const& c : cases) {
        MF::MFMediaType type = helper->CreateOutputType(AudioFormat(c.rate, c.layout, c.bitrate), transform.Get());
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND), static_cast<UINT32>(c.rate));
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), c.expectedBytes) << c.bitrate;
    }
    // The chosen type is a copy: editing it leaves the transform's own alone.
    MF::MFMediaType type =
        helper->CreateOutputType(AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000), transform.Get());
    type.SetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 1);
    // A second request must still find the 16000-byte type, which it could not if the edit above
    // had reached the transform's own object.
    MF::MFMediaType again =
        helper->CreateOutputType(AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000), transform.Get());
    EXPECT_EQ(again.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 16000u);
}

TEST(FormatHelperCodecTest, AacOutputTypeIsBuiltWhenNothingFits) {
    auto transform = MFStandIn::MakeCom<TestSupport::OfferingTransform>();
    auto helper = MF::FormatHelperCodec::Create("aac");
    // Both a transform that offers nothing and no transform at all must lead to the same built
    // type. The casts give the list one common element type.
    for (IMFTransform* t : {static_cast<IMFTransform*>(transform.Get()), static_cast<IMFTransform*>(nullptr)}) {
        MF::MFMediaType type = helper->CreateOutputType(AudioFormat(44100, Conf::CH_LAYOUT_STEREO, 150000), t);
        EXPECT_TRUE(IsEqualGUID(type.GetGUID(MF_MT_SUBTYPE), MFAudioFormat_AAC));
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND), 44100u);
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_NUM_CHANNELS), 2u);
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_BITS_PER_SAMPLE), 16u);
        // The built type uses a fixed step, not the exact rate: 150000 / 8 = 18750, which is 1250
        // away from 20000 but 2750 away from 16000.
        EXPECT_EQ(type.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 20000u);  // 18750 rounds to 20000
        EXPECT_EQ(type.GetInt(MF_MT_AAC_PAYLOAD_TYPE), 0u);
        EXPECT_EQ(MF::MF2FF::FindChannelLayout(type), Conf::CH_LAYOUT_STEREO);
    }
    // A layout that is not the default of its channel count is read back as itself.
    MF::MFMediaType const back =
        helper->CreateOutputType(AudioFormat(48000, Conf::CH_LAYOUT_5POINT1_BACK, 192000), nullptr);
    // The channel count cannot settle this, as both 5.1 layouts have six channels, so the type has
    // to carry the layout itself.
    EXPECT_EQ(MF::MF2FF::FindChannelLayout(back), Conf::CH_LAYOUT_5POINT1_BACK);
    MF::MFMediaType odd = MF::MFMediaType::Create();
    // 13000 lies between the steps 12000 and 16000 and moves to the nearer one. The payload type
    // is reset to 0 in the same call, after which nothing is left to adjust and the next call
    // returns false.
    odd.SetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 13000);
    odd.SetInt(MF_MT_AAC_PAYLOAD_TYPE, 1);
    EXPECT_TRUE(helper->AdjustOutputType(odd));
    EXPECT_EQ(odd.GetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND), 12000u);
    EXPECT_EQ(odd.GetInt(MF_MT_AAC_PAYLOAD_TYPE), 0u);
    EXPECT_FALSE(helper->AdjustOutputType(odd));
}

TEST(FormatHelperCodecTest, AacApplyAndFinalizeWriteTheNegotiatedValues) {
    auto helper = MF::FormatHelperCodec::Create("aac");
    // Rate, layout and bitrate all differ from the type below, so each check after ApplyOutputType
    // proves that the value was overwritten.
    auto format = AudioFormat(44100, Conf::CH_LAYOUT_MONO, 64000);
    MF::MFMediaType type = MF::MFMediaType::Create();
    type.SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    type.SetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    type.SetInt(MF_MT_AUDIO_NUM_CHANNELS, 2);
    type.SetInt(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 24000);
    // HEAACWAVEINFO tail (payload raw, profile 0x29) then the AudioSpecificConfig
    // of AAC-LC, 48 kHz, stereo: object type 2, frequency index 3, 2 channels.
    type.SetBlob(MF_MT_USER_DATA, {0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x90});
    helper->ApplyOutputType(format, type);
    EXPECT_EQ(format->GetSampleRate(), 48000);
    EXPECT_EQ(format->GetChannelLayout(), Conf::CH_LAYOUT_STEREO);
    // The type's 24000 bytes per second times 8.
    EXPECT_EQ(format->GetBitrate(), 192000);
    // Only the bytes after the 12-byte header become private data; a decoder needs the
    // configuration without the Media Foundation part in front.
    auto asc = format->GetPrivateData();
    ASSERT_TRUE(asc);
    EXPECT_EQ(std::vector<std::uint8_t>(asc->GetData(), asc->GetData() + asc->GetSize()),
              (std::vector<std::uint8_t>{0x11, 0x90}));

    // Applying the type must not set a frame size. FinalizeFormat fills in 1024 only when none is
    // known, so the 960 set afterwards survives a second call.
    EXPECT_FALSE(format->ExistsFrameSize() && format->GetFrameSize() > 0);
    helper->FinalizeFormat(format);
    EXPECT_EQ(format->GetFrameSize(), 1024);
    format->SetFrameSize(960);
    helper->FinalizeFormat(format);
    EXPECT_EQ(format->GetFrameSize(), 960);

    // A user-data blob without configuration sets no private data.
    auto other = AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000);
    // Exactly the header length, so nothing remains after it. The result must be no private data
    // at all, not an empty block.
    type.SetBlob(MF_MT_USER_DATA, std::vector<std::uint8_t>(12, 0));
    helper->ApplyOutputType(other, type);
    EXPECT_FALSE(other->GetPrivateData());
}

TEST(FormatHelperCodecTest, PacketSizesStayInsideTheBuffer) {
    for (std::string const codec : {"h264", "hevc", "aac"}) {
        auto helper = MF::FormatHelperCodec::Create(codec);
        // The two largest values sit at and above the limit of int, the type of the returned
        // sizes. A plain conversion of 0xFFFFFFFF would turn negative and fail the check below.
        for (std::uint32_t const bytes : {0u, 1u, 4096u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            std::vector<int> const sizes = helper->GetPacketSizes(bytes);
            // Summed in 64 bits so that the total itself cannot overflow and hide an excess.
            long long total = 0;
            for (int size : sizes) {
                EXPECT_GE(size, 0);
                total += size;
            }
            EXPECT_LE(total, static_cast<long long>(bytes)) << codec << " " << bytes;
        }
        // An ordinary buffer is one packet, and an empty buffer gives no packets, not one of size
        // 0.
        EXPECT_THAT(helper->GetPacketSizes(4096), ElementsAre(4096));
        EXPECT_TRUE(helper->GetPacketSizes(0).empty());
    }
}

namespace {

struct Packet {
    std::int64_t pts;
    std::int64_t duration;
};

// Runs packets through UpdateTimestamps as the encoder does: the state starts
// at zero; `carry` packets reuse what the previous call left (the next packet
// of one sample), the others come with their sample's time and duration.
std::vector<Packet> RunPackets(MF::FormatHelperCodec const& helper, std::vector<std::pair<Packet, bool>> const& input) {
    // These live across the whole run because UpdateTimestamps reads and rewrites them through
    // references. The two state values must start at zero and go to every call in order, or
    // repeats would be missed.
    std::int64_t state0 = 0, state1 = 0, pts = 0, duration = 0;
    std::vector<Packet> out;
    for (auto const& [packet, carry] : input) {
        // A carried packet enters with the time the last call left behind. Starting at 1000, the
        // next two enter with 1000 and 1001 and leave as 1001 and 1002.
        if (!carry) {
            pts = packet.pts;
            duration = packet.duration;
        }
        helper.UpdateTimestamps(state0, state1, pts, duration);
        out.push_back({pts, duration});
    }
    return out;
}

// Drops the durations so that expected times can be written as a plain list.
std::vector<std::int64_t> Times(std::vector<Packet> const& packets) {
    std::vector<std::int64_t> times;
    for (Packet const& p : packets)
        times.push_back(p.pts);
    return times;
}

} // namespace

// Covers carried packets, missing durations, repeats and reordering for one codec. A new time that
// is lower than the one before is legal and stays as it is; only an equal time counts as a repeat.
TEST(FormatHelperCodecTest, TimestampsOfOneSampleAreUnique) {
    auto h264 = MF::FormatHelperCodec::Create("h264");
    // Three packets carried within one sample, then the next sample.
    EXPECT_THAT(Times(RunPackets(*h264, {{{1000, 40}, false}, {{}, true}, {{}, true}, {{2000, 40}, false}})),
                ElementsAre(1000, 1001, 1002, 2000));
    // A sample without duration still gets distinct times.
    EXPECT_THAT(Times(RunPackets(*h264, {{{0, 0}, false}, {{}, true}, {{}, true}})), ElementsAre(0, 1, 2));
    // A transform repeating a time: the repeat moves on, later times stay.
    EXPECT_THAT(Times(RunPackets(*h264, {{{0, 40}, false}, {{0, 40}, false}, {{80, 40}, false}})), ElementsAre(0, 1, 80));
    // Out-of-order times (B-frames) are left alone.
    EXPECT_THAT(Times(RunPackets(*h264, {{{0, 40}, false}, {{120, 40}, false}, {{40, 40}, false}, {{80, 40}, false}})),
                ElementsAre(0, 120, 40, 80));
    // The first packet after opening is never moved, even at time 0.
    EXPECT_THAT(Times(RunPackets(*h264, {{{0, 40}, false}})), ElementsAre(0));
}

// One repeated time must not push every later packet on by a frame: the
// picture would drift against the sound.
TEST(FormatHelperCodecTest, ARepeatedTimeMovesOnlyThatPacket) {
    struct Case {
        std::vector<std::int64_t> in;
        std::vector<std::int64_t> out;
    };
    // Remembering a single earlier time is not enough. In 0, 0, 0 the third packet equals the last
    // incoming time but not the last returned one, which is 1; in 0, 0, 1 it equals the returned
    // time but not the incoming one. Both must come out as 2. At INT64_MAX adding one would
    // overflow, so there the repeat is allowed to stand.
    Case const cases[] = {
        {{0, 0, 40000, 80000}, {0, 1, 40000, 80000}},
        {{0, 40000, 40000, 80000, 120000}, {0, 40000, 40001, 80000, 120000}},
        // Repeated again after a move: still unique, still only those packets.
        {{0, 0, 0, 40000}, {0, 1, 2, 40000}},
        // A packet at the moved time is moved past it.
        {{0, 0, 1, 40000}, {0, 1, 2, 40000}},
        // B-frame order with a repeat.
        {{0, 120000, 40000, 40000, 80000}, {0, 120000, 40000, 40001, 80000}},
        // Nothing moves past the end of the range.
        {{INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MAX}},
    };
    // The rule is the same for all served codecs, so each runs the full table with a fresh state
    // per case.
    for (char const* codec : {"h264", "hevc", "aac"}) {
        auto helper = MF::FormatHelperCodec::Create(codec);
        for (Case const& c : cases) {
            std::vector<std::pair<Packet, bool>> input;
            for (std::int64_t t : c.in)
                input.push_back({{t, 40000}, false});
            std::vector<Packet> const out = RunPackets(*helper, input);
            EXPECT_EQ(Times(out), c.out) << codec << ", first " << c.in.front();
            // Moving a time must not stretch or shorten the packet.
            for (Packet const& p : out)
                EXPECT_EQ(p.duration, 40000);
        }
    }
}

TEST(FormatHelperCodecTest, AacPacketsWithoutDurationGetOneFrame) {
    auto aac = MF::FormatHelperCodec::Create("aac");
    auto format = AudioFormat(48000, Conf::CH_LAYOUT_STEREO, 128000);
    MF::MFMediaType type = MF::MFMediaType::Create();
    type.SetInt(MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    // This call has to come before the timestamps, since it gives the helper the sample rate from
    // which it works out a frame's duration.
    aac->ApplyOutputType(format, type);
    std::vector<Packet> const out = RunPackets(*aac, {{{0, 0}, false}, {{}, true}, {{50000, 21333}, false}});
    EXPECT_THAT(Times(out), ElementsAre(0, 1, 50000));
    // 1024 * 1000000 / 48000 = 21333.3, cut to whole microseconds. The carried packet then enters
    // with this duration already filled in, and the third brings its own.
    EXPECT_EQ(out[0].duration, 21333);  // 1024 samples at 48 kHz
    EXPECT_EQ(out[1].duration, 21333);
    EXPECT_EQ(out[2].duration, 21333);
}

namespace {

// Offers `count` types (endlessly when negative), then answers `end`; with
// `spare` it also hands that type out with the ending answer, as a careless
// transform might.
class WalkedTransform : public MFStandIn::TransformStub {
public:
    WalkedTransform(int count, HRESULT end, ComPtr<IMFMediaType> spare = nullptr)
        : m_count(count), m_end(end), m_spare(std::move(spare)) {}

    // Both stream id and caller are ignored; the answer depends on the index alone. The out
    // pointer is cleared first so that it never holds a stale value.
    STDMETHODIMP GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** type) override {
        *type = nullptr;
        // A negative count is tested before the cast to the unsigned DWORD, so it means endless
        // and not merely a very large number.
        if (m_count < 0 || index < static_cast<DWORD>(m_count))
            return MFCreateMediaType(type);
        // CopyTo adds a reference for the caller when there is a spare and writes null when there
        // is none. The caller therefore owns a reference even though the call reports a failure.
        m_spare.CopyTo(type);
        return m_end;
    }

private:
    int m_count;
    HRESULT m_end;
    ComPtr<IMFMediaType> m_spare;
};

// One walk: how many types are offered, what ends it, and the number of types and the result
// expected back.
struct WalkCase {
    char const* name;
    int offered;
    HRESULT end;
    std::size_t listed;
    HRESULT result;
};

class FormatHelperCodecWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FormatHelperCodecWalk, ListsTheOfferedTypesAndReturnsWhatEndedTheWalk) {
    WalkCase const& c = GetParam();
    ComPtr<IMFTransform> transform;
    // Attach takes over the reference the new object starts with; a plain assignment would add a
    // second one and leak the transform.
    transform.Attach(new WalkedTransform(c.offered, c.end));
    std::vector<MF::MFMediaType> types;
    // The method to walk is passed as a member pointer. The return value is whatever ended the
    // walk, so a normal end comes back as MF_E_NO_MORE_TYPES and not as S_OK.
    EXPECT_EQ(MF::FormatHelperCodec::GetAvailableTypeImpl(types, transform.Get(),
                                                          &IMFTransform::GetOutputAvailableType, "output"),
              c.result);
    EXPECT_EQ(types.size(), c.listed);
}

// The types collected before the ending answer are kept. A transform that never ends is cut off at
// 1024 types, and S_OK is then the result of its last successful call.
WalkCase const kWalkCases[] = {
    {"EndOfTypes", 3, MF_E_NO_MORE_TYPES, 3, MF_E_NO_MORE_TYPES},
    {"NothingOffered", 0, MF_E_TRANSFORM_TYPE_NOT_SET, 0, MF_E_TRANSFORM_TYPE_NOT_SET},
    {"EndlessStopsAt1024", -1, S_OK, 1024, S_OK},
};
// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Tables, FormatHelperCodecWalk, ::testing::ValuesIn(kWalkCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(FormatHelperCodecTest, TypeHandedOutWithAFailureIsReleased) {
    ComPtr<IMFMediaType> spare;
    MFCreateMediaType(spare.ReleaseAndGetAddressOf());
    ComPtr<IMFTransform> transform;
    // Index 0 succeeds with a new type; index 1 fails but still hands out the spare, which the
    // walk has to release without listing it.
    transform.Attach(new WalkedTransform(1, MF_E_NO_MORE_TYPES, spare));
    std::vector<MF::MFMediaType> types;
    MF::FormatHelperCodec::GetAvailableTypeImpl(types, transform.Get(), &IMFTransform::GetOutputAvailableType,
                                                "output");
    // The transform holds a reference to the spare as well, so it must be gone before the count is
    // read.
    transform.Reset();
    EXPECT_EQ(types.size(), 1u);
    // Only this test's reference is left.
    EXPECT_EQ(spare.Get()->AddRef(), 2u);
    spare.Get()->Release();
}

} // namespace
