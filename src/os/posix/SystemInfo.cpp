/*
 * Reports the host name, the effective user's login name and a few standard folders on POSIX, with
 * GLib supplying the user folders and every result passing through AnsiToUtf16.
 */
#include "os/SystemInfo.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/System.h"

namespace vt::os {

bool GetComputerName(TString& name) {
    char buffer[257] = {};
    // Only 256 of the 257 zeroed bytes are offered, so the name stays terminated even when it
    // fills the space.
    if (::gethostname(buffer, 256) != 0) return false;
    name = AnsiToUtf16(std::string(buffer, ::strnlen(buffer, 256)));
    return true;
}

bool GetUserName(TString& name) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit, so 1024 bytes are tried first.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 1024u, '\0');
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small; it doubles until it would reach 1 MiB, after
        // which the failure is reported.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_name == nullptr) return false;
        name = AnsiToUtf16(found->pw_name);
        return true;
    }
}

TString GetSpecialFolderPath(TSpecialFolder folder) {
    const char* path = nullptr;
    switch (folder) {
        case TSpecialFolder::Desktop:
            // GLib itself falls back to ~/Desktop when no desktop folder is set.
            path = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
            break;
        case TSpecialFolder::Documents:
            path = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
            // Without a documents folder the home folder stands in.
            if (path == nullptr) path = g_get_home_dir();
            break;
        case TSpecialFolder::AppData: path = g_get_user_config_dir(); break;
        case TSpecialFolder::ProgramFiles: path = "/opt"; break;
    }
    // A folder with no path, or any other enum value, gives an empty string.
    return path != nullptr ? AnsiToUtf16(path) : TString();
}

}  // namespace vt::os
