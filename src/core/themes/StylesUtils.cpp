#include "core/themes/StylesUtils.h"

#include <algorithm>
#include <vector>

#include "core/themes/ThemePreview.h"
#include "core/themes/ThemeTable.h"
#include "os/Resources.h"
#include "os/System.h"

namespace vt {

namespace {

constexpr char16_t SStyleNotFound[] = u"Style '%s' not found";
constexpr char16_t SNoWindowsPreview[] = u"Not available \"Windows\" preview.";

class TProgramThemeResources final : public IThemeResources {
public:
    TArrayStrings Names() override { return os::ListThemeResources(); }
    std::optional<TBytes> Load(const TString& resourceName) override { return os::LoadThemeResource(resourceName); }
};

// The style manager of the process. Only the user-interface thread uses it,
// so it carries no lock (a message box it shows runs a nested loop that may
// come back here).
struct TStyleManager {
    TProgramThemeResources ProgramResources;
    IThemeResources* Resources = nullptr;  // nullptr: ProgramResources
    IThemeApplier* Applier = nullptr;
    bool Registered = false;
    std::vector<TStoredTheme> Themes;  // registration order
    TString Active = NativeThemeName;

    IThemeResources& Source() { return Resources != nullptr ? *Resources : ProgramResources; }

    // Registers each stored theme that decodes, under the name in its
    // content; a later theme whose name is already taken is left out, as is
    // one named like the native look or with no name at all, since neither
    // could ever be selected.
    void EnsureRegistered() {
        if (Registered) return;
        std::vector<TStoredTheme> themes;
        for (const TString& resourceName : Source().Names()) {
            const std::optional<TBytes> data = Source().Load(resourceName);
            if (!data) continue;
            TStoredTheme theme;
            try {
                theme = ReadStoredTheme(*data);
            } catch (const Exception&) {
                continue;
            }
            if (theme.Name.empty() || SameThemeName(theme.Name, NativeThemeName)) continue;
            const bool taken = std::any_of(themes.begin(), themes.end(),
                                           [&](const TStoredTheme& t) { return SameThemeName(t.Name, theme.Name); });
            if (!taken) themes.push_back(std::move(theme));
        }
        Themes = std::move(themes);
        Registered = true;
    }

    const TStoredTheme* Find(TStringView name) {
        EnsureRegistered();
        for (const TStoredTheme& theme : Themes)
            if (SameThemeName(theme.Name, name)) return &theme;
        return nullptr;
    }
};

TStyleManager& Manager() {
    static TStyleManager manager;
    return manager;
}

}  // namespace

IThemeResources* SetThemeResources(IThemeResources* resources) {
    TStyleManager& manager = Manager();
    IThemeResources* previous = manager.Resources;
    manager.Resources = resources;
    manager.Registered = false;
    manager.Themes.clear();
    return previous;
}

IThemeApplier* SetThemeApplier(IThemeApplier* applier) {
    TStyleManager& manager = Manager();
    IThemeApplier* previous = manager.Applier;
    manager.Applier = applier;
    return previous;
}

void TStylesUtils::TrySetStyle(const TString& themeName, bool showError) {
    TStyleManager& manager = Manager();
    manager.EnsureRegistered();
    if (SameThemeName(themeName, NativeThemeName)) {
        if (manager.Applier != nullptr) manager.Applier->ApplyTheme(nullptr);
        manager.Active = NativeThemeName;
        return;
    }
    if (const TStoredTheme* theme = manager.Find(themeName)) {
        if (manager.Applier != nullptr) manager.Applier->ApplyTheme(theme);
        manager.Active = theme->Name;
        return;
    }
    if (showError)
        os::ShowMessageBox(FormatText(SStyleNotFound, {themeName}), u"Error", os::TMessageIcon::Error, u"&Close");
}

TString TStylesUtils::GetActiveTheme() { return Manager().Active; }

void TStylesUtils::GetAvailables(TArrayStrings& list, bool sorted) {
    TStyleManager& manager = Manager();
    manager.EnsureRegistered();
    list.clear();
    list.push_back(NativeThemeName);
    for (const TStoredTheme& theme : manager.Themes) list.push_back(theme.Name);
    if (sorted)
        std::stable_sort(list.begin(), list.end(),
                         [](const TString& a, const TString& b) { return CompareThemeNames(a, b) < 0; });
}

void TStylesUtils::DrawThemePreview(const TString& themeName, TThemeImage& targetImage) {
    if (SameThemeName(themeName, NativeThemeName)) throw Exception(SNoWindowsPreview);
    const TStoredTheme* registered = Manager().Find(themeName);
    if (registered == nullptr) throw Exception(FormatText(SStyleNotFound, {themeName}));
    // The painter works on its own copy, so nothing it does can reach the
    // registered theme.
    const TThemePalette palette = registered->Palette;
    TBitmap32 bitmap(targetImage.ClientWidth, targetImage.ClientHeight);
    PaintThemeSample(palette, themeName, bitmap);
    targetImage.Picture = std::move(bitmap);
}

}  // namespace vt
