#pragma once
#include <Processing/IStreamRaw.h>

#include <string>

namespace Orvane::Proc {

// A compressed stream made by a named implementation.
class IStreamRawEx : public virtual IStreamRaw {
public:
    virtual std::string GetImplName() const = 0;
};

} // namespace Orvane::Proc
