// The plug-in as the host loads it on Windows: Tarnel.dll from this program's
// folder, its one export found by name and by ordinal, and one registration
// against the platform's own Media Foundation. The video encoders' output is
// left in video/ for tests/Windows/check-video.sh to decode on Linux.
#include "PacketDecoding.h"

#include <Conf/IFormatCodec.h>
#include <Conf/IPreset.h>
#include <MFEncoderTransforms.h>
#include <Processing/EffectFactory.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>
#include <Processing/Testing/RecordingCodecFactoryRegistrator.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <mfapi.h>
#include <mftransform.h>

#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Orvane::Proc::ICodecFactoryRegistrator;
using Orvane::Proc::Testing::RecordingCodecFactoryRegistrator;
using testing::StartsWith;

std::size_t CreatorCalls(RecordingCodecFactoryRegistrator const& registrator, std::string const& prefix) {
    return std::count_if(registrator.calls.begin(), registrator.calls.end(),
                         [&](std::string const& call) { return call.starts_with("RegisterEncoderCreator " + prefix); });
}

// What the host expects behind the export.
using RegistratorFunction = void (*)(ICodecFactoryRegistrator*);

// The plug-in, loaded for one test and unloaded after it.
class PluginLibrary : public testing::Test {
protected:
    void SetUp() override {
        m_module = LoadLibraryW(L"Tarnel.dll");
        ASSERT_NE(m_module, nullptr) << "LoadLibraryW(Tarnel.dll) failed, error " << GetLastError();
    }
    void TearDown() override {
        if (m_module) {
            EXPECT_TRUE(FreeLibrary(m_module));
        }
    }

    RegistratorFunction Find(char const* nameOrOrdinal) const {
        return reinterpret_cast<RegistratorFunction>(
            reinterpret_cast<void*>(GetProcAddress(m_module, nameOrOrdinal)));
    }

    HMODULE m_module = nullptr;
};

TEST_F(PluginLibrary, ExportsRegistratorByNameAtOrdinalOneAndNothingElse) {
    RegistratorFunction const byName = Find("Registrator");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(Find(MAKEINTRESOURCEA(1)), byName);
    EXPECT_EQ(Find(MAKEINTRESOURCEA(2)), nullptr);
}

TEST_F(PluginLibrary, RegistersAgainstThePlatformsMediaFoundation) {
    RegistratorFunction const registratorFunction = Find("Registrator");
    ASSERT_NE(registratorFunction, nullptr);
    {
        // Destroyed before the library is unloaded: the creators it keeps
        // are the plug-in's objects.
        RecordingCodecFactoryRegistrator registrator;
        ASSERT_NO_THROW(registratorFunction(&registrator));

        std::cout << "Registrator made " << registrator.calls.size() << " calls:\n";
        for (std::string const& call : registrator.calls)
            std::cout << "  " << call << '\n';

        // Media Foundation started: the two lists were read first, and every
        // creator registered was kept.
        ASSERT_GE(registrator.calls.size(), 2u);
        EXPECT_THAT(registrator.calls[0], StartsWith("GetListOption "));
        EXPECT_THAT(registrator.calls[1], StartsWith("GetListOption "));
        EXPECT_EQ(registrator.creators.size(), CreatorCalls(registrator, ""));
        // The encoders that could exist are named whatever the machine has.
        EXPECT_FALSE(registrator.possibleEncoders.empty());
    }
}

// The plug-in with COM and Media Foundation started around the test, as in
// a host that registers transforms of its own: their class objects are
// registered with COM for the process.
class PluginOnStartedPlatform : public PluginLibrary {
protected:
    void SetUp() override {
        PluginLibrary::SetUp();
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_com = true;
        ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
        m_started = true;
    }
    void TearDown() override {
        if (m_started) {
            EXPECT_EQ(MFShutdown(), S_OK);
        }
        if (m_com)
            CoUninitialize();
        PluginLibrary::TearDown();
    }

private:
    bool m_com = false;
    bool m_started = false;
};

// An encoder transform registered with the platform, as an installed one is.
// The enumeration needs no object behind the class id: Registrator reads the
// registration only.
struct RegisteredTransform {
    char const* name;
    GUID category;
    MFT_REGISTER_TYPE_INFO input;
    MFT_REGISTER_TYPE_INFO output;
    UINT32 flags;
    std::string expectedCreator;  // "<codec id> <implementation> <flag>"
};

std::ostream& operator<<(std::ostream& out, RegisteredTransform const& c) { return out << c.name; }

// {6E0A1E52-3A9B-4C1F-9D0E-5A7B2C4D8E11}
GUID const kRegisteredClass = {0x6e0a1e52, 0x3a9b, 0x4c1f, {0x9d, 0x0e, 0x5a, 0x7b, 0x2c, 0x4d, 0x8e, 0x11}};

class PluginWithRegisteredTransform : public PluginOnStartedPlatform,
                                      public testing::WithParamInterface<RegisteredTransform> {
protected:
    void TearDown() override {
        if (m_registered) {
            EXPECT_EQ(MFTUnregister(kRegisteredClass), S_OK);
        }
        PluginOnStartedPlatform::TearDown();
    }

    void Register(RegisteredTransform const& c) {
        std::wstring name(c.name, c.name + std::strlen(c.name));
        MFT_REGISTER_TYPE_INFO input = c.input;
        MFT_REGISTER_TYPE_INFO output = c.output;
        ASSERT_EQ(MFTRegister(kRegisteredClass, c.category, name.data(), c.flags, 1, &input, 1, &output, nullptr),
                  S_OK);
        m_registered = true;
    }

    bool m_registered = false;
};

TEST_P(PluginWithRegisteredTransform, OffersItAsOneMoreCreator) {
    RegistratorFunction const registratorFunction = Find("Registrator");
    ASSERT_NE(registratorFunction, nullptr);
    std::string const expected = GetParam().expectedCreator;
    // What the machine offers without it.
    std::size_t before = 0;
    {
        RecordingCodecFactoryRegistrator registrator;
        registratorFunction(&registrator);
        before = CreatorCalls(registrator, expected);
    }
    Register(GetParam());
    RecordingCodecFactoryRegistrator registrator;
    registratorFunction(&registrator);
    EXPECT_EQ(CreatorCalls(registrator, expected), before + 1) << testing::PrintToString(registrator.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, PluginWithRegisteredTransform,
    testing::Values(
        RegisteredTransform{"H264", MFT_CATEGORY_VIDEO_ENCODER, {MFMediaType_Video, MFVideoFormat_NV12},
                            {MFMediaType_Video, MFVideoFormat_H264}, 0, "h264 MediaFoundation 0"},
        RegisteredTransform{"HevcAsync", MFT_CATEGORY_VIDEO_ENCODER, {MFMediaType_Video, MFVideoFormat_NV12},
                            {MFMediaType_Video, MFVideoFormat_HEVC}, MFT_ENUM_FLAG_ASYNCMFT,
                            "hevc MediaFoundation 1"},
        RegisteredTransform{"Aac", MFT_CATEGORY_AUDIO_ENCODER, {MFMediaType_Audio, MFAudioFormat_PCM},
                            {MFMediaType_Audio, MFAudioFormat_AAC}, 0, "aac MediaFoundation 0"}),
    testing::PrintToStringParamName());

// The stand-in's encoder transforms installed in the platform as system
// transforms are: the plug-in offers a creator for each, and the encoders
// encode through the platform's media types, samples, buffers and (for the
// asynchronous transforms) event queues.
class PluginWithSystemTransforms : public PluginOnStartedPlatform {
protected:
    void SetUp() override {
        PluginOnStartedPlatform::SetUp();
        if (HasFatalFailure())
            return;
        MFStandIn::RegisterSystemEncoderTransforms();
        m_installed = true;
    }
    void TearDown() override {
        if (m_installed)
            MFStandIn::UnregisterSystemEncoderTransforms();
        PluginOnStartedPlatform::TearDown();
    }

    bool m_installed = false;
};

TEST_F(PluginWithSystemTransforms, OffersEachAndItsAacEncoderEncodes) {
    using namespace Orvane;
    RegistratorFunction const registratorFunction = Find("Registrator");
    ASSERT_NE(registratorFunction, nullptr);
    RecordingCodecFactoryRegistrator registrator;
    registratorFunction(&registrator);
    for (char const* offered : {"aac MediaFoundation 0", "h264 MediaFoundation 0", "h264 MediaFoundation 1",
                                "hevc MediaFoundation 0", "hevc MediaFoundation 1"})
        EXPECT_GE(CreatorCalls(registrator, offered), 1u) << offered << " in " << testing::PrintToString(registrator.calls);

    boost::intrusive_ptr<Proc::IEncoderCreator> aac;
    for (auto const& creator : registrator.creators)
        if (creator->GetId() == "aac" && !creator->GetFlag())
            aac = creator;
    ASSERT_TRUE(aac);

    Conf::SampleInfo const pcm{Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO};
    constexpr int kFrames = 20;
    auto const input = MakeRefCounted<Proc::Testing::FrameStreamAudio>(
        Proc::Testing::MakeAudioFormat("pcm_s16le", pcm), Proc::Testing::MakeAudioFrames(pcm, 1024, kFrames));
    boost::intrusive_ptr<Proc::IEncoder> const encoder =
        boost::dynamic_pointer_cast<Proc::IEncoder>(aac->Create(
            input, Proc::Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, "aac"),
            std::make_shared<Core::ComputingResourceManager>(4), Proc::CreateEffectFactory(), nullptr));
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->GetFormatCodec());
    EXPECT_EQ(encoder->GetFormatCodec()->GetCodecID(), "aac");

    // One packet per 1024 samples, in order, from the encoder's priming
    // (which starts before zero) to the last input frame.
    std::vector<std::int64_t> timestamps;
    while (auto const packet = encoder->GetNextData()) {
        EXPECT_GT(packet->GetSize(), 0);
        timestamps.push_back(packet->GetTimestamp());
    }
    std::cout << timestamps.size() << " AAC packets from " << kFrames << " frames of 1024 samples\n";
    ASSERT_GE(timestamps.size(), std::size_t(kFrames));
    EXPECT_LE(timestamps.size(), std::size_t(kFrames + 2));
    EXPECT_TRUE(std::is_sorted(timestamps.begin(), timestamps.end()));
    EXPECT_LE(timestamps.front(), 0);
    EXPECT_GE(timestamps.back(), (kFrames - 1) * 1024 * 1'000'000LL / 48000);
}

// One video creator of the plug-in: codec id and flag (1: the asynchronous
// transform).
struct VideoCase {
    char const* name;
    char const* codec;
    bool flag;
};

std::ostream& operator<<(std::ostream& out, VideoCase const& c) { return out << c.name; }

class PluginVideoEncoders : public PluginWithSystemTransforms, public testing::WithParamInterface<VideoCase> {};

// Small pictures, so that the encoders without their assembly stay quick.
constexpr int kVideoWidth = 256;
constexpr int kVideoHeight = 144;
constexpr int kVideoFrames = 20;

void Write(std::filesystem::path const& path, std::vector<std::uint8_t> const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// Every frame gives one packet with the frame's time, the global header is
// the first packet's parameter sets, and what libavcodec needs to judge the
// stream on Linux is written out: the header followed by the packets without
// their own parameter sets (<case>.h264 / .hevc), and the source pictures
// (<case>.yuv, yuv420p).
TEST_P(PluginVideoEncoders, EncodeWithTheGlobalHeaderAsTheFirstPacketsParameterSets) {
    using namespace Orvane;
    VideoCase const& c = GetParam();
    RegistratorFunction const registratorFunction = Find("Registrator");
    ASSERT_NE(registratorFunction, nullptr);
    RecordingCodecFactoryRegistrator registrator;
    registratorFunction(&registrator);
    boost::intrusive_ptr<Proc::IEncoderCreator> creator;
    for (auto const& candidate : registrator.creators)
        if (candidate->GetId() == c.codec && candidate->GetFlag() == c.flag)
            creator = candidate;
    ASSERT_TRUE(creator);

    Conf::FrameInfo const picture{kVideoWidth, kVideoHeight, PIX_FMT_YUV420P};
    auto const frames = Proc::Testing::MakeVideoFrames(picture, Conf::ColorSpaceBT709, kVideoFrames);
    // The two chroma planes come alike; V gets a ramp down of its own, so that
    // planes swapped on the way show.
    for (auto const& frame : frames)
        for (int y = 0; y < kVideoHeight / 2; ++y)
            std::memset(frame->GetData(2) + y * frame->GetLineSize(2), 96 + y, kVideoWidth / 2);
    auto const input = MakeRefCounted<Proc::Testing::FrameStreamVideo>(
        Proc::Testing::MakeVideoFormat("rawvideo", kVideoWidth, kVideoHeight), frames);
    // A bitrate generous for the size, so that the pictures come out close to
    // their sources and a fault in the way (a stride, a plane) stands out.
    Core::Property settings = Proc::Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, c.codec);
    settings.SetChild(Conf::IFormatCodec::TAG_BITRATE, std::int64_t{1'000'000});
    boost::intrusive_ptr<Proc::IEncoder> const encoder = boost::dynamic_pointer_cast<Proc::IEncoder>(
        creator->Create(input, settings, std::make_shared<Core::ComputingResourceManager>(4),
                        Proc::CreateEffectFactory(), nullptr));
    ASSERT_TRUE(encoder);
    auto const format = encoder->GetFormatCodec();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->GetCodecID(), c.codec);
    EXPECT_TRUE(format->GetGlobalHeaderFlag());
    ASSERT_TRUE(format->GetPrivateData());
    std::vector<std::uint8_t> const header(format->GetPrivateData()->GetData(),
                                           format->GetPrivateData()->GetData() + format->GetPrivateData()->GetSize());
    ASSERT_FALSE(header.empty());

    std::vector<std::vector<std::uint8_t>> packets;
    while (auto const packet = encoder->GetNextData()) {
        ASSERT_LT(packets.size(), frames.size());
        EXPECT_EQ(packet->GetTimestamp(), frames[packets.size()]->GetTimestamp()) << "packet " << packets.size();
        auto const blob = packet->GetBlob();
        packets.emplace_back(blob->GetData(), blob->GetData() + blob->GetSize());
    }
    ASSERT_EQ(packets.size(), frames.size());
    using Proc::Codec::MediaFoundation::Testing::SplitParameterSets;
    EXPECT_EQ(SplitParameterSets(c.codec, packets[0]).first, header);

    std::filesystem::create_directories("video");
    std::vector<std::uint8_t> stream = header;
    for (auto const& packet : packets) {
        std::vector<std::uint8_t> const rest = SplitParameterSets(c.codec, packet).second;
        stream.insert(stream.end(), rest.begin(), rest.end());
    }
    Write(std::filesystem::path("video") / (std::string(c.name) + "." + c.codec), stream);
    std::vector<std::uint8_t> pictures;
    for (auto const& frame : frames)
        for (int p = 0; p < 3; ++p) {
            int const width = p ? kVideoWidth / 2 : kVideoWidth, height = p ? kVideoHeight / 2 : kVideoHeight;
            for (int y = 0; y < height; ++y) {
                std::uint8_t const* row = frame->GetData(p) + y * frame->GetLineSize(p);
                pictures.insert(pictures.end(), row, row + width);
            }
        }
    Write(std::filesystem::path("video") / (std::string(c.name) + ".yuv"), pictures);
}

INSTANTIATE_TEST_SUITE_P(Transforms, PluginVideoEncoders,
                         testing::Values(VideoCase{"H264Sync", "h264", false}, VideoCase{"H264Async", "h264", true},
                                         VideoCase{"HevcSync", "hevc", false}, VideoCase{"HevcAsync", "hevc", true}),
                         testing::PrintToStringParamName());

} // namespace
