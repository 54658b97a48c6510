/*
 * Stores an uncompressed picture with its planes one after another in a single zero-filled buffer.
 * CreateDataVideo rejects sizes and formats that cannot be laid out this way, then the constructor
 * computes a padded line size, an offset and a height for each plane from libavutil's format
 * description. GetData, GetLineSize and GetPlaneHeight read that layout, which does not change
 * after construction. Fill uses the same description to paint a rectangle in whatever format the
 * picture has, writing sample by sample through Store.
 */
#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace Orvane::Proc {

namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
// Line sizes are rounded up to a multiple of this many bytes, so rows must be stepped by
// GetLineSize and not by the width.
constexpr int kAlign = 32;

class DataVideo final : public RefCounted<IDataVideo> {
public:
    DataVideo(Conf::FrameInfo const& info, Conf::ColorSpace const& colorSpace, AVPixFmtDescriptor const* desc)
        : m_info(info), m_colorSpace(colorSpace), m_desc(desc) {
        auto const format = static_cast<AVPixelFormat>(info.pixelFormat);
        m_planeCount = av_pix_fmt_count_planes(format);
        std::array<ptrdiff_t, 4> lines{};
        for (int p = 0; p < m_planeCount; ++p) {
            // Bytes of one row before padding. A YUV420P picture 100 wide has rows of 100, 50 and
            // 50 bytes, which become 128, 64 and 64.
            int const line = av_image_get_linesize(format, info.width, p);
            if (line <= 0)
                throw std::invalid_argument("CreateDataVideo: no line size for this format and width");
            m_lineSize[static_cast<std::size_t>(p)] = FFALIGN(line, kAlign);
            lines[static_cast<std::size_t>(p)] = m_lineSize[static_cast<std::size_t>(p)];
        }
        std::array<size_t, 4> sizes{};
        // The sizes have to come from the padded lines, as the offsets are built on them. At
        // height 50 the example gives 128 * 50 = 6400 and twice 64 * 25 = 1600, so the offsets are
        // 0, 6400 and 8000 and the total is 9600.
        if (av_image_fill_plane_sizes(sizes.data(), format, info.height, lines.data()) < 0)
            throw std::invalid_argument("CreateDataVideo: picture too large");
        std::size_t total = 0;
        for (int p = 0; p < m_planeCount; ++p) {
            auto const i = static_cast<std::size_t>(p);
            m_offset[i] = total;
            // Dividing the size by the line gives the rows of a subsampled plane without handling
            // chroma here: 1600 / 64 = 25.
            m_planeHeight[i] = static_cast<int>(sizes[i] / static_cast<std::size_t>(m_lineSize[i]));
            total += sizes[i];
        }
        m_buffer.assign(total, 0);
    }

    std::int64_t GetTimestamp() const override { return m_timestamp; }
    std::int64_t GetDuration() const override { return m_duration; }
    void SetTimestamp(std::int64_t t) override { m_timestamp = t; }
    void SetDuration(std::int64_t d) override { m_duration = d; }

    Conf::FrameInfo GetFrameInfo() const override { return m_info; }
    Conf::ColorSpace GetColorSpace() const override { return m_colorSpace; }
    void SetColorSpace(Conf::ColorSpace const& cs) override { m_colorSpace = cs; }
    int GetPlaneCount() const override { return m_planeCount; }
    std::uint8_t const* GetData(int plane) const override {
        return Valid(plane) ? m_buffer.data() + m_offset[static_cast<std::size_t>(plane)] : nullptr;
    }
    std::uint8_t* GetData(int plane) override {
        return Valid(plane) ? m_buffer.data() + m_offset[static_cast<std::size_t>(plane)] : nullptr;
    }
    int GetLineSize(int plane) const override { return Valid(plane) ? m_lineSize[static_cast<std::size_t>(plane)] : 0; }
    int GetPlaneHeight(int plane) const override {
        return Valid(plane) ? m_planeHeight[static_cast<std::size_t>(plane)] : 0;
    }
    boost::intrusive_ptr<IDataVideo> Clone(int) const override { return MakeRefCounted<DataVideo>(*this); }

    // Paints a rectangle in one colour. Four bytes are read from value whatever the format, so it
    // must point to at least that many; null stands for zero in every component. On a
    // little-endian machine the first byte belongs to component 0, the second to component 1 and
    // so on.
    void Fill(int rows, int firstRow, int columns, int firstColumn, void const* value) override {
        int const x0 = std::clamp(firstColumn, 0, m_info.width);
        int const y0 = std::clamp(firstRow, 0, m_info.height);
        // The end is added in 64 bits, since a large column count could overflow an int. The
        // rectangle is cut to the picture: first column -10 with 20 columns leaves columns 0 to 9.
        // A negative count ends at x0 and so paints nothing.
        int const x1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{firstColumn} + columns, x0, m_info.width));
        int const y1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{firstRow} + rows, y0, m_info.height));
        if (x0 >= x1 || y0 >= y1)
            return;
        std::uint32_t word = 0;
        if (value)
            std::memcpy(&word, value, sizeof word);

        std::array<std::uint8_t*, 4> data{};
        std::array<int, 4> lines{};
        for (int p = 0; p < m_planeCount; ++p) {
            data[static_cast<std::size_t>(p)] = GetData(p);
            lines[static_cast<std::size_t>(p)] = GetLineSize(p);
        }
        // Grey formats have fewer than three components and RGB has no chroma, so neither gets
        // subsampled coordinates; alpha, component 3, also keeps the full size.
        bool const yuv = (m_desc->flags & AV_PIX_FMT_FLAG_RGB) == 0 && m_desc->nb_components >= 3;
        for (int c = 0; c < m_desc->nb_components; ++c) {
            bool const chroma = yuv && (c == 1 || c == 2);
            int const sw = chroma ? m_desc->log2_chroma_w : 0;
            int const sh = chroma ? m_desc->log2_chroma_h : 0;
            // The start is rounded down and the end up, so that chroma samples partly under the
            // rectangle are painted too. With halved chroma, columns 3 to 4 (x0 = 3, x1 = 5) give
            // cx0 = 1 and cx1 = 3, which are chroma columns 1 and 2.
            int const cx0 = x0 >> sw;
            int const cx1 = -((-x1) >> sw);  // rounded up
            int const cy0 = y0 >> sh;
            int const cy1 = -((-y1) >> sh);
            int const depth = m_desc->comp[c].depth;
            unsigned const byte = (word >> (8 * c)) & 0xFFu;
            // Fits the 8-bit value to the component's depth by shifting: 128 becomes 512 at 10
            // bits, and 255 becomes 31 at 5 bits.
            auto const sample = depth >= 8 ? std::uint32_t{byte} << (depth - 8) : std::uint32_t{byte} >> (8 - depth);
            for (int y = cy0; y < cy1; ++y)
                for (int x = cx0; x < cx1; ++x)
                    Store(data, lines, m_desc->comp[c], m_desc->flags & AV_PIX_FMT_FLAG_BE, x, y, sample);
        }
    }

private:
    // Replaces one component sample (FFmpeg's av_write_image_line2 only ORs
    // bits in, which needs a cleared picture).
    static void Store(std::array<std::uint8_t*, 4> const& data, std::array<int, 4> const& lines,
                      AVComponentDescriptor const& comp, bool bigEndian, int x, int y, std::uint32_t value) {
        // Step and offset handle interleaved components: V in NV12 has step 2 and offset 1 in
        // plane 1, so x = 3 lands on byte 7 of its row.
        std::uint8_t* p = data[static_cast<std::size_t>(comp.plane)] +
                          static_cast<std::ptrdiff_t>(y) * lines[static_cast<std::size_t>(comp.plane)] +
                          static_cast<std::ptrdiff_t>(x) * comp.step + comp.offset;
        // In 64 bits: components of 32-bit float formats fill a whole word.
        auto const mask = static_cast<std::uint32_t>(((std::uint64_t{1} << comp.depth) - 1u) << comp.shift);
        // The mask limits the write to this component's bits. In P010, depth 10 and shift 6 give
        // the mask 0xFFC0, and the sample 512 becomes 0x8000.
        std::uint32_t const bits = (value << comp.shift) & mask;
        if (comp.shift + comp.depth <= 8) {
            *p = static_cast<std::uint8_t>((*p & ~mask) | bits);
        } else if (comp.shift + comp.depth <= 16) {
            // Both bytes are read first because they may also hold other components, as with the 6
            // green bits in the middle of an RGB565 pixel.
            std::uint32_t old = bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
            std::uint32_t const now = (old & ~mask) | bits;
            p[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(now >> 8);
            p[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(now);
        } else {
            std::uint32_t old = 0;
            // Here i counts from the most significant byte, which is p[0] in big-endian formats
            // and p[3] in little-endian ones; the write below uses the same order.
            for (int i = 0; i < 4; ++i)
                old |= static_cast<std::uint32_t>(p[bigEndian ? i : 3 - i]) << (8 * (3 - i));
            std::uint32_t const now = (old & ~mask) | bits;
            for (int i = 0; i < 4; ++i)
                p[bigEndian ? i : 3 - i] = static_cast<std::uint8_t>(now >> (8 * (3 - i)));
        }
    }

    bool Valid(int plane) const { return plane >= 0 && plane < m_planeCount; }

    Conf::FrameInfo m_info;
    Conf::ColorSpace m_colorSpace;
    // Points into libavutil's static table, so it is not freed and clones can share it.
    AVPixFmtDescriptor const* m_desc;
    std::int64_t m_timestamp = kNone;
    std::int64_t m_duration = kNone;
    int m_planeCount = 0;
    std::array<int, 4> m_lineSize{};
    std::array<int, 4> m_planeHeight{};
    // Offsets instead of pointers let Clone use the plain member copy, although the copy's buffer
    // lies elsewhere.
    std::array<std::size_t, 4> m_offset{};
    std::vector<std::uint8_t> m_buffer;
};

} // namespace

boost::intrusive_ptr<IDataVideo> CreateDataVideo(Conf::FrameInfo const& info, Conf::ColorSpace const& colorSpace) {
    if (info.width <= 0 || info.height <= 0)
        throw std::invalid_argument("CreateDataVideo: picture size must be positive");
    AVPixFmtDescriptor const* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(info.pixelFormat));
    // Hardware frames have no pixels here, palette formats need a colour table besides the
    // indices, and bitstream formats pack pixels in units smaller than the bytes Store addresses.
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)))
        throw std::invalid_argument("CreateDataVideo: pixel format without planes in memory");
    if (av_image_check_size(static_cast<unsigned>(info.width), static_cast<unsigned>(info.height), 0, nullptr) < 0)
        throw std::invalid_argument("CreateDataVideo: picture too large");
    return MakeRefCounted<DataVideo>(info, colorSpace, desc);
}

} // namespace Orvane::Proc
