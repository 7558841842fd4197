// The packaged-executable layout: a runtime image (PE or ELF) followed
// directly by a ZIP archive, with no marker or trailer.
#pragma once

#include <cstdint>
#include <functional>

#include "core/io/Stream.h"
#include "core/package/PeResources.h"
#include "core/text/Types.h"

namespace vt {

namespace os {
class TResourceModule;
}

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

    // Gives the executable exePath (a PE image) the icon of the icon file
    // icoPath: replaces the group-icon resource "MAINICON" and the icon images
    // it lists by the file's images (identifiers 1 to n, language 1033).
    // Raises Exception("Resource update error: ..."); after a failure the
    // executable is as it was.
    static void ChangeExeIcon(const TString& exePath, const TString& icoPath);
    // The structural check of icon file bytes: a directory that fits, no
    // executable, every image inside the file.
    static bool IsValidIconFile(const std::uint8_t* bytes, std::int64_t count);
    // The first language the system reports for the resource; 0 (neutral)
    // when it reports none.
    static std::uint16_t GetResourceLanguage(const os::TResourceModule& module, const TResourceId& type,
                                             const TResourceId& name);

    TOnProgressMax OnProgressMax;
    TOnProgressPos OnProgressPos;

    static constexpr std::int64_t CopyBufferSize = 10240;
    static constexpr std::int64_t MaxIconFileSize = 1048576;
};

}  // namespace vt
