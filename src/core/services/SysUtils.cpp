/*
 * Implements TSysUtils as thin calls into the os layer, adding only path shaping and small
 * fallbacks. Each method that returns a folder passes it through IncludeTrailingDelimiter, so
 * callers can append a file name directly. GetDirectoryFiles and IsValidFilePath build or cut
 * paths with the platform delimiter. Sound calls go to TSoundUtils and shell calls go to the os
 * layer. No state is kept between calls.
 */
#include "core/services/SysUtils.h"

#include "core/services/Sound.h"

#include "core/io/Stream.h"
#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/Shell.h"
#include "os/System.h"
#include "os/SystemInfo.h"

namespace vt {

namespace {

// Appends os::PathDelim unless the text already ends with it. "C:\Temp" becomes "C:\Temp\", a path
// that already ends with the delimiter comes back as given, and empty input becomes the lone
// delimiter.
TString IncludeTrailingDelimiter(TString path) {
    if (path.empty() || path.back() != os::PathDelim) path.push_back(os::PathDelim);
    return path;
}

// Whether a name can follow dir without a delimiter between them: dir ends
// with one, or (Windows) with a drive colon.
bool EndsAsFolderPrefix(const TString& dir) {
    if (dir.empty()) return false;
    return dir.back() == os::PathDelim || (os::PathDelim == u'\\' && dir.back() == u':');
}

}  // namespace

TString TSysUtils::GetTemporalDir() { return IncludeTrailingDelimiter(os::GetTempPath()); }

void TSysUtils::GetDirectoryFiles(const TString& rootDir, bool includeDirs, TArrayStrings& fileList) {
    // The list is cleared before the existence check, so a missing folder leaves an empty list
    // rather than the caller's old entries.
    fileList.clear();
    if (!os::DirectoryExists(rootDir)) return;
    const std::vector<os::TDirEntry> entries = os::ListDirectory(rootDir);
    // A root such as "C:" or "/data/" is used as is, while "/data" gets a delimiter, so "/data"
    // with entry "a.txt" gives "/data/a.txt".
    const TString prefix = EndsAsFolderPrefix(rootDir) ? rootDir : rootDir + os::PathDelim;
    // Two passes over the same listing put all folders ahead of all files, and each group keeps
    // the listing's order.
    if (includeDirs)
        for (const os::TDirEntry& entry : entries)
            if (entry.IsDirectory) fileList.push_back(prefix + entry.Name);
    for (const os::TDirEntry& entry : entries)
        if (!entry.IsDirectory) fileList.push_back(prefix + entry.Name);
}

TString TSysUtils::GetParentDirPath(const TString& path) {
    // The parent is reached by appending a delimiter and ".." and handing the result to
    // os::ExpandFileName; the trailing delimiter is added to the expanded result.
    return IncludeTrailingDelimiter(os::ExpandFileName(path + os::PathDelim + u".."));
}

std::int64_t TSysUtils::GetSizeOfFile(const TString& filePath) { return os::FindFirstSize(filePath); }

void TSysUtils::RemoveUTFBoomFromFile(const TString& filePath) {
    os::TFileStream file(filePath, os::TFileMode::OpenReadWrite);
    std::uint8_t mark[3];
    // This read leaves the stream at offset 3, which is where the content after the mark starts.
    file.ReadBuffer(mark, 3);
    // Only the exact sequence EF BB BF counts; any other start leaves the file untouched.
    if (mark[0] != 0xEF || mark[1] != 0xBB || mark[2] != 0xBF) return;
    // Everything after the mark moves down by three bytes: it is read, written back from offset 0,
    // and then the size is cut. A 10-byte file ends as 7 bytes holding its former bytes 3 to 9.
    const std::int64_t restSize = file.Size() - 3;
    TBytes rest(static_cast<std::size_t>(restSize));
    file.ReadBuffer(rest.data(), restSize);
    file.SetPosition(0);
    file.WriteBuffer(rest.data(), restSize);
    file.SetSize(restSize);
}

// Uses the user's decimal separator, where TStrUtils::FormatByteSize uses the system's; both share
// FormatByteSizeWith.
TString TSysUtils::FormatByteSize(std::int64_t bytes) { return FormatByteSizeWith(bytes, os::UserDecimalSeparator()); }

bool TSysUtils::ShellOpen(const TString& path) { return os::ShellOpen(path); }

bool TSysUtils::ShellExec(const TString& path, const TString& arguments) { return os::ShellExec(path, arguments); }

bool TSysUtils::ShellExplore(const TString& path) { return os::ShellExplore(path); }

bool TSysUtils::DeleteDirectory(const TString& dirPath) { return os::ShellDeleteTree(dirPath); }

TString TSysUtils::GetComputerNetName() {
    TString name;
    // A failed lookup gives the empty text, not whatever name might have been partly filled.
    return os::GetComputerName(name) ? name : TString();
}

TString TSysUtils::GetUserFromWindows() {
    TString name;
    // A failed lookup falls back to the fixed text "Unknown".
    return os::GetUserName(name) ? name : TString(u"Unknown");
}

TString TSysUtils::GetUserDocumentsDirPath() {
    return IncludeTrailingDelimiter(os::GetSpecialFolderPath(os::TSpecialFolder::Documents));
}

TString TSysUtils::GetUserDesktopDirPath() {
    return IncludeTrailingDelimiter(os::GetSpecialFolderPath(os::TSpecialFolder::Desktop));
}

TString TSysUtils::GetUserAppDataDirPath() {
    return IncludeTrailingDelimiter(os::GetSpecialFolderPath(os::TSpecialFolder::AppData));
}

TString TSysUtils::GetProgramFilesDirPath() {
    return IncludeTrailingDelimiter(os::GetSpecialFolderPath(os::TSpecialFolder::ProgramFiles));
}

bool TSysUtils::IsValidFilePath(const TString& fileName) {
    // Windows takes "/" as well as "\" between levels; Linux only "/".
    const TStringView delimiters = os::PathDelim == u'\\' ? TStringView(u"\\/") : TStringView(u"/");
    TString path = fileName;
    // Each pass probes the current prefix as a whole and then its last component, then drops that
    // component and its delimiter. "a/b/c" is checked as "a/b/c" and "c", then "a/b" and "b", then
    // "a" by both probes, and only then returns true.
    for (;;) {
        // The cut position is taken before the probes, so it serves both the last-component test
        // and the shortening.
        const std::size_t cut = path.find_last_of(delimiters);
        if (os::MoveOntoReportsExisting(path)) return false;
        if (os::IsRejectedName(cut == TString::npos ? path : path.substr(cut + 1))) return false;
        if (cut == TString::npos) return true;
        path.resize(cut);
    }
}

TString TSysUtils::GetLnkFilePath(const TString& lnkFilePath) { return os::ResolveShortcut(lnkFilePath); }

void TSysUtils::RefreshSystemIcons() { os::ShellNotifyAssociationsChanged(); }

void TSysUtils::RestartApplication() {
    // The new instance is started before this one is ended; in the other order the process would
    // stop before launching it. TerminateApplication runs even when ShellOpen returns false.
    ShellOpen(os::GetModuleFileName());
    os::TerminateApplication();
}

void TSysUtils::PressKey(std::int32_t vKey) { os::PressKey(vKey); }

bool TSysUtils::PlaySoundFromStream(TMemoryStream& stream, bool loop) {
    return TSoundUtils::PlaySoundFromStream(stream, loop);
}

bool TSysUtils::StopCurrentSound() { return TSoundUtils::StopCurrentSound(); }

}  // namespace vt
