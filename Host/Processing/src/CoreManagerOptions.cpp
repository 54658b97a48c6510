/*
 * Builds option keys from the number of a coder type, an implementation name and a list name: type
 * 1 and "abc" give "CoreManager/Coder1/abc/BlackList" or the same path ending in "WhiteList".
 */
#include <Processing/CoreManagerOptions.h>

namespace Orvane::Core {

namespace {
std::string Key(CoreManagerOptions::CoderType type, std::string const& implName, char const* option) {
    return "CoreManager/Coder" + std::to_string(type.value) + "/" + implName + "/" + option;
}
} // namespace

std::string CoreManagerOptions::BlackListCodecOption(CoderType type, std::string const& implName) {
    return Key(type, implName, "BlackList");
}

std::string CoreManagerOptions::WhiteListCodecOption(CoderType type, std::string const& implName) {
    return Key(type, implName, "WhiteList");
}

} // namespace Orvane::Core
