// Basic types shared by the whole core: the UTF-16 string type, the exception
// hierarchy and the conversions between UTF-16 text and 8-bit text.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

// Text is UTF-16 everywhere in the core; lengths and positions count UTF-16
// code units. Disk paths are converted at the OS boundary (UTF-8 on Linux,
// wchar_t on Windows).
using TString = std::u16string;
using TStringView = std::u16string_view;
using TBytes = std::vector<std::uint8_t>;
using TArrayStrings = std::vector<TString>;

// Every error of the system is an Exception carrying a message.
class Exception : public std::exception {
public:
    explicit Exception(TString message);
    const TString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    TString FMessage;
    std::string FUtf8;
};

// Stream errors: "Stream read error", "Cannot open file ...", and so on.
class EStreamError : public Exception { using Exception::Exception; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };

// An archive that cannot be opened or is not of a form we read.
class EZipError : public Exception { using Exception::Exception; };

// Raised to leave start-up early and run the normal shutdown (an executable
// without an archive, a refused password prompt). The entry point catches it
// and exits with ExitCode after the module finalisation has run.
class EAbortStartup : public std::exception {
public:
    explicit EAbortStartup(int exitCode) : FExitCode(exitCode) {}
    int ExitCode() const noexcept { return FExitCode; }
    const char* what() const noexcept override { return "start-up aborted"; }

private:
    int FExitCode;
};

// What the UTF-8 conversions do with what cannot be converted. Replace:
// invalid UTF-8 bytes and unpaired surrogates become U+FFFD. Escape: each
// byte of an invalid sequence becomes U+DC80..U+DCFF (always unpaired) and
// such a code unit becomes its byte again, so any bytes survive a round trip;
// other unpaired surrogates still become U+FFFD.
enum class TInvalidUtf8 { Replace, Escape };

TString Utf8ToUtf16(std::string_view utf8, TInvalidUtf8 invalid = TInvalidUtf8::Replace);
std::string Utf16ToUtf8(TStringView text, TInvalidUtf8 invalid = TInvalidUtf8::Replace);
bool IsValidUtf8(std::string_view bytes);
// Each byte becomes the code unit of the same value (ISO 8859-1).
TString Latin1ToUtf16(std::string_view bytes);
// Each code unit below 256 becomes the byte of the same value; false when a
// code unit of 256 or more is present (out is then unspecified).
bool Utf16ToLatin1(TStringView text, std::string& out);

// Replaces each "%s" of pattern, in order, by the next argument.
TString FormatText(TStringView pattern, std::initializer_list<TStringView> args);

// Case helpers for the letters A to Z only; every other code unit is kept.
char16_t AsciiUpper(char16_t c) noexcept;
bool SameTextAscii(TStringView a, TStringView b) noexcept;

}  // namespace vt
