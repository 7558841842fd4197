// Builds small packages for tests: an archive in the package format, written
// after a synthetic ELF image, opened as the application site.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "TempDir.h"
#include "core/package/ExeHtmlSite.h"
#include "core/package/TemporalFiles.h"
#include "core/package/zip/ZipWriter.h"

namespace vt::test {

struct TPackageEntry {
    std::string Name;  // a name ending in "/" is a folder
    std::string Data;
};

inline std::vector<std::uint8_t> MakeArchive(const std::vector<TPackageEntry>& entries) {
    TMemoryStream out;
    zip::TZipWriter writer(out, PackagePassword());
    const zip::TDosDateTime time = zip::ToDosDateTime(1700000000);
    for (const auto& e : entries) {
        if (!e.Name.empty() && e.Name.back() == '/') {
            writer.AddFolder(e.Name, time);
        } else {
            TMemoryStream data;
            if (!e.Data.empty()) data.WriteBuffer(e.Data.data(), static_cast<std::int64_t>(e.Data.size()));
            data.SetPosition(0);
            writer.AddFile(e.Name, data, time, e.Name == "vt-config" ? 0 : 0x20);
        }
    }
    writer.Finish();
    return out.Bytes();
}

// A temporary folder, a temporary-files registry installed as the process's
// one, and a package file in that folder.
class TPackageFixture {
public:
    TPackageFixture() : FRegistry(std::make_unique<TTemporalFiles>()) { TemporalFiles = FRegistry.get(); }
    ~TPackageFixture() {
        FSite.reset();
        EndRegistry();
    }

    TTempDir& Dir() { return FDir; }
    TTemporalFiles* Registry() { return FRegistry.get(); }

    TString WritePackage(const std::vector<std::uint8_t>& archive) {
        auto bytes = MakeElf64(0x200, 0x200);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        const TString path = FDir.Path(u"app.bin");
        FDir.Write(path, bytes);
        return path;
    }

    // Opens a site on a package made of entries.
    TExeHtmlSite& Open(const std::vector<TPackageEntry>& entries) { return OpenArchive(MakeArchive(entries)); }
    TExeHtmlSite& OpenArchive(const std::vector<std::uint8_t>& archive) {
        FSite.reset();
        FSite = std::make_unique<TExeHtmlSite>(WritePackage(archive));
        return *FSite;
    }

    // Runs the registry's deletion step now (as shutdown does).
    void EndRegistry() {
        FSite.reset();
        FRegistry.reset();
        TemporalFiles = nullptr;
    }

private:
    TTempDir FDir;
    std::unique_ptr<TTemporalFiles> FRegistry;
    std::unique_ptr<TExeHtmlSite> FSite;
};

}  // namespace vt::test
