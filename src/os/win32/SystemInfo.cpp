/*
 * Reads the computer name, the user name and shell folder paths from Win32 into TString, each from
 * a zero-filled fixed buffer. The two name queries report failure through their bool result and
 * leave name untouched, while the folder query returns an empty string.
 */
#include <windows.h>
#include <shlobj.h>

#include <cwchar>

#include "os/SystemInfo.h"

namespace vt::os {

namespace {

TString FromWide(const wchar_t* text, std::size_t length) {
    return TString(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

bool GetComputerName(TString& name) {
    wchar_t buffer[256] = {};
    DWORD size = 256;
    if (!::GetComputerNameW(buffer, &size)) return false;
    // The length comes from the NUL in the zeroed buffer and is capped at its 256 units.
    name = FromWide(buffer, ::wcsnlen(buffer, 256));
    return true;
}

bool GetUserName(TString& name) {
    wchar_t buffer[260] = {};
    DWORD size = 260;
    // The count reported includes the terminating NUL.
    if (!::GetUserNameW(buffer, &size) || size == 0 || size > 260) return false;
    name = FromWide(buffer, size - 1);
    return true;
}

TString GetSpecialFolderPath(TSpecialFolder folder) {
    // Documents is also the result for any folder value the switch does not list.
    int csidl = CSIDL_PERSONAL;
    switch (folder) {
        case TSpecialFolder::Desktop: csidl = CSIDL_DESKTOP; break;
        case TSpecialFolder::Documents: csidl = CSIDL_PERSONAL; break;
        case TSpecialFolder::AppData: csidl = CSIDL_APPDATA; break;
        case TSpecialFolder::ProgramFiles: csidl = CSIDL_PROGRAM_FILES; break;
    }
    // The extra unit keeps a result of the full MAX_PATH length terminated for wcsnlen.
    wchar_t buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return TString();
    return FromWide(buffer, ::wcsnlen(buffer, MAX_PATH));
}

}  // namespace vt::os
