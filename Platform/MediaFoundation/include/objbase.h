#pragma once
// COM object creation and task memory.

#include <propidl.h>
#include <unknwn.h>

typedef enum tagCLSCTX {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
    CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
} CLSCTX;

typedef enum tagCOINIT {
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_MULTITHREADED = 0x0,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

// Creates an object of a registered class (see the transform registry).
// Registered transforms are in-process servers: dwClsContext must include
// CLSCTX_INPROC_SERVER. Aggregation is not supported.
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);

// Threads need no COM initialisation here; these succeed and count nothing.
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
STDAPI_(void) CoUninitialize(void);

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
STDAPI_(void) CoTaskMemFree(LPVOID pv);

// Writes "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (upper-case hex) and a
// terminating zero; returns the number of characters written including the
// zero, or 0 when cchMax is below 39.
STDAPI_(int) StringFromGUID2(REFGUID rguid, LPWSTR lpsz, int cchMax);

// The IID and the out-parameter of an interface pointer in one go:
//   CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(transform.ReleaseAndGetAddressOf()));
template <class T>
void** IID_PPV_ARGS_Helper(T** pp) {
    static_cast<void>(static_cast<IUnknown*>(*pp));  // only interface pointers
    return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)
