// Folder deletion, program start, file-name checks, shortcuts and the
// machine's names and folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ScriptPathsFixture.h"
#include "TempDir.h"
#include "core/services/SysUtils.h"
#include "core/services/SystemInfo.h"
#include "os/File.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#undef DeleteFile
#else
#include <unistd.h>
#endif

using namespace vt;
using namespace vt::test;

namespace {

// A one-character string of os::PathDelim, used to join path parts in the tests below.
const TString Delim(1, os::PathDelim);

// True for a file or a folder, so a deleted path counts as gone only when neither remains.
bool Exists(const TString& path) { return os::FileExists(path) || os::DirectoryExists(path); }

// On Windows only a drive letter, a colon and a backslash count, so "C:\x" passes while "C:x" and
// "\\server\share" do not; elsewhere a leading slash is enough.
bool IsAbsolute(const TString& path) {
#ifdef _WIN32
    return path.size() >= 3 && path[1] == u':' && path[2] == u'\\';
#else
    return !path.empty() && path[0] == u'/';
#endif
}

#ifndef _WIN32
// Waits for a file that a started program renames into place once written
// completely. The bound only keeps a broken run from hanging.
bool WaitForFile(const TString& path) {
    // 3000 tries of 10 ms each put the bound at about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (os::FileExists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string ReadText(const TString& path) {
    const TBytes bytes = TTempDir::Read(path);
    return std::string(bytes.begin(), bytes.end());
}

// The login name of uid as /etc/passwd lists it; empty when it is not there.
std::string PasswdName(uid_t uid) {
    std::ifstream passwd("/etc/passwd");
    std::string line;
    while (std::getline(passwd, line)) {
        std::istringstream fields(line);
        std::string name, password, id;
        if (std::getline(fields, name, ':') && std::getline(fields, password, ':') && std::getline(fields, id, ':') &&
            id == std::to_string(uid))
            return name;
    }
    return std::string();
}
#endif

}  // namespace

// The file beside the tree must survive, which shows the deletion stops at the given folder.
TEST(SysUtilsDeleteDirectory, RemovesTheFolderWithEverythingBelowIt) {
    TTempDir dir;
    const TString root = dir.Path(u"tree");
    std::filesystem::create_directories(TTempDir::ToPath(root + Delim + u"sub" + Delim + u"deeper"));
    TTempDir::Write(root + Delim + u"a.txt", BytesOf("a"));
    TTempDir::Write(root + Delim + u"sub" + Delim + u"deeper" + Delim + u"b.txt", BytesOf("b"));
    TTempDir::Write(dir.Path(u"beside.txt"), BytesOf("beside"));

    EXPECT_TRUE(TSysUtils::DeleteDirectory(root));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(os::FileExists(dir.Path(u"beside.txt")));
}

#ifndef _WIN32
// The tree holds a link to an outside folder, a link to an outside file and a dangling link; after
// deletion the tree is gone while the outside folder and file keep their contents.
TEST(SysUtilsDeleteDirectory, NeverFollowsALinkOutOfTheFolder) {
    TTempDir dir;
    const TString outside = dir.Path(u"outside");
    const TString tree = dir.Path(u"tree");
    std::filesystem::create_directories(TTempDir::ToPath(outside + Delim + u"kept"));
    TTempDir::Write(outside + Delim + u"precious.txt", BytesOf("keep me"));
    std::filesystem::create_directories(TTempDir::ToPath(tree + Delim + u"sub"));
    std::filesystem::create_directory_symlink(TTempDir::ToPath(outside), TTempDir::ToPath(tree + Delim + u"to-folder"));
    std::filesystem::create_symlink(TTempDir::ToPath(outside + Delim + u"precious.txt"),
                                    TTempDir::ToPath(tree + Delim + u"sub" + Delim + u"to-file"));
    std::filesystem::create_symlink(TTempDir::ToPath(dir.Path(u"dangling")),
                                    TTempDir::ToPath(tree + Delim + u"dangling"));

    EXPECT_TRUE(TSysUtils::DeleteDirectory(tree));
    // symlink_status does not follow links, so even a leftover link at the tree's path would count
    // as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(TTempDir::ToPath(tree))));
    EXPECT_TRUE(os::DirectoryExists(outside + Delim + u"kept"));
    EXPECT_EQ(TTempDir::Read(outside + Delim + u"precious.txt"), BytesOf("keep me"));
}

// Deleting through a link to a folder removes the link itself while the target and its file stay.
TEST(SysUtilsDeleteDirectory, ALinkToAFolderLosesTheLinkOnly) {
    TTempDir dir;
    const TString target = dir.Path(u"target");
    const TString link = dir.Path(u"link");
    std::filesystem::create_directories(TTempDir::ToPath(target));
    TTempDir::Write(target + Delim + u"inside.txt", BytesOf("inside"));
    std::filesystem::create_directory_symlink(TTempDir::ToPath(target), TTempDir::ToPath(link));

    EXPECT_TRUE(TSysUtils::DeleteDirectory(link));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(TTempDir::ToPath(link))));
    EXPECT_TRUE(os::FileExists(target + Delim + u"inside.txt"));
}

TEST(SysUtilsDeleteDirectory, AMissingFolderGivesFalse) {
    TTempDir dir;
    EXPECT_FALSE(TSysUtils::DeleteDirectory(dir.Path(u"missing")));
    // An empty path gives false just as a missing folder does.
    EXPECT_FALSE(TSysUtils::DeleteDirectory(u""));
}

TEST(SysUtilsShellExec, StartsTheProgramWithArgumentsSplitWithoutAShell) {
    TTempDir dir;
    // The program writes its arguments in brackets, then renames the result
    // into place so that it is only seen complete.
    const TString script = u"-c 'printf \"[%s]\" \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0\"'";
    // Runs the same check once with a full path and once with a bare name found on the search
    // path.
    const struct {
        const char* Name;
        TString Program;
    } programs[] = {{"full path", u"/bin/sh"}, {"name found on the search path", u"sh"}};
    int round = 0;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.Name);
        // The round counter gives each program its own output file, so a file left from the first
        // round cannot satisfy the second wait.
        const TString out = dir.Path(u"out" + Utf8ToUtf16(std::to_string(++round)));
        const TString pwned = dir.Path(u"pwned");
        // sh takes the output path as $0 and the rest as "$@". 'a b' and "c d" each stay one
        // argument, x;touch stays one word, and '$(id)' stays literal, giving "[a b][c
        // d][x;touch][path][$(id)]"; the file named after touch must never be created.
        const TString arguments = script + u" '" + out + u"' 'a b' \"c d\" x;touch " + pwned + u" '$(id)'";
        ASSERT_TRUE(TSysUtils::ShellExec(p.Program, arguments));
        ASSERT_TRUE(WaitForFile(out));
        EXPECT_EQ(ReadText(out), "[a b][c d][x;touch][" + Utf16ToUtf8(pwned) + "][$(id)]");
        EXPECT_FALSE(Exists(pwned));
    }
}

TEST(SysUtilsShellExec, RefusesParameterTextThatCannotBeSplitAndMissingPrograms) {
    TTempDir dir;
    // The single quote is never closed, so the text cannot be split and nothing runs.
    EXPECT_FALSE(TSysUtils::ShellExec(u"/bin/sh", u"-c 'touch " + dir.Path(u"never")));
    EXPECT_FALSE(TSysUtils::ShellExec(dir.Path(u"no-such-program"), u""));
    EXPECT_FALSE(TSysUtils::ShellOpen(dir.Path(u"no-such-file")));
    // The folder stays empty, showing that none of the three refused calls created a file.
    EXPECT_TRUE(os::ListDirectory(dir.Root()).empty());
}

TEST(SysUtilsShellOpen, StartsAnExecutableFileWithoutArguments) {
    TTempDir dir;
    const TString out = dir.Path(u"out");
    const TString script = dir.Path(u"run.sh");
    // The script writes its argument count ($#) and renames the result into place, as WaitForFile
    // needs.
    const std::string body = "#!/bin/sh\nprintf '%s' \"$#\" > '" + Utf16ToUtf8(out) + ".part' && mv '" +
                             Utf16ToUtf8(out) + ".part' '" + Utf16ToUtf8(out) + "'\n";
    TTempDir::Write(script, BytesOf(body));
    // Setting owner_all replaces the file's permissions and makes it executable by its owner.
    std::filesystem::permissions(TTempDir::ToPath(script), std::filesystem::perms::owner_all);

    ASSERT_TRUE(TSysUtils::ShellOpen(script));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadText(out), "0");

    // Removes the first result so the next wait sees only the new one.
    std::filesystem::remove(TTempDir::ToPath(out));
    // The quoted 'two three' stays one argument, so the script reports 2.
    ASSERT_TRUE(TSysUtils::ShellExec(script, u"one 'two three'"));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadText(out), "2");
}
#endif

TEST(SysUtilsIsValidFilePath, RejectsNamesTheFileSystemRefuses) {
    // 300 units is longer than the usual 255-byte limit for one name; maybe_unused because only
    // the non-Windows cases use it.
    [[maybe_unused]] const TString longName(300, u'n');
    const struct {
        const char* Name;
        TString Path;
        bool Expected;
    } cases[] = {
#ifdef _WIN32
        {"absolute path", u"C:\\some folder\\file.txt", true},
        {"relative path", u"sub\\file.txt", true},
        {"slashes", u"C:/some/file.txt", true},
        {"question mark in the name", u"C:\\folder\\fi?le.txt", false},
        {"star in a folder", u"C:\\fol*der\\file.txt", false},
        {"angle bracket", u"a<b.txt", false},
        {"bar after a slash", u"C:/folder/a|b", false},
#else
        {"absolute path", u"/some folder/file.txt", true},
        {"relative path", u"sub/file.txt", true},
        {"backslash is an ordinary character", u"a\\b?*<>|.txt", true},
        {"NUL in the name", TString(u"a\0b", 3), false},
        {"a component longer than the file system allows", u"sub/" + longName + u"/file.txt", false},
        {"a last component longer than the file system allows", longName, false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TSysUtils::IsValidFilePath(c.Path), c.Expected);
    }
}

TEST(SysUtilsShortcut, ResolvesTheTargetOrGivesTheEmptyText) {
    TTempDir dir;
    const TString target = dir.Path(u"target.txt");
    TTempDir::Write(target, BytesOf("t"));
    const TString lnk = dir.Path(u"target.lnk");
#ifdef _WIN32
    // On Windows a real shell link is saved through COM; the inner scope releases both interfaces
    // before CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        IShellLinkW* link = nullptr;
        ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                 reinterpret_cast<void**>(&link))));
        link->SetPath(reinterpret_cast<const wchar_t*>(target.c_str()));
        IPersistFile* file = nullptr;
        ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        EXPECT_TRUE(SUCCEEDED(file->Save(reinterpret_cast<const wchar_t*>(lnk.c_str()), TRUE)));
        file->Release();
        link->Release();
    }
    ::CoUninitialize();
    // SameText is used for the comparison rather than exact equality of the two paths.
    EXPECT_TRUE(SameText(TSysUtils::GetLnkFilePath(lnk), target));
#else
    // No shell links here: even a file with the name of one gives nothing.
    TTempDir::Write(lnk, BytesOf("L"));
    EXPECT_EQ(TSysUtils::GetLnkFilePath(lnk), u"");
#endif
    // A file that is not a link and a missing link both give the empty text.
    EXPECT_EQ(TSysUtils::GetLnkFilePath(target), u"");
    EXPECT_EQ(TSysUtils::GetLnkFilePath(dir.Path(u"missing.lnk")), u"");
}

TEST(SystemInfo, ComputerAndUserNamesAreTheSystemsOwn) {
    const TString computer = TSystemInfo::GetPCName();
    const TString user = TSystemInfo::GetPCUserName();
    // The two services must agree on both names.
    EXPECT_EQ(computer, TSysUtils::GetComputerNetName());
    EXPECT_EQ(user, TSysUtils::GetUserFromWindows());
    ASSERT_FALSE(computer.empty());
    ASSERT_FALSE(user.empty());
    // A length that counted a terminating NUL would leave one inside the text.
    EXPECT_EQ(computer.find(u'\0'), TString::npos);
    EXPECT_EQ(user.find(u'\0'), TString::npos);
#ifdef _WIN32
    // The names Windows also hands to every process's environment.
    const wchar_t* computerEnv = ::_wgetenv(L"COMPUTERNAME");
    const wchar_t* userEnv = ::_wgetenv(L"USERNAME");
    ASSERT_NE(computerEnv, nullptr);
    ASSERT_NE(userEnv, nullptr);
    EXPECT_TRUE(SameText(computer, TString(computerEnv, computerEnv + std::wcslen(computerEnv))));
    EXPECT_TRUE(SameText(user, TString(userEnv, userEnv + std::wcslen(userEnv))));
#else
    // Checked only when the kernel's host name can be read.
    std::ifstream hostFile("/proc/sys/kernel/hostname");
    std::string host;
    if (std::getline(hostFile, host)) {
        EXPECT_EQ(Utf16ToUtf8(computer), host);
    }
    // Uses the effective uid and skips the check for a user missing from /etc/passwd.
    const std::string passwdName = PasswdName(::geteuid());
    if (!passwdName.empty()) {
        EXPECT_EQ(Utf16ToUtf8(user), passwdName);
    }
#endif
}

// Each special folder must be absolute and end with exactly one delimiter: "/home/u/Documents/"
// passes, while "/home/u/Documents" and "/home/u//" fail.
TEST(SystemInfo, SpecialFoldersAreAbsoluteAndEndWithOneDelimiter) {
    const struct {
        const char* Name;
        TString Path;
    } cases[] = {
        {"documents (host operation)", TSystemInfo::GetUserDocsDir()},
        {"documents", TSysUtils::GetUserDocumentsDirPath()},
        {"desktop", TSysUtils::GetUserDesktopDirPath()},
        {"application data", TSysUtils::GetUserAppDataDirPath()},
        {"program files", TSysUtils::GetProgramFilesDirPath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_TRUE(IsAbsolute(c.Path));
        // At least two characters, so the index size() - 2 below is valid.
        ASSERT_GE(c.Path.size(), 2u);
        EXPECT_EQ(c.Path.back(), os::PathDelim);
        EXPECT_NE(c.Path[c.Path.size() - 2], os::PathDelim);
#ifdef _WIN32
        // Only on Windows must every folder also exist.
        EXPECT_TRUE(os::DirectoryExists(c.Path));
#endif
    }
}
