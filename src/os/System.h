// Process and system services. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/Types.h"

// <windows.h> maps these names to their wide variants, which would rename our
// declarations in some translation units and not in others.
#ifdef GetTempPath
#undef GetTempPath
#endif
#ifdef GetModuleFileName
#undef GetModuleFileName
#endif

namespace vt::os {

// The temporary folder as the OS reports it (Windows: GetTempPathW; Linux:
// $TMPDIR, else /tmp), without any change to its trailing delimiter.
TString GetTempPath();

// Full path of the running executable.
TString GetModuleFileName();

// The high-resolution performance counter; false when it cannot be read.
bool QueryPerformanceCounter(std::uint64_t& value);
// Milliseconds since system start.
std::uint64_t GetTickCount();

void Sleep(unsigned milliseconds);

// Plain message boxes. The default shows the platform's own box (Windows) or
// writes "caption: text" to standard error (Linux until a toolkit installs its
// own hook). The box has one button: button is its caption ("&" marks the
// access key), the platform's "OK" when empty. Returns 1 when it was pressed.
enum class TMessageIcon { None, Error, Warning, Information, Question };
using TMessageBoxHook = int (*)(const TString& text, const TString& caption, TMessageIcon icon,
                                const TString& button);
int ShowMessageBox(const TString& text, const TString& caption, TMessageIcon icon,
                   const TString& button = TString());
// Installs hook (nullptr restores the default); returns the previous one.
// The hook is process-wide.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook hook);

// 8-bit text of the system's code page. Windows: the ANSI code page.
// Linux: UTF-8, where a byte that is not part of a valid sequence becomes the
// lone surrogate U+DC80 + byte and turns back into that byte, so that
// Utf16ToAnsi(AnsiToUtf16(b)) == b for every byte sequence b.
TString AnsiToUtf16(std::string_view bytes);
std::string Utf16ToAnsi(TStringView text);

// The current RGB value (red in the low byte) of a system colour index
// (COLOR_WINDOW and so on); 0 for an unknown index. Linux has no system
// colours yet and answers from a table of the usual Windows defaults.
std::uint32_t GetSysColorRGB(int index);

// Decimal separators of the system default locale and of the user's locale
// (Linux: "." for the system; the C library's current locale for the user).
char16_t SystemDecimalSeparator();
char16_t UserDecimalSeparator();

}  // namespace vt::os
