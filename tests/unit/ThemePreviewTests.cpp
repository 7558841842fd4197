/*
 * Checks the theme preview code end to end: the PNG encoder, the built-in pixel font, the layout
 * of the sample window and the pixels the painter puts in a bitmap. Encoded PNGs are read back by
 * a small decoder that verifies each chunk's CRC and inflates the image data with zlib, so a round
 * trip compares pixels exactly. Two fixed palettes feed the layout and paint tests: one with
 * rounded corners and a one-pixel frame, one with square corners and a two-pixel frame. Layout
 * tests query LayoutThemeSample for rectangles, and paint tests count pixel values inside those
 * rectangles with the histogram helpers.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/themes/PixelFont.h"
#include "core/themes/ThemeBitmap.h"
#include "core/themes/ThemePreview.h"

using namespace vt;

namespace {

// ---- A small PNG reader of our own: enough for what EncodePng writes -----

struct TDecodedPng {
    // Header fields as read from IHDR, the chunk types in file order, and the pixels in row order,
    // repacked from the file's R, G, B, A bytes.
    int Width = 0;
    int Height = 0;
    std::uint8_t BitDepth = 0, ColorType = 0, Compression = 0, Filter = 0, Interlace = 0;
    std::vector<std::string> ChunkTypes;
    std::vector<std::uint32_t> Pixels;  // 0xAARRGGBB
};

// Reads four bytes at the given offset as a big-endian unsigned value, the byte order PNG uses for
// lengths, sizes and CRCs; the caller must keep at + 3 inside the buffer.
std::uint32_t GetU32(const TBytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Checks the signature and every chunk's CRC, joins the IDAT chunks,
// inflates them and undoes filter 0 rows. Fails the test on anything else.
TDecodedPng DecodePng(const TBytes& png) {
    TDecodedPng out;
    // The eight-byte PNG signature; chunks start right after it, at offset 8.
    const TBytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(png.size() >= 8 && std::equal(signature.begin(), signature.end(), png.begin())) << "signature";
    TBytes idat;
    std::size_t at = 8;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes besides
    // the data; a tail shorter than 12 bytes ends the loop and is then caught by the check on the
    // final offset.
    while (at + 12 <= png.size()) {
        const std::uint32_t length = GetU32(png, at);
        if (at + 12 + length > png.size()) {
            ADD_FAILURE() << "chunk runs past the end";
            return out;
        }
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        // The CRC covers the type and the data but not the length field, hence the start at at + 4
        // and a span of 4 + length bytes.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), png.data() + at + 4, 4 + length);
        EXPECT_EQ(GetU32(png, at + 8 + length), crc) << "CRC of " << type;
        const std::uint8_t* data = png.data() + at + 8;
        if (type == "IHDR") {
            EXPECT_EQ(length, 13u);
            // Width and height are the first eight data bytes; the five single bytes after them
            // are bit depth, colour type, compression, filter and interlace method.
            out.Width = static_cast<int>(GetU32(png, at + 8));
            out.Height = static_cast<int>(GetU32(png, at + 12));
            out.BitDepth = data[8];
            out.ColorType = data[9];
            out.Compression = data[10];
            out.Filter = data[11];
            out.Interlace = data[12];
        } else if (type == "IDAT") {
            // The zlib stream may be split over several IDAT chunks, so their data is joined
            // before inflating.
            idat.insert(idat.end(), data, data + length);
        }
        out.ChunkTypes.push_back(type);
        at += 12 + length;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
    // Each row is one filter-type byte plus four bytes per pixel, since colour type 6 at depth 8
    // is RGBA: a 17-pixel row takes 1 + 68 = 69 bytes.
    const std::size_t rowBytes = 1 + 4 * static_cast<std::size_t>(out.Width);
    TBytes raw(rowBytes * out.Height + 1);  // one spare byte: a longer stream must not fit
    uLongf rawSize = static_cast<uLongf>(raw.size());
    EXPECT_EQ(uncompress(raw.data(), &rawSize, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
    EXPECT_EQ(rawSize, rowBytes * out.Height);
    for (int y = 0; y < out.Height; ++y) {
        const std::uint8_t* row = raw.data() + y * rowBytes;
        // Only filter type 0 is accepted, so the bytes after it are the pixels as they stand.
        EXPECT_EQ(row[0], 0) << "filter of row " << y;
        for (int x = 0; x < out.Width; ++x) {
            const std::uint8_t* p = row + 1 + 4 * x;
            // Bytes R, G, B, A become 0xAARRGGBB to match TBitmap32: the bytes 12 34 56 78 give
            // the pixel 0x78123456.
            out.Pixels.push_back((std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
        }
    }
    return out;
}

// Fills every pixel, alpha included, from a linear congruential step on the seed, so the same seed
// always gives the same bitmap and the data hardly compresses.
TBitmap32 NoiseBitmap(int width, int height, std::uint32_t seed) {
    TBitmap32 bitmap(width, height);
    for (auto& p : bitmap.Pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    return bitmap;
}

// ---- Palettes and picture helpers ------------------------------------------

TThemePalette DarkPalette() {
    // Dark colours with a corner radius of 4, a one-pixel frame and no gradient; the
    // rounded-corner branch of the paint test runs on this palette.
    TThemePalette p;
    p.Window = {0x202428};
    p.WindowText = {0xE0E4E8};
    p.Caption = {0x30363C};
    p.CaptionText = {0xF0B050};
    p.Border = {0x101214};
    p.Button = {0x3A4148};
    p.ButtonText = {0xF4F4F4};
    p.Field = {0x181A1C};
    p.FieldText = {0xE0E4E8};
    p.Selection = {0x3070C0};
    p.SelectionText = {0xFFFFFF};
    p.Accent = {0x40A0F0};
    p.CornerRadius = 4;
    p.BorderWidth = 1;
    p.Gradient = false;
    return p;
}

// Light colours with square corners, a two-pixel frame and no gradient; the square-corner branch
// of the paint test runs on this palette.
TThemePalette LightPalette() {
    TThemePalette p;
    p.Window = {0xF2F0EC};
    p.WindowText = {0x202020};
    p.Caption = {0x4060A0};
    p.CaptionText = {0xFFFFFF};
    p.Border = {0x8090A0};
    p.Button = {0xE0E0E0};
    p.ButtonText = {0x101010};
    p.Field = {0xFFFFFF};
    p.FieldText = {0x101010};
    p.Selection = {0x3399FF};
    p.SelectionText = {0xFFFFFF};
    p.Accent = {0xE07020};
    p.CornerRadius = 0;
    p.BorderWidth = 2;
    p.Gradient = false;
    return p;
}

// Sets alpha to 0xFF over the 24-bit colour, the form in which painted pixels are compared.
std::uint32_t Opaque(TThemeColor c) { return 0xFF000000u | c.Rgb; }

// Paints the sample into a fresh bitmap of the given size.
TBitmap32 Paint(const TThemePalette& palette, const TString& caption, int width, int height) {
    TBitmap32 bitmap(width, height);
    PaintThemeSample(palette, caption, bitmap);
    return bitmap;
}

// How often each pixel value occurs in [x0, x1) x [y0, y1).
std::map<std::uint32_t, int> Histogram(const TBitmap32& b, int x0, int y0, int x1, int y1) {
    std::map<std::uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[b.At(x, y)];
    return counts;
}

// Operator [] on the temporary map yields 0 for a value that never occurs, so an absent colour
// counts as 0 rather than failing.
int Count(const TBitmap32& b, const TSampleRect& r, std::uint32_t value) {
    return Histogram(b, r.Left, r.Top, r.Right(), r.Bottom())[value];
}

// On a tie max_element keeps the first maximum, which in the map's order is the smallest pixel
// value; the map must not be empty.
std::uint32_t MostCommon(const std::map<std::uint32_t, int>& counts) {
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// An empty inner rectangle counts as inside anything, so a part the layout leaves out passes every
// containment check.
bool Inside(const TSampleRect& inner, const TSampleRect& outer) {
    return inner.IsEmpty() || (inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right() <= outer.Right() &&
                               inner.Bottom() <= outer.Bottom());
}

// Edges are half-open: a rectangle ending at x = 10 and one starting at x = 10 touch but do not
// overlap, and an empty rectangle overlaps nothing.
bool Overlap(const TSampleRect& a, const TSampleRect& b) {
    return !a.IsEmpty() && !b.IsEmpty() && a.Left < b.Right() && b.Left < a.Right() && a.Top < b.Bottom() &&
           b.Top < a.Bottom();
}

}  // namespace

// ---- PNG encoding ----------------------------------------------------------

TEST(PngEncode, RoundTripKeepsEveryPixelAndTheHeader) {
    // Eight pixels whose alpha runs from 0 to 0xFF under unrelated colour channels, so any
    // premultiplying or loss of colour at low alpha shows in the round trip.
    TBitmap32 alphas(4, 2);
    alphas.Pixels = {0x00000000, 0xFFFFFFFF, 0x80FF0000, 0x4000FF00, 0x010000FF, 0xFE123456, 0x7F808080, 0xFF000000};
    const struct {
        const char* Name;
        TBitmap32 Bitmap;
        bool SeveralIdat;
    } cases[] = {
        {"one pixel", NoiseBitmap(1, 1, 7), false},
        {"straight alpha kept", alphas, false},
        {"odd size", NoiseBitmap(17, 5, 3), false},
        {"tall and narrow", NoiseBitmap(1, 300, 11), false},
        // Incompressible and over 1 MiB packed: the stream spans IDAT chunks.
        {"large noise", NoiseBitmap(600, 700, 5), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Encodes, reads back with the local decoder, then compares the header, the chunk sequence
        // and every pixel.
        const TDecodedPng png = DecodePng(EncodePng(c.Bitmap));
        EXPECT_EQ(png.Width, c.Bitmap.Width);
        EXPECT_EQ(png.Height, c.Bitmap.Height);
        // Bit depth 8 and colour type 6 are truecolour with alpha at 8 bits per channel; the
        // compression, filter and interlace methods must all be 0.
        EXPECT_EQ(png.BitDepth, 8);
        EXPECT_EQ(png.ColorType, 6);
        EXPECT_EQ(png.Compression, 0);
        EXPECT_EQ(png.Filter, 0);
        EXPECT_EQ(png.Interlace, 0);
        ASSERT_GE(png.ChunkTypes.size(), 3u);
        EXPECT_EQ(png.ChunkTypes.front(), "IHDR");
        EXPECT_EQ(png.ChunkTypes.back(), "IEND");
        const auto idats = std::count(png.ChunkTypes.begin(), png.ChunkTypes.end(), "IDAT");
        // With IHDR first and IEND last, the IDAT count plus two equalling the chunk count leaves
        // no room for any other chunk type.
        EXPECT_EQ(idats + 2, static_cast<long>(png.ChunkTypes.size())) << "only IHDR, IDAT and IEND";
        // Only the large noise case must need more than one IDAT chunk; each smaller case must fit
        // in one.
        EXPECT_EQ(idats > 1, c.SeveralIdat);
        EXPECT_TRUE(png.Pixels == c.Bitmap.Pixels);
    }
}

TEST(PngEncode, EmptyOrInconsistentBitmapsRaise) {
    // A default bitmap and bitmaps with a zero dimension have no pixels, and the encoder refuses
    // them.
    EXPECT_THROW(EncodePng(TBitmap32()), Exception);
    EXPECT_THROW(EncodePng(TBitmap32(0, 5)), Exception);
    EXPECT_THROW(EncodePng(TBitmap32(5, 0)), Exception);
    // A 3 by 3 bitmap holding eight pixels, so the pixel vector no longer matches Width * Height.
    TBitmap32 shortPixels(3, 3);
    shortPixels.Pixels.pop_back();
    EXPECT_THROW(EncodePng(shortPixels), Exception);
    // Negative sizes are refused by the constructor itself, before any encoding.
    EXPECT_THROW(TBitmap32(-1, 4), Exception);
    EXPECT_THROW(TBitmap32(4, -1), Exception);
    const TBitmap32 fresh(3, 2);
    EXPECT_EQ(fresh.Pixels, std::vector<std::uint32_t>(6, 0u)) << "a new bitmap is transparent black";
}

// ---- The built-in font -----------------------------------------------------

TEST(ThemePreviewFont, EveryPrintableAsciiCharacterHasItsOwnGlyph) {
    // The glyph of 0xE9, a character outside ASCII, serves as the fallback box that no printable
    // glyph may equal.
    const TPixelGlyph& box = PixelGlyph(0xE9);
    std::map<TPixelGlyph, char> seen;
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        const TPixelGlyph& glyph = PixelGlyph(c);
        // Only the blank may have no ink at all.
        const bool blank = std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
        EXPECT_EQ(blank, c == U' ') << "glyph of '" << static_cast<char>(c) << "'";
        EXPECT_NE(glyph, box) << static_cast<char>(c);
        // Each row is a bit mask, so every row value must stay below 2 to the power of
        // PixelFontColumns.
        for (const std::uint8_t row : glyph) EXPECT_LT(row, 1u << PixelFontColumns);
        // Keying the map by glyph catches two characters with the same pattern: the second emplace
        // fails and the message names the first.
        const auto [it, fresh] = seen.emplace(glyph, static_cast<char>(c));
        EXPECT_TRUE(fresh) << "'" << static_cast<char>(c) << "' looks like '" << it->second << "'";
    }
    // Descenders hang below the baseline; capitals do not.
    for (const char32_t c : U"gjpqy,;") {
        if (c == 0) continue;
        // Row PixelFontAscent and the row after it lie below the baseline; a descender must ink at
        // least one of them.
        EXPECT_NE(PixelGlyph(c)[PixelFontAscent] | PixelGlyph(c)[PixelFontAscent + 1], 0) << static_cast<char>(c);
    }
    for (char32_t c = U'A'; c <= U'Z'; ++c)
        EXPECT_EQ(PixelGlyph(c)[PixelFontAscent] | PixelGlyph(c)[PixelFontAscent + 1], 0) << static_cast<char>(c);
}

TEST(ThemePreviewFont, OtherCharactersAreOneBoxEach) {
    // The glyph of 0x7F, just past the printable range, is the box that every control or non-ASCII
    // character must share.
    const TPixelGlyph& box = PixelGlyph(0x7F);
    EXPECT_TRUE(std::any_of(box.begin(), box.end(), [](std::uint8_t row) { return row != 0; }));
    for (const char32_t c : {char32_t{0x07}, char32_t{0x1F}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}})
        EXPECT_EQ(PixelGlyph(c), box) << static_cast<std::uint32_t>(c);
    // A surrogate pair is one character, an unpaired surrogate is one too.
    EXPECT_EQ(PixelFontCodePoints(u"a\U0001F600b"), U"a\U0001F600b");
    EXPECT_EQ(PixelFontCodePoints(TString(u"x") + char16_t{0xD800} + u"y"), std::u32string(U"x") + char32_t{0xD800} + U"y");
    // Two boxes measure twice one box plus one, so at scale 1 glyphs sit one pixel apart and no
    // gap is counted after the last.
    EXPECT_EQ(PixelTextWidth(U"\u00E9\u00E9", 1), 2 * PixelTextWidth(U"\u00E9", 1) + 1);
}

TEST(ThemePreviewFont, DrawnTextTakesItsMeasuredWidth) {
    for (const int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const std::u32string text = U"Cancel OK";
        TBitmap32 b(200, 40);
        // Draws at x 5, y 3, then finds the bounding box of every inked pixel; all ink must be the
        // one colour given.
        DrawPixelText(b, text, 5, 3, scale, 0xFF112233);
        int left = b.Width, right = -1, top = b.Height, bottom = -1;
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x)
                if (b.At(x, y) != 0) {
                    EXPECT_EQ(b.At(x, y), 0xFF112233u);
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_EQ(left, 5);
        // The measured width is the inked width from first to last column, with no trailing gap
        // included.
        EXPECT_EQ(right - left + 1, PixelTextWidth(text, scale));
        EXPECT_EQ(top, 3);
        EXPECT_EQ(bottom - top + 1, PixelFontAscent * scale) << "no descender in this text";
    }
    // Drawing across the edges of the bitmap clips instead of writing outside it.
    TBitmap32 small(6, 4);
    // The origin lies above and left of the bitmap at scale 2; the part that falls inside is still
    // drawn and the pixel count stays 24.
    DrawPixelText(small, U"Wide text", -3, -2, 2, 0xFFFFFFFF);
    ASSERT_EQ(small.Pixels.size(), 24u);
    EXPECT_GT(std::count(small.Pixels.begin(), small.Pixels.end(), 0xFFFFFFFFu), 0);
}

TEST(ThemePreviewFont, TooLongTextIsCutWithDots) {
    const std::u32string text = U"Smokey Quartz Kamri";
    const int full = PixelTextWidth(text, 1);
    // At exactly the full width nothing is cut, and at scale 2 twice that width is likewise
    // enough.
    EXPECT_EQ(FitPixelText(text, 1, full), text);
    EXPECT_EQ(FitPixelText(text, 2, 2 * full), text);
    for (const int maxWidth : {full - 1, full / 2, 40, 20}) {
        SCOPED_TRACE(maxWidth);
        // Each width below the full width must give a kept prefix followed by three dots, the
        // whole no wider than maxWidth.
        const std::u32string fitted = FitPixelText(text, 1, maxWidth);
        ASSERT_GE(fitted.size(), 3u);
        EXPECT_EQ(fitted.substr(fitted.size() - 3), U"...");
        const std::u32string kept = fitted.substr(0, fitted.size() - 3);
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        EXPECT_LE(PixelTextWidth(fitted, 1), maxWidth);
        // One glyph more would not have fitted (a blank there was dropped instead).
        if (text[kept.size()] != U' ') {
            EXPECT_GT(PixelTextWidth(text.substr(0, kept.size() + 1) + U"...", 1), maxWidth);
        }
    }
    // "Smokey " fits before the dots, but the blank is not kept before them.
    const std::u32string atBlank = FitPixelText(text, 1, PixelTextWidth(U"Smokey ...", 1));
    EXPECT_EQ(atBlank, U"Smokey...");
    // Below the width of the dots alone nothing fits and the result is empty; at exactly that
    // width the dots alone are returned.
    EXPECT_EQ(FitPixelText(text, 1, PixelTextWidth(U"...", 1) - 1), U"");
    EXPECT_EQ(FitPixelText(text, 1, PixelTextWidth(U"...", 1)), U"...");
}

// ---- Layout and painting of the sample window ------------------------------

TEST(ThemePreviewLayout, AtTheDesignSizeEveryPartFits) {
    // Each palette is laid out at 200 by 120 and at twice that, where the scale is width / 200, so
    // 1 and 2.
    for (const auto& palette : {DarkPalette(), LightPalette()}) {
        for (const auto& [width, height] : {std::pair{200, 120}, std::pair{400, 240}}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const TThemeSampleLayout l = LayoutThemeSample(palette, width, height);
            const TSampleRect all{0, 0, width, height};
            const int scale = width / 200;
            // The frame is the palette's BorderWidth times the scale: 2 * 2 = 4 pixels for the
            // light palette at 400 wide.
            EXPECT_EQ(l.FrameWidth, palette.BorderWidth * scale);
            // Caption about 15% of the height, at the top inside the frame.
            EXPECT_EQ(l.Caption.Top, l.FrameWidth);
            // 15% of 120 is 18 and of 240 is 36, with one pixel of rounding allowed.
            EXPECT_NEAR(l.Caption.Height, height * 0.15, 1.0);
            EXPECT_EQ(l.Client.Top, l.Caption.Bottom());
            EXPECT_EQ(l.Client.Bottom(), height - l.FrameWidth);
            EXPECT_EQ(l.CaptionTextScale, scale);
            EXPECT_EQ(l.ButtonTextScale, scale);
            // The longest theme name and both labels fit whole.
            EXPECT_EQ(FitPixelText(U"Smokey Quartz Kamri", l.CaptionTextScale, l.CaptionTextBox.Width), U"Smokey Quartz Kamri");
            // The OK button must be wide enough for the longer label, Cancel, plus 4 * scale, and
            // as high as the ascent plus four rows, scaled.
            EXPECT_GE(l.OkButton.Width, PixelTextWidth(U"Cancel", l.ButtonTextScale) + 4 * scale);
            EXPECT_GE(l.OkButton.Height, (PixelFontAscent + 4) * scale);
            EXPECT_TRUE(Inside(l.CaptionTextBox, l.Caption));
            for (const auto& glyph : l.CaptionButtons) {
                EXPECT_FALSE(glyph.IsEmpty());
                EXPECT_TRUE(Inside(glyph, l.Caption));
                EXPECT_GE(glyph.Left, l.CaptionTextBox.Right());
            }
            // The three caption buttons run left to right with a gap: each ends before the next
            // starts.
            EXPECT_LT(l.CaptionButtons[0].Right(), l.CaptionButtons[1].Left);
            EXPECT_LT(l.CaptionButtons[1].Right(), l.CaptionButtons[2].Left);
            EXPECT_TRUE(Inside(l.OkButton, l.Client));
            EXPECT_TRUE(Inside(l.CancelButton, l.Client));
            EXPECT_LT(l.OkButton.Right(), l.CancelButton.Left) << "OK left of Cancel";
            EXPECT_EQ(l.OkButton.Top, l.CancelButton.Top);
            EXPECT_GT(l.CancelButton.Left, width / 2) << "bottom right";
            EXPECT_GT(l.CancelButton.Top, height / 2);
            EXPECT_TRUE(Inside(l.Client, all));
        }
    }
}

TEST(ThemePreviewLayout, AtAnySizePartsStayInsideOrAreLeftOut) {
    // A heavier light palette with a three-pixel frame and radius 8, so the frame takes more room
    // at small sizes.
    const TThemePalette heavy = [] {
        TThemePalette p = LightPalette();
        p.BorderWidth = 3;
        p.CornerRadius = 8;
        return p;
    }();
    for (const auto& palette : {DarkPalette(), heavy}) {
        // Widths 0 to 330 in steps of 11 and heights 0 to 200 in steps of 7 give 31 by 29 sizes
        // per palette, zero sizes included.
        for (int width = 0; width <= 330; width += 11) {
            for (int height = 0; height <= 200; height += 7) {
                SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
                const TThemeSampleLayout l = LayoutThemeSample(palette, width, height);
                const TSampleRect all{0, 0, width, height};
                EXPECT_TRUE(Inside(l.Client, all));
                EXPECT_TRUE(Inside(l.Caption, all));
                EXPECT_FALSE(Overlap(l.Caption, l.Client));
                EXPECT_TRUE(Inside(l.CaptionTextBox, l.Caption));
                for (const auto& glyph : l.CaptionButtons) {
                    EXPECT_TRUE(Inside(glyph, l.Caption));
                    EXPECT_FALSE(Overlap(glyph, l.CaptionTextBox));
                }
                // The buttons appear as a pair or not at all, and when present the Cancel label
                // fits its button at the chosen scale.
                EXPECT_EQ(l.OkButton.IsEmpty(), l.CancelButton.IsEmpty()) << "both buttons or none";
                EXPECT_TRUE(Inside(l.OkButton, l.Client));
                EXPECT_TRUE(Inside(l.CancelButton, l.Client));
                EXPECT_FALSE(Overlap(l.OkButton, l.CancelButton));
                if (!l.OkButton.IsEmpty()) {
                    EXPECT_GE(l.ButtonTextScale, 1);
                    EXPECT_LE(PixelTextWidth(U"Cancel", l.ButtonTextScale), l.CancelButton.Width);
                }
                if (!l.CaptionTextBox.IsEmpty()) {
                    // Glyphs, descenders included, take PixelFontRows rows per scale step, so the
                    // caption must be at least that tall whenever a text box is given.
                    EXPECT_LE(PixelFontRows * l.CaptionTextScale, l.Caption.Height);
                }

                // Painting must keep the bitmap at its size for every layout, including those with
                // parts left out.
                TBitmap32 bitmap(width, height);
                PaintThemeSample(palette, u"Aqua Light Slate", bitmap);
                ASSERT_EQ(bitmap.Pixels.size(), static_cast<std::size_t>(width) * height);
            }
        }
    }
}

TEST(ThemePreviewLayout, TinyBitmapsLeaveThePartsOut) {
    const TThemePalette palette = DarkPalette();
    TBitmap32 empty;
    // A bitmap with no pixels is left as it is.
    PaintThemeSample(palette, u"Carbon", empty);
    EXPECT_TRUE(empty.Pixels.empty());

    const TBitmap32 one = Paint(palette, u"Carbon", 1, 1);
    // A single pixel gets the Window colour, opaque.
    EXPECT_EQ(one.At(0, 0), Opaque(palette.Window));

    const TThemeSampleLayout l = LayoutThemeSample(palette, 10, 6);
    EXPECT_TRUE(l.OkButton.IsEmpty());
    EXPECT_TRUE(l.CaptionTextBox.IsEmpty());
    const TBitmap32 tiny = Paint(palette, u"Carbon", 10, 6);
    // At 10 by 6 neither caption text nor button labels are drawn, so neither text colour appears
    // anywhere.
    EXPECT_EQ(Count(tiny, {0, 0, 10, 6}, Opaque(palette.CaptionText)), 0);
    EXPECT_EQ(Count(tiny, {0, 0, 10, 6}, Opaque(palette.ButtonText)), 0);

    // Wide but low: a caption bar too low for text, no room for buttons below.
    const TThemeSampleLayout low = LayoutThemeSample(palette, 300, 30);
    EXPECT_FALSE(low.Caption.IsEmpty());
    EXPECT_TRUE(low.CaptionTextBox.IsEmpty());
    EXPECT_TRUE(low.OkButton.IsEmpty());
    // Narrow but tall: caption text, no room for two buttons side by side.
    const TThemeSampleLayout narrow = LayoutThemeSample(palette, 60, 300);
    EXPECT_FALSE(narrow.CaptionTextBox.IsEmpty());
    EXPECT_TRUE(narrow.OkButton.IsEmpty());
}

TEST(ThemePreviewPaint, ThePictureShowsThePalette) {
    for (const auto& palette : {DarkPalette(), LightPalette()}) {
        SCOPED_TRACE(palette.IsDark() ? "dark" : "light");
        const int w = 200, h = 120;
        const TBitmap32 b = Paint(palette, u"Carbon", w, h);
        // At least six distinct pixel values over the whole picture, so the palette's colours are
        // not merged into a few.
        EXPECT_GE(Histogram(b, 0, 0, w, h).size(), 6u) << "several distinct colours";

        // The caption band (about the top 15%): mostly Caption, with the
        // text in CaptionText in its left half.
        const auto caption = Histogram(b, 4, 4, w - 4, 15);
        EXPECT_EQ(MostCommon(caption), Opaque(palette.Caption));
        // The rectangle {4, 2, 96, 16} spans x 4 to 99 and y 2 to 17, the left half of the caption
        // band; at least 30 text pixels must fall there.
        EXPECT_GE(Count(b, {4, 2, w / 2 - 4, 16}, Opaque(palette.CaptionText)), 30);
        // The caption buttons' glyphs at its right end.
        EXPECT_GE(Count(b, {w - 40, 2, 38, 16}, Opaque(palette.CaptionText)), 10);

        // The client area above the buttons is Window only.
        const auto client = Histogram(b, 6, 24, w - 6, 80);
        EXPECT_EQ(client.size(), 1u);
        EXPECT_EQ(client.begin()->first, Opaque(palette.Window));

        // Buttons at the bottom right: labels, faces, the default button's accent.
        const TSampleRect buttons{w / 3, 85, w - w / 3 - 2, h - 87};
        EXPECT_GE(Count(b, buttons, Opaque(palette.ButtonText)), 20);
        EXPECT_GE(Count(b, buttons, Opaque(palette.Button)), 200);
        // At least 40 Accent pixels must show around the default button.
        EXPECT_GE(Count(b, buttons, Opaque(palette.Accent)), 40);
        // The left third of the same rows, x 0 to 65, must carry no label ink.
        EXPECT_EQ(Count(b, {0, 85, w / 3, h - 87}, Opaque(palette.ButtonText)), 0) << "nothing at the bottom left";

        // The frame in Border on every side.
        const int bw = palette.BorderWidth;
        // Strips bw pixels wide along each side, away from the corners, must be mostly Border.
        EXPECT_EQ(MostCommon(Histogram(b, 0, 20, bw, 100)), Opaque(palette.Border));
        EXPECT_EQ(MostCommon(Histogram(b, w - bw, 20, w, 100)), Opaque(palette.Border));
        EXPECT_EQ(MostCommon(Histogram(b, 20, h - bw, 180, h)), Opaque(palette.Border));
        EXPECT_EQ(MostCommon(Histogram(b, 20, 0, 180, bw)), Opaque(palette.Border));
        // The first row inside the top frame belongs to the caption, and the last row inside the
        // bottom frame to the client area.
        EXPECT_EQ(b.At(w / 2, bw), Opaque(palette.Caption));
        EXPECT_EQ(b.At(w / 2, h - 1 - bw), Opaque(palette.Window));

        // Rounded corners are transparent at the very corner; square ones are not.
        if (palette.CornerRadius > 0) {
            // With a radius the very corner pixel is left with alpha 0; without one it has the
            // frame colour.
            EXPECT_EQ(b.At(0, 0) >> 24, 0u);
        } else {
            EXPECT_EQ(b.At(0, 0), Opaque(palette.Border));
        }
    }
}

TEST(ThemePreviewPaint, PalettesAndCaptionsChangeThePicture) {
    const TBitmap32 dark = Paint(DarkPalette(), u"Carbon", 200, 120);
    const TBitmap32 light = Paint(LightPalette(), u"Carbon", 200, 120);
    // Counts positions where the dark and light pictures differ; more than 90% of the 24000
    // pixels, so over 21600, must differ.
    int differing = 0;
    for (std::size_t i = 0; i < dark.Pixels.size(); ++i) differing += dark.Pixels[i] != light.Pixels[i];
    EXPECT_GT(differing, static_cast<int>(dark.Pixels.size()) * 9 / 10);

    // One colour changed changes the picture where that colour is used.
    TThemePalette accent = DarkPalette();
    // Only Accent changes, so any difference in the pixels comes from where Accent is painted.
    accent.Accent = {0x00FF00};
    EXPECT_NE(Paint(accent, u"Carbon", 200, 120).Pixels, dark.Pixels);
    // Same palette, other caption: the text alone must change the picture.
    EXPECT_NE(Paint(DarkPalette(), u"Sepia", 200, 120).Pixels, dark.Pixels);

    // The painter covers the whole bitmap: old content leaves no trace.
    TBitmap32 reused = NoiseBitmap(200, 120, 9);
    PaintThemeSample(DarkPalette(), u"Carbon", reused);
    EXPECT_EQ(reused.Pixels, dark.Pixels);
}

TEST(ThemePreviewPaint, GradientShadesCaptionAndButtonsTopToBottom) {
    TThemePalette palette = DarkPalette();
    palette.Gradient = true;
    const TBitmap32 b = Paint(palette, u"X", 200, 120);
    const TThemeSampleLayout l = LayoutThemeSample(palette, 200, 120);
    // The caption's middle column; masking with 0xFFFFFF drops alpha so a pixel can be read as a
    // TThemeColor.
    const int x = l.Caption.Left + l.Caption.Width / 2;
    const TThemeColor top{b.At(x, l.Caption.Top) & 0xFFFFFF};
    const TThemeColor bottom{b.At(x, l.Caption.Bottom() - 1) & 0xFFFFFF};
    // The gradient is lighter than the palette colour at the top row and darker at the bottom row.
    EXPECT_GT(Luminance(top), Luminance(palette.Caption));
    EXPECT_LT(Luminance(bottom), Luminance(palette.Caption));
    // The middle row keeps the palette's own colour.
    const TThemeColor middle{b.At(x, l.Caption.Top + (l.Caption.Height - 1) / 2) & 0xFFFFFF};
    EXPECT_NEAR(Luminance(middle), Luminance(palette.Caption), 0.02);

    const TSampleRect& ok = l.OkButton;
    // Sampled four pixels in from the left, three below the top and four above the bottom, inset
    // from the button's edges.
    const TThemeColor faceTop{b.At(ok.Left + 4, ok.Top + 3) & 0xFFFFFF};
    const TThemeColor faceBottom{b.At(ok.Left + 4, ok.Bottom() - 4) & 0xFFFFFF};
    EXPECT_GT(Luminance(faceTop), Luminance(faceBottom));
    palette.Gradient = false;
    const TBitmap32 flat = Paint(palette, u"X", 200, 120);
    // Without the gradient the caption's top and bottom rows have the same colour.
    EXPECT_EQ(flat.At(x, l.Caption.Top), flat.At(x, l.Caption.Bottom() - 1));
}

TEST(ThemePreviewPaint, ALongCaptionStopsBeforeTheCaptionButtons) {
    const TThemePalette palette = LightPalette();
    // 200 W characters, far wider than the caption text box.
    const TString caption(200, u'W');
    const TBitmap32 b = Paint(palette, caption, 200, 120);
    const TThemeSampleLayout l = LayoutThemeSample(palette, 200, 120);
    // The strip between the text box's right edge and the first caption button, over the full
    // caption height.
    const TSampleRect gap{l.CaptionTextBox.Right(), l.Caption.Top, l.CaptionButtons[0].Left - l.CaptionTextBox.Right(),
                          l.Caption.Height};
    ASSERT_FALSE(gap.IsEmpty());
    EXPECT_EQ(Count(b, gap, Opaque(palette.CaptionText)), 0);
    EXPECT_GT(Count(b, l.CaptionTextBox, Opaque(palette.CaptionText)), 100);
    // The cut shows as dots: the last inked columns of the text are a dot's.
    const std::u32string fitted = FitPixelText(PixelFontCodePoints(caption), 1, l.CaptionTextBox.Width);
    ASSERT_GE(fitted.size(), 4u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), U"...");

    // Characters outside ASCII are drawn (as boxes), never skipped.
    const TBitmap32 other = Paint(palette, u"\u041F\u0440\u0438\u0432\u0435\u0442 \U0001F600", 200, 120);
    EXPECT_GE(Count(other, l.CaptionTextBox, Opaque(palette.CaptionText)), 7 * 12);
}
