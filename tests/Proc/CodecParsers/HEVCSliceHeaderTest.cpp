// HEVC slice segment headers on hand-written units, decoded against stores
// filled from hand-written parameter sets.
#include "Proc/CodecParsers/HEVCSliceHeader.h"

#include "HEVCParamSetsTestSupport.h"

#include <gtest/gtest.h>

#include <bit>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::BitstreamError;
using Testing::Syntax;
using Testing::SyntaxWriter;
using Testing::Unit;
using Testing::WritePPS;
using Testing::WriteSPS;
using Testing::WriteVPS;

// Decodes slice headers built bit by bit, so that a test can set one element and check either the
// fields or the exact error text. Store fills a parameter set store, and WriteSlice reads the PPS
// and SPS back from it to decide which elements to write and how wide. A test changes values by
// element name and replaces whole parts, such as the reference set, with hooks. Decode returns the
// header and Refusal the error. Since a misread width shifts all that follows, many tests also
// check flags that come late in the header.
size_t CodeBits(int64_t n) {
    // Bits needed for a value from 0 to n - 1. Taking one off first keeps powers of two from
    // getting a bit too many: 512 gives the width of 511, which is 9. 510 gives 9 as well, 5 gives
    // 3 and 3 gives 2.
    return n <= 1 ? 1 : static_cast<size_t>(std::bit_width(static_cast<uint64_t>(n - 1)));
}

// A store with one VPS, SPS and PPS written from the syntax given.
HEVC_PS Store(Syntax const& sps = {}, Syntax const& pps = {}) {
    HEVC_PS store;
    auto const v = WriteVPS();
    auto const s = WriteSPS(sps);
    auto const p = WritePPS(pps);
    // The order matters: a PPS is decoded against the store, so its SPS has to be there first.
    store.AddNALU(Unit(v));
    store.AddNALU(Unit(s));
    store.AddNALU(Unit(p));
    // A parameter set that the store did not take shows up here rather than as a puzzling slice
    // error later. EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_EQ(store.spsList.size(), 1u);
    EXPECT_EQ(store.ppsList.size(), 1u);
    return store;
}

// slice_segment_header() as the standard writes it against the store's PPS 0
// and its SPS, up to collocated_ref_idx, then a few bits of what follows.
// By default a first slice segment of a TRAIL_R P picture whose own set holds
// one picture used by the current one.
std::vector<uint8_t> WriteSlice(HEVC_PS const& store, Syntax const& syntax = {}) {
    SyntaxWriter w(syntax);
    // V, U and UE return the value in effect, the default given here or the one the test set under
    // that name, so the conditions below follow the test's choice. The type is fetched first
    // because the unit header needs it.
    int64_t const type = w.V("nal_unit_type", 1);
    w.b.BeginNALU(static_cast<int>(type));
    int64_t const first = w.U("first_slice_segment_in_pic_flag", 1, 1);
    if (HEVC::IsIRAP(static_cast<int>(type)))
        w.U("no_output_of_prior_pics_flag", 1, 0);
    w.UE("slice_pic_parameter_set_id", 0);
    // PPS 0 sets the layout whatever id the slice names. That lets a test write a slice naming an
    // absent PPS, but the store must hold PPS 0 and its SPS when this runs.
    HEVC_PPS const& pps = *store.ppsList.at(0);
    HEVC_SPS const& sps = *store.GetSPS(pps.pps_seq_parameter_set_id);
    // Side of a coding tree block in luma samples: values of 0 and 3 give 1 << 6, which is 64.
    uint32_t const ctb = 1u << (sps.log2_min_luma_coding_block_size_minus3 + 3 +
                                sps.log2_diff_max_min_luma_coding_block_size);
    // Both divisions round up, as a partly filled block at the edge counts: 1080 lines in blocks
    // of 64 make 17 rows.
    int64_t const ctbs = int64_t{(sps.pic_width_in_luma_samples + ctb - 1) / ctb} *
                         ((sps.pic_height_in_luma_samples + ctb - 1) / ctb);
    int64_t dependent = 0;
    if (!first) {
        if (pps.dependent_slice_segments_enabled_flag)
            dependent = w.U("dependent_slice_segment_flag", 1, 0);
        // The field is just wide enough for the last address of the picture, so its width changes
        // with picture and block size.
        w.U("slice_segment_address", CodeBits(ctbs), 0);
    }
    if (!dependent) {
        // The reserved bits alternate 1, 0, 1 and so on, so that a test can tell them apart by
        // position.
        for (size_t i = 0; i < pps.num_extra_slice_header_bits; ++i)
            w.b.AppendBit(i % 2 == 0);
        int64_t const sliceType = w.UE("slice_type", HEVC::IsIRAP(static_cast<int>(type)) ? 2 : 1);
        if (pps.output_flag_present_flag)
            w.U("pic_output_flag", 1, 0);
        if (sps.separate_colour_plane_flag)
            w.U("colour_plane_id", 2, 1);
        // Stays 0 if the flag is not written, as for IDR pictures, and then no collocated elements
        // follow either.
        int64_t tmvp = 0;
        if (!HEVC::IsIDR(static_cast<int>(type))) {
            w.U("slice_pic_order_cnt_lsb", sps.log2_max_pic_order_cnt_lsb_minus4 + 4u, 5);
            if (!w.U("short_term_ref_pic_set_sps_flag", 1, 0)) {
                // A hook of this name replaces the default set entirely, including the prediction
                // flag that is due when the SPS has sets of its own.
                w.Part("st_ref_pic_set", [&](SyntaxWriter& x) {
                    if (sps.num_short_term_ref_pic_sets > 0)
                        x.b.AppendBit(false);
                    x.b.AppendUE(1);    // num_negative_pics
                    x.b.AppendUE(0);    // num_positive_pics
                    x.b.AppendUE(0);    // delta_poc_s0_minus1
                    x.b.AppendBit(true); // used_by_curr_pic_s0_flag
                });
            } else if (sps.num_short_term_ref_pic_sets > 1) {
                w.U("short_term_ref_pic_set_idx", CodeBits(sps.num_short_term_ref_pic_sets), 0);
            }
            if (sps.long_term_ref_pics_present_flag) {
                if (sps.num_long_term_ref_pics_sps > 0)
                    w.UE("num_long_term_sps", 0);
                w.UE("num_long_term_pics", 0);
                // Nothing is written here by default. A test that raises one of the counts above
                // zero must supply the entries in a hook, or the decoder takes the following flags
                // for them.
                w.Part("long_term");
            }
            if (sps.sps_temporal_mvp_enabled_flag)
                tmvp = w.U("slice_temporal_mvp_enabled_flag", 1, 1);
        }
        if (sps.sample_adaptive_offset_enabled_flag) {
            w.U("slice_sao_luma_flag", 1, 1);
            // With separate colour planes each plane is coded like monochrome, so there is no
            // chroma flag even though the format is 4:4:4.
            if (sps.chroma_format_idc != 0 && !sps.separate_colour_plane_flag)
                w.U("slice_sao_chroma_flag", 1, 1);
        }
        if (sliceType != 2) {
            if (w.U("num_ref_idx_active_override_flag", 1, 0)) {
                w.UE("num_ref_idx_l0_active_minus1", 0);
                if (sliceType == 0)
                    w.UE("num_ref_idx_l1_active_minus1", 0);
            }
            // Empty by default, which fits a PPS without list modification and a slice with a
            // single picture to refer to.
            w.Part("lists");
            if (sliceType == 0)
                w.U("mvd_l1_zero_flag", 1, 1);
            if (pps.cabac_init_present_flag)
                w.U("cabac_init_flag", 1, 1);
            if (tmvp) {
                if (sliceType == 0)
                    w.U("collocated_from_l0_flag", 1, 1);
                // The writer does not work out whether an index is due. A test whose chosen list
                // has more than one picture must supply it in a hook.
                w.Part("collocated");
            }
        }
    }
    w.b.AppendSE(3); // slice_qp_delta, or slice data of a dependent segment
    return w.Finish();
}

// An error is not caught here, so a header that is refused against expectation fails the test that
// asked for it.
HEVCSliceHeader Decode(HEVC_PS const& store, Syntax const& syntax = {}) {
    auto const bytes = WriteSlice(store, syntax);
    HEVCSliceHeader header;
    header.Decode(Unit(bytes), store);
    return header;
}

// Returns the error text, or no value if the header was accepted. The slice is written outside the
// guarded call, so that an error from the writer is not mistaken for a refusal by the decoder.
std::optional<std::string> Refusal(HEVC_PS const& store, Syntax const& syntax) {
    auto const bytes = WriteSlice(store, syntax);
    return BitstreamError([&] {
        HEVCSliceHeader header;
        header.Decode(Unit(bytes), store);
    });
}

// Hook writing one Exp-Golomb value, used for collocated_ref_idx.
Testing::Hook UE(uint32_t value) {
    return [value](SyntaxWriter& w) { w.b.AppendUE(value); };
}

// A PPS with current picture referencing.
Syntax::Values Scc() {
    // Each flag opens the way to the next: without the first two, the third would not be written
    // into the PPS at all.
    return {{"pps_extension_present_flag", 1}, {"pps_scc_extension_flag", 1}, {"pps_curr_pic_ref_enabled_flag", 1}};
}

// A slice's own set of n negative pictures, each used by the current one
// when used is set.
Testing::Hook OwnSet(uint32_t n, bool used = true) {
    // Writes no prediction flag, so it fits only stores whose SPS has no short-term sets. The
    // deltas of 0 mean steps of one, so three pictures lie at -1, -2 and -3.
    return [n, used](SyntaxWriter& x) {
        x.b.AppendUE(n);
        x.b.AppendUE(0);
        for (uint32_t i = 0; i < n; ++i) {
            x.b.AppendUE(0);
            x.b.AppendBit(used);
        }
    };
}

TEST(HEVCSliceHeader, DecodesADefaultPSlice) {
    HEVC_PS const store = Store();
    HEVCSliceHeader const h = Decode(store);
    EXPECT_EQ(h.first_slice_segment_in_pic_flag, 1);
    EXPECT_EQ(h.GetSliceType(), 1);
    // The PPS does not call for this flag, and WriteSlice would have written 0 for it, so the 1 is
    // the inferred value.
    EXPECT_EQ(h.pic_output_flag, 1);
    EXPECT_EQ(h.slice_pic_order_cnt_lsb, 5);
    EXPECT_EQ(h.st_ref_pic_set.num_negative_pics, 1);
    EXPECT_EQ(h.st_ref_pic_set.used_by_curr_pic_s0_flag[0], 1);
    EXPECT_EQ(h.slice_temporal_mvp_enabled_flag, 1);
    EXPECT_EQ(h.slice_sao_luma_flag, 1);
    EXPECT_EQ(h.slice_sao_chroma_flag, 1);
    // Written only for B slices; in this P slice the 1 is inferred, which makes list 0 the source
    // of the collocated picture.
    EXPECT_EQ(h.collocated_from_l0_flag, 1);
    EXPECT_EQ(h.collocated_ref_idx, 0);
    EXPECT_EQ(HEVC::SliceTypeName(h.GetSliceType()), "[P]");

    // Decoding again starts from nothing.
    HEVCSliceHeader again = h;
    // Type 19 is an IDR picture, whose header has neither an order count nor a reference set. The
    // 5 and the one picture copied from h disappear only if Decode clears them.
    auto const idr = WriteSlice(store, {{{"nal_unit_type", 19}}});
    again.Decode(Unit(idr), store);
    EXPECT_EQ(again.slice_pic_order_cnt_lsb, 0);
    EXPECT_EQ(again.st_ref_pic_set.num_negative_pics, 0);
    EXPECT_EQ(again.GetSliceType(), 2);
}

TEST(HEVCSliceHeader, CreateSliceHeaderOnlyForSliceTypes) {
    HEVC_PS const store = Store();
    // The unit type has 6 bits, so this covers all its values.
    for (int type = 0; type < 64; ++type) {
        // Types 10 to 15 and 22 to 31 are reserved and those from 32 on are not slices. Their
        // bytes read just as well, so the type alone must decide.
        bool const slice = (type <= 9) || (type >= 16 && type <= 21);
        Syntax syntax({{"nal_unit_type", type}});
        // A unit of every type that reads as a good slice header.
        auto const bytes = WriteSlice(store, syntax);
        auto const header = store.CreateSliceHeader(Unit(bytes));
        EXPECT_EQ(static_cast<bool>(header), slice) << type;
    }
    // An empty unit yields no header and no error, unlike a slice unit with bad contents.
    EXPECT_FALSE(store.CreateSliceHeader(NALU()));
    // A VPS given to the decoder itself is refused.
    auto const vps = WriteVPS();
    EXPECT_EQ(BitstreamError([&] { HEVCSliceHeader().Decode(Unit(vps), store); }), "NALU is not a Slice");
    EXPECT_FALSE(store.CreateSliceHeader(Unit(vps)));
    // Errors pass out of CreateSliceHeader.
    auto const bad = WriteSlice(store, {{{"slice_type", 3}}});
    EXPECT_EQ(BitstreamError([&] { store.CreateSliceHeader(Unit(bad)); }), "slice_type out of range");
}

TEST(HEVCSliceHeader, ParameterSetsMustBeInTheStore) {
    HEVC_PS store = Store();
    // 64 is beyond the last id of 63 and fails the range check; 1 is a valid id that the store
    // does not hold. The two cases have different messages.
    EXPECT_EQ(Refusal(store, {{{"slice_pic_parameter_set_id", 64}}}), "slice_pic_parameter_set_id out of range");
    EXPECT_EQ(Refusal(store, {{{"slice_pic_parameter_set_id", 1}}}), "invalid slice_pic_parameter_set_id in slice header");
    // Written before the SPS is removed, because WriteSlice looks that SPS up itself.
    auto const slice = WriteSlice(store);
    // A PPS whose SPS has gone.
    store.spsList.clear();
    EXPECT_EQ(BitstreamError([&] { HEVCSliceHeader().Decode(Unit(slice), store); }),
              "invalid pps_seq_parameter_set_id in pps");
}

TEST(HEVCRefusals, ThrownByTheDecoderOrWriterOfTheElement) {
    // Ranged elements of every record, each refused where it is read or
    // written rather than in a helper that reads it.
    HEVC_PS const store = Store();
    // The values lie just past their limits: SPS ids end at 15, the offset at 12 and slice types
    // at 2.
    auto const sps = WriteSPS({{{"sps_seq_parameter_set_id", 16}}});
    auto const pps = WritePPS({{{"pps_cb_qp_offset", 13}}});
    auto const slice = WriteSlice(store, {{{"slice_type", 3}}});
    // A copy of a good SPS, so that the one field changed below, whose limit is 6, is the sole
    // reason for the refusal.
    HEVC_SPS tooManySubLayers = *store.spsList.front();
    tooManySubLayers.sps_max_sub_layers_minus1 = 7;
    // Each entry pairs a call with the error text, the function and the source file that the error
    // must report.
    Testing::ExpectThrownAt({
        {[&] { HEVC_SPS().Decode(Unit(sps)); },
         {"sps_seq_parameter_set_id out of range", "Decode", "HEVCCodecParams.cpp"}},
        {[&] { HEVC_PPS().Decode(Unit(pps), store); },
         {"pps_cb_qp_offset out of range", "Decode", "HEVCCodecParams.cpp"}},
        {[&] { HEVCSliceHeader().Decode(Unit(slice), store); },
         {"slice_type out of range", "Decode", "HEVCSliceHeader.cpp"}},
        {[&] {
             H26xBitstreamBuilder builder(true);
             // This case covers writing instead of reading: the record is refused when it is
             // appended to a bitstream.
             tooManySubLayers.Append(builder);
         },
         {"sps_max_sub_layers_minus1 out of range", "Append", "HEVCCodecParams.cpp"}},
    });
}

TEST(HEVCSliceHeader, SegmentAddressTakesTheBitsOfThePictureSize) {
    struct Case {
        int64_t width, height, log2MinCbMinus3, log2DiffCb;
        int64_t address;
        bool accepted;
    };
    // 1920x1080 in 64x64 CTBs: 30 x 17 = 510, 9 bits. 7680x4320 in 16x16
    // CTBs: 480 x 270 = 129600, 17 bits, more than 16-bit field holds.
    std::vector<Case> const cases = {
        {1920, 1080, 0, 3, 509, true},  {1920, 1080, 0, 3, 510, false}, {1920, 1080, 0, 3, 1, true},
        {7680, 4320, 0, 1, 129599, true}, {7680, 4320, 0, 1, 129600, false}, {7680, 4320, 0, 1, 70000, true},
    };
    for (auto const& c : cases) {
        // The transform block difference is set along with the block sizes, because the largest
        // transform block must not exceed the coding tree block, which goes down to 16x16 in these
        // cases.
        HEVC_PS const store = Store({{{"pic_width_in_luma_samples", c.width},
                                      {"pic_height_in_luma_samples", c.height},
                                      {"log2_min_luma_coding_block_size_minus3", c.log2MinCbMinus3},
                                      {"log2_diff_max_min_luma_coding_block_size", c.log2DiffCb},
                                      {"log2_diff_max_min_luma_transform_block_size", 1}}});
        // The address is coded only for a segment that is not the first of its picture.
        Syntax const syntax({{"first_slice_segment_in_pic_flag", 0}, {"slice_segment_address", c.address}});
        // The refused addresses still fit their fields: 510 is below 512 and 129600 below 131072.
        // It is the comparison with the picture size that refuses them, not the width. 70000 would
        // come back changed from a 16-bit field.
        if (c.accepted)
            EXPECT_EQ(Decode(store, syntax).slice_segment_address, c.address) << c.width << " " << c.address;
        else
            EXPECT_EQ(Refusal(store, syntax), "slice_segment_address out of range") << c.width << " " << c.address;
    }
}

TEST(HEVCSliceHeader, DependentSegmentHoldsOnlyItsSegmentFields) {
    HEVC_PS const store = Store({}, {{{"dependent_slice_segments_enabled_flag", 1}, {"num_extra_slice_header_bits", 2}}});
    HEVCSliceHeader const h = Decode(store, {{{"first_slice_segment_in_pic_flag", 0},
                                              {"dependent_slice_segment_flag", 1},
                                              {"slice_segment_address", 0}}});
    // The whole record is compared, so a field this test does not name also fails it if the
    // decoder went on past the address and filled it.
    HEVCSliceHeader expected{};
    expected.dependent_slice_segment_flag = 1;
    EXPECT_TRUE(h == expected);

    // Not dependent: the reserved flags and the rest follow.
    HEVCSliceHeader const independent = Decode(store, {{{"first_slice_segment_in_pic_flag", 0}}});
    // WriteSlice writes the reserved bits as 1 and then 0, and the slice type after them comes out
    // right only if exactly two bits were taken.
    EXPECT_EQ(independent.slice_reserved_flag[0], 1);
    EXPECT_EQ(independent.slice_reserved_flag[1], 0);
    EXPECT_EQ(independent.GetSliceType(), 1);
}

TEST(HEVCSliceHeader, SliceTypesAndIrapPictures) {
    HEVC_PS const plain = Store();
    HEVC_PS const scc = Store({}, {Scc()});
    EXPECT_EQ(Refusal(plain, {{{"slice_type", 3}}}), "slice_type out of range");
    // 21 is a CRA and 16 a BLA picture. Both are IRAP types, in which slices may not refer to
    // other pictures.
    EXPECT_EQ(Refusal(plain, {{{"nal_unit_type", 21}, {"slice_type", 1}}}), "Inter slices in an IRAP frame");
    EXPECT_EQ(Refusal(plain, {{{"nal_unit_type", 16}, {"slice_type", 0}}}), "Inter slices in an IRAP frame");
    // With current picture referencing a P slice can refer to the picture it belongs to, so it is
    // allowed in an IRAP picture.
    EXPECT_EQ(Decode(scc, {{{"nal_unit_type", 21}, {"slice_type", 1}}}).GetSliceType(), 1);
    // An IDR P slice referring to the current picture only.
    HEVCSliceHeader const idr = Decode(scc, {{{"nal_unit_type", 20}, {"slice_type", 1}}});
    EXPECT_EQ(idr.slice_pic_order_cnt_lsb, 0);
    // The reference set is empty, yet the slice is not refused for having no references: the
    // current picture counts as one.
    EXPECT_EQ(idr.st_ref_pic_set.num_negative_pics, 0);
    EXPECT_EQ(idr.slice_temporal_mvp_enabled_flag, 0);
    // The same unit against a PPS without the extension, to show that the PPS makes the
    // difference.
    EXPECT_EQ(Refusal(plain, {{{"nal_unit_type", 20}, {"slice_type", 1}}}),
              "Inter slices in an IRAP frame");
}

TEST(HEVCSliceHeader, OutputFlagAndColourPlane) {
    // Separate planes exist only in 4:4:4, hence a chroma_format_idc of 3.
    HEVC_PS const store = Store({{{"chroma_format_idc", 3}, {"separate_colour_plane_flag", 1}}},
                                {{{"output_flag_present_flag", 1}}});
    // Both values differ from what would be there otherwise: an absent output flag is inferred as
    // 1, and WriteSlice writes plane 1 by default.
    HEVCSliceHeader const h = Decode(store, {{{"pic_output_flag", 0}, {"colour_plane_id", 2}}});
    EXPECT_EQ(h.pic_output_flag, 0);
    EXPECT_EQ(h.colour_plane_id, 2);
    // ChromaArrayType 0: no chroma SAO flag.
    EXPECT_EQ(h.slice_sao_luma_flag, 1);
    EXPECT_EQ(h.slice_sao_chroma_flag, 0);
}

TEST(HEVCSliceHeader, SaoInMonochromeReadsTheLumaFlagOnly) {
    HEVC_PS const store = Store({{{"chroma_format_idc", 0}}});
    HEVCSliceHeader const h = Decode(store, {{{"slice_type", 2}}});
    EXPECT_EQ(h.slice_sao_luma_flag, 1);
    EXPECT_EQ(h.slice_sao_chroma_flag, 0);
    // Without SAO neither flag is read.
    HEVCSliceHeader const off = Decode(Store({{{"sample_adaptive_offset_enabled_flag", 0}}}), {{{"slice_type", 2}}});
    // WriteSlice writes 1 whenever the flag is present, so 0 means that it was not read.
    EXPECT_EQ(off.slice_sao_luma_flag, 0);
}

// SPS sets 0 to 3 explicit, set 4 predicted from set 3.
Testing::Hook FiveSets() {
    return [](SyntaxWriter& x) {
        for (uint32_t i = 0; i < 4; ++i) {
            // The first set has nothing before it to be predicted from, so the flag is not coded
            // for it.
            if (i > 0)
                x.b.AppendBit(false);
            x.b.AppendUE(1);
            x.b.AppendUE(0);
            // Set i holds one picture at a distance of -(i + 1), so set 3 holds the one at -4.
            x.b.AppendUE(i);
            x.b.AppendBit(true);
        }
        // Set 4 follows from set 3 with a delta of -1: the picture at -4 moves to -5, and the one
        // that set 3 belongs to is added at -1. That makes two negative pictures. In the SPS no
        // delta_idx_minus1 is written, as the reference is the set just before.
        x.b.AppendBit(true); // inter_ref_pic_set_prediction_flag
        x.b.AppendBit(true);  // delta_rps_sign
        x.b.AppendUE(0);      // abs_delta_rps_minus1: deltaRps -1
        x.b.AppendBit(true);  // used_by_curr_pic_flag[0]
        x.b.AppendBit(true);  // used_by_curr_pic_flag[1]
    };
}

TEST(HEVCSliceHeader, SetsChosenFromTheSps) {
    HEVC_PS const five = Store({{{"num_short_term_ref_pic_sets", 5}}, {{"st_ref_pic_sets", FiveSets()}}});
    HEVC_SPS const& sps = *five.spsList[0];
    // Makes sure that the SPS really holds a predicted set before the slice checks below rely on
    // it.
    ASSERT_EQ(sps.st_ref_pic_set[4].inter_ref_pic_set_prediction_flag, 1);
    HEVCSliceHeader const h =
        Decode(five, {{{"short_term_ref_pic_set_sps_flag", 1}, {"short_term_ref_pic_set_idx", 4}}});
    EXPECT_EQ(h.short_term_ref_pic_set_idx, 4);
    // The slice header takes over the complete set, not just its index.
    EXPECT_TRUE(h.st_ref_pic_set == sps.st_ref_pic_set[4]);
    EXPECT_EQ(h.st_ref_pic_set.num_negative_pics, 2);
    // 5 fits into the 3 bits of the index, so it reaches the decoder unchanged and is refused by
    // the number of sets.
    EXPECT_EQ(Refusal(five, {{{"short_term_ref_pic_set_sps_flag", 1}, {"short_term_ref_pic_set_idx", 5}}}),
              "short_term_ref_pic_set_idx out of range");
    // The index has 3 bits: the P slice's later flags come out right.
    EXPECT_EQ(h.slice_temporal_mvp_enabled_flag, 1);
    EXPECT_EQ(h.slice_sao_luma_flag, 1);

    // A slice's own set predicted from the SPS's last set.
    HEVCSliceHeader const own = Decode(five, {{}, {{"st_ref_pic_set", [](SyntaxWriter& x) {
                                                      x.b.AppendBit(true); // inter_ref_pic_set_prediction_flag
                                                      // Unlike in the SPS, the distance to the reference
                                                      // set is coded in a slice; 0 selects set 4.
                                                      x.b.AppendUE(0);     // delta_idx_minus1
                                                      x.b.AppendBit(true);
                                                      x.b.AppendUE(1); // deltaRps -2
                                                      // Set 4 has two pictures, which makes three flags.
                                                      // The pictures at -1 and -5 move to -3 and -7, and
                                                      // the one at -2 is added.
                                                      for (int j = 0; j < 3; ++j)
                                                          x.b.AppendBit(true);
                                                  }}}});
    EXPECT_EQ(own.st_ref_pic_set.inter_ref_pic_set_prediction_flag, 1);
    EXPECT_EQ(own.st_ref_pic_set.num_negative_pics, 3);

    // One set: no index, set 0.
    HEVC_PS const one = Store({{{"num_short_term_ref_pic_sets", 1}}});
    HEVCSliceHeader const h1 = Decode(one, {{{"short_term_ref_pic_set_sps_flag", 1}}});
    EXPECT_EQ(h1.short_term_ref_pic_set_idx, 0);
    EXPECT_TRUE(h1.st_ref_pic_set == one.spsList[0]->st_ref_pic_set[0]);
    // Comes out right only if no index bit was read for the single set.
    EXPECT_EQ(h1.slice_temporal_mvp_enabled_flag, 1);

    // No sets at all: there is nothing the flag could choose.
    EXPECT_EQ(Refusal(Store(), {{{"short_term_ref_pic_set_sps_flag", 1}}}), "short_term_ref_pic_set_idx out of range");
}

// An SPS with long-term pictures: two in its table (poc lsb 0 used, 3 not).
Syntax LongTermSps(Syntax::Values more = {}) {
    Syntax::Values values = {{"long_term_ref_pics_present_flag", 1}, {"num_long_term_ref_pics_sps", 2}};
    // Values passed in replace the two above, so a test can change the size of the table.
    for (auto const& [name, value] : more)
        values[name] = value;
    return Syntax(values);
}

TEST(HEVCSliceHeader, LongTermPicturesWithinTheBudget) {
    HEVC_PS const store = Store(LongTermSps());
    // Twelve short-term pictures leave three.
    auto const slice = [](int64_t fromSps, int64_t coded, std::vector<int> idx) {
        return Syntax({{"num_long_term_sps", fromSps}, {"num_long_term_pics", coded}},
                      {{"st_ref_pic_set", OwnSet(12)}, {"long_term", [=](SyntaxWriter& x) {
                            // The table has two entries, so an index takes one bit. The first
                            // entry alone carries a delta_poc_msb_cycle_lt.
                            for (int64_t i = 0; i < fromSps; ++i) {
                                x.b.AppendBit(idx[static_cast<size_t>(i)] != 0); // lt_idx_sps, 1 bit
                                x.b.AppendBit(i == 0);                            // delta_poc_msb_present_flag
                                if (i == 0)
                                    x.b.AppendUE(7);
                            }
                            // Coded entries use the full width of the order count, 8 bits here,
                            // and are all marked as used.
                            for (int64_t i = 0; i < coded; ++i) {
                                x.b.AppendU64(200 + static_cast<uint64_t>(i), 8);
                                x.b.AppendBit(true);
                                x.b.AppendBit(false);
                            }
                        }}});
    };
    // The indices 1 and 0 pick the table in reverse, so that mixing up position and index would
    // show: entry 0 gets order count 3, unused, and entry 1 gets 0, used.
    HEVCSliceHeader const h = Decode(store, slice(2, 1, {1, 0}));
    EXPECT_EQ(h.num_long_term_sps, 2);
    EXPECT_EQ(h.num_long_term_pics, 1);
    EXPECT_EQ(h.lt_idx_sps[0], 1);
    EXPECT_EQ(h.poc_lsb_lt[0], 3);
    EXPECT_EQ(h.used_by_curr_pic_lt_flag[0], 0);
    EXPECT_EQ(h.poc_lsb_lt[1], 0);
    EXPECT_EQ(h.used_by_curr_pic_lt_flag[1], 1);
    EXPECT_EQ(h.delta_poc_msb_present_flag[0], 1);
    EXPECT_EQ(h.delta_poc_msb_cycle_lt[0], 7);
    // The second entry codes no cycle, and the field stays 0 instead of carrying on the 7 of the
    // entry before it.
    EXPECT_EQ(h.delta_poc_msb_cycle_lt[1], 0);
    EXPECT_EQ(h.poc_lsb_lt[2], 200);
    EXPECT_EQ(h.used_by_curr_pic_lt_flag[2], 1);
    EXPECT_EQ(h.slice_temporal_mvp_enabled_flag, 1);

    // Two from the SPS and two coded are four pictures where three are left. The first count is
    // within the limit, so the second is the one refused.
    EXPECT_EQ(Refusal(store, slice(2, 2, {0, 0})), "num_long_term_pics out of range");
    // Three would fit the budget, but the table has only two entries.
    EXPECT_EQ(Refusal(store, slice(3, 0, {0, 0, 0})), "num_long_term_sps out of range");
    // Fourteen short-term pictures leave one.
    Syntax overBudget = slice(2, 0, {0, 0});
    // Now the table would allow two entries, but the budget of one does not.
    overBudget.hooks["st_ref_pic_set"] = OwnSet(14);
    EXPECT_EQ(Refusal(store, overBudget), "num_long_term_sps out of range");
    // With current picture referencing and SAO the budget is two.
    HEVC_PS const scc = Store(LongTermSps(), {Scc()});
    // The current picture takes one place, so 12 short-term and 2 long-term pictures just fit and
    // the next line is one too many.
    EXPECT_EQ(Decode(scc, slice(2, 0, {0, 0})).num_long_term_sps, 2);
    EXPECT_EQ(Refusal(scc, slice(2, 1, {0, 0})), "num_long_term_pics out of range");
    // Fifteen short-term pictures leave none for the current picture.
    EXPECT_EQ(Refusal(scc, {{}, {{"st_ref_pic_set", OwnSet(15)}}}),
              "Invalid stream: short-term ref pic set contains too many pictures to use with current picture "
              "reference enabled");
}

TEST(HEVCSliceHeader, LongTermIndexAndWidePocLsb) {
    // Three entries in the SPS: 2 bits of index, 3 refused.
    HEVC_PS const three = Store(LongTermSps({{"num_long_term_ref_pics_sps", 3}, {"log2_max_pic_order_cnt_lsb_minus4", 8}}));
    auto const withIndex = [](uint64_t idx) {
        // Two bits can hold an index of 3, for which the table of three has no entry.
        return Syntax({{"num_long_term_sps", 1}}, {{"long_term", [idx](SyntaxWriter& x) {
                                                        x.b.AppendU64(idx, 2);
                                                        x.b.AppendBit(false);
                                                    }}});
    };
    // Index 2 is the last valid one; the third entry of the table has order count 6.
    EXPECT_EQ(Decode(three, withIndex(2)).poc_lsb_lt[0], 6);
    EXPECT_EQ(Refusal(three, withIndex(3)), "lt_idx_sps out of range");

    // A coded entry with 12 bits of picture order count.
    HEVCSliceHeader const wide = Decode(three, {{{"num_long_term_pics", 1}}, {{"long_term", [](SyntaxWriter& x) {
                                                                                 // The SPS sets 8 + 4 = 12 bits. 0xABC needs them
                                                                                 // all, so a field of 8 bits would lose its upper
                                                                                 // part.
                                                                                 x.b.AppendU64(0xABC, 12);
                                                                                 x.b.AppendBit(true);
                                                                                 x.b.AppendBit(false);
                                                                             }}}});
    EXPECT_EQ(wide.poc_lsb_lt[0], 0xABC);
    EXPECT_EQ(wide.slice_temporal_mvp_enabled_flag, 1);

    // One entry in the SPS: no index is read.
    HEVC_PS const one = Store(LongTermSps({{"num_long_term_ref_pics_sps", 1}}));
    HEVCSliceHeader const h = Decode(one, {{{"num_long_term_sps", 1}}, {{"long_term", [](SyntaxWriter& x) {
                                                                           // The only bit of the entry is
                                                                           // delta_poc_msb_present_flag. A decoder that also
                                                                           // read an index would be one bit off in the flags
                                                                           // after it.
                                                                           x.b.AppendBit(false);
                                                                       }}}});
    EXPECT_EQ(h.lt_idx_sps[0], 0);
    EXPECT_EQ(h.used_by_curr_pic_lt_flag[0], 1);
    EXPECT_EQ(h.slice_temporal_mvp_enabled_flag, 1);
}

TEST(HEVCSliceHeader, ReferenceCounts) {
    HEVC_PS const store = Store();
    // The sets do contain pictures, but none is marked as used by the current one, and only those
    // count as references.
    EXPECT_EQ(Refusal(store, {{}, {{"st_ref_pic_set", OwnSet(2, false)}}}), "Zero refs for a frame with P or B slices");
    EXPECT_EQ(Refusal(store, {{{"slice_type", 0}}, {{"st_ref_pic_set", OwnSet(1, false)}}}),
              "Zero refs for a frame with P or B slices");
    // An unused short-term picture with a used long-term one is enough.
    HEVC_PS const longTerm = Store(LongTermSps());
    EXPECT_EQ(Decode(longTerm, {{{"num_long_term_sps", 1}},
                                {{"st_ref_pic_set", OwnSet(1, false)}, {"long_term", [](SyntaxWriter& x) {
                                      x.b.AppendBit(false); // lt_idx_sps 0: used
                                      x.b.AppendBit(false);
                                  }}}})
                  .num_long_term_sps,
              1);

    // 14 is the highest count accepted and stands for 15 entries, although the set has a single
    // picture: a list may be longer than the number of pictures and then repeats them. With 15
    // entries in list 0, the collocated index has to be written.
    HEVCSliceHeader const b = Decode(store, {{{"slice_type", 0},
                                              {"num_ref_idx_active_override_flag", 1},
                                              {"num_ref_idx_l0_active_minus1", 14},
                                              {"num_ref_idx_l1_active_minus1", 3}},
                                             {{"collocated", UE(3)}}});
    EXPECT_EQ(b.num_ref_idx_l0_active_minus1, 14);
    EXPECT_EQ(b.num_ref_idx_l1_active_minus1, 3);
    EXPECT_EQ(b.mvd_l1_zero_flag, 1);
    EXPECT_EQ(b.collocated_from_l0_flag, 1);
    EXPECT_EQ(b.collocated_ref_idx, 3);
    // One more than the limit above, first in list 0 of a P slice, then in list 1 of a B slice.
    EXPECT_EQ(Refusal(store, {{{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 15}}}),
              "Too many refs");
    EXPECT_EQ(Refusal(store, {{{"slice_type", 0},
                               {"num_ref_idx_active_override_flag", 1},
                               {"num_ref_idx_l1_active_minus1", 15}}}),
              "Too many refs");
    // Without override the PPS defaults.
    HEVC_PS const defaults =
        Store({}, {{{"num_ref_idx_l0_default_active_minus1", 2}, {"num_ref_idx_l1_default_active_minus1", 1}}});
    // The default of 2 gives list 0 three entries, so the slice must carry a collocated index even
    // though it overrides nothing.
    HEVCSliceHeader const p = Decode(defaults, {{}, {{"collocated", UE(0)}}});
    EXPECT_EQ(p.num_ref_idx_l0_active_minus1, 2);
    // The default for list 1 is filled in as well, although a P slice does not use that list.
    EXPECT_EQ(p.num_ref_idx_l1_active_minus1, 1);
}

TEST(HEVCSliceHeader, ListModifications) {
    HEVC_PS const store = Store({}, {{{"lists_modification_present_flag", 1}}});
    auto const entries = [](std::vector<uint64_t> l0, std::vector<uint64_t> l1) {
        return [=](SyntaxWriter& x) {
            // Writes the flag and then the entries of a list. An empty second list writes nothing,
            // not even its flag. The entries are 2 bits wide, which fits slices with three or four
            // pictures to refer to.
            x.b.AppendBit(true);
            for (auto e : l0)
                x.b.AppendU64(e, 2);
            if (!l1.empty()) {
                x.b.AppendBit(true);
                for (auto e : l1)
                    x.b.AppendU64(e, 2);
            }
        };
    };
    // Two entries in list 0 and one in list 1, so the numbers of entries in the hooks must be the
    // same.
    Syntax::Values const two = {{"slice_type", 0},
                                {"num_ref_idx_active_override_flag", 1},
                                {"num_ref_idx_l0_active_minus1", 1},
                                {"num_ref_idx_l1_active_minus1", 0}};
    // Three pictures for the current one: entries of 2 bits.
    HEVCSliceHeader const h = Decode(
        store, {two, {{"st_ref_pic_set", OwnSet(3)}, {"lists", entries({2, 1}, {0})}, {"collocated", UE(0)}}});
    EXPECT_EQ(h.ref_pic_list_modification_flag_l0, 1);
    // The entries are out of order on purpose, so that they differ from the order of an unmodified
    // list.
    EXPECT_EQ(h.list_entry_l0[0], 2);
    EXPECT_EQ(h.list_entry_l0[1], 1);
    EXPECT_EQ(h.ref_pic_list_modification_flag_l1, 1);
    EXPECT_EQ(h.list_entry_l1[0], 0);
    EXPECT_EQ(h.collocated_from_l0_flag, 1);
    // 3 can be written in 2 bits, but the three pictures are numbered 0 to 2. Each list is checked
    // with its own message.
    EXPECT_EQ(Refusal(store, {two, {{"st_ref_pic_set", OwnSet(3)}, {"lists", entries({3, 0}, {0})}}}),
              "list_entry_l0 out of range");
    EXPECT_EQ(Refusal(store, {two, {{"st_ref_pic_set", OwnSet(3)}, {"lists", entries({0, 0}, {3})}}}),
              "list_entry_l1 out of range");
    // One picture: no modification flag is read.
    HEVCSliceHeader const one = Decode(store);
    // The PPS allows modification, but a single picture leaves nothing to reorder. The flags after
    // it show that no bit was taken.
    EXPECT_EQ(one.ref_pic_list_modification_flag_l0, 0);
    EXPECT_EQ(one.collocated_from_l0_flag, 1);
    EXPECT_EQ(one.slice_temporal_mvp_enabled_flag, 1);
}

TEST(HEVCSliceHeader, CollocatedPicture) {
    HEVC_PS const store = Store({}, {{{"cabac_init_present_flag", 1}}});
    // A value of 2 means three entries, so the index may run from 0 to 2.
    Syntax::Values const threeRefs = {{"num_ref_idx_active_override_flag", 1}, {"num_ref_idx_l0_active_minus1", 2}};
    HEVCSliceHeader const p = Decode(store, {threeRefs, {{"collocated", UE(2)}}});
    // The flag stands just before the collocated elements, and both are checked because an error
    // in one would shift the other.
    EXPECT_EQ(p.cabac_init_flag, 1);
    EXPECT_EQ(p.collocated_ref_idx, 2);
    EXPECT_EQ(Refusal(store, {threeRefs, {{"collocated", UE(3)}}}), "collocated_ref_idx out of range");
    // A B slice taking it from list 1, of one picture: nothing read.
    HEVCSliceHeader const b = Decode(store, {{{"slice_type", 0}, {"collocated_from_l0_flag", 0}}});
    // WriteSlice writes a 1 here by default, so the 0 is what the slice coded. The index then
    // depends on the length of list 1, not of list 0.
    EXPECT_EQ(b.collocated_from_l0_flag, 0);
    EXPECT_EQ(b.collocated_ref_idx, 0);
    // Without temporal MVP nothing of it is read.
    HEVCSliceHeader const off = Decode(store, {{{"slice_temporal_mvp_enabled_flag", 0}}});
    EXPECT_EQ(off.slice_temporal_mvp_enabled_flag, 0);
    EXPECT_EQ(off.collocated_ref_idx, 0);
}

// Long runs of zero bits put emulation-prevention bytes into the unit, at
// every place relative to the first bytes the decoder tries on their own.
TEST(HEVCSliceHeader, LongHeadersWithEmulationPrevention) {
    // Without a table in the SPS all entries are coded in the slice, each with 12 bits of order
    // count and two flags.
    HEVC_PS const store = Store(LongTermSps({{"num_long_term_ref_pics_sps", 0}, {"log2_max_pic_order_cnt_lsb_minus4", 8}}));
    // With no short-term pictures, 15 long-term ones use up the whole budget. At 14 bits each, the
    // list grows from 84 to 210 bits.
    for (int64_t count = 6; count <= 15; ++count) {
        // Small order counts keep the zero runs long while changing the bits before them.
        for (int64_t poc = 0; poc < 4; ++poc) {
            Syntax const syntax({{"nal_unit_type", 21}, {"slice_pic_order_cnt_lsb", poc}, {"num_long_term_pics", count}},
                                {{"st_ref_pic_set", OwnSet(0)}, {"long_term", [count](SyntaxWriter& x) {
                                      for (int64_t i = 0; i < count; ++i) {
                                          x.b.AppendU64(0, 12);
                                          // Only the last entry is marked as used. That single 1
                                          // ends the run of zeros and would turn up in the wrong
                                          // place if a byte were dropped or kept wrongly.
                                          x.b.AppendBit(i == count - 1);
                                          x.b.AppendBit(false);
                                      }
                                  }}});
            auto bytes = WriteSlice(store, syntax);
            // Bytes after the header make the unit longer than what is decoded, as in a real
            // stream.
            bytes.resize(bytes.size() + 40, 0x80); // slice data
            HEVCSliceHeader h;
            h.Decode(Unit(bytes), store);
            EXPECT_EQ(h.num_long_term_pics, count);
            EXPECT_EQ(h.slice_pic_order_cnt_lsb, poc);
            for (int64_t i = 0; i < count; ++i)
                EXPECT_EQ(h.used_by_curr_pic_lt_flag[static_cast<size_t>(i)], i == count - 1) << count << " " << i;
            // These flags follow the whole list, so they show that the position is still right
            // after the last inserted byte.
            EXPECT_EQ(h.slice_temporal_mvp_enabled_flag, 1) << count << " " << poc;
            EXPECT_EQ(h.slice_sao_luma_flag, 1) << count << " " << poc;
            EXPECT_EQ(h.slice_sao_chroma_flag, 1) << count << " " << poc;
        }
    }
}

TEST(HEVCSliceHeader, CutShortUnits) {
    HEVC_PS const store = Store();
    auto const bytes = WriteSlice(store);
    // The sizes run from an empty unit, through part or all of the two-byte unit header, to a
    // single byte of the slice header.
    for (size_t size = 0; size < 4; ++size) {
        // Only the fact that an error is thrown is checked, as its text may depend on where the
        // data ends.
        auto const error = BitstreamError([&] { HEVCSliceHeader().Decode(NALU(bytes.data(), size), store); });
        EXPECT_TRUE(error) << size;
    }
    // The header is read from at most 1000 bytes of a longer unit.
    std::vector<uint8_t> longUnit = bytes;
    longUnit.resize(5000, 0x55);
    // The bytes after the header must have no effect on the result: the slice type is still that
    // of the short unit.
    EXPECT_EQ(store.CreateSliceHeader(Unit(longUnit))->GetSliceType(), 1);
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
