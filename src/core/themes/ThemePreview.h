// The sample window of a theme, painted in software so that the runtime and
// the packer draw the same picture on every platform.
#pragma once

#include <array>

#include "core/text/Types.h"
#include "core/themes/ThemeBitmap.h"
#include "core/themes/ThemePalette.h"

namespace vt {

// Paints over the whole bitmap: a window frame in the palette, its caption
// bar holding caption, and "OK" and "Cancel" buttons in the client area.
// Every size is scaled to the bitmap; a bitmap too small for a part leaves
// that part out, an empty bitmap is left as it is.
void PaintThemeSample(const TThemePalette& palette, TStringView caption, TBitmap32& bitmap);

struct TSampleRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    bool IsEmpty() const noexcept { return Width <= 0 || Height <= 0; }
    int Right() const noexcept { return Left + Width; }   // exclusive
    int Bottom() const noexcept { return Top + Height; }  // exclusive
};

// Where PaintThemeSample puts each part in a bitmap of width x height. A part
// left out has an empty rectangle (and a text scale of 0).
struct TThemeSampleLayout {
    int FrameWidth = 0;    // thickness of the outer frame; 0: no frame
    int CornerRadius = 0;  // of the outer frame
    TSampleRect Client;    // inside the frame, below the caption bar
    TSampleRect Caption;   // the caption bar, inside the frame
    TSampleRect CaptionTextBox;  // the caption text is fitted into this box
    int CaptionTextScale = 0;    // font scale of the caption text
    // The glyph boxes of the caption buttons: minimise, maximise, close.
    std::array<TSampleRect, 3> CaptionButtons;
    TSampleRect OkButton;      // the default button
    TSampleRect CancelButton;
    int ButtonTextScale = 0;   // font scale of the button labels
};

TThemeSampleLayout LayoutThemeSample(const TThemePalette& palette, int width, int height);

}  // namespace vt
