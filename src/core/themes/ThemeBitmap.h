// A 32-bit picture in memory and its PNG encoding: what the theme preview
// paints into.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/Types.h"

namespace vt {

// Width x Height pixels, rows top to bottom, each pixel 0xAARRGGBB with
// straight (not premultiplied) alpha.
struct TBitmap32 {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint32_t> Pixels;

    TBitmap32() = default;
    // A bitmap of the given size, every pixel transparent black. Raises an
    // Exception for a negative size.
    TBitmap32(int width, int height);
    std::uint32_t& At(int x, int y) { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
};

// The bitmap as a PNG file (8-bit RGBA, not interlaced). Raises an Exception
// for an empty bitmap.
TBytes EncodePng(const TBitmap32& bitmap);

}  // namespace vt
