/*
 * Builds whole NAL units, or loose runs of bits, for decoders under test to read. WriteVPS,
 * WriteSPS and WritePPS each set up one SyntaxWriter over the caller's Syntax and emit elements in
 * bitstream order; the value an element was given comes back from the call and decides which
 * conditional elements and loops follow. Defaults and hooks append to the same bit buffer, so the
 * order of calls is the syntax itself, and Finish must come last. ReaderOver skips the unit
 * framing and gives a BitsReader directly, while Position and WarningCounter observe what a
 * decoder consumed and logged.
 */
#pragma once
// Hand-written HEVC VPS, SPS and PPS units for the parameter-set tests: the
// standard's syntax written element by element with the bit writer, every
// element under its own name with a default that makes a small valid Main
// profile set, and any of them replaced by a test (also with values the
// records cannot hold). Hooks write the nested parts a test wants to shape.
#include "Proc/CodecParsers/H26xBitstreamBuilder.h"
#include "Proc/CodecParsers/HEVCCodecParams.h"

#include "TestSupport.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Orvane::Proc::CodecParsers::Testing {

class SyntaxWriter;
using Hook = std::function<void(SyntaxWriter&)>;

// Names are plain map keys that nothing checks: a misspelt one, or one whose element is not
// reached because its enabling flag is 0, changes nothing and raises no error. int64_t holds both
// negative se(v) values and full 32-bit unsigned ones.
struct Syntax {
    using Values = std::map<std::string, int64_t>;
    using Hooks = std::map<std::string, Hook>;

    // Not explicit and defaulted throughout, so that a test can pass nested braces and the Write
    // functions can take {} as their default.
    Syntax(Values v = {}, Hooks h = {}) : values(std::move(v)), hooks(std::move(h)) {}

    Values values; // element name -> value written
    Hooks hooks;   // part name -> what to write there
};

// Couples the table of replacements with the bit buffer. Hooks receive the writer itself, so they
// can append raw bits through b or use the named calls, and what they write lands exactly where
// the part stands.
class SyntaxWriter {
public:
    explicit SyntaxWriter(Syntax const& syntax) : m_syntax(syntax) {}

    // Looks a value up without writing anything. A name used in a loop gives the same replacement
    // on every pass, while the default may vary with the index.
    int64_t V(std::string const& name, int64_t byDefault) const {
        auto const found = m_syntax.values.find(name);
        return found == m_syntax.values.end() ? byDefault : found->second;
    }
    // Returns the value asked for, not the bits written, so a value too wide for its field still
    // steers the caller's later conditions and loops in full.
    int64_t U(std::string const& name, size_t bits, int64_t byDefault) {
        int64_t const v = V(name, byDefault);
        b.AppendU64(static_cast<uint64_t>(v), bits);
        return v;
    }
    // The cast wraps a negative value to a large unsigned one, yet the value returned stays
    // negative, so a loop bounded by it would not run.
    int64_t UE(std::string const& name, int64_t byDefault) {
        int64_t const v = V(name, byDefault);
        b.AppendUE(static_cast<uint32_t>(v));
        return v;
    }
    int64_t SE(std::string const& name, int64_t byDefault) {
        int64_t const v = V(name, byDefault);
        b.AppendSE(static_cast<int32_t>(v));
        return v;
    }
    // The hook's part, or what the default writes.
    void Part(std::string const& name, Hook const& byDefault = {}) {
        // A hook replaces the default as a whole; the two are never both written. With neither a
        // hook nor a default the part adds no bits, even when a flag before it announced one.
        auto const found = m_syntax.hooks.find(name);
        if (found != m_syntax.hooks.end())
            found->second(*this);
        else if (byDefault)
            byDefault(*this);
    }

    // general profile, tier and level: Main (compatible with Main 10), level
    // 3.1, progressive frames; sub-layers carry neither profile nor level.
    void PTL(int64_t maxSubLayersMinus1) {
        U("general_profile_space", 2, 0);
        U("general_tier_flag", 1, 0);
        U("general_profile_idc", 5, 1);
        // Flag 0 is the top bit of the 32, so 0x60000000 sets flags 1 and 2.
        int64_t const compatibility = V("general_profile_compatibility_flags", 0x60000000);
        b.AppendU64(static_cast<uint64_t>(compatibility), 32);
        b.AppendU64(0x9, 4); // progressive, not interlaced, packed, frame only
        b.AppendU64(0, 43);
        b.AppendBit(false);
        U("general_level_idc", 8, 93);
        // Two presence bits for each sub-layer below the highest, then 2-bit reserved fields up to
        // eight entries: with a maximum of 2 that is 4 + 12 bits, and the sum is 16 for each valid
        // nonzero maximum.
        if (maxSubLayersMinus1 > 0)
            b.AppendU64(0, 16);
    }

    // sub_layer_ordering_info_present_flag and the ordering of the sub-layers
    // it covers: 4 + i pictures buffered, 2 + i reordered, latency 10 i.
    void Ordering(std::string const& prefix, int64_t maxSubLayersMinus1) {
        // With the flag 0 only the highest sub-layer is written. For a maximum of 2 the single
        // triple is 6, 4, 20; with the flag 1 the triples are 4, 2, 0, then 5, 3, 10, then 6, 4,
        // 20.
        int64_t const present = U(prefix + "sub_layer_ordering_info_present_flag", 1, 1);
        for (int64_t i = present ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
            UE(prefix + "max_dec_pic_buffering_minus1", 4 + i);
            UE(prefix + "max_num_reorder_pics", 2 + i);
            UE(prefix + "max_latency_increase_plus1", 10 * i);
        }
    }

    // Call once, after the last element. The bytes are copied out because the buffer belongs to
    // the writer, which is local to the Write functions.
    std::vector<uint8_t> Finish() {
        b.FinishNALU();
        return {b.data(), b.data() + b.BytesInBuffer()};
    }

    // Emulation prevention is on here, unlike in ReaderOver, so the finished unit can hold more
    // bytes than its elements alone add up to. Public because hooks append to it directly.
    H26xBitstreamBuilder b{true};

private:
    // Only a reference: the Syntax must outlive the writer. A temporary argument to a Write
    // function does, as it lasts until the call's full expression ends.
    Syntax const& m_syntax;
};

inline std::vector<uint8_t> WriteVPS(Syntax const& syntax = {}) {
    SyntaxWriter w(syntax);
    // The type goes through V since BeginNALU writes the header; a test can replace it to present
    // a unit of the wrong kind.
    w.b.BeginNALU(static_cast<int>(w.V("nal_unit_type", 32)));
    w.U("vps_video_parameter_set_id", 4, 0);
    w.U("vps_base_layer_internal_flag", 1, 1);
    w.U("vps_base_layer_available_flag", 1, 1);
    w.U("vps_max_layers_minus1", 6, 0);
    // The value written also sizes the PTL and ordering parts, so replacing it keeps the unit
    // consistent, even for an out-of-range 7.
    int64_t const maxSub = w.U("vps_max_sub_layers_minus1", 3, 0);
    w.U("vps_temporal_id_nesting_flag", 1, 1);
    w.U("vps_reserved_0xffff_16bits", 16, 0xFFFF);
    w.PTL(maxSub);
    w.Ordering("vps_", maxSub);
    int64_t const maxLayerId = w.U("vps_max_layer_id", 6, 0);
    int64_t const numLayerSets = w.UE("vps_num_layer_sets_minus1", 0);
    // Layer set 0 has no flags in the syntax, hence the start at 1. With a highest layer id of 2,
    // set 1 gets 0 0 1, set 2 gets 0 1 0 and set 3 gets 1 0 0. A hook must write its own flags for
    // the announced counts.
    w.Part("layer_sets", [&](SyntaxWriter& x) {
        for (int64_t i = 1; i <= numLayerSets; ++i)
            for (int64_t j = 0; j <= maxLayerId; ++j)
                x.b.AppendBit((i + j) % 3 == 0);
    });
    if (w.U("vps_timing_info_present_flag", 1, 0)) {
        w.U("vps_num_units_in_tick", 32, 1001);
        w.U("vps_time_scale", 32, 30000);
        if (w.U("vps_poc_proportional_to_timing_flag", 1, 0))
            w.UE("vps_num_ticks_poc_diff_one_minus1", 0);
        // Only the count is written here; the entries come from the hrd hook, which has no
        // default. A count without a hook makes a decoder take the bits that follow for HRD
        // entries.
        w.UE("vps_num_hrd_parameters", 0);
        w.Part("hrd");
    }
    w.U("vps_extension_flag", 1, 0);
    w.Part("tail");
    return w.Finish();
}

inline std::vector<uint8_t> WriteSPS(Syntax const& syntax = {}) {
    SyntaxWriter w(syntax);
    w.b.BeginNALU(static_cast<int>(w.V("nal_unit_type", 33)));
    w.U("sps_video_parameter_set_id", 4, 0);
    int64_t const maxSub = w.U("sps_max_sub_layers_minus1", 3, 0);
    w.U("sps_temporal_id_nesting_flag", 1, 1);
    w.PTL(maxSub);
    w.UE("sps_seq_parameter_set_id", 0);
    int64_t const chroma = w.UE("chroma_format_idc", 1);
    if (chroma == 3)
        w.U("separate_colour_plane_flag", 1, 0);
    w.UE("pic_width_in_luma_samples", 64);
    w.UE("pic_height_in_luma_samples", 64);
    if (w.U("conformance_window_flag", 1, 0)) {
        w.UE("conf_win_left_offset", 0);
        w.UE("conf_win_right_offset", 0);
        w.UE("conf_win_top_offset", 0);
        w.UE("conf_win_bottom_offset", 0);
    }
    w.UE("bit_depth_luma_minus8", 0);
    w.UE("bit_depth_chroma_minus8", 0);
    // Kept because the long-term picture entries further down are pocLsb + 4 bits wide, 8 by
    // default.
    int64_t const pocLsb = w.UE("log2_max_pic_order_cnt_lsb_minus4", 4);
    w.Ordering("sps_", maxSub);
    // The defaults give coding blocks from 8 to 64 samples and transform blocks from 4 to 32, so
    // the 64x64 picture is a single coding tree block.
    w.UE("log2_min_luma_coding_block_size_minus3", 0);
    w.UE("log2_diff_max_min_luma_coding_block_size", 3);
    w.UE("log2_min_luma_transform_block_size_minus2", 0);
    w.UE("log2_diff_max_min_luma_transform_block_size", 3);
    w.UE("max_transform_hierarchy_depth_inter", 1);
    w.UE("max_transform_hierarchy_depth_intra", 2);
    // The second flag exists only when the first is 1, and the list data has no default: a test
    // that sets both supplies the hook.
    if (w.U("scaling_list_enabled_flag", 1, 0))
        if (w.U("sps_scaling_list_data_present_flag", 1, 0))
            w.Part("scaling_list_data");
    w.U("amp_enabled_flag", 1, 0);
    w.U("sample_adaptive_offset_enabled_flag", 1, 1);
    // The PCM depths of 7 + 1 = 8 bits match the default sample depth, and PCM blocks run from 8
    // to 16 samples.
    if (w.U("pcm_enabled_flag", 1, 0)) {
        w.U("pcm_sample_bit_depth_luma_minus1", 4, 7);
        w.U("pcm_sample_bit_depth_chroma_minus1", 4, 7);
        w.UE("log2_min_pcm_luma_coding_block_size_minus3", 0);
        w.UE("log2_diff_max_min_pcm_luma_coding_block_size", 1);
        w.U("pcm_loop_filter_disabled_flag", 1, 1);
    }
    int64_t const numSets = w.UE("num_short_term_ref_pic_sets", 0);
    w.Part("st_ref_pic_sets", [&](SyntaxWriter& x) {
        for (int64_t i = 0; i < numSets; ++i) { // each set: one negative picture
            // The inter prediction flag is absent from the first set; a bit written for set 0
            // would shift everything after it.
            if (i > 0)
                x.b.AppendBit(false);
            x.b.AppendUE(1);
            x.b.AppendUE(0);
            // Distance minus 1: set i refers to the picture i + 1 before the current one in output
            // order, so set 2 writes 2 for a distance of 3.
            x.b.AppendUE(static_cast<uint32_t>(i));
            x.b.AppendBit(true);
        }
    });
    if (w.U("long_term_ref_pics_present_flag", 1, 0)) {
        int64_t const numLongTerm = w.UE("num_long_term_ref_pics_sps", 0);
        for (int64_t i = 0; i < numLongTerm; ++i) {
            // Entries are 0, 3, 6 and so on, with every second one marked unused by the current
            // picture. They must fit the field: with pocLsb 0 it has 4 bits and holds entries up
            // to i = 5.
            w.b.AppendU64(static_cast<uint64_t>(i * 3), static_cast<size_t>(pocLsb + 4));
            w.b.AppendBit(i % 2 == 0);
        }
    }
    w.U("sps_temporal_mvp_enabled_flag", 1, 1);
    w.U("strong_intra_smoothing_enabled_flag", 1, 1);
    if (w.U("vui_parameters_present_flag", 1, 0))
        w.Part("vui_parameters");
    // These flags only announce extensions. Their bodies come from the extensions hook, in the
    // order of the flags.
    if (w.U("sps_extension_present_flag", 1, 0)) {
        w.U("sps_range_extension_flag", 1, 0);
        w.U("sps_multilayer_extension_flag", 1, 0);
        w.U("sps_3d_extension_flag", 1, 0);
        w.U("sps_scc_extension_flag", 1, 0);
        w.U("sps_extension_4bits", 4, 0);
        w.Part("extensions");
    }
    return w.Finish();
}

inline std::vector<uint8_t> WritePPS(Syntax const& syntax = {}) {
    SyntaxWriter w(syntax);
    w.b.BeginNALU(static_cast<int>(w.V("nal_unit_type", 34)));
    w.UE("pps_pic_parameter_set_id", 0);
    w.UE("pps_seq_parameter_set_id", 0);
    w.U("dependent_slice_segments_enabled_flag", 1, 0);
    w.U("output_flag_present_flag", 1, 0);
    w.U("num_extra_slice_header_bits", 3, 0);
    w.U("sign_data_hiding_enabled_flag", 1, 1);
    w.U("cabac_init_present_flag", 1, 0);
    w.UE("num_ref_idx_l0_default_active_minus1", 0);
    w.UE("num_ref_idx_l1_default_active_minus1", 0);
    w.SE("init_qp_minus26", 0);
    w.U("constrained_intra_pred_flag", 1, 0);
    // Kept for the range extension near the end of the unit, where one element depends on it.
    int64_t const transformSkip = w.U("transform_skip_enabled_flag", 1, 0);
    if (w.U("cu_qp_delta_enabled_flag", 1, 1))
        w.UE("diff_cu_qp_delta_depth", 1);
    w.SE("pps_cb_qp_offset", 0);
    w.SE("pps_cr_qp_offset", 0);
    w.U("pps_slice_chroma_qp_offsets_present_flag", 1, 0);
    w.U("weighted_pred_flag", 1, 0);
    w.U("weighted_bipred_flag", 1, 0);
    w.U("transquant_bypass_enabled_flag", 1, 0);
    // Kept because another flag stands between this one and the tile layout it switches on.
    int64_t const tiles = w.U("tiles_enabled_flag", 1, 0);
    w.U("entropy_coding_sync_enabled_flag", 1, 0);
    if (tiles) {
        int64_t const columns = w.UE("num_tile_columns_minus1", 1);
        int64_t const rows = w.UE("num_tile_rows_minus1", 1);
        // Both counts are minus 1 and the last column and row are left to be inferred, so the
        // loops write one size fewer than there are tiles in that direction. With 3 for the
        // columns, the default widths are 1, 2 and 3 blocks, then the remainder.
        if (!w.U("uniform_spacing_flag", 1, 1)) {
            for (int64_t i = 0; i < columns; ++i)
                w.b.AppendUE(static_cast<uint32_t>(w.V("column_width_minus1", i)));
            for (int64_t i = 0; i < rows; ++i)
                w.b.AppendUE(static_cast<uint32_t>(w.V("row_height_minus1", i)));
        }
        w.U("loop_filter_across_tiles_enabled_flag", 1, 1);
    }
    w.U("pps_loop_filter_across_slices_enabled_flag", 1, 1);
    if (w.U("deblocking_filter_control_present_flag", 1, 0)) {
        w.U("deblocking_filter_override_enabled_flag", 1, 0);
        // Inverted condition: the offsets are present only while the filter is not disabled.
        if (!w.U("pps_deblocking_filter_disabled_flag", 1, 0)) {
            w.SE("pps_beta_offset_div2", 0);
            w.SE("pps_tc_offset_div2", 0);
        }
    }
    if (w.U("pps_scaling_list_data_present_flag", 1, 0))
        w.Part("scaling_list_data");
    w.U("lists_modification_present_flag", 1, 0);
    w.UE("log2_parallel_merge_level_minus2", 0);
    w.U("slice_segment_header_extension_present_flag", 1, 0);
    if (w.U("pps_extension_present_flag", 1, 0)) {
        // All extension flags come before the first extension body, so range and scc are held
        // until then. The multilayer and 3D flags have no body here; only the tail hook can add
        // bits, after the other two.
        int64_t const range = w.U("pps_range_extension_flag", 1, 0);
        w.U("pps_multilayer_extension_flag", 1, 0);
        w.U("pps_3d_extension_flag", 1, 0);
        int64_t const scc = w.U("pps_scc_extension_flag", 1, 0);
        w.U("pps_extension_4bits", 4, 0);
        // write_range_extension is no syntax element but a switch: 0 leaves the body out although
        // the flag announces it.
        if (range && w.V("write_range_extension", 1)) {
            if (transformSkip)
                w.UE("log2_max_transform_skip_block_size_minus2", 0);
            w.U("cross_component_prediction_enabled_flag", 1, 0);
            if (w.U("chroma_qp_offset_list_enabled_flag", 1, 0)) {
                w.UE("diff_cu_chroma_qp_offset_depth", 0);
                int64_t const len = w.UE("chroma_qp_offset_list_len_minus1", 0);
                for (int64_t i = 0; i <= len; ++i) {
                    // The list holds len + 1 pairs of Cb and Cr offsets: a length element of 1
                    // gives (1, -1) and (2, -2).
                    w.b.AppendSE(static_cast<int32_t>(i + 1));
                    w.b.AppendSE(static_cast<int32_t>(-i - 1));
                }
            }
            w.UE("log2_sao_offset_scale_luma", 0);
            w.UE("log2_sao_offset_scale_chroma", 0);
        }
        if (scc) {
            w.U("pps_curr_pic_ref_enabled_flag", 1, 0);
            if (w.U("residual_adaptive_colour_transform_enabled_flag", 1, 0)) {
                w.U("pps_slice_act_qp_offsets_present_flag", 1, 0);
                w.SE("pps_act_y_qp_offset_plus5", 0);
                w.SE("pps_act_cb_qp_offset_plus5", 0);
                w.SE("pps_act_cr_qp_offset_plus3", 0);
            }
            if (w.U("pps_palette_predictor_initializers_present_flag", 1, 0)) {
                int64_t const count = w.UE("pps_num_palette_predictor_initializers", 0);
                // A count of 0 ends the palette part at once, with no monochrome flag and no bit
                // depths.
                if (count > 0) {
                    int64_t const mono = w.U("monochrome_palette_flag", 1, 0);
                    int64_t const luma = w.UE("luma_bit_depth_entry_minus8", 0);
                    // Monochrome has no chroma depth element; the 0 is then never used, since the
                    // loop below covers the luma component alone.
                    int64_t const chroma = mono ? 0 : w.UE("chroma_bit_depth_entry_minus8", 0);
                    // Values run component by component, each comp * 100 + i in the component's
                    // own depth: entry 5 of the third is 205, which fits the default 8 bits.
                    for (int64_t comp = 0; comp < (mono ? 1 : 3); ++comp)
                        for (int64_t i = 0; i < count; ++i)
                            w.b.AppendU64(static_cast<uint64_t>(comp * 100 + i),
                                          static_cast<size_t>((comp == 0 ? luma : chroma) + 8));
                }
            }
        }
    }
    w.Part("tail");
    return w.Finish();
}

inline NALU Unit(std::vector<uint8_t> const& bytes) {
    return NALU(bytes.data(), bytes.size());
}

// A reader over bits written by f with emulation prevention off, the last
// byte padded with zero bits.
template <class F>
BitsReader ReaderOver(F&& f) {
    // Without inserted bytes, bit positions match what f appended. The padding counts as bits
    // left: 10 bits written make a reader of 16. The bits are copied because b ends with this
    // function.
    H26xBitstreamBuilder b(false);
    f(b);
    b.Flush();
    return BitsReader(std::vector<uint8_t>(b.data(), b.data() + b.BytesInBuffer()));
}

// Bits consumed so far: a reader of 16 bits with 9 left stands at 7.
inline size_t Position(BitsReader const& reader) {
    return reader.SizeInBits() - reader.BitsLeft();
}

// Counts the glog warnings with a given text while it lives.
class WarningCounter final : public google::LogSink {
public:
    // Registered in the body, once all members are initialised, because a message may arrive from
    // then on. The sink list is global, so warnings logged anywhere in the process count while it
    // lives.
    explicit WarningCounter(std::string text) : m_text(std::move(text)) { google::AddLogSink(this); }
    // Unregistered before the members are destroyed, so no later message reaches a dead mutex or
    // text.
    ~WarningCounter() override { google::RemoveLogSink(this); }

    using google::LogSink::send;
    void send(google::LogSeverity severity, char const*, char const*, int, google::LogMessageTime const&,
              char const* message, size_t length) override {
        // Messages can come from any thread that logs. The text is compared whole and with its
        // length, not as a terminated string, so a longer warning that merely contains it does not
        // count.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (severity == google::GLOG_WARNING && std::string(message, length) == m_text)
            ++m_count;
    }
    int count() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::string const m_text;
    // Guards m_count; mutable so that the const count() can lock it.
    mutable std::mutex m_mutex;
    int m_count = 0;
};

} // namespace Orvane::Proc::CodecParsers::Testing
