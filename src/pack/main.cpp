// vantorel-pack: packs an application folder into one executable, and shows
// or extracts what a packaged file holds.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define VT_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define VT_ISATTY(fd) isatty(fd)
#endif

#include "BuildConfig.h"
#include "core/package/ExeHtmlSite.h"
#include "core/package/ExeUtils.h"
#include "core/package/TemporalFiles.h"
#include "core/text/StrUtils.h"
#include "pack/Packer.h"
#include "pack/ThemeCommands.h"

namespace fs = std::filesystem;
using namespace vt;

namespace {

const char* const Usage =
    "Usage:\n"
    "  vantorel-pack APP_DIR -o OUTPUT [--config FILE] [--runtime FILE] [--root NAME]\n"
    "                [--icon FILE.ico] [--quiet]\n"
    "  vantorel-pack --inspect FILE\n"
    "  vantorel-pack --extract-archive FILE -o ZIP\n"
    "  vantorel-pack --themes\n"
    "  vantorel-pack --theme-preview NAME -o FILE [--size WxH]\n"
    "  vantorel-pack --help | --version\n"
    "\n"
    "Packs the application folder APP_DIR into the executable OUTPUT: a copy of the\n"
    "runtime followed by an encrypted ZIP archive of the folder.\n"
    "\n"
    "  -o, --output OUTPUT  the packaged executable to write (replaced atomically)\n"
    "  --config FILE        the configuration to pack as \"vt-config\"\n"
    "                       (default: APP_DIR/vt-config, which is never packed as a page)\n"
    "  --runtime FILE       the runtime executable to copy, ELF or PE\n"
    "                       (default: the runtime installed beside vantorel-pack)\n"
    "  --root NAME          the archive's top folder, the host part of every vtp:// URL\n"
    "                       (default: the folder's own name)\n"
    "  --icon FILE.ico      give the packaged executable this icon (Windows runtimes\n"
    "                       only: an ELF runtime carries no icon)\n"
    "  --quiet              no progress display\n"
    "  --inspect FILE       list the entries and the configuration of a packaged file\n"
    "  --extract-archive FILE -o ZIP\n"
    "                       copy the application archive out of a packaged file\n"
    "  --themes             list the theme names AppTheme accepts, sorted\n"
    "  --theme-preview NAME -o FILE\n"
    "                       draw the sample window of theme NAME (any letter case)\n"
    "                       as a PNG picture (replaced atomically)\n"
    "  --size WxH           the preview's size in pixels (default: 400x240)\n"
    "\n"
    "File names outside ASCII are stored as UTF-8 (flagged as such), so pages reach\n"
    "them through percent-encoded URLs as browsers send them.\n";

fs::path PathFromUtf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string PathToUtf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vantorel-pack: %s\n", message.c_str());
    return 1;
}

std::string HumanBytes(std::int64_t bytes) {
    char buf[32];
    if (bytes >= 1048576)
        std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    else if (bytes >= 1024)
        std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(bytes));
    return buf;
}

// A one-line progress bar on the terminal, redrawn when the percentage or the
// phase changes.
class TProgressBar {
public:
    void Update(const char* phase, std::int64_t done, std::int64_t total) {
        const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
        if (phase == FPhase && percent == FPercent) return;
        if (FPhase != nullptr && phase != FPhase) std::fputc('\n', stderr);
        FPhase = phase;
        FPercent = percent;
        constexpr int width = 30;
        const int filled = percent * width / 100;
        std::fprintf(stderr, "\r%-12s [%.*s%*s] %3d%%  %s / %s   ", phase, filled, "##############################",
                     width - filled, "", percent, HumanBytes(done).c_str(), HumanBytes(total).c_str());
        std::fflush(stderr);
    }
    void Finish() {
        if (FPhase != nullptr) std::fputc('\n', stderr);
        FPhase = nullptr;
    }

private:
    const char* FPhase = nullptr;
    int FPercent = -1;
};

const char* MethodName(std::uint16_t method) {
    switch (method) {
        case 0: return "stored";
        case 8: return "deflate";
        default: return "other";
    }
}

int Inspect(const fs::path& file) {
    TTemporalFiles registry;  // deletes the archive copy on every path out
    TemporalFiles = &registry;
    struct TReset {
        ~TReset() { TemporalFiles = nullptr; }
    } reset;
    const auto u16 = file.u16string();
    const TString path(u16.begin(), u16.end());
    const std::int64_t imageEnd = TExeUtils::QueryImageEnd(path);
    const std::int64_t size = TExeUtils::QueryFileSize(path);
    TExeHtmlSite site(path);
    const auto& entries = site.ZipFile().Entries();
    std::printf("Package: %s\n", PathToUtf8(file).c_str());
    std::printf("Runtime image: %lld bytes; application archive: %lld bytes\n", static_cast<long long>(imageEnd),
                static_cast<long long>(size - imageEnd));
    std::printf("Entries: %zu\n", entries.size());
    std::printf("  %-8s %12s %12s  %s\n", "method", "size", "packed", "name");
    for (const auto& e : entries)
        std::printf("  %-8s %12u %12u  %s\n", MethodName(e.Method), e.UncompressedSize, e.CompressedSize,
                    Utf16ToUtf8(e.Name).c_str());
    const auto& ini = site.IniFile();
    const auto values = ini.SectionValues(ConfigSection);
    std::printf("Configuration [%s]:%s\n", Utf16ToUtf8(ConfigSection).c_str(), values.empty() ? " (empty: every setting takes its default)" : "");
    for (const auto& [name, value] : values) {
        // The application password is a secret: say that it is set, never what it is.
        const bool secret = SameTextAscii(name, u"AppPassword");
        std::printf("  %s = %s\n", Utf16ToUtf8(name).c_str(), secret ? "(set, not shown)" : Utf16ToUtf8(value).c_str());
    }
    return 0;
}

int ExtractArchive(const fs::path& file, const fs::path& output) {
    const auto in = file.u16string();
    const auto out = output.u16string();
    const fs::path tmp = fs::path(output).concat(".vtpack-" + Utf16ToUtf8(TStrUtils::RandomString(10)) + ".tmp");
    const auto tmp16 = tmp.u16string();
    try {
        TExeUtils().ExtractZipFromFile(TString(in.begin(), in.end()), TString(tmp16.begin(), tmp16.end()));
        fs::rename(tmp, output);
    } catch (...) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
    return 0;
}

int Run(const std::vector<std::string>& args) {
    pack::TPackOptions options;
    std::string inspect, extract, previewTheme, previewSize;
    bool quiet = false, listThemes = false, preview = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= args.size()) throw Exception(Utf8ToUtf16(a + " needs " + what));
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("vantorel-pack %s\n", VT_VERSION_TEXT);
            return 0;
        } else if (a == "-o" || a == "--output") {
            options.Output = PathFromUtf8(value("a file name"));
        } else if (a == "--config") {
            options.Config = PathFromUtf8(value("a file name"));
        } else if (a == "--runtime") {
            options.Runtime = PathFromUtf8(value("a file name"));
        } else if (a == "--root") {
            options.RootName = value("a folder name");
        } else if (a == "--icon") {
            options.Icon = PathFromUtf8(value("an icon file"));
        } else if (a == "--inspect") {
            inspect = value("a packaged file");
        } else if (a == "--extract-archive") {
            extract = value("a packaged file");
        } else if (a == "--themes") {
            listThemes = true;
        } else if (a == "--theme-preview") {
            previewTheme = value("a theme name");
            preview = true;
        } else if (a == "--size") {
            previewSize = value("a size such as 400x240");
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return Fail("unknown option " + a + " (see --help)");
        } else {
            positional.push_back(a);
        }
    }
    if (listThemes || preview) {
        if (!positional.empty()) return Fail("the theme commands take no application folder");
        if (listThemes) {
            pack::PrintThemeNames();
            return 0;
        }
        if (options.Output.empty()) return Fail("--theme-preview needs -o FILE");
        pack::TPreviewSize size;
        if (!previewSize.empty()) size = pack::ParsePreviewSize(previewSize);
        pack::WriteThemePreview(previewTheme, options.Output, size);
        return 0;
    }
    if (!previewSize.empty()) return Fail("--size belongs to --theme-preview");
    if (!inspect.empty()) return Inspect(PathFromUtf8(inspect));
    if (!extract.empty()) {
        if (options.Output.empty()) return Fail("--extract-archive needs -o ZIP");
        return ExtractArchive(PathFromUtf8(extract), options.Output);
    }
    if (positional.size() != 1) return Fail(positional.empty() ? "no application folder given (see --help)" : "more than one application folder given");
    options.AppDir = PathFromUtf8(positional[0]);

    TProgressBar bar;
    const bool showProgress = !quiet && VT_ISATTY(2);
    pack::TPackProgress progress;
    if (showProgress) progress = [&](const char* phase, std::int64_t done, std::int64_t total) { bar.Update(phase, done, total); };
    const auto result = pack::Pack(options, progress, [&](const std::string& warning) {
        bar.Finish();
        std::fprintf(stderr, "vantorel-pack: warning: %s\n", warning.c_str());
    });
    bar.Finish();
    if (!quiet)
        std::printf("Packed %lld files in %lld folders (%s) into %s (%s archive, %s in all)\n",
                    static_cast<long long>(result.FileCount), static_cast<long long>(result.FolderCount),
                    HumanBytes(result.SourceBytes).c_str(), PathToUtf8(options.Output).c_str(),
                    HumanBytes(result.ArchiveBytes).c_str(), HumanBytes(result.OutputBytes).c_str());
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::u16string w(reinterpret_cast<const char16_t*>(argv[i]));
        args.push_back(Utf16ToUtf8(w));
    }
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    try {
        return Run(args);
    } catch (const Exception& e) {
        return Fail(e.what());
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
