// Stateless operating-system helpers over the os/ layer.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

namespace vt {

class TSysUtils {
public:
    // The temporary folder with a trailing path delimiter.
    static TString GetTemporalDir();
    // Full paths of the folders (when includeDirs) then the files directly
    // inside rootDir, in file-system order; fileList is emptied first.
    static void GetDirectoryFiles(const TString& rootDir, bool includeDirs, TArrayStrings& fileList);
    // path + delimiter + "..", made absolute, with a trailing delimiter.
    static TString GetParentDirPath(const TString& path);
    // Size of the first entry matching filePath (folders give 0), or -1.
    static std::int64_t GetSizeOfFile(const TString& filePath);
    // Removes a leading UTF-8 byte-order mark from the file in place.
    static void RemoveUTFBoomFromFile(const TString& filePath);
    // As TStrUtils::FormatByteSize with the user's decimal separator.
    static TString FormatByteSize(std::int64_t bytes);
};

}  // namespace vt
