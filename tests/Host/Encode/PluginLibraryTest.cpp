// The plug-in library as the host's loader sees it.
#include "EncodeTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

using namespace EncodeTests;

namespace {

std::set<std::string> Words(std::string const& text, std::size_t column) {
    std::set<std::string> words;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field;
        for (std::size_t i = 0; i <= column && fields >> field; ++i)
            if (i == column)
                words.insert(field);
    }
    return words;
}

} // namespace

// Hidden symbols and the version script leave the entry as the only export.
TEST(PluginLibrary, ExportsRegistratorAlone) {
    TempFolder const folder;
    CommandResult const nm = RunCommand("nm -D --defined-only " + Quote(TARNEL_PLUGIN_FILE), folder.Path());
    ASSERT_EQ(nm.status, 0) << nm.err;
    EXPECT_EQ(Words(nm.out, 2), std::set<std::string>{"Registrator"}) << nm.out;
}

// The platform and the host libraries are the process's shared copies, not
// parts of the plug-in: the library needs them and calls into them.
TEST(PluginLibrary, UsesTheSharedPlatformAndHostLibraries) {
    TempFolder const folder;
    CommandResult const needed = RunCommand("readelf -d " + Quote(TARNEL_PLUGIN_FILE), folder.Path());
    ASSERT_EQ(needed.status, 0) << needed.err;
    for (char const* library : {"libPlatformMediaFoundation.so", "libHostMediaFoundation.so", "libHostProcessing.so",
                                "libHostConf.so", "libHostCore.so"})
        EXPECT_NE(needed.out.find(std::string("[") + library + "]"), std::string::npos) << library;
    CommandResult const undefined = RunCommand("nm -D --undefined-only " + Quote(TARNEL_PLUGIN_FILE), folder.Path());
    std::set<std::string> const imports = Words(undefined.out, 1);
    EXPECT_TRUE(imports.count("MFCreateSample")) << "the platform's own, not a copy inside the plug-in";
    EXPECT_TRUE(imports.count("CoCreateInstance"));
}
