/*
 * Answers pixel-format questions by casting PixFmt values straight to AVPixelFormat and asking
 * FFmpeg. The casts hold only while both enumerations number their formats alike, which the
 * assertions check for the formats they list. Values FFmpeg has no descriptor for are caught
 * before the row-size and best-match calls, and come back as -1, as PIX_FMT_NONE or as a fallback
 * choice.
 */
#include <FFmpeg/PixelFormat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace Orvane::FFmpeg {

// PixFmt is FFmpeg's numbering; these catch a mismatch at build time.
static_assert(int{PIX_FMT_NONE} == int{AV_PIX_FMT_NONE});
static_assert(int{PIX_FMT_YUV420P} == int{AV_PIX_FMT_YUV420P});
static_assert(int{PIX_FMT_YUYV422} == int{AV_PIX_FMT_YUYV422});
static_assert(int{PIX_FMT_RGB24} == int{AV_PIX_FMT_RGB24});
static_assert(int{PIX_FMT_BGR24} == int{AV_PIX_FMT_BGR24});
static_assert(int{PIX_FMT_YUV422P} == int{AV_PIX_FMT_YUV422P});
static_assert(int{PIX_FMT_YUV444P} == int{AV_PIX_FMT_YUV444P});
static_assert(int{PIX_FMT_GRAY8} == int{AV_PIX_FMT_GRAY8});
static_assert(int{PIX_FMT_YUVJ420P} == int{AV_PIX_FMT_YUVJ420P});
static_assert(int{PIX_FMT_UYVY422} == int{AV_PIX_FMT_UYVY422});
static_assert(int{PIX_FMT_NV12} == int{AV_PIX_FMT_NV12});
static_assert(int{PIX_FMT_NV21} == int{AV_PIX_FMT_NV21});
static_assert(int{PIX_FMT_ARGB} == int{AV_PIX_FMT_ARGB});
static_assert(int{PIX_FMT_RGBA} == int{AV_PIX_FMT_RGBA});
static_assert(int{PIX_FMT_ABGR} == int{AV_PIX_FMT_ABGR});
static_assert(int{PIX_FMT_BGRA} == int{AV_PIX_FMT_BGRA});
static_assert(int{PIX_FMT_GRAY16LE} == int{AV_PIX_FMT_GRAY16LE});
static_assert(int{PIX_FMT_YUVA420P} == int{AV_PIX_FMT_YUVA420P});
static_assert(int{PIX_FMT_RGB48LE} == int{AV_PIX_FMT_RGB48LE});
static_assert(int{PIX_FMT_YUV420P10LE} == int{AV_PIX_FMT_YUV420P10LE});
static_assert(int{PIX_FMT_YUV422P10LE} == int{AV_PIX_FMT_YUV422P10LE});
static_assert(int{PIX_FMT_YUV444P10LE} == int{AV_PIX_FMT_YUV444P10LE});
static_assert(int{PIX_FMT_NV16} == int{AV_PIX_FMT_NV16});
static_assert(int{PIX_FMT_AYUV64LE} == int{AV_PIX_FMT_AYUV64LE});
static_assert(int{PIX_FMT_P010LE} == int{AV_PIX_FMT_P010LE});
static_assert(int{PIX_FMT_P016LE} == int{AV_PIX_FMT_P016LE});
static_assert(int{PIX_FMT_GBRPF32LE} == int{AV_PIX_FMT_GBRPF32LE});
static_assert(int{PIX_FMT_NV24} == int{AV_PIX_FMT_NV24});
static_assert(int{PIX_FMT_Y210LE} == int{AV_PIX_FMT_Y210LE});
static_assert(int{PIX_FMT_X2RGB10LE} == int{AV_PIX_FMT_X2RGB10LE});
static_assert(int{PIX_FMT_P210LE} == int{AV_PIX_FMT_P210LE});
static_assert(int{PIX_FMT_P410LE} == int{AV_PIX_FMT_P410LE});

int GetLineSize(PixFmt format, int width, int plane) {
    // FFmpeg describes at most four planes, so only indexes 0 to 3 may reach its per-plane tables.
    if (!av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) || width < 0 || plane < 0 || plane > 3)
        return -1;
    // Chroma widths round up: for YUV420P at width 5, plane 0 gives 5 bytes and plane 1 gives 3.
    int const size = av_image_get_linesize(static_cast<AVPixelFormat>(format), width, plane);
    return size < 0 ? -1 : size;
}

PixFmt FindBestPixelFormatOfList(std::vector<PixFmt> const& candidates, PixFmt source, bool hasAlpha, int* loss) {
    // Cleared first, so the early returns below report no loss instead of leaving the caller's old
    // value.
    if (loss)
        *loss = 0;
    // FFmpeg takes a list ended by AV_PIX_FMT_NONE; unknown formats would make
    // it read descriptors that do not exist, so they are left out.
    std::vector<AVPixelFormat> list;
    list.reserve(candidates.size() + 1);
    for (PixFmt f : candidates)
        if (av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f)))
            list.push_back(static_cast<AVPixelFormat>(f));
    // This test must precede the terminator, after which the list is never empty.
    if (list.empty())
        return PIX_FMT_NONE;
    list.push_back(AV_PIX_FMT_NONE);
    // Without a known source there is nothing to compare, so order decides: an unknown value,
    // NV12, YUV420P gives NV12.
    if (!av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source)))
        return static_cast<PixFmt>(list.front());
    // FFmpeg also reads this slot, as loss flags to ignore, so it must start at 0 for every kind
    // of loss to count.
    int l = 0;
    AVPixelFormat const best =
        avcodec_find_best_pix_fmt_of_list(list.data(), static_cast<AVPixelFormat>(source), hasAlpha ? 1 : 0, &l);
    if (loss)
        *loss = l;
    return static_cast<PixFmt>(best);
}

char const* GetPixelFormatName(PixFmt format) {
    char const* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "none";
}

PixFmt GetPixelFormatByName(char const* name) {
    // The null test is needed because FFmpeg compares the string directly. An unknown name gives
    // AV_PIX_FMT_NONE, which the first assertion ties to PIX_FMT_NONE. FFmpeg also tries the name
    // with the machine's byte order added, so "yuv420p10" finds yuv420p10le on a little-endian
    // machine.
    return name ? static_cast<PixFmt>(av_get_pix_fmt(name)) : PIX_FMT_NONE;
}

} // namespace Orvane::FFmpeg
