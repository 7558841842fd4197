/*
 * Parses a theme's palette text into a TThemePalette and provides colour arithmetic on the 24-bit
 * RGB value of a TThemeColor. ParseThemePalette walks the text line by line, matches each "name =
 * value" against the Keys table, and uses the key's kind to choose the value check (ParseColor, a
 * ranged ParseInteger or a 0/1 flag) and the field to fill. Every key in the table must appear.
 */
#include "core/themes/ThemePalette.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace vt {

namespace {

double LinearChannel(std::uint8_t value) {
    const double c = value / 255.0;
    // Undoes the sRGB transfer curve: 10/255, about 0.039, is at most 0.04045 and becomes about
    // 0.0030; brighter values follow the 2.4 power.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Only spaces and tabs count as blanks; any other whitespace stays and makes the value fail its
// check.
TStringView TrimBlanks(TStringView text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
    return text;
}

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

std::optional<TThemeColor> ParseColor(TStringView text) {
    // Exactly "#RRGGBB" with hex digits of either case; "#FF8000" gives 0xFF8000, and "#F80" is
    // rejected.
    if (text.size() != 7 || text[0] != u'#') return std::nullopt;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0) return std::nullopt;
        rgb = (rgb << 4) | static_cast<std::uint32_t>(digit);
    }
    return TThemeColor{rgb};
}

std::optional<int> ParseInteger(TStringView text, int low, int high) {
    // Four digits at most keeps the value under 10000, so it cannot overflow; signs are rejected.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

enum class TKind { Color, Radius, Width, Flag };

struct TKey {
    const char16_t* Name;
    TKind Kind;
    // Only Color keys have a member pointer; the other kinds write their field directly.
    TThemeColor TThemePalette::* Color;  // for TKind::Color
};

constexpr TKey Keys[] = {
    {u"Window", TKind::Color, &TThemePalette::Window},
    {u"WindowText", TKind::Color, &TThemePalette::WindowText},
    {u"Caption", TKind::Color, &TThemePalette::Caption},
    {u"CaptionText", TKind::Color, &TThemePalette::CaptionText},
    {u"Border", TKind::Color, &TThemePalette::Border},
    {u"Button", TKind::Color, &TThemePalette::Button},
    {u"ButtonText", TKind::Color, &TThemePalette::ButtonText},
    {u"Field", TKind::Color, &TThemePalette::Field},
    {u"FieldText", TKind::Color, &TThemePalette::FieldText},
    {u"Selection", TKind::Color, &TThemePalette::Selection},
    {u"SelectionText", TKind::Color, &TThemePalette::SelectionText},
    {u"Accent", TKind::Color, &TThemePalette::Accent},
    {u"CornerRadius", TKind::Radius, nullptr},
    {u"BorderWidth", TKind::Width, nullptr},
    {u"Gradient", TKind::Flag, nullptr},
};
constexpr std::size_t KeyCount = sizeof(Keys) / sizeof(Keys[0]);

[[noreturn]] void RaiseBadValue(const char16_t* key, TStringView value) {
    throw Exception(FormatText(u"Theme palette: bad value \"%s\" for key \"%s\"", {value, key}));
}

}  // namespace

TThemeColor MixColor(TThemeColor a, TThemeColor b, double amount) {
    amount = std::clamp(amount, 0.0, 1.0);
    const auto mix = [amount](std::uint8_t x, std::uint8_t y) {
        // Channels promote to int, so y - x may be negative; 0 to 255 at 0.5 gives 127.5, which
        // lround makes 128.
        return static_cast<std::uint32_t>(std::lround(x + (y - x) * amount));
    };
    return TThemeColor{(mix(a.R(), b.R()) << 16) | (mix(a.G(), b.G()) << 8) | mix(a.B(), b.B())};
}

double Luminance(TThemeColor color) {
    return 0.2126 * LinearChannel(color.R()) + 0.7152 * LinearChannel(color.G()) + 0.0722 * LinearChannel(color.B());
}

double ContrastRatio(TThemeColor a, TThemeColor b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // Runs from 1 for equal colours to 21 for black against white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string ColorToHex(TThemeColor color) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out = "#";
    // Six lowercase digits, top nibble first; 0x1A2B3C gives "#1a2b3c", and bits above the 24th
    // are not printed.
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(Digits[(color.Rgb >> shift) & 0xF]);
    return out;
}

TThemePalette ParseThemePalette(TStringView text) {
    TThemePalette palette;
    bool seen[KeyCount] = {};
    while (!text.empty()) {
        const std::size_t end = text.find(u'\n');
        TStringView line = text.substr(0, end);
        // A last line without a newline is still handled, and a trailing newline adds no extra
        // empty line.
        text = end == TStringView::npos ? TStringView() : text.substr(end + 1);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        const std::size_t equals = line.find(u'=');
        // Lines without '=' are skipped, as are names not in Keys (matched case-sensitively); the
        // value starts after the first '=' and may contain more.
        if (equals == TStringView::npos) continue;
        const TStringView name = TrimBlanks(line.substr(0, equals));
        const TStringView value = TrimBlanks(line.substr(equals + 1));
        for (std::size_t i = 0; i < KeyCount; ++i) {
            const TKey& key = Keys[i];
            if (name != key.Name) continue;
            switch (key.Kind) {
                case TKind::Color: {
                    const auto color = ParseColor(value);
                    if (!color) RaiseBadValue(key.Name, value);
                    palette.*key.Color = *color;
                    break;
                }
                case TKind::Radius: {
                    const auto number = ParseInteger(value, 0, 8);
                    if (!number) RaiseBadValue(key.Name, value);
                    palette.CornerRadius = *number;
                    break;
                }
                case TKind::Width: {
                    const auto number = ParseInteger(value, 1, 3);
                    if (!number) RaiseBadValue(key.Name, value);
                    palette.BorderWidth = *number;
                    break;
                }
                case TKind::Flag:
                    // Only "0" and "1" are accepted after trimming; "01" or "true" raise.
                    if (value != u"0" && value != u"1") RaiseBadValue(key.Name, value);
                    palette.Gradient = value == u"1";
                    break;
            }
            // A repeated key is allowed; the later line wins.
            seen[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < KeyCount; ++i)
        if (!seen[i]) throw Exception(FormatText(u"Theme palette: missing key \"%s\"", {Keys[i].Name}));
    return palette;
}

}  // namespace vt
