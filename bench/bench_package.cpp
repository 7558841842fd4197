// Package benchmark: builds about 30 MB of mixed pages, scripts and
// incompressible media, then
//  - extracts every entry with our reader and, in the same run, with Info-ZIP
//    `unzip -p -P` on the same archive, and prints the throughput ratio;
//  - packs the folder with vantorel-pack and with `zip -r -9 -P`, and prints
//    times and output sizes side by side.
// Usage: bench_package [WORKDIR]   (default: a fresh folder under /tmp)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

#include "core/io/Stream.h"
#include "core/package/ExeHtmlSite.h"
#include "core/package/zip/ZipReader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void WriteFile(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Text that compresses like real markup and code: words from a small
// vocabulary in varying order.
std::string Text(std::mt19937& rng, std::size_t size, const char* const* words, std::size_t wordCount) {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        out += words[rng() % wordCount];
        out += (rng() % 9 == 0) ? "\n" : " ";
    }
    out.resize(size);
    return out;
}

std::int64_t MakeSite(const fs::path& dir) {
    std::mt19937 rng(42);
    static const char* const html[] = {"<div", "class=\"row\">", "<p>", "</p>", "<a", "href=\"page.html\">", "</a>",
                                       "Lorem", "ipsum", "dolor", "sit", "amet", "<span>", "</span>", "</div>", "<li>"};
    static const char* const js[] = {"function", "var", "return", "if", "(x)", "{", "}", "=", "+", "this.value",
                                     "document.getElementById('a')", ";", "for", "(var i = 0; i < n; i++)", "null"};
    std::int64_t total = 0;
    for (int i = 0; i < 200; ++i) {  // ~8 MB of pages
        std::string s = Text(rng, 40000, html, std::size(html));
        total += static_cast<std::int64_t>(s.size());
        WriteFile(dir / "pages" / ("page" + std::to_string(i) + ".html"), s);
    }
    for (int i = 0; i < 40; ++i) {  // ~10 MB of scripts and styles
        std::string s = Text(rng, 250000, js, std::size(js));
        total += static_cast<std::int64_t>(s.size());
        WriteFile(dir / "js" / ("lib" + std::to_string(i) + ".js"), s);
    }
    for (int i = 0; i < 6; ++i) {  // ~12 MB of media that does not compress
        std::string s(2000000, '\0');
        for (auto& c : s) c = static_cast<char>(rng());
        total += static_cast<std::int64_t>(s.size());
        WriteFile(dir / "media" / ("clip" + std::to_string(i) + ".mp4"), s);
    }
    WriteFile(dir / "vt-config", "[Vantorel]\nAppTitle=Bench\nIndexPage=site/pages/page0.html\nRootDirName=site\n");
    return total;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double TimeCommand(const std::string& cmd) {
    const auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "command failed: %s\n", cmd.c_str());
        std::exit(1);
    }
    return Seconds(Clock::now() - t0);
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("vt-bench-" + std::to_string(::getpid()));
    fs::remove_all(work);
    const fs::path site = work / "site";
    const std::int64_t sourceBytes = MakeSite(site);
    const std::string password = vt::PackagePassword();
    std::printf("source: %.1f MB in %s\n", static_cast<double>(sourceBytes) / 1048576.0, site.c_str());

    // Packing: ours (with a stand-in runtime of a few bytes' image) against zip -9.
    const fs::path runtime = work / "runtime";
    fs::copy_file("/bin/true", runtime);
    const fs::path packaged = work / "packaged";
    const double packSeconds = TimeCommand(std::string(VT_PACKER_PATH) + " " + Quote(site) + " -o " + Quote(packaged) +
                                           " --runtime " + Quote(runtime) + " --quiet");
    const fs::path infoZip = work / "infozip.zip";
    const double zipSeconds = TimeCommand("cd " + Quote(work) + " && zip -r -q -9 -P '" + password + "' " + Quote(infoZip) + " site");
    const auto packedSize = static_cast<double>(fs::file_size(packaged) - fs::file_size(runtime));
    const auto zipSize = static_cast<double>(fs::file_size(infoZip));
    std::printf("pack:    vantorel-pack %.2f s, %.2f MB  |  zip -r -9 -P %.2f s, %.2f MB  |  time ratio %.2fx, size ratio %.3f\n",
                packSeconds, packedSize / 1048576.0, zipSeconds, zipSize / 1048576.0, packSeconds / zipSeconds,
                packedSize / zipSize);

    const fs::path archive = work / "archive.zip";
    TimeCommand(std::string(VT_PACKER_PATH) + " --extract-archive " + Quote(packaged) + " -o " + Quote(archive));

    // Extraction of every entry of the same encrypted archive, best of three.
    vt::zip::TZipReader reader;
    reader.SetPassword(password);
    reader.Open(vt::Utf8ToUtf16(archive.string()));
    double ours = 1e9;
    std::int64_t bytesOut = 0;
    for (int round = 0; round < 3; ++round) {
        const auto t0 = Clock::now();
        bytesOut = 0;
        for (int i = 0; i < static_cast<int>(reader.Entries().size()); ++i) {
            vt::TMemoryStream out;
            reader.ExtractEntry(i, out);
            bytesOut += static_cast<std::int64_t>(out.Bytes().size());
        }
        ours = std::min(ours, Seconds(Clock::now() - t0));
    }
    double theirs = 1e9;
    for (int round = 0; round < 3; ++round)
        theirs = std::min(theirs, TimeCommand("unzip -p -P '" + password + "' " + Quote(archive) + " > /dev/null"));
    const double mb = static_cast<double>(bytesOut) / 1048576.0;
    std::printf("extract: ours %.3f s (%.0f MB/s)  |  unzip -p %.3f s (%.0f MB/s)  |  throughput ratio %.2fx (target >= 2x)\n",
                ours, mb / ours, theirs, mb / theirs, theirs / ours);

    fs::remove_all(work);
    return 0;
}
