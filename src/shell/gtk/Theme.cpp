// The visual themes on GTK: one style provider for the whole screen, so every
// window of the process (the main window, pop-ups, the password prompt,
// message boxes, the file, Find and print dialogs) is drawn in the active
// palette, and a user style sheet that gives the pages' scroll bars the same
// colours.
#include <string>

#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

// Not owned here; it stays null until SetThemeApplierInstance stores an applier, so ThemeApplier()
// callers must handle null, as TGtkMainWindow does before calling SetContentManager.
TGtkThemeApplier* Instance = nullptr;

// Every colour in both style sheets goes through this one helper, so the CSS colour form is
// decided in a single place.
std::string Hex(TThemeColor color) { return ColorToHex(color); }

// A face colour as a flat fill, or shaded top to bottom when the theme asks
// for gradients.
std::string Face(TThemeColor color, bool gradient) {
    // The flat fill also clears the background image, so a gradient from the base theme or an
    // earlier rule cannot cover the plain colour.
    if (!gradient) return "background-image: none; background-color: " + Hex(color) + ";";
    // The gradient runs from the face mixed toward white at 0.18 down to the face mixed toward
    // black at 0.10; the plain background colour is still set beneath the image.
    const TThemeColor top = MixColor(color, TThemeColor{0xFFFFFF}, 0.18);
    const TThemeColor bottom = MixColor(color, TThemeColor{0x000000}, 0.10);
    return "background-color: " + Hex(color) + "; background-image: linear-gradient(to bottom, " + Hex(top) + ", " +
           Hex(bottom) + ");";
}

}  // namespace

// Rules are appended in cascade order: a later rule of equal specificity wins, so state rules such
// as button:hover must stay after the base button rule they override.
std::string ThemeStyleSheet(const TThemePalette& p) {
    // Shared by buttons, entries and sliders: a CornerRadius of 4 gives "4px", and a BorderWidth
    // of 1 gives "1px solid" plus the border colour.
    const std::string radius = std::to_string(p.CornerRadius) + "px";
    const std::string border = std::to_string(p.BorderWidth) + "px solid " + Hex(p.Border);
    // Hover and pressed states tint the button face toward the accent at two weights, so the
    // pressed state (0.35) reads darker or stronger than hover (0.18).
    const TThemeColor hover = MixColor(p.Button, p.Accent, 0.18);
    const TThemeColor pressed = MixColor(p.Button, p.Accent, 0.35);
    const TThemeColor disabledText = MixColor(p.ButtonText, p.Button, 0.55);
    const TThemeColor sidebar = MixColor(p.Window, p.Field, 0.5);
    const TThemeColor trough = MixColor(p.Window, p.Border, 0.25);
    const TThemeColor headerText = p.CaptionText;
    std::string css;
    // The base rule for every kind of top-level window, including the file and print dialogs, so
    // dialogs of the process share the window colours.
    css += "window, dialog, messagedialog, .background, .dialog-vbox, filechooser, assistant, printdialog {"
           " background-color: " + Hex(p.Window) + "; color: " + Hex(p.WindowText) + "; }\n";
    css += "label { color: inherit; } label:disabled { color: " + Hex(MixColor(p.WindowText, p.Window, 0.5)) + "; }\n";
    // Header bars use the palette's caption colours and follow the theme's gradient choice through
    // Face.
    css += "headerbar, .titlebar, .titlebar:backdrop, headerbar:backdrop {"
           " " + Face(p.Caption, p.Gradient) + " color: " + Hex(headerText) + "; border-color: " + Hex(p.Border) +
           "; box-shadow: none; }\n";
    css += "headerbar label, .titlebar label, headerbar .title { color: " + Hex(headerText) + "; }\n";
    css += "button, button.flat:hover, modelbutton.flat:hover, combobox button, spinbutton button {"
           " " + Face(p.Button, p.Gradient) + " color: " + Hex(p.ButtonText) + "; border: " + border +
           "; border-radius: " + radius + "; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; }\n";
    // Placed after the generic button rule, which also sets flat buttons' face, so this rule makes
    // them transparent again unless hovered.
    css += "button.flat { background-image: none; background-color: transparent; border-color: transparent; color: " +
           Hex(p.WindowText) + "; }\n";
    css += "button label, button image { color: inherit; }\n";
    // The hover, pressed and disabled rules drop the background image first; with gradients on,
    // Face set an image that would otherwise hide the state colour.
    css += "button:hover { background-image: none; background-color: " + Hex(hover) + "; }\n";
    css += "button:active, button:checked { background-image: none; background-color: " + Hex(pressed) + "; }\n";
    css += "button:disabled { background-image: none; background-color: " + Hex(p.Button) + "; color: " +
           Hex(disabledText) + "; }\n";
    css += "button.default, button.suggested-action { border-color: " + Hex(p.Accent) + "; }\n";
    css += "button:focus, entry:focus { outline-color: " + Hex(p.Accent) + "; }\n";
    css += "headerbar button { color: " + Hex(headerText) + "; background-color: transparent; background-image: none;"
           " border-color: transparent; }\n";
    // Text inputs and list-like views share the field colours, unlike the window colours of their
    // surroundings.
    css += "entry, spinbutton, spinbutton entry, textview, textview text, treeview.view, .view, iconview, list, row,"
           " placesview, .content-view {"
           " background-color: " + Hex(p.Field) + "; color: " + Hex(p.FieldText) + "; }\n";
    css += "entry, spinbutton { border: " + border + "; border-radius: " + radius +
           "; box-shadow: none; background-image: none; }\n";
    css += "entry:focus, spinbutton:focus-within { border-color: " + Hex(p.Accent) + "; box-shadow: inset 0 0 0 1px " +
           Hex(p.Accent) + "; }\n";
    css += "treeview.view header button { " + Face(p.Button, p.Gradient) + " color: " + Hex(p.ButtonText) +
           "; border-radius: 0; }\n";
    // One selection colour pair covers every selectable widget, so selected text and rows look the
    // same in all dialogs.
    css += "selection, *:selected, row:selected, treeview.view:selected, .view:selected, iconview:selected,"
           " entry selection, textview text selection, label selection, flowboxchild:selected {"
           " background-color: " + Hex(p.Selection) + "; color: " + Hex(p.SelectionText) + "; }\n";
    css += "row:selected label, row:selected image { color: " + Hex(p.SelectionText) + "; }\n";
    css += "row:hover { background-color: " + Hex(MixColor(p.Field, p.Selection, 0.25)) + "; }\n";
    css += ".sidebar, placessidebar, placessidebar list, placessidebar row, stacksidebar row { background-color: " +
           Hex(sidebar) + "; color: " + Hex(p.WindowText) + "; }\n";
    css += "placessidebar row:selected { background-color: " + Hex(p.Selection) + "; color: " +
           Hex(p.SelectionText) + "; }\n";
    // Trough and slider use the same mixes as the track and thumb in ThemePageStyleSheet, so
    // toolkit and page scroll bars match.
    css += "scrollbar, scrollbar trough { background-color: " + Hex(trough) + "; border-color: " + Hex(p.Border) +
           "; }\n";
    // The 2px transparent border with padding-box clipping insets the coloured slider inside its
    // trough.
    css += "scrollbar slider { background-color: " + Hex(MixColor(p.Accent, p.Window, 0.25)) +
           "; border-radius: " + radius + "; min-width: 8px; min-height: 8px; border: 2px solid transparent;"
           " background-clip: padding-box; }\n";
    css += "scrollbar slider:hover { background-color: " + Hex(p.Accent) + "; }\n";
    css += "menubar, menu, .menu, .context-menu, popover, popover.background, .popover, combobox window {"
           " background-color: " + Hex(p.Field) + "; color: " + Hex(p.FieldText) + "; border-color: " +
           Hex(p.Border) + "; }\n";
    css += "menuitem, modelbutton { color: " + Hex(p.FieldText) + "; }\n";
    css += "menuitem:hover, modelbutton:hover { background-color: " + Hex(p.Selection) + "; color: " +
           Hex(p.SelectionText) + "; }\n";
    css += "tooltip, tooltip.background { background-color: " + Hex(p.Caption) + "; color: " + Hex(p.CaptionText) +
           "; border-color: " + Hex(p.Border) + "; }\n";
    css += "tooltip label { color: " + Hex(p.CaptionText) + "; }\n";
    css += "notebook, notebook header, notebook stack { background-color: " + Hex(p.Window) + "; border-color: " +
           Hex(p.Border) + "; }\n";
    css += "notebook tab { color: " + Hex(MixColor(p.WindowText, p.Window, 0.35)) + "; }\n";
    css += "notebook tab:checked { color: " + Hex(p.WindowText) + "; box-shadow: inset 0 -3px " + Hex(p.Accent) +
           "; }\n";
    css += "frame border, .frame, separator { border-color: " + Hex(p.Border) + "; }\n";
    css += "separator { background-color: " + Hex(p.Border) + "; }\n";
    css += "check, radio { background-image: none; background-color: " + Hex(p.Field) + "; color: " +
           Hex(p.Accent) + "; border: 1px solid " + Hex(p.Border) + "; box-shadow: none; }\n";
    css += "check:checked, radio:checked { background-color: " + Hex(p.Accent) + "; color: " +
           Hex(p.SelectionText) + "; border-color: " + Hex(p.Accent) + "; }\n";
    css += "progressbar trough, scale trough, levelbar trough { background-color: " + Hex(trough) +
           "; border-color: " + Hex(p.Border) + "; }\n";
    css += "progressbar progress, scale highlight, levelbar block.filled { background-color: " + Hex(p.Accent) +
           "; border-color: " + Hex(p.Accent) + "; }\n";
    css += "scale slider { " + Face(p.Button, p.Gradient) + " border: " + border + "; }\n";
    css += "infobar, infobar > revealer > box { background-color: " + Hex(MixColor(p.Window, p.Accent, 0.2)) +
           "; color: " + Hex(p.WindowText) + "; }\n";
    css += ".path-bar button { border-radius: " + radius + "; }\n";
    css += "switch { background-color: " + Hex(trough) + "; border-color: " + Hex(p.Border) + "; }\n";
    css += "switch:checked { background-color: " + Hex(p.Accent) + "; }\n";
    css += "switch slider { " + Face(p.Button, p.Gradient) + " border: " + border + "; }\n";
    return css;
}

// Applied to pages through the content manager by UpdatePageStyle.
std::string ThemePageStyleSheet(const TThemePalette& p) {
    // Only the scroll bars: a page's own content keeps its author's look,
    // and an author's own scroll-bar rules still win over these.
    const TThemeColor track = MixColor(p.Window, p.Border, 0.25);
    const TThemeColor thumb = MixColor(p.Accent, p.Window, 0.25);
    // Three pixels more than the toolkit radius to round the inset thumb: a CornerRadius of 4
    // gives 7px.
    const std::string radius = std::to_string(p.CornerRadius + 3) + "px";
    std::string css;
    // With the 3px track-coloured thumb border below, a 14px bar leaves an 8px coloured thumb, the
    // same minimum the toolkit slider gets.
    css += "::-webkit-scrollbar { width: 14px; height: 14px; background-color: " + Hex(track) + "; }\n";
    css += "::-webkit-scrollbar-thumb { background-color: " + Hex(thumb) + "; border: 3px solid " + Hex(track) +
           "; border-radius: " + radius + "; }\n";
    css += "::-webkit-scrollbar-thumb:hover { background-color: " + Hex(p.Accent) + "; }\n";
    css += "::-webkit-scrollbar-corner { background-color: " + Hex(track) + "; }\n";
    return css;
}

TGtkThemeApplier* ThemeApplier() { return Instance; }
void SetThemeApplierInstance(TGtkThemeApplier* applier) { Instance = applier; }

// The provider is created here but only installed on the screen by the first ApplyTheme with a
// theme.
TGtkThemeApplier::TGtkThemeApplier() {
    FProvider = TGObjectPtr<GtkCssProvider>(gtk_css_provider_new());
    g_signal_connect(FProvider.Get(), "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, GError* error, gpointer) {
                         // GTK reports the section's start line from zero, hence the +1 for the
                         // printed line.
                         g_printerr("vantorel: theme style sheet, line %u: %s\n",
                                    gtk_css_section_get_start_line(section) + 1, error->message);
                     }),
                     nullptr);
    // Records the user's own dark preference so that ApplyTheme(nullptr) can restore it after a
    // theme changed it.
    GtkSettings* settings = gtk_settings_get_default();
    if (settings != nullptr) g_object_get(settings, "gtk-application-prefer-dark-theme", &FNativePreferDark, nullptr);
}

TGtkThemeApplier::~TGtkThemeApplier() {
    if (FInstalled) {
        GdkScreen* screen = gdk_screen_get_default();
        // Removal only when installed, and only while a default screen still exists.
        if (screen != nullptr) gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(FProvider.Get()));
    }
}

// A null theme removes the provider and restores the native dark preference; a theme reloads the
// same provider's rules in place, adding it to the screen only the first time.
void TGtkThemeApplier::ApplyTheme(const TStoredTheme* theme) {
    GdkScreen* screen = gdk_screen_get_default();
    GtkSettings* settings = gtk_settings_get_default();
    // Cleared first, so a null theme leaves no palette and UpdatePageStyle then only removes the
    // page sheet.
    FPalette.reset();
    if (theme == nullptr) {
        if (FInstalled && screen != nullptr)
            gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(FProvider.Get()));
        FInstalled = false;
        if (settings != nullptr) g_object_set(settings, "gtk-application-prefer-dark-theme", FNativePreferDark, nullptr);
    } else {
        FPalette = theme->Palette;
        // The base theme's dark variant for whatever the sheet leaves alone
        // (icons, symbolic colours), so nothing stays light on a dark theme.
        if (settings != nullptr)
            g_object_set(settings, "gtk-application-prefer-dark-theme", theme->Palette.IsDark() ? TRUE : FALSE, nullptr);
        const std::string css = ThemeStyleSheet(theme->Palette);
        // Errors are not returned here; they reach the parsing-error handler connected in the
        // constructor.
        gtk_css_provider_load_from_data(FProvider.Get(), css.c_str(), static_cast<gssize>(css.size()), nullptr);
        if (!FInstalled && screen != nullptr) {
            // Above the application level: the package's theme is the look
            // the author chose for every window of the process.
            gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(FProvider.Get()),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
            FInstalled = true;
        }
    }
    // Runs in both branches, so pages follow every theme change, including a return to no theme.
    UpdatePageStyle();
}

// The sheet is removed from the old manager before switching; TGtkMainWindow passes null from its
// destructor before dropping its manager.
void TGtkThemeApplier::SetContentManager(WebKitUserContentManager* manager) {
    if (FContentManager != nullptr && FPageSheet)
        webkit_user_content_manager_remove_style_sheet(FContentManager, FPageSheet.get());
    FPageSheet.reset();
    FContentManager = manager;
    // A palette applied before any manager existed is kept in FPalette, so its page sheet is added
    // as soon as a manager arrives here.
    UpdatePageStyle();
}

// Rebuilds rather than edits: the old sheet is removed and released through TSheetUnref, then a
// new one is made from the current palette.
void TGtkThemeApplier::UpdatePageStyle() {
    if (FContentManager == nullptr) return;
    if (FPageSheet) webkit_user_content_manager_remove_style_sheet(FContentManager, FPageSheet.get());
    FPageSheet.reset();
    if (!FPalette) return;
    const std::string css = ThemePageStyleSheet(*FPalette);
    // No allow or block lists, so the sheet reaches every page in every frame, unlike the package
    // scripts, which FormCreate limits to vtp pages.
    FPageSheet.reset(webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr));
    webkit_user_content_manager_add_style_sheet(FContentManager, FPageSheet.get());
}

}  // namespace vt::gtk
