#pragma once
// The host's algorithm factory: audio helpers that are not effects.
#include <Core/IRefCountable.h>
#include <Processing/IFrameAccumulator.h>

#include <boost/intrusive_ptr.hpp>

#include <string>

namespace Orvane::Proc {

class IAlgorithmFactory : public IRefCountable {
public:
    // ImplNames::DEFAULT gives the host's accumulator; other names null.
    virtual boost::intrusive_ptr<IFrameAccumulator> CreateFrameAccumulator(std::string const& implName) const = 0;
};

struct AlgorithmFactory {
    static boost::intrusive_ptr<IAlgorithmFactory> Create();
};

} // namespace Orvane::Proc
