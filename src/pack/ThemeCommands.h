// The packer's theme commands: the list of theme names and the preview
// picture of one theme as a PNG file.
#pragma once

#include <filesystem>
#include <string>

namespace vt::pack {

// Largest preview side in pixels.
inline constexpr int MaxPreviewSide = 8192;

struct TPreviewSize {
    int Width = 400;
    int Height = 240;
};

// "WIDTHxHEIGHT", each a decimal number from 1 to MaxPreviewSide. Raises
// vt::Exception with a one-line message otherwise.
TPreviewSize ParsePreviewSize(const std::string& text);

// Every theme name, "Windows" among them, sorted without regard to case,
// one per line on standard output.
void PrintThemeNames();

// The preview of themeName (any letter case) at size as a PNG file. Raises
// vt::Exception with the message of the failure ("Not available "Windows"
// preview.", "Style '...' not found", a file error); output is then left as
// it was.
void WriteThemePreview(const std::string& themeName, const std::filesystem::path& output, TPreviewSize size);

}  // namespace vt::pack
