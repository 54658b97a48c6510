/*
 * Keeps every visit in call order so that tests can inspect them; null details leave the record's
 * default.
 */
#include <Processing/Testing/RecordingStreamVisitor.h>

namespace Orvane::Proc::Testing {

std::vector<std::string> RecordingStreamVisitor::Names() const {
    std::vector<std::string> names;
    names.reserve(visits.size());
    for (auto const& v : visits)
        names.push_back(v.name);
    return names;
}

void RecordingStreamVisitor::Visit(std::string const& name, Conf::IFormat const* format,
                                   Core::Property const* details) {
    // The struct keyword is needed because the method Visit hides the type of the same name here.
    struct Visit v;
    v.name = name;
    v.format = format;
    if (details)
        v.details = *details;
    visits.push_back(std::move(v));
}

} // namespace Orvane::Proc::Testing
