// The slice and SEI units of x264 streams (tools/make_bitstream_fixtures.sh)
// against what ffmpeg's trace_headers reads in them: every slice header
// element the trace shows must be in the header with the same value, every
// CABAC slice written back from its record must be the unit's bytes, and
// every SEI unit must list the trace's messages with their sizes.
#include "Proc/CodecParsers/H264CodecParams.h"
#include "Proc/CodecParsers/H264SEI.h"
#include "Proc/CodecParsers/H264Slice.h"
#include "Proc/CodecParsers/H26xBitstreamParser.h"

#include "TestSupport.h"
#include "TraceSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace Orvane::Proc::CodecParsers {
namespace {

using Testing::FixturePath;
using Testing::ReadBytes;
using Testing::ReadTrace;
using Testing::SplitIndices;
using Testing::ToHex;
using Testing::TraceUnit;

// Every H.264 fixture: the slice streams and the parameter-set streams
// (baseline CAVLC to 4:4:4, interlaced, custom matrices).
char const* const kStreams[] = {
    "h264sl_refs",     "h264sl_mbaff",    "h264_1slice",        "h264_4slices_aud", "h264ps_baseline",
    "h264ps_main",     "h264ps_high",     "h264ps_high10",      "h264ps_422intra",  "h264ps_444intra",
    "h264ps_444lossless", "h264ps_interlaced", "h264ps_cqm",    "h264ps_vui",
};

// One fixture with its trace. The units point into bytes, so the two must stay together: moving a
// Stream keeps the vector's buffer and the pointers good, while a copy's units would still point
// into the original.
struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<NALU> units;
    std::vector<TraceUnit> trace;
};

Stream LoadStream(std::string const& name) {
    Stream s{name, ReadBytes(FixturePath(name + ".annexb")), {}, ReadTrace(FixturePath(name + ".sl.txt"))};
    // Run on the member and not on a temporary, because the units keep pointing at the bytes they
    // were found in.
    FindAnnexBNalus(s.bytes.data(), s.bytes.size(), s.units);
    return s;
}

using HeaderField = std::function<int64_t(H264SliceHeader const&)>;
// Uses the argument as trace name and as member name alike, so it serves only elements spelled the
// same in both.
#define HEADER_FIELD(name) {#name, [](H264SliceHeader const& h) -> int64_t { return h.name; }}
// Elements that occur at most once in a header and need no index. The PPS id is read through the
// header's pps pointer, which must therefore be set. Repeated and indexed elements are handled in
// SliceTraceWalk.
std::map<std::string, HeaderField> const kHeaderFields{
    HEADER_FIELD(first_mb_in_slice),
    HEADER_FIELD(slice_type),
    {"pic_parameter_set_id", [](H264SliceHeader const& h) -> int64_t { return h.pps->pic_parameter_set_id; }},
    HEADER_FIELD(colour_plane_id),
    HEADER_FIELD(frame_num),
    HEADER_FIELD(field_pic_flag),
    HEADER_FIELD(bottom_field_flag),
    HEADER_FIELD(idr_pic_id),
    HEADER_FIELD(pic_order_cnt_lsb),
    HEADER_FIELD(delta_pic_order_cnt_bottom),
    HEADER_FIELD(redundant_pic_cnt),
    HEADER_FIELD(direct_spatial_mv_pred_flag),
    HEADER_FIELD(num_ref_idx_active_override_flag),
    HEADER_FIELD(num_ref_idx_l0_active_minus1),
    HEADER_FIELD(num_ref_idx_l1_active_minus1),
    HEADER_FIELD(ref_pic_list_modification_flag_l0),
    HEADER_FIELD(ref_pic_list_modification_flag_l1),
    HEADER_FIELD(luma_log2_weight_denom),
    HEADER_FIELD(chroma_log2_weight_denom),
    HEADER_FIELD(no_output_of_prior_pics_flag),
    HEADER_FIELD(long_term_reference_flag),
    HEADER_FIELD(adaptive_ref_pic_marking_mode_flag),
    HEADER_FIELD(cabac_init_idc),
    HEADER_FIELD(slice_qp_delta),
    HEADER_FIELD(sp_for_switch_flag),
    HEADER_FIELD(slice_qs_delta),
    HEADER_FIELD(disable_deblocking_filter_idc),
    HEADER_FIELD(slice_alpha_c0_offset_div2),
    HEADER_FIELD(slice_beta_offset_div2),
    HEADER_FIELD(slice_group_change_cycle),
};

// The trace names the entries of a modification list and of the marking
// operations without an index: they are counted as they come.
class SliceTraceWalk {
public:
    // Keeps a reference, so the header must outlive the walk. The counters are never reset as a
    // whole, so each header needs a walk of its own.
    explicit SliceTraceWalk(H264SliceHeader const& h) : m_h(h) {}

    // Gives the header's value for one trace element, or nullopt for a name it does not know. A
    // call can move the counters, so it must be made once per element and in trace order.
    std::optional<int64_t> Value(std::string const& name) {
        auto const [base, index] = SplitIndices(name);
        if (auto const f = kHeaderFields.find(base); f != kHeaderFields.end()) {
            // The flag opens its list, so the entries that follow are counted from the start
            // again. The last character of the name tells l1 from l0.
            if (base == "ref_pic_list_modification_flag_l0" || base == "ref_pic_list_modification_flag_l1")
                StartList(base.back() == '1' ? &m_h.ref_pic_list_modification_l1 : &m_h.ref_pic_list_modification_l0);
            // From here on long_term_pic_num belongs to a marking operation; the syntax places the
            // modification lists before the marking.
            if (base == "adaptive_ref_pic_marking_mode_flag")
                m_inMarking = true;
            return f->second(m_h);
        }
        if (base == "delta_pic_order_cnt")
            return m_h.delta_pic_order_cnt.at(index.at(0));
        // Each idc begins a new entry and the value after it belongs to the same one: idc,
        // abs_diff_pic_num_minus1, idc reads entries 0, 0 and 1. The flag of the list must have
        // come first, as m_list is null until then.
        if (base == "modification_of_pic_nums_idc")
            return (*m_list).at(++m_entry).modification_of_pic_nums_idc;
        if (base == "abs_diff_pic_num_minus1")
            return (*m_list).at(m_entry).abs_diff_pic_num_minus1;
        // The one name that occurs in both places, so the state decides which record it is read
        // from.
        if (base == "long_term_pic_num")
            return m_inMarking ? Operation().long_term_pic_num : (*m_list).at(m_entry).long_term_pic_num;
        // Begins the next operation; the elements handled below are its operands and leave the
        // counter alone.
        if (base == "memory_management_control_operation")
            return m_h.memory_management_operations.at(++m_operation).memory_management_control_operation;
        if (base == "difference_of_pic_nums_minus1")
            return Operation().difference_of_pic_nums_minus1;
        if (base == "long_term_frame_idx")
            return Operation().long_term_frame_idx;
        if (base == "max_long_term_frame_idx_plus1")
            return Operation().max_long_term_frame_idx_plus1;
        // Whatever is left can only be a prediction weight; Weight returns nullopt if it is not.
        return Weight(base, index);
    }

private:
    // The entry goes to -1 because the first idc steps forward before it reads.
    void StartList(std::array<H264RefPicListModification, 33> const* list) {
        m_list = list;
        m_entry = -1;
    }
    // The operation begun last. Before the first one the index is -1, which at() rejects by
    // throwing.
    H264MemoryManagementOperation const& Operation() const {
        return m_h.memory_management_operations.at(m_operation);
    }
    // luma_weight_l0_flag[i], chroma_offset_l1[i][j] and the like.
    std::optional<int64_t> Weight(std::string const& base, std::vector<int> const& index) const {
        auto const l0 = base.find("_l0");
        auto const l1 = base.find("_l1");
        // Where the list suffix starts, or npos if the name has neither suffix.
        auto const at = l0 != std::string::npos ? l0 : l1;
        if (at == std::string::npos || index.empty())
            return std::nullopt;
        // The position equals l0 only when "_l0" was found, as npos has been ruled out above.
        H264PredWeights const& w = at == l0 ? m_h.pred_weight_l0 : m_h.pred_weight_l1;
        // Cuts the three characters of the suffix out of the middle or the end:
        // luma_weight_l0_flag becomes luma_weight_flag and chroma_offset_l1 becomes chroma_offset,
        // so one set of comparisons serves both lists.
        std::string const kind = base.substr(0, at) + base.substr(at + 3);
        auto const i = static_cast<size_t>(index.at(0));
        if (kind == "luma_weight_flag")
            return w.luma_weight_flag.at(i);
        if (kind == "luma_weight")
            return w.luma_weight.at(i);
        if (kind == "luma_offset")
            return w.luma_offset.at(i);
        if (kind == "chroma_weight_flag")
            return w.chroma_weight_flag.at(i);
        // The first index is the reference, the second the chroma component; a name with only one
        // index throws at index.at(1).
        if (kind == "chroma_weight")
            return w.chroma_weight.at(i).at(index.at(1));
        if (kind == "chroma_offset")
            return w.chroma_offset.at(i).at(index.at(1));
        return std::nullopt;
    }

    H264SliceHeader const& m_h;
    // The modification list being read, set by its flag; the second flag moves it on to l1.
    std::array<H264RefPicListModification, 33> const* m_list = nullptr;
    int m_entry = -1;
    // Set once and never cleared, since nothing but marking uses the shared name after that point.
    bool m_inMarking = false;
    int m_operation = -1;
};

// Hands the elements to one walk in the order of the trace, which its counters rely on.
void ExpectHeaderMatches(H264SliceHeader const& header, TraceUnit const& trace, std::string const& where) {
    SliceTraceWalk walk(header);
    for (auto const& [name, value] : trace.elements) {
        auto const held = walk.Value(name);
        // Tests whether there is a value at all, so an element that is 0 is still compared.
        if (!held)
            ADD_FAILURE() << where << ": no field for " << name;
        else
            EXPECT_EQ(*held, value) << where << " " << name;
    }
}

// Matches the slices of each stream with the slice units of its trace in order, and reads each
// header twice: alone and as part of the whole slice.
TEST(H264SliceRealStreams, EveryHeaderMatchesTheTrace) {
    size_t slices = 0;
    size_t elements = 0;
    for (char const* name : kStreams) {
        Stream const s = LoadStream(name);
        H264_PS store;
        size_t next = 0;
        for (auto const& unit : s.units) {
            // Every unit goes in first, because a slice header can only be parsed with the SPS and
            // PPS sent before it.
            store.AddNALU(unit);
            if (!H264::IsSlice(H264::NalUnitType(unit)))
                continue;
            std::string const where = s.name + " slice " + std::to_string(slices);
            // The trace also lists units of other kinds; they are passed over so that slice meets
            // slice.
            while (next < s.trace.size() && s.trace[next].kind != "slice")
                ++next;
            ASSERT_LT(next, s.trace.size()) << where;
            auto const header = store.CreateSliceHeader(unit);
            ASSERT_TRUE(header) << where;
            ExpectHeaderMatches(*header, s.trace[next], where);
            elements += s.trace[next].elements.size();
            // The header must refer to the very sets the store holds, not to equal ones from
            // elsewhere.
            EXPECT_EQ(header->sps, store.spsList.front()) << where;
            EXPECT_EQ(header->pps, store.ppsList.front()) << where;
            // The whole-unit decode reads the same header.
            auto const slice = store.CreateSlice(unit);
            EXPECT_TRUE(slice->header == *header) << where;
            ++next;
            ++slices;
        }
        // Passes over what follows the last slice. If a slice is left in the trace, next stops
        // there and the check below fails.
        while (next < s.trace.size() && s.trace[next].kind != "slice")
            ++next;
        EXPECT_EQ(next, s.trace.size()) << s.name << ": slices the trace has and the stream not";
    }
    // Between them the fixtures hold 96 slices: P, B and I, CAVLC and CABAC.
    EXPECT_EQ(slices, 96u);
    // A lower bound on the comparisons made, so that traces read as empty cannot let the test
    // pass.
    EXPECT_GT(elements, 1500u);
}

// Copies the bytes out before the builder goes out of scope.
std::vector<uint8_t> Rewrite(H264Slice const& slice) {
    H26xBitstreamBuilder builder(true);
    slice.Append(builder);
    return std::vector<uint8_t>(builder.data(), builder.data() + builder.BytesInBuffer());
}

TEST(H264SliceRealStreams, EveryCabacSliceWritesBackToItsBytes) {
    size_t cabac = 0;
    for (char const* name : kStreams) {
        Stream const s = LoadStream(name);
        H264_PS store;
        for (auto const& unit : s.units) {
            store.AddNALU(unit);
            if (!H264::IsSlice(H264::NalUnitType(unit)))
                continue;
            H264Slice slice{};
            slice.Decode(unit, store);
            // Only CABAC slices are written back here. The coding mode is known only from the
            // slice's PPS, so the check comes after decoding.
            if (!slice.header.pps->entropy_coding_mode_flag)
                continue;
            ++cabac;
            auto const rewritten = Rewrite(slice);
            // On a mismatch the byte offset into the stream tells which slice it was.
            EXPECT_EQ(ToHex(rewritten.data(), rewritten.size()), ToHex(unit.begin, unit.size()))
                << s.name << " slice at byte " << (unit.begin - s.bytes.data());
        }
    }
    // Of the 96 slices in the fixtures three are CAVLC. The exact count shows that the skip above
    // does not swallow more than those.
    EXPECT_EQ(cabac, 93u);
}

// cabac_zero_words after the trailing bits: 0x0000 each in the RBSP, so the
// unit ends 00 00 03 00 00 03, its last 03 being emulation prevention of a
// final zero byte. The rewritten unit must be the same bytes, not end in a
// zero byte, and not carry that last 03 as slice data.
TEST(H264SliceRealStreams, CabacZeroWordsWriteBackToTheSameBytes) {
    Stream const s = LoadStream("h264sl_refs");
    H264_PS store;
    for (auto const& unit : s.units) {
        store.AddNALU(unit);
        // Type 1 is a slice of a non-IDR picture. The first one found is enough, and the test
        // returns after it.
        if (H264::NalUnitType(unit) != 1)
            continue;
        for (int words = 1; words <= 3; ++words) {
            // A fresh copy of the unit for every round, so the words do not add up from one round
            // to the next.
            std::vector<uint8_t> padded(unit.begin, unit.end);
            for (int i = 0; i < words; ++i)
                padded.insert(padded.end(), {0x00, 0x00, 0x03});
            H264Slice slice{};
            slice.Decode(NALU(padded.data(), padded.size()), store);
            // Guards the pointer arithmetic below, which would start before the data if it were
            // shorter than the zeros looked for.
            ASSERT_GE(slice.slice_data.size(), size_t(2 * words));
            // The slice data must end in the words without their 03 bytes: two words add six bytes
            // to the unit and leave four zeros here.
            EXPECT_EQ(ToHex(slice.slice_data.data() + slice.slice_data.size() - 2 * words, 2 * words),
                      ToHex(std::vector<uint8_t>(2 * words, 0).data(), 2 * words));
            auto const rewritten = Rewrite(slice);
            EXPECT_EQ(ToHex(rewritten.data(), rewritten.size()), ToHex(padded.data(), padded.size())) << words;
            EXPECT_NE(rewritten.back(), 0);
        }
        return;
    }
    // Reached only when the loop found no such slice; without it the test would pass having
    // checked nothing.
    FAIL() << "no P slice";
}

// The decoded messages in the trace's form: type and size of each, and the
// recovery point's fields.
std::vector<std::pair<std::string, int64_t>> Listed(H264_SEI const& sei) {
    std::vector<std::pair<std::string, int64_t>> list;
    for (auto const& m : sei.messages) {
        list.emplace_back("payloadType", m.payloadType);
        list.emplace_back("payloadSize", m.payloadSize);
        // Type 6 is the recovery point, the one payload whose fields are listed beyond type and
        // size.
        if (m.payloadType == 6) {
            list.emplace_back("recovery_frame_cnt", m.recovery_point.recovery_frame_cnt);
            list.emplace_back("exact_match_flag", m.recovery_point.exact_match_flag);
            list.emplace_back("broken_link_flag", m.recovery_point.broken_link_flag);
            list.emplace_back("changing_slice_group_idc", m.recovery_point.changing_slice_group_idc);
        }
    }
    return list;
}

// Pairs SEI units with the trace's in order. No parameter set store is needed, as H264_SEI decodes
// from the unit alone.
TEST(H264SliceRealStreams, EverySeiUnitListsTheTracesMessages) {
    std::map<uint32_t, size_t> types;
    for (char const* name : kStreams) {
        Stream const s = LoadStream(name);
        size_t next = 0;
        for (auto const& unit : s.units) {
            if (H264::NalUnitType(unit) != 6)
                continue;
            // Moves on to the next SEI unit of the trace, past slices and other kinds.
            while (next < s.trace.size() && s.trace[next].kind != "sei")
                ++next;
            ASSERT_LT(next, s.trace.size()) << s.name;
            H264_SEI sei;
            sei.Decode(unit);
            EXPECT_EQ(Listed(sei), s.trace[next].elements) << s.name << " SEI " << next;
            // Counted over all streams, for the totals checked at the end.
            for (auto const& m : sei.messages)
                ++types[m.payloadType];
            ++next;
        }
    }
    // Buffering period, picture timing, x264's encoder information (user
    // data unregistered) and recovery points.
    EXPECT_EQ(types, (std::map<uint32_t, size_t>{{0, 5}, {1, 25}, {5, 14}, {6, 2}}));
}

} // namespace
} // namespace Orvane::Proc::CodecParsers
