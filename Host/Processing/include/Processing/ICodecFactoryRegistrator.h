#pragma once
#include <Processing/IEncoderCreator.h>
#include <Processing/MediaType.h>

#include <string>
#include <vector>

namespace Orvane::Proc {

// What a plug-in's Registrator talks to.
class ICodecFactoryRegistrator {
public:
    virtual ~ICodecFactoryRegistrator() = default;
    // The host option `key` as a list of strings; empty when not set.
    virtual std::vector<std::string> GetListOption(std::string const& key) const = 0;
    // The registrator keeps its own reference. Returns false when refused.
    virtual bool RegisterEncoderCreator(boost::intrusive_ptr<IEncoderCreator> const& creator) = 0;
    // Names an encoder that may exist on this machine. Returns false when refused.
    virtual bool RegisterPossibleEncoder(std::string const& implName, MediaType type, std::string const& name) = 0;
};

} // namespace Orvane::Proc
