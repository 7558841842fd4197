// File-system services. One implementation per platform (posix/, win32/).
// Paths are UTF-16 in the core and converted here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/Stream.h"
#include "core/text/Types.h"

// <windows.h> maps DeleteFile to DeleteFileW, which would rename our
// declaration in some translation units and not in others.
#ifdef DeleteFile
#undef DeleteFile
#endif

namespace vt::os {

// The path delimiter of this platform: '/' on Linux, '\\' on Windows.
extern const char16_t PathDelim;

enum class TFileMode {
    Create,     // create or truncate, read/write, not shared
    OpenRead,   // existing file, read only, others may read
    OpenWrite,  // existing file, write only, not shared, not truncated
    OpenReadWrite,  // existing file, read/write, not shared
};

// A file as a stream. Failing to open raises EFOpenError
// ("Cannot open file "%s". %s") or, for Create, EFCreateError
// ("Cannot create file "%s". %s"), with the full path and the system's text.
class TFileStream final : public TStream {
public:
    TFileStream(const TString& path, TFileMode mode);
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    void SetSize(std::int64_t newSize) override;

    const TString& FileName() const { return FFileName; }

private:
    struct TImpl;
    TFileStream(const TString& path, std::unique_ptr<TImpl> impl);
    friend std::unique_ptr<TFileStream> CreateExclusive(const TString& path);

    std::unique_ptr<TImpl> FImpl;
    TString FFileName;
};

// Creates path exclusively (never through an existing file or link), readable
// and writable by the current user only. Raises EFCreateError on failure,
// including when the name exists.
std::unique_ptr<TFileStream> CreateExclusive(const TString& path);

bool FileExists(const TString& path);       // a file (not a folder); links followed
bool DirectoryExists(const TString& path);  // a folder; links followed
bool DeleteFile(const TString& path);
bool CreateDir(const TString& path);          // one level
bool RenameFile(const TString& from, const TString& to);  // replaces `to`

// Size of the first directory entry that matches pattern (wildcards "*" and
// "?" in the last component are honoured; folders give 0), or -1 when nothing
// matches.
std::int64_t FindFirstSize(const TString& pattern);

struct TDirEntry {
    TString Name;
    bool IsDirectory = false;
};
// Entries directly inside dir in the order the file system lists them,
// without "." and "..". Empty when dir cannot be listed.
std::vector<TDirEntry> ListDirectory(const TString& dir);

// Absolute path with "." and ".." resolved lexically (a relative path is taken
// from the current directory).
TString ExpandFileName(const TString& path);

// The system's text for the last OS error (errno, GetLastError), or for code,
// without trailing spaces, line breaks or full stop.
TString LastErrorText();
TString SysErrorMessage(int code);

}  // namespace vt::os
