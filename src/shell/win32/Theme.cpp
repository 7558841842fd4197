// The visual themes on Windows: the application's own windows paint their
// backgrounds and controls from the active palette, and their caption bars
// take its colours through DWM where the system offers that.
#include <dwmapi.h>

#include "shell/win32/Win32Shell.h"

namespace vt::win32 {

namespace {

TWin32ThemeApplier* Instance = nullptr;

// The caption attributes of Windows 11; older systems and Wine reject them,
// and the window then keeps the system's caption.
constexpr DWORD DwmBorderColor = 34;
constexpr DWORD DwmCaptionColor = 35;
constexpr DWORD DwmTextColor = 36;
constexpr COLORREF DwmDefaultColor = 0xFFFFFFFF;

COLORREF ToColorRef(TThemeColor color) { return RGB(color.R(), color.G(), color.B()); }

BOOL CALLBACK RedrawThreadWindow(HWND window, LPARAM data) {
    const auto* applier = reinterpret_cast<const TWin32ThemeApplier*>(data);
    applier->ThemeWindow(window);
    ::RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    return TRUE;
}

}  // namespace

void TWin32ThemeApplier::ApplyTheme(const TStoredTheme* theme) {
    if (theme == nullptr) {
        FPalette.reset();
        FWindowBrush.reset();
        FFieldBrush.reset();
        FButtonBrush.reset();
    } else {
        FPalette = theme->Palette;
        FWindowBrush.reset(::CreateSolidBrush(ToColorRef(FPalette->Window)));
        FFieldBrush.reset(::CreateSolidBrush(ToColorRef(FPalette->Field)));
        FButtonBrush.reset(::CreateSolidBrush(ToColorRef(FPalette->Button)));
    }
    ::EnumThreadWindows(::GetCurrentThreadId(), RedrawThreadWindow, reinterpret_cast<LPARAM>(this));
}

const TThemePalette* TWin32ThemeApplier::Palette() const { return FPalette ? &*FPalette : nullptr; }

void TWin32ThemeApplier::ThemeWindow(HWND window) const {
    const COLORREF caption = FPalette ? ToColorRef(FPalette->Caption) : DwmDefaultColor;
    const COLORREF text = FPalette ? ToColorRef(FPalette->CaptionText) : DwmDefaultColor;
    const COLORREF border = FPalette ? ToColorRef(FPalette->Border) : DwmDefaultColor;
    ::DwmSetWindowAttribute(window, DwmCaptionColor, &caption, sizeof(caption));
    ::DwmSetWindowAttribute(window, DwmTextColor, &text, sizeof(text));
    ::DwmSetWindowAttribute(window, DwmBorderColor, &border, sizeof(border));
}

HBRUSH TWin32ThemeApplier::BackgroundBrush() const {
    return FWindowBrush ? FWindowBrush.get() : ::GetSysColorBrush(COLOR_BTNFACE);
}

HBRUSH TWin32ThemeApplier::ControlColor(UINT message, HDC dc) const {
    if (!FPalette) return nullptr;
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        ::SetTextColor(dc, ToColorRef(FPalette->FieldText));
        ::SetBkColor(dc, ToColorRef(FPalette->Field));
        return FFieldBrush.get();
    case WM_CTLCOLORBTN:
        ::SetTextColor(dc, ToColorRef(FPalette->ButtonText));
        ::SetBkColor(dc, ToColorRef(FPalette->Button));
        return FButtonBrush.get();
    default:  // dialogs, static texts, read-only edits
        ::SetTextColor(dc, ToColorRef(FPalette->WindowText));
        ::SetBkColor(dc, ToColorRef(FPalette->Window));
        return FWindowBrush.get();
    }
}

TWin32ThemeApplier* ThemeApplier() { return Instance; }

void SetThemeApplierInstance(TWin32ThemeApplier* applier) { Instance = applier; }

}  // namespace vt::win32
