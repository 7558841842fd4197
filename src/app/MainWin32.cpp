// The Windows runtime: Win32 windows around the WebBrowser control.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include "app/Runtime.h"
#include "core/script/ScriptApplication.h"
#include "os/System.h"
#include "os/win32/UrlMonProtocol.h"
#include "shell/win32/Win32Shell.h"

namespace {

// OLE on the main thread for the life of the process: the WebBrowser
// control, the URL-moniker session and the common item dialogs need it.
class TOleSession {
public:
    TOleSession() : FResult(::OleInitialize(nullptr)) {
        if (FAILED(FResult)) throw vt::Exception(u"Cannot initialise OLE");
    }
    ~TOleSession() { ::OleUninitialize(); }
    TOleSession(const TOleSession&) = delete;
    TOleSession& operator=(const TOleSession&) = delete;

private:
    HRESULT FResult;
};

class TWin32RuntimeShell final : public vt::IRuntimeShell {
public:
    explicit TWin32RuntimeShell(vt::TArrayStrings params) : FParams(std::move(params)) {}

    void Run(vt::TExeHtmlSite& site) override {
        vt::win32::TWin32MainWindow window(site, FParams);
        window.FormCreate();
        window.Run();
    }

    void ReportStartupError(const vt::TString& message) noexcept override {
        try {
            vt::os::ShowMessageBox(message, u"Vantorel", vt::os::TMessageIcon::Error);
        } catch (...) {
        }
    }

private:
    vt::TArrayStrings FParams;
};

void ShowStartupError(const wchar_t* text) { ::MessageBoxW(nullptr, text, L"Vantorel", MB_OK | MB_ICONERROR); }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        // The parameters after the program's own name, split by the
        // platform's rules.
        vt::TArrayStrings params =
            vt::SplitCommandLine(reinterpret_cast<const char16_t*>(::GetCommandLineW()));
        if (!params.empty()) params.erase(params.begin());

        TOleSession ole;
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        ::InitCommonControlsEx(&controls);

        // The scheme's platform outlives the scheme registry, which is
        // finalised inside RunRuntime.
        vt::IProtocolPlatform* previousProtocol = vt::SetProtocolPlatform(&vt::os::UrlMonProtocolPlatform());
        vt::win32::InstallMessageBoxHook();
        vt::win32::TWin32ThemeApplier themeApplier;
        vt::win32::SetThemeApplierInstance(&themeApplier);
        vt::IThemeApplier* previousApplier = vt::SetThemeApplier(&themeApplier);

        TWin32RuntimeShell shell(std::move(params));
        const int exitCode = vt::RunRuntime(shell);

        vt::SetThemeApplier(previousApplier);
        vt::win32::SetThemeApplierInstance(nullptr);
        vt::os::SetMessageBoxHook(nullptr);
        vt::SetProtocolPlatform(previousProtocol);
        return exitCode;
    } catch (const vt::Exception& e) {
        ShowStartupError(vt::win32::Wide(e.Message()));
    } catch (const std::exception& e) {
        ShowStartupError(vt::win32::Wide(vt::Utf8ToUtf16(e.what())));
    }
    return 1;
}
