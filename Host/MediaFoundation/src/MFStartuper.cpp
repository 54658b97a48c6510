/*
 * Ties the platform's startup to an object's lifetime, shutting down only after a successful
 * startup.
 */
#include <MediaFoundation/MFStartuper.h>

#include <mfapi.h>

namespace Orvane::Proc::MediaFoundation {

MFStartuper::MFStartuper() : m_result(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}

MFStartuper::~MFStartuper() {
    if (SUCCEEDED(m_result))
        MFShutdown();
}

} // namespace Orvane::Proc::MediaFoundation
