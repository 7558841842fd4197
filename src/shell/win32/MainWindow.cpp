// The main window on Windows: a plain frame whose client area is the content
// browser, shaped by the configuration, with the notification-area icon and
// the message loop of the process.
#include "shell/win32/Win32Shell.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>

#include "core/host/IEBrowserFix.h"
#include "core/services/SysUtils.h"
#include "os/System.h"

namespace vt::win32 {

namespace {

constexpr UINT WmTrayIcon = WM_APP + 1;
constexpr UINT TrayIconId = 1;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Win32 styles of the border styles 0 to 5. Every style keeps its own
// taskbar button (WS_EX_APPWINDOW), tool windows included.
void BorderStyles(std::int32_t borderStyle, DWORD& style, DWORD& exStyle) {
    style = WS_CLIPCHILDREN;
    exStyle = WS_EX_APPWINDOW;
    switch (borderStyle) {
    case 0:  // none
        style |= WS_POPUP;
        break;
    case 1:  // single
        style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        break;
    case 3:  // dialog
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        exStyle |= WS_EX_DLGMODALFRAME;
        break;
    case 4:  // tool window
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    case 5:  // sizeable tool window
        style |= WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
        exStyle |= WS_EX_TOOLWINDOW;
        break;
    default:  // 2, sizeable
        style |= WS_OVERLAPPEDWINDOW;
        break;
    }
}

// The name the platform gives the application object when nobody sets one:
// the executable's file name without its extension.
TString ApplicationTitle() {
    TString name = TIEBrowserFix::ExeFileName();
    const auto dot = name.rfind(u'.');
    if (dot != TString::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

struct TWin32MainWindow::TImpl {
    TWin32MainWindow& Owner;
    TExeHtmlSite& Site;
    std::unique_ptr<TWin32ScriptApplication> ScriptApplication;
    std::unique_ptr<TMainForm> Form;
    HWND Window = nullptr;
    std::unique_ptr<TWin32BrowserWindow> BrowserWindow;
    std::vector<std::unique_ptr<TWin32BrowserWindow>> PopUps;
    bool TrayIconShown = false;
    bool Closed = false;
    bool QueryRunning = false;
    bool LoopRunning = false;
    TString LastSaveName;
    UINT CloseNowMessage = 0;
    UINT TaskbarCreatedMessage = 0;

    TImpl(TWin32MainWindow& owner, TExeHtmlSite& site) : Owner(owner), Site(site) {}

    void CreateMainWindow();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void AskPageAndClose();
    void CloseNow();
    void FitContent();
    bool PreviewKey(MSG& message);
    TWin32BrowserWindow* BrowserOf(HWND window) const;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

TWin32MainWindow::TWin32MainWindow(TExeHtmlSite& site, TArrayStrings params)
    : FImpl(std::make_unique<TImpl>(*this, site)) {
    FImpl->ScriptApplication = std::make_unique<TWin32ScriptApplication>(std::move(params), *this);
    SetScriptApplication(FImpl->ScriptApplication.get());
    FImpl->CloseNowMessage = ::RegisterWindowMessageW(CloseNowMessageName);
    FImpl->TaskbarCreatedMessage = ::RegisterWindowMessageW(L"TaskbarCreated");
}

TWin32MainWindow::~TWin32MainWindow() {
    TImpl& d = *FImpl;
    // An error after the scheme component was made still takes things down
    // in the closing order.
    if (d.Form && !d.Closed) d.Form->FormClose();
    d.BrowserWindow.reset();
    d.PopUps.clear();
    d.RemoveTrayIcon();
    if (d.Window != nullptr) {
        ::SetWindowLongPtrW(d.Window, GWLP_USERDATA, 0);
        ::DestroyWindow(d.Window);
    }
    d.Form.reset();
    SetScriptApplication(nullptr);
}

void TWin32MainWindow::FormCreate() {
    TImpl& d = *FImpl;
    // The sound buffer, the host reference and the configuration: title,
    // password, tray icon, root folder, Escape, index page, file types, size,
    // script settings, window style.
    d.Form = std::make_unique<TMainForm>(d.Site, *this);
    d.Form->ReadConfiguration();
    // Before the first window of the package is drawn, the prompt included.
    TStylesUtils::TrySetStyle(d.Form->AppTheme(), true);

    if (!d.Form->AppPassword().empty() && !RunPasswordPrompt(d.Form->AppTitle(), d.Form->AppPassword()))
        throw EAbortStartup(0);

    d.Form->CreateSchemeComponent();
    d.CreateMainWindow();
    if (d.Form->UseTrayIcon()) d.AddTrayIcon();

    d.BrowserWindow = TWin32BrowserWindow::CreateContent(*this, d.Window);
    d.FitContent();
    d.BrowserWindow->Navigate(d.Form->IndexFile());
}

void TWin32MainWindow::TImpl::CreateMainWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    if (!::GetClassInfoExW(Instance(), MainWindowClassName, &windowClass)) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = StaticWindowProc;
        windowClass.hInstance = Instance();
        windowClass.hIcon = ::LoadIconW(Instance(), L"MAINICON");
        windowClass.hIconSm = static_cast<HICON>(::LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                              ::GetSystemMetrics(SM_CXSMICON),
                                                              ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = MainWindowClassName;
        if (::RegisterClassExW(&windowClass) == 0) throw Exception(u"Cannot register the main window class");
    }

    const TWindowSettings& settings = Form->Window();
    DWORD style = 0;
    DWORD exStyle = 0;
    BorderStyles(settings.BorderlessMaximized ? 0 : settings.BorderStyle, style, exStyle);
    if (!settings.BorderlessMaximized && settings.StayOnTop) exStyle |= WS_EX_TOPMOST;

    // The outer size within the limits, centred on the screen; a borderless
    // maximised window keeps it as its restored size.
    const int maxWidth = settings.MaxWidth > 0 ? settings.MaxWidth : INT_MAX;
    const int maxHeight = settings.MaxHeight > 0 ? settings.MaxHeight : INT_MAX;
    const int width = std::clamp<int>(settings.Width, settings.MinWidth, std::max<int>(settings.MinWidth, maxWidth));
    const int height =
        std::clamp<int>(settings.Height, settings.MinHeight, std::max<int>(settings.MinHeight, maxHeight));
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;

    Window = ::CreateWindowExW(exStyle, MainWindowClassName, Wide(Form->AppTitle()), style, left, top, width, height,
                               nullptr, nullptr, Instance(), this);
    if (Window == nullptr) throw Exception(u"Cannot create the main window");
    // Creation may have clamped a size that the limits did not yet know.
    ::SetWindowPos(Window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    if (TWin32ThemeApplier* applier = ThemeApplier()) applier->ThemeWindow(Window);
}

void TWin32MainWindow::TImpl::AddTrayIcon() {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Window;
    data.uID = TrayIconId;
    data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = WmTrayIcon;
    data.hIcon = static_cast<HICON>(::LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                                 ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                 LR_DEFAULTCOLOR | LR_SHARED));
    const TString& title = Form->AppTitle();
    const std::size_t tipLength = std::min<std::size_t>(title.size(), std::size(data.szTip) - 1);
    std::copy_n(reinterpret_cast<const wchar_t*>(title.c_str()), tipLength, data.szTip);
    // A shell that is not running yet says no; the icon is added again when
    // the taskbar announces itself.
    ::Shell_NotifyIconW(NIM_ADD, &data);
    TrayIconShown = true;
}

void TWin32MainWindow::TImpl::RemoveTrayIcon() {
    if (!TrayIconShown) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = Window;
    data.uID = TrayIconId;
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    TrayIconShown = false;
}

void TWin32MainWindow::TImpl::FitContent() {
    if (!BrowserWindow || Window == nullptr) return;
    RECT client{};
    ::GetClientRect(Window, &client);
    BrowserWindow->SetBounds(client);
}

void TWin32MainWindow::Run() {
    TImpl& d = *FImpl;
    if (d.Closed || d.Window == nullptr) return;
    ::ShowWindow(d.Window, d.Form->Window().BorderlessMaximized ? SW_SHOWMAXIMIZED : SW_SHOW);
    ::UpdateWindow(d.Window);
    ::SetForegroundWindow(d.Window);

    d.LoopRunning = true;
    MSG message{};
    // Until the WM_QUIT of the close is taken off the queue: left there, it
    // would end the first message box of the shutdown at once.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (d.PreviewKey(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    d.LoopRunning = false;
}

bool TWin32MainWindow::TImpl::PreviewKey(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    const HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
    // Key preview: the main window's Escape rule sees the key before the
    // focused control, the page included; then the browser of the window the
    // key is for gets its accelerators.
    if (root == Window && message.message == WM_KEYDOWN && Form) {
        Form->FormKeyDown(static_cast<std::uint16_t>(message.wParam));
        if (Closed) return true;
    }
    TWin32BrowserWindow* browser = BrowserOf(root);
    return browser != nullptr && browser->TranslateAccelerator(message);
}

TWin32BrowserWindow* TWin32MainWindow::TImpl::BrowserOf(HWND root) const {
    if (root == nullptr) return nullptr;
    if (root == Window) return BrowserWindow.get();
    for (const auto& popUp : PopUps)
        if (popUp->Handle() == root) return popUp.get();
    return nullptr;
}

void TWin32MainWindow::TImpl::AskPageAndClose() {
    if (Closed || QueryRunning) return;
    bool canClose = true;
    if (BrowserWindow) {
        // The page's answer is compared with -1 by the variant rules; any
        // error of the query lets the window close. Without an HTML document
        // the answer is false and the window stays.
        QueryRunning = true;
        VARIANT result;
        ::VariantInit(&result);
        try {
            BrowserWindow->ExecScript(u"appCanClose", {TScriptValue::FromNumber(0)}, result);
            VARIANT minusOne;
            ::VariantInit(&minusOne);
            V_VT(&minusOne) = VT_I4;
            V_I4(&minusOne) = -1;
            const HRESULT comparison = ::VarCmp(&result, &minusOne, LOCALE_USER_DEFAULT, 0);
            if (SUCCEEDED(comparison)) canClose = comparison == VARCMP_EQ;
        } catch (...) {
            canClose = true;
        }
        ::VariantClear(&result);
        QueryRunning = false;
    }
    if (canClose) CloseNow();
}

void TWin32MainWindow::TImpl::CloseNow() {
    if (Closed) return;
    Closed = true;
    // Sound, then the content browser, then the scheme component.
    if (Form) Form->FormClose();
    for (auto& popUp : PopUps) popUp->HideWindow();
    RemoveTrayIcon();
    if (Window != nullptr) ::ShowWindow(Window, SW_HIDE);
    ::PostQuitMessage(0);
}

LRESULT CALLBACK TWin32MainWindow::TImpl::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<TImpl*>(create->lpCreateParams);
        self->Window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TImpl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    // No error may cross the window procedure: the process's general error
    // report shows it and the message counts as handled.
    try {
        return self->WindowProc(message, wParam, lParam);
    } catch (const Exception& e) {
        os::ShowMessageBox(e.Message(), ApplicationTitle(), os::TMessageIcon::Error);
    } catch (const std::exception& e) {
        os::ShowMessageBox(Utf8ToUtf16(e.what()), ApplicationTitle(), os::TMessageIcon::Error);
    }
    return 0;
}

LRESULT TWin32MainWindow::TImpl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CloseNowMessage && CloseNowMessage != 0) {
        CloseNow();
        return 0;
    }
    if (message == TaskbarCreatedMessage && TaskbarCreatedMessage != 0) {
        if (TrayIconShown) AddTrayIcon();
        return 0;
    }
    const TWin32ThemeApplier* applier = ThemeApplier();
    switch (message) {
    case WM_SIZE:
        FitContent();
        return 0;
    case WM_GETMINMAXINFO: {
        if (!Form) break;
        // The window's size limits on its outer size; a maximum of 0 means
        // none. A borderless maximised window keeps only the minimums.
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const TWindowSettings& settings = Form->Window();
        info->ptMinTrackSize.x = settings.MinWidth;
        info->ptMinTrackSize.y = settings.MinHeight;
        if (settings.MaxWidth > 0) {
            info->ptMaxTrackSize.x = settings.MaxWidth;
            info->ptMaxSize.x = std::min<LONG>(info->ptMaxSize.x, settings.MaxWidth);
        }
        if (settings.MaxHeight > 0) {
            info->ptMaxTrackSize.y = settings.MaxHeight;
            info->ptMaxSize.y = std::min<LONG>(info->ptMaxSize.y, settings.MaxHeight);
        }
        return 0;
    }
    case WM_SETFOCUS:
        if (BrowserWindow) ::SetFocus(BrowserWindow->Handle());
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(Window, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client,
                   applier != nullptr ? applier->BackgroundBrush() : ::GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
        if (applier != nullptr)
            if (HBRUSH brush = applier->ControlColor(message, reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    case WmTrayIcon:
        if (LOWORD(lParam) == WM_LBUTTONUP && Form && !Closed) Form->TrayIconClick();
        return 0;
    case WM_CLOSE:
        AskPageAndClose();  // the close query decides
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        // The session ends: close in order without asking the page, like a
        // termination signal.
        if (wParam != FALSE) CloseNow();
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(Window, message, wParam, lParam);
}

TMainForm& TWin32MainWindow::Form() { return *FImpl->Form; }

HWND TWin32MainWindow::Handle() const { return FImpl->Window; }

TWin32BrowserWindow& TWin32MainWindow::AddPopUp(std::unique_ptr<TWin32BrowserWindow> popUp) {
    FImpl->PopUps.push_back(std::move(popUp));
    return *FImpl->PopUps.back();
}

TWin32BrowserWindow* TWin32MainWindow::Content() const { return FImpl->BrowserWindow.get(); }

std::vector<HWND> TWin32MainWindow::ShownWindows() const {
    std::vector<HWND> windows;
    if (FImpl->Window != nullptr && ::IsWindowVisible(FImpl->Window)) windows.push_back(FImpl->Window);
    for (const auto& popUp : FImpl->PopUps)
        if (const HWND handle = popUp->Handle(); handle != nullptr && ::IsWindowVisible(handle))
            windows.push_back(handle);
    return windows;
}

void TWin32MainWindow::Terminate() { FImpl->CloseNow(); }

void TWin32MainWindow::ShowMessage(const TString& text) {
    os::ShowMessageBox(text, ApplicationTitle(), os::TMessageIcon::None);
}

bool TWin32MainWindow::ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) {
    // The window's one dialog: the name confirmed last is offered again.
    TItemDialogSetup setup;
    setup.Save = true;
    setup.ClearOptions = FOS_OVERWRITEPROMPT;
    setup.Types = ParseFileFilter(filter);
    if (!defaultExt.empty()) setup.DefaultExt = defaultExt;
    setup.InitialPath = FImpl->LastSaveName;
    const std::optional<TString> chosen = RunItemDialog(FImpl->Window, setup);
    if (!chosen) return false;
    FImpl->LastSaveName = *chosen;
    fileName = *chosen;
    return true;
}

bool TWin32MainWindow::ShellOpen(const TString& path) { return TSysUtils::ShellOpen(path); }

bool TWin32MainWindow::QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) {
    return FImpl->BrowserWindow && FImpl->BrowserWindow->QueryZoomRange(minPercent, maxPercent);
}

void TWin32MainWindow::ApplyZoom(std::int32_t percent) {
    if (FImpl->BrowserWindow) FImpl->BrowserWindow->ApplyZoom(percent);
}

void TWin32MainWindow::CloseWindow() { FImpl->AskPageAndClose(); }

void TWin32MainWindow::FreeBrowserWindow() { FImpl->BrowserWindow.reset(); }

void TWin32MainWindow::SetWindowHidden(bool hidden) {
    // A hidden window keeps its place and size and leaves the taskbar.
    if (FImpl->Window != nullptr) ::ShowWindow(FImpl->Window, hidden ? SW_HIDE : SW_SHOW);
}

}  // namespace vt::win32
