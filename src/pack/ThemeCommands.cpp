/*
 * Parses the --size value into a preview size, prints the available theme names, and renders one
 * theme's preview to a PNG file. ParsePreviewSize splits the text at the first x or X and checks
 * each side with ParseSide. WriteThemePreview sets the image's client size before drawing, then
 * encodes the picture and writes it to the output file.
 */
#include "pack/ThemeCommands.h"

#include <cstdio>

#include "core/themes/StylesUtils.h"
#include "pack/Packer.h"

namespace vt::pack {

namespace {

// A decimal number from 1 to MaxPreviewSide, or -1.
int ParseSide(const std::string& digits) {
    // Text longer than five digits is rejected before the loop, so the value stays far inside int
    // range: five digits reach at most 99999.
    if (digits.empty() || digits.size() > 5) return -1;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= MaxPreviewSide ? value : -1;
}

}  // namespace

TPreviewSize ParsePreviewSize(const std::string& text) {
    // Only the first x splits: "10x20x30" gives width 10 and height text "20x30", which fails as a
    // non-digit, so the message is raised.
    const std::size_t x = text.find_first_of("xX");
    const int width = x == std::string::npos ? -1 : ParseSide(text.substr(0, x));
    const int height = x == std::string::npos ? -1 : ParseSide(text.substr(x + 1));
    if (width < 0 || height < 0)
        throw Exception(Utf8ToUtf16("--size needs WIDTHxHEIGHT, each a whole number from 1 to " +
                                    std::to_string(MaxPreviewSide) + " (got \"" + text + "\")"));
    return {width, height};
}

void PrintThemeNames() {
    TArrayStrings names;
    TStylesUtils::GetAvailables(names, true);
    for (const TString& name : names) std::printf("%s\n", Utf16ToUtf8(name).c_str());
}

void WriteThemePreview(const std::string& themeName, const std::filesystem::path& output, TPreviewSize size) {
    TThemeImage image;
    image.ClientWidth = size.Width;
    image.ClientHeight = size.Height;
    TStylesUtils::DrawThemePreview(Utf8ToUtf16(themeName), image);
    WriteFileReplacing(output, EncodePng(image.Picture));
}

}  // namespace vt::pack
