/*
 * Wraps Win32 calls behind the portable vt::os interface. It converts between TString and wchar_t
 * by reinterpreting the same 16-bit units rather than transcoding them. Calls that fill a buffer
 * are retried with a larger buffer when the first answer says it was too small. Message boxes go
 * through one entry point that prefers a process-wide atomic hook, which is read once per call, so
 * swapping it from another thread affects only later calls.
 */
#include <windows.h>

#include <atomic>

#include "os/System.h"

namespace vt::os {

namespace {

// The pointer is valid only while text lives, and the cast relies on wchar_t being 16 bits wide,
// as it is on Windows.
const wchar_t* Wide(const TString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

TString FromWide(const wchar_t* text, std::size_t length) {
    return TString(reinterpret_cast<const char16_t*>(text), length);
}

}  // namespace

TString GetTempPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    // When the buffer is too small, GetTempPathW returns the size it needs including the NUL; on
    // success it returns the length without it. A return of 0 (failure) skips this block and
    // yields an empty string.
    if (n > buffer.size()) {
        // A temporary path longer than MAX_PATH: the call told the size it needs.
        buffer.assign(n, L'\0');
        n = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        // An answer still at least as large as the buffer means the path changed between the two
        // calls, so an empty string is returned instead of looping.
        if (n >= buffer.size()) return TString();
    }
    return FromWide(buffer.c_str(), n);
}

TString GetModuleFileName() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return TString();
        // A result equal to the buffer size means the name was cut short, so the buffer doubles
        // (260, 520, 1040, …) until the whole name fits.
        if (n < buffer.size()) return FromWide(buffer.c_str(), n);
        buffer.resize(buffer.size() * 2);
    }
}

bool QueryPerformanceCounter(std::uint64_t& value) {
    LARGE_INTEGER counter{};
    if (!::QueryPerformanceCounter(&counter)) return false;
    value = static_cast<std::uint64_t>(counter.QuadPart);
    return true;
}

std::uint64_t GetTickCount() { return ::GetTickCount64(); }

void Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

namespace {

int DefaultMessageBox(const TString& text, const TString& caption, TMessageIcon icon) {
    UINT flags = MB_OK;
    switch (icon) {
        case TMessageIcon::None: break;
        case TMessageIcon::Error: flags |= MB_ICONERROR; break;
        case TMessageIcon::Warning: flags |= MB_ICONWARNING; break;
        case TMessageIcon::Information: flags |= MB_ICONINFORMATION; break;
        case TMessageIcon::Question: flags |= MB_ICONQUESTION; break;
    }
    // The button text reaches only a hook; the default box always shows a single OK button.
    return ::MessageBoxW(::GetActiveWindow(), Wide(text), Wide(caption), flags);
}

std::atomic<TMessageBoxHook> MessageBoxHook{nullptr};

}  // namespace

int ShowMessageBox(const TString& text, const TString& caption, TMessageIcon icon, const TString& button) {
    // Loaded once, so the null test and the call see the same hook.
    const TMessageBoxHook hook = MessageBoxHook.load();
    return hook != nullptr ? hook(text, caption, icon, button) : DefaultMessageBox(text, caption, icon);
}

// Returns the previous hook so the caller can put it back later.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) { return MessageBoxHook.exchange(hook); }

TString AnsiToUtf16(std::string_view bytes) {
    if (bytes.empty()) return TString();
    const int size = static_cast<int>(bytes.size());
    // The first call only measures the UTF-16 length; the second converts into a buffer of exactly
    // that size. A measure of 0 or less gives an empty string.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    if (n <= 0) return TString();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, out.data(), n);
    return FromWide(out.c_str(), out.size());
}

std::string Utf16ToAnsi(TStringView text) {
    if (text.empty()) return std::string();
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(text.size());
    // Same two-pass pattern as AnsiToUtf16: measure in the ANSI code page, then convert into a
    // string of exactly n bytes.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, size, out.data(), n, nullptr, nullptr);
    return out;
}

std::uint32_t GetSysColorRGB(int index) { return static_cast<std::uint32_t>(::GetSysColor(index)); }

namespace {

char16_t DecimalSeparatorOf(LCID locale) {
    wchar_t buffer[8] = {};
    // The count returned includes the NUL, so 0 (failure) or 1 (an empty separator) both fall back
    // to '.'.
    if (::GetLocaleInfoW(locale, LOCALE_SDECIMAL, buffer, 8) <= 1) return u'.';
    return static_cast<char16_t>(buffer[0]);
}

}  // namespace

char16_t SystemDecimalSeparator() { return DecimalSeparatorOf(LOCALE_SYSTEM_DEFAULT); }

char16_t UserDecimalSeparator() { return DecimalSeparatorOf(LOCALE_USER_DEFAULT); }

}  // namespace vt::os
