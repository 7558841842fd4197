// Linux has no resource-update service: both the update and the data-file
// module are the portable PE editor over the file's bytes.
#include "os/ResourceUpdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/System.h"
#include "os/posix/Fd.h"

namespace vt::os {

namespace {

TString Decimal(std::uint32_t code) { return Utf8ToUtf16(std::to_string(code)); }

// The whole file; open and read failures become EResourceCall with the
// stream error's text.
TBytes ReadWholeFile(const TString& path) {
    try {
        TFileStream file(path, TFileMode::OpenRead);
        TBytes bytes(static_cast<std::size_t>(file.Size()));
        file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        return bytes;
    } catch (const EStreamError& e) {
        throw EResourceCall(e.Message());
    }
}

TPeImage ParseImage(const TString& path) {
    try {
        return TPeImage(ReadWholeFile(path));
    } catch (const EPeFormat& e) {
        throw EResourceCall(e.Message());
    }
}

[[noreturn]] void SystemFailure(const std::string& what, const std::string& path) {
    throw EResourceCall(Utf8ToUtf16(what + " \"" + path + "\": ") + LastErrorText());
}

// Replaces the file's contents through a new file beside it, renamed over the
// original once completely written, so that a failed write leaves the
// original as it was. The new file takes the original's permission bits; a
// link is followed and the file it names is replaced.
void ReplaceFile(const TString& path, const TBytes& bytes) {
    const std::string given = Utf16ToAnsi(path);
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved) == nullptr) SystemFailure("cannot resolve", given);
    const std::string target = resolved;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) SystemFailure("cannot read the attributes of", target);
    const std::string scratch = target + ".vtrsrc-" + Utf16ToAnsi(TStrUtils::RandomString(10));
    TFd fd(::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.Get() < 0) SystemFailure("cannot create", scratch);
    bool done = false;
    struct TRemove {
        const std::string& Path;
        bool& Done;
        ~TRemove() {
            if (!Done) ::unlink(Path.c_str());
        }
    } remove{scratch, done};
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) SystemFailure("cannot write", scratch);
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd.Get(), st.st_mode & 07777) != 0) SystemFailure("cannot set the permissions of", scratch);
    if (::fsync(fd.Get()) != 0) SystemFailure("cannot write", scratch);
    if (::close(fd.Release()) != 0) SystemFailure("cannot write", scratch);
    if (::rename(scratch.c_str(), target.c_str()) != 0) SystemFailure("cannot replace", target);
    done = true;
}

}  // namespace

bool IsNtFamily() { return true; }

struct TResourceUpdate::TImpl {
    TString Path;
    TPeImage Image;
};

TResourceUpdate::TResourceUpdate(const TString& exePath) : FImpl(new TImpl{exePath, ParseImage(exePath)}) {}

// Nothing was written before Commit; abandoning is forgetting the edits.
TResourceUpdate::~TResourceUpdate() = default;

void TResourceUpdate::Update(const TResourceId& type, const TResourceId& name, std::uint16_t language,
                             const TBytes* data) {
    if (!FImpl) throw EResourceCall(u"the update is over");
    // Deleting a resource that is not there is no error, as with Windows.
    if (data == nullptr)
        FImpl->Image.Remove(type, name, language);
    else
        FImpl->Image.Put(type, name, language, *data);
}

void TResourceUpdate::Commit() {
    if (!FImpl) throw EResourceCall(u"the update is over");
    const auto impl = std::move(FImpl);
    TBytes bytes;
    try {
        bytes = impl->Image.Build();
    } catch (const EPeFormat& e) {
        throw EResourceCall(e.Message());
    }
    ReplaceFile(impl->Path, bytes);
}

struct TResourceModule::TImpl {
    TPeImage Image;
};

TResourceModule::TResourceModule(const TString& path) : FImpl(new TImpl{ParseImage(path)}) {}

TResourceModule::~TResourceModule() = default;

TResourceModule::TFound TResourceModule::Find(const TResourceId& type, const TResourceId& name) const {
    const TPeImage& image = FImpl->Image;
    if (const TPeResource* found = image.Find(type, name)) return found;
    // The codes Windows reports for the same three cases.
    if (!image.HasResourceTree()) throw EResourceCall(Decimal(ErrorResourceDataNotFound));
    if (!image.HasType(type)) throw EResourceCall(Decimal(ErrorResourceTypeNotFound));
    throw EResourceCall(Decimal(ErrorResourceNameNotFound));
}

// The editor read every resource's data while parsing the file, so loading
// and locking a found resource cannot fail here.
TResourceModule::TLoaded TResourceModule::Load(TFound found) const { return found; }

const std::uint8_t* TResourceModule::Lock(TLoaded loaded) const {
    // An empty resource still locks to a valid address, as on Windows.
    static const std::uint8_t empty = 0;
    const TBytes& data = static_cast<const TPeResource*>(loaded)->Data;
    return data.empty() ? &empty : data.data();
}

std::uint32_t TResourceModule::SizeOf(TFound found) const {
    return static_cast<std::uint32_t>(static_cast<const TPeResource*>(found)->Data.size());
}

void TResourceModule::EnumLanguages(const TResourceId& type, const TResourceId& name,
                                    const std::function<bool(std::uint16_t)>& each) const {
    for (const std::uint16_t language : FImpl->Image.Languages(type, name))
        if (!each(language)) return;
}

}  // namespace vt::os
