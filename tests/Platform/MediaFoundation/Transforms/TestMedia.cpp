/*
 * Computes test pictures and tones from formulas, decodes encoder output with libavcodec and
 * measures how close the result is to the source. DecodeVideo and DecodeAac each set up a decoder
 * context and pass it to DecodeAll, which opens it, feeds the packets, drains the frames into a
 * callback and frees it. PlaneDifferences reads the source with the same chroma order that
 * MakePattern wrote, so the layouts in the two must stay in step. The remaining helpers scan
 * packet bytes for start codes and NAL types or estimate a tone's frequency. Nothing is kept
 * between calls, so the same arguments give the same picture again for a later comparison.
 */
#include "TestMedia.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace TransformTests {

// Returns width * height * 3 / 2 bytes: the luma plane, then chroma at half size in both
// directions. Width and height should be even, since the chroma sizes are halved with integer
// division.
std::vector<uint8_t> MakePattern(PictureLayout layout, int width, int height, int index) {
    size_t const luma = static_cast<size_t>(width) * height;
    std::vector<uint8_t> out(luma * 3 / 2);
    // The modulus keeps the 32-pixel square inside the picture: at width 320 and index 50 this is
    // 350 % 288 = 62. A picture of 32 pixels or less uses modulus 1, which pins the square to 0
    // and avoids a division by zero.
    int const sx = (index * 7) % (width > 32 ? width - 32 : 1);
    int const sy = (index * 3) % (height > 32 ? height - 32 : 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The ramp runs from 16 to 215 and then wraps to 16, so the square at 235 is brighter
            // than any ramp pixel.
            bool const square = x >= sx && x < sx + 32 && y >= sy && y < sy + 32;
            out[static_cast<size_t>(y) * width + x] =
                square ? 235 : static_cast<uint8_t>(16 + ((x + y + index * 4) % 200));
        }
    int const cw = width / 2;
    int const chh = height / 2;
    uint8_t* chroma = out.data() + luma;
    for (int y = 0; y < chh; ++y)
        for (int x = 0; x < cw; ++x) {
            // With cw = 160, Cb rises from 40 at the left to 199 at the right, while Cr falls from
            // 200 at the top. The ramps run along different axes, so neither plane can pass for
            // the other.
            uint8_t const cb = static_cast<uint8_t>(40 + (x * 160) / cw);
            uint8_t const cr = static_cast<uint8_t>(200 - (y * 160) / chh);
            size_t const c = static_cast<size_t>(y) * cw + x;
            switch (layout) {
            case PictureLayout::NV12:
                chroma[2 * c] = cb;
                chroma[2 * c + 1] = cr;
                break;
            case PictureLayout::I420:
                chroma[c] = cb;
                // luma / 4 is the size of one chroma plane and so the offset of the second: 19200
                // bytes for 320x240.
                chroma[luma / 4 + c] = cr;
                break;
            case PictureLayout::YV12:
                chroma[c] = cr;
                chroma[luma / 4 + c] = cb;
                break;
            }
        }
    return out;
}

// `frames` counts samples per channel, so the result holds frames * channels values. With the
// default base, channel 0 carries 440 Hz and channel 1 carries 660 Hz, so mixed-up channels can be
// told apart by frequency. The amplitude of 12000 stays well inside the 16-bit range.
std::vector<int16_t> MakeTone(int sampleRate, int channels, size_t frames, double baseHz) {
    std::vector<int16_t> out(frames * channels);
    double const pi = std::acos(-1.0);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double const hz = baseHz * (1.0 + 0.5 * c);
            out[i * channels + c] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * pi * hz * i / sampleRate)));
        }
    return out;
}

namespace {

// Copies row by row because linesize may be larger than the width. The result is tightly packed
// and owns its bytes, which it must, since DecodeAll drops the frame's buffers right after the
// callback.
DecodedPicture Copy(AVFrame const* f) {
    DecodedPicture p;
    p.width = f->width;
    p.height = f->height;
    p.y.resize(static_cast<size_t>(f->width) * f->height);
    for (int r = 0; r < f->height; ++r)
        std::copy_n(f->data[0] + r * f->linesize[0], f->width, p.y.data() + r * f->width);
    int const cw = f->width / 2, ch = f->height / 2;
    p.cb.resize(static_cast<size_t>(cw) * ch);
    p.cr.resize(static_cast<size_t>(cw) * ch);
    for (int r = 0; r < ch; ++r) {
        std::copy_n(f->data[1] + r * f->linesize[1], cw, p.cb.data() + r * cw);
        std::copy_n(f->data[2] + r * f->linesize[2], cw, p.cr.data() + r * cw);
    }
    return p;
}

// Opens the configured decoder context, sends every packet and then the end
// of the stream, and hands each decoded frame to onFrame. Returns the count of
// failures (the open, a packet refused, a decoding error); frees the context.
template <class OnFrame>
int DecodeAll(AVCodecContext* ctx, AVCodec const* dec, std::vector<std::vector<uint8_t>> const& packets,
              OnFrame onFrame) {
    int errors = 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, dec, nullptr) < 0) {
        errors = 1;
    } else {
        auto drainFrames = [&] {
            for (;;) {
                int const err = avcodec_receive_frame(ctx, frame);
                if (err < 0) {
                    // EAGAIN asks for more input and EOF marks the end of draining. Both are
                    // normal ways to leave the loop and do not count as errors.
                    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF)
                        ++errors;
                    return;
                }
                // The callback has to copy what it wants to keep, because the frame is
                // unreferenced next. Returning false counts the frame as one error.
                if (!onFrame(frame))
                    ++errors;
                av_frame_unref(frame);
            }
        };
        for (auto const& data : packets) {
            // The bytes are copied into a packet that libavcodec allocates, because the decoder
            // may read past the end of the data and needs the padding that av_new_packet adds.
            av_new_packet(pkt, static_cast<int>(data.size()));
            std::copy(data.begin(), data.end(), pkt->data);
            if (avcodec_send_packet(ctx, pkt) < 0)
                ++errors;
            av_packet_unref(pkt);
            // Taking the frames out after each packet keeps the decoder ready for the next one;
            // with output left waiting, a later send could be refused with EAGAIN.
            drainFrames();
        }
        // A null packet starts draining, which releases the frames the decoder still holds back.
        avcodec_send_packet(ctx, nullptr);
        drainFrames();
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // Runs after a failed open too. It clears the local copy of the pointer, so the caller's own
    // copy is invalid after the return and must not be used.
    avcodec_free_context(&ctx);
    return errors;
}

} // namespace

VideoDecodeResult DecodeVideo(VideoCodec codec, std::vector<std::vector<uint8_t>> const& packets) {
    VideoDecodeResult result;
    AVCodec const* dec = avcodec_find_decoder(codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    // Makes the decoder report damaged data as an error, where it might otherwise conceal it and
    // return a picture.
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    ctx->thread_count = 1;
    result.errors = DecodeAll(ctx, dec, packets, [&](AVFrame const* frame) {
        result.pictures.push_back(Copy(frame));
        // The picture is stored before this verdict, so a frame counted as an error still appears
        // in `pictures`. Callers should check both the error count and the number of pictures.
        return frame->format == AV_PIX_FMT_YUV420P && frame->decode_error_flags == 0;
    });
    return result;
}

std::vector<double> PlaneDifferences(DecodedPicture const& decoded, PictureLayout layout,
                                     std::vector<uint8_t> const& source) {
    size_t const luma = static_cast<size_t>(decoded.width) * decoded.height;
    size_t const quarter = luma / 4;
    // Sizes that do not fit give the largest possible 8-bit difference on each plane. The caller's
    // threshold then fails, and the loops below do not read out of range.
    if (source.size() < luma + 2 * quarter || decoded.y.size() != luma)
        return {255, 255, 255};
    double dy = 0, dcb = 0, dcr = 0;
    for (size_t i = 0; i < luma; ++i)
        dy += std::abs(int(decoded.y[i]) - int(source[i]));
    uint8_t const* c = source.data() + luma;
    // The decoded planes are separate, whereas the source is read by its layout: for NV12, chroma
    // sample 5 has Cb at byte 10 and Cr at byte 11.
    for (size_t i = 0; i < quarter; ++i) {
        int cb = 0, cr = 0;
        switch (layout) {
        case PictureLayout::NV12: cb = c[2 * i]; cr = c[2 * i + 1]; break;
        case PictureLayout::I420: cb = c[i]; cr = c[quarter + i]; break;
        case PictureLayout::YV12: cr = c[i]; cb = c[quarter + i]; break;
        }
        dcb += std::abs(int(decoded.cb[i]) - cb);
        dcr += std::abs(int(decoded.cr[i]) - cr);
    }
    return {dy / luma, dcb / quarter, dcr / quarter};
}

AudioDecodeResult DecodeAac(std::vector<uint8_t> const& asc, std::vector<std::vector<uint8_t>> const& packets) {
    AudioDecodeResult result;
    AVCodec const* dec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = avcodec_alloc_context3(dec);
    // Raw AAC access units have no header of their own, so the decoder takes its configuration
    // from extradata. libavcodec requires zeroed padding behind it, and av_malloc memory because
    // the context frees it in DecodeAll.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy(asc.begin(), asc.end(), ctx->extradata);
    ctx->extradata_size = static_cast<int>(asc.size());
    ctx->err_recognition = AV_EF_EXPLODE;
    result.errors = DecodeAll(ctx, dec, packets, [&](AVFrame const* frame) {
        result.channels = frame->ch_layout.nb_channels;
        result.sampleRate = frame->sample_rate;
        // Runs for each frame; with an unchanged channel count the resize leaves the samples
        // collected so far in place.
        result.samples.resize(result.channels);
        for (int ch = 0; ch < result.channels; ++ch) {
            // libavcodec's AAC decoder delivers planar float, with one plane per channel.
            auto const* s = reinterpret_cast<float const*>(frame->extended_data[ch]);
            result.samples[ch].insert(result.samples[ch].end(), s, s + frame->nb_samples);
        }
        return true;
    });
    return result;
}

// Finds each 00 00 01 and decodes the byte behind it; the loop bound makes sure that byte exists.
// For H.264, 0x67 & 0x1F gives 7. For HEVC, (0x40 >> 1) & 0x3F gives 32. A four-byte start code is
// found as well, one position later.
std::vector<int> NalTypes(VideoCodec codec, std::vector<uint8_t> const& p) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < p.size(); ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            uint8_t const b = p[i + 3];
            types.push_back(codec == VideoCodec::H264 ? (b & 0x1F) : ((b >> 1) & 0x3F));
            // With the loop's own increment this moves past the three start code bytes to the
            // header byte.
            i += 2;
        }
    }
    return types;
}

bool AllStartCodesLong(std::vector<uint8_t> const& p) {
    if (p.size() < 4 || p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1)
        return false;
    // Starts at 1 because the check above covered position 0 and because p[i - 1] must exist. In
    // 65 00 00 01 the byte before the match is 0x65, so that short start code gives false.
    for (size_t i = 1; i + 2 < p.size(); ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i - 1] != 0)
            return false;
    return true;
}

// A sine crosses zero twice per cycle, so 880 crossings in one second give 440 Hz. Zero itself
// counts as positive. The window is cut at the end of the samples, and an empty window gives 0
// instead of a division by zero.
double ZeroCrossingHz(std::vector<float> const& s, size_t from, size_t count, int sampleRate) {
    size_t crossings = 0;
    size_t const end = std::min(s.size(), from + count);
    for (size_t i = from + 1; i < end; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    double const seconds = double(end - from) / sampleRate;
    return seconds > 0 ? crossings / 2.0 / seconds : 0;
}

// The order and number of the parameter sets are not checked, just their presence. The
// expectations are not fatal, so a missing set does not stop the calling test.
void ExpectParameterSets(VideoCodec codec, std::vector<uint8_t> const& packet) {
    using ::testing::Contains;
    std::vector<int> const types = NalTypes(codec, packet);
    if (codec == VideoCodec::H264) {
        EXPECT_THAT(types, Contains(7));
        EXPECT_THAT(types, Contains(8));
    } else {
        EXPECT_THAT(types, Contains(32));
        EXPECT_THAT(types, Contains(33));
        EXPECT_THAT(types, Contains(34));
    }
}

} // namespace TransformTests
