// The palette of one visual theme: the colours and the few shape measures
// that every drawing of the theme (the toolkit's style sheet, the preview
// painter, the Windows shell's own windows) derives from.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

namespace vt {

// An opaque RGB colour, 0xRRGGBB.
struct TThemeColor {
    std::uint32_t Rgb = 0;

    std::uint8_t R() const noexcept { return static_cast<std::uint8_t>(Rgb >> 16); }
    std::uint8_t G() const noexcept { return static_cast<std::uint8_t>(Rgb >> 8); }
    std::uint8_t B() const noexcept { return static_cast<std::uint8_t>(Rgb); }
    bool operator==(const TThemeColor&) const = default;
};

// Blends a toward b: 0 gives a, 1 gives b (each channel rounded).
TThemeColor MixColor(TThemeColor a, TThemeColor b, double amount);
// Relative luminance of the colour, 0 (black) to 1 (white).
double Luminance(TThemeColor color);
// The contrast ratio of two colours, 1 (same luminance) to 21 (black on
// white); text is comfortably readable from 4.5 on.
double ContrastRatio(TThemeColor a, TThemeColor b);
// "#rrggbb" in lower case.
std::string ColorToHex(TThemeColor color);

struct TThemePalette {
    TThemeColor Window;          // background of windows and dialogs
    TThemeColor WindowText;      // text on Window
    TThemeColor Caption;         // caption bar of the active window
    TThemeColor CaptionText;
    TThemeColor Border;          // window frame and control outlines
    TThemeColor Button;          // push-button face
    TThemeColor ButtonText;
    TThemeColor Field;           // input boxes, lists, views
    TThemeColor FieldText;
    TThemeColor Selection;       // selected items and text
    TThemeColor SelectionText;
    TThemeColor Accent;          // focus ring, scroll-bar thumb, default button
    int CornerRadius = 3;   // pixels, 0..8
    int BorderWidth = 1;    // pixels, 1..3
    bool Gradient = false;  // buttons and captions shaded top to bottom

    // A dark theme: its window background is darker than mid-grey.
    bool IsDark() const noexcept { return Luminance(Window) < 0.5; }
    bool operator==(const TThemePalette&) const = default;
};

// Reads a palette from its stored text: one "Key=Value" per line (CR LF or
// LF), keys as the field names above, colours as "#RRGGBB" (either letter
// case), numbers in decimal, Gradient as 0 or 1. Unknown keys are skipped;
// a missing key or a malformed value raises an Exception naming the key.
TThemePalette ParseThemePalette(TStringView text);

}  // namespace vt
