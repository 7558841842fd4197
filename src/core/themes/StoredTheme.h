// The stored form of a visual theme, one resource per theme: the 13 ASCII
// bytes "VCL_STYLE 1.0", then a zlib stream (RFC 1950). Its data begins with
// five texts, each a 32-bit little-endian count of UTF-16 code units followed
// by those code units (little-endian): the theme name, the version text, the
// author, the author's e-mail address and the author's web address. A sixth
// text of the same form holds the palette (ParseThemePalette); whatever
// follows it is ignored.
#pragma once

#include "core/text/Types.h"
#include "core/themes/ThemePalette.h"

namespace vt {

inline constexpr char StoredThemeSignature[] = "VCL_STYLE 1.0";  // 13 bytes, no terminator stored

struct TStoredTheme {
    TString Name;
    TString Version;
    TString Author;
    TString AuthorEmail;
    TString AuthorUrl;
    TThemePalette Palette;
};

// Decodes a stored theme. Raises an Exception for a wrong signature, a
// damaged or truncated zlib stream, a text that runs past the data, or a
// palette that does not parse.
TStoredTheme ReadStoredTheme(const TBytes& resource);

}  // namespace vt
