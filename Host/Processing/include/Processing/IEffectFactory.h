#pragma once
#include <Core/IRefCountable.h>
#include <Core/Property.h>
#include <Processing/IOneInputEffectAudio.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Orvane::Proc {

class IEffectFactory : public IRefCountable {
public:
    // The effect of class `classId` (e.g. IResample::CLASS_ID) from the
    // implementation `implName`, set up with `settings` when not null; null
    // when the factory has no such effect.
    virtual boost::intrusive_ptr<IOneInputEffectAudio> CreateOneInputEffectAudio(
        std::string const& classId, std::string const& implName, Core::Property const* settings) const = 0;
};

} // namespace Orvane::Proc
