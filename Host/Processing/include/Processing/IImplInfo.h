#pragma once
#include <Core/IRefCountable.h>

#include <string>

namespace Orvane::Proc {

// Identity of something the host registered: what it is (codec id) and which
// implementation provides it.
class IImplInfo : public IRefCountable {
public:
    std::string const& GetId() const { return m_id; }
    std::string const& GetImplName() const { return m_implName; }

protected:
    IImplInfo(std::string const& id, std::string const& implName) : m_id(id), m_implName(implName) {}

private:
    std::string m_id;
    std::string m_implName;
};

} // namespace Orvane::Proc
