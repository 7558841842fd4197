/*
 * Holds the table of the 33 stored themes, each row pairing a resource name with its theme name.
 * It also derives a resource name from a theme name and compares theme names without regard to
 * letter case. CompareThemeNames folds each UTF-16 code unit on its own through UpperCaseChar.
 */
#include "core/themes/ThemeTable.h"

#include "core/text/StrUtils.h"

namespace vt {

// cmake/make_themes.py reads this table to check its palettes against it:
// keep one row per line in this form.
const std::array<TThemeTableEntry, 33> StoredThemeTable = {{
    {u"AMAKRITS", u"Amakrits"},
    {u"AMETHYSTKAMRI", u"Amethyst Kamri"},
    {u"AQUAGRAPHITE", u"Aqua Graphite"},
    {u"AQUALIGHTSLATE", u"Aqua Light Slate"},
    {u"AURIC", u"Auric"},
    {u"BLUEGRAPHITE", u"Blue Graphite"},
    {u"CARBON", u"Carbon"},
    {u"CHARCOALDARKSLATE", u"Charcoal Dark Slate"},
    {u"COBALTXEMEDIA", u"Cobalt XEMedia"},
    {u"CYANDUSK", u"Cyan Dusk"},
    {u"CYANNIGHT", u"Cyan Night"},
    {u"EMERALDLIGHTSLATE", u"Emerald Light Slate"},
    {u"GOLDENGRAPHITE", u"Golden Graphite"},
    {u"GREENGRAPHITE", u"Green Graphite"},
    {u"ICEBERGCLASSICO", u"Iceberg Classico"},
    {u"KHAKI", u"khaki"},
    {u"LAVENDERCLASSICO", u"Lavender Classico"},
    {u"LIGHTGREEN", u"Light Green"},
    {u"LILAC", u"Lilac"},
    {u"METROBLACK", u"Metro Black"},
    {u"METROBLUE", u"Metro Blue"},
    {u"METROGREEN", u"Metro Green"},
    {u"ORANGE", u"Orange"},
    {u"ORANGEGRAPHITE", u"Orange Graphite"},
    {u"PINK", u"Pink"},
    {u"RUBYGRAPHITE", u"Ruby Graphite"},
    {u"SAPPHIREKAMRI", u"Sapphire Kamri"},
    {u"SEPIA", u"sepia"},
    {u"SKY", u"Sky"},
    {u"SLATECLASSICO", u"Slate Classico"},
    {u"SMOKEYQUARTZKAMRI", u"Smokey Quartz Kamri"},
    {u"TURQUOISEGRAY", u"Turquoise Gray"},
    {u"YELLOWGRAPHITE", u"Yellow Graphite"},
}};

TString ThemeResourceName(TStringView themeName) {
    TString out;
    // The result is never longer than the input, since each unit gives at most one, so reserving
    // the input size avoids regrowth.
    out.reserve(themeName.size());
    // Only U+0020 is removed and other spacing is kept; "Cyan Dusk" gives "CYANDUSK".
    for (const char16_t c : themeName)
        if (c != u' ') out.push_back(UpperCaseChar(c));
    return out;
}

bool SameThemeName(TStringView a, TStringView b) noexcept { return SameText(a, b); }

int CompareThemeNames(TStringView a, TStringView b) noexcept {
    // Units are compared only up to the length of the shorter name.
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const char16_t x = UpperCaseChar(a[i]);
        const char16_t y = UpperCaseChar(b[i]);
        // The sign follows the numeric values of the upper-cased code units, not a locale order.
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name is a prefix of the other, the shorter sorts first: "Sky" against "Skyline"
    // gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace vt
