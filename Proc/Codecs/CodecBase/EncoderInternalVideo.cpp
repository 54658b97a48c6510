/*
 * Surrounds a concrete video encoder with shared checks and format bookkeeping. The constructor
 * clones the format and fixes the colour space that Encode later compares frames with. Open
 * settles the bitrate mode, lets the derived class open its codec, then sets the format flags. The
 * lock helpers fill m_busyResource unless the constructor was already given resources. Encode does
 * not check that Open has run, so the owner must keep that order.
 */
#include "Proc/Codecs/CodecBase/EncoderInternalVideo.h"

#include "Proc/Codecs/CodecBase/ProcExceptions.h"
#include "Proc/Codecs/CodecBase/ThrowWithCallStack.h"

#include <Conf/DataHelper.h>
#include <Processing/ImplNames.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

namespace Orvane::Proc::Codec {

namespace {

// Runs inside the initializer list, so a null format is refused before the constructor reads a
// colour space through m_format.
boost::intrusive_ptr<Conf::IFormatCodecVideo> CloneFormat(boost::intrusive_ptr<Conf::IFormatCodecVideo const> const& format) {
    if (!format)
        ThrowWithCallStack(std::invalid_argument, "format is NULL.");
    return format->Clone();
}

} // namespace

// Members are initialized in declaration order, and m_colorSpace is read from m_format. m_format
// must therefore stay declared before it in the class.
EncoderInternalVideo::EncoderInternalVideo(boost::intrusive_ptr<Conf::IFormatCodecVideo const> const& format,
                                           std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
                                           BusyResourcePtr const& busyResource)
    : m_format(CloneFormat(format)),
      m_resourceManager(resourceManager),
      m_busyResource(busyResource),
      m_colorSpace(m_format->GetColorSpace()) {
    if (!IsValidColorSpace())
        ThrowWithCallStack(EncoderException, "Encoder color space not specified");
}

EncoderInternalVideo::~EncoderInternalVideo() = default;

// Throws whatever the arguments, so an encoder that has an analyze pass must override it.
void EncoderInternalVideo::SetTwoPassSettings(bool, std::string const&) {
    ThrowWithCallStack(EncoderException, "This encoder doesn't support analyze pass");
}

void EncoderInternalVideo::AddStatistic(Core::Property&) {}

std::string EncoderInternalVideo::GetExtraInfo() { return std::string(); }

bool EncoderInternalVideo::IsValidColorSpace() const {
    return Conf::IsValidColorPrimaries(m_colorSpace.primaries) && Conf::IsValidTransferFunction(m_colorSpace.transfer) &&
           Conf::IsValidYCbCrMatrix(m_colorSpace.matrix);
}

// Changes the mode only if the option is present and true and the mode is VBR. An implementation
// outside the set then drops to CBR, while NVENC, for example, stays on VBR. It calls the pure
// virtual GetImplName, so it cannot move into the constructor.
void EncoderInternalVideo::ApplyApprovedVbrRule() {
    Core::Property const options = m_format->GetOptionsEncode();
    Core::Property const* const approvedOnly = options.Find(Conf::IFormatCodecVideo::TAG_APPROVED_VBR_MODE_ONLY);
    if (approvedOnly == nullptr || !approvedOnly->GetBool() ||
        m_format->GetBitrateMode() != Conf::IFormatCodec::TAG_BITRATE_MODE_VBR)
        return;
    // Implementations whose VBR mode the host trusts; built the first time
    // the rule applies.
    static std::unordered_set<std::string> const ApprovedVbrImplNames{
        ImplNames::FFMPEG, ImplNames::QSV, ImplNames::NVENC,
        ImplNames::VIDEO_TOOLBOX_HW, ImplNames::AMF, ImplNames::DIRECTX,
    };
    if (!ApprovedVbrImplNames.contains(GetImplName()))
        m_format->SetBitrateMode(Conf::IFormatCodec::TAG_BITRATE_MODE_CBR);
}

// The rule goes first so that OpenImpl sees the final bitrate mode. The flags go last and override
// whatever OpenImpl left in them; if OpenImpl throws they stay untouched, though the mode may
// already have become CBR.
void EncoderInternalVideo::Open() {
    ApplyApprovedVbrRule();
    OpenImpl();
    m_format->SetGlobalHeaderFlag(Conf::CodecHasGlobalHeader(m_format->GetCodecID()));
    m_format->SetImageFlag(false);
}

boost::intrusive_ptr<IDataPacket> EncoderInternalVideo::Encode(boost::intrusive_ptr<IDataVideo> const& frame) {
    if (frame) {
        Conf::ColorSpace const frameColorSpace = frame->GetColorSpace();
        // One differing field is enough: equal primaries and matrix with another transfer function
        // still throws, before EncodeImpl sees the frame.
        if (frameColorSpace.primaries != m_colorSpace.primaries || frameColorSpace.transfer != m_colorSpace.transfer ||
            frameColorSpace.matrix != m_colorSpace.matrix)
            ThrowWithCallStack(EncoderException, "The frame color space does not match the encoder color space");
    }
    return EncodeImpl(frame);
}

// Either dimension alone can decide, and the limits themselves do not count as large: 3000x2000
// gives -2, 3840x2160 gives -3, and 1080x2400 gives -3 by height. A negative size turns into a
// huge unsigned value and also gives -3.
std::pair<bool, std::int64_t> EncoderInternalVideo::GetCPURequest() const {
    bool const large = static_cast<unsigned>(m_format->GetWidth()) > 3000u ||
                       static_cast<unsigned>(m_format->GetHeight()) > 2000u;
    return {false, large ? -3 : -2};
}

// After one successful lock, later calls do nothing, even with a larger request. If Take returned
// null, the next call asks again.
void EncoderInternalVideo::LockResources(Core::Request const& request) {
    if (!m_busyResource && m_resourceManager)
        m_busyResource = m_resourceManager->Take(request);
}

void EncoderInternalVideo::LockResources(std::vector<Core::Request> const& requests) {
    if (!m_busyResource && m_resourceManager)
        m_busyResource = m_resourceManager->Take(requests);
}

std::int64_t EncoderInternalVideo::GetLockedCPUResources() const {
    if (!m_busyResource)
        ThrowWithCallStack(EncoderException, "No resources were locked");
    // The first CPU entry wins and entries are not summed: amounts 4 and 2 give 4.
    for (Core::Request const& request : m_busyResource->GetRequests())
        if (request.resource == Core::IComputingResource::CPU)
            return request.amount;
    return 0;
}

} // namespace Orvane::Proc::Codec
