#include <Encode/EncodeError.h>
#include <Encode/PluginHost.h>

#include <MFEncoderTransforms.h>

#include <Processing/CoreManagerOptions.h>
#include <Processing/ImplNames.h>

#ifdef _WIN32
#include <windows.h>

#include <mfapi.h>
#include <objbase.h>

#include <filesystem>
#else
#include <dlfcn.h>
#endif

#include <sstream>
#include <string>

namespace Orvane::Encode {

namespace {

using RegistratorFunction = void (*)(Proc::ICodecFactoryRegistrator*);

// Both list keys are built from this value; a plug-in asking with a key of another kind gets an
// empty list.
Core::CoreManagerOptions::CoderType const kEncoders(2);

char const* MediaName(MediaType type) {
    switch (type) {
    case MediaType::Audio: return "audio";
    case MediaType::Video: return "video";
    default: return "other";
    }
}

#ifdef _WIN32
// COM, multithreaded so that the encoders' own threads share it, and Media
// Foundation, started once and kept for the life of the process: the
// transforms' class objects are registered with COM, and the plug-in's
// objects may be released as late as the process's exit.
void StartPlatform() {
    static HRESULT const started = [] {
        HRESULT const com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        return FAILED(com) ? com : MFStartup(MF_VERSION, MFSTARTUP_FULL);
    }();
    if (FAILED(started)) {
        std::ostringstream message;
        message << "Cannot start Media Foundation: error 0x" << std::hex << static_cast<unsigned long>(started);
        throw EncodeError(message.str());
    }
}

// The plug-in's entry, from the library loaded for the life of the process.
RegistratorFunction LoadRegistrator(std::string const& pluginPath) {
    HMODULE const library = LoadLibraryW(std::filesystem::path(pluginPath).wstring().c_str());
    if (!library)
        throw EncodeError("Cannot load the plug-in " + pluginPath + ": error " + std::to_string(GetLastError()));
    return reinterpret_cast<RegistratorFunction>(reinterpret_cast<void*>(GetProcAddress(library, "Registrator")));
}
#else
RegistratorFunction LoadRegistrator(std::string const& pluginPath) {
    void* library = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw EncodeError("Cannot load the plug-in " + pluginPath + ": " + dlerror());
    return reinterpret_cast<RegistratorFunction>(dlsym(library, "Registrator"));
}
#endif

} // namespace

PluginHost::PluginHost(std::string const& pluginPath, std::vector<std::string> whiteList,
                       std::vector<std::string> blackList)
    : m_whiteList(std::move(whiteList)), m_blackList(std::move(blackList)) {
#ifdef _WIN32
    StartPlatform();
#endif
    // Installing the system's transforms is the host process's job; the
    // plug-in finds them through the platform's enumeration.
    MFStandIn::RegisterSystemEncoderTransforms();
    // The library stays loaded for the life of the process: the creators and
    // everything they made run its code.
    RegistratorFunction const registrator = LoadRegistrator(pluginPath);
    if (!registrator)
        throw EncodeError("The plug-in " + pluginPath + " has no Registrator");
    registrator(this);
}

PluginHost::~PluginHost() {
#ifdef _WIN32
    // The real platform keeps a registration (MFTRegister) beyond the
    // process; it is taken out again with the creators that enumerated it.
    m_creators.clear();
    MFStandIn::UnregisterSystemEncoderTransforms();
#endif
}

std::vector<std::string> PluginHost::GetListOption(std::string const& key) const {
    if (key == Core::CoreManagerOptions::WhiteListCodecOption(kEncoders, Proc::ImplNames::MEDIA_FOUNDATION))
        return m_whiteList;
    if (key == Core::CoreManagerOptions::BlackListCodecOption(kEncoders, Proc::ImplNames::MEDIA_FOUNDATION))
        return m_blackList;
    return {};
}

// Order matters, as FindCreator prefers earlier entries. A null creator is refused and not stored,
// so later loops can dereference each entry.
bool PluginHost::RegisterEncoderCreator(boost::intrusive_ptr<Proc::IEncoderCreator> const& creator) {
    if (!creator)
        return false;
    m_creators.push_back(creator);
    return true;
}

bool PluginHost::RegisterPossibleEncoder(std::string const& implName, MediaType type, std::string const& name) {
    m_possible.push_back({implName, type, name});
    return true;
}

// With creators for the codec flagged 1, 0, 0 the second is returned; with 1, 1 the first. A
// creator whose CanCreate is false is passed over as if it were not registered, so the error also
// covers that case.
boost::intrusive_ptr<Proc::IEncoderCreator> PluginHost::FindCreator(std::string const& codecId) const {
    boost::intrusive_ptr<Proc::IEncoderCreator> flagged;
    for (auto const& creator : m_creators) {
        if (creator->GetId() != codecId || !creator->CanCreate())
            continue;
        if (!creator->GetFlag())
            return creator;
        if (!flagged)
            flagged = creator;
    }
    if (!flagged)
        throw EncodeError("No encoder is registered for " + codecId);
    return flagged;
}

std::string PluginHost::Describe() const {
    std::ostringstream out;
    out << "Encoder creators (codec id, implementation, flag):\n";
    for (auto const& creator : m_creators)
        out << "  " << creator->GetId() << "  " << creator->GetImplName() << "  " << (creator->GetFlag() ? 1 : 0)
            << "\n";
    out << "Possible encoders (implementation, media, name):\n";
    for (PossibleEncoder const& possible : m_possible)
        out << "  " << possible.implName << "  " << MediaName(possible.type) << "  " << possible.name << "\n";
    return out.str();
}

// Fixed at compile time by a macro the build has to define.
std::string DefaultPluginPath() { return TARNEL_PLUGIN_PATH; }

} // namespace Orvane::Encode
