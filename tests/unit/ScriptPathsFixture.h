// The places a path from a page script can lead to: the current folder, the
// executable's folder, some other folder and a package, all below one
// temporary folder. For the fixture's life the process's current folder is
// the first of them, and the system's temporary folder is a private one
// (so that every temporary file made during a test can be seen).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "PackageFixture.h"
#include "TempDir.h"
#include "os/File.h"

namespace vt::test {

// Sets an environment variable for one scope, the process environment
// included (the temporary folder is read from it).
class TScopedEnv {
public:
    TScopedEnv(const char* name, const TString& value) : FName(name) {
#ifdef _WIN32
        if (const wchar_t* old = ::_wgetenv(WideName().c_str())) FOld = std::wstring(old);
        ::_wputenv_s(WideName().c_str(), std::wstring(value.begin(), value.end()).c_str());
#else
        if (const char* old = std::getenv(name)) FOld = std::string(old);
        ::setenv(name, Utf16ToUtf8(value).c_str(), 1);
#endif
    }
    ~TScopedEnv() {
#ifdef _WIN32
        ::_wputenv_s(WideName().c_str(), FOld ? FOld->c_str() : L"");
#else
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
#endif
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* FName;
#ifdef _WIN32
    std::wstring WideName() const { return std::wstring(FName, FName + std::char_traits<char>::length(FName)); }
    std::optional<std::wstring> FOld;
#else
    std::optional<std::string> FOld;
#endif
};

// Makes dir the current folder for one scope.
class TScopedCurrentDir {
public:
    explicit TScopedCurrentDir(const TString& dir) : FOld(std::filesystem::current_path()) {
        std::filesystem::current_path(TTempDir::ToPath(dir));
    }
    ~TScopedCurrentDir() {
        std::error_code ec;
        std::filesystem::current_path(FOld, ec);
    }
    TScopedCurrentDir(const TScopedCurrentDir&) = delete;
    TScopedCurrentDir& operator=(const TScopedCurrentDir&) = delete;

private:
    std::filesystem::path FOld;
};

inline TBytes BytesOf(std::string_view text) { return TBytes(text.begin(), text.end()); }

class TScriptWorld {
public:
    explicit TScriptWorld(const std::vector<TPackageEntry>& entries)
        : FFolders(MakeFolders(FPackage.Dir())),
          FCurrentDir(FFolders.Cwd),
          FSite(&FPackage.Open(entries)),
          FTempEnv(TempVariable(), FFolders.Tmp) {}

    TExeHtmlSite& Site() { return *FSite; }
    TPackageFixture& Package() { return FPackage; }
    TTemporalFiles& Registry() { return *FPackage.Registry(); }

    // Each folder with its trailing delimiter.
    TString Cwd() const { return FFolders.Cwd + os::PathDelim; }
    TString Exe() const { return FFolders.Exe + os::PathDelim; }
    TString Other() const { return FFolders.Other + os::PathDelim; }
    TString Tmp() const { return FFolders.Tmp + os::PathDelim; }

    // pattern with "<cwd>", "<exe>", "<other>" and "<tmp>" replaced by those
    // folders (delimiter included) and every "|" by the platform delimiter.
    TString Expand(TStringView pattern) const {
        const std::pair<TStringView, TString> places[] = {
            {u"<cwd>", Cwd()}, {u"<exe>", Exe()}, {u"<other>", Other()}, {u"<tmp>", Tmp()}};
        TString out;
        for (std::size_t i = 0; i < pattern.size();) {
            bool replaced = false;
            for (const auto& [name, folder] : places) {
                if (pattern.substr(i, name.size()) == name) {
                    out += folder;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced) continue;
            out.push_back(pattern[i] == u'|' ? os::PathDelim : pattern[i]);
            ++i;
        }
        return out;
    }

    // Creates a file (a pattern as Expand takes it) with bytes, and the
    // folders above it.
    void File(TStringView pattern, const TBytes& bytes) const {
        const TString path = Expand(pattern);
        std::filesystem::create_directories(TTempDir::ToPath(path).parent_path());
        TTempDir::Write(path, bytes);
    }
    void Folder(TStringView pattern) const { std::filesystem::create_directories(TTempDir::ToPath(Expand(pattern))); }

    // Names of everything in the private temporary folder.
    std::vector<TString> TempNames() const {
        std::vector<TString> names;
        for (const os::TDirEntry& entry : os::ListDirectory(FFolders.Tmp)) names.push_back(entry.Name);
        return names;
    }

private:
    struct TFolders {
        TString Cwd, Exe, Other, Tmp;
    };
    static TFolders MakeFolders(TTempDir& dir) {
        TFolders folders{dir.Path(u"cwd"), dir.Path(u"exe"), dir.Path(u"other"), dir.Path(u"tmp")};
        for (const TString* folder : {&folders.Cwd, &folders.Exe, &folders.Other, &folders.Tmp})
            std::filesystem::create_directories(TTempDir::ToPath(*folder));
        return folders;
    }
    static const char* TempVariable() {
#ifdef _WIN32
        return "TMP";
#else
        return "TMPDIR";
#endif
    }

    // The package is opened before the temporary folder moves, so that the
    // private one holds only what the test itself makes.
    TPackageFixture FPackage;
    TFolders FFolders;
    TScopedCurrentDir FCurrentDir;
    TExeHtmlSite* FSite;
    TScopedEnv FTempEnv;
};

}  // namespace vt::test
