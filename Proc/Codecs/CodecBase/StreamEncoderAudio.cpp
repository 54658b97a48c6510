#include "Proc/Codecs/CodecBase/StreamEncoderAudio.h"

#include "Proc/Codecs/CodecBase/EncoderStatistics.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ResamplerDrain.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/IFormatCodecAudio.h>
#include <Conf/SampleFormat.h>
#include <Processing/IResample.h>
#include <Processing/ImplNames.h>
#include <Processing/Visitors.h>

#include <utility>

namespace Orvane::Proc::Codec {

namespace {

// A missing factory gives null, so one check in the constructor covers both that case and a
// factory that returns no resampler.
boost::intrusive_ptr<IOneInputEffectAudio> MakeResampler(boost::intrusive_ptr<IEffectFactory const> const& factory) {
    if (!factory)
        return nullptr;
    return factory->CreateOneInputEffectAudio(IResample::CLASS_ID, ImplNames::DEFAULT, nullptr);
}

} // namespace

StreamEncoderAudio::StreamEncoderAudio(boost::intrusive_ptr<IStreamAudio> const& parentStream,
                                       std::unique_ptr<EncoderInternalAudio>&& encoder,
                                       boost::intrusive_ptr<IEffectFactory const> const& effectFactory)
    : RefCounted(parentStream, false), m_resample(MakeResampler(effectFactory)) {
    // Up to here the encoder still belongs to the caller.
    if (!m_resample)
        ThrowWithCallStack(EncoderException, "Can't create resample object.");
    // From here a throw destroys the encoder along with m_encoder: a constructor that fails runs
    // the destructors of its finished members, but not ~StreamEncoderAudio.
    m_encoder = std::move(encoder);
    if (!m_encoder)
        ThrowWithCallStack(EncoderException, "Encoder is not created.");

    m_encoder->Open();
    if (m_encoder->GetSupportedSampleFormats().empty() || m_encoder->GetSupportedSampleRates().empty() ||
        m_encoder->GetSupportedLayouts().empty())
        ThrowWithCallStack(EncoderException, "Encoder supports nothing");

    using Conf::IFormatCodecAudio;
    // Starting from the resampler's current tree keeps what it holds besides the entries set here.
    // The first entry of each list wins whatever the input is: with rates 48000 and 44100 listed
    // in that order, 44100 Hz input is still converted to 48000.
    Core::Property settings = m_resample->GetProperty();
    std::string const sampleFormat = m_encoder->GetSupportedSampleFormats().front();
    settings.SetChild(IFormatCodecAudio::TAG_SAMPLE_FORMAT, sampleFormat);
    settings.SetChild(IFormatCodecAudio::TAG_BITS_PER_SAMPLE,
                      Conf::SampleFmtRecord::Find(Conf::SampleFmtRecord::Find(sampleFormat).format).bits);
    settings.SetChild(IFormatCodecAudio::TAG_SAMPLE_RATE, m_encoder->GetSupportedSampleRates().front());
    settings.SetChild(IFormatCodecAudio::TAG_LAYOUT, m_encoder->GetSupportedLayouts().front());
    m_resample->SetProperty(settings);
}

StreamEncoderAudio::~StreamEncoderAudio() {
    // Comes first because ReadNextData uses both members released below.
    StopReadingThread();
    m_resample.reset();
    m_encoder.reset();
}

void StreamEncoderAudio::Initialize(Core::Property const&) {
    ThrowWithCallStack(ProcException, "Initialization via property settings is deprecated");
}

Core::Property StreamEncoderAudio::GetProperty() const { return Core::Property(""); }

Core::Property StreamEncoderAudio::GetStatistic() const {
    Core::Property node =
        MakeEncoderStatistics("Orvane::Proc::Codec::StreamEncoderAudio::GetStatistic", m_encodeTime, m_packetCount,
                              MediaType::Audio, m_encoder->GetImplName(), m_encoder->GetFormat()->GetCodecID());
    Core::Property tree = GetParentStream()->GetStatistic();
    tree.Add(std::move(node));
    return tree;
}

void StreamEncoderAudio::Close() {
    m_encoder->Close();
    StreamImpl::Close();
}

MediaType StreamEncoderAudio::GetMediaType() const { return MediaType::Audio; }

boost::intrusive_ptr<Conf::IFormatCodec> StreamEncoderAudio::GetFormatCodec() const {
    boost::intrusive_ptr<Conf::IFormatCodecAudio> const& format = m_encoder->GetFormat();
    // Written on each call into the object shared with the encoder, so pointers handed out earlier
    // see the new duration too.
    format->SetOriginalDuration(GetParentStream()->GetDuration());
    return format;
}

void StreamEncoderAudio::Initialize(Settings const&) {}

std::string StreamEncoderAudio::GetImplName() const { return m_encoder->GetImplName(); }
std::string StreamEncoderAudio::GetAuxiliaryName() const { return m_encoder->GetImplName(); }
std::string StreamEncoderAudio::GetExtraInfo() const { return m_encoder->GetExtraInfo(); }

boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> StreamEncoderAudio::GetBusyResource() const {
    return nullptr;
}

void StreamEncoderAudio::AcceptSelf(IStreamVisitor& visitor) {
    Visitors::ProcessStandartVisitors(visitor, "StreamEncoderAudio " + m_encoder->GetImplName(), nullptr, nullptr);
}

StreamEncoderAudio::ItemPtr StreamEncoderAudio::ReadNextData() {
    auto receive = [this](bool flush) {
        ElapsedTimeAccumulator timer(m_encodeTime);
        return m_encoder->ReceivePacket(flush);
    };
    auto counted = [this](ItemPtr packet) {
        AddToCounter(m_packetCount, 1);
        return packet;
    };

    // One frame may yield several packets, so leftovers go out before more input is pulled. If a
    // frame gives three, the request that sent it returns the first, the next two return here
    // without touching the parent, and the fourth pulls again.
    if (ItemPtr packet = receive(false))
        return counted(std::move(packet));
    bool flushing = false;
    for (;;) {
        boost::intrusive_ptr<IDataAudio> frame;
        if (!IsStopped())
            frame = GetParentStream()->GetNextData();
        if (frame) {
            {
                ElapsedTimeAccumulator timer(m_encodeTime);
                m_resample->Process(frame);
            }
            // A frame the resampler keeps back entirely is not the end of
            // the input: its samples come out with later frames.
            if (frame) {
                ElapsedTimeAccumulator timer(m_encodeTime);
                m_encoder->SendFrame(std::move(frame));
            }
        } else {
            // A second empty pull in the same request means the flush has yielded nothing. The
            // flag is local, so a later request starts over with a plain receive.
            if (flushing)
                return nullptr;
            flushing = true;
            // Must come before the first flushing receive, so that the last samples reach the
            // encoder ahead of its flush.
            DrainResampler();
        }
        if (ItemPtr packet = receive(flushing))
            return counted(std::move(packet));
    }
}

void StreamEncoderAudio::DrainResampler() {
    // Unlike the Media Foundation encoder's drain, every Process and
    // SendFrame counts towards the encoding time, as they do for the frames
    // of the parent.
    Codec::DrainResampler(
        *m_resample, [this](boost::intrusive_ptr<IDataAudio> frame) { m_encoder->SendFrame(std::move(frame)); },
        [this](auto&& step) {
            ElapsedTimeAccumulator timer(m_encodeTime);
            step();
        });
}

void StreamEncoderAudio::SeekImpl(std::int64_t time, SeekArgument seekArgument) {
    m_encoder->Seek(time, seekArgument);
    // Without this, samples held from the old position would come out with the first frames from
    // the new one.
    m_resample->Reset();
    GetParentStream()->Seek(time, seekArgument);
}

void StreamEncoderAudio::AuxiliaryCallImpl() { GetParentStream()->AuxiliaryCall(); }

boost::intrusive_ptr<IEncoder> CreateStreamEncoderAudio(
    boost::intrusive_ptr<IStreamAudio> const& parentStream, std::unique_ptr<EncoderInternalAudio>&& encoder,
    boost::intrusive_ptr<IEffectFactory const> const& effectFactory) {
    return boost::intrusive_ptr<IEncoder>(new StreamEncoderAudio(parentStream, std::move(encoder), effectFactory));
}

} // namespace Orvane::Proc::Codec
