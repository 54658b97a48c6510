#pragma once
#include <Core/ComputingResourceManager.h>
#include <Core/Property.h>
#include <Processing/IEffectFactory.h>
#include <Processing/IEncoder.h>
#include <Processing/IImplInfo.h>
#include <Processing/IStream.h>

#include <memory>

namespace Orvane::Proc {

// Makes encoders of one codec id and implementation. The flag is the
// registrant's mark of a preferred (hardware or otherwise favoured) creator;
// the host reads it when it ranks creators of the same codec.
class IEncoderCreator : public IImplInfo {
public:
    bool GetFlag() const { return m_flag; }

    virtual bool CanCreate() const = 0;
    virtual boost::intrusive_ptr<IEncoder> Create(
        boost::intrusive_ptr<IStream> const& stream, Core::Property const& settings,
        std::shared_ptr<Core::ComputingResourceManager> const& resourceManager,
        boost::intrusive_ptr<IEffectFactory const> const& effectFactory,
        boost::intrusive_ptr<Core::ComputingResourceManager::BusyResource> const& busyResource) const = 0;

protected:
    IEncoderCreator(std::string const& id, std::string const& implName, bool flag)
        : IImplInfo(id, implName), m_flag(flag) {}

private:
    bool m_flag;
};

} // namespace Orvane::Proc
