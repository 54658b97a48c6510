#pragma once
// A visitor for tests: records what each stream reported, in visiting order.
#include <Processing/IStreamVisitor.h>

#include <optional>
#include <string>
#include <vector>

namespace Orvane::Proc::Testing {

class RecordingStreamVisitor : public IStreamVisitor {
public:
    struct Visit {
        std::string name;
        Conf::IFormat const* format = nullptr;
        std::optional<Core::Property> details;  // a copy, when the stream gave one
    };

    std::vector<Visit> visits;

    std::vector<std::string> Names() const;
    void Visit(std::string const& name, Conf::IFormat const* format, Core::Property const* details) override;
};

} // namespace Orvane::Proc::Testing
