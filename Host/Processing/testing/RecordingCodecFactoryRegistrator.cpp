/*
 * Records registrator calls for tests and gives back scripted answers. Each call becomes a line of
 * text that goes to onCall, when set, and then into calls, next to a list of the typed arguments.
 * The callback runs before the lists grow, so it sees only earlier calls in them. Both register
 * methods return accept whatever they are given.
 */
#include <Processing/Testing/RecordingCodecFactoryRegistrator.h>

namespace Orvane::Proc::Testing {

std::vector<std::string> RecordingCodecFactoryRegistrator::GetListOption(std::string const& key) const {
    std::string call = "GetListOption " + key;
    if (onCall)
        onCall(call);
    calls.push_back(std::move(call));
    listOptionKeys.push_back(key);
    auto it = options.find(key);
    return it == options.end() ? std::vector<std::string>{} : it->second;
}

bool RecordingCodecFactoryRegistrator::RegisterEncoderCreator(boost::intrusive_ptr<IEncoderCreator> const& creator) {
    std::string call = "RegisterEncoderCreator";
    // A null creator is still recorded, so creators keeps one entry per call.
    if (creator)
        call += " " + creator->GetId() + " " + creator->GetImplName() + " " + (creator->GetFlag() ? "1" : "0");
    else
        call += " <null>";
    if (onCall)
        onCall(call);
    calls.push_back(std::move(call));
    creators.push_back(creator);
    return accept;
}

bool RecordingCodecFactoryRegistrator::RegisterPossibleEncoder(std::string const& implName, MediaType type,
                                                               std::string const& name) {
    std::string call = "RegisterPossibleEncoder " + implName + " " + std::to_string(static_cast<int>(type)) + " " + name;
    if (onCall)
        onCall(call);
    calls.push_back(std::move(call));
    possibleEncoders.push_back({implName, type, name});
    return accept;
}

} // namespace Orvane::Proc::Testing
