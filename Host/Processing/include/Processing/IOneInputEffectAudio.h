#pragma once
#include <Core/IRefCountable.h>
#include <Core/Property.h>
#include <Processing/IDataAudio.h>

#include <boost/intrusive_ptr.hpp>

namespace Orvane::Proc {

// An audio effect with one input. Its settings are a Property tree (see the
// effect's own header for the children it reads).
class IOneInputEffectAudio : public IRefCountable {
public:
    virtual Core::Property GetProperty() const = 0;
    virtual void SetProperty(Core::Property const& settings) = 0;
    // Replaces `frame` by the processed frame. Leaves it null when the effect
    // keeps the input for later output; a null frame asks for what it still holds.
    virtual void Process(boost::intrusive_ptr<IDataAudio>& frame) = 0;
    // Drops whatever the effect holds (after a seek).
    virtual void Reset() = 0;
};

} // namespace Orvane::Proc
