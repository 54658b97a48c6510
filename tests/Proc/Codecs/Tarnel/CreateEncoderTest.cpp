// The creation functions with the plug-in's own parts over the platform's
// transforms: each failure that real input can cause, before and after the
// stream encoder takes the encoder over (the suite runs under
// AddressSanitizer and LeakSanitizer, which catch a leak or a second delete).
#include "Proc/Codecs/Tarnel/Tarnel.h"

#include <Conf/IPreset.h>
#include <Core/Exception.h>
#include <MFEncoderTransforms.h>
#include <MFStandIn.h>
#include <Processing/EffectFactory.h>
#include <Processing/Testing/FrameStreams.h>
#include <Processing/Testing/Frames.h>

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane;
using namespace Orvane::Proc;
using namespace Orvane::Proc::Codec::MediaFoundation;
namespace MF2FF = Orvane::Proc::MediaFoundation::MF2FF;

namespace {

// Hands out the host's resamplers for the first `resamplers` requests, then none.
class RationedEffects final : public RefCounted<IEffectFactory> {
public:
    // A count of 0 refuses the very first request, 1 serves one and refuses the second. The count
    // belongs to this object, so a case needs a new factory to start with a full ration.
    explicit RationedEffects(int resamplers) : m_left(resamplers) {}
    boost::intrusive_ptr<IOneInputEffectAudio> CreateOneInputEffectAudio(std::string const& classId,
                                                                         std::string const& implName,
                                                                         Core::Property const* settings) const override {
        // The count stops at zero, so once the ration is used up every later request gets null as
        // well.
        if (m_left == 0)
            return nullptr;
        --m_left;
        return m_effects->CreateOneInputEffectAudio(classId, implName, settings);
    }

private:
    // Mutable because the interface declares the creating method const, yet each served request
    // has to lower the count.
    mutable int m_left;
    boost::intrusive_ptr<IEffectFactory> m_effects = CreateEffectFactory();
};

// Registers again with two empty lists, then returns the first record of that codec id that is not
// asynchronous. When none matches, ADD_FAILURE marks the test failed without stopping it, and the
// caller goes on with a default record.
MF2FF::EncoderInfo InfoOf(MediaType type, std::string const& codecId) {
    MF2FF::RegisterEncoders({}, {});
    for (MF2FF::EncoderInfo const& info : MF2FF::GetEncoderInfoList(type))
        if (info.GetCodecID() == codecId && !info.IsAsync())
            return info;
    ADD_FAILURE() << "no synchronous " << codecId << " transform";
    return {};
}

struct Case {
    std::string what;
    std::function<boost::intrusive_ptr<IEncoder>()> create;
    std::string message;  // "" when the creation succeeds
};

} // namespace

TEST(CreateEncoder, FailuresOfEveryStepWithTheRealParts) {
    // Has to come before InfoOf, which can only find records of transforms that are already
    // installed.
    MFStandIn::RegisterSystemEncoderTransforms();
    MF2FF::EncoderInfo const aac = InfoOf(MediaType::Audio, "aac");
    MF2FF::EncoderInfo const h264 = InfoOf(MediaType::Video, "h264");
    auto const manager = std::make_shared<Core::ComputingResourceManager>(4);
    Core::Property const audioSettings = Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_AUDIO_CODEC, "aac");
    Core::Property const videoSettings = Testing::MakeCodecSettings(Conf::IPreset::KEY_FILTER_VIDEO_CODEC, "h264");

    auto const audio = MakeRefCounted<Testing::FrameStreamAudio>();
    audio->format = Testing::MakeAudioFormat("pcm_s16le", {Conf::SAMPLE_FMT_S16, 48000, Conf::CH_LAYOUT_STEREO});
    // Only width and colour space vary between the video cases. Height and pixel format stay
    // fixed, so a refusal can be traced to the one value that the row changes.
    auto const video = [](int width, Conf::ColorSpace colorSpace) {
        auto stream = MakeRefCounted<Testing::FrameStreamVideo>();
        stream->format = Testing::MakeVideoFormat("rawvideo", width, 240, PIX_FMT_YUV420P, colorSpace);
        return stream;
    };
    // Returns a closure that the table stores and the loop runs later. It copies the stream, the
    // record and the ration, because the parameters are gone by then; the settings are held by
    // reference and live until the test ends.
    auto const createAudio = [&](boost::intrusive_ptr<IStreamAudio> const& stream, MF2FF::EncoderInfo const& info,
                                 int resamplers) {
        return [=, &audioSettings] {
            // The rationed factory is built when the closure runs, so no case inherits a count
            // that another case has used up.
            return CreateEncoderAudio(info, stream, audioSettings, manager, MakeRefCounted<RationedEffects>(resamplers),
                                      nullptr);
        };
    };
    auto const createVideo = [&](boost::intrusive_ptr<IStreamVideo> const& stream, MF2FF::EncoderInfo const& info) {
        return [=, &videoSettings] {
            return CreateEncoderVideo(info, stream, videoSettings, manager, CreateEffectFactory(), nullptr);
        };
    };
    // A record whose transform is no longer installed: found only when the encoder opens.
    MF2FF::EncoderInfo const goneAudio(MediaType::Audio, "aac", "Gone", MFStandIn::CLSID_StandInHEVCEncoderMFT,
                                       MFAudioFormat_AAC, 0);
    // Mirrors goneAudio: a video record that carries the class id of an audio encoder. Creation
    // gets as far as opening before the lookup fails.
    MF2FF::EncoderInfo const goneVideo(MediaType::Video, "h264", "Gone", MFStandIn::CLSID_StandInAACEncoderMFT,
                                       MFVideoFormat_H264, 0);

    // Each row breaks one thing only. With a ration of 0 the encoder's own request fails; with 1
    // the encoder is served and the stream encoder's request is the one refused; 9 is more than
    // the creation uses. Likewise 321 is the only odd width, and the row without a colour space
    // keeps the valid width 320.
    Case const cases[] = {
        {"audio: null stream", createAudio(nullptr, aac, 9), "Stream is NULL."},
        {"audio: the encoder gets no resampler", createAudio(audio, aac, 0), "Can't create resample object."},
        {"audio: the stream encoder gets no resampler, before the takeover", createAudio(audio, aac, 1),
         "Can't create resample object."},
        {"audio: the transform is gone when the encoder opens", createAudio(audio, goneAudio, 9),
         "Cannot find encoder transform"},
        {"audio: created", createAudio(audio, aac, 9), ""},
        {"video: null stream", createVideo(nullptr, h264), "Stream is NULL."},
        {"video: no colour space", createVideo(video(320, Conf::ColorSpace{}), h264),
         "Encoder color space not specified"},
        {"video: odd width, refused when opening", createVideo(video(321, Conf::ColorSpaceBT709), h264),
         "Odd resolution is not supported."},
        {"video: the transform is gone when the encoder opens", createVideo(video(320, Conf::ColorSpaceBT709), goneVideo),
         "Cannot find encoder transform"},
        {"video: created", createVideo(video(320, Conf::ColorSpaceBT709), h264), ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            boost::intrusive_ptr<IEncoder> const encoder = c.create();
            // Reached only when nothing was thrown, so a row that expects a message fails here.
            EXPECT_EQ(c.message, "");
            ASSERT_TRUE(encoder);
            // A higher count would mean that some part of the creation still holds the encoder,
            // which would then outlive the caller's pointer.
            EXPECT_EQ(encoder->GetRefCount(), 1u) << "the caller holds the only reference";
            EXPECT_EQ(encoder->GetImplName(), "MediaFoundation");
        } catch (boost::exception const& e) {
            std::string const* description = boost::get_error_info<DescriptionInfo>(e);
            EXPECT_EQ(description ? *description : "<none>", c.message);
        }
    }
}
