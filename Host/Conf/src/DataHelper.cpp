/*
 * Merges settings into a format tree and repairs the fields that depend on others. The two steps
 * are separate calls: ApplySettings only copies values, so Normalize has to run after it for bits
 * per sample and channel count to match a newly merged format or layout. The helper has no state
 * of its own and works wholly on the trees passed in.
 */
#include <Conf/DataHelper.h>
#include <Conf/IFormatCodecAudio.h>
#include <Conf/IFormatCodecVideo.h>
#include <Core/RefCounted.h>

#include <type_traits>
#include <variant>

namespace Orvane::Conf {

namespace {

using Core::Property;

bool Merge(Property const& from, Property& into) {
    bool changed = false;
    for (Property const& child : from.Children()) {
        // A child the tree lacks is added whole, with its subtree, so there is nothing left to
        // merge for it.
        Property* target = into.Find(child.Name());
        if (!target) {
            into.Add(child);
            changed = true;
            continue;
        }
        // Variants compare by type as well as value, so the string "1" over the integer 1 counts
        // as a change. The visitor passes on the held type, and its compile-time test leaves out
        // the empty alternative.
        if (child.HasValue() && !(target->GetValue() == child.GetValue())) {
            std::visit(
                [&](auto const& v) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                        target->SetValue(v);
                },
                child.GetValue());
            changed = true;
        }
        // The recursive call stands first: with the operands swapped, || would skip it once
        // anything had changed.
        changed = Merge(child, *target) || changed;
    }
    return changed;
}

class DataHelper final : public RefCounted<IDataHelper> {
public:
    bool ApplySettings(Property const& settings, Property& tree) const override { return Merge(settings, tree); }

    bool Normalize(Property& tree) const override {
        // Comparing with a snapshot reports the net effect, so rewriting "s16" as "s16" is no
        // change.
        Property const before = tree;
        if (!tree.ChildExists(IFormatCodec::TAG_CODEC_ID))
            tree.SetChild(IFormatCodec::TAG_CODEC_ID, IFormatCodec::CODEC_ID_NONE);
        if (Property* bitrate = tree.Find(IFormatCodec::TAG_BITRATE); bitrate && bitrate->HasValue() &&
                                                                       bitrate->GetInt64() < 0)
            bitrate->SetValue(std::int64_t{0});
        // A mode node without a value also becomes CBR, but a missing node is not added.
        if (Property* mode = tree.Find(IFormatCodec::TAG_BITRATE_MODE)) {
            std::string const m = mode->HasValue() ? mode->GetString() : std::string();
            if (m != IFormatCodec::TAG_BITRATE_MODE_CBR && m != IFormatCodec::TAG_BITRATE_MODE_VBR &&
                m != IFormatCodec::TAG_BITRATE_MODE_CQ)
                mode->SetValue(IFormatCodec::TAG_BITRATE_MODE_CBR);
        }
        // A format given as a number is turned into its name: 1 becomes "s16" with 16 bits. An
        // unknown one becomes "none" with 0 bits.
        if (Property* format = tree.Find(IFormatCodecAudio::TAG_SAMPLE_FORMAT); format && format->HasValue()) {
            SampleFormats f = std::holds_alternative<std::string>(format->GetValue())
                                  ? SampleFmtRecord::Find(format->GetString()).format
                                  : SampleFmtRecord::Find(static_cast<SampleFormats>(format->GetInt())).format;
            format->SetValue(SampleFmtRecord::Find(f).name);
            tree.SetChild(IFormatCodecAudio::TAG_BITS_PER_SAMPLE, SampleFmtRecord::Find(f).bits);
        }
        // Only the count is derived; the layout keeps its form. The number 1551 (0x60F) has six
        // speaker bits, so Channels becomes 6.
        if (Property* layout = tree.Find(IFormatCodecAudio::TAG_LAYOUT); layout && layout->HasValue()) {
            ChannelLayout l = std::holds_alternative<std::string>(layout->GetValue())
                                  ? LayoutRecord::Find(layout->GetString()).layout
                                  : static_cast<ChannelLayout>(layout->GetInt());
            tree.SetChild(IFormatCodecAudio::TAG_CHANNELS, ChannelCount(l));
        }
        return !(before == tree);
    }
};

} // namespace

boost::intrusive_ptr<IDataHelper const> CreateDataHelper(std::string const&, std::string const&) {
    return MakeRefCounted<DataHelper>();
}

bool CodecHasGlobalHeader(std::string const& codecId) {
    return codecId == IFormatCodecVideo::CODEC_ID_H264 || codecId == IFormatCodecVideo::CODEC_ID_H265;
}

} // namespace Orvane::Conf
