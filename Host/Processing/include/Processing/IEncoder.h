#pragma once
#include <Conf/IFormat.h>
#include <Core/ComputingResourceManager.h>
#include <Processing/IStreamRawEx.h>
#include <Processing/Settings.h>

#include <string>

namespace Orvane::Proc {

// An encoder stream: packets pulled from it are the encoded input stream.
class IEncoder : public virtual IStreamRawEx {
public:
    using IStream::Initialize;
    // Settings that arrive after construction (for instance two-pass settings).
    virtual void Initialize(Settings const& settings) = 0;
    virtual std::string GetAuxiliaryName() const = 0;
    virtual std::string GetExtraInfo() const = 0;
    // The computing resources held for this encoder; null when none.
    virtual boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> GetBusyResource() const = 0;
    // The container format an encoder writes into: none for plain encoders.
    virtual boost::intrusive_ptr<Conf::IFormat> GetFormatFile() const { return nullptr; }
};

} // namespace Orvane::Proc
