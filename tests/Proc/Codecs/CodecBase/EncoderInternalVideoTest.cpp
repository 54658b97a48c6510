/*
 * Checks the rules the video encoder base applies around the virtual OpenImpl and EncodeImpl of a
 * concrete encoder. TestEncoder records what reaches those two methods, so each test can see what
 * the base decided before handing over. Construction validates the colour space, Open settles the
 * bitrate mode before OpenImpl and the flags after it, and Encode compares the frame's colour
 * space first. The CPU tests follow a request from its amount, through the resource manager, to
 * the number of locked threads. Most rules are written as tables whose rows include the boundary
 * and the near miss.
 */
#include "Proc/Codecs/CodecBase/EncoderInternalVideo.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/FormatFactory.h>
#include <Processing/DataFactory.h>
#include <Processing/DataPacketFF.h>
#include <Processing/ImplNames.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
using Orvane::Proc::Codec::EncoderInternalVideo;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string DescriptionOf(boost::exception const& e) {
    // get_error_info returns null when the exception carries no description; the placeholder then
    // makes the comparison fail readably.
    std::string const* description = boost::get_error_info<DescriptionInfo>(e);
    return description ? *description : std::string("<no description>");
}

// Runs f and returns the description of the EncoderException it throws, or
// nothing when it does not throw.
template <class F>
std::optional<std::string> EncoderFailure(F&& f) {
    // Only EncoderException becomes a value. Another exception type escapes and fails the test, so
    // std::invalid_argument is checked with EXPECT_THROW instead.
    try {
        f();
    } catch (EncoderException const& e) {
        return DescriptionOf(e);
    }
    return std::nullopt;
}

// The smallest concrete encoder: records what the base hands it.
class TestEncoder final : public EncoderInternalVideo {
public:
    // The manager and the busy resource default to null, so tests that don't deal with resources
    // can leave them out. The implementation name is a parameter because the approved-VBR rule
    // depends on it.
    TestEncoder(boost::intrusive_ptr<Conf::IFormatCodecVideo const> const& format,
                std::shared_ptr<Core::ComputingResourceManager> const& manager = nullptr,
                BusyResourcePtr const& busy = nullptr, std::string implName = ImplNames::MEDIA_FOUNDATION)
        : EncoderInternalVideo(format, manager, busy), m_implName(std::move(implName)) {}

    bool SupportsAnalyzePass() override { return false; }
    SettingsDataBridgeVideo const& GetDataBridgeSettings() override { return m_bridgeSettings; }
    void Seek(std::int64_t, IStream::SeekArgument const&) override {}
    void Close() override {}
    std::string GetImplName() override { return m_implName; }

    using EncoderInternalVideo::GetCPURequest;
    using EncoderInternalVideo::GetLockedCPUResources;
    using EncoderInternalVideo::LockResources;

    int openCalls = 0;
    // A copy taken inside OpenImpl. The format read after Open couldn't show whether the mode was
    // settled before or after that call.
    std::string bitrateModeAtOpen;
    bool failOpen = false;
    // Raw pointers, compared by address only. A null frame is recorded as a null entry, so it
    // still counts as one call.
    std::vector<IDataVideo const*> encodedFrames;

protected:
    void OpenImpl() override {
        // Counted before the possible throw, so a failed open shows up as one call as well.
        ++openCalls;
        bitrateModeAtOpen = m_format->GetBitrateMode();
        if (failOpen)
            ThrowWithCallStack(EncoderException, "open failed");
    }

    boost::intrusive_ptr<IDataPacket> EncodeImpl(boost::intrusive_ptr<IDataVideo> const& frame) override {
        encodedFrames.push_back(frame.get());
        return DataPacketFF::Create("x", 1, MediaType::Video);
    }

private:
    std::string m_implName;
    SettingsDataBridgeVideo m_bridgeSettings;
};

// The default is a fully specified colour space, because the constructor refuses others. Tests
// about other rules thus get past that check.
boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeFormat(Conf::ColorSpace colorSpace = Conf::ColorSpaceBT709) {
    auto format = Conf::CreateFormatCodecVideo();
    format->SetCodecID(Conf::IFormatCodecVideo::CODEC_ID_H264);
    format->SetColorSpace(colorSpace);
    format->SetFrameInfo({1920, 1080, PIX_FMT_YUV420P});
    return format;
}

// ---------------------------------------------------------------------------
// Colour space

struct ConstructionCase {
    char const* name;
    Conf::ColorSpace colorSpace;
    bool accepted;
};

class ColorSpaceConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(ColorSpaceConstruction, AcceptsOnlyFullyValidColorSpaces) {
    ConstructionCase const& c = GetParam();
    auto manager = std::make_shared<Core::ComputingResourceManager>(8);
    auto busy = Core::MakeBusyResource({{Core::IComputingResource::CPU, 4, false}});
    auto format = MakeFormat(c.colorSpace);
    // Both counts are taken before construction, as the baseline for what a refused or accepted
    // encoder keeps.
    unsigned const formatRefs = format->GetRefCount();
    unsigned const busyRefs = busy->GetRefCount();

    // An optional lets the construction run inside EncoderFailure while the encoder outlives the
    // lambda. If the constructor throws, emplace leaves it empty.
    std::optional<TestEncoder> encoder;
    auto failure = EncoderFailure([&] { encoder.emplace(format, manager, busy); });
    if (c.accepted) {
        EXPECT_FALSE(failure);
        ASSERT_TRUE(encoder);
        EXPECT_EQ(encoder->GetColorSpace(), c.colorSpace);
        EXPECT_TRUE(encoder->IsValidColorSpace());
    } else {
        EXPECT_EQ(failure, "Encoder color space not specified");
        // A refused construction keeps no reference to what it was given.
        EXPECT_EQ(busy->GetRefCount(), busyRefs);
        EXPECT_EQ(manager.use_count(), 1);
    }
    // Holds for accepted encoders too: they clone the format and keep no reference to the caller's
    // object.
    EXPECT_EQ(format->GetRefCount(), formatRefs);
}

// One unspecified component out of three is enough for a refusal. The last rows before
// AllUnspecified use numbers that are not accepted values, 3 for the primaries and -1 for the
// matrix, so comparing with the unspecified constant alone would not pass them.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorSpaceConstruction,
    ::testing::Values(
        ConstructionCase{"BT709", Conf::ColorSpaceBT709, true},
        ConstructionCase{"BT601", Conf::ColorSpaceBT601, true},
        ConstructionCase{"HDR10", {Conf::COLOR_PRIMARIES_BT2020, Conf::TRANSFER_SMPTE2084, Conf::YCBCR_MATRIX_BT2020_NCL}, true},
        ConstructionCase{"RGB", {Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_IEC61966_2_1, Conf::YCBCR_MATRIX_RGB}, true},
        ConstructionCase{"UnspecifiedPrimaries", {Conf::COLOR_PRIMARIES_UNSPECIFIED, Conf::TRANSFER_BT709, Conf::YCBCR_MATRIX_BT709}, false},
        ConstructionCase{"UnspecifiedTransfer", {Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_UNSPECIFIED, Conf::YCBCR_MATRIX_BT709}, false},
        ConstructionCase{"UnspecifiedMatrix", {Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_BT709, Conf::YCBCR_MATRIX_UNSPECIFIED}, false},
        ConstructionCase{"ReservedPrimaries", {static_cast<Conf::ColorPrimaries>(3), Conf::TRANSFER_BT709, Conf::YCBCR_MATRIX_BT709}, false},
        ConstructionCase{"OutOfRangeMatrix", {Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_BT709, static_cast<Conf::YCbCrMatrix>(-1)}, false},
        ConstructionCase{"AllUnspecified", Conf::ColorSpace{}, false}),
    [](auto const& info) { return std::string(info.param.name); });

struct FrameCase {
    char const* name;
    // Tells a null frame from a frame whose colour space is all unspecified; the two have opposite
    // outcomes in the table.
    std::optional<Conf::ColorSpace> frame;  // nothing: a null frame
    bool encoded;
};

class FrameColorSpace : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameColorSpace, OnlyMatchingOrNullFramesReachEncodeImpl) {
    FrameCase const& c = GetParam();
    TestEncoder encoder(MakeFormat(Conf::ColorSpaceBT709));
    boost::intrusive_ptr<IDataVideo> frame;
    if (c.frame)
        frame = CreateDataVideo({64, 48, PIX_FMT_YUV420P}, *c.frame);

    boost::intrusive_ptr<IDataPacket> packet;
    // The packet is assigned inside the lambda, so it stays null when Encode throws.
    auto failure = EncoderFailure([&] { packet = encoder.Encode(frame); });
    if (c.encoded) {
        EXPECT_FALSE(failure);
        // The very same pointer must arrive, exactly once. For the Null row this is a list with
        // one null element.
        EXPECT_THAT(encoder.encodedFrames, ElementsAre(frame.get()));
        EXPECT_TRUE(packet);
    } else {
        EXPECT_EQ(failure, "The frame color space does not match the encoder color space");
        // The mismatch has to be found before EncodeImpl runs, not reported after the frame was
        // encoded.
        EXPECT_THAT(encoder.encodedFrames, IsEmpty());
    }
}

// Each row changes one component, so a comparison that leaves one out fails under its name. Null
// passes as there is no colour space to compare, while UnspecifiedFrame has one and it differs
// from BT.709.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameColorSpace,
    ::testing::Values(
        FrameCase{"Same", Conf::ColorSpaceBT709, true},
        FrameCase{"Null", std::nullopt, true},
        FrameCase{"PrimariesDiffer", Conf::ColorSpace{Conf::COLOR_PRIMARIES_BT2020, Conf::TRANSFER_BT709, Conf::YCBCR_MATRIX_BT709}, false},
        FrameCase{"TransferDiffers", Conf::ColorSpace{Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_SMPTE170M, Conf::YCBCR_MATRIX_BT709}, false},
        FrameCase{"MatrixDiffers", Conf::ColorSpace{Conf::COLOR_PRIMARIES_BT709, Conf::TRANSFER_BT709, Conf::YCBCR_MATRIX_SMPTE170M}, false},
        FrameCase{"UnspecifiedFrame", Conf::ColorSpace{}, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EncoderInternalVideo, WorksOnItsOwnCloneOfTheFormat) {
    auto format = MakeFormat();
    format->SetBitrateMode(Conf::IFormatCodec::TAG_BITRATE_MODE_VBR);
    TestEncoder encoder(format);
    ASSERT_NE(encoder.GetFormat().get(), format.get());

    // Each object is changed after construction and the other one is read, so sharing would be
    // noticed in both directions.
    format->SetColorSpace(Conf::ColorSpaceBT601);
    encoder.GetFormat()->SetBitrateMode(Conf::IFormatCodec::TAG_BITRATE_MODE_CBR);
    EXPECT_EQ(encoder.GetFormat()->GetColorSpace(), Conf::ColorSpaceBT709);
    EXPECT_EQ(format->GetBitrateMode(), Conf::IFormatCodec::TAG_BITRATE_MODE_VBR);
}

TEST(EncoderInternalVideo, RefusesANullFormat) {
    EXPECT_THROW(TestEncoder(nullptr), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Approved-VBR rule and the flags set after opening

struct VbrCase {
    char const* name;
    // Three states, because an absent option and an explicit false are separate inputs, though
    // both leave the mode alone.
    std::optional<bool> approvedOnly;  // nothing: the option is absent
    std::string mode;
    std::string implName;
    std::string expectedMode;
};

class ApprovedVbr : public ::testing::TestWithParam<VbrCase> {};

TEST_P(ApprovedVbr, DecidesTheBitrateModeBeforeOpening) {
    VbrCase const& c = GetParam();
    auto format = MakeFormat();
    format->SetBitrateMode(c.mode);
    if (c.approvedOnly) {
        // Works on a local copy of the options, which takes effect only when it is set on the
        // format again. This must happen before the encoder clones the format.
        Core::Property options = format->GetOptionsEncode();
        options.SetChild(Conf::IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY, *c.approvedOnly);
        format->SetOptionsEncode(options);
    }
    TestEncoder encoder(format, nullptr, nullptr, c.implName);
    encoder.Open();
    // The first check shows the mode OpenImpl saw, the second that it is still in place after
    // Open.
    EXPECT_EQ(encoder.bitrateModeAtOpen, c.expectedMode);
    EXPECT_EQ(encoder.GetFormat()->GetBitrateMode(), c.expectedMode);
    EXPECT_EQ(format->GetBitrateMode(), c.mode) << "the caller's format is not touched";
}

// Short names that keep the rows of the table below readable.
std::string const VBR = Conf::IFormatCodec::TAG_BITRATE_MODE_VBR;
std::string const CBR = Conf::IFormatCodec::TAG_BITRATE_MODE_CBR;
std::string const CQ = Conf::IFormatCodec::TAG_BITRATE_MODE_CQ;
std::string const MF = ImplNames::MEDIA_FOUNDATION;

// The mode changes only if the option is true, the mode is exactly the VBR tag and the
// implementation is not one of the six that keep VBR. With MF all three hold and VBR becomes CBR.
// "ffmpeg" in lower case is not ImplNames::FFMPEG, so it falls back too, while the mode "vbr" is
// not the tag and stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, ApprovedVbr,
    ::testing::Values(
        VbrCase{"OptionAbsent", std::nullopt, VBR, MF, VBR},
        VbrCase{"OptionFalse", false, VBR, MF, VBR},
        VbrCase{"CbrStays", true, CBR, MF, CBR},
        VbrCase{"ConstantQualityStays", true, CQ, MF, CQ},
        VbrCase{"MediaFoundationFallsBackToCbr", true, VBR, MF, CBR},
        VbrCase{"DefaultImplFallsBackToCbr", true, VBR, ImplNames::DEFAULT, CBR},
        VbrCase{"NamesCompareExactly", true, VBR, "ffmpeg", CBR},
        VbrCase{"ModeComparesExactly", true, "vbr", MF, "vbr"},
        VbrCase{"FFmpeg", true, VBR, ImplNames::FFMPEG, VBR},
        VbrCase{"QSV", true, VBR, ImplNames::QSV, VBR},
        VbrCase{"NVENC", true, VBR, ImplNames::NVENC, VBR},
        VbrCase{"VideoToolbox", true, VBR, ImplNames::VIDEO_TOOLBOX_HW, VBR},
        VbrCase{"AMF", true, VBR, ImplNames::AMF, VBR},
        VbrCase{"DirectX", true, VBR, ImplNames::DIRECTX, VBR}),
    [](auto const& info) { return std::string(info.param.name); });

struct FlagsCase {
    std::string codecId;
    bool globalHeaderBefore;
    bool imageBefore;
    bool expectedGlobalHeader;
};

class FlagsAfterOpen : public ::testing::TestWithParam<FlagsCase> {};

// The values set before opening are mostly the opposite of the expected ones, so a flag that Open
// leaves alone is noticed.
TEST_P(FlagsAfterOpen, FollowTheCodecAndClearTheImageFlag) {
    FlagsCase const& c = GetParam();
    auto format = MakeFormat();
    format->SetCodecID(c.codecId);
    format->SetGlobalHeaderFlag(c.globalHeaderBefore);
    format->SetImageFlag(c.imageBefore);
    TestEncoder encoder(format);
    encoder.Open();
    EXPECT_EQ(encoder.openCalls, 1);
    EXPECT_EQ(encoder.GetFormat()->GetGlobalHeaderFlag(), c.expectedGlobalHeader);
    EXPECT_FALSE(encoder.GetFormat()->GetImageFlag());
}

// H.264 and H.265 turn the global header on from false; MPEG-2 and MJPEG turn it off from true.
// The codec decides, not the earlier value.
INSTANTIATE_TEST_SUITE_P(Table, FlagsAfterOpen,
                         ::testing::Values(FlagsCase{Conf::IFormatCodecVideo::CODEC_ID_H264, false, true, true},
                                           FlagsCase{Conf::IFormatCodecVideo::CODEC_ID_H265, false, false, true},
                                           FlagsCase{Conf::IFormatCodecVideo::CODEC_ID_MPEG2, true, true, false},
                                           FlagsCase{Conf::IFormatCodecVideo::CODEC_ID_MJPEG, true, false, false}));

TEST(EncoderInternalVideo, OpenImplFailurePassesThroughUnchanged) {
    auto format = MakeFormat();
    // Set in advance so that clearing it would be visible: a successful Open ends with this flag
    // false.
    format->SetImageFlag(true);
    TestEncoder encoder(format);
    encoder.failOpen = true;
    EXPECT_EQ(EncoderFailure([&] { encoder.Open(); }), "open failed");
    EXPECT_EQ(encoder.openCalls, 1);
    EXPECT_TRUE(encoder.GetFormat()->GetImageFlag()) << "the flags are set only after a successful open";
}

// ---------------------------------------------------------------------------
// CPU request and lock

struct SizeCase {
    // The amount is the expected request, not a thread count: a negative number is resolved
    // against the cores of the manager, as ResourceLock shows.
    std::uint32_t width;
    std::uint32_t height;
    std::int64_t amount;
};

class CpuRequest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CpuRequest, AsksForFewerThreadsAboveTheSizeLimits) {
    SizeCase const& c = GetParam();
    auto format = MakeFormat();
    format->SetFrameInfo({static_cast<std::int32_t>(c.width), static_cast<std::int32_t>(c.height), PIX_FMT_YUV420P});
    TestEncoder encoder(format);
    // The first member of the pair is false in every row; only the amount depends on the frame
    // size.
    EXPECT_EQ(encoder.GetCPURequest(), std::make_pair(false, c.amount)) << c.width << "x" << c.height;
}

// Width and height have separate limits, and the limits themselves still count as small: 3000x2000
// gives -2, while 3001x2000 and 3000x2001 give -3. The pixel count plays no part, since 3001x1
// gives -3 as well. A size of 0x0 is accepted and gives -2.
INSTANTIATE_TEST_SUITE_P(Table, CpuRequest,
                         ::testing::Values(SizeCase{3000, 2000, -2}, SizeCase{1920, 1080, -2}, SizeCase{0, 0, -2},
                                           SizeCase{3001, 1, -3}, SizeCase{1, 2001, -3}, SizeCase{3000, 2001, -3},
                                           SizeCase{3001, 2000, -3}, SizeCase{7680, 4320, -3}));

Core::Request CpuRequestOf(std::int64_t amount) { return {Core::IComputingResource::CPU, amount, false}; }

// The held list has three levels: no busy resource at all, one with an empty list, and one with
// entries. An empty one still counts as held.
struct LockCase {
    char const* name;
    bool withManager;
    bool managerRefuses;
    std::optional<std::vector<Core::Request>> heldAtConstruction;  // nothing: no busy resource
    std::size_t expectedTakes;
    std::optional<std::int64_t> expectedCpu;  // nothing: "No resources were locked"
};

class ResourceLock : public ::testing::TestWithParam<LockCase> {};

// Makes both kinds of request in turn, a single one and a list, so that the number recorded by the
// manager shows whether the second was still asked.
TEST_P(ResourceLock, AsksOnlyWhileNothingIsHeld) {
    LockCase const& c = GetParam();
    auto manager = c.withManager ? std::make_shared<Core::ComputingResourceManager>(8) : nullptr;
    if (manager)
        manager->SetRefuse(c.managerRefuses);
    EncoderInternalVideo::BusyResourcePtr held;
    if (c.heldAtConstruction)
        held = Core::MakeBusyResource(*c.heldAtConstruction);

    TestEncoder encoder(MakeFormat(), manager, held);
    // With a granting manager this call obtains the resource and the list request below is not
    // passed on. After a refusal both reach the manager, which gives 2 recorded requests.
    encoder.LockResources(CpuRequestOf(-2));
    encoder.LockResources(std::vector<Core::Request>{CpuRequestOf(-3), {"GPU", 1, true}});

    if (manager) {
        EXPECT_EQ(manager->GetRecordedRequests().size(), c.expectedTakes);
    }
    if (held) {
        // The same object must remain, so resources passed to the constructor are neither replaced
        // nor added to by the two calls.
        EXPECT_EQ(encoder.GetBusyResource(), held) << "resources the host locked stay";
    }

    // No row expects -1, so a value that was never assigned can't pass for a result.
    std::int64_t cpu = -1;
    auto failure = EncoderFailure([&] { cpu = encoder.GetLockedCPUResources(); });
    if (c.expectedCpu) {
        EXPECT_FALSE(failure);
        EXPECT_EQ(cpu, *c.expectedCpu);
    } else {
        EXPECT_EQ(failure, "No resources were locked");
        // The failure is about nothing being held. A held resource without a CPU entry is a
        // different case and gives 0 without throwing.
        EXPECT_FALSE(encoder.GetBusyResource());
    }
}

// The CPU amount is that of the first entry named exactly "CPU": in FirstCpuEntryCounts the GPU
// entry is passed over and 5 is returned, not 2 or the sum 7. An entry named "cpu" doesn't match
// and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ResourceLock,
    ::testing::Values(
        // -2 on 8 cores resolves to 7; the second call asks nothing more.
        LockCase{"ManagerGrants", true, false, std::nullopt, 1, 7},
        // A refused request leaves nothing held, so the list is asked for too.
        LockCase{"ManagerRefuses", true, true, std::nullopt, 2, std::nullopt},
        LockCase{"NoManager", false, false, std::nullopt, 0, std::nullopt},
        LockCase{"HeldWithCpu", true, false, std::vector<Core::Request>{CpuRequestOf(6)}, 0, 6},
        LockCase{"HeldWithoutCpu", true, false, std::vector<Core::Request>{{"GPU", 2, false}}, 0, 0},
        LockCase{"HeldEmpty", true, false, std::vector<Core::Request>{}, 0, 0},
        LockCase{"CpuNameComparesExactly", true, false, std::vector<Core::Request>{{"cpu", 3, false}}, 0, 0},
        LockCase{"FirstCpuEntryCounts", false, false,
                 std::vector<Core::Request>{{"GPU", 1, false}, CpuRequestOf(5), CpuRequestOf(2)}, 0, 5}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EncoderInternalVideo, ListRequestIsPassedWholeAndHeldUntilDestruction) {
    auto manager = std::make_shared<Core::ComputingResourceManager>(8);
    // The CPU entry comes second, so the count of 3 below can only come from searching the list by
    // name.
    std::vector<Core::Request> const requests{{"GPU", 1, true}, CpuRequestOf(3)};
    {
        TestEncoder encoder(MakeFormat(), manager);
        encoder.LockResources(requests);
        // The manager recorded one call holding the whole list, not one call for each entry.
        EXPECT_THAT(manager->GetRecordedRequests(), ElementsAre(requests));
        EXPECT_EQ(encoder.GetLockedCPUResources(), 3);
        EXPECT_EQ(manager->GetCpuInUse(), 3);
        // The local pointer and the encoder's own make the two references. The local one is
        // declared after the encoder and so is released first, leaving the encoder with the last
        // one.
        auto busy = encoder.GetBusyResource();
        EXPECT_EQ(busy->GetRefCount(), 2u) << "GetBusyResource hands out a new reference";
    }
    // The amount goes back to the manager when the encoder is destroyed, without a separate unlock
    // call.
    EXPECT_EQ(manager->GetCpuInUse(), 0);
}

// ---------------------------------------------------------------------------
// Interface defaults

TEST(EncoderInternalVideo, DefaultsOfTheInterface) {
    TestEncoder encoder(MakeFormat());
    // The base refuses the call whatever the arguments are: switching two-pass off with an empty
    // name fails in the same way as switching it on.
    EXPECT_EQ(EncoderFailure([&] { encoder.SetTwoPassSettings(true, "stats.log"); }),
              "This encoder doesn't support analyze pass");
    EXPECT_EQ(EncoderFailure([&] { encoder.SetTwoPassSettings(false, ""); }),
              "This encoder doesn't support analyze pass");
    EXPECT_EQ(encoder.GetExtraInfo(), "");

    // The property starts with one child, so the comparison would catch an entry being removed or
    // changed as well as one being added.
    Core::Property statistics("Statistics");
    statistics.SetChild("m_outputSize", std::int64_t{42});
    Core::Property const before = statistics;
    encoder.AddStatistic(statistics);
    EXPECT_EQ(statistics, before);
}

} // namespace
