/*
 * Translates Media Foundation descriptions into the host's and FFmpeg's terms: sample formats,
 * channel layouts, pixel formats and packet flags. Media types and samples are only read, and
 * input that cannot be mapped gives a NONE value, GUID_NULL or 0 instead of an exception. Pixel
 * formats go both ways through one table, so its order decides the answer where two entries share
 * a format.
 */
#include <MediaFoundation/MF2FF.h>

#include <mfapi.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/channel_layout.h>
}

namespace Orvane::Proc::MediaFoundation::MF2FF {

Conf::SampleFormats FindSampleFormatBits(std::uint32_t bits, bool isFloat) {
    if (isFloat) {
        switch (bits) {
        case 32: return Conf::SAMPLE_FMT_FLT;
        case 64: return Conf::SAMPLE_FMT_DBL;
        default: return Conf::SAMPLE_FMT_NONE;
        }
    }
    switch (bits) {
    case 8: return Conf::SAMPLE_FMT_U8;
    case 16: return Conf::SAMPLE_FMT_S16;
    case 32: return Conf::SAMPLE_FMT_S32;
    default: return Conf::SAMPLE_FMT_NONE;
    }
}

Conf::SampleFormats FindSampleFormat(IMFMediaType* type) {
    if (!type)
        return Conf::SAMPLE_FMT_NONE;
    UINT32 bits = 0;
    if (FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)))
        return Conf::SAMPLE_FMT_NONE;
    // Any subtype but MFAudioFormat_Float counts as integer, including GUID_NULL when the key
    // cannot be read.
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    return FindSampleFormatBits(bits, IsEqualGUID(subtype, MFAudioFormat_Float));
}

Conf::ChannelLayout FindChannelLayout(IMFMediaType* type) {
    if (!type)
        return Conf::CH_LAYOUT_NONE;
    UINT32 mask = 0;
    // A usable mask wins over the channel count; one with the top bit set falls through to the
    // count.
    if (SUCCEEDED(type->GetUINT32(MF_MT_AUDIO_CHANNEL_MASK, &mask)) && mask != 0 && mask <= 0x7FFFFFFFu)
        return static_cast<Conf::ChannelLayout>(mask);
    UINT32 channels = 0;
    if (FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) || channels == 0 || channels > 64)
        return Conf::CH_LAYOUT_NONE;
    AVChannelLayout layout{};
    // Two channels give the native mask 0x3, front left and right; a count FFmpeg has no default
    // for gets another order and ends as NONE.
    av_channel_layout_default(&layout, static_cast<int>(channels));
    Conf::ChannelLayout result = Conf::CH_LAYOUT_NONE;
    // Only layouts that fit the host's 32-bit masks are returned.
    if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask <= 0x7FFFFFFFu)
        result = static_cast<Conf::ChannelLayout>(layout.u.mask);
    av_channel_layout_uninit(&layout);
    return result;
}

namespace {

struct SubtypePixel {
    GUID const* subtype;
    PixFmt format;
};

// First match wins in both directions.
SubtypePixel const* SubtypeTable(std::size_t& count) {
    static SubtypePixel const table[] = {
        {&MFVideoFormat_NV12, PIX_FMT_NV12},     {&MFVideoFormat_I420, PIX_FMT_YUV420P},
        {&MFVideoFormat_IYUV, PIX_FMT_YUV420P},  {&MFVideoFormat_YUY2, PIX_FMT_YUYV422},
        {&MFVideoFormat_UYVY, PIX_FMT_UYVY422},  {&MFVideoFormat_P010, PIX_FMT_P010LE},
    };
    count = std::size(table);
    return table;
}

} // namespace

PixFmt FindPixelFormat(REFGUID subtype, bool fullRange) {
    std::size_t count = 0;
    SubtypePixel const* table = SubtypeTable(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (IsEqualGUID(*table[i].subtype, subtype)) {
            // Only planar 4:2:0 has a full-range twin here; full-range NV12 is still returned as
            // NV12.
            if (fullRange && table[i].format == PIX_FMT_YUV420P)
                return PIX_FMT_YUVJ420P;
            return table[i].format;
        }
    }
    return PIX_FMT_NONE;
}

GUID FindVideoSubtype(PixFmt pixelFormat) {
    // The table holds no YUVJ420P, so it is folded first; the answer is then I420, which stands
    // before IYUV. The full-range mark is lost on the way.
    if (pixelFormat == PIX_FMT_YUVJ420P)
        pixelFormat = PIX_FMT_YUV420P;
    std::size_t count = 0;
    SubtypePixel const* table = SubtypeTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].format == pixelFormat)
            return *table[i].subtype;
    return GUID_NULL;
}

int GetPacketFlags(IMFSample* sample) {
    UINT32 cleanPoint = 0;
    if (sample && SUCCEEDED(sample->GetUINT32(MFSampleExtension_CleanPoint, &cleanPoint)) && cleanPoint != 0)
        return AV_PKT_FLAG_KEY;
    return 0;
}

} // namespace Orvane::Proc::MediaFoundation::MF2FF
