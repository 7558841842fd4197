/*
 * Provides a fixed five-column bitmap font for printable ASCII and a renderer for it. G turns '#'
 * row strings into bit rows at compile time, and Glyphs holds one entry per code 0x20..0x7E in
 * order, checked by a static_assert; every other code point gets the box glyph. Widths are
 * proportional: InkSpan finds a glyph's inked columns and GlyphAdvance turns them into an advance.
 * PixelTextWidth, FitPixelText and DrawPixelText all add one spacing column per glyph to that
 * advance, so measured and drawn widths agree. Text arrives as code points, which
 * PixelFontCodePoints builds from UTF-16.
 */
#include "core/themes/PixelFont.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace vt {

namespace {

// Char is read only by the order check; lookup goes by position in the table.
struct TGlyphEntry {
    char Char;
    TPixelGlyph Rows;
};

// One glyph from up to nine rows of five cells, '#' inked; rows left out are
// blank. A row of another length stops the compilation.
constexpr TGlyphEntry G(char c, std::initializer_list<std::string_view> rows) {
    // Rows start as all zero, so any row not given stays blank.
    TGlyphEntry entry{c, {}};
    // A throw cannot be part of a constant expression, so a malformed glyph in a constexpr table
    // fails the build instead of running.
    if (rows.size() > PixelFontRows) throw "too many rows";
    std::size_t r = 0;
    for (const std::string_view row : rows) {
        if (row.size() != PixelFontColumns) throw "a glyph row has five cells";
        std::uint8_t bits = 0;
        // Cells fill the bits from the left, so the leftmost column is bit 4: ".#.#." gives
        // 0b01010 = 0x0A.
        for (const char cell : row) bits = static_cast<std::uint8_t>((bits << 1) | (cell == '#' ? 1 : 0));
        entry.Rows[r++] = bits;
    }
    return entry;
}

// Rows 0..6 stand on the baseline (row 6); rows 7 and 8 are the descender.
// Small letters have their x-height from row 2.
constexpr TGlyphEntry Glyphs[] = {
    G(' ', {}),
    G('!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}),
    G('"', {".#.#.", ".#.#.", ".#.#."}),
    G('#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}),
    G('$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}),
    G('%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}),
    G('&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}),
    G('\'', {"..#..", "..#..", ".#..."}),
    G('(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}),
    G(')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}),
    G('*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}),
    G('+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}),
    G(',', {".....", ".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."}),
    G('-', {".....", ".....", ".....", "#####"}),
    G('.', {".....", ".....", ".....", ".....", ".....", ".....", "..#.."}),
    G('/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}),
    G('0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}),
    G('1', {"..#..", ".##..", "#.#..", "..#..", "..#..", "..#..", "#####"}),
    G('2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}),
    G('3', {".###.", "#...#", "....#", "..##.", "....#", "#...#", ".###."}),
    G('4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}),
    G('5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}),
    G('6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}),
    G('7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}),
    G('8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}),
    G('9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}),
    G(':', {".....", ".....", "..#..", ".....", ".....", ".....", "..#.."}),
    G(';', {".....", ".....", "..#..", ".....", ".....", ".....", "..#..", ".#..."}),
    G('<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}),
    G('=', {".....", ".....", "#####", ".....", "#####"}),
    G('>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}),
    G('?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}),
    G('@', {".###.", "#...#", "#.###", "#.#.#", "#.###", "#....", ".####"}),
    G('A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}),
    G('B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}),
    G('C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}),
    G('D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}),
    G('E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}),
    G('F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}),
    G('G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}),
    G('H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}),
    G('I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}),
    G('J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}),
    G('K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}),
    G('L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}),
    G('M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}),
    G('N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}),
    G('O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}),
    G('P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}),
    G('Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}),
    G('R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}),
    G('S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}),
    G('T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}),
    G('U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}),
    G('V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}),
    G('W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}),
    G('X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}),
    G('Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}),
    G('Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}),
    G('[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}),
    G('\\', {"#....", "#....", ".#...", "..#..", "...#.", "....#", "....#"}),
    G(']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}),
    G('^', {"..#..", ".#.#.", "#...#"}),
    G('_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"}),
    G('`', {".#...", "..#.."}),
    G('a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}),
    G('b', {"#....", "#....", "####.", "#...#", "#...#", "#...#", "####."}),
    G('c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}),
    G('d', {"....#", "....#", ".####", "#...#", "#...#", "#...#", ".####"}),
    G('e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}),
    G('f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}),
    G('g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}),
    G('h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}),
    G('i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}),
    G('j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}),
    G('k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}),
    G('l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}),
    G('m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}),
    G('n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}),
    G('o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}),
    G('p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}),
    G('q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}),
    G('r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}),
    G('s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}),
    G('t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}),
    G('u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}),
    G('v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}),
    G('w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}),
    G('x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}),
    G('y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}),
    G('z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}),
    G('{', {"...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."}),
    G('|', {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}),
    G('}', {".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."}),
    G('~', {".....", ".....", ".#...", "#.#.#", "...#."}),
};

// This glyph is drawn for every code point outside 0x20..0x7E; its '?' label is never consulted.
constexpr TGlyphEntry BoxGlyph = G('?', {".....", "####.", "#..#.", "#..#.", "#..#.", "#..#.", "####."});

constexpr bool GlyphsInOrder() {
    // 0x7F - 0x20 = 95 entries, one for each code from 0x20 to 0x7E.
    if (std::size(Glyphs) != 0x7F - 0x20) return false;
    for (std::size_t i = 0; i < std::size(Glyphs); ++i)
        if (static_cast<unsigned char>(Glyphs[i].Char) != 0x20 + i) return false;
    return true;
}
static_assert(GlyphsInOrder(), "one glyph per printable ASCII character, in code order");

// First and last inked column of a glyph (0 = leftmost); {0, -1} when blank.
struct TInkSpan {
    int First;
    int Last;
};

TInkSpan InkSpan(const TPixelGlyph& glyph) {
    std::uint8_t all = 0;
    // OR-ing all rows gives the union of inked columns: '!' has ..#.. in every inked row, so all
    // is 0b00100 and the span is {2, 2}.
    for (const auto row : glyph) all |= row;
    if (all == 0) return {0, -1};
    int first = 0;
    while (!(all & (1u << (PixelFontColumns - 1 - first)))) ++first;
    int last = PixelFontColumns - 1;
    while (!(all & (1u << (PixelFontColumns - 1 - last)))) --last;
    return {first, last};
}

// Columns a glyph takes before the spacing: its inked columns; a blank glyph
// (the space) takes three.
int GlyphAdvance(const TPixelGlyph& glyph) {
    const TInkSpan span = InkSpan(glyph);
    // '!' advances 1 column, 'A' 5 and the space 3; the gap between glyphs is added by the
    // callers.
    return span.Last < span.First ? 3 : span.Last - span.First + 1;
}

}  // namespace

const TPixelGlyph& PixelGlyph(char32_t codePoint) {
    // Everything from 0x7F up gets the box, including unpaired surrogates passed on by
    // PixelFontCodePoints.
    if (codePoint >= 0x20 && codePoint <= 0x7E) return Glyphs[codePoint - 0x20].Rows;
    return BoxGlyph.Rows;
}

std::u32string PixelFontCodePoints(TStringView text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A high surrogate followed by a low one combines into one code point. Any other unit,
        // lone surrogates included, is passed on as its own value and later drawn as the box.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int PixelTextWidth(std::u32string_view text, int scale) {
    if (text.empty()) return 0;
    // n glyphs have n - 1 gaps; at scale 2, "A!" is (1 + 5 + 1) * 2 = 14 pixels.
    int columns = static_cast<int>(text.size()) - 1;  // spacing between glyphs
    for (const char32_t c : text) columns += GlyphAdvance(PixelGlyph(c));
    return columns * scale;
}

std::u32string FitPixelText(std::u32string_view text, int scale, int maxWidth) {
    // Text that fits is returned whole, without dots.
    if (PixelTextWidth(text, scale) <= maxWidth) return std::u32string(text);
    const std::u32string_view dots = U"...";
    // Three dots of advance 1 plus two gaps make 5 columns, that is 5 * scale pixels.
    const int dotsWidth = PixelTextWidth(dots, scale);
    // A start of k glyphs followed by the dots is the glyphs' advances plus
    // one spacing column after each of them, plus the dots.
    std::size_t keep = 0;
    int used = 0;
    while (keep < text.size()) {
        // Each kept glyph costs its advance plus the gap after it, which is also the gap before
        // the dots. "ABCD" at scale 1 with maxWidth 15 keeps "A" (6 + 5 = 11 fits) and stops at
        // "B" (12 + 5 = 17), giving "A..." of width 11.
        const int next = used + (GlyphAdvance(PixelGlyph(text[keep])) + 1) * scale;
        if (next + dotsWidth > maxWidth) break;
        used = next;
        ++keep;
    }
    while (keep > 0 && text[keep - 1] == U' ') --keep;
    std::u32string fitted(text.substr(0, keep));
    fitted += dots;
    // Even "..." alone can be wider than maxWidth; the empty result then signals that nothing
    // fits.
    if (PixelTextWidth(fitted, scale) > maxWidth) return {};
    return fitted;
}

void DrawPixelText(TBitmap32& bitmap, std::u32string_view text, int x, int y, int scale, std::uint32_t color) {
    // A scale below 1 draws nothing at all.
    if (scale < 1) return;
    int penX = x;
    for (const char32_t c : text) {
        const TPixelGlyph& glyph = PixelGlyph(c);
        const TInkSpan span = InkSpan(glyph);
        for (int row = 0; row < PixelFontRows; ++row) {
            // Only the inked column span is visited, so a blank glyph draws nothing yet still
            // advances the pen below.
            for (int col = span.First; col <= span.Last; ++col) {
                if (!(glyph[row] & (1u << (PixelFontColumns - 1 - col)))) continue;
                // Columns are shifted so the first inked column lands on penX, matching the
                // advance that GlyphAdvance counts.
                const int left = penX + (col - span.First) * scale;
                const int top = y + row * scale;
                // Each cell is a scale-by-scale block clipped to the bitmap, so text partly off an
                // edge, even at negative x or y, draws only its visible part; pixels are
                // overwritten with color, not blended.
                for (int py = std::max(top, 0); py < std::min(top + scale, bitmap.Height); ++py)
                    for (int px = std::max(left, 0); px < std::min(left + scale, bitmap.Width); ++px)
                        bitmap.At(px, py) = color;
            }
        }
        // The pen moves by the advance plus one spacing column, exactly as PixelTextWidth counts,
        // so the drawn width equals the measured one.
        penX += (GlyphAdvance(glyph) + 1) * scale;
    }
}

}  // namespace vt
