/*
 * Supplies the POSIX side of the os layer: the temporary and executable paths, monotonic clocks,
 * sleeping, a message box that can be rerouted through a hook, UTF-8 text conversion, fixed system
 * colours and decimal separators. The message box path reads one shared atomic hook on each call,
 * so SetMessageBoxHook may run on any thread and takes effect from the next ShowMessageBox. Text
 * passing to and from the system goes through AnsiToUtf16 and Utf16ToAnsi, which keep undecodable
 * bytes.
 */
#include "os/System.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace vt::os {

TString GetTempPath() {
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    if (dir != nullptr && *dir != '\0') return AnsiToUtf16(dir);
    return u"/tmp";
}

TString GetModuleFileName() {
    std::string buffer(256, '\0');
    for (;;) {
        // readlink neither adds a NUL nor reports truncation: a result that fills the whole buffer
        // may be cut short, so the buffer doubles and the call repeats. A 300-byte path gives 256
        // at first, then 300 with 512 bytes.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return TString();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return AnsiToUtf16(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool QueryPerformanceCounter(std::uint64_t& value) {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
    // Nanoseconds since an unspecified start, so only differences between two readings mean
    // anything.
    value = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
    return true;
}

std::uint64_t GetTickCount() {
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    // The boot clock keeps counting through suspend; where it is missing or fails, the monotonic
    // clock is used instead.
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
#endif
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void Sleep(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace {

// Writes "caption: text" as one line to stderr, ignoring the icon, and always reports 1.
int DefaultMessageBox(const TString& text, const TString& caption, TMessageIcon) {
    const std::string line = Utf16ToUtf8(caption) + ": " + Utf16ToUtf8(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}

std::atomic<TMessageBoxHook> MessageBoxHook{nullptr};

}  // namespace

int ShowMessageBox(const TString& text, const TString& caption, TMessageIcon icon, const TString& button) {
    const TMessageBoxHook hook = MessageBoxHook.load();
    return hook != nullptr ? hook(text, caption, icon, button) : DefaultMessageBox(text, caption, icon);
}

// Returns the hook it replaces; a null hook brings back the stderr default.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook) { return MessageBoxHook.exchange(hook); }

// Linux has no 8-bit code page: text is UTF-8, and bytes that are not valid
// UTF-8 travel as U+DC80..U+DCFF so that decoding and re-encoding keeps every
// byte.
TString AnsiToUtf16(std::string_view bytes) { return Utf8ToUtf16(bytes, TInvalidUtf8::Escape); }

// The inverse of AnsiToUtf16: escaped code units turn back into the bytes they carried.
std::string Utf16ToAnsi(TStringView text) { return Utf16ToUtf8(text, TInvalidUtf8::Escape); }

std::uint32_t GetSysColorRGB(int index) {
    // The default colours of Windows 10, indexed by COLOR_SCROLLBAR (0) to
    // COLOR_MENUBAR (30).
    static const std::uint32_t defaults[] = {
        0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
        0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
        0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
        0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
    };
    // Any index outside the table gives 0.
    if (index < 0 || index >= static_cast<int>(sizeof(defaults) / sizeof(defaults[0]))) return 0;
    return defaults[index];
}

char16_t SystemDecimalSeparator() { return u'.'; }

char16_t UserDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    // Uses the current C locale and gives '.' when it offers no separator.
    if (conv == nullptr || conv->decimal_point == nullptr || *conv->decimal_point == '\0') return u'.';
    const TString text = AnsiToUtf16(conv->decimal_point);
    // Only the first UTF-16 unit of a multi-byte separator is returned.
    return text.empty() ? u'.' : text[0];
}

}  // namespace vt::os
