// The host's file operations for page scripts: reading (with fall-backs to
// the executable's folder and to the package), testing, writing, removing and
// creating files and folders.
#pragma once

#include "core/package/ExeHtmlSite.h"
#include "core/text/Types.h"

namespace vt {

// How a path that a page passes is tried beyond itself.
class TScriptPaths {
public:
    // exeDir ends with its path delimiter; appRootDir is the package's root
    // folder name (empty when not configured).
    TScriptPaths(TString appRootDir, TString exeDir);

    // exeDir followed by path without its leading and trailing "/"; no
    // delimiter is added or converted.
    TString ExeFolderPath(const TString& path) const;
    // The root folder, "/", then path without its leading and trailing "/".
    // Backslashes stay as they are, so they never match a packaged name.
    TString PackageEntryName(const TString& path) const;

    const TString& AppRootDir() const { return FAppRootDir; }
    const TString& ExeDir() const { return FExeDir; }

private:
    TString FAppRootDir;
    TString FExeDir;
};

class TFileOperations {
public:
    // site must outlive this object.
    TFileOperations(TExeHtmlSite& site, TString appRootDir, TString exeDir);

    // The text of the file found as given, else below the executable folder,
    // else the packaged entry; strict UTF-8 (a byte-order mark is kept as
    // U+FEFF). Empty when found nowhere or not valid UTF-8. A disk file that
    // cannot be opened raises EFOpenError.
    TString ReadFile(const TString& filePath) const;
    // A file as given or below the executable folder; the package is not
    // consulted.
    bool DoFileExists(const TString& filePath) const;
    // Writes a UTF-8 byte-order mark and every line of contents ended by CR
    // LF (CR LF, CR and LF end lines; a NUL ends the text). The target is
    // filePath when its folder part names an existing folder, else below the
    // executable folder. Missing folders are not created; EFCreateError when
    // the target cannot be created.
    void WriteFile(const TString& filePath, const TString& contents) const;
    // Deletes the file, or the folder with everything in it, named as given.
    bool RemoveFile(const TString& filePath) const;
    // Creates dirPath and the missing folders above it; raises
    // "Unable to create directory" for an empty path (also reached through a
    // relative path whose first level is missing).
    bool CreateDir(const TString& dirPath) const;
    // A folder as given (links followed).
    bool DirExists(const TString& dirPath) const;

private:
    TExeHtmlSite& FSite;
    TScriptPaths FPaths;
};

}  // namespace vt
