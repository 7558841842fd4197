// Stateless operating-system helpers over the os/ layer.
#pragma once

#include <cstdint>

#include "core/io/Stream.h"
#include "core/text/Types.h"

namespace vt {

class TSysUtils {
public:
    // Sound: the whole content of stream played in place of any current
    // sound, once or looping; and stopping whatever this process plays.
    static bool PlaySoundFromStream(TMemoryStream& stream, bool loop);
    static bool StopCurrentSound();

    // The temporary folder with a trailing path delimiter.
    static TString GetTemporalDir();
    // Full paths of the folders (when includeDirs) then the files directly
    // inside rootDir, in file-system order; fileList is emptied first.
    static void GetDirectoryFiles(const TString& rootDir, bool includeDirs, TArrayStrings& fileList);
    // path + delimiter + "..", made absolute, with a trailing delimiter.
    static TString GetParentDirPath(const TString& path);
    // Size of the first entry matching filePath (folders give 0), or -1.
    static std::int64_t GetSizeOfFile(const TString& filePath);
    // Removes a leading UTF-8 byte-order mark from the file in place.
    static void RemoveUTFBoomFromFile(const TString& filePath);
    // As TStrUtils::FormatByteSize with the user's decimal separator.
    static TString FormatByteSize(std::int64_t bytes);

    // Shell requests (see os/Shell.h for each platform's form); true when the
    // request was accepted. The shell may show its own messages.
    static bool ShellOpen(const TString& path);
    // arguments is the parameter text of the started program, unchanged.
    static bool ShellExec(const TString& path, const TString& arguments);
    // The file manager on the folder that holds path, path selected.
    static bool ShellExplore(const TString& path);
    // Deletes dirPath and everything below it for good, asking nothing; true
    // on success. Linux never follows a symbolic link out of the folder.
    static bool DeleteDirectory(const TString& dirPath);

    // The computer's name, or the empty text.
    static TString GetComputerNetName();
    // The name of the user the process runs as, or "Unknown".
    static TString GetUserFromWindows();
    // Special folders with a trailing path delimiter; a lookup that fails
    // gives the lone delimiter.
    static TString GetUserDocumentsDirPath();
    static TString GetUserDesktopDirPath();
    static TString GetUserAppDataDirPath();
    static TString GetProgramFilesDirPath();

    // False when the system rejects fileName or one of the folder paths
    // above it (each ancestor is probed as a whole and by its last component).
    static bool IsValidFilePath(const TString& fileName);
    // Target path of a shortcut file; the empty text when it cannot be read
    // (always on Linux, which has no shell links).
    static TString GetLnkFilePath(const TString& lnkFilePath);

    // Tells the shell that file associations changed (Linux: nothing).
    static void RefreshSystemIcons();
    // Opens the program's own executable (no parameters), then ends the
    // application's message loop.
    static void RestartApplication();
    // A synthetic press and release of a virtual key (Linux: nothing).
    static void PressKey(std::int32_t vKey);
};

}  // namespace vt
