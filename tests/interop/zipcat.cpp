// Test tool: reads a ZIP archive with the package reader and writes every
// entry below OUTDIR, printing one line per entry ("ok NAME" or "FAIL NAME").
// Exits 1 when any entry failed to extract and verify.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/io/Stream.h"
#include "core/package/zip/ZipReader.h"

using namespace vt;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vt_zipcat ZIP PASSWORD OUTDIR\n");
        return 2;
    }
    try {
        zip::TZipReader reader;
        reader.SetPassword(argv[2]);
        reader.Open(Utf8ToUtf16(argv[1]));
        const fs::path outDir(argv[3]);
        int failures = 0;
        const auto& entries = reader.Entries();
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            const std::string name = Utf16ToUtf8(entries[i].Name);
            const fs::path target = outDir / fs::path(std::u8string(name.begin(), name.end()));
            if (entries[i].IsDirectory()) {
                fs::create_directories(target);
                std::printf("ok %s\n", name.c_str());
                continue;
            }
            TMemoryStream data;
            const bool ok = reader.ExtractEntry(i, data) && reader.FindFile(entries[i].Name) >= 0;
            fs::create_directories(target.parent_path());
            std::ofstream out(target, std::ios::binary);
            out.write(reinterpret_cast<const char*>(data.Memory()), static_cast<std::streamsize>(data.Bytes().size()));
            std::printf("%s %s\n", ok ? "ok" : "FAIL", name.c_str());
            if (!ok) ++failures;
        }
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vt_zipcat: %s\n", e.what());
        return 2;
    }
}
