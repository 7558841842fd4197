#include "core/package/ExeHtmlSite.h"

#include "BuildConfig.h"
#include "core/io/Stream.h"
#include "core/package/ExeUtils.h"
#include "core/package/TemporalFiles.h"
#include "core/services/SysUtils.h"
#include "core/text/StrUtils.h"

namespace vt {

TExeHtmlSite* ExeHtmlSite = nullptr;

const std::string& PackagePassword() {
    static const std::string password = VT_PACKAGE_PASSWORD_TEXT;
    return password;
}

TExeHtmlSite::TExeHtmlSite() { Build(nullptr); }

TExeHtmlSite::TExeHtmlSite(const TString& exePath) { Build(&exePath); }

TExeHtmlSite::~TExeHtmlSite() {
    FIniFile.reset();
    FZipFile.reset();  // closes the archive copy before the registry deletes it
}

void TExeHtmlSite::Build(const TString* exePath) {
    FZipFile = std::make_unique<zip::TZipReader>();
    FArchivePath = TSysUtils::GetTemporalDir() + TStrUtils::RandomString(10);
    // Registered before the copy exists, so it is deleted at exit even when a
    // later step fails.
    if (TemporalFiles != nullptr) TemporalFiles->Add(FArchivePath);
    FZipFile->SetPassword(PackagePassword());
    FIniFile = std::make_unique<TMemIniFile>();

    {
        TExeUtils exeUtils;
        if (exePath != nullptr)
            exeUtils.ExtractZipFromFile(*exePath, FArchivePath);
        else
            exeUtils.ExtractZipFromExe(FArchivePath);
    }

    FZipFile->Open(FArchivePath);

    TMemoryStream config;
    FZipFile->ExtractToStream(ConfigEntryName, config);
    FIniFile->SetStrings(DecodeTextLines(config.Bytes()));
}

}  // namespace vt
