#pragma once
// Pixel-format helpers over libavutil/libavcodec.
#include <Conf/PixelFormat.h>

#include <vector>

namespace Orvane::FFmpeg {

// Bytes of one row of `plane` for a picture `width` pixels wide (no alignment
// added); a negative value when the format, the width or the plane is invalid.
int GetLineSize(PixFmt format, int width, int plane);

// The format of `candidates` that loses least when `source` is converted to it
// (avcodec_find_best_pix_fmt_of_list). `hasAlpha`: the source's alpha matters.
// `loss`, when not null, receives FFmpeg's FF_LOSS_* bits of the choice.
// Unknown candidates are skipped; no known candidate gives PIX_FMT_NONE.
// An unknown `source` (e.g. PIX_FMT_NONE) gives the first known candidate.
PixFmt FindBestPixelFormatOfList(std::vector<PixFmt> const& candidates, PixFmt source, bool hasAlpha, int* loss);

// FFmpeg's name of a format ("yuv420p"), "none" when unknown; and the reverse.
char const* GetPixelFormatName(PixFmt format);
PixFmt GetPixelFormatByName(char const* name);

} // namespace Orvane::FFmpeg
