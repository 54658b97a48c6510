#pragma once
// Media Foundation pipeline interfaces; of them only the shutdown interface
// is declared here.

#include <mfobjects.h>
#include <mftransform.h>

typedef enum _MFSHUTDOWN_STATUS {
    MFSHUTDOWN_INITIATED = 0,
    MFSHUTDOWN_COMPLETED = 1,
} MFSHUTDOWN_STATUS;

DEFINE_GUID(IID_IMFShutdown, 0x97ec2ea4, 0x0e42, 0x4937, 0x97, 0xac, 0x9d, 0x6d, 0x32, 0x88, 0x24, 0xe1);
struct IMFShutdown;
DECLARE_UUIDOF(IMFShutdown);

struct IMFShutdown : public IUnknown {
    STDMETHOD(Shutdown)() PURE;
    STDMETHOD(GetShutdownStatus)(MFSHUTDOWN_STATUS* pStatus) PURE;

protected:
    ~IMFShutdown() = default;
};
