// Theme selection: the lookup of theme names, the one active theme of the
// process, the list of names and the preview picture.
#pragma once

#include <memory>
#include <optional>

#include "core/text/Types.h"
#include "core/themes/StoredTheme.h"
#include "core/themes/ThemeBitmap.h"

namespace vt {

// Where the stored themes come from: by default the running program's own
// resources (os/Resources.h); tests give their own.
class IThemeResources {
public:
    virtual ~IThemeResources() = default;
    // Resource names, in the resources' own order.
    virtual TArrayStrings Names() = 0;
    // The bytes of one resource; nullopt when there is none of that name.
    virtual std::optional<TBytes> Load(const TString& resourceName) = 0;
};

// The toolkit side: draws every window of the process, open and later ones,
// in a theme. Installed by the shell; without one a theme only becomes the
// active name.
class IThemeApplier {
public:
    virtual ~IThemeApplier() = default;
    // theme null: the native look.
    virtual void ApplyTheme(const TStoredTheme* theme) = 0;
};

// Process-wide hooks; each returns the previous one. SetThemeResources(nullptr)
// restores the program's own resources and forgets what was registered, so
// the next use registers again.
IThemeResources* SetThemeResources(IThemeResources* resources);
IThemeApplier* SetThemeApplier(IThemeApplier* applier);

// The "image control" a preview is painted into: its client size in, the
// picture out.
struct TThemeImage {
    int ClientWidth = 0;
    int ClientHeight = 0;
    TBitmap32 Picture;
};

class TStylesUtils {
public:
    TStylesUtils() = delete;

    // Makes the theme whose name equals themeName, letter case aside, the
    // active theme of the process (the applier redraws every window). When
    // none has that name and showError is true: the modal error box
    // "Style '%s' not found", caption "Error", button "&Close"; the active
    // theme stays. Nothing is reported to the caller.
    static void TrySetStyle(const TString& themeName, bool showError);
    // "Windows" until another theme was applied.
    static TString GetActiveTheme();
    // list <- "Windows", then the registered themes in resource order;
    // sorted: ascending without regard to case.
    static void GetAvailables(TArrayStrings& list, bool sorted);
    // Paints the sample window of themeName (a frame captioned with the name,
    // holding "OK" and "Cancel") over a bitmap of the target's client size
    // and makes it the target's picture. "Windows" raises
    // "Not available \"Windows\" preview."; an unknown name raises
    // "Style '%s' not found".
    static void DrawThemePreview(const TString& themeName, TThemeImage& targetImage);
};

}  // namespace vt
