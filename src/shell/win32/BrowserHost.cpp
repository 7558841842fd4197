// A browser window on Win32: the content window inside the main window, or
// a pop-up with a top-level window of its own. TBrowserForm carries the
// rules; this file gives them a window and the hosted WebBrowser control.
#include <exception>
#include <memory>
#include <utility>

#include "core/text/Types.h"
#include "shell/win32/WebBrowserHost.h"
#include "shell/win32/Win32Shell.h"

namespace vt::win32 {

namespace {

// Class name registered once by RegisterWindowClass and passed to CreateWindowExW for both kinds
// of browser window, so both share WindowProc.
constexpr wchar_t WindowClassName[] = L"VantorelBrowserWindow";

// Posted to the content window by a page's window.close(): the main window's
// close query may free this window and its control, which must not happen
// inside the control's own event.
constexpr UINT WmPageClosing = WM_APP + 1;

// Used both to turn the default client size into an outer size and to create the pop-up. If the
// two differed, the pop-up's client area would not match the default.
constexpr DWORD PopUpStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// The bits SetResizable adds or removes together, so a fixed pop-up loses its sizing border and
// its minimise and maximise buttons at once.
constexpr DWORD ResizableStyles = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

}  // namespace

// State of one browser window, and also the event sink that the hosted control reports to, since
// CreateBrowser passes *this to TWebBrowserHost. Form and Host stay null until CreateBrowser runs,
// so every message handler checks them first.
struct TWin32BrowserWindow::TImpl final : public IWebBrowserEvents {
    TImpl(TWin32MainWindow& main, TBrowserForm::TKind kind) : Main(main), Kind(kind) {}

    TWin32MainWindow& Main;
    TBrowserForm::TKind Kind;
    // Set by the TWin32BrowserWindow constructor right after this object is made. CreateBrowser
    // dereferences it, so it must run after that constructor.
    TWin32BrowserWindow* Owner = nullptr;
    // Filled in at WM_NCCREATE, before CreateWindowExW returns, so messages sent during creation
    // already see the handle.
    HWND Window = nullptr;
    // Last options given to ApplyOptions. The caption is read when the window is created, and the
    // whole set is handed to the control in CreateBrowser.
    TBrowserOptions Options;
    std::unique_ptr<TBrowserForm> Form;
    std::unique_ptr<TWebBrowserHost> Host;

    bool IsPopUp() const { return Kind == TBrowserForm::TKind::PopUp; }
    void CreateHostWindow(DWORD exStyle, DWORD style, const RECT& bounds, HWND parent);
    void CreateBrowser();

    static void RegisterWindowClass();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // IWebBrowserEvents
    bool BeforeNavigate(const TString& url) override;
    TComPtr<IDispatch> NewWindow() override;
    void WindowClosing(bool isChildWindow) override;
    void WindowSetLeft(std::int32_t left) override { Form->WindowSetLeft(left); }
    void WindowSetTop(std::int32_t top) override { Form->WindowSetTop(top); }
    void WindowSetWidth(std::int32_t width) override { Form->WindowSetWidth(width); }
    void WindowSetHeight(std::int32_t height) override { Form->WindowSetHeight(height); }
    void WindowSetResizable(bool resizable) override { Form->WindowSetResizable(resizable); }
};

// The lambda runs once for the process through the static. A failed registration is remembered
// too, so every later window creation throws the same exception.
void TWin32BrowserWindow::TImpl::RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TImpl::WindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = WindowClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) throw Exception(u"The browser window class cannot be registered");
}

// Passes this as the creation parameter so WindowProc can bind the window to this object. The
// rectangle is turned into position and size, so {10,20,810,620} gives an 800 by 600 window at
// 10,20.
void TWin32BrowserWindow::TImpl::CreateHostWindow(DWORD exStyle, DWORD style, const RECT& bounds, HWND parent) {
    RegisterWindowClass();
    Window = CreateWindowExW(exStyle, WindowClassName, Wide(Options.Caption), style, bounds.left, bounds.top,
                             bounds.right - bounds.left, bounds.bottom - bounds.top, parent, nullptr,
                             GetModuleHandleW(nullptr), this);
    if (Window == nullptr) throw Exception(u"The browser window cannot be created");
}

// The form first: its creation steps give the options the control is
// created with.
void TWin32BrowserWindow::TImpl::CreateBrowser() {
    Form = std::make_unique<TBrowserForm>(Kind, *Owner);
    // The host is parented to Window, so CreateHostWindow must already have succeeded.
    Host = std::make_unique<TWebBrowserHost>(Window, *this, *Owner, Options);
}

// Messages that arrive before WM_NCCREATE find no pointer and go to DefWindowProcW. At
// WM_NCDESTROY the pointer is cleared after it has been read, so that last message still reaches
// HandleMessage, and anything later falls back to the default.
LRESULT CALLBACK TWin32BrowserWindow::TImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TImpl*>(create->lpCreateParams);
        self->Window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // Nothing thrown may cross the window procedure.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Each case returns 0 to mark the message handled. WM_SIZE keeps the control filling the client
// area, and focus given to the window is passed on to the control.
LRESULT TWin32BrowserWindow::TImpl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (Host) Host->Fit();
        return 0;
    case WM_SETFOCUS:
        if (Host) Host->Focus();
        return 0;
    case WM_CLOSE:
        // The user closed a pop-up: hidden, not destroyed. The content
        // window goes only with the main window.
        if (IsPopUp() && Form) Form->FormClose();
        return 0;
    // Arrives from the queue after the control's window.close() event has returned, so the form
    // may free this window here.
    case WmPageClosing:
        if (Form) Form->WindowClosing();
        return 0;
    default:
        return DefWindowProcW(Window, message, wParam, lParam);
    }
}

// Returns the form's answer, where true stops the navigation. Any failure is shown to the user
// through the main window, and the navigation is then stopped.
bool TWin32BrowserWindow::TImpl::BeforeNavigate(const TString& url) {
    try {
        return Form->BeforeNavigate(url);
    } catch (const Exception& error) {
        // The target was to be saved or started here and that failed: the
        // user is told, and the browser does not go there instead.
        Main.ShowMessage(error.Message());
        return true;
    } catch (const std::exception& error) {
        Main.ShowMessage(Utf8ToUtf16(error.what()));
        return true;
    }
}

// The new pop-up is handed to the main window, which owns it from then on. Its control's dispatch
// goes back to the browser, so the page being opened loads into that pop-up.
TComPtr<IDispatch> TWin32BrowserWindow::TImpl::NewWindow() {
    TWin32BrowserWindow& popUp = Main.AddPopUp(CreatePopUp(Main));
    return popUp.FImpl->Host->ApplicationDispatch();
}

// A pop-up is dealt with at once. The content window defers the work to WmPageClosing, which
// HandleMessage runs later.
void TWin32BrowserWindow::TImpl::WindowClosing(bool) {
    // Which rule applies is the form's (by the kind of window).
    if (IsPopUp()) {
        Form->WindowClosing();
    } else {
        PostMessageW(Window, WmPageClosing, 0, 0);
    }
}

// Linking Owner here is what lets CreateBrowser build the form with a reference to this window.
TWin32BrowserWindow::TWin32BrowserWindow(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {
    FImpl->Owner = this;
}

// Creates a visible child window covering the parent's whole client area, then creates the form
// and control inside it.
std::unique_ptr<TWin32BrowserWindow> TWin32BrowserWindow::CreateContent(TWin32MainWindow& main, HWND parent) {
    std::unique_ptr<TWin32BrowserWindow> window(
        new TWin32BrowserWindow(std::make_unique<TImpl>(main, TBrowserForm::TKind::Content)));
    TImpl& impl = *window->FImpl;
    RECT bounds{};
    GetClientRect(parent, &bounds);
    impl.CreateHostWindow(0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, bounds, parent);
    impl.CreateBrowser();
    return window;
}

std::unique_ptr<TWin32BrowserWindow> TWin32BrowserWindow::CreatePopUp(TWin32MainWindow& main) {
    std::unique_ptr<TWin32BrowserWindow> window(
        new TWin32BrowserWindow(std::make_unique<TImpl>(main, TBrowserForm::TKind::PopUp)));
    TImpl& impl = *window->FImpl;
    // The default client area, the outer window at the screen's top-left
    // corner, until the page asks otherwise.
    RECT bounds{0, 0, TBrowserForm::DefaultClientWidth, TBrowserForm::DefaultClientHeight};
    // Grows the rectangle outward by the frame and caption, which makes left and top negative.
    // OffsetRect then shifts it back to 0,0. For example, {-8,-31,W+8,H+8} becomes
    // {0,0,W+16,H+39}.
    AdjustWindowRectEx(&bounds, PopUpStyle, FALSE, 0);
    OffsetRect(&bounds, -bounds.left, -bounds.top);
    impl.CreateHostWindow(0, PopUpStyle, bounds, nullptr);

    // The application's icon, as the main window shows it.
    const HWND mainWindow = main.Handle();
    if (mainWindow != nullptr) {
        // Each size is asked for with WM_GETICON first. If the main window has no icon set that
        // way, its class icon is used instead.
        for (const WPARAM size : {ICON_BIG, ICON_SMALL}) {
            auto icon = reinterpret_cast<HICON>(SendMessageW(mainWindow, WM_GETICON, size, 0));
            if (icon == nullptr)
                icon = reinterpret_cast<HICON>(GetClassLongPtrW(mainWindow, size == ICON_BIG ? GCLP_HICON : GCLP_HICONSM));
            if (icon != nullptr) SendMessageW(impl.Window, WM_SETICON, size, reinterpret_cast<LPARAM>(icon));
        }
    }
    if (TWin32ThemeApplier* theme = ThemeApplier()) theme->ThemeWindow(impl.Window);

    impl.CreateBrowser();
    // Shown only after the control exists, so the pop-up never appears empty.
    ShowWindow(impl.Window, SW_SHOWNORMAL);
    return window;
}

// The control is released first, while its parent window still exists. The window is then
// destroyed, and its WM_NCDESTROY still reaches HandleMessage with Form set but Host null. The
// form goes last.
TWin32BrowserWindow::~TWin32BrowserWindow() {
    FImpl->Host.reset();
    if (FImpl->Window != nullptr) DestroyWindow(FImpl->Window);
    FImpl->Form.reset();
}

// Dereferences without a check. Both factory functions call CreateBrowser before returning, so the
// form exists once construction is done.
TBrowserForm& TWin32BrowserWindow::Form() { return *FImpl->Form; }

HWND TWin32BrowserWindow::Handle() const { return FImpl->Window; }

IWebBrowser2* TWin32BrowserWindow::Browser() const { return FImpl->Host ? FImpl->Host->Browser() : nullptr; }

void TWin32BrowserWindow::SetBounds(const RECT& bounds) {
    MoveWindow(FImpl->Window, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

// Without a control, the result is cleared and set to a VARIANT boolean false, and false is
// returned, so callers always get a defined value.
bool TWin32BrowserWindow::ExecScript(const TString& name, const std::vector<TScriptValue>& args, VARIANT& result) {
    if (!FImpl->Host) {
        VariantClear(&result);
        V_VT(&result) = VT_BOOL;
        V_BOOL(&result) = VARIANT_FALSE;
        return false;
    }
    return FImpl->Host->ExecScript(name, args, result);
}

// Returns false without a control, and then leaves minPercent and maxPercent untouched.
bool TWin32BrowserWindow::QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) {
    return FImpl->Host && FImpl->Host->QueryZoomRange(minPercent, maxPercent);
}

void TWin32BrowserWindow::ApplyZoom(std::int32_t percent) {
    if (FImpl->Host) FImpl->Host->ApplyZoom(percent);
}

bool TWin32BrowserWindow::TranslateAccelerator(MSG& message) {
    return FImpl->Host && FImpl->Host->TranslateAccelerator(message);
}

// Options are stored even before the control exists, so CreateBrowser can pick them up. The
// caption is applied only to a pop-up's own title bar.
void TWin32BrowserWindow::ApplyOptions(const TBrowserOptions& options) {
    FImpl->Options = options;
    if (FImpl->IsPopUp() && FImpl->Window != nullptr) SetWindowTextW(FImpl->Window, Wide(options.Caption));
    if (FImpl->Host) FImpl->Host->SetOptions(options);
}

void TWin32BrowserWindow::Navigate(const TString& url) {
    if (FImpl->Host) FImpl->Host->Navigate(url);
}

void TWin32BrowserWindow::FreeBrowser() {
    if (FImpl->Host) FImpl->Host->Free();
}

void TWin32BrowserWindow::HideWindow() {
    if (FImpl->Window != nullptr) ShowWindow(FImpl->Window, SW_HIDE);
}

// Moves the outer window and keeps its current top. The content window ignores this, because the
// main window places it.
void TWin32BrowserWindow::SetLeft(std::int32_t left) {
    if (!FImpl->IsPopUp()) return;
    RECT outer{};
    GetWindowRect(FImpl->Window, &outer);
    SetWindowPos(FImpl->Window, nullptr, left, outer.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32BrowserWindow::SetTop(std::int32_t top) {
    if (!FImpl->IsPopUp()) return;
    RECT outer{};
    GetWindowRect(FImpl->Window, &outer);
    SetWindowPos(FImpl->Window, nullptr, outer.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A width of zero or less is ignored. The value is the outer width, frame included, and the height
// stays as it was.
void TWin32BrowserWindow::SetWidth(std::int32_t width) {
    if (!FImpl->IsPopUp() || width <= 0) return;
    RECT outer{};
    GetWindowRect(FImpl->Window, &outer);
    SetWindowPos(FImpl->Window, nullptr, 0, 0, width, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// As with SetWidth: heights of zero or less are ignored, and the outer width is kept.
void TWin32BrowserWindow::SetHeight(std::int32_t height) {
    if (!FImpl->IsPopUp() || height <= 0) return;
    RECT outer{};
    GetWindowRect(FImpl->Window, &outer);
    SetWindowPos(FImpl->Window, nullptr, 0, 0, outer.right - outer.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only a pop-up's frame can change. SWP_FRAMECHANGED below makes the new styles take effect on the
// window's frame.
void TWin32BrowserWindow::SetResizable(bool resizable) {
    if (!FImpl->IsPopUp()) return;
    const HWND window = FImpl->Window;
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (resizable) {
        style |= ResizableStyles;
        exStyle &= ~static_cast<LONG_PTR>(WS_EX_DLGMODALFRAME);
    } else {
        // A dialog frame: fixed size, no minimise or maximise button.
        style &= ~static_cast<LONG_PTR>(ResizableStyles);
        exStyle |= WS_EX_DLGMODALFRAME;
    }
    SetWindowLongPtrW(window, GWL_STYLE, style);
    SetWindowLongPtrW(window, GWL_EXSTYLE, exStyle);
    // The outer size stays what it was; the client area gives way.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32BrowserWindow::Find() {
    if (FImpl->Host) FImpl->Host->Find();
}

void TWin32BrowserWindow::Preview() {
    if (FImpl->Host) FImpl->Host->Preview();
}

}  // namespace vt::win32
