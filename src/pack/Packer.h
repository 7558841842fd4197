// The packer: turns an application folder plus its configuration into one
// packaged executable (runtime image + appended application archive).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt::pack {

struct TPackOptions {
    std::filesystem::path AppDir;
    std::filesystem::path Output;
    std::filesystem::path Config;   // empty: AppDir/vt-config
    std::filesystem::path Runtime;  // empty: the runtime beside the packer
    std::string RootName;           // empty: the folder's own name (UTF-8)
    std::filesystem::path Icon;     // empty: the runtime keeps its icon; else an .ico for a PE runtime
};

struct TPackResult {
    std::int64_t FileCount = 0;
    std::int64_t FolderCount = 0;
    std::int64_t SourceBytes = 0;
    std::int64_t ArchiveBytes = 0;
    std::int64_t OutputBytes = 0;
};

// phase: "Compressing" or "Appending"; done and total in bytes.
using TPackProgress = std::function<void(const char* phase, std::int64_t done, std::int64_t total)>;
// One-line warnings (skipped files and the like).
using TPackWarning = std::function<void(const std::string& message)>;

// Raises vt::Exception with a one-line message on any failure; never leaves a
// half-written output behind.
TPackResult Pack(const TPackOptions& options, const TPackProgress& progress, const TPackWarning& warning);

// Writes data as the file output: to a fresh scratch file beside it, then
// renamed over it, so output is either the complete new file or left as it
// was. Raises vt::Exception with a one-line message.
void WriteFileReplacing(const std::filesystem::path& output, const std::vector<std::uint8_t>& data);

// The runtime that ships beside the packer executable.
std::filesystem::path DefaultRuntimePath();

}  // namespace vt::pack
