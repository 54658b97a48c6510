#pragma once
// The interface between the video stream encoder and a concrete video encoder,
// with what every video encoder shares: the colour-space contract, the
// approved-VBR rule, the format flags set after opening and the CPU lock.
// A plain owned object: the stream encoder owns it and deletes it through the
// virtual destructor.
#include <Conf/ColorSpace.h>
#include <Conf/IFormatCodecVideo.h>
#include <Core/ComputingResourceManager.h>
#include <Core/Property.h>
#include <Processing/IDataPacket.h>
#include <Processing/IDataVideo.h>
#include <Processing/IStream.h>
#include <Processing/SettingsDataBridgeVideo.h>

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Proc::Codec {

class EncoderInternalVideo {
public:
    using BusyResourcePtr = boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource>;

    // Keeps its own clone of the format and takes the encoder's colour space
    // from it; a format whose colour space is not fully valid is refused with
    // "Encoder color space not specified". busyResource may be null, or
    // resources the host locked already.
    EncoderInternalVideo(boost::intrusive_ptr<Conf::IFormatCodecVideo const> const& format,
                         std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
                         BusyResourcePtr const& busyResource);
    virtual ~EncoderInternalVideo();

    EncoderInternalVideo(EncoderInternalVideo const&) = delete;
    EncoderInternalVideo& operator=(EncoderInternalVideo const&) = delete;

    // Encoders without an analyze pass refuse two-pass settings.
    virtual void SetTwoPassSettings(bool flag, std::string const& text);
    // Lets the encoder add its own children to the stream's statistics node.
    virtual void AddStatistic(Core::Property& statistics);
    virtual bool SupportsAnalyzePass() = 0;
    // What the video data bridge must deliver to this encoder.
    virtual SettingsDataBridgeVideo const& GetDataBridgeSettings() = 0;
    virtual void Seek(std::int64_t time, IStream::SeekArgument const& seekArgument) = 0;
    virtual void Close() = 0;
    virtual std::string GetImplName() = 0;
    virtual std::string GetExtraInfo();

    // The approved-VBR rule, OpenImpl once, then the global-header flag from
    // the codec id and the image flag cleared.
    void Open();
    // Refuses a frame whose colour space differs from the encoder's, then
    // EncodeImpl with the same frame; a null frame (drain) is not examined.
    boost::intrusive_ptr<IDataPacket> Encode(boost::intrusive_ptr<IDataVideo> const& frame);

    // The resources locked for this encoder, or null.
    BusyResourcePtr GetBusyResource() const { return m_busyResource; }

    // The encoder's own format, which the stream encoder hands to the host.
    boost::intrusive_ptr<Conf::IFormatCodecVideo> const& GetFormat() const { return m_format; }
    Conf::ColorSpace const& GetColorSpace() const { return m_colorSpace; }

    // All three colour-space fields are valid.
    bool IsValidColorSpace() const;

protected:
    // The concrete encoder's opening step.
    virtual void OpenImpl() = 0;
    // At most one packet per call, null when none is ready; a null frame drains.
    virtual boost::intrusive_ptr<IDataPacket> EncodeImpl(boost::intrusive_ptr<IDataVideo> const& frame) = 0;

    // {flag, amount} of the CPU request: -3 threads above 3000x2000, else -2;
    // the flag is false.
    std::pair<bool, std::int64_t> GetCPURequest() const;
    // Asks the manager only while no resources are held; without a manager
    // nothing is asked. The manager may lock nothing, leaving none held.
    void LockResources(Core::Request const& request);
    void LockResources(std::vector<Core::Request> const& requests);
    // The CPU amount of the held resources (0 when they have no CPU entry);
    // throws "No resources were locked" when none are held.
    std::int64_t GetLockedCPUResources() const;

    boost::intrusive_ptr<Conf::IFormatCodecVideo> m_format;
    std::shared_ptr<Core::ComputingResourceManager> m_resourceManager;
    BusyResourcePtr m_busyResource;
    Conf::ColorSpace const m_colorSpace;

private:
    void ApplyApprovedVbrRule();
};

} // namespace Orvane::Proc::Codec
