/*
 * Implements the script file operations on top of TScriptPaths: a disk path is tried as given,
 * then joined to the executable folder, and ReadFile alone falls back to the packaged entry read
 * through the site's zip file. Reading decodes strict UTF-8, writing encodes lines through
 * EncodeLines, and CreateDir builds missing folders recursively through ForceDirectories. The
 * paths object is the only state the operations share, and nothing is kept open between calls.
 */
#include "core/services/FileOperations.h"

#include <string>
#include <utility>

#include "core/io/Stream.h"
#include "core/services/SysUtils.h"
#include "core/text/StrUtils.h"
#include "os/File.h"

namespace vt {

namespace {

// The characters that end a folder part: the delimiter and, on Windows, the
// drive colon.
TStringView FolderDelimiters() { return os::PathDelim == u'\\' ? TStringView(u"\\:") : TStringView(u"/"); }

// Up to and including the last delimiter or drive colon.
TString ExtractFilePath(const TString& path) {
    // The delimiter stays in the result: C:\data\a.txt gives C:\data\, and a bare name with no
    // delimiter gives the empty text.
    const std::size_t cut = path.find_last_of(FolderDelimiters());
    return cut == TString::npos ? TString() : path.substr(0, cut + 1);
}

// Up to the last delimiter or drive colon; the delimiter itself stays only
// where it is the folder (first character, or after a colon or another
// delimiter): C:\data\a.txt -> C:\data, C:\a.txt -> C:\, C:a.txt -> C:.
TString ExtractFileDir(const TString& path) {
    const TStringView delimiters = FolderDelimiters();
    std::size_t cut = path.find_last_of(delimiters);
    if (cut == TString::npos) return TString();
    if (cut > 0 && path[cut] == os::PathDelim && delimiters.find(path[cut - 1]) == TStringView::npos) --cut;
    return path.substr(0, cut + 1);
}

// Trace C:\a\b: the parent is C:\a\, which is trimmed to C:\a, whose parent trims to C:, which is
// under three characters and counts as existing; C:\a and then C:\a\b are then created. The &&
// makes a failed parent stop creation below it.
bool ForceDirectories(TString dir) {
    if (dir.empty()) throw Exception(u"Unable to create directory");
    if (dir.back() == os::PathDelim) dir.pop_back();
    if (dir.size() < 3 || os::DirectoryExists(dir)) return true;
    const TString parent = ExtractFilePath(dir);
    // A name ending in a drive colon, such as abc:, is its own parent here, and this test ends the
    // recursion.
    if (parent == dir) return true;
    return ForceDirectories(parent) && os::CreateDir(dir);
}

// Invalid bytes give the empty text and not a partial decode. A byte-order mark is valid UTF-8 and
// decodes to U+FEFF.
TString DecodeStrictUtf8(const TBytes& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return IsValidUtf8(text) ? Utf8ToUtf16(text) : TString();
}

// The bytes written for contents: the byte-order mark, then each line with
// CR LF.
std::string EncodeLines(const TString& contents) {
    TStringView text(contents);
    if (const std::size_t nul = text.find(u'\0'); nul != TStringView::npos) text = text.substr(0, nul);
    std::string out = "\xEF\xBB\xBF";
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        out += Utf16ToUtf8(text.substr(start, i - start));
        out += "\r\n";
        // CR LF counts as one break and a lone CR or LF as one each, so "a\r\nb\nc" is written as
        // "a\r\nb\r\nc\r\n".
        i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
        start = i;
    }
    // After a final break, start equals the size, so "a\n" ends in one CR LF and not two. Empty
    // contents write only the byte-order mark.
    if (start < text.size()) {
        out += Utf16ToUtf8(text.substr(start));
        out += "\r\n";
    }
    return out;
}

}  // namespace

TScriptPaths::TScriptPaths(TString appRootDir, TString exeDir)
    : FAppRootDir(std::move(appRootDir)), FExeDir(std::move(exeDir)) {}

TString TScriptPaths::ExeFolderPath(const TString& path) const { return FExeDir + TStrUtils::RemoveSideSlashes(path); }

TString TScriptPaths::PackageEntryName(const TString& path) const {
    return FAppRootDir + u"/" + TStrUtils::RemoveSideSlashes(path);
}

TFileOperations::TFileOperations(TExeHtmlSite& site, TString appRootDir, TString exeDir)
    : FSite(site), FPaths(std::move(appRootDir), std::move(exeDir)) {}

TString TFileOperations::ReadFile(const TString& filePath) const {
    const TString candidate = os::FileExists(filePath) ? filePath : FPaths.ExeFolderPath(filePath);
    if (os::FileExists(candidate)) {
        os::TFileStream file(candidate, os::TFileMode::OpenRead);
        // The whole file is read in one buffer sized from the stream.
        TBytes bytes(static_cast<std::size_t>(file.Size()));
        if (!bytes.empty()) file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        return DecodeStrictUtf8(bytes);
    }
    const TString entry = FPaths.PackageEntryName(filePath);
    if (FSite.ZipFile().FindFile(entry) < 0) return TString();
    TMemoryStream content;
    FSite.ZipFile().ExtractToStream(entry, content);
    return DecodeStrictUtf8(content.Bytes());
}

bool TFileOperations::DoFileExists(const TString& filePath) const {
    return os::FileExists(filePath) || os::FileExists(FPaths.ExeFolderPath(filePath));
}

void TFileOperations::WriteFile(const TString& filePath, const TString& contents) const {
    const TString folder = ExtractFileDir(filePath);
    // A name without a folder part always goes below the executable folder.
    const TString target = (!folder.empty() && os::DirectoryExists(folder)) ? filePath : FPaths.ExeFolderPath(filePath);
    const std::string bytes = EncodeLines(contents);
    os::TFileStream file(target, os::TFileMode::Create);
    file.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

bool TFileOperations::RemoveFile(const TString& filePath) const {
    // A file is tested before a folder, and a path that is neither gives false without any
    // deletion.
    if (os::FileExists(filePath)) return os::DeleteFile(filePath);
    if (os::DirectoryExists(filePath)) return TSysUtils::DeleteDirectory(filePath);
    return false;
}

bool TFileOperations::CreateDir(const TString& dirPath) const { return ForceDirectories(dirPath); }

bool TFileOperations::DirExists(const TString& dirPath) const { return os::DirectoryExists(dirPath); }

}  // namespace vt
