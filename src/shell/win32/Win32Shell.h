// The Windows desktop shell: Win32 windows around the WebBrowser control,
// hosted through our own COM site objects. The window rules live in the
// portable classes (TMainForm, TBrowserForm); the classes here give them a
// toolkit and an engine. Windows build only.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <oaidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/host/BrowserForm.h"
#include "core/host/MainForm.h"
#include "core/package/ExeHtmlSite.h"
#include "core/script/ScriptApplication.h"
#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"
#include "core/text/Types.h"
#include "core/themes/StylesUtils.h"

namespace vt::win32 {

inline const wchar_t* Wide(const TString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline TString FromWide(const wchar_t* text) {
    return text == nullptr ? TString() : TString(reinterpret_cast<const char16_t*>(text));
}

// A counted COM reference, released when the holder goes.
template <typename T>
class TComPtr {
public:
    TComPtr() = default;
    // Takes over one reference.
    explicit TComPtr(T* object) noexcept : FObject(object) {}
    TComPtr(const TComPtr& other) noexcept : FObject(other.FObject) {
        if (FObject != nullptr) FObject->AddRef();
    }
    TComPtr(TComPtr&& other) noexcept : FObject(other.FObject) { other.FObject = nullptr; }
    TComPtr& operator=(TComPtr other) noexcept {
        std::swap(FObject, other.FObject);
        return *this;
    }
    ~TComPtr() { Reset(); }
    void Reset() noexcept {
        if (FObject != nullptr) FObject->Release();
        FObject = nullptr;
    }
    T* Get() const noexcept { return FObject; }
    T* operator->() const noexcept { return FObject; }
    // For out-parameters: releases what is held first.
    T** Put() noexcept {
        Reset();
        return &FObject;
    }
    explicit operator bool() const noexcept { return FObject != nullptr; }

private:
    T* FObject = nullptr;
};

// The resource IDs of the runtime's own resources (resources/vantorel.rc).
inline constexpr int PadlockResourceId = 101;       // RCDATA: the prompt's PNG picture
inline constexpr int FileReadErrorStringId = 65070;  // "File "%s" can't be read. Error message: %s."

class TWin32MainWindow;

// One browser window: the main window's content or a pop-up. Hosts the
// WebBrowser control (CLSID_WebBrowser) in place through its own site
// objects: IOleClientSite, IOleInPlaceSite, IDocHostUIHandler,
// IDocHostShowUI, IOleCommandTarget, and a DWebBrowserEvents2 sink; gives
// pages window.external through GetExternal (an IDispatch over TBrowserJs).
class TWin32BrowserWindow final : public IBrowserFormPlatform, public IScriptBrowser {
public:
    // Content: a borderless child filling parent's client area. Pop-up: a
    // top-level window of its own (client 411 x 302 at the screen's top-left
    // until the page asks otherwise), shown.
    static std::unique_ptr<TWin32BrowserWindow> CreateContent(TWin32MainWindow& main, HWND parent);
    static std::unique_ptr<TWin32BrowserWindow> CreatePopUp(TWin32MainWindow& main);
    ~TWin32BrowserWindow() override;
    TWin32BrowserWindow(const TWin32BrowserWindow&) = delete;
    TWin32BrowserWindow& operator=(const TWin32BrowserWindow&) = delete;

    TBrowserForm& Form();
    // The window that holds the control (content: the child; pop-up: the
    // top-level window).
    HWND Handle() const;
    // The control's IWebBrowser2; null once freed.
    IWebBrowser2* Browser() const;

    // Content only: fills the given client rectangle of the parent.
    void SetBounds(const RECT& bounds);

    // Calls the global script function name of the current document with
    // args (given first to last) and DISPATCH_METHOD | DISPATCH_PROPERTYGET;
    // result receives its value. False, with result VT_BOOL false, when the
    // current document is not an HTML document. Raises "This object does not
    // support this method" when the name is unknown and "Method call
    // unsuccessful. %s (%s)." when the call fails.
    bool ExecScript(const TString& name, const std::vector<TScriptValue>& args, VARIANT& result);

    // The optical zoom range (OLECMDID_GETZOOMRANGE); false when the control
    // cannot tell.
    bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent);
    // OLECMDID_OPTICAL_ZOOM with OLECMDEXECOPT_DONTPROMPTUSER.
    void ApplyZoom(std::int32_t percent);

    // Gives the in-place active control the first look at a keyboard message
    // of the message loop (IOleInPlaceActiveObject::TranslateAccelerator);
    // true when it took it.
    bool TranslateAccelerator(MSG& message);

    // IBrowserFormPlatform
    void ApplyOptions(const TBrowserOptions& options) override;
    void Navigate(const TString& url) override;
    void FreeBrowser() override;
    void HideWindow() override;
    void SetLeft(std::int32_t left) override;
    void SetTop(std::int32_t top) override;
    void SetWidth(std::int32_t width) override;
    void SetHeight(std::int32_t height) override;
    void SetResizable(bool resizable) override;

    // IScriptBrowser: the document's Find dialog (CGID_IWebBrowser,
    // HTMLID_FIND) and the control's print preview (OLECMDID_PRINTPREVIEW).
    void Find() override;
    void Preview() override;

    struct TImpl;  // the COM site objects and the control (BrowserHost.cpp)

private:
    explicit TWin32BrowserWindow(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// The main window: the toolkit side of TMainForm.
class TWin32MainWindow final : public IMainFormPlatform {
public:
    TWin32MainWindow(TExeHtmlSite& site, TArrayStrings params);
    ~TWin32MainWindow() override;

    // The creation steps; ends the process through EAbortStartup(0) when the
    // password prompt is closed. Errors propagate.
    void FormCreate();
    // Shows the window and runs the message loop until the window has closed.
    void Run();

    TMainForm& Form();
    HWND Handle() const;
    // Pop-ups live until the process ends.
    TWin32BrowserWindow& AddPopUp(std::unique_ptr<TWin32BrowserWindow> popUp);
    // The content browser window, or null once freed.
    TWin32BrowserWindow* Content() const;
    // The application's top-level windows on screen: the main window and the
    // pop-ups that are shown.
    std::vector<HWND> ShownWindows() const;
    // Closes at once, in order, without asking the page (the session ends, or
    // the private close message arrived).
    void Terminate();

    // IMainFormPlatform
    void ShowMessage(const TString& text) override;
    bool ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) override;
    bool ShellOpen(const TString& path) override;
    bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) override;
    void ApplyZoom(std::int32_t percent) override;
    void CloseWindow() override;
    void FreeBrowserWindow() override;
    void SetWindowHidden(bool hidden) override;

    struct TImpl;  // MainWindow.cpp

private:
    std::unique_ptr<TImpl> FImpl;
};

// The application services of the Windows shell: command line, window
// state, the common item file and folder dialogs.
class TWin32ScriptApplication final : public TScriptApplicationBase {
public:
    TWin32ScriptApplication(TArrayStrings params, TWin32MainWindow& main);
    void Minimize() override;
    void Restore() override;
    std::optional<TString> FileOpenDialog(const std::vector<TFileType>& types) override;
    std::optional<TString> FileSaveDialog(const std::vector<TFileType>& types,
                                          const std::optional<TString>& defaultExt) override;
    std::optional<TString> DirOpenDialog() override;

private:
    TWin32MainWindow& FMain;
};

// A registered window message (RegisterWindowMessageW of this name) that
// makes the main window close at once, in order, without asking the page: how
// a test harness or an installer ends a running application cleanly.
inline constexpr wchar_t CloseNowMessageName[] = L"Vantorel.CloseNow";
// The main window's class name.
inline constexpr wchar_t MainWindowClassName[] = L"VantorelMainWindow";

// One run of a common item dialog (IFileOpenDialog / IFileSaveDialog).
struct TItemDialogSetup {
    bool Save = false;
    // Replaces the dialog's own option flags when set; otherwise they are
    // kept, less ClearOptions.
    std::optional<DWORD> Options;
    DWORD ClearOptions = 0;
    // The file types, the first one selected.
    std::vector<TFileType> Types;
    std::optional<TString> DefaultExt;
    // A full path whose folder and file name the dialog offers; empty: none.
    TString InitialPath;
};
// Runs the dialog modally over owner: the chosen item's file-system path
// (or its parsing name when it has none), nullopt when cancelled. Failures
// of the dialog raise an Exception.
std::optional<TString> RunItemDialog(HWND owner, const TItemDialogSetup& setup);

// Runs the password prompt (a modal 313 x 54 dialog, the padlock picture, a
// masked input box, no buttons): true when the expected text was typed,
// false when the prompt was closed without it.
bool RunPasswordPrompt(const TString& caption, const TString& password);

// The plain message box of the process: MessageBoxW, with the one button
// renamed when a caption is given.
void InstallMessageBoxHook();

// Draws the application's own windows (main window, pop-ups, the prompt,
// message boxes of the process) from the active palette: window, control
// and caption colours; the caption colour through DWM where the system
// offers it.
class TWin32ThemeApplier final : public IThemeApplier {
public:
    TWin32ThemeApplier() = default;
    TWin32ThemeApplier(const TWin32ThemeApplier&) = delete;
    TWin32ThemeApplier& operator=(const TWin32ThemeApplier&) = delete;

    // Keeps the palette and redraws the thread's open top-level windows.
    void ApplyTheme(const TStoredTheme* theme) override;
    // The palette in force, or null for the native look.
    const TThemePalette* Palette() const;
    // Gives a new top-level window the theme's caption and frame colours.
    void ThemeWindow(HWND window) const;
    // The background of the application's own windows: the palette's window
    // colour, or the system's button face in the native look.
    HBRUSH BackgroundBrush() const;
    // The answer to WM_CTLCOLORDLG/STATIC/EDIT/LISTBOX/BTN for a control of
    // an own window: sets the text and background colours of dc and returns
    // the brush; null in the native look (DefWindowProc answers then).
    HBRUSH ControlColor(UINT message, HDC dc) const;

private:
    struct TBrushDeleter {
        void operator()(HBRUSH brush) const noexcept { ::DeleteObject(brush); }
    };
    using TBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, TBrushDeleter>;

    std::optional<TThemePalette> FPalette;
    TBrush FWindowBrush;
    TBrush FFieldBrush;
    TBrush FButtonBrush;
};
TWin32ThemeApplier* ThemeApplier();
void SetThemeApplierInstance(TWin32ThemeApplier* applier);

// Converts between the script values of the core and VARIANTs.
TScriptValue ScriptValueFromVariant(const VARIANT& value);
// result must be initialised (VariantInit); its old content is cleared.
void VariantFromScriptValue(const TScriptValue& value, VARIANT& result);

}  // namespace vt::win32
