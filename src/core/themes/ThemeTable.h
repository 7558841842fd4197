// The built-in visual themes: the native look and the 33 stored ones.
#pragma once

#include <array>

#include "core/text/Types.h"

namespace vt {

// The native look: always present, stored nowhere.
inline constexpr char16_t NativeThemeName[] = u"Windows";

struct TThemeTableEntry {
    const char16_t* ResourceName;  // the theme name in capitals, spaces removed
    const char16_t* ThemeName;     // as stored in the theme and used in AppTheme
};

// The stored themes in the order of their resource names.
extern const std::array<TThemeTableEntry, 33> StoredThemeTable;

// The resource name of a theme name: capitals, spaces removed.
TString ThemeResourceName(TStringView themeName);

// Theme names are compared without regard to letter case, with the same
// folding as SameText; every lookup and ordering of theme names goes through
// these two.
bool SameThemeName(TStringView a, TStringView b) noexcept;
// Orders theme names without regard to letter case: negative, 0 or positive.
int CompareThemeNames(TStringView a, TStringView b) noexcept;

}  // namespace vt
