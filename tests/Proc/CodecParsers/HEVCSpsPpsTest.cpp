// HEVC SPS (with its reference picture sets and scaling lists), PPS and the
// parameter-set store, on hand-written units and on records written back.
#include "HEVCParamSetsTestSupport.h"

#include <Conf/ColorSpace.h>

#include <gtest/gtest.h>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::ReaderOver;
using Testing::Syntax;
using Testing::SyntaxWriter;
using Testing::Unit;
using Testing::WritePPS;
using Testing::WriteSPS;
using Testing::WriteVPS;

// Builds an SPS unit from the given overrides and decodes it. The call to Decode is not wrapped in
// BitstreamError, so a refusal here leaves as an exception and fails the calling test instead of
// returning a half-read record.
HEVC_SPS DecodeSPS(Syntax const& syntax = {}) {
    auto const bytes = WriteSPS(syntax);
    HEVC_SPS sps;
    sps.Decode(Unit(bytes));
    return sps;
}

// Writes the record as a whole unit, so the result can be compared byte for byte with what
// WriteSPS makes. The bytes are copied into a vector because the builder that holds them ends with
// this function.
std::vector<uint8_t> Written(HEVC_SPS const& sps) {
    H26xBitstreamBuilder builder(true);
    sps.Append(builder);
    return {builder.data(), builder.data() + builder.BytesInBuffer()};
}

// --- SPS -----------------------------------------------------------------

TEST(HEVCSPS, Refusals) {
    // Pairs the syntax elements that differ from the default unit with the exact refusal text.
    // Matching the text matters: a unit refused by some other check would otherwise pass as a
    // success.
    struct Case {
        Syntax syntax;
        char const* message;
    };
    // Checks run in order and the first failure ends decoding, so a case must pass the checks
    // before the one it targets. Three details are deliberate. Id 256 has eight zero low bits, so
    // a check made after narrowing to a byte would see id 0. A minimum coding block of 2^(4+3) =
    // 128 needs a 128x128 picture, or the picture size would be refused first. Height 72 is 4.5
    // blocks of 2^(1+3) = 16, while the block sizes themselves are valid.
    std::vector<Case> const cases = {
        {{{{"nal_unit_type", 34}}}, "NALU is not a SPS"},
        {{{{"sps_max_sub_layers_minus1", 7}}}, "sps_max_sub_layers_minus1 out of range"},
        {{{{"sps_seq_parameter_set_id", 16}}}, "sps_seq_parameter_set_id out of range"},
        {{{{"sps_seq_parameter_set_id", 256}}}, "sps_seq_parameter_set_id out of range"},
        {{{{"chroma_format_idc", 4}}}, "chroma_format_idc out of range"},
        {{{{"bit_depth_luma_minus8", 9}}}, "bit_depth_luma_minus8 out of range"},
        {{{{"bit_depth_chroma_minus8", 9}, {"chroma_format_idc", 0}}}, "bit_depth_chroma_minus8 out of range"},
        {{{{"bit_depth_luma_minus8", 2}}}, "Different chroma and luma bit depth"},
        {{{{"log2_max_pic_order_cnt_lsb_minus4", 13}}}, "log2_max_pic_order_cnt_lsb_minus4 out of range (0-12)"},
        {{{{"sps_max_dec_pic_buffering_minus1", 16}}}, "sps_max_dec_pic_buffering_minus1 out of range"},
        {{{{"sps_max_dec_pic_buffering_minus1", 3}, {"sps_max_num_reorder_pics", 4}}},
         "sps_max_num_reorder_pics out of range"},
        {{{{"log2_min_luma_coding_block_size_minus3", 28}}}, "log2_min_luma_coding_block_size_minus3 out of range"},
        {{{{"log2_diff_max_min_luma_coding_block_size", 31}}}, "log2_diff_max_min_luma_coding_block_size out of range"},
        {{{{"log2_min_luma_transform_block_size_minus2", 1}}},
         "Invalid value for log2_min_luma_transform_block_size_minus2"},
        {{{{"log2_diff_max_min_luma_transform_block_size", 31}}},
         "log2_diff_max_min_luma_transform_block_size out of range"},
        {{{{"pcm_enabled_flag", 1}, {"pcm_sample_bit_depth_luma_minus1", 8}}},
         "pcm_sample_bit_depth_luma_minus1 out of range"},
        {{{{"pcm_enabled_flag", 1}, {"pcm_sample_bit_depth_chroma_minus1", 8}}},
         "pcm_sample_bit_depth_chroma_minus1 out of range"},
        {{{{"num_short_term_ref_pic_sets", 65}}}, "Too many short term RPS"},
        {{{{"long_term_ref_pics_present_flag", 1}, {"num_long_term_ref_pics_sps", 33}}},
         "Too many long term ref pics"},
        // Coding tree blocks of 16 to 64 samples only, and a picture of whole
        // minimum coding blocks.
        {{{{"log2_diff_max_min_luma_coding_block_size", 4}}}, "CtbLog2SizeY out of range"},
        {{{{"log2_diff_max_min_luma_coding_block_size", 0}}}, "CtbLog2SizeY out of range"},
        {{{{"log2_min_luma_coding_block_size_minus3", 4}, {"log2_diff_max_min_luma_coding_block_size", 0},
           {"pic_width_in_luma_samples", 128}, {"pic_height_in_luma_samples", 128}}},
         "CtbLog2SizeY out of range"},
        {{{{"log2_min_luma_coding_block_size_minus3", 27}, {"log2_diff_max_min_luma_coding_block_size", 30},
           {"pic_width_in_luma_samples", 0}}},
         "pic_width_in_luma_samples out of range"},
        {{{{"pic_width_in_luma_samples", 0}}}, "pic_width_in_luma_samples out of range"},
        {{{{"pic_width_in_luma_samples", 60}}}, "pic_width_in_luma_samples out of range"},
        {{{{"pic_height_in_luma_samples", 0}}}, "pic_height_in_luma_samples out of range"},
        {{{{"log2_min_luma_coding_block_size_minus3", 1}, {"log2_diff_max_min_luma_coding_block_size", 2},
           {"pic_height_in_luma_samples", 72}}},
         "pic_height_in_luma_samples out of range"},
    };
    for (auto const& c : cases) {
        auto const bytes = WriteSPS(c.syntax);
        // A fresh record per case, so fields left by one refused unit cannot influence the next.
        HEVC_SPS sps;
        EXPECT_EQ(BitstreamError([&] { sps.Decode(Unit(bytes)); }), c.message) << c.message;
    }
}

// The counterpart of Refusals: values on the last permitted step, which must decode without an
// error. Together the two tests pin a limit from both sides, such as id 15 accepted and 16
// refused.
TEST(HEVCSPS, AcceptedEdges) {
    // Monochrome with luma at 10 bits and chroma at 8 passes, because the rule of equal depths
    // does not apply without chroma. With log2_min_luma_coding_block_size_minus3 of 3 and no
    // further split, the coding tree block is 2^6 = 64 samples, the largest size, and the 2^(3+2)
    // = 32 transform block is still smaller than the coding block, as it has to be.
    std::vector<Syntax> const cases = {
        {{{"sps_seq_parameter_set_id", 15}}},
        {{{"chroma_format_idc", 0}, {"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 0}}},
        {{{"bit_depth_luma_minus8", 8}, {"bit_depth_chroma_minus8", 8}}},
        {{{"log2_max_pic_order_cnt_lsb_minus4", 12}, {"long_term_ref_pics_present_flag", 1},
          {"num_long_term_ref_pics_sps", 32}}},
        {{{"num_short_term_ref_pic_sets", 64}}},
        {{{"pcm_enabled_flag", 1}, {"pcm_sample_bit_depth_luma_minus1", 7}}},
        {{{"log2_min_luma_coding_block_size_minus3", 3}, {"log2_diff_max_min_luma_coding_block_size", 0},
          {"log2_min_luma_transform_block_size_minus2", 3}}},
        {{{"pic_width_in_luma_samples", 8}, {"pic_height_in_luma_samples", 8}}},
    };
    for (auto const& syntax : cases) {
        auto const bytes = WriteSPS(syntax);
        HEVC_SPS sps;
        EXPECT_EQ(BitstreamError([&] { sps.Decode(Unit(bytes)); }), std::nullopt) << syntax.values.begin()->first;
    }
    HEVC_SPS const sps = DecodeSPS({{{"log2_max_pic_order_cnt_lsb_minus4", 12}, {"long_term_ref_pics_present_flag", 1},
                                     {"num_long_term_ref_pics_sps", 32}}});
    // The last of 32 entries, so the table must be filled to its end. The POC values are read with
    // 12 + 4 = 16 bits here, the widest form. The last two flags differ, which would expose a
    // table read one entry out of step.
    EXPECT_EQ(sps.lt_ref_pic_poc_lsb_sps[31], 93);
    EXPECT_EQ(sps.used_by_curr_pic_lt_sps_flag[30], 1);
    EXPECT_EQ(sps.used_by_curr_pic_lt_sps_flag[31], 0);
}

// With the ordering flag at 0 the unit carries one triple, that of the highest sub-layer, and the
// decoder has to copy it down to the lower ones. Without that copy, entries 0 and 1 would stay
// unset for a reader of a lower sub-layer.
TEST(HEVCSPS, SubLayerOrderingInferred) {
    HEVC_SPS const sps =
        DecodeSPS({{{"sps_max_sub_layers_minus1", 2}, {"sps_sub_layer_ordering_info_present_flag", 0}}});
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sps.sps_max_dec_pic_buffering_minus1[i], 6);
        EXPECT_EQ(sps.sps_max_num_reorder_pics[i], 4);
        EXPECT_EQ(sps.sps_max_latency_increase_plus1[i], 20u);
    }
    EXPECT_EQ(sps.GetMaxNumReorderPics(), 4u);
    // The writer must go back to the short form and write one triple. Writing the three filled-in
    // entries would describe the same limits but give different bytes.
    EXPECT_EQ(Written(sps), WriteSPS({{{"sps_max_sub_layers_minus1", 2}, {"sps_sub_layer_ordering_info_present_flag", 0}}}));
}

// --- short-term reference picture sets -----------------------------------

// Set 0: one negative picture at -1; set 1 predicted from it with deltaRps -1
// and both pictures used: -1 - 1 and -1.
std::vector<uint8_t> TwoSetSps() {
    // The hook supplies the syntax of the sets in place of the default one, so the count given
    // here and the number of sets written below have to agree. If they did not, the reader would
    // take later SPS fields for a set.
    return WriteSPS({{{"num_short_term_ref_pic_sets", 2}},
                     {{"st_ref_pic_sets", [](SyntaxWriter& w) {
                           // The first set starts directly with its picture counts: it has no
                           // earlier set to be predicted from, so
                           // inter_ref_pic_set_prediction_flag is not coded for it.
                           w.b.AppendUE(1); // num_negative_pics
                           w.b.AppendUE(0);
                           w.b.AppendUE(0); // delta_poc_s0_minus1
                           w.b.AppendBit(true);
                           w.b.AppendBit(true); // inter_ref_pic_set_prediction_flag
                           // A sign bit of 1 means negative: deltaRps = (1 - 2 x 1) x (0 + 1) =
                           // -1.
                           w.b.AppendBit(true); // delta_rps_sign
                           w.b.AppendUE(0);     // abs_delta_rps_minus1
                           // One flag for the single picture of set 0 and one more for deltaRps
                           // itself. Both are 1, so no use_delta_flag follows either of them.
                           w.b.AppendBit(true); // used_by_curr_pic_flag[0]
                           w.b.AppendBit(true); // used_by_curr_pic_flag[1]
                       }}}});
}

// A predicted set lives in the record in two forms: the coded prediction fields and the picture
// list derived from them. The list is what a decoder works with, and the coded fields are what
// lets the writer repeat the same bytes, so both are checked.
TEST(HEVCShortTermRPS, PredictedSetIsDerivedAndWrittenAsCoded) {
    auto const bytes = TwoSetSps();
    HEVC_SPS sps;
    sps.Decode(Unit(bytes));
    HEVC_ShortTermRPS const& set = sps.st_ref_pic_set[1];
    EXPECT_EQ(set.inter_ref_pic_set_prediction_flag, 1);
    EXPECT_EQ(set.delta_rps_sign, 1);
    EXPECT_EQ(set.abs_delta_rps_minus1, 0);
    EXPECT_EQ(set.num_negative_pics, 2);
    EXPECT_EQ(set.num_positive_pics, 0);
    // Distances are stored as steps from the previous picture, less one. The list is -1, -2: the
    // step from 0 to -1 gives 0, and the step from -1 to -2 gives 0 again.
    EXPECT_EQ(set.delta_poc_s0_minus1[0], 0);
    EXPECT_EQ(set.delta_poc_s0_minus1[1], 0);
    EXPECT_EQ(set.used_by_curr_pic_s0_flag[0], 1);
    EXPECT_EQ(set.used_by_curr_pic_s0_flag[1], 1);
    EXPECT_EQ(Written(sps), bytes);
}

// A reference with pictures on both sides, moved by +2: the standard's
// ordering of 7-61 and 7-62, pictures left out by use_delta_flag, and the
// used flags that travel with them.
TEST(HEVCShortTermRPS, PredictionOrdersAndFiltersPictures) {
    // The record is filled by hand instead of decoded. Decoding the second set needs little more
    // from the SPS than the number of sets and the reference set in front of it.
    HEVC_SPS sps{};
    sps.num_short_term_ref_pic_sets = 2;
    HEVC_ShortTermRPS& ref = sps.st_ref_pic_set[0];
    // Steps of 1, 2 and 1, each stored less one as 0, 1, 0.
    ref.num_negative_pics = 3; // -1, -3, -4
    ref.delta_poc_s0_minus1 = {0, 1, 0};
    ref.used_by_curr_pic_s0_flag = {1, 1, 1};
    ref.num_positive_pics = 2; // 1, 5
    // Steps of 1 and 4, stored as 0 and 3.
    ref.delta_poc_s1_minus1 = {0, 3};
    ref.used_by_curr_pic_s1_flag = {1, 1};
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) {
        b.AppendBit(true);  // inter_ref_pic_set_prediction_flag
        b.AppendBit(false); // delta_rps_sign: +
        b.AppendUE(1);      // abs_delta_rps_minus1: deltaRps 2
        // j: 0 (-1 -> 1), 1 (-3 -> -1, not used), 2 (-4 -> -2, dropped), 3 (1 -> 3),
        // 4 (5 -> 7, not used), 5 (deltaRps itself, 2); {used, use_delta}
        for (auto const& [used, useDelta] : {std::pair{1, 1}, {0, 1}, {0, 0}, {1, 1}, {0, 1}, {1, 1}}) {
            b.AppendBit(used);
            // use_delta_flag is coded just for a picture that is not used; for a used one it is
            // taken as 1. The six candidates here take six used bits and three use_delta bits, and
            // writing the pair each time would shift what follows.
            if (!used)
                b.AppendBit(useDelta);
        }
    });
    // The call is given no index. The same two arguments serve a set inside the SPS record, as
    // here, and one standing outside it, as in SliceHeaderSet, so the set is decoded in its place
    // in the table.
    sps.st_ref_pic_set[1].Decode(reader, sps);
    HEVC_ShortTermRPS const& set = sps.st_ref_pic_set[1];
    // Candidates below zero after the move: -3 + 2 = -1 is kept, and -4 + 2 = -2 is dropped by its
    // use_delta_flag. The kept one is marked not used, yet stays in the list, since unused and
    // left out are different states.
    EXPECT_EQ(set.num_negative_pics, 1);  // -1
    EXPECT_EQ(set.delta_poc_s0_minus1[0], 0);
    EXPECT_EQ(set.used_by_curr_pic_s0_flag[0], 0);
    // Positive pictures are gathered from the nearest outwards: the reference's negatives that
    // crossed zero (-1 + 2 = 1), then deltaRps itself (2), then the moved positives (1 + 2 = 3 and
    // 5 + 2 = 7). Taking the candidates in order of j would give 1, 3, 7, 2, which cannot be
    // stored as rising steps.
    EXPECT_EQ(set.num_positive_pics, 4); // 1, 2, 3, 7
    EXPECT_EQ(set.delta_poc_s1_minus1[0], 0);
    EXPECT_EQ(set.delta_poc_s1_minus1[1], 0);
    EXPECT_EQ(set.delta_poc_s1_minus1[2], 0);
    EXPECT_EQ(set.delta_poc_s1_minus1[3], 3);
    // The flags follow their pictures through the reordering: entries 0 to 3 come from candidates
    // j = 0, 5, 3 and 4, whose used bits are 1, 1, 1 and 0.
    EXPECT_EQ(set.used_by_curr_pic_s1_flag[0], 1);
    EXPECT_EQ(set.used_by_curr_pic_s1_flag[1], 1);
    EXPECT_EQ(set.used_by_curr_pic_s1_flag[2], 1);
    EXPECT_EQ(set.used_by_curr_pic_s1_flag[3], 0);
}

// Sets written from records and read back, with the refusals on both sides.
TEST(HEVCShortTermRPS, Limits) {
    // The two outcomes are separate because the writer checks less than the reader. It refuses
    // counts, which decide how much is written, but writes distances beyond the range, which the
    // reader then refuses.
    struct Case {
        char const* what;
        std::function<void(HEVC_SPS&)> shape;
        std::optional<std::string> decodeError;
        std::optional<std::string> appendError;
    };
    // Shapes a set coded without prediction, with equal steps on both sides. The used flags are
    // not touched and keep what the starting SPS had.
    auto const explicitSet = [](HEVC_ShortTermRPS& s, uint8_t negative, uint8_t positive, uint16_t delta) {
        s.num_negative_pics = negative;
        s.num_positive_pics = positive;
        // Runs over the 16 entries and not just up to the count, so that no distance from the
        // starting SPS remains behind the pictures in use.
        for (size_t i = 0; i < 16; ++i) {
            s.delta_poc_s0_minus1[i] = i < negative ? delta : 0;
            s.delta_poc_s1_minus1[i] = i < positive ? delta : 0;
        }
    };
    std::vector<Case> const cases = {
        {"15 and 15 pictures", [&](HEVC_SPS& s) { explicitSet(s.st_ref_pic_set[0], 15, 15, 0); }, {}, {}},
        {"16 negative pictures", [&](HEVC_SPS& s) { explicitSet(s.st_ref_pic_set[0], 16, 0, 0); },
         "Too many refs in a short term RPS", "Too many refs in a short term RPS"},
        {"largest delta", [&](HEVC_SPS& s) { explicitSet(s.st_ref_pic_set[0], 2, 2, 32767); }, {}, {}},
        {"delta beyond", [&](HEVC_SPS& s) { explicitSet(s.st_ref_pic_set[0], 2, 0, 32768); },
         "Invalid value of delta_poc_s0_minus1", {}},
        {"positive delta beyond", [&](HEVC_SPS& s) { explicitSet(s.st_ref_pic_set[0], 0, 1, 40000); },
         "Invalid value of delta_poc_s1_minus1", {}},
        {"predicted from 16 pictures",
         [&](HEVC_SPS& s) {
             // 8 + 8 = 16 pictures in the reference is one too many for prediction, although an
             // explicit set may hold 15 on each side. The number of flags to write depends on this
             // count, so the writer refuses too.
             explicitSet(s.st_ref_pic_set[0], 8, 8, 0);
             s.num_short_term_ref_pic_sets = 2;
             s.st_ref_pic_set[1].inter_ref_pic_set_prediction_flag = 1;
         },
         "num_delta_pocs out of range", "num_delta_pocs out of range"},
        {"largest deltaRps",
         [&](HEVC_SPS& s) {
             explicitSet(s.st_ref_pic_set[0], 1, 0, 0);
             s.num_short_term_ref_pic_sets = 2;
             s.st_ref_pic_set[1].inter_ref_pic_set_prediction_flag = 1;
             // The largest move: 32767 + 1 = 32768. The next case, one higher, is written but
             // refused on reading.
             s.st_ref_pic_set[1].abs_delta_rps_minus1 = 32767;
             // One picture in the reference and deltaRps itself make two flags.
             s.st_ref_pic_set[1].used_by_curr_pic_flag = {1, 1};
         },
         {}, {}},
        {"deltaRps beyond",
         [&](HEVC_SPS& s) {
             explicitSet(s.st_ref_pic_set[0], 1, 0, 0);
             s.num_short_term_ref_pic_sets = 2;
             s.st_ref_pic_set[1].inter_ref_pic_set_prediction_flag = 1;
             s.st_ref_pic_set[1].abs_delta_rps_minus1 = 32768;
         },
         "Invalid value of abs_delta_rps_minus1", {}},
        {"16 pictures predicted",
         [&](HEVC_SPS& s) {
             explicitSet(s.st_ref_pic_set[0], 15, 0, 0);
             s.num_short_term_ref_pic_sets = 2;
             s.st_ref_pic_set[1].inter_ref_pic_set_prediction_flag = 1;
             s.st_ref_pic_set[1].used_by_curr_pic_flag.fill(1);
         },
         "Invalid stream: short-term ref pic set contains too many pictures", {}},
    };
    for (auto const& c : cases) {
        // Starts from a decoded SPS with one set, so the fields around the sets are valid and the
        // shaped set is what decides the outcome.
        HEVC_SPS sps = DecodeSPS({{{"num_short_term_ref_pic_sets", 1}}});
        c.shape(sps);
        H26xBitstreamBuilder builder(true);
        EXPECT_EQ(BitstreamError([&] { sps.Append(builder); }), c.appendError) << c.what;
        // A refused Append leaves part of a unit in the builder, so there is nothing to read back.
        if (c.appendError)
            continue;
        std::vector<uint8_t> const bytes(builder.data(), builder.data() + builder.BytesInBuffer());
        HEVC_SPS back;
        EXPECT_EQ(BitstreamError([&] { back.Decode(Unit(bytes)); }), c.decodeError) << c.what;
        // Set 0 alone is compared. In the predicted cases the decoder also fills the derived
        // picture list of set 1, which the hand-shaped record does not have, so comparing set 1
        // would report a difference where there is no error.
        if (!c.decodeError) {
            EXPECT_EQ(back.st_ref_pic_set[0], sps.st_ref_pic_set[0]) << c.what;
        }
    }
}

// Limits cannot reach the reader's check of the reference count, because the writer refuses such a
// record first. Here the reader is given bits directly.
TEST(HEVCShortTermRPS, PredictionFromSixteenPicturesIsRefused) {
    HEVC_SPS sps{};
    sps.num_short_term_ref_pic_sets = 2;
    sps.st_ref_pic_set[0].num_negative_pics = 8;
    sps.st_ref_pic_set[0].num_positive_pics = 8;
    // Ones parse as valid syntax: prediction on, negative sign, distance code 0, and used flags of
    // 1. At most 3 + 17 = 20 bits are wanted, so 32 are enough and running out of data cannot be
    // the cause of the refusal.
    BitsReader reader = ReaderOver([](H26xBitstreamBuilder& b) { b.AppendU64(0xFFFFFFFF, 32); });
    EXPECT_EQ(BitstreamError([&] { sps.st_ref_pic_set[1].Decode(reader, sps); }), "num_delta_pocs out of range");
}

// A slice header's set is the one after the SPS's sets and names its
// reference with delta_idx_minus1.
TEST(HEVCShortTermRPS, SliceHeaderSet) {
    auto const bytes = TwoSetSps();
    HEVC_SPS sps;
    sps.Decode(Unit(bytes));
    // The slice header's set counts as index 2, after sets 0 and 1, and its reference is 2 -
    // (delta_idx_minus1 + 1). Values 0 and 1 lead to sets 1 and 0, while 2 leads to -1, which does
    // not exist.
    for (uint32_t deltaIdx : {0u, 1u, 2u}) {
        BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
            b.AppendBit(true); // inter_ref_pic_set_prediction_flag
            b.AppendUE(deltaIdx);
            b.AppendBit(false); // delta_rps_sign: +
            b.AppendUE(0);      // deltaRps 1
            // Three flags suffice for either reference: set 1 has two pictures and needs three,
            // set 0 has one and needs two, leaving the last bit unread.
            for (int j = 0; j < 3; ++j)
                b.AppendBit(true);
        });
        // The set stands outside the SPS record, which is the case where delta_idx_minus1 is read.
        // A set inside the record is predicted from the one just before it.
        HEVC_ShortTermRPS set{};
        auto const error = BitstreamError([&] { set.Decode(reader, sps); });
        if (deltaIdx == 2) {
            EXPECT_EQ(error, "Invalid value of delta_idx_minus1 in slice header RPS");
            continue;
        }
        ASSERT_EQ(error, std::nullopt) << deltaIdx;
        EXPECT_EQ(set.delta_idx_minus1, deltaIdx);
        if (deltaIdx == 0) { // from set 1 (-1, -2): -1 and 0 dropped, then +1
            EXPECT_EQ(set.num_negative_pics, 1);
            EXPECT_EQ(set.num_positive_pics, 1);
        } else { // from set 0 (-1): 0 dropped, +1
            EXPECT_EQ(set.num_negative_pics, 0);
            EXPECT_EQ(set.num_positive_pics, 1);
        }
        // A bare set is not a whole unit and need not end on a byte boundary. Flush has to come
        // before the bytes are taken, or the last bits could be missing from them.
        H26xBitstreamBuilder builder(false);
        set.Append(builder, sps);
        builder.Flush();
        BitsReader again(std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer()));
        HEVC_ShortTermRPS back{};
        back.Decode(again, sps);
        EXPECT_EQ(back, set);
    }
    // The writer must refuse the same index as the reader, since it looks up the reference set to
    // learn how many flags to write.
    HEVC_ShortTermRPS set{};
    set.inter_ref_pic_set_prediction_flag = 1;
    set.delta_idx_minus1 = 2;
    H26xBitstreamBuilder builder(false);
    EXPECT_EQ(BitstreamError([&] { set.Append(builder, sps); }),
              "Invalid value of delta_idx_minus1 in slice header RPS");
}

// --- scaling lists ---------------------------------------------------------

TEST(HEVCScalingList, Syntax) {
    // The list function writes one list at a time, so a case can leave the others harmless and
    // vary a single one.
    struct Case {
        char const* what;
        std::function<void(H26xBitstreamBuilder&, size_t sizeId, size_t matrixId)> list;
        std::optional<std::string> error;
    };
    // Every list predicted with delta 0, except sizeId 3 matrixId 3 as given.
    auto const lists = [](std::function<void(H26xBitstreamBuilder&)> last) {
        // The function is captured by value: the parameter is gone by the time the returned lambda
        // is called from the loop over the cases.
        return [last](H26xBitstreamBuilder& b, size_t sizeId, size_t matrixId) {
            if (sizeId == 3 && matrixId == 3) {
                last(b);
                return;
            }
            b.AppendBit(false);
            b.AppendUE(0);
        };
    };
    auto const predicted = [&](uint32_t delta) {
        return lists([delta](H26xBitstreamBuilder& b) {
            b.AppendBit(false);
            b.AppendUE(delta);
        });
    };
    auto const coded = [&](int32_t dc, int32_t delta) {
        // Writes a coded list whose interesting values sit at its two ends: the DC first, and the
        // given delta last. The numbers are captured by value because the list is written long
        // after this call has returned.
        return lists([dc, delta](H26xBitstreamBuilder& b) {
            b.AppendBit(true);
            b.AppendSE(dc);
            // Puts the tested delta at index 63, the last of the 64 coefficients, with plain steps
            // of 1 before it. This way the range check has to hold to the end of the list.
            for (int i = 0; i < 64; ++i)
                b.AppendSE(i == 63 ? delta : 1);
        });
    };
    // For 32x32 lists the coded delta counts in steps of three matrices. Delta 1 gives 3 - 3 = 0,
    // a valid reference, and delta 2 gives 3 - 6 = -3. The wrapped product of 2 would give 3 - 2 =
    // 1 and look valid, so the limit has to be tested before multiplying. The DC limits of -7 and
    // 247 stand for 1 and 255 once 8 is added.
    std::vector<Case> const cases = {
        {"32x32 matrix 3 from matrix 0", predicted(1), {}},
        {"32x32 matrix 3 from before matrix 0", predicted(2), "Invalid delta in scaling list data"},
        // 3 x 0x55555556 wraps to 2 in 32 bits
        {"delta that wraps when scaled", predicted(0x55555556), "Invalid delta in scaling list data"},
        {"dc -7 and deltas at the edges", coded(-7, -128), {}},
        {"dc 247", coded(247, 127), {}},
        {"dc -8", coded(-8, 0), "scaling_list_dc_coef_minus8 out of range"},
        {"dc 248", coded(248, 0), "scaling_list_dc_coef_minus8 out of range"},
        {"delta 128", coded(0, 128), "scaling_list_delta_coeff out of range"},
        {"delta -129", coded(0, -129), "scaling_list_delta_coeff out of range"},
    };
    for (auto const& c : cases) {
        BitsReader reader = ReaderOver([&](H26xBitstreamBuilder& b) {
            // Lists are coded by size and then by matrix. The first three sizes have six matrices
            // each and 32x32 has just 0 and 3, which makes 20 lists; the reader has to skip the
            // same ones or it loses its place.
            for (size_t sizeId = 0; sizeId < 4; ++sizeId)
                for (size_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
                    c.list(b, sizeId, matrixId);
        });
        HEVC_ScalingList list{};
        EXPECT_EQ(BitstreamError([&] { list.Decode(reader); }), c.error) << c.what;
        if (!c.error && std::string(c.what) == "dc 247") {
            // DC values exist for the two larger sizes only, so this table is indexed by sizeId -
            // 2, and 32x32 is row 1.
            EXPECT_EQ(list.scaling_list_dc_coef_minus8[1][3], 247);
            EXPECT_EQ(list.scaling_list_delta_coef[3][3][63], 127);
            EXPECT_EQ(list.scaling_list_pred_mode_flag[3][3], 1);
        }
        if (!c.error && std::string(c.what) == "32x32 matrix 3 from matrix 0") {
            // The delta is kept as coded, 1, and not as the scaled distance of 3, so the writer
            // can repeat it.
            EXPECT_EQ(list.scaling_list_pred_matrix_id_delta[3][3], 1);
        }
    }
}

TEST(HEVCScalingList, DeltasAreKeptAsCodedAndWrittenBack) {
    HEVC_ScalingList list{};
    for (size_t sizeId = 0; sizeId < 4; ++sizeId)
        for (size_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            // Mixes coded and predicted lists within one record. Among the 32x32 lists, matrix 0
            // is predicted (3 is odd) and matrix 3 is coded (6 is even), so both forms follow each
            // other in the bits.
            bool const coded = (sizeId + matrixId) % 2 == 0;
            list.scaling_list_pred_mode_flag[sizeId][matrixId] = coded;
            if (!coded) {
                // Matrix 0 has none before it to refer to, so 0 is the one delta it can carry.
                list.scaling_list_pred_matrix_id_delta[sizeId][matrixId] = matrixId > 0 ? 1 : 0;
                continue;
            }
            if (sizeId > 1)
                list.scaling_list_dc_coef_minus8[sizeId - 2][matrixId] = static_cast<int16_t>(sizeId * 10);
            // Deltas cycle through -2 to 2, with 16 for a 4x4 list and 64 for the others. Entry 13
            // is 13 % 5 - 2 = 1, whereas summing the deltas up to it gives -2, so the check below
            // can tell kept deltas from accumulated ones.
            for (size_t i = 0; i < (sizeId == 0 ? 16u : 64u); ++i)
                list.scaling_list_delta_coef[sizeId][matrixId][i] = static_cast<int8_t>(i % 5) - 2;
        }
    // The list's own Append supplies the scaling data inside an otherwise hand-written unit.
    // Reading it into an equal record and writing that record to equal bytes then tests both
    // directions.
    auto const bytes = WriteSPS({{{"scaling_list_enabled_flag", 1}, {"sps_scaling_list_data_present_flag", 1}},
                                 {{"scaling_list_data", [&](SyntaxWriter& w) { list.Append(w.b); }}}});
    HEVC_SPS sps;
    sps.Decode(Unit(bytes));
    EXPECT_EQ(sps.scaling_list, list);
    EXPECT_EQ(sps.scaling_list.scaling_list_delta_coef[0][0][13], 1); // not accumulated
    EXPECT_EQ(sps.scaling_list.scaling_list_delta_coef[0][0][16], 0); // a 4x4 list has 16
    EXPECT_EQ(Written(sps), bytes);

    // Scaling on, but no lists in the SPS: the record keeps its lists empty, and the two flags
    // together tell a user that default lists apply. The defaults are not filled in here.
    HEVC_SPS const defaults = DecodeSPS({{{"scaling_list_enabled_flag", 1}}});
    EXPECT_EQ(defaults.scaling_list_enabled_flag, 1);
    EXPECT_EQ(defaults.scaling_list, HEVC_ScalingList{});
}

// --- extensions, writing back, getters ----------------------------------

TEST(HEVCSPS, ExtensionsReadAndWhatTheWriterRefuses) {
    // The reader accepts more than the writer: an SPS with these extensions must decode, but
    // writing it back is refused by name instead of silently dropping the extension. An absent
    // appendError marks the one extension that can be written.
    struct Case {
        char const* what;
        Syntax syntax;
        std::optional<std::string> appendError;
    };
    std::vector<Case> const cases = {
        {"multilayer and extension data",
         {{{"sps_extension_present_flag", 1}, {"sps_multilayer_extension_flag", 1}, {"sps_extension_4bits", 5}},
          {{"extensions", [](SyntaxWriter& w) { w.b.AppendU64(0x1ABCD, 17); }}}},
         "Support for sps_multilayer_extension_flag is not implemented"},
        {"3D",
         {{{"sps_extension_present_flag", 1}, {"sps_3d_extension_flag", 1}},
          {{"extensions", [](SyntaxWriter& w) {
                // The 3D extension has two parts. The first is two flags, a size code and four
                // flags; the second is two flags and one more, written here as three bits, then a
                // size code and five flags.
                w.b.AppendU64(0x3, 2);
                w.b.AppendUE(4);
                w.b.AppendU64(0xF, 4);
                w.b.AppendU64(0x7, 3);
                w.b.AppendUE(2);
                w.b.AppendU64(0x1F, 5);
            }}}},
         "Support for sps_3d_extension_flag is not implemented"},
        {"extension data alone",
         {{{"sps_extension_present_flag", 1}, {"sps_extension_4bits", 1}},
          {{"extensions", [](SyntaxWriter& w) { w.b.AppendU64(0x55, 8); }}}},
         "Support for sps_extension_4bits is not implemented"},
        {"range extension",
         {{{"sps_extension_present_flag", 1}, {"sps_range_extension_flag", 1}},
          {{"extensions", [](SyntaxWriter& w) { w.b.AppendU64(0x155, 9); }}}},
         {}},
    };
    for (auto const& c : cases) {
        auto const bytes = WriteSPS(c.syntax);
        HEVC_SPS sps;
        // An ASSERT and not an EXPECT, because the Append below works on the record this call
        // fills.
        ASSERT_EQ(BitstreamError([&] { sps.Decode(Unit(bytes)); }), std::nullopt) << c.what;
        H26xBitstreamBuilder builder(true);
        EXPECT_EQ(BitstreamError([&] { sps.Append(builder); }), c.appendError) << c.what;
        if (!c.appendError) {
            EXPECT_EQ(std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer()), bytes);
        }
    }
    // Index 3 is the range extension case, so the order of the table matters to this line.
    HEVC_SPS const range = DecodeSPS(cases[3].syntax);
    // 0x155 in nine bits is 1 0101 0101, flags that alternate from 1 to 1. The first, second and
    // ninth are checked as 1, 0 and 1, so a flag read one place out of step would show.
    EXPECT_EQ(range.transform_skip_rotation_enabled_flag, 1);
    EXPECT_EQ(range.transform_skip_context_enabled_flag, 0);
    EXPECT_EQ(range.cabac_bypass_alignment_enabled_flag, 1);
}

// Runs the same unit with joint and with separately coded colour planes. In the second case a
// plane is treated like monochrome, so one component of initialisers is coded although
// chroma_format_idc is still 3.
TEST(HEVCSPS, PalettePredictorComponents) {
    for (int separatePlanes : {0, 1}) {
        Syntax const syntax{
            {{"chroma_format_idc", 3}, {"separate_colour_plane_flag", separatePlanes}, {"sps_extension_present_flag", 1},
             {"sps_scc_extension_flag", 1}, {"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}},
            {{"extensions", [separatePlanes](SyntaxWriter& w) {
                  w.b.AppendBit(true); // sps_curr_pic_ref_enabled_flag
                  w.b.AppendBit(true); // palette_mode_enabled_flag
                  w.b.AppendUE(63);
                  w.b.AppendUE(64);
                  w.b.AppendBit(true);
                  // The count is coded less one: 127 stands for 128, the most that is accepted.
                  // The unit at the end of this test carries 128 and is refused.
                  w.b.AppendUE(127); // 128 initialisers per component
                  // Values are 10 bits wide because the SPS depth is 2 + 8. The largest is 2 x 300
                  // + 127 = 727, which fits below 1024, and the offset of 300 keeps the components
                  // apart.
                  for (int comp = 0; comp < (separatePlanes ? 1 : 3); ++comp)
                      for (int i = 0; i < 128; ++i)
                          w.b.AppendU64(static_cast<uint64_t>(comp * 300 + i), 10);
                  w.b.AppendU64(2, 2);
                  w.b.AppendBit(true);
              }}}};
        auto const bytes = WriteSPS(syntax);
        HEVC_SPS sps;
        sps.Decode(Unit(bytes));
        EXPECT_EQ(sps.sps_num_palette_predictor_initializers_minus1, 127);
        EXPECT_EQ(sps.sps_palette_predictor_initializer[0][127], 127);
        // 2 x 300 + 5 = 605 when three components are coded. With separate planes nothing is read
        // for component 2 and it stays at zero.
        EXPECT_EQ(sps.sps_palette_predictor_initializer[2][5], separatePlanes ? 0 : 605);
        EXPECT_EQ(sps.motion_vector_resolution_control_idc, 2);
        EXPECT_EQ(sps.intra_boundary_filtering_disabled_flag, 1);
        EXPECT_EQ(Written(sps), bytes);
    }
    // Ends right after the count and carries no initialisers. The refusal therefore has to come
    // from the count itself, before an entry is read.
    auto const tooMany = WriteSPS({{{"sps_extension_present_flag", 1}, {"sps_scc_extension_flag", 1}},
                                   {{"extensions", [](SyntaxWriter& w) {
                                         w.b.AppendU64(0x3, 2);
                                         w.b.AppendUE(0);
                                         w.b.AppendUE(0);
                                         w.b.AppendBit(true);
                                         w.b.AppendUE(128);
                                     }}}});
    HEVC_SPS sps;
    EXPECT_EQ(BitstreamError([&] { sps.Decode(Unit(tooMany)); }), "sps_num_palette_predictor_initializers out of range");
}

// A record using most of the syntax, written and read back.
TEST(HEVCSPS, RecordWrittenAndReadBack) {
    HEVC_SPS sps = DecodeSPS({{{"sps_max_sub_layers_minus1", 1}, {"chroma_format_idc", 2}, {"pcm_enabled_flag", 1},
                               {"conformance_window_flag", 1}, {"conf_win_right_offset", 3},
                               {"long_term_ref_pics_present_flag", 1}, {"num_long_term_ref_pics_sps", 3},
                               {"num_short_term_ref_pic_sets", 3}, {"bit_depth_luma_minus8", 4},
                               {"bit_depth_chroma_minus8", 4}}});
    sps.vui_parameters_present_flag = 1;
    sps.vui_parameters.common.aspect_ratio_info_present_flag = 1;
    // 255 is the value for an explicit sample aspect ratio. With another value sar_width and
    // sar_height would not be written, and the comparison at the end would fail.
    sps.vui_parameters.common.aspect_ratio_idc = 255;
    sps.vui_parameters.common.sar_width = 64;
    sps.vui_parameters.common.sar_height = 45;
    sps.vui_parameters.vui_timing_info_present_flag = 1;
    sps.vui_parameters.vui_num_units_in_tick = 1;
    sps.vui_parameters.vui_time_scale = 50;
    sps.vui_parameters.vui_hrd_parameters_present_flag = 1;
    sps.vui_parameters.hrd_parameters.vcl_hrd_parameters_present_flag = 1;
    // Index 1 is the highest sub-layer of this SPS, since sps_max_sub_layers_minus1 is 1. It shows
    // that the HRD data is written for the last sub-layer as well.
    sps.vui_parameters.hrd_parameters.vcl_sub_layer_hrd_parameters[1].bit_rate_value_minus1[0] = 77;
    sps.sps_extension_present_flag = 1;
    sps.sps_range_extension_flag = 1;
    sps.extended_precision_processing_flag = 1;
    sps.st_ref_pic_set[2].inter_ref_pic_set_prediction_flag = 1;
    sps.st_ref_pic_set[2].used_by_curr_pic_flag = {1, 0, 1};
    sps.st_ref_pic_set[2].use_delta_flag = {1, 0, 1};
    auto const bytes = Written(sps);
    HEVC_SPS back;
    back.Decode(Unit(bytes));
    // The predicted set is derived on decoding: set 1's -2 moved by +1; the
    // second candidate, deltaRps itself, is left out.
    EXPECT_EQ(back.st_ref_pic_set[2].num_negative_pics, 1);
    EXPECT_EQ(back.st_ref_pic_set[2].num_positive_pics, 0);
    EXPECT_EQ(back.st_ref_pic_set[2].delta_poc_s0_minus1[0], 0);
    // The hand-made record holds the prediction but not the list derived from it, so the decoded
    // set is copied in, its values having been checked just above. The comparison that follows
    // then covers the rest of the record.
    sps.st_ref_pic_set[2] = back.st_ref_pic_set[2];
    EXPECT_TRUE(back == sps);
    EXPECT_EQ(Written(back), bytes);
}

// The sub-layer tables hold seven entries; a record claiming eight is not
// written (nor read past its tables).
TEST(HEVCSPS, WriterRefusesMoreThanTheRecordHolds) {
    HEVC_SPS sps = DecodeSPS();
    // Set after decoding, because the reader would refuse a unit with this value. Records changed
    // in memory reach the writer without passing the reader's checks, so the writer has to guard
    // its own table accesses.
    sps.sps_max_sub_layers_minus1 = 7;
    sps.vui_parameters_present_flag = 1;
    sps.vui_parameters.vui_timing_info_present_flag = 1;
    sps.vui_parameters.vui_hrd_parameters_present_flag = 1;
    H26xBitstreamBuilder builder(true);
    EXPECT_EQ(BitstreamError([&] { sps.Append(builder); }), "sps_max_sub_layers_minus1 out of range");
    // The getter does not throw: it limits the index to the last entry, 6, where the claimed 7
    // would read past the table.
    EXPECT_EQ(sps.GetMaxNumReorderPics(), sps.sps_max_num_reorder_pics[6]);

    // Nor one claiming more CPBs than its 32 entries.
    sps.sps_max_sub_layers_minus1 = 0;
    sps.vui_parameters.hrd_parameters.nal_hrd_parameters_present_flag = 1;
    // 32 stands for 33 CPBs, one more than the table holds. The sub-layer count was put back to 0
    // first, or its refusal would come before this one.
    sps.vui_parameters.hrd_parameters.cpb_cnt_minus1[0] = 32;
    // A new builder, since the refused Append may have left part of a unit in the first.
    H26xBitstreamBuilder another(true);
    EXPECT_EQ(BitstreamError([&] { sps.Append(another); }), "cpb_cnt_minus1 out of range");
}

TEST(HEVCSPS, FrameSize) {
    struct Case {
        uint32_t chroma;
        uint32_t width, height;
        uint32_t left, right, top, bottom;
        FrameSize frame;
    };
    // Offsets count in chroma samples. For 4:2:0 a bottom offset of 4 is 8 lines, 1088 - 8 = 1080;
    // for 4:2:2 it is 4 lines, giving 1084. For 4:4:4 and monochrome the unit is one sample: 1920
    // - 1 - 2 = 1917 and 64 - 8 - 8 = 48. With 16 on both sides in 4:2:0, 32 x 2 = 64 takes the
    // whole width, and the coded size is returned instead of an empty frame.
    std::vector<Case> const cases = {
        {1, 1920, 1088, 0, 0, 0, 4, {1920, 1080}},
        {2, 1920, 1088, 0, 0, 0, 4, {1920, 1084}},
        {3, 1920, 1088, 1, 2, 3, 4, {1917, 1081}},
        {0, 64, 64, 8, 8, 0, 0, {48, 64}},
        {1, 64, 64, 16, 16, 0, 0, {64, 64}},    // nothing left: the coded size
        {1, 64, 64, 0, 0, 30, 40000, {64, 64}}, // more than the picture
    };
    for (auto const& c : cases) {
        HEVC_SPS sps{};
        sps.chroma_format_idc = static_cast<uint8_t>(c.chroma);
        sps.pic_width_in_luma_samples = static_cast<uint16_t>(c.width);
        sps.pic_height_in_luma_samples = static_cast<uint16_t>(c.height);
        sps.conf_win_left_offset = static_cast<uint16_t>(c.left);
        sps.conf_win_right_offset = static_cast<uint16_t>(c.right);
        sps.conf_win_top_offset = static_cast<uint16_t>(c.top);
        sps.conf_win_bottom_offset = static_cast<uint16_t>(c.bottom);
        // The coded size ignores the window. Buffers have to be sized by it, while the frame size
        // is what is shown.
        EXPECT_EQ(sps.GetCodedSize(), FrameSize(c.width, c.height));
        EXPECT_EQ(sps.GetFrameSize(), c.frame) << c.chroma << " " << c.bottom;
    }
}

TEST(HEVCSPS, ColourDescription) {
    HEVC_SPS sps = DecodeSPS();
    // Without a colour description in the SPS the getter answers 2, 2, 2, the code for
    // unspecified, so callers need no separate test for a missing VUI.
    EXPECT_EQ(sps.GetColorDescription(), ColorDescription(2, 2, 2));
    sps.SetColorDescription(Orvane::Conf::ColorSpaceBT709);
    EXPECT_EQ(sps.vui_parameters_present_flag, 1);
    EXPECT_EQ(sps.vui_parameters.common.video_format, 5);
    EXPECT_EQ(sps.GetColorDescription(), ColorDescription(1, 1, 1));
    // The round trip proves more than the getter does: the colour fields reach the bytes only if
    // the presence flags around them were set too.
    HEVC_SPS back;
    auto const bytes = Written(sps);
    back.Decode(Unit(bytes));
    EXPECT_EQ(back.GetColorDescription(), ColorDescription(1, 1, 1));
}

// --- PPS -----------------------------------------------------------------

// A store with the default SPS, or one written with the given syntax.
HEVC_PS StoreWithSps(Syntax const& sps = {}) {
    // Goes through AddNALU, the same path a stream takes, so the PPS tests look up an SPS that was
    // stored in the usual way.
    HEVC_PS store;
    auto const bytes = WriteSPS(sps);
    store.AddNALU(Unit(bytes));
    return store;
}

// Adds the flag that announces extensions. The individual extension flags are coded only behind
// it, so a case that forgot it would test a PPS without extensions. The map is taken by value,
// leaving the caller's values unchanged.
Syntax::Values Extended(Syntax::Values values) {
    values["pps_extension_present_flag"] = 1;
    return values;
}

TEST(HEVCPPS, Refusals) {
    struct Case {
        Syntax syntax;
        char const* message;
    };
    // SPS id 16 fails on its range, while id 1 is in range but not in the store, hence the
    // different text. The colour transform offsets are coded with a bias: 18 - 5 = 13, -8 - 5 =
    // -13 and 16 - 3 = 13 are each one step past the limit of 12. A palette depth entry has to
    // match the SPS, which is 8 bits here, so a luma entry of 1, meaning 9 bits, is refused.
    std::vector<Case> const cases = {
        {{{{"nal_unit_type", 33}}}, "NALU is not a PPS"},
        {{{{"pps_pic_parameter_set_id", 64}}}, "PPS id out of range"},
        {{{{"pps_pic_parameter_set_id", 256}}}, "PPS id out of range"},
        {{{{"pps_seq_parameter_set_id", 16}}}, "SPS id out of range"},
        {{{{"pps_seq_parameter_set_id", 1}}}, "invalid seq_parameter_set_id in pps"},
        {{{{"num_ref_idx_l0_default_active_minus1", 15}}}, "Too many default refs in PPS"},
        {{{{"num_ref_idx_l1_default_active_minus1", 15}}}, "Too many default refs in PPS"},
        {{{{"diff_cu_qp_delta_depth", 4}}}, "diff_cu_qp_delta_depth is invalid"},
        {{{{"pps_cb_qp_offset", 13}}}, "pps_cb_qp_offset out of range"},
        {{{{"pps_cb_qp_offset", -13}}}, "pps_cb_qp_offset out of range"},
        {{{{"pps_cr_qp_offset", -13}}}, "pps_cr_qp_offset out of range"},
        {{{{"tiles_enabled_flag", 1}, {"num_tile_columns_minus1", 21}}}, "num_tile_columns_minus1 out of range"},
        {{{{"tiles_enabled_flag", 1}, {"num_tile_rows_minus1", 23}}}, "num_tile_rows_minus1 out of range"},
        {{{{"tiles_enabled_flag", 1}, {"uniform_spacing_flag", 0}, {"column_width_minus1", 65}}},
         "column_width_minus1 out of range"},
        {{{{"tiles_enabled_flag", 1}, {"uniform_spacing_flag", 0}, {"row_height_minus1", 65}}},
         "row_height_minus1 out of range"},
        {{{{"deblocking_filter_control_present_flag", 1}, {"pps_beta_offset_div2", 7}}},
         "pps_beta_offset_div2 out of range"},
        {{{{"deblocking_filter_control_present_flag", 1}, {"pps_tc_offset_div2", -7}}},
         "pps_tc_offset_div2 out of range"},
        {{{{"log2_parallel_merge_level_minus2", 5}}}, "log2_parallel_merge_level_minus2 out of range"},
        {{Extended({{"pps_multilayer_extension_flag", 1}})}, "pps_multilayer_extension not implemented"},
        {{Extended({{"pps_3d_extension_flag", 1}})}, "pps_3d_extension not implemented"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"residual_adaptive_colour_transform_enabled_flag", 1},
                    {"pps_act_y_qp_offset_plus5", 18}})},
         "pps_act_y_qp_offset_plus5 out of range"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"residual_adaptive_colour_transform_enabled_flag", 1},
                    {"pps_act_cb_qp_offset_plus5", -8}})},
         "pps_act_cb_qp_offset_plus5 out of range"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"residual_adaptive_colour_transform_enabled_flag", 1},
                    {"pps_act_cr_qp_offset_plus3", 16}})},
         "pps_act_cr_qp_offset_plus3 out of range"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"pps_palette_predictor_initializers_present_flag", 1},
                    {"pps_num_palette_predictor_initializers", 129}})},
         "pps_num_palette_predictor_initializers out of range"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"pps_palette_predictor_initializers_present_flag", 1},
                    {"pps_num_palette_predictor_initializers", 1}, {"luma_bit_depth_entry_minus8", 1}})},
         "Invalid value of luma_bit_depth_entry_minus8"},
        {{Extended({{"pps_scc_extension_flag", 1}, {"pps_palette_predictor_initializers_present_flag", 1},
                    {"pps_num_palette_predictor_initializers", 1}, {"chroma_bit_depth_entry_minus8", 2}})},
         "Invalid value of chroma_bit_depth_entry_minus8"},
    };
    // One constant store serves the whole table: decoding a PPS looks up its SPS there and changes
    // nothing in it.
    HEVC_PS const store = StoreWithSps();
    for (auto const& c : cases) {
        auto const bytes = WritePPS(c.syntax);
        HEVC_PPS pps;
        EXPECT_EQ(BitstreamError([&] { pps.Decode(Unit(bytes), store); }), c.message) << c.message;
    }
}

TEST(HEVCPPS, AcceptedEdges) {
    // The tile case has to stay last, because it is decoded once more below through cases.back().
    std::vector<Syntax::Values> const cases = {
        {{"pps_pic_parameter_set_id", 63}},
        {{"num_ref_idx_l0_default_active_minus1", 14}, {"num_ref_idx_l1_default_active_minus1", 14}},
        {{"pps_cb_qp_offset", -12}, {"pps_cr_qp_offset", 12}},
        {{"diff_cu_qp_delta_depth", 3}},
        {{"log2_parallel_merge_level_minus2", 4}},
        {{"deblocking_filter_control_present_flag", 1}, {"pps_beta_offset_div2", -6}, {"pps_tc_offset_div2", 6}},
        {{"tiles_enabled_flag", 1}, {"num_tile_columns_minus1", 20}, {"num_tile_rows_minus1", 22},
         {"uniform_spacing_flag", 0}, {"column_width_minus1", 64}, {"row_height_minus1", 64}},
    };
    HEVC_PS const store = StoreWithSps();
    for (auto const& values : cases) {
        auto const bytes = WritePPS(Syntax(values));
        HEVC_PPS pps;
        EXPECT_EQ(BitstreamError([&] { pps.Decode(Unit(bytes), store); }), std::nullopt) << values.begin()->first;
    }
    auto const bytes = WritePPS(Syntax(cases.back()));
    HEVC_PPS pps;
    pps.Decode(Unit(bytes), store);
    EXPECT_EQ(pps.num_tile_columns_minus1, 20);
    // The last column's width is not coded, as it follows from the picture width. With
    // num_tile_columns_minus1 at 20, the coded widths are entries 0 to 19, and this is the final
    // one.
    EXPECT_EQ(pps.column_width_minus1[19], 64);
    EXPECT_EQ(pps.row_height_minus1[21], 64);
    EXPECT_EQ(pps.loop_filter_across_tiles_enabled_flag, 1);
    EXPECT_EQ(pps.pps_loop_filter_across_slices_enabled_flag, 1);
}

TEST(HEVCPPS, RangeExtensionFollowsTheProfile) {
    Syntax::Values const range = Extended({{"pps_range_extension_flag", 1},
                                           {"transform_skip_enabled_flag", 1},
                                           {"log2_max_transform_skip_block_size_minus2", 3},
                                           {"chroma_qp_offset_list_enabled_flag", 1},
                                           {"chroma_qp_offset_list_len_minus1", 5},
                                           {"log2_sao_offset_scale_luma", 2},
                                           {"log2_sao_offset_scale_chroma", 1}});
    // Main profile: the extension is not read, and whatever it held is not
    // taken for the screen content extension either.
    {
        HEVC_PS const store = StoreWithSps();
        auto const bytes = WritePPS(Syntax(range));
        HEVC_PPS pps;
        pps.Decode(Unit(bytes), store);
        // The flag itself is kept, so a user can see that the extension was announced, while its
        // fields stay at zero.
        EXPECT_EQ(pps.pps_range_extension_flag, 1);
        EXPECT_EQ(pps.log2_max_transform_skip_block_size_minus2, 0);
        EXPECT_EQ(pps.chroma_qp_offset_list_len_minus1, 0);
        EXPECT_EQ(pps.log2_sao_offset_scale_luma, 0);
    }
    // Range extensions profile, 12 bits: read, with SAO scales up to 2.
    HEVC_PS const store = StoreWithSps(
        {{{"general_profile_idc", 4}, {"bit_depth_luma_minus8", 4}, {"bit_depth_chroma_minus8", 4}}});
    auto const bytes = WritePPS(Syntax(range));
    HEVC_PPS pps;
    pps.Decode(Unit(bytes), store);
    EXPECT_EQ(pps.log2_max_transform_skip_block_size_minus2, 3);
    EXPECT_EQ(pps.chroma_qp_offset_list_len_minus1, 5);
    // The length of 5 stands for six pairs, and this is the last. The two values have opposite
    // signs, so swapped tables or a lost sign would show.
    EXPECT_EQ(pps.cb_qp_offset_list[5], 6);
    EXPECT_EQ(pps.cr_qp_offset_list[5], -6);
    // The largest SAO scale is the bit depth less 10, and not below 0: 12 - 10 = 2 here, and 0 for
    // 8 bits.
    EXPECT_EQ(pps.log2_sao_offset_scale_luma, 2);
    EXPECT_EQ(pps.log2_sao_offset_scale_chroma, 1);

    struct Case {
        Syntax::Values values;
        std::optional<std::string> error;
    };
    std::vector<Case> const cases = {
        {{{"chroma_qp_offset_list_len_minus1", 6}}, "chroma_qp_offset_list_len_minus1 shall be in the range [0, 5]"},
        {{{"log2_sao_offset_scale_luma", 3}}, "log2_sao_offset_scale_luma out of range"},
        {{{"log2_sao_offset_scale_chroma", 3}}, "log2_sao_offset_scale_chroma out of range"},
    };
    for (auto const& c : cases) {
        // Takes the accepted values and replaces one, so the replaced value has to be the cause of
        // the refusal.
        Syntax::Values values = range;
        for (auto const& [name, value] : c.values)
            values[name] = value;
        auto const unit = WritePPS(Syntax(values));
        EXPECT_EQ(BitstreamError([&] { pps.Decode(Unit(unit), store); }), c.error);
    }
    // An 8-bit SPS allows SAO scale 0 only.
    HEVC_PS const eightBit = StoreWithSps({{{"general_profile_idc", 4}}});
    auto const one = WritePPS(Syntax(Extended({{"pps_range_extension_flag", 1}, {"log2_sao_offset_scale_luma", 1}})));
    EXPECT_EQ(BitstreamError([&] { pps.Decode(Unit(one), eightBit); }), "log2_sao_offset_scale_luma out of range");
}

TEST(HEVCPPS, ScreenContentExtension) {
    HEVC_PS const store = StoreWithSps({{{"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}}});
    struct Case {
        Syntax::Values values;
        size_t components;
    };
    // The components column says how many palette components the PPS codes. It is 0 for an empty
    // palette, 1 for a monochrome one and 3 otherwise.
    std::vector<Case> const cases = {
        {{{"pps_num_palette_predictor_initializers", 0}, {"monochrome_palette_flag", 1}}, 0},
        {{{"pps_num_palette_predictor_initializers", 128}, {"monochrome_palette_flag", 1},
          {"luma_bit_depth_entry_minus8", 2}},
         1},
        {{{"pps_num_palette_predictor_initializers", 3}, {"luma_bit_depth_entry_minus8", 2},
          {"chroma_bit_depth_entry_minus8", 2}},
         3},
    };
    for (auto const& c : cases) {
        // The biased offsets sit on their limits: -7 - 5 = -12, 17 - 5 = 12 and -9 - 3 = -12.
        Syntax::Values values = Extended({{"pps_scc_extension_flag", 1},
                                          {"pps_curr_pic_ref_enabled_flag", 1},
                                          {"residual_adaptive_colour_transform_enabled_flag", 1},
                                          {"pps_act_y_qp_offset_plus5", -7},
                                          {"pps_act_cb_qp_offset_plus5", 17},
                                          {"pps_act_cr_qp_offset_plus3", -9},
                                          {"pps_palette_predictor_initializers_present_flag", 1}});
        // insert does not replace a name already present. The case names do not occur in the
        // common values above, so they take effect in full.
        values.insert(c.values.begin(), c.values.end());
        auto const bytes = WritePPS(Syntax(values));
        HEVC_PPS pps;
        pps.Decode(Unit(bytes), store);
        EXPECT_EQ(pps.pps_curr_pic_ref_enabled_flag, 1);
        EXPECT_EQ(pps.pps_act_y_qp_offset_plus5, -7);
        EXPECT_EQ(pps.pps_act_cb_qp_offset_plus5, 17);
        EXPECT_EQ(pps.pps_act_cr_qp_offset_plus3, -9);
        // With a count of 0 the palette syntax stops there. The monochrome flag asked for by the
        // case is not in the unit, which is why it reads as 0.
        if (c.components == 0) {
            EXPECT_EQ(pps.monochrome_palette_flag, 0); // decoding ended at the count
            EXPECT_EQ(pps.luma_bit_depth_entry_minus8, 0);
            continue;
        }
        EXPECT_EQ(pps.monochrome_palette_flag, c.components == 1);
        // A monochrome palette has no chroma depth entry in its syntax, so the field stays at 0
        // whatever the SPS depth is.
        EXPECT_EQ(pps.chroma_bit_depth_entry_minus8, c.components == 1 ? 0 : 2);
        size_t const last = pps.pps_num_palette_predictor_initializers - 1u;
        EXPECT_EQ(pps.pps_palette_predictor_initializer[0][last], last);
        // The last entry of the last component, for instance 200 + 2 = 202 for three entries. It
        // comes right only if the components before it were read with the right count and width.
        EXPECT_EQ(pps.pps_palette_predictor_initializer[2][last], c.components == 3 ? 200 + last : 0);
    }
}

// --- store -----------------------------------------------------------------

TEST(HEVCStore, PpsNeedsItsSpsFirst) {
    HEVC_PS store;
    auto const pps = WritePPS();
    auto const sps = WriteSPS();
    // The PPS cannot be read without its SPS, so it is refused and not kept for later. The same
    // bytes are accepted below once the SPS is there, which shows that order was the sole problem.
    EXPECT_EQ(BitstreamError([&] { store.AddNALU(Unit(pps)); }), "invalid seq_parameter_set_id in pps");
    EXPECT_TRUE(store.ppsList.empty());
    store.AddNALU(Unit(sps));
    store.AddNALU(Unit(pps));
    ASSERT_EQ(store.ppsList.size(), 1u);
    // A later SPS with the same id does not touch the decoded PPS.
    auto const first = store.GetSPS(0);
    // The vector is a temporary that lives until the end of this statement, so its bytes are there
    // for the whole of AddNALU.
    store.AddNALU(Unit(WriteSPS({{{"pic_width_in_luma_samples", 128}}})));
    // The stored SPS is replaced by a new object and not overwritten. A holder of the earlier one,
    // such as a picture still being decoded, keeps a consistent set of values.
    EXPECT_NE(store.GetSPS(0), first);
    EXPECT_EQ(store.GetSPS(0)->pic_width_in_luma_samples, 128);
    EXPECT_EQ(first->pic_width_in_luma_samples, 64);
    EXPECT_EQ(store.ppsList.size(), 1u);
}

TEST(HEVCStore, SortedByIdAndReplacedWhole) {
    HEVC_PS store;
    store.AddNALU(Unit(WriteSPS({{{"sps_seq_parameter_set_id", 5}}})));
    store.AddNALU(Unit(WriteSPS({{{"sps_seq_parameter_set_id", 2}}})));
    // Taken before the replacement below, so the old object can be checked after the store has let
    // go of it.
    auto const firstFive = store.GetSPS(5);
    store.AddNALU(Unit(WriteSPS({{{"sps_seq_parameter_set_id", 5}, {"amp_enabled_flag", 1}}})));
    ASSERT_EQ(store.spsList.size(), 2u);
    EXPECT_EQ(store.spsList[0]->sps_seq_parameter_set_id, 2);
    EXPECT_EQ(store.spsList[1]->amp_enabled_flag, 1);
    EXPECT_EQ(firstFive->amp_enabled_flag, 0); // still readable

    // Adds 5, then 2, then 5 again: the second has to go in front of the first, and the third has
    // to replace an entry instead of adding one. Each PPS names the SPS of its own id, and both of
    // those are in the store.
    for (int id : {5, 2, 5})
        store.AddNALU(Unit(WritePPS({{{"pps_pic_parameter_set_id", id}, {"pps_seq_parameter_set_id", id}}})));
    ASSERT_EQ(store.ppsList.size(), 2u);
    EXPECT_EQ(store.ppsList[0]->pps_pic_parameter_set_id, 2);
    EXPECT_EQ(store.GetPPS(5)->pps_seq_parameter_set_id, 5);
    // An id that is not stored gives an empty result and no exception, so callers have to test it
    // before use.
    EXPECT_FALSE(store.GetPPS(3));

    for (int id : {3, 1, 3})
        store.AddNALU(Unit(WriteVPS({{{"vps_video_parameter_set_id", id}}})));
    ASSERT_EQ(store.vpsList.size(), 2u);
    EXPECT_EQ(store.vpsList.front()->vps_video_parameter_set_id, 1);
    EXPECT_TRUE(store.GetVPS(3));
    EXPECT_FALSE(store.GetVPS(0));
}

TEST(HEVCStore, OtherUnitsAreLeftAlone) {
    HEVC_PS store;
    auto const sps = WriteSPS();
    store.AddNALU(Unit(sps));
    // The type is in bits 1 to 6 of the first byte: 0x4E >> 1 = 39 is an SEI and 0x02 >> 1 = 1 a
    // slice. Neither is a parameter set, so a whole stream can be passed to AddNALU without
    // sorting out its units first.
    std::vector<uint8_t> const sei = {0x4E, 0x01, 0x05, 0xFF};
    std::vector<uint8_t> const slice = {0x02, 0x01, 0xD0};
    store.AddNALU(Unit(sei));
    store.AddNALU(Unit(slice));
    // A unit without data has no header to take a type from, and is passed over like the others.
    store.AddNALU(NALU());
    // A one-byte unit of a parameter-set type is read and found too short.
    std::vector<uint8_t> const cut = {0x42};
    // The header alone marks this as an SPS (0x42 >> 1 = 33), so it is decoded and fails. The
    // checks below show that the failure leaves the lists as they were.
    EXPECT_EQ(BitstreamError([&] { store.AddNALU(Unit(cut)); }), "End of stream");
    EXPECT_EQ(store.spsList.size(), 1u);
    EXPECT_TRUE(store.vpsList.empty());
    EXPECT_TRUE(store.ppsList.empty());
}

// Parameter sets of another layer describe that layer; with the same id as
// the base layer's they must neither replace nor break it.
TEST(HEVCStore, HigherLayerParameterSetsAreNotDecoded) {
    HEVC_PS store;
    store.AddNALU(Unit(WriteVPS()));
    store.AddNALU(Unit(WriteSPS()));
    store.AddNALU(Unit(WritePPS()));
    auto const sps = store.GetSPS(0);
    auto const pps = store.GetPPS(0);
    auto const vps = store.GetVPS(0);
    // Takes the bytes by value and returns the changed copy. It writes the second header byte, so
    // the unit needs at least two bytes.
    auto layerOne = [](std::vector<uint8_t> bytes) {
        bytes[1] = 0x08 | 0x1; // nuh_layer_id 1, nuh_temporal_id_plus1 1
        return bytes;
    };
    // A layer-1 SPS that the base-layer decoder could not read (an SPS of a
    // multi-layer extension starts differently), and sets with ids in use.
    auto const brokenSps = layerOne({0x42, 0x01, 0xFF, 0xFF});
    auto const otherSps = layerOne(WriteSPS({{{"pic_width_in_luma_samples", 256}}}));
    // Names SPS 7, which is not in the store. If this PPS were decoded it would be refused, so the
    // absence of an error shows that it was skipped.
    auto const otherPps = layerOne(WritePPS({{{"pps_seq_parameter_set_id", 7}}}));
    auto const otherVps = layerOne(WriteVPS({{{"vps_max_layers_minus1", 1}}}));
    for (auto const* unit : {&brokenSps, &otherSps, &otherPps, &otherVps}) {
        // Confirms that the changed header byte really reads as layer 1. Without this the checks
        // below could pass or fail for another reason.
        ASSERT_EQ(HEVC::NuhLayerId(Unit(*unit)), 1);
        EXPECT_EQ(BitstreamError([&] { store.AddNALU(Unit(*unit)); }), std::nullopt);
    }
    // Compares the handles and not the contents: the store must still hold the same objects, so
    // even replacement by an equal set would be noticed.
    EXPECT_EQ(store.GetSPS(0), sps);
    EXPECT_EQ(store.GetPPS(0), pps);
    EXPECT_EQ(store.GetVPS(0), vps);
    EXPECT_EQ(store.spsList.size(), 1u);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
