/*
 * Carries out shell-style actions with GLib, GIO and plain kernel calls: opening a path or URI
 * with the desktop's default handler, running executables directly, showing an item in the file
 * manager over the session bus, deleting a folder tree without following links, and a few
 * operations that do nothing here. Each entry point converts its path to native bytes once and
 * passes it to GLib or the kernel. The unique_ptr deleters and the error slot free GLib results on
 * every return path. ShellExec splits its argument string as a shell would, then either spawns a
 * resolved program or falls back to the same open-by-handler route that ShellOpen uses.
 */
#include "os/Shell.h"
#include "os/posix/Fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/System.h"

namespace vt::os {

namespace {

// Paths cross to the kernel as bytes; Utf16ToAnsi keeps names that are not
// valid UTF-8 intact.
std::string NativePath(const TString& path) { return Utf16ToAnsi(path); }

struct TGFree {
    void operator()(void* p) const { g_free(p); }
};
struct TGStrvFree {
    void operator()(char** p) const { g_strfreev(p); }
};
struct TGObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
struct TGVariantUnref {
    void operator()(GVariant* p) const { g_variant_unref(p); }
};
using TGString = std::unique_ptr<char, TGFree>;
using TGStrv = std::unique_ptr<char*, TGStrvFree>;
using TGFile = std::unique_ptr<GFile, TGObjectUnref>;
using TGBus = std::unique_ptr<GDBusConnection, TGObjectUnref>;
using TGVariant = std::unique_ptr<GVariant, TGVariantUnref>;

// Receives a GError out-parameter and frees whatever was stored in it.
class TErrorSlot {
public:
    // Overloading unary & lets `&error` go straight into GLib's GError** parameters; the
    // destructor frees whatever GLib stored there.
    GError** operator&() { return &FError; }
    ~TErrorSlot() {
        if (FError != nullptr) g_error_free(FError);
    }
    GError* Get() const { return FError; }

private:
    GError* FError = nullptr;
};

// g_file_test follows links, so a link to an executable regular file also counts.
bool IsExecutableFile(const std::string& path) {
    return g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) && g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE);
}

bool LaunchDefaultForUri(const char* uri) {
    TErrorSlot error;
    return g_app_info_launch_default_for_uri(uri, nullptr, &error) != FALSE;
}

TGString FileUri(const std::string& path) {
    TGFile file(g_file_new_for_path(path.c_str()));
    return TGString(g_file_get_uri(file.get()));
}

// Starts argv[0] directly with argv, inheriting the current folder and the
// environment. GLib reaps the child itself, and reports a failed exec.
bool Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    TErrorSlot error;
    // G_SPAWN_SEARCH_PATH is not set, so argv[0] must already be a path; ShellExec resolves bare
    // names before calling this.
    return g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error) != FALSE;
}

bool OpenExisting(const std::string& native) {
    // An executable regular file is started instead of being handed to a handler, so opening a
    // program runs it with no arguments.
    if (IsExecutableFile(native)) return Spawn({native});
    const TGString uri = FileUri(native);
    return uri != nullptr && LaunchDefaultForUri(uri.get());
}

bool OpenPathOrUri(const std::string& native) {
    if (native.empty()) return false;
    // An existing path takes precedence over URI parsing; otherwise only text with a scheme, such
    // as "https:", is launched, and a bare missing name fails.
    if (g_file_test(native.c_str(), G_FILE_TEST_EXISTS)) return OpenExisting(native);
    const TGString scheme(g_uri_parse_scheme(native.c_str()));
    return scheme != nullptr && LaunchDefaultForUri(native.c_str());
}

bool IsDotName(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Removes everything inside the folder open as dirFd. Nothing is reached
// through a symbolic link: entries are examined without following links and
// sub-folders are opened with O_NOFOLLOW relative to their parent's
// descriptor, so a link swapped in during the walk is not entered either.
bool RemoveFolderContents(int dirFd) {
    // closedir closes the descriptor that fdopendir was given, so the listing uses a duplicate and
    // dirFd stays open for the fstatat and unlinkat calls below.
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dirHolder(dir, ::closedir);
    bool ok = true;
    // Names are gathered before anything is removed, so deletions cannot disturb readdir's
    // position.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsDotName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that disappeared after listing is treated as already removed.
            if (errno != ENOENT) ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            TFd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.Get() < 0 || !RemoveFolderContents(child.Get())) ok = false;
            // Removal is attempted even after a partial failure; rmdir then fails on leftovers and
            // ok records it.
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool ShellOpen(const TString& path) { return OpenPathOrUri(NativePath(path)); }

bool ShellExec(const TString& path, const TString& arguments) {
    std::vector<std::string> args;
    {
        const std::string text = Utf16ToAnsi(arguments);
        int argc = 0;
        char** argv = nullptr;
        TErrorSlot error;
        // For example, `-a "b c"` yields two arguments, `-a` and `b c`; an empty or blank string
        // yields the empty-string error, which is taken as no arguments.
        if (g_shell_parse_argv(text.c_str(), &argc, &argv, &error)) {
            const TGStrv holder(argv);
            for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        } else if (!g_error_matches(error.Get(), G_SHELL_ERROR, G_SHELL_ERROR_EMPTY_STRING)) {
            return false;  // unbalanced quotes and the like: nothing is started
        }
    }

    const std::string native = NativePath(path);
    if (native.empty()) return false;
    std::string program;
    if (IsExecutableFile(native)) {
        program = native;
    } else if (!g_file_test(native.c_str(), G_FILE_TEST_EXISTS) && native.find('/') == std::string::npos) {
        const TGString found(g_find_program_in_path(native.c_str()));
        if (found != nullptr) program = found.get();
    }
    // With no program found, the parsed arguments are discarded and the path is opened as a
    // document or URI.
    if (program.empty()) return OpenPathOrUri(native);
    args.insert(args.begin(), program);
    return Spawn(args);
}

bool ShellExplore(const TString& path) {
    const std::string native = NativePath(path);
    if (native.empty()) return false;
    TGFile file(g_file_new_for_path(native.c_str()));
    const TGString uri(g_file_get_uri(file.get()));
    {
        TErrorSlot error;
        TGBus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        // ShowItems gets the URI list and an empty startup id; a missing bus, a missing service or
        // a failed call falls through to opening the parent folder instead.
        if (bus != nullptr && uri != nullptr) {
            const char* uris[] = {uri.get(), nullptr};
            TErrorSlot callError;
            TGVariant reply(g_dbus_connection_call_sync(
                bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &callError));
            if (reply != nullptr) return true;
        }
    }
    TGFile parent(g_file_get_parent(file.get()));
    if (parent == nullptr) return false;
    const TGString parentUri(g_file_get_uri(parent.get()));
    return parentUri != nullptr && LaunchDefaultForUri(parentUri.get());
}

bool ShellDeleteTree(const TString& dirPath) {
    const std::string native = NativePath(dirPath);
    if (native.empty()) return false;
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0) return false;
    // lstat means a link to a folder is unlinked itself, and its target is left alone.
    if (!S_ISDIR(st.st_mode)) return ::unlink(native.c_str()) == 0;
    bool ok;
    {
        TFd dir(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ok = dir.Get() >= 0 && RemoveFolderContents(dir.Get());
    }
    // rmdir is tried even if emptying failed; success needs both.
    return ::rmdir(native.c_str()) == 0 && ok;
}

// These have nothing to do on this platform; ResolveShortcut always returns an empty string.
void ShellNotifyAssociationsChanged() {}

TString ResolveShortcut(const TString&) { return TString(); }

void PressKey(std::int32_t) {}

void TerminateApplication() {
    if (GApplication* application = g_application_get_default()) g_application_quit(application);
}

bool AllowOwnerExecute(const TString& path) {
    TFd fd(::open(NativePath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Keeps the existing mode bits and adds owner execute; with O_NOFOLLOW, a link path fails to
    // open instead of changing its target.
    return ::fchmod(fd.Get(), (st.st_mode & 07777) | S_IXUSR) == 0;
}

bool MoveOntoReportsExisting(const TString&) { return false; }

bool IsRejectedName(const TString& name) {
    if (name.find(u'\0') != TString::npos) return true;
    struct stat st {};
    // Apart from an embedded NUL, a name is rejected only when lstat reports ENAMETOOLONG, so a
    // name that simply does not exist passes.
    return ::lstat(NativePath(name).c_str(), &st) != 0 && errno == ENAMETOOLONG;
}

}  // namespace vt::os
