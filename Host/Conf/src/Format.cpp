/*
 * Implements the audio, video and subtitle formats as thin accessors over a property tree, with
 * the codec's private data held beside it. The shared template carries the tree, the blob and the
 * common fields, and each final class adds its own tags and a clone. Getters work from the tree on
 * every call and cache nothing, so a replaced tree takes effect at once. The factories without
 * arguments fill a new tree with defaults, partly through the setters, while those taking a tree
 * store a copy as given.
 */
#include <Conf/FormatFactory.h>
#include <Core/RefCounted.h>

#include <limits>
#include <variant>

namespace Orvane::Conf {

namespace {

using Core::Property;

// A child that exists but holds no value counts as missing, here and in the other read helpers, so
// a bare node gives the fallback.
std::int64_t ReadInt64(Property const& tree, std::string const& tag, std::int64_t fallback) {
    Property const* child = tree.Find(tag);
    return child && child->HasValue() ? child->GetInt64() : fallback;
}

bool ReadBool(Property const& tree, std::string const& tag, bool fallback) {
    Property const* child = tree.Find(tag);
    return child && child->HasValue() ? child->GetBool() : fallback;
}

std::string ReadString(Property const& tree, std::string const& tag, std::string const& fallback) {
    Property const* child = tree.Find(tag);
    return child && child->HasValue() ? child->GetString() : fallback;
}

// Goes through the 64-bit read so that a number too large for int gives the fallback instead of
// being cut down. For example, 4294967297 would otherwise become 1 where int has 32 bits.
int ReadInt(Property const& tree, std::string const& tag, int fallback) {
    std::int64_t const v = ReadInt64(tree, tag, fallback);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return fallback;
    return static_cast<int>(v);
}

// The accessors every codec format shares, over one tree and one blob.
template <class Interface>
class FormatCodecImpl : public RefCounted<Interface> {
public:
    // Takes the tree by value: the default factories move theirs in, and the tree factories have
    // theirs copied.
    explicit FormatCodecImpl(Property tree) : m_tree(std::move(tree)) {}
    // The base is default-constructed rather than copied, because a clone must start with its own
    // reference count and not inherit the holders of the original.
    FormatCodecImpl(FormatCodecImpl const& other)
        : RefCounted<Interface>(), m_tree(other.m_tree), m_privateData(CopyBlob(other.m_privateData)) {}

    // The reference points at the live member, so later setter calls show through it, and it must
    // not outlive the format. Copy the tree to keep a snapshot.
    Property const& GetProperty() const override { return m_tree; }
    // Stores the tree as given and recomputes nothing. Derived children such as BitsPerSample and
    // Channels stay as the new tree has them, so run IDataHelper::Normalize on the tree first if
    // they may be out of step.
    void SetProperty(Property const& tree) override { m_tree = tree; }

    std::string GetCodecID() const override {
        return ReadString(m_tree, IFormatCodec::TAG_CODEC_ID, IFormatCodec::CODEC_ID_NONE);
    }
    void SetCodecID(std::string const& id) override { m_tree.SetChild(IFormatCodec::TAG_CODEC_ID, id); }
    std::int64_t GetBitrate() const override { return ReadInt64(m_tree, IFormatCodec::TAG_BITRATE, 0); }
    void SetBitrate(std::int64_t bitrate) override { m_tree.SetChild(IFormatCodec::TAG_BITRATE, bitrate); }
    std::string GetBitrateMode() const override { return ReadString(m_tree, IFormatCodec::TAG_BITRATE_MODE, ""); }
    void SetBitrateMode(std::string const& mode) override { m_tree.SetChild(IFormatCodec::TAG_BITRATE_MODE, mode); }
    bool GetGlobalHeaderFlag() const override { return ReadBool(m_tree, IFormatCodec::TAG_GLOBAL_HEADER, false); }
    void SetGlobalHeaderFlag(bool flag) override { m_tree.SetChild(IFormatCodec::TAG_GLOBAL_HEADER, flag); }
    // Negative numbers and those above 4294967295 read as 0, which leaves the choice to the codec,
    // rather than wrapping into some huge thread count.
    std::uint32_t GetThreadNumber() const override {
        std::int64_t const v = ReadInt64(m_tree, IFormatCodec::TAG_THREAD_NUMBER, 0);
        return v < 0 || v > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(v);
    }
    void SetThreadNumber(std::uint32_t threads) override {
        m_tree.SetChild(IFormatCodec::TAG_THREAD_NUMBER, static_cast<std::int64_t>(threads));
    }
    // The smallest int64 marks an unknown duration, which keeps 0 free as a real value. Test for
    // it before doing arithmetic, since negating it or subtracting from it overflows.
    std::int64_t GetOriginalDuration() const override {
        return ReadInt64(m_tree, IFormatCodec::TAG_ORIGINAL_DURATION, std::numeric_limits<std::int64_t>::min());
    }
    void SetOriginalDuration(std::int64_t duration) override {
        m_tree.SetChild(IFormatCodec::TAG_ORIGINAL_DURATION, duration);
    }
    // Returned by value, so edits to the result reach the format only when passed back through
    // SetOptionsEncode.
    Property GetOptionsEncode() const override {
        Property const* options = m_tree.Find(IFormatCodec::TAG_OPTIONS_ENCODE);
        return options ? *options : Property(IFormatCodec::TAG_OPTIONS_ENCODE);
    }
    // The caller's node may have another name, for instance that of a settings node. The copy is
    // renamed because this form of SetChild gets no separate tag, and GetOptionsEncode looks the
    // subtree up by this one.
    void SetOptionsEncode(Property const& options) override {
        Property copy = options;
        copy.SetName(IFormatCodec::TAG_OPTIONS_ENCODE);
        m_tree.SetChild(std::move(copy));
    }
    boost::intrusive_ptr<IBlob> GetPrivateData() const override { return m_privateData; }
    // Shares the caller's blob by reference count without copying its bytes; bytes are copied only
    // when the format is cloned.
    void SetPrivateData(boost::intrusive_ptr<IBlob> const& data) override { m_privateData = data; }

protected:
    // Blobs are immutable, but a clone gets its own bytes anyway: it must not
    // depend on how the original's blob was made or who else holds it.
    static boost::intrusive_ptr<IBlob> CopyBlob(boost::intrusive_ptr<IBlob> const& blob) {
        // No blob stays null in the clone, which keeps "no private data" distinct from an empty
        // blob.
        return blob ? CreateBlob(blob->GetData(), blob->GetSize()) : nullptr;
    }

    Property m_tree;
    boost::intrusive_ptr<IBlob> m_privateData;
};

// Writes the fields common to the three kinds, with the same values the getters fall back to. Keep
// both in step, or a new format and one built from a sparse tree will read differently.
void WriteCodecDefaults(Property& tree) {
    tree.SetChild(IFormatCodec::TAG_CODEC_ID, IFormatCodec::CODEC_ID_NONE);
    tree.SetChild(IFormatCodec::TAG_BITRATE, std::int64_t{0});
    tree.SetChild(IFormatCodec::TAG_BITRATE_MODE, std::string());
    tree.SetChild(IFormatCodec::TAG_GLOBAL_HEADER, false);
    tree.SetChild(IFormatCodec::TAG_THREAD_NUMBER, std::int64_t{0});
    tree.SetChild(IFormatCodec::TAG_ORIGINAL_DURATION, std::numeric_limits<std::int64_t>::min());
    tree.SetChild(Property(IFormatCodec::TAG_OPTIONS_ENCODE));
}

class FormatCodecAudio final : public FormatCodecImpl<IFormatCodecAudio> {
public:
    using FormatCodecImpl::FormatCodecImpl;

    // Accepts both forms a tree may hold, a name or a number. Either goes through the table, so an
    // unknown name and an unknown number such as 99 both end as SAMPLE_FMT_NONE.
    SampleFormats GetSampleFormat() const override {
        Property const* child = m_tree.Find(TAG_SAMPLE_FORMAT);
        if (!child || !child->HasValue())
            return SAMPLE_FMT_NONE;
        if (std::holds_alternative<std::string>(child->GetValue()))
            return SampleFmtRecord::Find(child->GetString()).format;
        return SampleFmtRecord::Find(static_cast<SampleFormats>(child->GetInt())).format;
    }
    // Stores the record's name and size together, so the two children agree: SAMPLE_FMT_FLTP gives
    // "fltp" and 32. A format outside the table is stored as "none" with 0 bits, and its number is
    // lost.
    void SetSampleFormat(SampleFormats format) override {
        auto const& record = SampleFmtRecord::Find(format);
        m_tree.SetChild(TAG_SAMPLE_FORMAT, record.name);
        m_tree.SetChild(TAG_BITS_PER_SAMPLE, record.bits);
    }
    // A stored BitsPerSample wins even where it differs from the sample format; the size from the
    // table serves only when the child is missing, has no value or does not fit an int.
    int GetBitsPerSample() const override {
        return ReadInt(m_tree, TAG_BITS_PER_SAMPLE, SampleFmtRecord::Find(GetSampleFormat()).bits);
    }
    int GetSampleRate() const override { return ReadInt(m_tree, TAG_SAMPLE_RATE, 0); }
    void SetSampleRate(int rate) override { m_tree.SetChild(TAG_SAMPLE_RATE, rate); }
    ChannelLayout GetChannelLayout() const override {
        Property const* child = m_tree.Find(TAG_LAYOUT);
        if (!child || !child->HasValue())
            return CH_LAYOUT_NONE;
        if (std::holds_alternative<std::string>(child->GetValue()))
            return LayoutRecord::Find(child->GetString()).layout;
        // A number is taken as the mask itself without a table lookup, which is what lets unnamed
        // masks survive a round trip.
        return static_cast<ChannelLayout>(child->GetInt());
    }
    void SetChannelLayout(ChannelLayout layout) override {
        // Looking the record's name up again shows whether the name leads back to the mask. For
        // 0x11 the record is called "2 channels", a name that finds CH_LAYOUT_NONE, so the number
        // 17 is stored. The channel count comes from the record in both cases, here 2.
        auto const record = LayoutRecord::Find(layout);
        // An unnamed mask is kept as its number, so that it reads back unchanged.
        if (LayoutRecord::Find(record.name).layout == layout)
            m_tree.SetChild(TAG_LAYOUT, record.name);
        else
            m_tree.SetChild(TAG_LAYOUT, static_cast<std::int64_t>(layout));
        m_tree.SetChild(TAG_CHANNELS, record.channels);
    }
    int GetChannels() const override { return ReadInt(m_tree, TAG_CHANNELS, ChannelCount(GetChannelLayout())); }
    // Tells a stored 0 from a frame size never set, which GetFrameSize cannot. A new audio format
    // has no such child, so this is false until SetFrameSize is called or a tree supplies a value.
    bool ExistsFrameSize() const override {
        Property const* child = m_tree.Find(TAG_FRAME_SIZE);
        return child && child->HasValue();
    }
    int GetFrameSize() const override { return ReadInt(m_tree, TAG_FRAME_SIZE, 0); }
    void SetFrameSize(int samples) override { m_tree.SetChild(TAG_FRAME_SIZE, samples); }
    SampleInfo GetSampleInfo() const override { return {GetSampleFormat(), GetSampleRate(), GetChannelLayout()}; }
    // Goes through the single setters so that BitsPerSample and Channels are rewritten along with
    // the fields they follow.
    void SetSampleInfo(SampleInfo const& info) override {
        SetSampleFormat(info.sampleFormat);
        SetSampleRate(info.sampleRate);
        SetChannelLayout(info.channelLayout);
    }

protected:
    // The copy constructor does the deep copy. The narrowed return type lets Clone of each
    // interface level use this one override.
    FormatCodecAudio* DoClone() const override { return new FormatCodecAudio(*this); }
};

class FormatCodecVideo final : public FormatCodecImpl<IFormatCodecVideo> {
public:
    using FormatCodecImpl::FormatCodecImpl;

    // Width and height keep their sign here: a stored -5 comes back as -5, while GetWidth gives 0
    // for it.
    FrameInfo GetFrameInfo() const override {
        FrameInfo info;
        info.width = ReadInt(m_tree, TAG_WIDTH, 0);
        info.height = ReadInt(m_tree, TAG_HEIGHT, 0);
        info.pixelFormat = GetPixelFormat();
        info.sampleAspectNum = ReadInt(m_tree, TAG_SAR_NUM, 1);
        info.sampleAspectDen = ReadInt(m_tree, TAG_SAR_DEN, 1);
        info.interlaced = ReadBool(m_tree, TAG_INTERLACED, false);
        return info;
    }
    void SetFrameInfo(FrameInfo const& info) override {
        m_tree.SetChild(TAG_WIDTH, info.width);
        m_tree.SetChild(TAG_HEIGHT, info.height);
        SetPixelFormat(info.pixelFormat);
        m_tree.SetChild(TAG_SAR_NUM, info.sampleAspectNum);
        m_tree.SetChild(TAG_SAR_DEN, info.sampleAspectDen);
        m_tree.SetChild(TAG_INTERLACED, info.interlaced);
    }
    std::uint32_t GetWidth() const override { return Unsigned(ReadInt(m_tree, TAG_WIDTH, 0)); }
    std::uint32_t GetHeight() const override { return Unsigned(ReadInt(m_tree, TAG_HEIGHT, 0)); }
    boost::rational<std::int64_t> GetFrameRate() const override {
        std::int64_t const num = ReadInt64(m_tree, TAG_FRAME_RATE_NUM, 25);
        std::int64_t const den = ReadInt64(m_tree, TAG_FRAME_RATE_DEN, 1);
        // boost::rational throws on a zero denominator, so a broken tree is answered with 0/1
        // instead. Other fractions are reduced on construction: 50 over 2 comes back as 25/1.
        if (den == 0)
            return {0, 1};
        return {num, den};
    }
    // A boost::rational is held in lowest terms with a positive denominator, so the two children
    // may differ from the numbers the caller began with.
    void SetFrameRate(boost::rational<std::int64_t> const& rate) override {
        m_tree.SetChild(TAG_FRAME_RATE_NUM, rate.numerator());
        m_tree.SetChild(TAG_FRAME_RATE_DEN, rate.denominator());
    }
    // The number is not checked against the named constants, because other AVPixelFormat values
    // are valid too.
    PixFmt GetPixelFormat() const override { return static_cast<PixFmt>(ReadInt(m_tree, TAG_PIXEL_FORMAT, -1)); }
    void SetPixelFormat(PixFmt format) override { m_tree.SetChild(TAG_PIXEL_FORMAT, static_cast<int>(format)); }
    ColorSpace GetColorSpace() const override {
        return {static_cast<ColorPrimaries>(ReadInt(m_tree, TAG_COLOR_PRIMARIES, COLOR_PRIMARIES_UNSPECIFIED)),
                static_cast<TransferFunction>(ReadInt(m_tree, TAG_TRANSFER_FUNCTION, TRANSFER_UNSPECIFIED)),
                static_cast<YCbCrMatrix>(ReadInt(m_tree, TAG_YCBCR_MATRIX, YCBCR_MATRIX_UNSPECIFIED))};
    }
    void SetColorSpace(ColorSpace const& cs) override {
        m_tree.SetChild(TAG_COLOR_PRIMARIES, static_cast<int>(cs.primaries));
        m_tree.SetChild(TAG_TRANSFER_FUNCTION, static_cast<int>(cs.transfer));
        m_tree.SetChild(TAG_YCBCR_MATRIX, static_cast<int>(cs.matrix));
    }
    bool IsTwoPassEncodingEnabled() const override { return ReadBool(m_tree, TAG_TWO_PASS_ENCODING, false); }
    void SetTwoPassEncoding(bool enabled) override { m_tree.SetChild(TAG_TWO_PASS_ENCODING, enabled); }
    bool GetImageFlag() const override { return ReadBool(m_tree, TAG_IMAGE, false); }
    void SetImageFlag(bool isImage) override { m_tree.SetChild(TAG_IMAGE, isImage); }

protected:
    FormatCodecVideo* DoClone() const override { return new FormatCodecVideo(*this); }

private:
    // Without the clamp, a stored -1 would turn into 4294967295 pixels.
    static std::uint32_t Unsigned(int v) { return v < 0 ? 0u : static_cast<std::uint32_t>(v); }
};

class FormatCodecSubtitle final : public FormatCodecImpl<IFormatCodecSubtitle> {
public:
    using FormatCodecImpl::FormatCodecImpl;

protected:
    FormatCodecSubtitle* DoClone() const override { return new FormatCodecSubtitle(*this); }
};

} // namespace

// The empty SampleInfo goes through the setters, which add "none" for format and layout and 0 for
// rate, bits and channels.
boost::intrusive_ptr<IFormatCodecAudio> CreateFormatCodecAudio() {
    Property tree(IFormatCodecAudio::TAG_FORMAT_CODEC_AUDIO);
    WriteCodecDefaults(tree);
    auto format = MakeRefCounted<FormatCodecAudio>(std::move(tree));
    format->SetSampleInfo(SampleInfo{});
    return format;
}

// Neither the tree's name nor its contents are checked, and no defaults are written; gaps are
// filled when the getters read them.
boost::intrusive_ptr<IFormatCodecAudio> CreateFormatCodecAudio(Property const& tree) {
    return MakeRefCounted<FormatCodecAudio>(tree);
}

// The setters write the video children, so the defaults come from FrameInfo and ColorSpace
// themselves: size 0 by 0, pixel format -1, square pixels and unspecified colours. Only the rate,
// 25/1, and the two flags are spelled out here.
boost::intrusive_ptr<IFormatCodecVideo> CreateFormatCodecVideo() {
    Property tree(IFormatCodecVideo::TAG_FORMAT_CODEC_VIDEO);
    WriteCodecDefaults(tree);
    auto format = MakeRefCounted<FormatCodecVideo>(std::move(tree));
    format->SetFrameInfo(FrameInfo{});
    format->SetFrameRate({25, 1});
    format->SetColorSpace(ColorSpace{});
    format->SetTwoPassEncoding(false);
    format->SetImageFlag(false);
    return format;
}

boost::intrusive_ptr<IFormatCodecVideo> CreateFormatCodecVideo(Property const& tree) {
    return MakeRefCounted<FormatCodecVideo>(tree);
}

// Subtitles have no children of their own, so the common defaults make the whole tree.
boost::intrusive_ptr<IFormatCodecSubtitle> CreateFormatCodecSubtitle() {
    Property tree(IFormatCodecSubtitle::TAG_FORMAT_CODEC_SUBTITLE);
    WriteCodecDefaults(tree);
    return MakeRefCounted<FormatCodecSubtitle>(std::move(tree));
}

boost::intrusive_ptr<IFormatCodecSubtitle> CreateFormatCodecSubtitle(Property const& tree) {
    return MakeRefCounted<FormatCodecSubtitle>(tree);
}

} // namespace Orvane::Conf
