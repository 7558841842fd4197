// The host's operations that hand files to programs for page scripts: open a
// file with its associated program, or start a given program with a file.
// Files that exist only in the package are copied to temporary files first.
#pragma once

#include "core/package/ExeHtmlSite.h"
#include "core/services/FileOperations.h"
#include "core/text/Types.h"

namespace vt {

// The two shell requests the opener makes; the default goes to TSysUtils,
// tests substitute their own.
class IShellLauncher {
public:
    virtual ~IShellLauncher() = default;
    virtual bool ShellOpen(const TString& path) = 0;
    virtual bool ShellExec(const TString& path, const TString& arguments) = 0;
};

// TSysUtils::ShellOpen and TSysUtils::ShellExec.
IShellLauncher& DefaultShellLauncher();

class TFileOpener {
public:
    // site and launcher must outlive this object; exeDir ends with its path
    // delimiter.
    TFileOpener(TExeHtmlSite& site, TString appRootDir, TString exeDir,
                IShellLauncher& launcher = DefaultShellLauncher());

    // Opens the file or folder found as given or below the executable folder,
    // else a temporary copy of the packaged entry. True when something was
    // handed to the shell, whatever the shell made of it.
    bool OpenFile(const TString& filePath);
    // Starts the program found as given or below the executable folder with
    // the file's path (as given or below the executable folder) as its whole
    // parameter text. When the program is not on disk, the file and then the
    // program are copied out of the package, and the program's copy is
    // started with the file's copy (or no parameter text). True when the
    // program was started or any copy was made.
    bool OpenFileWith(const TString& execPath, const TString& filePath);

    // The extension of a packaged name: from the last "." of its last
    // component to the end, dot included; empty when that component has no
    // dot.
    static TString EntryExtension(const TString& entryName);

private:
    // Copies the entry to a new file in the temporary folder named by ten
    // random letters and the entry's extension, created exclusively (a name
    // that exists already is never written through; another is drawn), and
    // registers it for deletion at exit. Returns the copy's path, or the
    // empty text when no file exists there afterwards. Raises EFCreateError
    // when no file can be created.
    TString MakeTemporaryCopy(const TString& entryName, bool executable);

    TExeHtmlSite& FSite;
    TScriptPaths FPaths;
    IShellLauncher& FLauncher;
};

}  // namespace vt
