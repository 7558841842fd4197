/*
 * Backs the functions that page scripts call through window.external. FunctionIDByName and
 * FunctionNameByID scan the JsFunctions table to map between names and numeric IDs.
 * ExecuteFunction switches on the ID and forwards the script's arguments to the browser, to
 * HostForm or to the installed script application. Results are written back through the optional
 * result pointer. Helpers in the anonymous namespace apply the platform's folder-path rules and
 * the meaning of command-line parameter indexes.
 */
#include "core/script/BrowserJs.h"

#include <optional>

#include "core/host/GlobalMainForm.h"
#include "core/script/JsConstants.h"

namespace vt {

namespace {

using TArgs = std::vector<TScriptValue>;

// Disk-path conventions for the folder-part rules. Windows: "\" delimits and
// a drive colon ends a folder part. Linux: "/" is the one delimiter.
#ifdef _WIN32
constexpr char16_t FolderDelimiter = u'\\';
// A drive colon also ends a folder part, so "C:" counts as a folder part.
constexpr TStringView FolderSeparators = u"\\:";
#else
constexpr char16_t FolderDelimiter = u'/';
constexpr TStringView FolderSeparators = u"/";
#endif

// Callers may pass a null result when they do not want the value; the value is then discarded.
void SetResult(TScriptValue* result, TScriptValue value) {
    if (result != nullptr) *result = std::move(value);
}

// An empty path becomes the delimiter alone.
TString IncludeFolderDelimiter(TString path) {
    if (path.empty() || path.back() != FolderDelimiter) path.push_back(FolderDelimiter);
    return path;
}

// The folder part of path with a trailing delimiter. Windows: up to the last
// "\" or ":"; that "\" is dropped unless it is the first character or follows
// another "\" or a ":" (so "C:\" and "\\" keep theirs); "/" does not separate.
// Linux: the same rule with "/" as the only separator. A path without a
// separator gives the delimiter alone.
TString ExtractFileDir(const TString& path) {
    TString dir;
    // For example, on Windows "C:\dir\f.txt" has its last separator at index 6 and becomes
    // "C:\dir", which then gets "\" back. "C:f" gives "C:" plus "\". On Linux, "/a/f" gives "/a/",
    // "/f" keeps "/" because last is 0, and "f" gives "/".
    const std::size_t last = path.find_last_of(FolderSeparators);
    if (last != TString::npos) {
        dir = path.substr(0, last + 1);
        if (path[last] == FolderDelimiter && last > 0 && FolderSeparators.find(path[last - 1]) == TStringView::npos)
            dir.pop_back();
    }
    return IncludeFolderDelimiter(std::move(dir));
}

// appParamStr: 0 the executable, 1.. the parameters, negative the empty text,
// beyond the parameters nothing.
std::optional<TString> ParamStr(std::int16_t index) {
    IScriptApplication& application = *GetScriptApplication();
    const TArrayStrings params = application.CommandLineParams();
    // With two parameters, index 3 gives nullopt while index 2 gives params[1]. A negative index
    // is never greater than the size, so it reaches the next check.
    if (index > static_cast<std::int64_t>(params.size())) return std::nullopt;
    if (index < 0) return TString();
    if (index == 0) return application.ModuleFileName();
    return params[static_cast<std::size_t>(index) - 1];
}

// A cancelled dialog (nullopt) leaves *result as it was.
void SetDialogResult(TScriptValue* result, const std::optional<TString>& chosen) {
    if (chosen) SetResult(result, TScriptValue::ResultFromString(*chosen));
}

}  // namespace

// A linear scan, so when names repeat, the earliest table entry wins.
std::int32_t TBrowserJs::FunctionIDByName(TStringView name) {
    for (const TJsFunction& function : JsFunctions)
        if (SameTextAscii(function.Name, name)) return function.ID;
    return -1;
}

TString TBrowserJs::FunctionNameByID(std::int32_t id) {
    for (const TJsFunction& function : JsFunctions)
        if (function.ID == id) return TString(function.Name);
    return TString();
}

void TBrowserJs::ExecuteFunction(IScriptBrowser& browser, std::int32_t funcID, const TArgs& args,
                                 TScriptValue* result) {
    const std::size_t count = args.size();
    // Only called after the case has checked count, so the index is always in range.
    auto text = [&args](std::size_t i) { return args[i].ReadText(); };
    using F = TJsFunctionID;
    switch (static_cast<F>(funcID)) {
    case F::WebFind:
        browser.Find();
        break;
    case F::WebPreview:
        browser.Preview();
        break;
    case F::AppPlayWav:
        // The flag is read only when a second argument is present; with one argument it is false.
        if (count == 1 || count == 2) HostForm->PlayWavSound(text(0), count == 2 && args[1].ReadFlag());
        break;
    case F::AppStopWav:
        GetScriptApplication()->StopCurrentSound();
        break;
    case F::AppOpenFile:
        if (count == 1) HostForm->OpenFile(text(0));
        break;
    case F::AppParamStr:
        if (count == 1) {
            // An index beyond the parameters gives nullopt and sets no result.
            if (const std::optional<TString> param = ParamStr(args[0].ReadIndex()))
                SetResult(result, TScriptValue::ResultFromString(*param));
        }
        break;
    case F::AppParamCount:
        // This counts parameters only, excluding the executable at index 0, so
        // AppParamStr(AppParamCount) is the last parameter.
        SetResult(result, TScriptValue::ResultFromInteger(
                              static_cast<std::int64_t>(GetScriptApplication()->CommandLineParams().size())));
        break;
    case F::AppIsRuntime:
        SetResult(result, TScriptValue::ResultFromBoolean(HostForm->IsRuntime()));
        break;
    case F::AppOpenFileWith:
        if (count == 2) HostForm->OpenFileWith(text(0), text(1));
        break;
    case F::AppShellExec:
        if (count == 1)
            GetScriptApplication()->ShellExec(text(0), std::nullopt);
        else if (count == 2)
            GetScriptApplication()->ShellExec(text(0), text(1));
        break;
    case F::AppReadFile:
        if (count == 1) SetResult(result, TScriptValue::ResultFromString(HostForm->ReadFile(text(0))));
        break;
    case F::AppWriteFile:
        if (count == 2) HostForm->WriteFile(text(0), text(1));
        break;
    case F::AppMinimize:
        GetScriptApplication()->Minimize();
        break;
    case F::AppRestore:
        GetScriptApplication()->Restore();
        break;
    case F::AppFileExists:
        if (count == 1) SetResult(result, TScriptValue::ResultFromBoolean(HostForm->DoFileExists(text(0))));
        break;
    case F::AppWriteReg:
        if (count == 3)
            SetResult(result, TScriptValue::ResultFromBoolean(HostForm->WriteRegistry(text(0), text(1), text(2))));
        break;
    case F::AppReadReg:
        if (count == 2) SetResult(result, TScriptValue::ResultFromString(HostForm->ReadRegistry(text(0), text(1))));
        break;
    case F::AppRemoveReg:
        if (count == 2)
            SetResult(result, TScriptValue::ResultFromBoolean(HostForm->RemoveRegistry(text(0), text(1))));
        break;
    case F::AppComputerName:
        SetResult(result, TScriptValue::ResultFromString(HostForm->GetPCName()));
        break;
    case F::AppUserName:
        SetResult(result, TScriptValue::ResultFromString(HostForm->GetPCUserName()));
        break;
    case F::AppCreateDir:
        if (count == 1) SetResult(result, TScriptValue::ResultFromBoolean(HostForm->CreateDir(text(0))));
        break;
    case F::AppDirExists:
        if (count == 1) SetResult(result, TScriptValue::ResultFromBoolean(HostForm->DirExists(text(0))));
        break;
    case F::AppDocsDir:
        SetResult(result, TScriptValue::ResultFromString(HostForm->GetUserDocsDir()));
        break;
    case F::AppRemoveFile:
        if (count == 1) SetResult(result, TScriptValue::ResultFromBoolean(HostForm->RemoveFile(text(0))));
        break;
    case F::AppSetZoomLevel:
        if (count == 1) HostForm->SetZoomLevel(args[0].ReadInteger());
        break;
    case F::AppGetZoomLevel:
        SetResult(result, TScriptValue::ResultFromInteger(HostForm->GetZoomLevel()));
        break;
    case F::AppFileOpenDialog:
        // Unlike most cases, a wrong argument count does not skip the call: any count other than 1
        // opens the dialog with an empty filter list.
        SetDialogResult(result, GetScriptApplication()->FileOpenDialog(
                                    count == 1 ? ParseFileFilter(text(0)) : std::vector<TFileType>()));
        break;
    case F::AppFileSaveDialog: {
        std::optional<TString> defaultExt;
        // Zero or more than two arguments still open the dialog, with no filter and no default
        // extension.
        if (count == 2) defaultExt = text(1);
        std::vector<TFileType> types;
        if (count == 1 || count == 2) types = ParseFileFilter(text(0));
        SetDialogResult(result, GetScriptApplication()->FileSaveDialog(types, defaultExt));
        break;
    }
    case F::AppDirOpenDialog:
        if (const std::optional<TString> dir = GetScriptApplication()->DirOpenDialog())
            SetResult(result, TScriptValue::ResultFromString(IncludeFolderDelimiter(*dir)));
        break;
    case F::AppExtractFileDir:
        if (count == 1) SetResult(result, TScriptValue::ResultFromString(ExtractFileDir(text(0))));
        break;
    case F::SayHello:
        // Any count other than one gives the plain greeting.
        SetResult(result, TScriptValue::ResultFromString(count == 1 ? FormatText(u"Hello %s!", {text(0)})
                                                                    : TString(u"Hello!")));
        break;
    }
}

}  // namespace vt
