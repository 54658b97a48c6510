#pragma once
// Keeps Media Foundation started for the life of the object: MFStartup on
// construction, and the matching MFShutdown on destruction when the start-up
// succeeded. Start-ups are counted by the platform, so any number of these may
// live at once (the registration has one, every encoder another).
#include <windows.h>

namespace Orvane::Proc::MediaFoundation {

class MFStartuper {
public:
    MFStartuper();
    ~MFStartuper();
    MFStartuper(MFStartuper const&) = delete;
    MFStartuper& operator=(MFStartuper const&) = delete;

    // True when Media Foundation started; false means it is not usable here.
    bool Check() const { return SUCCEEDED(m_result); }
    // The result of MFStartup.
    HRESULT GetResult() const { return m_result; }

private:
    HRESULT m_result;
};

} // namespace Orvane::Proc::MediaFoundation
