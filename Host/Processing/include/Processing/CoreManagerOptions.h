#pragma once
// Keys of the host's core-manager options. A key names a coder type and an
// implementation: "CoreManager/Coder<type>/<implName>/<option>", for instance
// "CoreManager/Coder2/MediaFoundation/BlackList".
#include <string>

namespace Orvane::Core {

struct CoreManagerOptions {
    // The kind of coder an option is for (the host counts them from 1).
    struct CoderType {
        CoderType(int value) : value(value) {}  // NOLINT: built from the plain number on purpose
        int value;
    };

    // Codec names never to use with that implementation.
    static std::string BlackListCodecOption(CoderType type, std::string const& implName);
    // Codec names to use with that implementation; empty means all.
    static std::string WhiteListCodecOption(CoderType type, std::string const& implName);
};

} // namespace Orvane::Core
