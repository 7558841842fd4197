// Reads and drives the runtime's windows from inside the Wine session for the
// Wine end-to-end suite: what the X server cannot tell (Win32 styles, the
// outer rectangle, a message box's button caption) and what it cannot send
// (SetWindowPos through the window's own size limits, a registered message).
//
//   vt_wine_probe list                 one JSON object per visible top-level window
//   vt_wine_probe resize HWND W H      SetWindowPos to W x H, then prints the window
//   vt_wine_probe post HWND NAME       posts the registered message NAME
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string JsonText(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::wstring WindowText(HWND window) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(window, buffer, 512);
    return buffer;
}

std::wstring ClassName(HWND window) {
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

void PrintWindow(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    const HWND ok = ::GetDlgItem(window, IDOK);
    std::printf("{\"hwnd\": %llu, \"pid\": %lu, \"class\": %s, \"title\": %s, \"style\": %lu, \"exstyle\": %lu, "
                "\"rect\": [%ld, %ld, %ld, %ld], \"zoomed\": %s, \"iconic\": %s, \"ok_button\": %s}\n",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), pid,
                JsonText(ClassName(window)).c_str(), JsonText(WindowText(window)).c_str(),
                static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)), rect.left, rect.top, rect.right,
                rect.bottom, ::IsZoomed(window) ? "true" : "false", ::IsIconic(window) ? "true" : "false",
                ok != nullptr ? JsonText(WindowText(ok)).c_str() : "null");
}

BOOL CALLBACK PrintVisible(HWND window, LPARAM) {
    if (::IsWindowVisible(window)) PrintWindow(window);
    return TRUE;
}

HWND ParseWindow(const wchar_t* text) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::wcstoull(text, nullptr, 10)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"list" && argc == 2) {
        ::EnumWindows(PrintVisible, 0);
        return 0;
    }
    if (command == L"resize" && argc == 5) {
        const HWND window = ParseWindow(argv[2]);
        if (!::SetWindowPos(window, nullptr, 0, 0, _wtoi(argv[3]), _wtoi(argv[4]),
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
            return 1;
        PrintWindow(window);
        return 0;
    }
    if (command == L"post" && argc == 4) {
        const UINT message = ::RegisterWindowMessageW(argv[3]);
        return message != 0 && ::PostMessageW(ParseWindow(argv[2]), message, 0, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: vt_wine_probe list | resize HWND W H | post HWND NAME\n");
    return 2;
}
