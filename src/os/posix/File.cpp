/*
 * POSIX side of the file layer: byte streams over a file descriptor, existence and size queries,
 * folder listings, lexical path expansion and error texts. Every path crosses to the kernel
 * through NativePath, and names read back go through AnsiToUtf16, so names that are not valid
 * UTF-8 survive the round trip. TFileStream keeps its descriptor in TImpl; CreateExclusive builds
 * one around an already opened descriptor. Failures are reported from errno through LastErrorText,
 * which callers must read before any other system call.
 */
#include "os/File.h"
#include "os/posix/Fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "os/System.h"

namespace vt::os {

const char16_t PathDelim = u'/';

namespace {

// Paths cross to the kernel as bytes; AnsiToUtf16 and back keep names that
// are not valid UTF-8 intact.
std::string NativePath(const TString& path) { return Utf16ToAnsi(path); }

// glibc's strerror_r returns the text; the XSI variant fills the buffer.
[[maybe_unused]] const char* PickErrorText(int rc, const char* buffer) { return rc == 0 ? buffer : nullptr; }
// Overload resolution on the type strerror_r returns (char* or int) picks one of this pair at
// compile time; the other goes unused.
[[maybe_unused]] const char* PickErrorText(const char* text, const char*) { return text; }

// Owns a DIR* from opendir, null when the folder cannot be opened, and closes it on destruction so
// early returns while reading entries leak nothing.
class TDir {
public:
    explicit TDir(const std::string& path) : FDir(::opendir(path.c_str())) {}
    ~TDir() {
        if (FDir != nullptr) ::closedir(FDir);
    }
    TDir(const TDir&) = delete;
    TDir& operator=(const TDir&) = delete;
    DIR* Get() const { return FDir; }

private:
    DIR* FDir;
};

// Opens with the flags and refuses folders, which the kernel opens for
// reading but which are no files to stream.
int OpenFileFd(const std::string& path, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor from passing into programs this process starts.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Set so that the caller's LastErrorText reports the folder case, as the kernel would for
        // a write open.
        errno = EISDIR;
        return -1;
    }
    return fd;
}

bool HasWildcards(TStringView name) { return name.find_first_of(u"*?") != TStringView::npos; }

// Windows wildcards know only "*" and "?"; every other character of the
// pattern is literal for fnmatch.
std::string WildcardToFnmatch(TStringView name) {
    std::string out;
    for (const char c : Utf16ToAnsi(name)) {
        // Escapes fnmatch's bracket and backslash syntax: "a[1]*.txt" becomes "a\[1\]*.txt", so
        // only "*" and "?" stay special.
        if (c == '[' || c == ']' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace

struct TFileStream::TImpl {
    int Fd = -1;
};

TFileStream::TFileStream(const TString& path, TFileMode mode) : FImpl(std::make_unique<TImpl>()), FFileName(path) {
    int flags = 0;
    switch (mode) {
        case TFileMode::Create: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case TFileMode::OpenRead: flags = O_RDONLY; break;
        case TFileMode::OpenWrite: flags = O_WRONLY; break;
        case TFileMode::OpenReadWrite: flags = O_RDWR; break;
    }
    // 0666 is narrowed by the process umask; the mode only matters when Create makes a new file.
    FImpl->Fd = OpenFileFd(NativePath(path), flags, 0666);
    if (FImpl->Fd < 0) {
        // Taken first because ExpandFileName may call getcwd and overwrite errno.
        const TString reason = LastErrorText();
        if (mode == TFileMode::Create)
            throw EFCreateError(FormatText(u"Cannot create file \"%s\". %s", {ExpandFileName(path), reason}));
        throw EFOpenError(FormatText(u"Cannot open file \"%s\". %s", {ExpandFileName(path), reason}));
    }
}

// Adopts a descriptor opened elsewhere; used by CreateExclusive.
TFileStream::TFileStream(const TString& path, std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)), FFileName(path) {}

TFileStream::~TFileStream() {
    if (FImpl && FImpl->Fd >= 0) ::close(FImpl->Fd);
}

// Loops until count bytes, end of file or an error; after a partial transfer it returns the bytes
// done, and -1 only when nothing was read. Chunks are 1 << 30 bytes, so 3 GiB takes three calls.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    auto* p = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        // read() moves at most about 2 GiB per call.
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t n = ::read(FImpl->Fd, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    const auto* p = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t n = ::write(FImpl->Fd, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        // A zero-byte write ends the loop, so a device that accepts nothing cannot spin it
        // forever.
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::Current) whence = SEEK_CUR;
    if (origin == TSeekOrigin::End) whence = SEEK_END;
    // Returns the new offset, or -1 from lseek on failure.
    return static_cast<std::int64_t>(::lseek(FImpl->Fd, static_cast<off_t>(offset), whence));
}

void TFileStream::SetSize(std::int64_t newSize) {
    // ftruncate does not move the offset; a position past the new end is pulled back to it, e.g.
    // position 100 with newSize 40 ends at 40.
    const std::int64_t position = Position();
    int rc;
    do {
        rc = ::ftruncate(FImpl->Fd, static_cast<off_t>(newSize));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) throw EStreamError(LastErrorText());
    if (position > newSize) Seek(newSize, TSeekOrigin::Beginning);
}

std::unique_ptr<TFileStream> CreateExclusive(const TString& path) {
    // O_EXCL fails when anything already has the name, O_NOFOLLOW refuses a final symbolic link,
    // and 0600 leaves the file to its owner. TFd closes the descriptor if anything below throws
    // before Release.
    TFd fd(OpenFileFd(NativePath(path), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (fd.Get() < 0) {
        const TString reason = LastErrorText();
        throw EFCreateError(FormatText(u"Cannot create file \"%s\". %s", {ExpandFileName(path), reason}));
    }
    auto impl = std::make_unique<TFileStream::TImpl>();
    impl->Fd = fd.Release();
    return std::unique_ptr<TFileStream>(new TFileStream(path, std::move(impl)));
}

bool FileExists(const TString& path) {
    struct stat st {};
    // stat follows links: a link to a file counts, a dangling link does not.
    return ::stat(NativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const TString& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const TString& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool CreateDir(const TString& path) { return ::mkdir(NativePath(path).c_str(), 0777) == 0; }

bool RenameFile(const TString& from, const TString& to) {
    return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::int64_t FindFirstSize(const TString& pattern) {
    const std::size_t slash = pattern.rfind(u'/');
    const TStringView name = slash == TString::npos ? TStringView(pattern) : TStringView(pattern).substr(slash + 1);
    if (!HasWildcards(name)) {
        struct stat st {};
        if (::stat(NativePath(pattern).c_str(), &st) != 0) return -1;
        return S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    }
    std::string dir = slash == TString::npos ? std::string(".") : NativePath(pattern.substr(0, slash + 1));
    TDir handle(dir);
    if (handle.Get() == nullptr) return -1;
    const std::string wildcard = WildcardToFnmatch(name);
    // "a*" gives dir "." and becomes "./"; "/x*" already ends in the delimiter.
    if (dir.back() != '/') dir.push_back('/');
    while (const dirent* entry = ::readdir(handle.Get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // Flags 0: "*" also matches names starting with a dot.
        if (::fnmatch(wildcard.c_str(), entry->d_name, 0) != 0) continue;
        struct stat st {};
        if (::stat((dir + entry->d_name).c_str(), &st) != 0) return 0;  // a dangling link
        return S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
    }
    return -1;
}

std::vector<TDirEntry> ListDirectory(const TString& dir) {
    std::vector<TDirEntry> entries;
    std::string native = NativePath(dir);
    TDir handle(native);
    // An unopenable folder yields the same empty list as an empty one.
    if (handle.Get() == nullptr) return entries;
    if (native.empty() || native.back() != '/') native.push_back('/');
    while (const dirent* entry = ::readdir(handle.Get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Some file systems report DT_UNKNOWN, and a link needs stat to tell whether its target is
        // a folder.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st {};
            isDirectory = ::stat((native + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({AnsiToUtf16(entry->d_name), isDirectory});
    }
    return entries;
}

// Purely lexical: ".." drops the previous component without following links, and at the root it
// stays there. With cwd "/home/u", "a/../b/./c" becomes "/home/u/b/c"; a trailing delimiter of
// path is kept.
TString ExpandFileName(const TString& path) {
    if (path.empty()) return TString();
    TString full;
    if (path[0] == u'/') {
        full = path;
    } else {
        std::string cwd(256, '\0');
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            // The buffer doubles while getcwd reports ERANGE; any other failure returns path
            // unchanged.
            if (errno != ERANGE) return path;
            cwd.resize(cwd.size() * 2);
        }
        cwd.resize(std::strlen(cwd.c_str()));
        full = AnsiToUtf16(cwd) + u"/" + path;
    }
    std::vector<TString> parts;
    std::size_t start = 0;
    while (start <= full.size()) {
        std::size_t end = full.find(u'/', start);
        if (end == TString::npos) end = full.size();
        const TString part = full.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    TString result;
    for (const TString& part : parts) result += u"/" + part;
    // Reached for "/" or "/..", which would otherwise give the empty text.
    if (result.empty()) return u"/";
    if (path.back() == u'/') result.push_back(u'/');
    return result;
}

TString SysErrorMessage(int code) {
    char buffer[256] = {};
    const char* text = PickErrorText(::strerror_r(code, buffer, sizeof buffer), buffer);
    TString message = AnsiToUtf16(text != nullptr ? text : "Unknown error");
    while (!message.empty() && (message.back() <= u' ' || message.back() == u'.')) message.pop_back();
    return message;
}

TString LastErrorText() { return SysErrorMessage(errno); }

}  // namespace vt::os
