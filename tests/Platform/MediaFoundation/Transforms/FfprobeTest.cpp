// The transforms' streams as ffprobe sees them: written to files under the
// build tree (Annex B for video, ADTS-framed for AAC) and counted frame by
// frame by the command-line tool.

#include "MFTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

using namespace TransformTests;

namespace {

// Returns what the shell command prints to stdout, or an empty string when the pipe can't be
// opened. The exit status from pclose is dropped, so callers judge a run by its text alone.
std::string Run(std::string const& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    // fgets stores at most 511 characters plus the terminator. A longer line arrives in pieces,
    // which the appends join again.
    std::array<char, 512> buf{};
    while (fgets(buf.data(), int(buf.size()), pipe) != nullptr)
        out += buf.data();
    pclose(pipe);
    return out;
}

// With ffprobe missing, the shell's complaint goes to /dev/null and the output stays empty, so the
// search fails and the tests skip instead of failing.
bool HaveFfprobe() { return Run("ffprobe -version 2>/dev/null").find("ffprobe version") != std::string::npos; }

// Writes the packets back to back. Video passes no header function, since its start codes already
// delimit the units; AAC passes one, which is called per packet with that payload's size and the
// untouched ctx.
void Write(std::string const& path, std::vector<OutputPacket> const& packets,
           std::vector<uint8_t> (*header)(size_t, void const*) = nullptr, void const* ctx = nullptr) {
    // Opening truncates, so nothing from an earlier run or case survives. The stream closes on
    // return, which puts the bytes in the file before Probe starts another process on it.
    std::ofstream f(path, std::ios::binary);
    for (auto const& p : packets) {
        if (header != nullptr) {
            std::vector<uint8_t> const h = header(p.data.size(), ctx);
            f.write(reinterpret_cast<char const*>(h.data()), std::streamsize(h.size()));
        }
        f.write(reinterpret_cast<char const*>(p.data.data()), std::streamsize(p.data.size()));
    }
}

// "key=value" lines of one ffprobe section, in order.
std::string Probe(std::string const& path, std::string const& what) {
    // -count_frames makes ffprobe decode the stream to fill nb_read_frames. Its error messages are
    // folded into the returned text, so they show up in failure output and upset the exact
    // comparisons.
    return Run("ffprobe -v error -count_frames -select_streams 0 -show_entries " + what +
               " -of default=noprint_wrappers=1 '" + path + "' 2>&1");
}

// name goes into the test name and the output file name, which keeps the two codecs' files apart.
// codecName is the spelling ffprobe reports.
struct VideoCase {
    VideoCodec codec;
    CLSID const* clsid;
    char const* name;
    char const* codecName;
};

class FfprobeVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(FfprobeVideo, CountsEveryFrame) {
    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    VideoCase const c = GetParam();
    ComPtr<IMFTransform> t = CreateTransform(*c.clsid);
    // The final 8 is the key frame spacing checked at the end; 24 frames at that spacing put key
    // frames at 0, 8 and 16.
    ASSERT_EQ(t->SetOutputType(0, VideoOutputType(c.codec, 352, 288, 25, 1, 800000, 8).Get(), 0), S_OK);
    ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, 352, 288).Get(), 0), S_OK);
    std::vector<OutputPacket> out;
    for (int i = 0; i < 24; ++i) {
        std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, 352, 288, i);
        // Times are in 100 ns units: 400000 is 40 ms, one frame at 25 frames per second.
        ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), i * 400000, 400000).Get(), 0), S_OK);
        // Output is collected after each input, because a transform may refuse further input while
        // it still has output waiting.
        ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    }
    // What x265 still holds for its frame threads.
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    std::string const path = std::string(TRANSFORM_TEST_OUTPUT_DIR) + "/probe_" + c.name + ".bin";
    Write(path, out);
    std::string const report = Probe(path, "stream=codec_name,width,height,nb_read_frames");
    EXPECT_NE(report.find(std::string("codec_name=") + c.codecName), std::string::npos) << report;
    EXPECT_NE(report.find("width=352"), std::string::npos) << report;
    EXPECT_NE(report.find("height=288"), std::string::npos) << report;
    EXPECT_NE(report.find("nb_read_frames=24"), std::string::npos) << report;
    // Key frames every 8 frames, as asked.
    std::string const keys = Probe(path, "frame=key_frame");
    std::istringstream lines(keys);
    std::string line;
    int index = 0, mismatches = 0;
    // Each line stands for one frame, so a stray error line raises index above 24. A mismatch
    // counts both ways: a missing key frame at 8 and an unexpected one at 9 add one each.
    for (; std::getline(lines, line); ++index)
        mismatches += (line == "key_frame=1") != (index % 8 == 0);
    EXPECT_EQ(index, 24) << keys;
    EXPECT_EQ(mismatches, 0) << keys;
}

// The colour description, nominal range and pixel aspect ratio of the output
// type reach the stream's VUI, where a decoder reads them; without them the
// stream says nothing about colour.
TEST_P(FfprobeVideo, ReadsTheOutputTypesColourAndAspect) {
    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        char const* what;
        UINT32 primaries, transfer, matrix, range; // 0: attribute not set
        UINT32 parNum, parDen;                     // 0: attribute not set
        char const* sar;                           // what ffprobe reads back
        char const* colourRange;                   // nullptr: the encoder's own default
        char const* primariesName;
        char const* transferName;
        char const* matrixName;
    };
    // The last row sets values that have no counterpart in the stream and expects the same answer
    // as setting nothing. Its ratio of 0 to 9 is really set, as the denominator is nonzero, yet
    // must read back as N/A. The PQ row sets no range but still expects "tv" from both codecs.
    Case const cases[] = {
        {"HD", MFVideoPrimaries_BT709, MFVideoTransFunc_709, MFVideoTransferMatrix_BT709, MFNominalRange_16_235, 1, 1,
         "1:1", "tv", "bt709", "bt709", "bt709"},
        {"SD anamorphic, full range", MFVideoPrimaries_SMPTE170M, MFVideoTransFunc_709, MFVideoTransferMatrix_BT601,
         MFNominalRange_0_255, 64, 45, "64:45", "pc", "smpte170m", "bt709", "smpte170m"},
        {"PQ", MFVideoPrimaries_BT2020, MFVideoTransFunc_2084, MFVideoTransferMatrix_BT2020_10, 0, 0, 0, "N/A", "tv",
         "bt2020", "smpte2084", "bt2020nc"},
        {"nothing said", 0, 0, 0, 0, 0, 0, "N/A", nullptr, "unknown", "unknown", "unknown"},
        {"values without a code point", MFVideoPrimaries_ACES, MFVideoTransFunc_18, 77, MFNominalRange_48_208, 0, 9,
         "N/A", nullptr, "unknown", "unknown", "unknown"},
    };
    VideoCase const c = GetParam();
    for (Case const& k : cases) {
        SCOPED_TRACE(k.what);
        ComPtr<IMFMediaType> output = VideoOutputType(c.codec, 352, 288);
        std::pair<GUID const*, UINT32> const items[] = {{&MF_MT_VIDEO_PRIMARIES, k.primaries},
                                                        {&MF_MT_TRANSFER_FUNCTION, k.transfer},
                                                        {&MF_MT_YUV_MATRIX, k.matrix},
                                                        {&MF_MT_VIDEO_NOMINAL_RANGE, k.range}};
        // Zero marks an attribute to leave off the type altogether, which is a different input
        // from an attribute present with value 0.
        for (auto const& [key, value] : items) {
            if (value != 0) {
                ASSERT_EQ(output->SetUINT32(*key, value), S_OK);
            }
        }
        if (k.parDen != 0) {
            ASSERT_EQ(MFSetAttributeRatio(output.Get(), MF_MT_PIXEL_ASPECT_RATIO, k.parNum, k.parDen), S_OK);
        }
        ComPtr<IMFTransform> t = CreateTransform(*c.clsid);
        ASSERT_EQ(t->SetOutputType(0, output.Get(), 0), S_OK);
        ASSERT_EQ(t->SetInputType(0, VideoInputType(MFVideoFormat_NV12, 352, 288).Get(), 0), S_OK);
        std::vector<OutputPacket> out;
        for (int i = 0; i < 2; ++i) {
            std::vector<uint8_t> const pic = MakePattern(PictureLayout::NV12, 352, 288, i);
            ASSERT_EQ(t->ProcessInput(0, MakeSample(pic.data(), pic.size(), i * kFrame, kFrame).Get(), 0), S_OK);
            ASSERT_EQ(PullSync(t.Get(), out), S_OK);
        }
        // What x265 still holds for its frame threads.
        ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
        ASSERT_EQ(PullSync(t.Get(), out), S_OK);
        ASSERT_EQ(out.size(), 2u);
        // The name depends on the codec but not on the case, so each case overwrites the file
        // before it and the last one's stays on disk.
        std::string const path = std::string(TRANSFORM_TEST_OUTPUT_DIR) + "/probe_colour_" + c.name + ".bin";
        Write(path, out);
        // Without a range x264 leaves the VUI's video signal type out, x265
        // writes it with limited range.
        std::string const range = k.colourRange ? k.colourRange : c.codec == VideoCodec::HEVC ? "tv" : "unknown";
        // The whole text is compared, so order and line ends count, and an extra message fails the
        // check. ffprobe reports the matrix as color_space. For the HD row the text starts
        // "sample_aspect_ratio=1:1", "color_range=tv", "color_space=bt709".
        EXPECT_EQ(Probe(path, "stream=sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries"),
                  std::string("sample_aspect_ratio=") + k.sar + "\ncolor_range=" + range + "\ncolor_space=" +
                      k.matrixName + "\ncolor_transfer=" + k.transferName + "\ncolor_primaries=" +
                      k.primariesName + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfprobeVideo,
                         ::testing::Values(VideoCase{VideoCodec::H264, &MFStandIn::CLSID_StandInH264EncoderMFT, "H264", "h264"},
                                           VideoCase{VideoCodec::HEVC, &MFStandIn::CLSID_StandInHEVCEncoderMFT, "HEVC", "hevc"}),
                         [](auto const& info) { return std::string(info.param.name); });

// ADTS header (ISO/IEC 13818-7) built from the AudioSpecificConfig the
// transform puts in MF_MT_USER_DATA, so ffprobe reads what the type announces.
std::vector<uint8_t> AdtsHeader(size_t payload, void const* ascBytes) {
    // Two config bytes are read: 5 bits of object type, 4 of sample rate index, 4 of channel
    // configuration. For LC, 44100 Hz and 6 channels they are 0x12 0x30, giving type 2, index 4
    // and channels 6.
    auto const* asc = static_cast<uint8_t const*>(ascBytes);
    // ADTS stores the object type less one, so LC, type 2, becomes 1.
    int const profile = (asc[0] >> 3) - 1;
    int const index = ((asc[0] & 7) << 1) | (asc[1] >> 7);
    int const channels = (asc[1] >> 3) & 15;
    // The length field counts the 7 header bytes too and has 13 bits, so a payload may be at most
    // 8184 bytes; a larger one would spill into the channel bits.
    size_t const length = payload + 7;
    // 0xF1 ends the sync word and says that no CRC follows, hence 7 bytes. With the values above
    // the third byte is 0x51. A 500-byte payload has length 507, split over the next three bytes
    // as 0x80, 0x3F and 0x7F.
    return {0xFF, 0xF1, uint8_t((profile << 6) | (index << 2) | (channels >> 2)),
            uint8_t(((channels & 3) << 6) | (length >> 11)), uint8_t((length >> 3) & 0xFF),
            uint8_t(((length & 7) << 5) | 0x1F), 0xFC};
}

TEST(FfprobeAac, ReadsTheAnnouncedFormat) {
    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    ComPtr<IMFTransform> t = CreateTransform(MFStandIn::CLSID_StandInAACEncoderMFT);
    ASSERT_EQ(t->SetInputType(0, PcmType(44100, 6).Get(), 0), S_OK);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(t->GetOutputAvailableType(0, 3, type.ReleaseAndGetAddressOf()), S_OK); // 24000 bytes per second
    ASSERT_EQ(t->SetOutputType(0, type.Get(), 0), S_OK);
    // Two seconds of sound, handed over below in a single sample; the size there is doubled
    // because it is in bytes and the samples are 16-bit.
    std::vector<int16_t> const pcm = MakeTone(44100, 6, 44100 * 2);
    ASSERT_EQ(t->ProcessInput(0, MakeSample(pcm.data(), pcm.size() * 2, 0, -1).Get(), 0), S_OK);
    std::vector<OutputPacket> out;
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    ASSERT_EQ(t->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0), S_OK);
    ASSERT_EQ(PullSync(t.Get(), out), S_OK);
    UINT8 user[32] = {};
    UINT32 size = 0;
    ASSERT_EQ(type->GetBlob(MF_MT_USER_DATA, user, sizeof user, &size), S_OK);
    // 12 bytes of fixed fields come first, then the two-byte AudioSpecificConfig. The exact size
    // has to hold before user + 12 is passed on as that config.
    ASSERT_EQ(size, 14u);
    std::string const path = std::string(TRANSFORM_TEST_OUTPUT_DIR) + "/probe_aac.adts";
    Write(path, out, AdtsHeader, user + 12);
    std::string const report = Probe(path, "stream=codec_name,profile,sample_rate,channels,nb_read_frames");
    EXPECT_NE(report.find("codec_name=aac"), std::string::npos) << report;
    EXPECT_NE(report.find("profile=LC"), std::string::npos) << report;
    EXPECT_NE(report.find("sample_rate=44100"), std::string::npos) << report;
    EXPECT_NE(report.find("channels=6"), std::string::npos) << report;
    EXPECT_NE(report.find("nb_read_frames=" + std::to_string(out.size())), std::string::npos) << report;
    // The 88200 samples per channel plus 1024 of encoder delay, rounded up to whole 1024-sample
    // frames: 90247 / 1024 gives 88. The check above compares ffprobe with the packets, this one
    // the packets with the input.
    EXPECT_EQ(out.size(), size_t((44100 * 2 + 1024 + 1023) / 1024));
}

} // namespace
