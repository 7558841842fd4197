/*
 * Defines the shared table of script functions, pairing each TJsFunctionID with the name that
 * scripts call it by. ExternalScript builds the page-side look-up from this order, keeping only
 * the first entry of any name once it is lowered.
 */
#include "core/script/JsConstants.h"

namespace vt {

namespace {

// Casts the enum to the plain int32 ID stored in the table, so users of the table compare IDs
// without the enum type.
constexpr TJsFunction Entry(TJsFunctionID id, TStringView name) { return {static_cast<std::int32_t>(id), name}; }

}  // namespace

// Entries keep the order given in JsConstants.h: IDs 1 to 30, then 9999. All names still differ
// once lowered, so no entry is dropped.
const std::array<TJsFunction, JsFunctionCount> JsFunctions = {{
    Entry(TJsFunctionID::WebFind, u"webFind"),
    Entry(TJsFunctionID::WebPreview, u"webPreview"),
    Entry(TJsFunctionID::AppPlayWav, u"appPlayWav"),
    Entry(TJsFunctionID::AppStopWav, u"appStopWav"),
    Entry(TJsFunctionID::AppOpenFile, u"appOpenFile"),
    Entry(TJsFunctionID::AppParamStr, u"appParamStr"),
    Entry(TJsFunctionID::AppParamCount, u"appParamCount"),
    Entry(TJsFunctionID::AppIsRuntime, u"appIsRuntime"),
    Entry(TJsFunctionID::AppOpenFileWith, u"appOpenFileWith"),
    Entry(TJsFunctionID::AppShellExec, u"appShellExec"),
    Entry(TJsFunctionID::AppReadFile, u"appReadFile"),
    Entry(TJsFunctionID::AppWriteFile, u"appWriteFile"),
    Entry(TJsFunctionID::AppMinimize, u"appMinimize"),
    Entry(TJsFunctionID::AppRestore, u"appRestore"),
    Entry(TJsFunctionID::AppFileExists, u"appFileExists"),
    Entry(TJsFunctionID::AppWriteReg, u"appWriteReg"),
    Entry(TJsFunctionID::AppReadReg, u"appReadReg"),
    Entry(TJsFunctionID::AppRemoveReg, u"appRemoveReg"),
    Entry(TJsFunctionID::AppComputerName, u"appComputerName"),
    Entry(TJsFunctionID::AppUserName, u"appUserName"),
    Entry(TJsFunctionID::AppCreateDir, u"appCreateDir"),
    Entry(TJsFunctionID::AppDirExists, u"appDirExists"),
    Entry(TJsFunctionID::AppDocsDir, u"appDocsDir"),
    Entry(TJsFunctionID::AppRemoveFile, u"appRemoveFile"),
    Entry(TJsFunctionID::AppSetZoomLevel, u"appSetZoomLevel"),
    Entry(TJsFunctionID::AppGetZoomLevel, u"appGetZoomLevel"),
    Entry(TJsFunctionID::AppFileOpenDialog, u"appFileOpenDialog"),
    Entry(TJsFunctionID::AppFileSaveDialog, u"appFileSaveDialog"),
    Entry(TJsFunctionID::AppDirOpenDialog, u"appDirOpenDialog"),
    Entry(TJsFunctionID::AppExtractFileDir, u"appExtractFileDir"),
    Entry(TJsFunctionID::SayHello, u"SayHello"),
}};

}  // namespace vt
