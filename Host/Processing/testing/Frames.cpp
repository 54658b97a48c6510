/*
 * Builds formats, codec settings and synthetic audio and video frames for tests. The audio is a
 * 440 Hz sine at half amplitude, the same in every channel, which Store encodes into the requested
 * sample format. The video is a gradient that moves with the frame number. Times are in
 * microseconds and are computed from the running sample or frame index, so rounding never adds up
 * and each frame ends exactly where the next begins.
 */
#include <Processing/Testing/Frames.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace Orvane::Proc::Testing {

boost::intrusive_ptr<Conf::IFormatCodecAudio> MakeAudioFormat(std::string const& codecId,
                                                              Conf::SampleInfo const& info) {
    auto format = Conf::CreateFormatCodecAudio();
    format->SetCodecID(codecId);
    format->SetSampleInfo(info);
    return format;
}

boost::intrusive_ptr<Conf::IFormatCodecVideo> MakeVideoFormat(std::string const& codecId, int width, int height,
                                                              PixFmt pixelFormat, Conf::ColorSpace colorSpace,
                                                              boost::rational<std::int64_t> frameRate) {
    auto format = Conf::CreateFormatCodecVideo();
    format->SetCodecID(codecId);
    Conf::FrameInfo info;
    info.width = width;
    info.height = height;
    info.pixelFormat = pixelFormat;
    format->SetFrameInfo(info);
    format->SetColorSpace(colorSpace);
    format->SetFrameRate(frameRate);
    return format;
}

Core::Property MakeCodecSettings(std::string const& name, std::string const& codecId) {
    Core::Property settings(name);
    settings.SetChild(Conf::IFormatCodec::TAG_CODEC_ID, codecId);
    return settings;
}

namespace {

// Writes one sample value v in [-1, 1] in the frame's sample format.
void Store(std::uint8_t* at, Conf::SampleFormats format, double v) {
    // Packed and planar variants share a case because the caller has already worked out the
    // address; only the encoding differs here.
    switch (format) {
    // Unsigned samples are centred on 128: v = 0.5 gives 191.5, rounded to 192, and v = -1 gives
    // 1.
    case Conf::SAMPLE_FMT_U8:
    case Conf::SAMPLE_FMT_U8P:
        *at = static_cast<std::uint8_t>(std::lround(128 + v * 127));
        break;
    case Conf::SAMPLE_FMT_S16:
    case Conf::SAMPLE_FMT_S16P: {
        auto s = static_cast<std::int16_t>(std::lround(v * 32767));
        std::memcpy(at, &s, sizeof s);
        break;
    }
    case Conf::SAMPLE_FMT_S32:
    case Conf::SAMPLE_FMT_S32P: {
        auto s = static_cast<std::int32_t>(std::llround(v * 2147483647.0));
        std::memcpy(at, &s, sizeof s);
        break;
    }
    case Conf::SAMPLE_FMT_FLT:
    case Conf::SAMPLE_FMT_FLTP: {
        auto s = static_cast<float>(v);
        std::memcpy(at, &s, sizeof s);
        break;
    }
    case Conf::SAMPLE_FMT_DBL:
    case Conf::SAMPLE_FMT_DBLP:
        std::memcpy(at, &v, sizeof v);
        break;
    case Conf::SAMPLE_FMT_S64:
    case Conf::SAMPLE_FMT_S64P: {
        // The factor stays just below the int64 limit of about 9.22e18, so v = 1 cannot overflow
        // the conversion.
        auto s = static_cast<std::int64_t>(v * 9.2e18);
        std::memcpy(at, &s, sizeof s);
        break;
    }
    default:
        break;
    }
}

} // namespace

std::vector<boost::intrusive_ptr<IDataAudio>> MakeAudioFrames(Conf::SampleInfo const& info, int samplesPerFrame,
                                                              int count, std::int64_t startUs) {
    std::vector<boost::intrusive_ptr<IDataAudio>> frames;
    int const channels = info.GetChannels();
    int const bytes = info.GetBytesPerSample();
    bool const planar = info.IsPlanar();
    // Index of the frame's first sample, counted across all frames. It keeps the sine continuous
    // over frame borders and is the base of the timestamps.
    std::int64_t sample = 0;
    for (int i = 0; i < count; ++i) {
        auto frame = CreateDataAudio(info, samplesPerFrame);
        for (int s = 0; s < samplesPerFrame; ++s) {
            double const v = 0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(sample + s) /
                                            info.sampleRate);
            for (int c = 0; c < channels; ++c) {
                // With two 16-bit channels, s = 3 and c = 1, the packed offset is (3 * 2 + 1) * 2
                // = 14 bytes, while the planar one is 6 bytes into plane 1.
                std::uint8_t* at = planar ? frame->GetPlane(c) + s * bytes : frame->GetPlane(0) + (s * channels + c) * bytes;
                Store(at, info.sampleFormat, v);
            }
        }
        frame->SetTimestamp(startUs + sample * 1000000 / info.sampleRate);
        // The difference of two truncated times, not a truncated length. At 44100 Hz with 1024
        // samples the first frame lasts 23219 and the second 46439 - 23219 = 23220.
        frame->SetDuration((sample + samplesPerFrame) * 1000000 / info.sampleRate - sample * 1000000 / info.sampleRate);
        sample += samplesPerFrame;
        frames.push_back(frame);
    }
    return frames;
}

std::vector<boost::intrusive_ptr<IDataVideo>> MakeVideoFrames(Conf::FrameInfo const& info,
                                                              Conf::ColorSpace const& colorSpace, int count,
                                                              boost::rational<std::int64_t> frameRate,
                                                              std::int64_t startUs) {
    std::vector<boost::intrusive_ptr<IDataVideo>> frames;
    auto timeOf = [&](std::int64_t n) {
        // Multiplies before dividing to keep precision; the rate must not be zero. At 30000/1001
        // and startUs 0, frame 1 starts at 33366 and frame 2 at 66733.
        return startUs + n * 1000000 * frameRate.denominator() / frameRate.numerator();
    };
    for (int i = 0; i < count; ++i) {
        auto frame = CreateDataVideo(info, colorSpace);
        for (int p = 0; p < frame->GetPlaneCount(); ++p) {
            std::uint8_t* row = frame->GetData(p);
            // Covers the whole line size, padding included. Plane 0 wraps at 256, so x = 200, y =
            // 50, i = 2 gives 2; the other planes stay within 15 of 128.
            for (int y = 0; y < frame->GetPlaneHeight(p); ++y, row += frame->GetLineSize(p))
                for (int x = 0; x < frame->GetLineSize(p); ++x)
                    row[x] = static_cast<std::uint8_t>(p == 0 ? (x + y + 4 * i) : 128 + ((x - y) % 16));
        }
        frame->SetTimestamp(timeOf(i));
        frame->SetDuration(timeOf(i + 1) - timeOf(i));
        frames.push_back(frame);
    }
    return frames;
}

} // namespace Orvane::Proc::Testing
