#pragma once
#include <string>

namespace Orvane::Proc {

// Base of the settings objects handed to streams after construction. A
// settings class names itself with a CLASS_ID that GetClassID returns, so a
// receiver can tell what it got before casting.
class Settings {
public:
    virtual ~Settings() = default;
    virtual std::string const& GetClassID() const = 0;

protected:
    Settings() = default;
    Settings(Settings const&) = default;
    Settings& operator=(Settings const&) = default;
};

} // namespace Orvane::Proc
