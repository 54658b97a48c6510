/*
 * Encodes frames pulled from a data bridge, with an internal encoder that returns at most one
 * packet per call. The constructor opens the encoder before telling the bridge which frames to
 * deliver, and SetPadColor later sends a changed copy of those requirements. ReadNextData
 * alternates between bridge and encoder until a packet appears or the input ends, and updates the
 * counters that GetStatistic reports. Seek and Close reach the encoder first, then the bridge or
 * the stream base.
 */
#include "Proc/Codecs/CodecBase/StreamEncoderVideo.h"

#include "Proc/Codecs/CodecBase/EncoderStatistics.h"
#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Processing/SettingsTwoPassEncoding.h>
#include <Processing/Visitors.h>

#include <typeinfo>

namespace Orvane::Proc::Codec {

StreamEncoderVideo::StreamEncoderVideo(boost::intrusive_ptr<IDataBridgeVideo> const& dataBridge,
                                       std::unique_ptr<EncoderInternalVideo>&& encoder)
    : RefCounted<Base>(dataBridge, false), m_encoder(std::move(encoder)) {
    if (!m_encoder)
        ThrowWithCallStack(EncoderException, "Encoder is not created");
    if (m_encoder->GetFormat()->IsTwoPassEncodingEnabled() && !m_encoder->SupportsAnalyzePass())
        ThrowWithCallStack(EncoderException, "This encoder doesn't support analyze pass");
    m_encoder->Open();
    GetParentStream()->SetSettings(m_encoder->GetDataBridgeSettings());
}

StreamEncoderVideo::~StreamEncoderVideo() {
    // The reading thread has to end before the encoder goes, since ReadNextData calls it.
    StopReadingThread();
    m_encoder.reset();
}

void StreamEncoderVideo::Initialize(Core::Property const&) {
    ThrowWithCallStack(ProcException, "Initialization via property settings is deprecated");
}

Core::Property StreamEncoderVideo::GetProperty() const { return Core::Property(std::string()); }

Core::Property StreamEncoderVideo::GetStatistic() const {
    Core::Property node =
        MakeEncoderStatistics("Orvane::Proc::Codec::StreamEncoderVideo::GetStatistic", m_encodeTime, m_packetCount,
                              MediaType::Video, m_encoder->GetImplName(), m_encoder->GetFormat()->GetCodecID());
    // The encoder's own entries have to be added here, because the node is moved into the bridge's
    // tree below.
    m_encoder->AddStatistic(node);
    node.SetChild("m_outputSize", LoadCounter(m_outputSize));

    Core::Property tree = GetParentStream()->GetStatistic();
    tree.Add(std::move(node));
    return tree;
}

void StreamEncoderVideo::Close() {
    m_encoder->Close();
    Base::Close();
}

MediaType StreamEncoderVideo::GetMediaType() const { return MediaType::Video; }

boost::intrusive_ptr<Conf::IFormatCodec> StreamEncoderVideo::GetFormatCodec() const {
    boost::intrusive_ptr<Conf::IFormatCodecVideo> const& format = m_encoder->GetFormat();
    format->SetOriginalDuration(GetParentStream()->GetDuration());
    return format;
}

// Settings of another class are ignored. With two-pass encoding off in the format, only settings
// that ask for nothing pass: no analyze pass and no statistics file returns quietly, while a file
// name alone already throws. A wrong object behind the class id ends in std::bad_cast.
void StreamEncoderVideo::Initialize(Settings const& settings) {
    if (settings.GetClassID() != SettingsTwoPassEncoding::CLASS_ID)
        return;
    // An object that claims the class id without being one fails here.
    auto const& twoPass = dynamic_cast<SettingsTwoPassEncoding const&>(settings);
    if (!m_encoder->GetFormat()->IsTwoPassEncodingEnabled()) {
        if (!twoPass.IsAnalyzePass() && twoPass.GetStatisticsFile().empty())
            return;
        ThrowWithCallStack(EncoderException, "Two-pass encoding is not enabled");
    }
    m_encoder->SetTwoPassSettings(twoPass.IsAnalyzePass(), twoPass.GetStatisticsFile());
}

std::string StreamEncoderVideo::GetImplName() const { return m_encoder->GetImplName(); }

std::string StreamEncoderVideo::GetAuxiliaryName() const { return m_encoder->GetImplName(); }

std::string StreamEncoderVideo::GetExtraInfo() const { return m_encoder->GetExtraInfo(); }

boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> StreamEncoderVideo::GetBusyResource() const {
    return m_encoder->GetBusyResource();
}

void StreamEncoderVideo::SetPadColor(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    // Always from the encoder's own settings, so only the last colour counts.
    SettingsDataBridgeVideo settings = m_encoder->GetDataBridgeSettings();
    if (!settings.isAllowed(FRAME_ALLOCATION_FF))
        return;
    // The restriction and the settings are local copies, so the colour takes effect only once
    // AllowFF puts the restriction back and the bridge receives the whole set again.
    SettingsPixelFormatConverter restriction = settings.GetFFFrameRestriction();
    restriction.SetPadColor(c0, c1, c2);
    settings.AllowFF(restriction);
    GetParentStream()->SetSettings(settings);
}

void StreamEncoderVideo::AcceptSelf(IStreamVisitor& visitor) {
    Visitors::ProcessStandartVisitors(visitor, "StreamEncoderVideo " + m_encoder->GetImplName(), nullptr, nullptr);
}

// Each round makes one Encode call, and a null frame asks the encoder for what it still holds. An
// encoder that keeps two frames back takes frames 1, 2 and 3 in the first request and returns a
// packet on the third round; after the last frame, each request gets one held packet until null
// comes out.
boost::intrusive_ptr<IDataPacket> StreamEncoderVideo::ReadNextData() {
    for (;;) {
        boost::intrusive_ptr<IDataVideo> frame;
        if (!IsStopped())
            frame = static_cast<IStreamVideo&>(*GetParentStream()).GetNextData();
        boost::intrusive_ptr<IDataPacket> packet;
        {
            ElapsedTimeAccumulator const timer(m_encodeTime);
            packet = m_encoder->Encode(frame);
            if (packet) {
                AddToCounter(m_packetCount, 1);
                // Packets of sizes 400, 100 and 250 leave m_packetCount at 3 and m_outputSize at
                // 750.
                AddToCounter(m_outputSize, packet->GetSize());
            }
        }
        if (packet || !frame)
            return packet;
    }
}

void StreamEncoderVideo::SeekImpl(std::int64_t time, SeekArgument seekArgument) {
    // The encoder leaves the old position before the bridge moves, so the next frame pulled is
    // already encoded as part of the new one.
    m_encoder->Seek(time, seekArgument);
    GetParentStream()->Seek(time, seekArgument);
}

void StreamEncoderVideo::AuxiliaryCallImpl() { GetParentStream()->AuxiliaryCall(); }

boost::intrusive_ptr<IStreamEncoderVideo> CreateStreamEncoderVideo(
    boost::intrusive_ptr<IDataBridgeVideo> const& dataBridge, std::unique_ptr<EncoderInternalVideo>&& encoder) {
    return boost::intrusive_ptr<IStreamEncoderVideo>(new StreamEncoderVideo(dataBridge, std::move(encoder)));
}

} // namespace Orvane::Proc::Codec
