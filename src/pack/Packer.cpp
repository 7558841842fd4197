/*
 * Builds a packaged executable from an application folder. It checks every input, then collects
 * the folder tree in a fixed order and compresses it, with the configuration, into a scratch ZIP.
 * Next it copies the runtime to a scratch file, optionally changes its icon, appends the ZIP, and
 * renames the result over the output. Scratch files sit beside the output and are removed by
 * TScratchFile unless they were renamed into place, so a failure at any step leaves the output as
 * it was. Errors surface as vt::Exception through Fail.
 */
#include "pack/Packer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>
#include <vector>

#include "core/package/ExeHtmlSite.h"
#include "core/package/ExeUtils.h"
#include "core/package/zip/ZipWriter.h"
#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/System.h"

namespace fs = std::filesystem;

namespace vt::pack {

namespace {

TString ToTString(const fs::path& p) {
    const auto s = p.u16string();
    return TString(s.begin(), s.end());
}

std::string ToUtf8(const fs::path& p) {
    // The generic form uses "/" separators whatever the platform, as ZIP entry names need.
    const auto s = p.generic_u8string();
    return std::string(s.begin(), s.end());
}

[[noreturn]] void Fail(const std::string& message) { throw Exception(Utf8ToUtf16(message)); }

zip::TDosDateTime ModTime(const fs::path& p) {
    std::error_code ec;
    const auto ft = fs::last_write_time(p, ec);
    // An unreadable time falls back to the current time rather than failing the pack.
    if (ec) return zip::ToDosDateTime(std::time(nullptr));
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(ft));
    return zip::ToDosDateTime(std::chrono::system_clock::to_time_t(sys));
}

struct TItem {
    fs::path Path;
    std::string Name;  // entry name below the root, "/" separated, folders end with "/"
    bool IsFolder = false;
    // Bytes counted toward progress; 0 for folders.
    std::int64_t Size = 0;
};

// Collects the folder's contents depth-first, each folder before what it
// holds, names in byte order so that the same folder always packs the same.
void Collect(const fs::path& dir, const std::string& prefix, const fs::path& skipConfig, const fs::path& skipOutput,
             std::vector<TItem>& items, const TPackWarning& warning) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // All entries are read before any recursion, so an error in the middle of a listing fails the
    // pack instead of packing a partial folder.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) Fail("cannot read folder " + ToUtf8(dir) + ": " + ec.message());
    // Sorting by the UTF-8 bytes of the name, rather than in directory order, is what makes the
    // result repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return ToUtf8(a.path().filename()) < ToUtf8(b.path().filename()); });
    for (const auto& entry : entries) {
        const fs::path& p = entry.path();
        const std::string name = prefix + ToUtf8(p.filename());
        std::error_code e2;
        // This skips the application's own vt-config, which is packed separately at the archive
        // top, and the output file if it lies inside the folder. A path that does not exist
        // compares as not equivalent.
        if (fs::equivalent(p, skipConfig, e2) || fs::equivalent(p, skipOutput, e2)) continue;
        const bool isLink = entry.is_symlink(e2);
        if (entry.is_directory(e2)) {
            // Linked folders are not followed, so recursion only ever descends into real
            // subfolders.
            if (isLink) {
                warning("skipped linked folder " + ToUtf8(p));
                continue;
            }
            items.push_back({p, name + "/", true, 0});
            Collect(p, name + "/", skipConfig, skipOutput, items, warning);
        } else if (entry.is_regular_file(e2)) {
            items.push_back({p, name, false, static_cast<std::int64_t>(entry.file_size(e2))});
        } else {
            warning("skipped " + ToUtf8(p) + " (not a regular file)");
        }
    }
}

// Removes the named file when the pack does not complete.
class TScratchFile {
public:
    explicit TScratchFile(fs::path path) : FPath(std::move(path)) {}
    ~TScratchFile() {
        std::error_code ec;
        // After Keep, the path is empty and nothing is removed; any removal error is ignored.
        if (!FPath.empty()) fs::remove(FPath, ec);
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    const fs::path& Path() const { return FPath; }
    void Keep() { FPath.clear(); }

private:
    fs::path FPath;
};

fs::path ScratchName(const fs::path& output, const char* suffix) {
    fs::path p = output;
    // For output "app.exe" this gives "app.exe.vtpack-" plus 10 random characters plus the suffix,
    // in the same folder, so the final rename stays within one file system.
    p += ".vtpack-" + Utf16ToUtf8(TStrUtils::RandomString(10)) + suffix;
    return p;
}

// The folder output goes into must exist, and output must not be a folder.
void CheckOutputPath(const fs::path& output) {
    std::error_code ec;
    if (output.empty()) Fail("no output file given (use -o)");
    if (fs::is_directory(output, ec)) Fail("output is a folder: " + ToUtf8(output));
    // absolute makes a bare name such as "app.exe" have the current folder as its parent, instead
    // of an empty path.
    const fs::path outDir = fs::absolute(output, ec).parent_path();
    if (!fs::is_directory(outDir, ec)) Fail("output folder not found: " + ToUtf8(outDir));
}

}  // namespace

void WriteFileReplacing(const fs::path& output, const std::vector<std::uint8_t>& data) {
    CheckOutputPath(output);
    TScratchFile scratch(ScratchName(output, ".tmp"));
    {
        auto file = os::CreateExclusive(ToTString(scratch.Path()));
        file->WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    }
    std::error_code ec;
#ifndef _WIN32
    // The scratch file is created for its owner only; the result is an
    // ordinary document.
    fs::permissions(scratch.Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
#endif
    // rename replaces an existing output in one step; until then, the old file stays untouched.
    fs::rename(scratch.Path(), output, ec);
    if (ec) Fail("cannot write " + ToUtf8(output) + ": " + ec.message());
    scratch.Keep();
}

fs::path DefaultRuntimePath() {
    const fs::path self(Utf16ToUtf8(os::GetModuleFileName()));
#ifdef _WIN32
    return self.parent_path() / "vantorel.exe";
#else
    return self.parent_path() / "vantorel";
#endif
}

TPackResult Pack(const TPackOptions& options, const TPackProgress& progress, const TPackWarning& warning) {
    std::error_code ec;
    // The checks run before any long work, in the order folder, configuration, runtime, root name,
    // output and runtime image, so the first bad input is the one reported.
    if (!fs::is_directory(options.AppDir, ec)) Fail("application folder not found: " + ToUtf8(options.AppDir));
    const fs::path appDir = fs::canonical(options.AppDir, ec);
    if (ec) Fail("cannot resolve " + ToUtf8(options.AppDir) + ": " + ec.message());

    const fs::path ownConfig = appDir / "vt-config";
    const fs::path config = options.Config.empty() ? ownConfig : options.Config;
    if (!fs::is_regular_file(config, ec))
        Fail("configuration not found: " + ToUtf8(config) + (options.Config.empty() ? " (give one with --config)" : ""));

    const fs::path runtime = options.Runtime.empty() ? DefaultRuntimePath() : options.Runtime;
    if (!fs::is_regular_file(runtime, ec))
        Fail("runtime not found: " + ToUtf8(runtime) + (options.Runtime.empty() ? " (give one with --runtime)" : ""));

    std::string root = options.RootName.empty() ? ToUtf8(appDir.filename()) : options.RootName;
    // The root becomes the top folder of every entry, so it must be a single name component:
    // "my/app", "." and ".." are rejected.
    if (root.empty() || root.find_first_of("/\\") != std::string::npos || root == "." || root == "..")
        Fail("invalid root folder name: \"" + root + "\"");

    CheckOutputPath(options.Output);

    // The runtime must be a bare image: a second archive appended after a
    // first would make the package unreadable.
    const TString runtimePath = ToTString(runtime);
    std::int64_t imageEnd = 0;
    try {
        imageEnd = TExeUtils::QueryImageEnd(runtimePath);
    } catch (const Exception& e) {
        Fail("runtime " + ToUtf8(runtime) + " is not usable: " + e.what());
    }
    const std::int64_t runtimeSize = TExeUtils::QueryFileSize(runtimePath);
    // Bytes past the image end mean an archive is already appended. For example, a 5,000,000-byte
    // file whose image ends at 4,800,000 reports 200,000 extra bytes.
    if (runtimeSize > imageEnd)
        Fail("runtime " + ToUtf8(runtime) + " already carries an application archive (" +
             std::to_string(runtimeSize - imageEnd) + " bytes after its image); pack a fresh copy of the runtime");

    // Checked before the long compression so that a wrong --icon fails at once.
    if (!options.Icon.empty()) {
        os::TFileStream image(runtimePath, os::TFileMode::OpenRead);
        if (TExeUtils::DetectFormat(image) != TImageFormat::PE)
            Fail("--icon needs a Windows (PE) runtime; " + ToUtf8(runtime) +
                 " is an ELF executable, which carries no icon");
        if (!fs::is_regular_file(options.Icon, ec)) Fail("icon file not found: " + ToUtf8(options.Icon));
    }

    std::vector<TItem> items;
    // The root itself, with an empty name, becomes the folder entry root + "/".
    items.push_back({appDir, "", true, 0});
    // ownConfig is skipped even when --config names another file, so a vt-config in the folder is
    // never packed twice.
    Collect(appDir, "", ownConfig, fs::absolute(options.Output, ec), items, warning);

    TPackResult result;
    std::int64_t totalBytes = 0;
    // Only files add to the total, since folders carry Size 0; the same total drives every
    // Compressing progress report.
    for (const auto& item : items) totalBytes += item.Size;
    result.SourceBytes = totalBytes;

    TScratchFile zipScratch(ScratchName(options.Output, ".zip"));
    {
        auto zipFile = os::CreateExclusive(ToTString(zipScratch.Path()));
        zip::TZipWriter writer(*zipFile, PackagePassword());
        writer.SetProgress([&](std::int64_t done) {
            if (progress) progress("Compressing", done, totalBytes);
        });
        if (progress) progress("Compressing", 0, totalBytes);
        for (const auto& item : items) {
            const std::string name = root + "/" + item.Name;
            if (item.IsFolder) {
                writer.AddFolder(name, ModTime(item.Path));
                ++result.FolderCount;
            } else {
                os::TFileStream source(ToTString(item.Path), os::TFileMode::OpenRead);
                writer.AddFile(name, source, ModTime(item.Path), 0x20);
                ++result.FileCount;
            }
        }
        os::TFileStream configStream(ToTString(config), os::TFileMode::OpenRead);
        // The configuration is stored at the archive top, outside the root folder.
        writer.AddFile("vt-config", configStream, ModTime(config), 0);
        writer.Finish();
        // The block closes the ZIP file before it is appended below; zipScratch is never kept, so
        // it is removed when Pack returns or throws.
        result.ArchiveBytes = zipFile->Size();
    }

    TScratchFile exeScratch(ScratchName(options.Output, ".tmp"));
    fs::copy_file(runtime, exeScratch.Path(), ec);
    if (ec) Fail("cannot write " + ToUtf8(exeScratch.Path()) + ": " + ec.message());
    if (!options.Icon.empty()) {
        const TString copyPath = ToTString(exeScratch.Path());
        TExeUtils::ChangeExeIcon(copyPath, ToTString(options.Icon));
        // The archive is found where the image ends: the changed image must
        // still end with its last section.
        if (TExeUtils::QueryImageEnd(copyPath) != TExeUtils::QueryFileSize(copyPath))
            Fail("the runtime's image no longer ends with its last section after the icon change");
    }
    TExeUtils exeUtils;
    std::int64_t appendTotal = 0;
    // OnProgressMax is expected before OnProgressPos, which reports against the total saved here.
    exeUtils.OnProgressMax = [&](TExeUtils&, std::int64_t max) {
        appendTotal = max;
        if (progress) progress("Appending", 0, max);
    };
    exeUtils.OnProgressPos = [&](TExeUtils&, std::int64_t pos) {
        if (progress) progress("Appending", pos, appendTotal);
    };
    exeUtils.AppendZipToExe(ToTString(zipScratch.Path()), ToTString(exeScratch.Path()));
#ifndef _WIN32
    // The result needs execute permission, which the scratch copy may lack.
    fs::permissions(exeScratch.Path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);
#endif
    fs::rename(exeScratch.Path(), options.Output, ec);
    if (ec) Fail("cannot write " + ToUtf8(options.Output) + ": " + ec.message());
    // From here on, the output is complete, so no later failure removes it.
    exeScratch.Keep();
    result.OutputBytes = static_cast<std::int64_t>(fs::file_size(options.Output, ec));
    return result;
}

}  // namespace vt::pack
