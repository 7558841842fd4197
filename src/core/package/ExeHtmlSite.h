// The application site: the archive copied out of the executable, opened for
// the life of the process, and the configuration parsed from "vt-config".
#pragma once

#include <memory>

#include "core/package/IniFile.h"
#include "core/package/zip/ZipReader.h"
#include "core/text/Types.h"

namespace vt {

class TExeHtmlSite {
public:
    // Builds the site from the running executable.
    TExeHtmlSite();
    // Builds the site from the packaged file exePath (packer, tests).
    explicit TExeHtmlSite(const TString& exePath);
    ~TExeHtmlSite();
    TExeHtmlSite(const TExeHtmlSite&) = delete;
    TExeHtmlSite& operator=(const TExeHtmlSite&) = delete;

    zip::TZipReader& ZipFile() { return *FZipFile; }
    const zip::TZipReader& ZipFile() const { return *FZipFile; }
    const TMemIniFile& IniFile() const { return *FIniFile; }
    const TString& ArchiveCopyPath() const { return FArchivePath; }

private:
    void Build(const TString* exePath);

    std::unique_ptr<zip::TZipReader> FZipFile;
    std::unique_ptr<TMemIniFile> FIniFile;
    TString FArchivePath;
};

// The one site of the process; null outside the start-up/shutdown window.
extern TExeHtmlSite* ExeHtmlSite;

// The package password of this build.
const std::string& PackagePassword();

// Name of the configuration entry and its section.
inline constexpr char16_t ConfigEntryName[] = u"vt-config";
inline constexpr char16_t ConfigSection[] = u"Vantorel";

}  // namespace vt
