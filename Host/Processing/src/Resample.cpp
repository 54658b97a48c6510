/*
 * Converts audio frames to another sample format, rate or channel layout. Process replaces the
 * caller's frame pointer with the result, which is null when the converter has nothing to give
 * yet. It merges the wanted target with the frame's own format, calls Configure if the converter
 * does not fit, and then Convert. m_in and m_out describe the formats m_swr was built for. Process
 * also notes where its output ended, so that the tail returned by Drain continues from there.
 * EffectFactory hands out this effect by class and implementation name.
 */
#include <Core/RefCounted.h>
#include <Processing/DataFactory.h>
#include <Processing/EffectFactory.h>
#include <Processing/ImplNames.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <variant>

namespace Orvane::Proc {

namespace {

using Conf::IFormatCodecAudio;
using Conf::SampleInfo;
constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();

struct SwrDeleter {
    // swr_free wants the address of the pointer and clears it; here that is just the local copy,
    // which unique_ptr no longer needs.
    void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};

// Converts with libswresample. The target's unset fields (SAMPLE_FMT_NONE,
// rate 0, CH_LAYOUT_NONE) take the input's values. The converter is set up
// for the first frame and again whenever the input changes; samples it holds
// back come out with later frames, or with a null frame.
class Resample final : public RefCounted<IResample> {
public:
    // Reports the target as set, not the values taken from the input, so an unset rate shows as 0.
    // SetProperty reads the same tags except the bits per sample, which follow from the format.
    Core::Property GetProperty() const override {
        Core::Property p("Resample");
        auto const& format = Conf::SampleFmtRecord::Find(m_target.sampleFormat);
        p.SetChild(IFormatCodecAudio::TAG_SAMPLE_FORMAT, format.name);
        p.SetChild(IFormatCodecAudio::TAG_BITS_PER_SAMPLE, format.bits);
        p.SetChild(IFormatCodecAudio::TAG_SAMPLE_RATE, m_target.sampleRate);
        p.SetChild(IFormatCodecAudio::TAG_LAYOUT, Conf::LayoutRecord::Find(m_target.channelLayout).name);
        return p;
    }

    void SetProperty(Core::Property const& settings) override {
        // Starting from the current target means that settings left out keep their values.
        SampleInfo target = m_target;
        // The format and the layout may be given by name or by number.
        if (auto const* f = settings.Find(IFormatCodecAudio::TAG_SAMPLE_FORMAT); f && f->HasValue())
            target.sampleFormat = std::holds_alternative<std::string>(f->GetValue())
                                      ? Conf::SampleFmtRecord::Find(f->GetString()).format
                                      : Conf::SampleFmtRecord::Find(static_cast<Conf::SampleFormats>(f->GetInt())).format;
        if (auto const* r = settings.Find(IFormatCodecAudio::TAG_SAMPLE_RATE); r && r->HasValue())
            target.sampleRate = r->GetInt() > 0 ? r->GetInt() : 0;
        if (auto const* l = settings.Find(IFormatCodecAudio::TAG_LAYOUT); l && l->HasValue())
            target.channelLayout = std::holds_alternative<std::string>(l->GetValue())
                                       ? Conf::LayoutRecord::Find(l->GetString()).layout
                                       : static_cast<Conf::ChannelLayout>(l->GetInt());
        SetOutputSampleInfo(target);
    }

    void SetOutputSampleInfo(SampleInfo const& info) override {
        // Setting the same target again must not disturb a running conversion; a different one
        // goes through Reset, which frees the converter and the samples it holds. Pass a null
        // frame to Process first if those are still wanted.
        if (info == m_target)
            return;
        m_target = info;
        Reset();
    }
    SampleInfo GetOutputSampleInfo() const override { return m_target; }

    void Reset() override {
        m_swr.reset();
        m_in = SampleInfo{};
        m_nextTimestamp = kNone;
    }

    void Process(boost::intrusive_ptr<IDataAudio>& frame) override {
        if (!frame) {
            frame = Drain();
            return;
        }
        SampleInfo const in = frame->GetSampleInfo();
        SampleInfo const out = Target(in);
        // Frames pass through untouched only while no converter exists.
        if (!m_swr && out == in)
            return;  // nothing to convert
        if (!m_swr || !(in == m_in))
            Configure(in, out);

        // Must be read before converting. The samples still held back come out ahead of this
        // frame's, so the output starts earlier than the input: time 100000 with a delay of 333
        // gives 99667.
        std::int64_t const delayUs = swr_get_delay(m_swr.get(), 1000000);
        // An upper bound that includes the samples held back; Convert cuts the frame to the real
        // count.
        int const maxOut = swr_get_out_samples(m_swr.get(), frame->GetSampleCount());
        // Configure builds its layouts from 32-bit masks, so there are at most 32 channels and 64
        // entries are enough.
        std::array<std::uint8_t const*, 64> inPlanes{};
        for (int p = 0; p < frame->GetPlaneCount() && p < 64; ++p)
            inPlanes[static_cast<std::size_t>(p)] = frame->GetPlane(p);
        std::int64_t const ts = frame->GetTimestamp();
        frame = Convert(inPlanes.data(), frame->GetSampleCount(), maxOut);
        // With few input samples the converter may keep them all, and the caller then gets null
        // and should go on with the next frame.
        if (frame) {
            frame->SetTimestamp(ts != kNone ? ts - delayUs : kNone);
            m_nextTimestamp = ts != kNone ? frame->GetTimestamp() + frame->GetDuration() : kNone;
        }
    }

private:
    SampleInfo Target(SampleInfo const& in) const {
        SampleInfo out = m_target;
        if (out.sampleFormat == Conf::SAMPLE_FMT_NONE)
            out.sampleFormat = in.sampleFormat;
        if (out.sampleRate <= 0)
            out.sampleRate = in.sampleRate;
        if (out.channelLayout == Conf::CH_LAYOUT_NONE)
            out.channelLayout = in.channelLayout;
        return out;
    }

    void Configure(SampleInfo const& in, SampleInfo const& out) {
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        // Going through 32 unsigned bits keeps a set top bit from being spread over the upper half
        // of the 64-bit mask.
        av_channel_layout_from_mask(&inLayout, static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.channelLayout)));
        av_channel_layout_from_mask(&outLayout, static_cast<std::uint64_t>(static_cast<std::uint32_t>(out.channelLayout)));
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &outLayout, static_cast<AVSampleFormat>(out.sampleFormat), out.sampleRate,
                                     &inLayout, static_cast<AVSampleFormat>(in.sampleFormat), in.sampleRate, 0, nullptr);
        // The context has its own copies of the layouts by now, so these can go on success and on
        // failure alike.
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Owned before the check, so that a context that fails in swr_init is freed when the
        // exception leaves.
        std::unique_ptr<SwrContext, SwrDeleter> swr(raw);
        if (rc < 0 || !swr || swr_init(swr.get()) < 0)
            throw std::invalid_argument("Resample: cannot convert between these sample formats");
        // The members change only after everything has succeeded; a failed setup leaves the
        // previous converter and its formats in place.
        m_swr = std::move(swr);
        m_in = in;
        m_out = out;
    }

    boost::intrusive_ptr<IDataAudio> Convert(std::uint8_t const* const* in, int inCount, int maxOut) {
        // Covers both nothing to expect and a negative error code from swr_get_out_samples.
        if (maxOut <= 0)
            return nullptr;
        auto out = CreateDataAudio(m_out, maxOut);
        std::array<std::uint8_t*, 64> outPlanes{};
        for (int p = 0; p < out->GetPlaneCount() && p < 64; ++p)
            outPlanes[static_cast<std::size_t>(p)] = out->GetPlane(p);
        // A null input with count 0 tells libswresample to flush what it holds, which is how Drain
        // uses this.
        int const n = swr_convert(m_swr.get(), outPlanes.data(), maxOut, const_cast<std::uint8_t const**>(in), inCount);
        if (n < 0)
            throw std::runtime_error("Resample: conversion failed");
        if (n == 0)
            return nullptr;
        // The sample count of a frame cannot be changed, so a short result moves to a frame of the
        // right size. The samples lie at the start of each plane, so copying the smaller plane
        // size takes exactly n of them.
        if (n < maxOut) {
            auto exact = CreateDataAudio(m_out, n);
            for (int p = 0; p < exact->GetPlaneCount(); ++p)
                std::memcpy(exact->GetPlane(p), out->GetPlane(p), static_cast<std::size_t>(exact->GetPlaneSize()));
            out = exact;
        }
        // Microseconds at the output rate: 1024 samples at 48000 Hz give 21333.
        out->SetDuration(static_cast<std::int64_t>(n) * 1000000 / m_out.sampleRate);
        return out;
    }

    boost::intrusive_ptr<IDataAudio> Drain() {
        if (!m_swr)
            return nullptr;
        int const maxOut = swr_get_out_samples(m_swr.get(), 0);
        auto frame = Convert(nullptr, 0, maxOut);
        if (frame) {
            // The tail has no input frame to take a time from, so it starts where the last output
            // ended; moving the mark on lets a further drain continue from there.
            frame->SetTimestamp(m_nextTimestamp);
            if (m_nextTimestamp != kNone)
                m_nextTimestamp += frame->GetDuration();
        }
        return frame;
    }

    SampleInfo m_target;
    SampleInfo m_in;
    SampleInfo m_out;
    std::unique_ptr<SwrContext, SwrDeleter> m_swr;
    std::int64_t m_nextTimestamp = kNone;
};

class EffectFactory final : public RefCounted<IEffectFactory> {
public:
    boost::intrusive_ptr<IOneInputEffectAudio> CreateOneInputEffectAudio(std::string const& classId,
                                                                         std::string const& implName,
                                                                         Core::Property const* settings) const override {
        // An unknown class or implementation name gives null and not an exception, so callers have
        // to check the result.
        if (classId != IResample::CLASS_ID || (implName != ImplNames::DEFAULT && implName != ImplNames::FFMPEG))
            return nullptr;
        auto resample = CreateResample();
        // Without settings the target stays unset, and such an effect passes frames through
        // unchanged.
        if (settings)
            resample->SetProperty(*settings);
        return resample;
    }
};

} // namespace

boost::intrusive_ptr<IResample> CreateResample() { return MakeRefCounted<Resample>(); }
boost::intrusive_ptr<IEffectFactory> CreateEffectFactory() { return MakeRefCounted<EffectFactory>(); }

} // namespace Orvane::Proc
