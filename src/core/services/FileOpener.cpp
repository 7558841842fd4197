#include "core/services/FileOpener.h"

#include <memory>
#include <utility>

#include "core/io/Stream.h"
#include "core/package/TemporalFiles.h"
#include "core/services/SysUtils.h"
#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/Shell.h"

namespace vt {

namespace {

class TSysShellLauncher final : public IShellLauncher {
public:
    bool ShellOpen(const TString& path) override { return TSysUtils::ShellOpen(path); }
    bool ShellExec(const TString& path, const TString& arguments) override {
        return TSysUtils::ShellExec(path, arguments);
    }
};

bool FileOrFolderExists(const TString& path) { return os::FileExists(path) || os::DirectoryExists(path); }

// Draws names until one can be created exclusively. A taken name (a file, a
// folder, a link, even a dangling one) fails creation and earns another draw;
// a folder that refuses every name fails all attempts and the last error
// propagates.
std::unique_ptr<os::TFileStream> CreateFreshFile(const TString& extension, TString& name) {
    constexpr int MaxAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        name = TSysUtils::GetTemporalDir() + TStrUtils::RandomString(10) + extension;
        try {
            return os::CreateExclusive(name);
        } catch (const EFCreateError&) {
            if (attempt >= MaxAttempts) throw;
        }
    }
}

}  // namespace

IShellLauncher& DefaultShellLauncher() {
    static TSysShellLauncher launcher;
    return launcher;
}

TFileOpener::TFileOpener(TExeHtmlSite& site, TString appRootDir, TString exeDir, IShellLauncher& launcher)
    : FSite(site), FPaths(std::move(appRootDir), std::move(exeDir)), FLauncher(launcher) {}

TString TFileOpener::EntryExtension(const TString& entryName) {
    // A dot in a folder's name is no extension of the file: the copy's name
    // must stay one plain name inside the temporary folder.
    const std::size_t cut = entryName.find_last_of(u"./\\:");
    return (cut != TString::npos && entryName[cut] == u'.') ? entryName.substr(cut) : TString();
}

TString TFileOpener::MakeTemporaryCopy(const TString& entryName, bool executable) {
    TString name;
    {
        std::unique_ptr<os::TFileStream> file = CreateFreshFile(EntryExtension(entryName), name);
        TMemoryStream content;
        FSite.ZipFile().ExtractToStream(entryName, content);
        if (!content.Bytes().empty())
            file->WriteBuffer(content.Memory(), static_cast<std::int64_t>(content.Bytes().size()));
    }
    if (!os::FileExists(name)) return TString();
    // A program copy must be startable where permissions decide that (Linux).
    if (executable) os::AllowOwnerExecute(name);
    if (TemporalFiles != nullptr) TemporalFiles->Add(name);
    return name;
}

bool TFileOpener::OpenFile(const TString& filePath) {
    const TString candidate = FileOrFolderExists(filePath) ? filePath : FPaths.ExeFolderPath(filePath);
    if (FileOrFolderExists(candidate)) {
        FLauncher.ShellOpen(candidate);
        return true;
    }
    const TString entry = FPaths.PackageEntryName(filePath);
    if (FSite.ZipFile().FindFile(entry) < 0) return false;
    const TString copy = MakeTemporaryCopy(entry, false);
    if (copy.empty()) return false;
    FLauncher.ShellOpen(copy);
    return true;
}

bool TFileOpener::OpenFileWith(const TString& execPath, const TString& filePath) {
    const TString program = os::FileExists(execPath) ? execPath : FPaths.ExeFolderPath(execPath);
    const TString file = os::FileExists(filePath) ? filePath : FPaths.ExeFolderPath(filePath);
    if (os::FileExists(program)) {
        FLauncher.ShellExec(program, file);
        return true;
    }

    bool result = false;
    TString fileCopy;
    const TString fileEntry = FPaths.PackageEntryName(filePath);
    if (FSite.ZipFile().FindFile(fileEntry) >= 0) {
        fileCopy = MakeTemporaryCopy(fileEntry, false);
        if (!fileCopy.empty()) result = true;
    }
    const TString programEntry = FPaths.PackageEntryName(execPath);
    if (FSite.ZipFile().FindFile(programEntry) >= 0) {
        const TString programCopy = MakeTemporaryCopy(programEntry, true);
        if (!programCopy.empty()) {
            result = true;
            FLauncher.ShellExec(programCopy, fileCopy);
        }
    }
    return result;
}

}  // namespace vt
