/*
 * Checks that the audio encoder base works on a private clone of the format it is given and
 * refuses a null one. A minimal subclass changes the sample rate when it opens, so the test can
 * tell the clone from the caller's object.
 */
#include "Proc/Codecs/CodecBase/EncoderInternalAudio.h"

#include <Conf/FormatFactory.h>
#include <Processing/ImplNames.h>

#include <gtest/gtest.h>

namespace {

using namespace Orvane;
using namespace Orvane::Proc;
using Orvane::Proc::Codec::EncoderInternalAudio;

class TestAudioEncoder final : public EncoderInternalAudio {
public:
    using EncoderInternalAudio::EncoderInternalAudio;
    void Seek(std::int64_t, IStream::SeekArgument const&) override {}
    // Edits m_format, the base's copy, as an encoder does that settles on a rate it supports.
    void Open() override { m_format->SetSampleRate(48000); }
    void Close() override {}
    void SendFrame(boost::intrusive_ptr<IDataAudio>) override {}
    boost::intrusive_ptr<IDataPacket> ReceivePacket(bool) override { return nullptr; }
    std::vector<std::string> GetSupportedLayouts() override { return {"stereo"}; }
    std::vector<std::string> GetSupportedSampleFormats() override { return {"fltp"}; }
    std::vector<int> GetSupportedSampleRates() override { return {48000}; }
    std::string GetImplName() override { return ImplNames::MEDIA_FOUNDATION; }
};

// Opening edits the encoder's own clone; the requested format stays as it was.
TEST(EncoderInternalAudio, OpensOnItsOwnCloneOfTheFormat) {
    auto format = Conf::CreateFormatCodecAudio();
    format->SetCodecID(Conf::IFormatCodecAudio::CODEC_ID_AAC);
    format->SetSampleRate(44100);
    TestAudioEncoder encoder(format);
    // The clone must be another object with the same content, so the address differs while the
    // codec ID carries over.
    ASSERT_NE(encoder.GetFormat().get(), format.get());
    EXPECT_EQ(encoder.GetFormat()->GetCodecID(), Conf::IFormatCodecAudio::CODEC_ID_AAC);

    encoder.Open();
    // After Open the clone has 48000 and the caller's format still 44100, so the edit reached only
    // one of them.
    EXPECT_EQ(encoder.GetFormat()->GetSampleRate(), 48000);
    EXPECT_EQ(format->GetSampleRate(), 44100);
    EXPECT_EQ(encoder.GetExtraInfo(), "");
}

TEST(EncoderInternalAudio, RefusesANullFormat) {
    // The null must be refused in the constructor, before an encoder exists.
    EXPECT_THROW(TestAudioEncoder(nullptr), std::invalid_argument);
}

} // namespace
