#pragma once
// A registrator for tests: answers GetListOption from `options`, keeps every
// creator it is given, and records every call in order.
#include <Processing/ICodecFactoryRegistrator.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Proc::Testing {

class RecordingCodecFactoryRegistrator : public ICodecFactoryRegistrator {
public:
    struct PossibleEncoder {
        std::string implName;
        MediaType type;
        std::string name;
        friend bool operator==(PossibleEncoder const&, PossibleEncoder const&) = default;
    };

    // Answers of GetListOption by key; a missing key gives an empty list.
    std::map<std::string, std::vector<std::string>> options;
    // What the Register calls return.
    bool accept = true;
    // Called at the start of every call with its record (see `calls`); may throw
    // to make that call fail.
    std::function<void(std::string const& call)> onCall;

    // Every call, in order: "GetListOption <key>",
    // "RegisterEncoderCreator <id> <implName> <flag 0|1>",
    // "RegisterPossibleEncoder <implName> <type number> <name>".
    mutable std::vector<std::string> calls;
    mutable std::vector<std::string> listOptionKeys;
    std::vector<boost::intrusive_ptr<IEncoderCreator>> creators;
    std::vector<PossibleEncoder> possibleEncoders;

    std::vector<std::string> GetListOption(std::string const& key) const override;
    bool RegisterEncoderCreator(boost::intrusive_ptr<IEncoderCreator> const& creator) override;
    bool RegisterPossibleEncoder(std::string const& implName, MediaType type, std::string const& name) override;
};

} // namespace Orvane::Proc::Testing
