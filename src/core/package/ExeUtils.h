// The packaged-executable layout: a runtime image (PE or ELF) followed
// directly by a ZIP archive, with no marker or trailer.
#pragma once

#include <cstdint>
#include <functional>

#include "core/io/Stream.h"
#include "core/text/Types.h"

namespace vt {

enum class TImageFormat { Unknown, PE, ELF };

class TExeUtils {
public:
    using TOnProgressMax = std::function<void(TExeUtils& sender, std::int64_t aMax)>;
    using TOnProgressPos = std::function<void(TExeUtils& sender, std::int64_t aPos)>;

    // Size a directory search reports for path, or -1 when there is none.
    static std::int64_t QueryFileSize(const TString& path);
    // QueryFileSize of the running executable.
    static std::int64_t QueryOwnFileSize();
    // End of the running executable's image.
    static std::int64_t QueryImageEnd();
    // End of the image in an executable file of either format: for PE the
    // largest raw-data end over the section headers; for ELF the end of
    // everything the ELF headers describe (program and section header tables,
    // section contents, segment file contents). Raises EZipError-free
    // Exception with a clear message when the file is neither.
    static std::int64_t QueryImageEnd(const TString& exePath);
    static std::int64_t QueryImageEnd(TStream& image);
    static TImageFormat DetectFormat(TStream& image);

    // Copies the archive appended to the running executable to zipPath. With
    // no archive: shows "This is not a valid Windows application" and raises
    // EAbortStartup(0).
    void ExtractZipFromExe(const TString& zipPath);
    // The same for any packaged file.
    void ExtractZipFromFile(const TString& exePath, const TString& zipPath);
    // Appends the whole file zipPath to the end of exePath.
    void AppendZipToExe(const TString& zipPath, const TString& exePath);

    TOnProgressMax OnProgressMax;
    TOnProgressPos OnProgressPos;

    static constexpr std::int64_t CopyBufferSize = 10240;
};

}  // namespace vt
