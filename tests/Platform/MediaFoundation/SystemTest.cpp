/*
 * Checks the platform layer that the transforms rest on: version queries, the startup count, GUID
 * text and result codes. The version tests install a chosen Windows version through a scoped
 * object, then ask about it with a hand-built VerifyVersionInfoW query and with the versionhelpers
 * functions, which must agree. Version, startup count and forced startup result outlive a single
 * call, so the tests put each back before they end.
 */
#include <MFStandIn.h>
#include <versionhelpers.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The platform's Windows 8 test, written out as the plug-in does it.
bool Windows8OrGreater() {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 2;
    info.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    // Each call returns the mask with one field's condition added, so the result has to be fed
    // into the next call; dropping one would lose that field's condition.
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    // The fields are weighed from major down to service pack, and a lower one counts only while
    // those above are equal. For 6.1 SP1 the majors tie and minor 1 < 2 decides, so the service
    // pack cannot rescue it.
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}

TEST(VersionTest, AnswersFromTheRunningVersion) {
    struct Case {
        MFStandIn::WindowsVersion running;
        bool win8OrGreater;
        bool win7OrGreater;
    };
    // Major and minor are one number: 10.0 is above 6.2 although 0 < 2.
    Case const cases[] = {
        {{6, 1, 7601, 1, 0}, false, true},  // Windows 7 SP1
        {{6, 0, 6002, 2, 0}, false, false}, // Vista SP2
        {{6, 2, 9200, 0, 0}, true, true},   // Windows 8
        {{6, 3, 9600, 0, 0}, true, true},   // Windows 8.1
        {{10, 0, 19045, 0, 0}, true, true}, // Windows 10
        {{5, 9, 0, 9, 0}, false, false},
    };
    for (Case const& c : cases) {
        // Lives for one iteration, so the version is put back before the next case installs its
        // own.
        MFStandIn::ScopedWindowsVersion version(c.running);
        EXPECT_EQ(Windows8OrGreater(), c.win8OrGreater) << c.running.major << "." << c.running.minor;
        EXPECT_EQ(IsWindows8OrGreater(), c.win8OrGreater) << c.running.major << "." << c.running.minor;
        EXPECT_EQ(IsWindows7OrGreater(), c.win7OrGreater) << c.running.major << "." << c.running.minor;
    }
    EXPECT_EQ(MFStandIn::GetWindowsVersion().major, 10u);  // the guard restored the default
}

TEST(VersionTest, OtherConditionsAndBadArguments) {
    MFStandIn::ScopedWindowsVersion version({6, 1, 7601, 1, 0});
    OSVERSIONINFOEXW info = {};
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 1;
    // One call may set the same condition for several fields.
    DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL);
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask));
    info.dwMinorVersion = 2;
    EXPECT_FALSE(VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask));
    // The last error tells an unmet condition from a malformed call, and must be read before
    // another API call can replace it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OLD_WIN_VERSION));
    // The condition reads as running version against info: 6.1 is less than the 6.2 now in info.
    mask = VerSetConditionMask(0, VER_MAJORVERSION | VER_MINORVERSION, VER_LESS);
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask));
    // Build 7601 is above 7600. The 6.2 still in info plays no part, because the type mask names
    // the build number alone.
    info.dwBuildNumber = 7600;
    mask = VerSetConditionMask(0, VER_BUILDNUMBER, VER_GREATER);
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_BUILDNUMBER, mask));

    // A type mask of zero selects no field to compare, which is a failure and not a trivially true
    // answer.
    EXPECT_FALSE(VerifyVersionInfoW(&info, 0, mask));
    EXPECT_FALSE(VerifyVersionInfoW(nullptr, VER_BUILDNUMBER, mask));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_ARGUMENTS));
}

TEST(Startup, IsCountedAndChecksTheVersion) {
    LONG const before = MFStandIn::StartupCount();
    EXPECT_EQ(MFStartup(MF_VERSION), S_OK);
    EXPECT_EQ(MFStartup(MF_VERSION, MFSTARTUP_LITE), S_OK);
    EXPECT_EQ(MFStandIn::StartupCount(), before + 2);
    EXPECT_EQ(MFShutdown(), S_OK);
    EXPECT_EQ(MFShutdown(), S_OK);
    EXPECT_EQ(MFStandIn::StartupCount(), before);
    // One shutdown more than there were startups is refused. This expects no other startup to be
    // outstanding in the process when the test runs.
    EXPECT_EQ(MFShutdown(), MF_E_PLATFORM_NOT_INITIALIZED);
    EXPECT_EQ(MFStartup(0x00010070), MF_E_BAD_STARTUP_VERSION);

    // A startup that fails must leave the count alone, so it needs no matching shutdown. The
    // forced result is reset afterwards, or later startups would fail too.
    MFStandIn::SetStartupResult(E_FAIL);
    EXPECT_EQ(MFStartup(MF_VERSION), E_FAIL);
    EXPECT_EQ(MFStandIn::StartupCount(), before);
    MFStandIn::SetStartupResult(S_OK);
}

std::wstring Text(GUID const& g) {
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters; the terminator makes 39, and the
    // returned length includes it.
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
    return text;
}

TEST(Guids, SubtypesAreBuiltFromFourCCsAndFormatTags) {
    struct Case {
        GUID const& guid;
        wchar_t const* text;
    };
    // A FourCC is stored low byte first in the leading 32 bits: H264 is 48 32 36 34, which prints
    // as 34363248. Audio subtypes put the format tag there instead, 1 for PCM. IID_IUnknown has
    // another tail, which shows that the text comes from the whole GUID.
    Case const cases[] = {
        {MFVideoFormat_H264, L"{34363248-0000-0010-8000-00AA00389B71}"},
        {MFVideoFormat_HEVC, L"{43564548-0000-0010-8000-00AA00389B71}"},
        {MFVideoFormat_NV12, L"{3231564E-0000-0010-8000-00AA00389B71}"},
        {MFVideoFormat_I420, L"{30323449-0000-0010-8000-00AA00389B71}"},
        {MFVideoFormat_IYUV, L"{56555949-0000-0010-8000-00AA00389B71}"},
        {MFVideoFormat_YUY2, L"{32595559-0000-0010-8000-00AA00389B71}"},
        {MFAudioFormat_PCM, L"{00000001-0000-0010-8000-00AA00389B71}"},
        {MFAudioFormat_Float, L"{00000003-0000-0010-8000-00AA00389B71}"},
        {MFAudioFormat_AAC, L"{00001610-0000-0010-8000-00AA00389B71}"},
        {MFMediaType_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
        {MFMediaType_Audio, L"{73647561-0000-0010-8000-00AA00389B71}"},
        {IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Text(c.guid), c.text);
    // One element short of the 39 needed: the call reports 0 and does not return a truncated
    // length.
    WCHAR small[38];
    EXPECT_EQ(StringFromGUID2(GUID_NULL, small, 38), 0);
}

TEST(ResultCodes, AreSignedAndClassifiedBySign) {
    // On platforms where long has 64 bits these types must still have 32, or the failure bit would
    // no longer be the sign bit.
    static_assert(sizeof(HRESULT) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(DWORD) == 4);
    EXPECT_LT(MF_E_TRANSFORM_NEED_MORE_INPUT, 0);
    EXPECT_TRUE(FAILED(E_UNEXPECTED));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), E_NOT_SUFFICIENT_BUFFER);
    // Zero is success in Win32 terms and must map to S_OK, not to a failure code with an empty
    // error number.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

} // namespace
