// The table of functions that page scripts call through window.external.
#pragma once

#include <array>
#include <cstdint>

#include "core/text/Types.h"

namespace vt {

struct TJsFunction {
    // The function's identifier; also the DISPID that scripts' member look-ups
    // answer and calls carry.
    std::int32_t ID;
    // The name under which scripts call the function.
    TStringView Name;
};

// The IDs of JsFunctions, by name.
enum class TJsFunctionID : std::int32_t {
    WebFind = 1,
    WebPreview = 2,
    AppPlayWav = 3,
    AppStopWav = 4,
    AppOpenFile = 5,
    AppParamStr = 6,
    AppParamCount = 7,
    AppIsRuntime = 8,
    AppOpenFileWith = 9,
    AppShellExec = 10,
    AppReadFile = 11,
    AppWriteFile = 12,
    AppMinimize = 13,
    AppRestore = 14,
    AppFileExists = 15,
    AppWriteReg = 16,
    AppReadReg = 17,
    AppRemoveReg = 18,
    AppComputerName = 19,
    AppUserName = 20,
    AppCreateDir = 21,
    AppDirExists = 22,
    AppDocsDir = 23,
    AppRemoveFile = 24,
    AppSetZoomLevel = 25,
    AppGetZoomLevel = 26,
    AppFileOpenDialog = 27,
    AppFileSaveDialog = 28,
    AppDirOpenDialog = 29,
    AppExtractFileDir = 30,
    SayHello = 9999,
};

inline constexpr std::size_t JsFunctionCount = 31;

// The 31 script functions in their fixed order: IDs 1 to 30 in table order,
// then "SayHello" with 9999.
extern const std::array<TJsFunction, JsFunctionCount> JsFunctions;

}  // namespace vt
