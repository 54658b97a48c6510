// The resampler effect over libswresample, as the audio stream encoder sets it up.
#include <Processing/EffectFactory.h>
#include <Processing/ImplNames.h>
#include <Processing/Testing/Frames.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Orvane;
using namespace Orvane::Proc;
using Conf::IFormatCodecAudio;
using Conf::SampleInfo;

namespace {

boost::intrusive_ptr<IOneInputEffectAudio> FromFactory(std::string const& classId, std::string const& impl,
                                                       Core::Property const* settings = nullptr) {
    // The factory is released when this function returns, so the effects handed out have to work
    // without it.
    boost::intrusive_ptr<IEffectFactory const> factory = CreateEffectFactory();
    return factory->CreateOneInputEffectAudio(classId, impl, settings);
}

// Runs all frames and a final drain through the effect; returns the output frames.
std::vector<boost::intrusive_ptr<IDataAudio>> RunAll(IOneInputEffectAudio& effect,
                                                  std::vector<boost::intrusive_ptr<IDataAudio>> const& input) {
    std::vector<boost::intrusive_ptr<IDataAudio>> out;
    for (auto const& f : input) {
        // Process replaces the pointer it is given with its output, so it gets a copy and the
        // caller's input list stays as it was.
        boost::intrusive_ptr<IDataAudio> frame = f;
        effect.Process(frame);
        // Null after the call means that the effect gave nothing out for this input, which is no
        // error.
        if (frame)
            out.push_back(frame);
    }
    // A null frame asks for the drain: the effect puts the samples it still holds into the same
    // pointer, or leaves it null.
    boost::intrusive_ptr<IDataAudio> rest;
    effect.Process(rest);
    if (rest)
        out.push_back(rest);
    return out;
}

} // namespace

TEST(EffectFactory, MakesResamplersOnly) {
    auto effect = FromFactory(IResample::CLASS_ID, ImplNames::DEFAULT);
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(dynamic_cast<IResample*>(effect.get()), nullptr);
    // The returned pointer is the one owner; a count of 2 here would mean a leaked reference.
    EXPECT_EQ(effect->GetRefCount(), 1u);
    // An unknown class id and an implementation without a resampler both answer null rather than
    // throw.
    EXPECT_EQ(FromFactory("Orvane::Proc::IEqualizer", ImplNames::DEFAULT), nullptr);
    EXPECT_EQ(FromFactory(IResample::CLASS_ID, ImplNames::MEDIA_FOUNDATION), nullptr);

    // Settings given to the factory are applied before the effect is returned. Only the rate is
    // set here.
    Core::Property settings("Resample");
    settings.SetChild(IFormatCodecAudio::TAG_SAMPLE_RATE, 22050);
    auto configured = boost::dynamic_pointer_cast<IResample>(FromFactory(IResample::CLASS_ID, ImplNames::FFMPEG, &settings));
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(configured->GetOutputSampleInfo().sampleRate, 22050);
}

TEST(Resample, PropertyUsesTheFormatTags) {
    auto effect = FromFactory(IResample::CLASS_ID, ImplNames::DEFAULT);
    // Starts from the effect's own property and overwrites the four format children, then hands
    // the whole node back.
    Core::Property settings = effect->GetProperty();
    settings.SetChild(IFormatCodecAudio::TAG_SAMPLE_FORMAT, "fltp");
    settings.SetChild(IFormatCodecAudio::TAG_BITS_PER_SAMPLE, 32);
    settings.SetChild(IFormatCodecAudio::TAG_SAMPLE_RATE, 44100);
    settings.SetChild(IFormatCodecAudio::TAG_LAYOUT, "mono");
    effect->SetProperty(settings);
    // The cast to a reference throws on a wrong type, so no null check is needed.
    auto const& resample = dynamic_cast<IResample&>(*effect);
    // The texts "fltp" and "mono" have to come back as the matching enum values, and below as the
    // same texts again.
    EXPECT_EQ(resample.GetOutputSampleInfo(), SampleInfo(Conf::SAMPLE_FMT_FLTP, 44100, Conf::CH_LAYOUT_MONO));
    Core::Property const back = effect->GetProperty();
    EXPECT_EQ(back[IFormatCodecAudio::TAG_SAMPLE_FORMAT].GetString(), "fltp");
    EXPECT_EQ(back[IFormatCodecAudio::TAG_BITS_PER_SAMPLE].GetInt(), 32);
    EXPECT_EQ(back[IFormatCodecAudio::TAG_SAMPLE_RATE].GetInt(), 44100);
    EXPECT_EQ(back[IFormatCodecAudio::TAG_LAYOUT].GetString(), "mono");
}

TEST(Resample, ConvertsFormatRateAndLayoutKeepingTheSignal) {
    SampleInfo const in(Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO);
    SampleInfo const out(Conf::SAMPLE_FMT_FLTP, 44100, Conf::CH_LAYOUT_MONO);
    auto resample = CreateResample();
    resample->SetOutputSampleInfo(out);
    auto const input = Testing::MakeAudioFrames(in, 1024, 20);
    auto const output = RunAll(*resample, input);

    ASSERT_FALSE(output.empty());
    long total = 0;
    float peak = 0;
    // Starting from the first frame's own time makes the first comparison in the loop trivially
    // true; from then on each frame must begin where the one before it ended, within 50 units.
    std::int64_t previousEnd = output.front()->GetTimestamp();
    EXPECT_LE(std::abs(previousEnd), 1000) << "starts where the input starts";
    for (auto const& f : output) {
        EXPECT_EQ(f->GetSampleInfo(), out);
        EXPECT_EQ(f->GetPlaneCount(), 1);
        EXPECT_NEAR(static_cast<double>(f->GetTimestamp()), static_cast<double>(previousEnd), 50.0);
        previousEnd = f->GetTimestamp() + f->GetDuration();
        total += f->GetSampleCount();
        for (int s = 0; s < f->GetSampleCount(); ++s) {
            // The plane is addressed in bytes, so sample s starts at 4 * s. Copying the bytes
            // avoids reading a float through a pointer of another type. Mono output has one plane,
            // so this covers the whole signal.
            float v;
            std::memcpy(&v, f->GetPlane(0) + 4 * s, sizeof v);
            peak = std::max(peak, std::abs(v));
        }
    }
    // 20 * 1024 = 20480 samples become 20480 * 44100 / 48000 = 18816. The multiplication has to
    // come first, since 44100 / 48000 is 0 in integers. The total includes the drained tail;
    // without it the sum would fall short.
    EXPECT_NEAR(total, 20 * 1024 * 44100 / 48000, 2) << "every input sample comes out once";
    // Both channels hold the same half-scale sine; libswresample mixes each
    // into mono at -3 dB, so the mono peak is 2 * 0.5 / sqrt(2).
    EXPECT_NEAR(peak, std::sqrt(0.5), 0.02);
}

TEST(Resample, FramesAlreadyInTheTargetPassUnchanged) {
    SampleInfo const info(Conf::SAMPLE_FMT_FLTP, 48000, Conf::CH_LAYOUT_STEREO);
    auto resample = CreateResample();
    resample->SetOutputSampleInfo(SampleInfo(Conf::SAMPLE_FMT_NONE, 0, Conf::CH_LAYOUT_NONE));  // keep everything
    auto frame = Testing::MakeAudioFrames(info, 256, 1)[0];
    // A second reference to the same object: the checks below compare pointers, so even an equal
    // copy of the frame would fail them.
    auto const same = frame;
    resample->Process(frame);
    EXPECT_EQ(frame, same);
    // The same frame again, now with a target that names its format explicitly instead of leaving
    // it open.
    resample->SetOutputSampleInfo(info);
    resample->Process(frame);
    EXPECT_EQ(frame, same);
    // Neither pass went through a conversion, so the drain finds nothing and the pointer stays
    // null.
    boost::intrusive_ptr<IDataAudio> nothing;
    resample->Process(nothing);
    EXPECT_EQ(nothing, nullptr);
}

TEST(Resample, ResetDropsWhatIsHeld) {
    SampleInfo const in(Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO);
    auto resample = CreateResample();
    // Going from 48000 to 8000 needs a real conversion, one output sample for six input samples,
    // and the rate filter keeps some input back.
    resample->SetOutputSampleInfo(SampleInfo(Conf::SAMPLE_FMT_S16, 8000, Conf::CH_LAYOUT_STEREO));
    auto frame = Testing::MakeAudioFrames(in, 1000, 1)[0];
    resample->Process(frame);
    // Has to come between the frame and the drain: the drain would otherwise return the held tail,
    // as it does in RunAll.
    resample->Reset();
    boost::intrusive_ptr<IDataAudio> rest;
    resample->Process(rest);
    EXPECT_EQ(rest, nullptr);
}
