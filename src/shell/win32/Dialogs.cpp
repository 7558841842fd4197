// Message boxes, the common item file dialogs, the password prompt and the
// application services of the Windows shell.
#include "shell/win32/Win32Shell.h"

#include <commctrl.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <vector>

#include "os/File.h"
#include "os/System.h"

namespace vt::win32 {

namespace {

// The handle of the process's executable module, under which the prompt's window class is
// registered and its windows are created.
HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Turns a failed HRESULT into an Exception whose message is the given context, a colon and the
// system's text for that code; success codes, S_FALSE included, pass through.
void CheckResult(HRESULT result, const char16_t* what) {
    if (FAILED(result)) throw Exception(TString(what) + u": " + os::SysErrorMessage(static_cast<int>(result)));
}

// ------------------------------------------------------------ message box

// The box being opened on this thread: its one button's caption (empty:
// the system's "OK") and the hook that finds the box when it activates.
struct TMessageBoxState {
    // Points at the caller's caption only while MessageBoxW runs; Win32MessageBox puts back the
    // previous value afterwards.
    const TString* Button = nullptr;
    // Non-null from installation until the hook procedure or Win32MessageBox removes the hook; the
    // procedure takes null as already done.
    HHOOK Hook = nullptr;
};
// Per thread, so boxes opened on different threads share neither caption nor hook.
thread_local TMessageBoxState MessageBoxState;

// Subclass procedure of a themed box: it answers the colour messages of the dialog, its text and
// its button with the applier's brush when it gives one, and falls back to the default colours
// otherwise.
LRESULT CALLBACK ThemedBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        if (const TWin32ThemeApplier* applier = ThemeApplier())
            if (HBRUSH brush = applier->ControlColor(message, reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    // The subclass removes itself as the window goes.
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(window, ThemedBoxProc, 0);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// A CBT hook that lives for one MessageBoxW call; it acts once, on the first activation, and then
// unhooks itself.
LRESULT CALLBACK MessageBoxCbtProc(int code, WPARAM wParam, LPARAM lParam) {
    TMessageBoxState& state = MessageBoxState;
    const HHOOK hook = state.Hook;
    if (code == HCBT_ACTIVATE && hook != nullptr) {
        // The first window to activate while MessageBoxW runs is the box.
        const auto box = reinterpret_cast<HWND>(wParam);
        // An empty caption keeps the system's button text.
        if (state.Button != nullptr && !state.Button->empty()) ::SetDlgItemTextW(box, IDOK, Wide(*state.Button));
        // Theming happens only when a palette is set; the subclass is then needed so that the
        // box's colour messages reach the applier.
        if (const TWin32ThemeApplier* applier = ThemeApplier(); applier != nullptr && applier->Palette() != nullptr) {
            applier->ThemeWindow(box);
            ::SetWindowSubclass(box, ThemedBoxProc, 0, 0);
        }
        ::UnhookWindowsHookEx(hook);
        // Cleared so that Win32MessageBox does not unhook a second time.
        state.Hook = nullptr;
        // Zero lets the activation go ahead.
        return 0;
    }
    // Every other CBT event passes on to the next hook.
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

// Shows a box with one button and returns 1 when it ended with IDOK, 0 for any other result, a
// failure of MessageBoxW included. Saving and restoring the state lets a box opened from within
// another box's message loop on the same thread leave the outer one's caption and hook intact.
int Win32MessageBox(const TString& text, const TString& caption, os::TMessageIcon icon, const TString& button) {
    UINT flags = MB_OK;
    switch (icon) {
    case os::TMessageIcon::None: break;
    case os::TMessageIcon::Error: flags |= MB_ICONERROR; break;
    case os::TMessageIcon::Warning: flags |= MB_ICONWARNING; break;
    case os::TMessageIcon::Information: flags |= MB_ICONINFORMATION; break;
    case os::TMessageIcon::Question: flags |= MB_ICONQUESTION; break;
    }
    // Owned by the thread's active window; without one the box still keeps
    // the thread's other windows from input until it is closed.
    const HWND owner = ::GetActiveWindow();
    if (owner == nullptr) flags |= MB_TASKMODAL;
    TMessageBoxState& state = MessageBoxState;
    const TMessageBoxState previous = state;
    state.Button = &button;
    // A null hook means the box appears as the system draws it.
    state.Hook = ::SetWindowsHookExW(WH_CBT, MessageBoxCbtProc, nullptr, ::GetCurrentThreadId());
    const int answer = ::MessageBoxW(owner, Wide(text), Wide(caption), flags);
    // Still set when the box never activated, as when MessageBoxW fails before showing it.
    if (state.Hook != nullptr) ::UnhookWindowsHookEx(state.Hook);
    state = previous;
    return answer == IDOK ? 1 : 0;
}

// ------------------------------------------------------- password prompt

constexpr wchar_t PromptClassName[] = L"VantorelRestrictedForm";
// The prompt's client area: the edit at 64,16 with size 225 x 21 ends at 289 across and 37 down,
// inside 313 x 54.
constexpr int PromptClientWidth = 313;
constexpr int PromptClientHeight = 54;
// Top-left corner of the picture in client coordinates, to the left of the edit.
constexpr int ImageLeft = 16;
constexpr int ImageTop = 16;
// Control id of the edit, matched in WM_COMMAND.
constexpr int EditId = 100;

// The prompt's picture: 32-bit pixels with premultiplied alpha, top-down.
struct TPicture {
    // Zero sizes with empty pixels mean no picture, and PaintPicture then draws nothing.
    int Width = 0;
    int Height = 0;
    // Width * Height * 4 bytes in rows of Width * 4 bytes, with no padding.
    std::vector<BYTE> Pixels;  // BGRA
};

// Decodes the padlock PNG of the program's resources through WIC; an empty
// picture when it cannot be had (the prompt then shows none).
TPicture LoadPadlock() {
    TPicture picture;
    // A resource of type 10 with id PadlockResourceId in the executable; any missing step gives
    // the empty picture.
    const HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(PadlockResourceId), MAKEINTRESOURCEW(10));
    if (resource == nullptr) return picture;
    const HGLOBAL loaded = ::LoadResource(nullptr, resource);
    const DWORD size = ::SizeofResource(nullptr, resource);
    auto* bytes = static_cast<BYTE*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
    if (bytes == nullptr || size == 0) return picture;

    TComPtr<IWICImagingFactory> factory;
    TComPtr<IWICStream> stream;
    TComPtr<IWICBitmapDecoder> decoder;
    TComPtr<IWICBitmapFrameDecode> frame;
    TComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    // Short-circuit evaluation stops the chain at the first failed step, and each holder that was
    // filled releases its interface on return. The converter yields premultiplied BGRA, which
    // PaintPicture expects; a frame that is empty or larger than 256 on either side is refused.
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(factory.Put()))) ||
        FAILED(factory->CreateStream(stream.Put())) || FAILED(stream->InitializeFromMemory(bytes, size)) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                                decoder.Put())) ||
        FAILED(decoder->GetFrame(0, frame.Put())) || FAILED(factory->CreateFormatConverter(converter.Put())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 256 || height > 256)
        return picture;
    // A 32 x 32 frame gives 4096 bytes with a stride of 128; the 256 limit keeps the stride and
    // the size well inside UINT.
    std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 4);
    // A null rectangle copies the whole frame.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
        return picture;
    picture.Width = static_cast<int>(width);
    picture.Height = static_cast<int>(height);
    picture.Pixels = std::move(pixels);
    return picture;
}

// Draws the picture over a plain background colour (alpha blended here, so
// plain GDI can put it on the screen).
void PaintPicture(HDC dc, const TPicture& picture, int left, int top, COLORREF background) {
    // An empty picture draws nothing and leaves the erased background.
    if (picture.Pixels.empty()) return;
    // Composed into a copy so that the stored premultiplied pixels stay as they are for the next
    // paint.
    std::vector<BYTE> composed(picture.Pixels.size());
    const BYTE backB = GetBValue(background);
    const BYTE backG = GetGValue(background);
    const BYTE backR = GetRValue(background);
    for (std::size_t i = 0; i < picture.Pixels.size(); i += 4) {
        // With premultiplied colour the blend is colour + background * (255 - alpha) / 255. Alpha
        // 255 keeps the pixel, and alpha 0 with colour 0 gives the background. For alpha 128,
        // colour 100 over background 200 gives 100 + 25400 / 255 = 100 + 99 = 199.
        const unsigned alpha = picture.Pixels[i + 3];
        composed[i + 0] = static_cast<BYTE>(picture.Pixels[i + 0] + backB * (255 - alpha) / 255);
        composed[i + 1] = static_cast<BYTE>(picture.Pixels[i + 1] + backG * (255 - alpha) / 255);
        composed[i + 2] = static_cast<BYTE>(picture.Pixels[i + 2] + backR * (255 - alpha) / 255);
        // The composed pixel is fully opaque.
        composed[i + 3] = 255;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = picture.Width;
    // A negative height makes row 0 the top row, matching the decoder's order.
    info.bmiHeader.biHeight = -picture.Height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(picture.Width), static_cast<DWORD>(picture.Height), 0, 0, 0,
                        static_cast<UINT>(picture.Height), composed.data(), &info, DIB_RGB_COLORS);
}

// State shared by RunPasswordPrompt and PromptProc through the window's user data; it lives on
// RunPasswordPrompt's stack for the whole prompt.
struct TPrompt {
    // The text that must be typed exactly.
    TString Password;
    HWND Window = nullptr;
    HWND Edit = nullptr;
    HFONT Font = nullptr;
    TPicture Picture;
    // Done ends the modal loop; Accepted is set only by a match.
    bool Done = false;
    bool Accepted = false;
};

LRESULT CALLBACK PromptProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExW's last argument, the address of the TPrompt, arrives here and is stored.
    // Messages before WM_NCCREATE, and those after RunPasswordPrompt clears the user data, get the
    // default handling.
    if (message == WM_NCCREATE)
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* prompt = reinterpret_cast<TPrompt*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (prompt == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    const TWin32ThemeApplier* applier = ThemeApplier();
    switch (message) {
    case WM_COMMAND:
        // Done keeps later change notifications from comparing again.
        if (LOWORD(wParam) == EditId && HIWORD(wParam) == EN_CHANGE && !prompt->Done) {
            // After every change: exact comparison, letter case counting.
            const int length = ::GetWindowTextLengthW(prompt->Edit);
            // One character more than the length for the terminating null that GetWindowTextW
            // writes; the buffer is then cut to the count actually copied, which is 0 on failure.
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            const int got = ::GetWindowTextW(prompt->Edit, text.data(), length + 1);
            text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
            // Neither trimming nor case folding is applied.
            if (TString(reinterpret_cast<const char16_t*>(text.data()), text.size()) == prompt->Password) {
                // The last character shows, then the prompt stays half a
                // second, unresponsive, before it closes.
                ::UpdateWindow(prompt->Edit);
                ::Sleep(500);
                prompt->Accepted = true;
                prompt->Done = true;
                ::PostMessageW(window, WM_NULL, 0, 0);
            }
            return 0;
        }
        break;
    // Focus given to the prompt itself moves on to the edit, as it does on every activation.
    case WM_SETFOCUS:
        ::SetFocus(prompt->Edit);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) ::SetFocus(prompt->Edit);
        return 0;
    // Filled with the applier's background brush, or with the system's button face colour when
    // there is no applier.
    case WM_ERASEBKGND: {
        RECT client{};
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client,
                   applier != nullptr ? applier->BackgroundBrush() : ::GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = ::BeginPaint(window, &paint);
        const TThemePalette* palette = applier != nullptr ? applier->Palette() : nullptr;
        // The same colour as the erased background, so that the blended edges of the picture match
        // it.
        const COLORREF background = palette != nullptr ? RGB(palette->Window.R(), palette->Window.G(), palette->Window.B())
                                                       : ::GetSysColor(COLOR_BTNFACE);
        PaintPicture(dc, prompt->Picture, ImageLeft, ImageTop, background);
        ::EndPaint(window, &paint);
        return 0;
    }
    // The edit's and static text's colours come from the applier when it has a brush for them.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (applier != nullptr)
            if (HBRUSH brush = applier->ControlColor(message, reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
        break;
    case WM_CLOSE:
        // The close button, Alt+F4 or any other close: refused.
        prompt->Done = true;
        ::PostMessageW(window, WM_NULL, 0, 0);
        // Done without Accepted makes RunPasswordPrompt return false; the window itself is
        // destroyed by that function's holder.
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Deleters for unique_ptr, so that the window and the font go on every way out, thrown errors
// included.
struct TWindowDeleter {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
struct TFontDeleter {
    void operator()(HFONT font) const noexcept { ::DeleteObject(font); }
};

}  // namespace

// Hands Win32MessageBox to os::SetMessageBoxHook.
void InstallMessageBoxHook() { os::SetMessageBoxHook(Win32MessageBox); }

// Shows the modal prompt and returns true only once the typed text equals password; a close
// request, a WM_QUIT or a failing GetMessageW ends it with false. Throws when the class or a
// window cannot be made.
bool RunPasswordPrompt(const TString& caption, const TString& password) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // Registered once per process; later calls find the class and reuse it.
    if (!::GetClassInfoExW(Instance(), PromptClassName, &windowClass)) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = PromptProc;
        windowClass.hInstance = Instance();
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = PromptClassName;
        if (::RegisterClassExW(&windowClass) == 0) throw Exception(u"Cannot register the password prompt's class");
    }

    TPrompt prompt;
    prompt.Password = password;
    prompt.Picture = LoadPadlock();

    // A dialog frame with a caption and a close button, not resizable,
    // centred on the desktop with a client area of 313 x 54.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_APPWINDOW;
    // AdjustWindowRectEx grows this client rectangle to the outer size for these styles. The outer
    // frame is then centred: an outer width of 330 on a 1920-pixel screen gives a left edge of
    // (1920 - 330) / 2 = 795.
    RECT frame{0, 0, PromptClientWidth, PromptClientHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    std::unique_ptr<std::remove_pointer_t<HWND>, TWindowDeleter> window(::CreateWindowExW(
        exStyle, PromptClassName, Wide(caption), style, left, top, width, height, nullptr, nullptr, Instance(), &prompt));
    if (!window) throw Exception(u"Cannot create the password prompt");
    prompt.Window = window.get();

    // A negative height asks for a character height of 11; a font that cannot be made is left out,
    // and the edit keeps its default one.
    std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter> font(
        ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    prompt.Edit = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 64, 16, 225, 21,
                                    prompt.Window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(EditId)), Instance(),
                                    nullptr);
    if (prompt.Edit == nullptr) throw Exception(u"Cannot create the password prompt");
    if (font) ::SendMessageW(prompt.Edit, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    if (TWin32ThemeApplier* applier = ThemeApplier()) applier->ThemeWindow(prompt.Window);

    ::ShowWindow(prompt.Window, SW_SHOW);
    ::UpdateWindow(prompt.Window);
    ::SetForegroundWindow(prompt.Window);
    ::SetFocus(prompt.Edit);

    MSG message{};
    while (!prompt.Done) {
        // Takes the messages of every window on the thread, so that the thread's other windows
        // stay live while the prompt is up.
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the outer loop.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // A negative result means GetMessageW failed.
        if (got < 0) break;
        // No default and no cancel button: Enter and Escape do nothing.
        const bool enterOrEscape = message.wParam == VK_RETURN || message.wParam == VK_ESCAPE;
        if (enterOrEscape && (message.message == WM_KEYDOWN || message.message == WM_KEYUP ||
                              message.message == WM_CHAR))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::SetWindowLongPtrW(prompt.Window, GWLP_USERDATA, 0);
    // The user data was cleared just above so that the messages sent by the holder's DestroyWindow
    // take the default path.
    return prompt.Accepted;
}

// Runs an open or save common item dialog and returns the chosen path, or nullopt when the user
// cancels; every other failure throws through CheckResult.
std::optional<TString> RunItemDialog(HWND owner, const TItemDialogSetup& setup) {
    TComPtr<IFileDialog> dialog;
    CheckResult(::CoCreateInstance(setup.Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                   CLSCTX_INPROC_SERVER, IID_IFileDialog, reinterpret_cast<void**>(dialog.Put())),
                u"Cannot create the file dialog");
    // Given options replace the dialog's defaults outright; without them the defaults stay, minus
    // the ClearOptions bits.
    if (setup.Options) {
        CheckResult(dialog->SetOptions(*setup.Options), u"Cannot set the file dialog's options");
    } else {
        FILEOPENDIALOGOPTIONS options = 0;
        CheckResult(dialog->GetOptions(&options), u"Cannot read the file dialog's options");
        CheckResult(dialog->SetOptions(options & ~setup.ClearOptions), u"Cannot set the file dialog's options");
    }
    if (!setup.Types.empty()) {
        std::vector<COMDLG_FILTERSPEC> specs;
        specs.reserve(setup.Types.size());
        for (const TFileType& type : setup.Types) specs.push_back({Wide(type.DisplayName), Wide(type.FileMask)});
        CheckResult(dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()),
                    u"Cannot set the file dialog's file types");
        // The index is one-based: 1 selects the first type.
        dialog->SetFileTypeIndex(1);
    }
    if (setup.DefaultExt) dialog->SetDefaultExtension(Wide(*setup.DefaultExt));
    if (!setup.InitialPath.empty()) {
        // The folder and the name of the path, whether or not it still exists.
        const auto slash = setup.InitialPath.find_last_of(u"\\/");
        const TString name = slash == TString::npos ? setup.InitialPath : setup.InitialPath.substr(slash + 1);
        if (slash != TString::npos) {
            const TString folder = setup.InitialPath.substr(0, slash + 1);
            TComPtr<IShellItem> folderItem;
            // A folder that cannot be parsed is skipped, and only the name is set.
            if (SUCCEEDED(::SHCreateItemFromParsingName(Wide(folder), nullptr, IID_IShellItem,
                                                        reinterpret_cast<void**>(folderItem.Put()))))
                dialog->SetFolder(folderItem.Get());
        }
        dialog->SetFileName(Wide(name));
    }
    const HRESULT shown = dialog->Show(owner);
    // Cancelling is the one failure that is not an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
    CheckResult(shown, u"The file dialog failed");
    TComPtr<IShellItem> item;
    CheckResult(dialog->GetResult(item.Put()), u"The file dialog gave no result");
    PWSTR path = nullptr;
    // Items without a file-system path fall back to their desktop-absolute parsing name.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
        CheckResult(item->GetDisplayName(SIGDN_DESKTOPABSOLUTEPARSING, &path), u"The file dialog gave no path");
    // The shell's string is freed once it has been copied.
    TString result = FromWide(path);
    ::CoTaskMemFree(path);
    return result;
}

// ------------------------------------------------------ script application

TWin32ScriptApplication::TWin32ScriptApplication(TArrayStrings params, TWin32MainWindow& main)
    : TScriptApplicationBase(std::move(params)), FMain(main) {}

// Only the windows visible at this moment are minimized.
void TWin32ScriptApplication::Minimize() {
    for (const HWND window : FMain.ShownWindows()) ::ShowWindow(window, SW_MINIMIZE);
}

void TWin32ScriptApplication::Restore() {
    for (const HWND window : FMain.ShownWindows()) ::ShowWindow(window, SW_RESTORE);
    // The main window is brought forward only while it is shown.
    if (FMain.Handle() != nullptr && ::IsWindowVisible(FMain.Handle())) ::SetForegroundWindow(FMain.Handle());
}

namespace {

// The thread's active window, otherwise the main window, whose handle may itself be null.
HWND DialogOwner(TWin32MainWindow& main) {
    const HWND active = ::GetActiveWindow();
    return active != nullptr ? active : main.Handle();
}

}  // namespace

std::optional<TString> TWin32ScriptApplication::FileOpenDialog(const std::vector<TFileType>& types) {
    TItemDialogSetup setup;
    setup.Options = 0;  // none at all: neither the file nor its folder need exist
    setup.Types = types;
    return RunItemDialog(DialogOwner(FMain), setup);
}

std::optional<TString> TWin32ScriptApplication::FileSaveDialog(const std::vector<TFileType>& types,
                                                               const std::optional<TString>& defaultExt) {
    TItemDialogSetup setup;
    setup.Save = true;
    setup.Options = 0;  // none at all: no prompt before replacing a file
    setup.Types = types;
    setup.DefaultExt = defaultExt;
    return RunItemDialog(DialogOwner(FMain), setup);
}

std::optional<TString> TWin32ScriptApplication::DirOpenDialog() {
    TItemDialogSetup setup;
    // Only folders can be picked; all other default options are replaced.
    setup.Options = FOS_PICKFOLDERS;
    return RunItemDialog(DialogOwner(FMain), setup);
}

}  // namespace vt::win32
