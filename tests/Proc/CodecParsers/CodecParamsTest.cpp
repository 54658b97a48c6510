/*
 * Checks the H.264 and HEVC name tables, the predicates on NAL unit type numbers, and what H.264
 * slice units yield as slice type and text. The tests share no state: each walks a table of cases
 * and names the failing row in its message. Lookups go through function pointers, so one loop
 * serves both codecs. For the slice units, BitstreamError turns a thrown error into an optional
 * string, where an empty optional means that nothing was thrown.
 */
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Hex;

// Taking the std::array by its size N covers every row, including rows added later. The stored
// length has to equal strlen of the text, because code that trusts the length would otherwise cut
// a name or run past it.
template <size_t N>
void ExpectWellFormed(std::array<NameEntry, N> const& table, char const* name) {
    std::set<std::string> seen;
    for (size_t i = 0; i < N; ++i) {
        // Fatal, since strlen on a null text is undefined. It ends the check of this table, while
        // the caller goes on to the next one.
        ASSERT_NE(table[i].text, nullptr) << name << " " << i;
        EXPECT_EQ(table[i].length, std::strlen(table[i].text)) << name << " " << i;
        EXPECT_GT(table[i].length, 0u) << name << " " << i;
        // insert reports false in second when the text is already in the set, so the later of two
        // equal rows is the one named.
        EXPECT_TRUE(seen.insert(table[i].text).second) << name << " " << i << " repeats " << table[i].text;
    }
}

TEST(NameTables, EntriesAreDistinctAndCarryTheirLength) {
    ExpectWellFormed(H264NalUnitTypeNames, "H264NalUnitTypeNames");
    ExpectWellFormed(H264SliceTypeNames, "H264SliceTypeNames");
    ExpectWellFormed(HEVCNalUnitTypeNames, "HEVCNalUnitTypeNames");
    ExpectWellFormed(HEVCSliceTypeNames, "HEVCSliceTypeNames");
}

TEST(NameTables, Lookups) {
    struct Case {
        std::string (*lookup)(int);
        int index;
        char const* text;
    };
    // Besides ordinary rows, the cases probe both ends of the tables: -1 and the first index past
    // the end (32 for H.264 types, 64 for HEVC types, 3 for HEVC slice types) must give an empty
    // string and not read outside the array.
    std::vector<Case> const cases = {
        {&H264::NalUnitTypeName, 0, "Unspecified 0"},
        {&H264::NalUnitTypeName, 1, "Coded slice of a non-IDR picture"},
        {&H264::NalUnitTypeName, 5, "IDR"},
        {&H264::NalUnitTypeName, 9, "AUD"},
        {&H264::NalUnitTypeName, 19, "Auxiliary coded picture without partitioning"},
        {&H264::NalUnitTypeName, 21, "Slice extension for a depth view or a 3D-AVC texture view"},
        {&H264::NalUnitTypeName, 31, "Unspecified 31"},
        {&H264::NalUnitTypeName, 32, ""},
        {&H264::NalUnitTypeName, -1, ""},
        {&HEVC::NalUnitTypeName, 0, "TRAIL_N"},
        {&HEVC::NalUnitTypeName, 9, "RASL_R"},
        {&HEVC::NalUnitTypeName, 12, "RSV_VCL_N12"},
        {&HEVC::NalUnitTypeName, 13, "RSV_VLC_R13"},
        {&HEVC::NalUnitTypeName, 19, "IDR_W_RADL"},
        {&HEVC::NalUnitTypeName, 21, "CRA_NUT"},
        {&HEVC::NalUnitTypeName, 23, "RSV_IRAP_VCL23"},
        {&HEVC::NalUnitTypeName, 24, "RSV_VCL24"},
        {&HEVC::NalUnitTypeName, 31, "RSV_VCL31"},
        {&HEVC::NalUnitTypeName, 32, "VPS_NUT"},
        {&HEVC::NalUnitTypeName, 40, "SUFFIX_SEI_NUT"},
        {&HEVC::NalUnitTypeName, 41, "RSV_NVCL41"},
        {&HEVC::NalUnitTypeName, 47, "RSV_NVCL47"},
        {&HEVC::NalUnitTypeName, 48, "UNSPEC48"},
        {&HEVC::NalUnitTypeName, 63, "UNSPEC63"},
        {&HEVC::NalUnitTypeName, 64, ""},
        {&HEVC::NalUnitTypeName, -1, ""},
        {&HEVC::SliceTypeName, 0, "[B]"},
        {&HEVC::SliceTypeName, 1, "[P]"},
        {&HEVC::SliceTypeName, 2, "[I]"},
        {&HEVC::SliceTypeName, 3, ""},
        {&HEVC::SliceTypeName, -1, ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.lookup(c.index), c.text) << c.index;
}

TEST(NameTables, NamedTypesAreTheTableRows) {
    struct Case {
        std::string (*lookup)(int);
        int type;
        char const* text;
    };
    // Ties the named constants to the rows they index. If a constant's number or a table row
    // moved, the text would no longer match; IdrWRadl, for example, has to land on the row that
    // the test above reads with 19.
    Case const cases[] = {
        {&H264::NalUnitTypeName, H264::NalType::SliceNonIdr, "Coded slice of a non-IDR picture"},
        {&H264::NalUnitTypeName, H264::NalType::SliceIdr, "IDR"},
        {&H264::NalUnitTypeName, H264::NalType::Sei, "SEI"},
        {&H264::NalUnitTypeName, H264::NalType::Sps, "SPS"},
        {&H264::NalUnitTypeName, H264::NalType::Pps, "PPS"},
        {&H264::NalUnitTypeName, H264::NalType::Aud, "AUD"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::IdrWRadl, "IDR_W_RADL"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::IdrNLp, "IDR_N_LP"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::Vps, "VPS_NUT"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::Sps, "SPS_NUT"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::Pps, "PPS_NUT"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::Aud, "AUD_NUT"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::PrefixSei, "PREFIX_SEI_NUT"},
        {&HEVC::NalUnitTypeName, HEVC::NalType::SuffixSei, "SUFFIX_SEI_NUT"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.lookup(c.type), c.text) << c.type;
}

TEST(NalTypePredicates, RangeEdges) {
    struct Case {
        bool (*predicate)(int);
        char const* name;
        std::vector<int> yes;
        std::vector<int> no;
    };
    // The numbers sit on both sides of each range's edges: IRAP runs from 16 to 23, so 15 and 24
    // must fail. HEVC::IsIDR is also tried with 5, which is IDR in H.264 but an ordinary slice in
    // HEVC.
    std::vector<Case> const cases = {
        {&H264::IsSlice, "H264::IsSlice", {1, 5}, {0, 6, -1}},
        {&H264::IsIDR, "H264::IsIDR", {5}, {1, 4, 6}},
        {&HEVC::IsIDR, "HEVC::IsIDR", {19, 20}, {18, 21, 5}},
        {&HEVC::IsIRAP, "HEVC::IsIRAP", {16, 21, 23}, {15, 24, 32}},
    };
    for (auto const& c : cases) {
        for (int t : c.yes)
            EXPECT_TRUE(c.predicate(t)) << c.name << " " << t;
        for (int t : c.no)
            EXPECT_FALSE(c.predicate(t)) << c.name << " " << t;
    }
}

TEST(HEVCVclNalUnitTypes, HoldsTheSliceTypesOnly) {
    // Copying into a set drops order and repeats, so the test fixes which types are present and
    // nothing else. The gaps from 10 to 15 and after 21 are reserved types.
    EXPECT_THAT(std::set<int>(HEVCVclNalUnitTypes.begin(), HEVCVclNalUnitTypes.end()),
                ::testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 18, 19, 20, 21));
}

// Slice headers, bit by bit: header byte, first_mb_in_slice ue(v), slice_type
// ue(v), then whatever follows.
struct SliceCase {
    char const* unit;
    // -1 stands for a unit with no slice type to report. The value is compared when typeError is
    // empty.
    int sliceType;                        // GetSliceType
    // Left empty when NaluToString is expected to throw, as there is no text to compare then.
    std::optional<std::string> text;      // NaluToString
    std::optional<std::string> textError; // or its error
    std::optional<std::string> typeError; // GetSliceType's error
};

TEST(H264SliceInfo, GetSliceTypeAndNaluToString) {
    // Traced for 65 88 84: the low five bits of 65 give type 5, IDR. 88 is 1 0001000 in bits, so
    // first_mb_in_slice is 0 and the code 0001000 is 7, and 7 mod 5 = 2 is I. With 65 88 alone
    // that code uses up the unit: the text still says [I] but GetSliceType gives -1. In the row
    // ending in 01, 39 zero bits precede the next 1, too many for a 32-bit code.
    std::vector<SliceCase> const cases = {
        {"65 88 84", 2, "IDR [I]", {}, {}},                               // slice_type 7
        {"41 9A 00", 0, "Coded slice of a non-IDR picture [P]", {}, {}},  // slice_type 5
        {"21 A0", 1, "Coded slice of a non-IDR picture [B]", {}, {}},     // slice_type 1
        {"02 90", 3, "Coded slice data partition A [SP]", {}, {}},        // slice_type 3
        {"01 8A 00", 4, "Coded slice of a non-IDR picture [SI]", {}, {}}, // slice_type 9
        {"65 88", -1, "IDR [I]", {}, {}},           // slice_type ends the unit
        {"67 42 00 1E", -1, "SPS", {}, {}},
        {"06 05 01", -1, "SEI", {}, {}},
        {"09 F0", -1, "AUD", {}, {}},
        {"65", -1, {}, "End of stream", {}},        // only the header byte
        {"65 80 00", -1, {}, "End of stream", {}},  // slice_type cut short
        {"65 80 00 00 00 00 01", -1, {}, "Invalid unsigned Exp-Golomb code", "Invalid unsigned Exp-Golomb code"},
        {"", -1, {}, "End of stream", {}},          // an empty unit is never read
    };
    for (auto const& c : cases) {
        auto const bytes = Hex(c.unit);
        NALU const unit(bytes.data(), bytes.size());
        // -2 is neither a slice type nor the -1 for none, so a result that was never assigned
        // stands out.
        int sliceType = -2;
        EXPECT_EQ(BitstreamError([&] { sliceType = H264::GetSliceType(unit); }), c.typeError) << c.unit;
        if (!c.typeError) {
            EXPECT_EQ(sliceType, c.sliceType) << c.unit;
        }
        std::string text;
        // Checked apart from GetSliceType because the two differ on the same unit: for a lone 65
        // byte, NaluToString throws End of stream while GetSliceType returns -1.
        EXPECT_EQ(BitstreamError([&] { text = H264::NaluToString(unit); }), c.textError) << c.unit;
        if (c.text) {
            EXPECT_EQ(text, *c.text) << c.unit;
        }
    }
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
