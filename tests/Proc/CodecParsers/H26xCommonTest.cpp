/*
 * Checks the removal of emulation prevention bytes and the VUI fields kept in VUICommon. Removal
 * is compared with hand-written byte strings and, on random zero-heavy data, with a slow model
 * that follows the rules literally. The VUI tests write bits through H26xBitstreamBuilder, flush
 * them into bytes and decode those with a BitsReader, so every expected field starts from known
 * bits; the round trip uses Append as the writer instead. Random data comes from fixed seeds, so a
 * failing round can be repeated.
 */
#include "Proc/CodecParsers/H26xCommon.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;
using Testing::ToHex;

// Takes and returns hex text, so a failing case prints its bytes in the form the table uses.
std::string Rbsp(std::string const& hex) {
    auto const bytes = Hex(hex);
    auto const rbsp = RemoveEmulationPrevention(bytes.data(), bytes.size());
    return ToHex(rbsp.data(), rbsp.size());
}

// The removal exactly as the rules read: find the next 00 00 03 from the
// current position; one that ends the data, or none, ends the work.
std::vector<uint8_t> ModelRemoval(std::vector<uint8_t> const& in) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t match = pos;
        // The bound keeps all three reads inside the data. Without a match the loop ends with
        // fewer than three bytes left, which the test below recognises.
        while (match + 3 <= in.size() && !(in[match] == 0 && in[match + 1] == 0 && in[match + 2] == 3))
            ++match;
        // Either nothing matched or the 03 is the last byte. Both copy the rest unchanged, so 25
        // 00 00 03 keeps its 03.
        if (match + 3 > in.size() || match + 3 == in.size()) {
            out.insert(out.end(), in.begin() + pos, in.end());
            break;
        }
        // A byte of 4 or more after the 03 means the 03 is payload. All four bytes are copied and
        // the search resumes behind them: in 00 00 03 04 00 00 03 03 the first 03 stays and the
        // second goes.
        if (in[match + 3] >= 4) {
            out.insert(out.end(), in.begin() + pos, in.begin() + match + 4);
            pos = match + 4;
        } else {
            // Keeps the two zeros and skips the 03. The search goes on right behind it, so 00 00
            // 03 00 00 03 01 loses both its 03 bytes and gives 00 00 00 00 01.
            out.insert(out.end(), in.begin() + pos, in.begin() + match + 2);
            pos = match + 3;
        }
    }
    return out;
}

TEST(RemoveEmulationPrevention, Cases) {
    std::pair<char const*, char const*> const cases[] = {
        {"00 00 03 01", "00 00 01"},
        {"00 00 03 00 00 03 01", "00 00 00 00 01"},
        {"00 00 03 04", "00 00 03 04"},
        {"25 00 00 03", "25 00 00 03"},
        {"", ""},
        {"00", "00"},
        {"00 00", "00 00"},
        {"00 00 03", "00 00 03"},
        {"00 00 00 03 02", "00 00 00 02"},
        {"00 00 03 04 00 00 03 03", "00 00 03 04 00 00 03"},
        {"00 00 03 03 03", "00 00 03 03"},
        {"00 03 00 00 03 00 00", "00 03 00 00 00 00"},
        {"67 64 00 1F AC 00 00 03 00 10 00 00", "67 64 00 1F AC 00 00 00 10 00 00"},
    };
    for (auto const& [in, out] : cases)
        EXPECT_EQ(Rbsp(in), out) << in;
}

TEST(RemoveEmulationPrevention, AgreesWithTheRulesOnRandomZeroHeavyData) {
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 23, so empty data and data too short for a match occur often.
        std::vector<uint8_t> data(random() % 24);
        for (auto& byte : data) {
            unsigned const pick = random() % 8;
            // Half the bytes are 0 and a quarter are 3, which makes 00 00 03 frequent. One in
            // eight lies between 0 and 4, around the limit that decides whether the 03 stays, and
            // the rest are arbitrary.
            byte = static_cast<uint8_t>(pick < 4 ? 0 : pick < 6 ? 3 : pick == 6 ? random() % 5 : random());
        }
        ASSERT_EQ(RemoveEmulationPrevention(data.data(), data.size()), ModelRemoval(data))
            << ToHex(data.data(), data.size());
    }
}

// Flush comes before the copy because bits of an unfinished byte are not in the buffer yet. The
// reader gets its own vector, since the builder is gone when this returns.
BitsReader ReaderOf(std::function<void(H26xBitstreamBuilder&)> const& write) {
    H26xBitstreamBuilder builder(false);
    write(builder);
    builder.Flush();
    return BitsReader(std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer()));
}

TEST(VUICommon, SampleAspectRatio) {
    struct Case {
        int idc; // -1: no aspect ratio information
        uint16_t width, height;
    };
    // Indices 1, 14 and 16 take their ratio from the table and 255 carries its own. Index 0, the
    // values 17 and 254, and an absent ratio all give 0:1.
    Case const cases[] = {
        {1, 1, 1}, {14, 4, 3}, {16, 2, 1}, {0, 0, 1}, {17, 0, 1}, {254, 0, 1}, {255, 1234, 4321}, {-1, 0, 1},
    };
    for (auto const& c : cases) {
        VUICommon vui{};
        vui.aspect_ratio_idc = 7; // an earlier record's ratio does not survive
        vui.sar_width = 9;
        vui.sar_height = 9;
        auto reader = ReaderOf([&](H26xBitstreamBuilder& b) {
            b.AppendBit(c.idc >= 0);
            if (c.idc >= 0)
                b.AppendU64(static_cast<uint64_t>(c.idc), 8);
            if (c.idc == 255) {
                b.AppendU64(1234, 16);
                b.AppendU64(4321, 16);
            }
            b.AppendU64(0, 4); // no overscan, signal type or chroma location
        });
        vui.Decode(reader);
        EXPECT_EQ(vui.sar_width, c.width) << c.idc;
        EXPECT_EQ(vui.sar_height, c.height) << c.idc;
        // Without ratio information the width and height are reset, but the index keeps its
        // earlier 7.
        EXPECT_EQ(vui.aspect_ratio_idc, c.idc >= 0 ? c.idc : 7) << c.idc;
        // Less than a byte left over shows that Decode read up to the last written byte.
        EXPECT_LT(reader.BitsLeft(), 8u) << c.idc;
    }
}

TEST(VUICommon, AbsentPartsKeepTheirValuesAndLocationsAreNarrowed) {
    VUICommon vui{};
    // These values are set beforehand to tell a field that Decode skips from one it overwrites:
    // the overscan flag and the primaries must stay, while the video format changes from 3 to 1.
    vui.overscan_appropriate_flag = 1;
    vui.video_format = 3;
    vui.colour_primaries = 9;
    auto reader = ReaderOf([](H26xBitstreamBuilder& b) {
        b.AppendBit(false); // aspect ratio
        b.AppendBit(false); // overscan
        b.AppendBit(true);  // video signal type
        b.AppendU64(1, 3);
        b.AppendBit(true);  // full range
        b.AppendBit(false); // no colour description
        b.AppendBit(true);  // chroma location
        // 257 does not fit the 8-bit field and is stored as 257 - 256 = 1.
        b.AppendUE(257);
        b.AppendUE(2);
    });
    vui.Decode(reader);
    EXPECT_EQ(vui.overscan_appropriate_flag, 1);
    EXPECT_EQ(vui.video_format, 1);
    EXPECT_EQ(vui.video_full_range_flag, 1);
    EXPECT_EQ(vui.colour_primaries, 9);
    EXPECT_EQ(vui.chroma_sample_loc_type_top_field, 1);
    EXPECT_EQ(vui.chroma_sample_loc_type_bottom_field, 2);
    // The primaries still hold 9, but without a colour description in the stream the getter
    // reports 2, the code for unspecified, in all three places.
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(2, 2, 2));
}

TEST(VUICommon, CutShortThrowsEndOfStream) {
    VUICommon vui{};
    // The first bit says a ratio follows, and the seven bits left are one too few for the 8-bit
    // index.
    BitsReader reader(std::vector<uint8_t>{0x80}); // an aspect ratio without its idc
    EXPECT_EQ(BitstreamError([&] { vui.Decode(reader); }), "End of stream");
    // The flag was stored before the read failed, so a throwing Decode leaves the record partly
    // updated.
    EXPECT_EQ(vui.aspect_ratio_info_present_flag, 1);
}

TEST(VUICommon, ColorDescription) {
    VUICommon vui{};
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(2, 2, 2));
    vui.colour_description_present_flag = 1;
    vui.colour_primaries = 1;
    vui.transfer_characteristics = 16;
    vui.matrix_coeffs = 9;
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(2, 2, 2)); // no video signal type
    vui.video_signal_type_present_flag = 1;
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(1, 16, 9));
    // Both flags are needed, so clearing either one brings back 2, 2, 2 although the fields keep
    // their values.
    vui.colour_description_present_flag = 0;
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(2, 2, 2));
}

TEST(VUICommon, SetColorDescription) {
    using namespace Orvane::Conf;
    VUICommon vui{};
    vui.colour_primaries = 7;
    vui.video_full_range_flag = 1;
    // One unspecified part is enough to leave out the whole description, so the old primaries 7
    // stay. The signal type is still switched on, and as it was absent before, the video format
    // becomes 5.
    vui.SetColorDescription(ColorSpace{COLOR_PRIMARIES_BT709, TRANSFER_UNSPECIFIED, YCBCR_MATRIX_BT709});
    EXPECT_EQ(vui.video_signal_type_present_flag, 1);
    EXPECT_EQ(vui.video_format, 5);
    EXPECT_EQ(vui.video_full_range_flag, 1);
    EXPECT_EQ(vui.colour_description_present_flag, 0);
    EXPECT_EQ(vui.colour_primaries, 7);

    vui.video_format = 2; // kept once the signal type is present
    vui.SetColorDescription(ColorSpace{COLOR_PRIMARIES_BT2020, TRANSFER_SMPTE2084, YCBCR_MATRIX_BT2020_NCL});
    EXPECT_EQ(vui.video_format, 2);
    EXPECT_EQ(vui.colour_description_present_flag, 1);
    EXPECT_EQ(vui.GetColorDescription(), ColorDescription(9, 16, 9));

    // The unspecified matrix clears the flag but not the fields, so 9 from the call before is
    // still there.
    vui.SetColorDescription(ColorSpace{COLOR_PRIMARIES_BT709, TRANSFER_BT709, YCBCR_MATRIX_UNSPECIFIED});
    EXPECT_EQ(vui.colour_description_present_flag, 0);
    EXPECT_EQ(vui.colour_primaries, 9);
}

// What the present flags make visible survives Append and Decode.
TEST(VUICommon, AppendThenDecodeGivesTheVisibleFields) {
    std::mt19937 random(5);
    for (int round = 0; round < 500; ++round) {
        VUICommon in{};
        in.aspect_ratio_info_present_flag = random() & 1;
        // About a third of the rounds use 255 with an explicit ratio. The others draw 0 to 19,
        // which covers the table's indices up to 16 and a few beyond it.
        in.aspect_ratio_idc = static_cast<uint8_t>(random() % 3 == 0 ? 255 : random() % 20);
        in.overscan_info_present_flag = random() & 1;
        in.overscan_appropriate_flag = random() & 1;
        in.video_signal_type_present_flag = random() & 1;
        in.video_format = random() % 8;
        in.video_full_range_flag = random() & 1;
        in.colour_description_present_flag = random() & 1;
        in.colour_primaries = static_cast<uint8_t>(random());
        in.transfer_characteristics = static_cast<uint8_t>(random());
        in.matrix_coeffs = static_cast<uint8_t>(random());
        in.chroma_loc_info_present_flag = random() & 1;
        in.chroma_sample_loc_type_top_field = static_cast<uint8_t>(random());
        in.chroma_sample_loc_type_bottom_field = static_cast<uint8_t>(random());
        // The ratio must be what Decode will derive from the index, or the comparison below would
        // fail: free for 255, from the table up to 16, and 0:1 for 17 to 19.
        if (in.aspect_ratio_idc == 255) {
            in.sar_width = static_cast<uint16_t>(random());
            in.sar_height = static_cast<uint16_t>(random());
        } else if (in.aspect_ratio_idc <= 16) {
            in.sar_width = static_cast<uint16_t>(SampleAspectRatios[in.aspect_ratio_idc][0]);
            in.sar_height = static_cast<uint16_t>(SampleAspectRatios[in.aspect_ratio_idc][1]);
        } else {
            in.sar_width = 0;
            in.sar_height = 1;
        }
        auto reader = ReaderOf([&](H26xBitstreamBuilder& b) { in.Append(b); });
        VUICommon out{};
        out.Decode(reader);
        // The flags are asserted because they decide which bits follow. The fields behind a
        // cleared flag are not compared: they are random in the input and zero in the fresh
        // output.
        ASSERT_EQ(out.aspect_ratio_info_present_flag, in.aspect_ratio_info_present_flag);
        if (in.aspect_ratio_info_present_flag) {
            EXPECT_EQ(out.aspect_ratio_idc, in.aspect_ratio_idc);
            EXPECT_EQ(out.sar_width, in.sar_width);
            EXPECT_EQ(out.sar_height, in.sar_height);
        }
        ASSERT_EQ(out.overscan_info_present_flag, in.overscan_info_present_flag);
        if (in.overscan_info_present_flag) {
            EXPECT_EQ(out.overscan_appropriate_flag, in.overscan_appropriate_flag);
        }
        ASSERT_EQ(out.video_signal_type_present_flag, in.video_signal_type_present_flag);
        if (in.video_signal_type_present_flag) {
            EXPECT_EQ(out.video_format, in.video_format);
            EXPECT_EQ(out.video_full_range_flag, in.video_full_range_flag);
            ASSERT_EQ(out.colour_description_present_flag, in.colour_description_present_flag);
            // Compared through the getter, because the raw values are random even when the
            // description flag is off; both sides then report 2, 2, 2.
            EXPECT_EQ(out.GetColorDescription(), in.GetColorDescription());
        }
        ASSERT_EQ(out.chroma_loc_info_present_flag, in.chroma_loc_info_present_flag);
        if (in.chroma_loc_info_present_flag) {
            EXPECT_EQ(out.chroma_sample_loc_type_top_field, in.chroma_sample_loc_type_top_field);
            EXPECT_EQ(out.chroma_sample_loc_type_bottom_field, in.chroma_sample_loc_type_bottom_field);
        }
        EXPECT_LT(reader.BitsLeft(), 8u);
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
