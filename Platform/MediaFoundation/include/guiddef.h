#pragma once
// GUID and its comparison. GUID values are defined as inline constants, one
// definition for the whole program, so no INITGUID step is needed.

#include <cstdint>
#include <cstring>

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef GUID const* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const IID&

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID((a), (b))
#define IsEqualCLSID(a, b) IsEqualGUID((a), (b))
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Defines a GUID constant `name`.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

// __uuidof(I) and __uuidof(expression): the IID of an interface, as the
// platform's compilers answer it (mingw-w64 does the same with templates).
// Each interface header declares its interfaces with DECLARE_UUIDOF.
template <class I>
struct StandInUuidOf;
#define DECLARE_UUIDOF(I)                                   \
    template <>                                             \
    struct StandInUuidOf<I> {                               \
        static constexpr GUID const& iid = IID_##I;         \
    }
#define __uuidof(x) (::StandInUuidOf<__typeof__(x)>::iid)
