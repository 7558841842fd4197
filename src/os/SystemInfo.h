// The machine, the user and the user's special folders. One implementation
// per platform.
#pragma once

#include "core/text/Types.h"

// <windows.h> maps these names to their wide variants, which would rename our
// declarations in some translation units and not in others.
#ifdef GetComputerName
#undef GetComputerName
#endif
#ifdef GetUserName
#undef GetUserName
#endif

namespace vt::os {

// The computer's name: Windows GetComputerNameW (NetBIOS name, buffer of 256
// characters); Linux the host name. False on failure.
bool GetComputerName(TString& name);

// Name of the user the process runs as: Windows GetUserNameW (buffer of 260
// characters); Linux the login name of the effective user id. False on
// failure.
bool GetUserName(TString& name);

enum class TSpecialFolder {
    Desktop,       // CSIDL_DESKTOP; Linux: the XDG desktop folder
    Documents,     // CSIDL_PERSONAL; Linux: the XDG documents folder, else $HOME
    AppData,       // CSIDL_APPDATA; Linux: $XDG_CONFIG_HOME, else ~/.config
    ProgramFiles,  // CSIDL_PROGRAM_FILES; Linux: /opt, the folder for add-on programs
};

// The folder's current path without any change to its trailing delimiter
// (Windows: SHGetFolderPathW, SHGFP_TYPE_CURRENT, text up to the first NUL),
// or the empty text when the system cannot tell.
TString GetSpecialFolderPath(TSpecialFolder folder);

}  // namespace vt::os
