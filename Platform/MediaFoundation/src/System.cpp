// Start-up count, version test, sleep, task memory, GUID text.
#include <MFStandIn.h>
#include <versionhelpers.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Guards the version, the start-up count and the start-up result. The last error needs no lock,
// being separate for each thread.
std::mutex g_systemMutex;
MFStandIn::WindowsVersion g_version;
LONG g_startupCount = 0;
HRESULT g_startupResult = S_OK;
thread_local DWORD t_lastError = 0;

constexpr int kConditionBits = 3;

// Index of a single field bit of a type mask, as VerSetConditionMask stores
// conditions: three bits per field, in the order of the bits.
int FieldIndex(DWORD bit) {
    // The index is the number of shifts that bring the bit down to 1: VER_MAJORVERSION (2) gives
    // 1, so its condition starts at bit 3 of the mask; VER_PRODUCT_TYPE (0x80) gives 7, so bit 21.
    int index = 0;
    while (bit > 1) {
        bit >>= 1;
        ++index;
    }
    return index;
}

// Yields 0 for a field whose condition was never set, and Holds answers false to that.
BYTE ConditionOf(DWORDLONG mask, DWORD bit) {
    return static_cast<BYTE>((mask >> (FieldIndex(bit) * kConditionBits)) & 0x7);
}

// Applies `condition` to the result of comparing actual with wanted (-1, 0, 1).
bool Holds(int comparison, BYTE condition) {
    switch (condition) {
    case VER_EQUAL:
        return comparison == 0;
    case VER_GREATER:
        return comparison > 0;
    case VER_GREATER_EQUAL:
        return comparison >= 0;
    case VER_LESS:
        return comparison < 0;
    case VER_LESS_EQUAL:
        return comparison <= 0;
    default:
        return false;
    }
}

int Compare(DWORD actual, DWORD wanted) { return actual < wanted ? -1 : (actual > wanted ? 1 : 0); }

} // namespace

namespace MFStandIn {

void SetWindowsVersion(WindowsVersion version) {
    std::lock_guard lock(g_systemMutex);
    g_version = version;
}

WindowsVersion GetWindowsVersion() {
    std::lock_guard lock(g_systemMutex);
    return g_version;
}

void ResetWindowsVersion() { SetWindowsVersion(WindowsVersion{}); }

// The old version is saved before the new one is set. Nested scopes must end in reverse order, or
// an outer version is restored too early.
ScopedWindowsVersion::ScopedWindowsVersion(WindowsVersion version) : m_previous(GetWindowsVersion()) {
    SetWindowsVersion(version);
}

ScopedWindowsVersion::~ScopedWindowsVersion() { SetWindowsVersion(m_previous); }

LONG StartupCount() {
    std::lock_guard lock(g_systemMutex);
    return g_startupCount;
}

// Makes later MFStartup calls fail with hr until a success code is set again; the count of
// start-ups already made is untouched.
void SetStartupResult(HRESULT hr) {
    std::lock_guard lock(g_systemMutex);
    g_startupResult = hr;
}

} // namespace MFStandIn

STDAPI MFStartup(ULONG Version, DWORD) {
    std::lock_guard lock(g_systemMutex);
    // The SDK version sits in the upper 16 bits; the lower half is ignored. This test comes before
    // the preset result, and neither failure raises the count, so a failed start needs no
    // MFShutdown.
    if ((Version >> 16) != MF_SDK_VERSION)
        return MF_E_BAD_STARTUP_VERSION;
    if (FAILED(g_startupResult))
        return g_startupResult;
    ++g_startupCount;
    return S_OK;
}

STDAPI MFShutdown() {
    std::lock_guard lock(g_systemMutex);
    // One shutdown more than the successful start-ups is reported as an error, so the count stays
    // at zero or above.
    if (g_startupCount == 0)
        return MF_E_PLATFORM_NOT_INITIALIZED;
    --g_startupCount;
    return S_OK;
}

EXTERN_C void WINAPI Sleep(DWORD dwMilliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

EXTERN_C DWORD WINAPI GetLastError(void) { return t_lastError; }
EXTERN_C void WINAPI SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

EXTERN_C ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD TypeMask, BYTE Condition) {
    if (TypeMask == 0 || Condition == 0)
        return ConditionMask;
    // TypeMask may name several fields at once, and each of them gets the same condition.
    for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
        if (TypeMask & bit) {
            int const shift = FieldIndex(bit) * kConditionBits;
            // The old condition must be cleared first: OR-ing VER_GREATER (2) onto VER_EQUAL (1)
            // would give 3, which is VER_GREATER_EQUAL.
            ConditionMask &= ~(ULONGLONG{0x7} << shift);
            ConditionMask |= ULONGLONG{static_cast<ULONGLONG>(Condition & 0x7)} << shift;
        }
    }
    return ConditionMask;
}

EXTERN_C BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
    if (info == nullptr || typeMask == 0) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return FALSE;
    }
    // A copy taken under the lock, so the comparisons below see one version even if another thread
    // changes it meanwhile.
    MFStandIn::WindowsVersion const running = MFStandIn::GetWindowsVersion();

    // Major, minor, service-pack major and minor form one version number:
    // the first field (most significant first) that differs decides, under
    // that field's condition; when all asked fields are equal, the condition
    // of the most significant asked field decides.
    struct Field {
        DWORD bit;
        DWORD actual;
        DWORD wanted;
    };
    Field const hierarchy[] = {
        {VER_MAJORVERSION, running.major, info->dwMajorVersion},
        {VER_MINORVERSION, running.minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, running.servicePackMajor, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, running.servicePackMinor, info->wServicePackMinor},
    };
    bool ok = true;
    bool decided = false;
    BYTE firstCondition = 0;
    // With 10.0 running and 6.1 wanted under VER_GREATER_EQUAL, the major numbers differ and 10 >
    // 6 holds. The loop stops there, so the smaller minor number does no harm.
    for (Field const& f : hierarchy) {
        if (!(typeMask & f.bit))
            continue;
        BYTE const condition = ConditionOf(conditionMask, f.bit);
        if (firstCondition == 0)
            firstCondition = condition;
        int const c = Compare(f.actual, f.wanted);
        if (c != 0) {
            ok = Holds(c, condition);
            decided = true;
            break;
        }
    }
    if (!decided && firstCondition != 0)
        ok = Holds(0, firstCondition);

    // Build number and platform stand outside the version hierarchy. Each must hold by itself, so
    // a higher major version does not make up for a build that is too low.
    if (ok && (typeMask & VER_BUILDNUMBER))
        ok = Holds(Compare(running.build, info->dwBuildNumber), ConditionOf(conditionMask, VER_BUILDNUMBER));
    if (ok && (typeMask & VER_PLATFORMID))
        ok = Holds(Compare(VER_PLATFORM_WIN32_NT, info->dwPlatformId), ConditionOf(conditionMask, VER_PLATFORMID));
    // The last error is written on failure only; a successful test leaves the earlier value in
    // place.
    if (!ok)
        SetLastError(ERROR_OLD_WIN_VERSION);
    return ok ? TRUE : FALSE;
}

STDAPI CoInitializeEx(LPVOID, DWORD) { return S_OK; }
STDAPI_(void) CoUninitialize(void) {}

// A request for zero bytes gets one, because malloc(0) may return null and a caller would take
// that for lack of memory. Blocks come from the C heap, so they must go back through
// CoTaskMemFree.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb == 0 ? 1 : cb); }
STDAPI_(void) CoTaskMemFree(LPVOID pv) { std::free(pv); }

// The text is 38 characters plus the terminator, hence 39, which is also the return value. A
// shorter buffer is left untouched and the result is 0.
STDAPI_(int) StringFromGUID2(REFGUID g, LPWSTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < 39)
        return 0;
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // The characters are plain ASCII, so a cast widens them; the 39th copied is the terminator.
    for (int i = 0; i < 39; ++i)
        lpsz[i] = static_cast<WCHAR>(text[i]);
    return 39;
}
