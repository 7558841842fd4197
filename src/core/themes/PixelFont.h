// A small built-in bitmap font for the software-painted theme sample: one
// proportional face, 5 columns by 9 rows per glyph (7 rows from the top of a
// capital to the baseline, 2 rows of descender), drawn at an integer scale.
// Printable ASCII (0x20..0x7E) has glyphs of its own; every other character
// is drawn as a small box.
#pragma once

#include <array>
#include <cstdint>

#include "core/text/Types.h"
#include "core/themes/ThemeBitmap.h"

namespace vt {

inline constexpr int PixelFontColumns = 5;
inline constexpr int PixelFontRows = 9;
// Rows from the top of the glyph box to the baseline row, inclusive.
inline constexpr int PixelFontAscent = 7;

// Rows top to bottom; bit 4 is the leftmost column, bit 0 the rightmost.
using TPixelGlyph = std::array<std::uint8_t, PixelFontRows>;

// The glyph of a code point; the box glyph for anything outside 0x20..0x7E.
const TPixelGlyph& PixelGlyph(char32_t codePoint);

// The text as code points (a surrogate pair is one; an unpaired surrogate is
// one character of its own, drawn as the box).
std::u32string PixelFontCodePoints(TStringView text);

// Width in pixels of the text at scale: each glyph's inked columns plus one
// column of spacing between glyphs (none after the last).
int PixelTextWidth(std::u32string_view text, int scale);

// The text, or the longest start of it followed by "..." when it is wider
// than maxWidth (blanks before the "..." dropped); empty when not even "..."
// fits.
std::u32string FitPixelText(std::u32string_view text, int scale, int maxWidth);

// Draws text with the top of its glyph box at (x, y), each font pixel a
// scale x scale square of color. Pixels outside the bitmap are skipped.
void DrawPixelText(TBitmap32& bitmap, std::u32string_view text, int x, int y, int scale, std::uint32_t color);

}  // namespace vt
