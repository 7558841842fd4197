#include "core/themes/ThemePreview.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/themes/PixelFont.h"

namespace vt {

namespace {

// The picture is designed at 200 x 120 pixels; larger bitmaps scale it.
constexpr double DesignWidth = 200.0;
constexpr double DesignHeight = 120.0;
constexpr TStringView OkLabel = u"OK";
constexpr TStringView CancelLabel = u"Cancel";

int Round(double v) { return static_cast<int>(std::lround(v)); }

double Unit(int width, int height) { return std::min(width / DesignWidth, height / DesignHeight); }

// Outlines grow in whole pixels: one per design size the bitmap spans.
int StrokeScale(int width, int height) { return std::max(1, static_cast<int>(Unit(width, height))); }

// Font scale for a bar of the given height: the capital height takes about
// 40% of the bar, the descender still fits below.
int TextScaleFor(int barHeight) { return (barHeight + 4) / 16; }

std::uint32_t Opaque(TThemeColor c) { return 0xFF000000u | c.Rgb; }

// Shading of a bar when the theme has gradients: lighter at the top, darker
// at the bottom, the palette's own colour in the middle row.
TThemeColor Shade(TThemeColor c, int row, int rows, bool gradient) {
    if (!gradient || rows < 2) return c;
    constexpr double Strength = 0.16;
    const double t = static_cast<double>(row) / (rows - 1);  // 0 at the top
    if (t < 0.5) return MixColor(c, TThemeColor{0xFFFFFF}, Strength * (1 - 2 * t));
    return MixColor(c, TThemeColor{0x000000}, Strength * (2 * t - 1));
}

// Straight-alpha "over": the colour with coverage/16 opacity over the pixel.
void Blend(std::uint32_t& pixel, TThemeColor color, int coverage) {
    if (coverage >= 16) {
        pixel = Opaque(color);
        return;
    }
    if (coverage <= 0) return;
    const double a = coverage / 16.0;
    const double da = (pixel >> 24) / 255.0;
    const double outA = a + da * (1 - a);
    auto channel = [&](int shift, std::uint8_t src) {
        const double d = (pixel >> shift) & 0xFF;
        return static_cast<std::uint32_t>(std::lround((src * a + d * da * (1 - a)) / outA)) << shift;
    };
    pixel = (static_cast<std::uint32_t>(std::lround(outA * 255)) << 24) | channel(16, color.R()) |
            channel(8, color.G()) | channel(0, color.B());
}

enum TCorners : unsigned { TopCorners = 1, BottomCorners = 2, AllCorners = 3 };

// Of the 4 x 4 sample points of pixel (x, y), how many lie inside the
// rectangle with the given corners rounded to radius.
int Coverage(const TSampleRect& r, int radius, unsigned corners, int x, int y) {
    if (radius <= 0) return 16;
    const bool left = x < r.Left + radius, right = x >= r.Right() - radius;
    const bool top = y < r.Top + radius, bottom = y >= r.Bottom() - radius;
    if (!((top && (corners & TopCorners)) || (bottom && (corners & BottomCorners))) || !(left || right)) return 16;
    const double cx = left ? r.Left + radius : r.Right() - radius;
    const double cy = top ? r.Top + radius : r.Bottom() - radius;
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
            if (dx * dx + dy * dy <= static_cast<double>(radius) * radius) ++inside;
        }
    return inside;
}

// Fills a rectangle with rounded corners, each row in rowColor(row).
void FillRounded(TBitmap32& bmp, const TSampleRect& r, int radius, unsigned corners,
                 const std::function<TThemeColor(int row)>& rowColor) {
    if (r.IsEmpty()) return;
    radius = std::clamp(radius, 0, std::min(r.Width, r.Height) / 2);
    const int x0 = std::max(r.Left, 0), x1 = std::min(r.Right(), bmp.Width);
    const int y0 = std::max(r.Top, 0), y1 = std::min(r.Bottom(), bmp.Height);
    for (int y = y0; y < y1; ++y) {
        const TThemeColor color = rowColor(y - r.Top);
        for (int x = x0; x < x1; ++x) Blend(bmp.At(x, y), color, Coverage(r, radius, corners, x, y));
    }
}

void FillRounded(TBitmap32& bmp, const TSampleRect& r, int radius, unsigned corners, TThemeColor color) {
    FillRounded(bmp, r, radius, corners, [color](int) { return color; });
}

TSampleRect Inset(const TSampleRect& r, int by) {
    return {r.Left + by, r.Top + by, std::max(0, r.Width - 2 * by), std::max(0, r.Height - 2 * by)};
}

void SetPixel(TBitmap32& bmp, int x, int y, TThemeColor color) {
    if (x >= 0 && y >= 0 && x < bmp.Width && y < bmp.Height) bmp.At(x, y) = Opaque(color);
}

// The caption buttons' glyphs, drawn into their square boxes with strokes
// of about a seventh of the box.
void DrawMinimiseGlyph(TBitmap32& bmp, const TSampleRect& box, TThemeColor color) {
    const int t = std::max(1, box.Width / 7);
    for (int y = box.Bottom() - t; y < box.Bottom(); ++y)
        for (int x = box.Left; x < box.Right(); ++x) SetPixel(bmp, x, y, color);
}

void DrawMaximiseGlyph(TBitmap32& bmp, const TSampleRect& box, TThemeColor color) {
    const int t = std::max(1, box.Width / 7);
    for (int y = box.Top; y < box.Bottom(); ++y)
        for (int x = box.Left; x < box.Right(); ++x) {
            const bool edge = x < box.Left + t || x >= box.Right() - t || y < box.Top + 2 * t || y >= box.Bottom() - t;
            if (edge) SetPixel(bmp, x, y, color);
        }
}

void DrawCloseGlyph(TBitmap32& bmp, const TSampleRect& box, TThemeColor color) {
    const int t = std::max(1, box.Width / 7);
    const int n = box.Width;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int d1 = std::abs(i - j), d2 = std::abs(i + j - (n - 1));
            if (d1 < t || d2 < t) SetPixel(bmp, box.Left + i, box.Top + j, color);
        }
}

// Text with the top of its capitals at the middle of the box less half
// their height, starting at the box's left edge (centred: in its middle).
void DrawTextInBox(TBitmap32& bmp, TStringView text, const TSampleRect& box, int scale, bool centred, TThemeColor color) {
    if (scale < 1 || box.IsEmpty()) return;
    const std::u32string fitted = FitPixelText(PixelFontCodePoints(text), scale, box.Width);
    if (fitted.empty()) return;
    const int width = PixelTextWidth(fitted, scale);
    const int x = centred ? box.Left + (box.Width - width) / 2 : box.Left;
    const int y = box.Top + (box.Height - PixelFontAscent * scale) / 2;
    DrawPixelText(bmp, fitted, x, y, scale, Opaque(color));
}

void LayoutCaption(TThemeSampleLayout& layout, const TSampleRect& inner, int captionHeight) {
    layout.Caption = {inner.Left, inner.Top, inner.Width, captionHeight};
    const int pad = std::max(2, Round(captionHeight * 0.4));
    int textRight = inner.Right() - pad;
    // Three glyph cells at the right end, as long as the text keeps at least
    // two cells' width; else only the close glyph; else none.
    const int glyph = Round(captionHeight * 0.42);
    const int cell = Round(captionHeight * 0.95);
    if (glyph >= 5 && glyph + 2 <= captionHeight) {
        const int room = inner.Width - 2 * pad;
        const int cells = room >= 5 * cell ? 3 : room >= 3 * cell ? 1 : 0;
        int cellLeft = inner.Right() - pad / 2 - cell;
        for (int k = 0; k < cells; ++k) {
            layout.CaptionButtons[2 - k] = {cellLeft + (cell - glyph) / 2, inner.Top + (captionHeight - glyph) / 2, glyph, glyph};
            textRight = cellLeft - pad / 2;
            cellLeft -= cell;
        }
    }
    const int scale = TextScaleFor(captionHeight);
    if (scale >= 1 && textRight > inner.Left + pad) {
        layout.CaptionTextScale = scale;
        layout.CaptionTextBox = {inner.Left + pad, inner.Top, textRight - (inner.Left + pad), captionHeight};
    }
}

// Cancel at the bottom right of the client area, OK to its left; from the
// design height down to the smallest height whose labels still fit; none
// when even that does not fit.
void LayoutButtons(TThemeSampleLayout& layout, int bitmapHeight) {
    const TSampleRect& client = layout.Client;
    const int designHeight = std::clamp(Round(bitmapHeight * 0.15), 12, 40);
    for (int height = designHeight; height >= 12; --height) {
        const int margin = std::max(3, Round(height * 0.45));
        const int gap = std::max(2, Round(height * 0.35));
        if (height + 2 * margin > client.Height) continue;
        const int available = (client.Width - 2 * margin - gap) / 2;
        const int width = std::min(Round(height * 3.1), available);
        int scale = std::max(1, TextScaleFor(height));
        auto labelRoom = [&](int s) { return PixelTextWidth(PixelFontCodePoints(CancelLabel), s) + 4 * s; };
        while (scale > 1 && labelRoom(scale) > width) --scale;
        if (labelRoom(scale) > width) continue;
        const int top = client.Bottom() - margin - height;
        layout.CancelButton = {client.Right() - margin - width, top, width, height};
        layout.OkButton = {layout.CancelButton.Left - gap - width, top, width, height};
        layout.ButtonTextScale = scale;
        return;
    }
}

void PaintButton(TBitmap32& bmp, const TThemePalette& palette, const TSampleRect& r, int radius, int outline,
                 TThemeColor outlineColor, TStringView label, int textScale) {
    FillRounded(bmp, r, radius, AllCorners, outlineColor);
    const TSampleRect face = Inset(r, outline);
    FillRounded(bmp, face, std::max(0, radius - outline), AllCorners,
                [&](int row) { return Shade(palette.Button, row, face.Height, palette.Gradient); });
    DrawTextInBox(bmp, label, face, textScale, true, palette.ButtonText);
}

}  // namespace

TThemeSampleLayout LayoutThemeSample(const TThemePalette& palette, int width, int height) {
    TThemeSampleLayout layout;
    if (width <= 0 || height <= 0) return layout;
    const double unit = Unit(width, height);
    const int frame = std::clamp(palette.BorderWidth, 1, 3) * StrokeScale(width, height);
    const TSampleRect all{0, 0, width, height};
    if (width < 2 * frame + 2 || height < 2 * frame + 2) {
        layout.Client = all;  // no room for a frame: the bitmap is all client area
        return layout;
    }
    layout.FrameWidth = frame;
    layout.CornerRadius = std::min(Round(std::clamp(palette.CornerRadius, 0, 8) * unit), std::min(width, height) / 4);
    const TSampleRect inner = Inset(all, frame);
    const int captionHeight = std::min(std::clamp(Round(height * 0.15), 12, 48), inner.Height / 3);
    if (captionHeight >= 4) {
        LayoutCaption(layout, inner, captionHeight);
        layout.Client = {inner.Left, inner.Top + captionHeight, inner.Width, inner.Height - captionHeight};
    } else {
        layout.Client = inner;
    }
    LayoutButtons(layout, height);
    return layout;
}

void PaintThemeSample(const TThemePalette& palette, TStringView caption, TBitmap32& bitmap) {
    if (bitmap.Width <= 0 || bitmap.Height <= 0) return;
    const TThemeSampleLayout layout = LayoutThemeSample(palette, bitmap.Width, bitmap.Height);
    std::fill(bitmap.Pixels.begin(), bitmap.Pixels.end(), 0u);
    const TSampleRect all{0, 0, bitmap.Width, bitmap.Height};
    if (layout.FrameWidth == 0) {
        FillRounded(bitmap, all, 0, AllCorners, palette.Window);
        return;
    }
    FillRounded(bitmap, all, layout.CornerRadius, AllCorners, palette.Border);
    const TSampleRect inner = Inset(all, layout.FrameWidth);
    const int innerRadius = std::max(0, layout.CornerRadius - layout.FrameWidth);
    FillRounded(bitmap, inner, innerRadius, AllCorners, palette.Window);

    if (!layout.Caption.IsEmpty()) {
        const TSampleRect& bar = layout.Caption;
        FillRounded(bitmap, bar, innerRadius, TopCorners,
                    [&](int row) { return Shade(palette.Caption, row, bar.Height, palette.Gradient); });
        DrawTextInBox(bitmap, caption, layout.CaptionTextBox, layout.CaptionTextScale, false, palette.CaptionText);
        if (!layout.CaptionButtons[0].IsEmpty()) DrawMinimiseGlyph(bitmap, layout.CaptionButtons[0], palette.CaptionText);
        if (!layout.CaptionButtons[1].IsEmpty()) DrawMaximiseGlyph(bitmap, layout.CaptionButtons[1], palette.CaptionText);
        if (!layout.CaptionButtons[2].IsEmpty()) DrawCloseGlyph(bitmap, layout.CaptionButtons[2], palette.CaptionText);
    }

    if (!layout.OkButton.IsEmpty()) {
        const int stroke = StrokeScale(bitmap.Width, bitmap.Height);
        const int radius = std::min(layout.CornerRadius, layout.OkButton.Height / 3);
        // The default button: a heavier outline in the accent colour.
        PaintButton(bitmap, palette, layout.OkButton, radius, stroke + 1, palette.Accent, OkLabel, layout.ButtonTextScale);
        PaintButton(bitmap, palette, layout.CancelButton, radius, stroke, palette.Border, CancelLabel,
                    layout.ButtonTextScale);
    }
}

}  // namespace vt
