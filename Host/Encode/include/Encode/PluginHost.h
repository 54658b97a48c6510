#pragma once
// The host's side of the plug-in: registers the platform's encoder transforms,
// loads the plug-in library, calls its Registrator with a registrator that
// serves the codec black and white lists, and keeps what it registers.
#include <Processing/ICodecFactoryRegistrator.h>

#include <string>
#include <vector>

namespace Orvane::Encode {

struct PossibleEncoder {
    std::string implName;
    MediaType type;
    std::string name;
};

class PluginHost final : public Proc::ICodecFactoryRegistrator {
public:
    // Loads `pluginPath` and registers it. The lists match transforms by
    // friendly name or codec id. Throws EncodeError when the library cannot
    // be loaded or has no Registrator; what Registrator throws passes through.
    PluginHost(std::string const& pluginPath, std::vector<std::string> whiteList,
               std::vector<std::string> blackList);
    ~PluginHost() override;
    PluginHost(PluginHost const&) = delete;
    PluginHost& operator=(PluginHost const&) = delete;

    std::vector<boost::intrusive_ptr<Proc::IEncoderCreator>> const& Creators() const { return m_creators; }
    std::vector<PossibleEncoder> const& PossibleEncoders() const { return m_possible; }

    // The creator to use for a codec id: the first registered one without the
    // flag (a synchronous software transform), else the first one. Throws
    // EncodeError when none is registered for it.
    boost::intrusive_ptr<Proc::IEncoderCreator> FindCreator(std::string const& codecId) const;

    // The creators with their transforms' friendly names, what the flag
    // means, and the possible encoders, one a line, for --list.
    std::string Describe() const;

    std::vector<std::string> GetListOption(std::string const& key) const override;
    bool RegisterEncoderCreator(boost::intrusive_ptr<Proc::IEncoderCreator> const& creator) override;
    bool RegisterPossibleEncoder(std::string const& implName, MediaType type, std::string const& name) override;

private:
    void NameTransforms();

    std::vector<std::string> m_whiteList;
    std::vector<std::string> m_blackList;
    std::vector<boost::intrusive_ptr<Proc::IEncoderCreator>> m_creators;
    std::vector<PossibleEncoder> m_possible;
    std::vector<std::string> m_transformNames;  // one per creator; empty when not known
};

// The plug-in built with the command.
std::string DefaultPluginPath();

} // namespace Orvane::Encode
