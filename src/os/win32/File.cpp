/*
 * Implements the Windows file layer: TFileStream over a raw file handle, exclusive creation,
 * existence checks, deletion, renaming, directory listing, full-path expansion and system error
 * text. RAII wrappers close handles on every exit path; THandle can hand its handle over with
 * Release, which CreateExclusive uses to move a freshly created handle into a TFileStream::TImpl.
 * Failures in the stream constructors throw with text from LastErrorText, which must be read
 * before any other system call overwrites the thread's last error.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "os/File.h"

namespace vt::os {

const char16_t PathDelim = u'\\';

namespace {

// TString holds char16_t, which matches the 16-bit wchar_t of Windows, so the text is passed as
// is.
const wchar_t* Wide(const TString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

TString FromWide(const wchar_t* text, std::size_t length) {
    return TString(reinterpret_cast<const char16_t*>(text), length);
}

// Owns a file handle until Release; INVALID_HANDLE_VALUE, not null, marks the empty state.
class THandle {
public:
    explicit THandle(HANDLE handle) : FHandle(handle) {}
    ~THandle() {
        if (FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }
    HANDLE Release() { return std::exchange(FHandle, INVALID_HANDLE_VALUE); }

private:
    HANDLE FHandle;
};

class TFindHandle {
public:
    // The search starts in the constructor and fills data with the first match.
    TFindHandle(const TString& pattern, WIN32_FIND_DATAW& data) : FHandle(::FindFirstFileW(Wide(pattern), &data)) {}
    ~TFindHandle() {
        if (FHandle != INVALID_HANDLE_VALUE) ::FindClose(FHandle);
    }
    TFindHandle(const TFindHandle&) = delete;
    TFindHandle& operator=(const TFindHandle&) = delete;
    bool Valid() const { return FHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

// Directory listings include the folder itself and its parent, which callers must not see.
bool IsDots(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

}  // namespace

struct TFileStream::TImpl {
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

TFileStream::TFileStream(const TString& path, TFileMode mode) : FImpl(std::make_unique<TImpl>()), FFileName(path) {
    DWORD access = 0;
    // Only OpenRead lets others read the file at the same time; every other mode keeps it to this
    // handle.
    DWORD share = 0;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case TFileMode::Create:
            access = GENERIC_READ | GENERIC_WRITE;
            // CREATE_ALWAYS truncates an existing file; the other modes require the file to exist.
            disposition = CREATE_ALWAYS;
            break;
        case TFileMode::OpenRead:
            access = GENERIC_READ;
            share = FILE_SHARE_READ;
            break;
        case TFileMode::OpenWrite: access = GENERIC_WRITE; break;
        case TFileMode::OpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    FImpl->Handle = ::CreateFileW(Wide(path), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (FImpl->Handle == INVALID_HANDLE_VALUE) {
        // The reason is taken first because ExpandFileName makes a system call of its own that may
        // overwrite the last error.
        const TString reason = LastErrorText();
        if (mode == TFileMode::Create)
            throw EFCreateError(FormatText(u"Cannot create file \"%s\". %s", {ExpandFileName(path), reason}));
        throw EFOpenError(FormatText(u"Cannot open file \"%s\". %s", {ExpandFileName(path), reason}));
    }
}

TFileStream::TFileStream(const TString& path, std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)), FFileName(path) {}

TFileStream::~TFileStream() {
    if (FImpl && FImpl->Handle != INVALID_HANDLE_VALUE) ::CloseHandle(FImpl->Handle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // ReadFile takes a 32-bit count, so large requests go in chunks of at most 1 GiB.
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
        DWORD n = 0;
        // A failure after some bytes were read returns those bytes; -1 only when nothing was read.
        if (!::ReadFile(FImpl->Handle, p + done, chunk, &n, nullptr)) return done > 0 ? done : -1;
        // Zero bytes read means end of file, so the count returned can be less than asked.
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const auto chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
        DWORD n = 0;
        if (!::WriteFile(FImpl->Handle, p + done, chunk, &n, nullptr)) return done > 0 ? done : -1;
        // A write that makes no progress ends the loop rather than spinning.
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    DWORD method = FILE_BEGIN;
    if (origin == TSeekOrigin::Current) method = FILE_CURRENT;
    if (origin == TSeekOrigin::End) method = FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    // Returns the new absolute position, or -1 when the move fails.
    if (!::SetFilePointerEx(FImpl->Handle, distance, &position, method)) return -1;
    return position.QuadPart;
}

void TFileStream::SetSize(std::int64_t newSize) {
    // The end of a Windows file is set at the current position.
    const std::int64_t position = Position();
    if (Seek(newSize, TSeekOrigin::Beginning) != newSize || !::SetEndOfFile(FImpl->Handle)) {
        const TString reason = LastErrorText();
        // On failure the old position is restored before throwing, using the reason read before
        // that seek.
        Seek(position, TSeekOrigin::Beginning);
        throw EStreamError(reason);
    }
    // The position is kept but never left past the new end: at 100 with a new size of 40 it
    // becomes 40.
    Seek(std::min(position, newSize), TSeekOrigin::Beginning);
}

std::unique_ptr<TFileStream> CreateExclusive(const TString& path) {
    // CREATE_NEW fails on any existing name, a link included. The file gets
    // the default security of its folder: the user's own temporary folder
    // is accessible to that user (and administrators) only.
    THandle handle(::CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.Get() == INVALID_HANDLE_VALUE) {
        const TString reason = LastErrorText();
        throw EFCreateError(FormatText(u"Cannot create file \"%s\". %s", {ExpandFileName(path), reason}));
    }
    auto impl = std::make_unique<TFileStream::TImpl>();
    // The handle leaves the THandle only once the TImpl exists, so it is closed if that allocation
    // throws.
    impl->Handle = handle.Release();
    return std::unique_ptr<TFileStream>(new TFileStream(path, std::move(impl)));
}

bool FileExists(const TString& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path));
    // False both for a directory and for a path that cannot be queried.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const TString& path) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DeleteFile(const TString& path) { return ::DeleteFileW(Wide(path)) != 0; }

bool CreateDir(const TString& path) { return ::CreateDirectoryW(Wide(path), nullptr) != 0; }

bool RenameFile(const TString& from, const TString& to) {
    // An existing target is replaced.
    return ::MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::int64_t FindFirstSize(const TString& pattern) {
    WIN32_FIND_DATAW data{};
    TFindHandle find(pattern, data);
    if (!find.Valid()) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. A directory match
    // gives 0 and no match -1.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) + data.nFileSizeLow);
}

std::vector<TDirEntry> ListDirectory(const TString& dir) {
    std::vector<TDirEntry> entries;
    TString pattern = dir;
    // A separator is added unless the path already ends in one or in a drive colon, so "C:\data"
    // searches "C:\data\*.*" and "C:" searches "C:*.*".
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/' && pattern.back() != u':')
        pattern.push_back(u'\\');
    pattern += u"*.*";
    WIN32_FIND_DATAW data{};
    TFindHandle find(pattern, data);
    if (!find.Valid()) return entries;
    do {
        // continue jumps to the loop condition, so FindNextFileW still advances past the dot
        // entries.
        if (IsDots(data.cFileName)) continue;
        entries.push_back({FromWide(data.cFileName, std::wcslen(data.cFileName)), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find.Get(), &data));
    return entries;
}

TString ExpandFileName(const TString& path) {
    if (path.empty()) return TString();
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(Wide(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        // A path the system cannot expand is returned unchanged.
        if (n == 0) return path;
        // On success n excludes the terminator; otherwise it is the size needed including it,
        // which the buffer then takes before the retry.
        if (n < buffer.size()) return FromWide(buffer.c_str(), n);
        buffer.assign(n, L'\0');
    }
}

TString SysErrorMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    TString message;
    if (n > 0 && text != nullptr) message = FromWide(text, n);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is freed with
    // LocalFree.
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() <= u' ' || message.back() == u'.')) message.pop_back();
    // Trailing line breaks, spaces and periods are trimmed; a code with no text gives "System
    // error" followed by the number.
    if (message.empty()) message = FormatText(u"System error %s", {Utf8ToUtf16(std::to_string(code))});
    return message;
}

TString LastErrorText() { return SysErrorMessage(static_cast<int>(::GetLastError())); }

}  // namespace vt::os
