// The main window on GTK: a plain frame whose client area is the content
// browser, shaped by the configuration.
#include <algorithm>

#include "core/host/CloseQuery.h"
#include "core/script/ExternalBridge.h"
#include "core/services/SysUtils.h"
#include "os/System.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

// The main window whose close query may still answer; a query that finishes
// after the window has gone is dropped.
TGtkMainWindow* LiveMainWindow = nullptr;

// Reports uncaught script errors to the host, which asks the user whether
// scripts may go on (only installed when errors are not hidden).
std::string ScriptErrorReporter() {
    return std::string(R"JS(
(function () {
  if (location.protocol !== 'vtp:') return;
  var XHR = XMLHttpRequest;
  window.addEventListener('error', function (event) {
    try {
      var request = new XHR();
      request.open('POST', ')JS") + ScriptErrorPath + R"JS(', false);
      request.send('Line: ' + (event.lineno || 0) + '\nChar: ' + (event.colno || 0) + '\nError: ' +
                   (event.message || '') + '\nURL: ' + (event.filename || location.href));
    } catch (e) {}
  });
})();
)JS";
}

// Without text selection the user can neither select nor copy page text:
// every selection the user starts (dragging, double clicks, select-all) is
// refused outside input boxes. Selections made by the page's own script and
// by Find still happen, so Find can show what it found.
constexpr char NoTextSelection[] = R"JS(
(function () {
  function editable(node) {
    for (var n = node; n; n = n.parentNode)
      if (n.nodeType === 1 && (n.tagName === 'INPUT' || n.tagName === 'TEXTAREA' || n.isContentEditable)) return true;
    return false;
  }
  document.addEventListener('selectstart', function (event) {
    if (!editable(event.target)) event.preventDefault();
  }, true);
})();
)JS";

}  // namespace

TGtkMainWindow::TGtkMainWindow(TExeHtmlSite& site, TArrayStrings params) : FSite(site) {
    FProtocolPlatform = std::make_unique<TWebKitProtocolPlatform>(webkit_web_context_get_default());
    FPreviousProtocolPlatform = SetProtocolPlatform(FProtocolPlatform.get());
    FScriptApplication = std::make_unique<TGtkScriptApplication>(std::move(params), *this);
    SetScriptApplication(FScriptApplication.get());
    FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(FWindow);
    g_signal_connect(FWindow, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(FWindow, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(FWindow, "configure-event", G_CALLBACK(OnConfigure), this);
    LiveMainWindow = this;
}

TGtkMainWindow::~TGtkMainWindow() {
    LiveMainWindow = nullptr;
    if (FForm) FForm->FormClose();
    FBrowserWindow.reset();
    FPopUps.clear();
    FForm.reset();
    if (FTrayIcon != nullptr) g_object_unref(FTrayIcon);
    gtk_widget_destroy(FWindow);
    g_object_unref(FWindow);
    if (TGtkThemeApplier* applier = ThemeApplier()) applier->SetContentManager(nullptr);
    FContentManager.Reset();
    if (FLoop != nullptr) g_main_loop_unref(FLoop);
    SetScriptApplication(nullptr);
    SetProtocolPlatform(FPreviousProtocolPlatform);
}

void TGtkMainWindow::FormCreate() {
    // The sound buffer, the host reference and the configuration: title,
    // password, tray icon, root folder, Escape, index page, file types, size,
    // script settings, window style.
    FForm = std::make_unique<TMainForm>(FSite, *this);
    FForm->ReadConfiguration();
    // Before the first window of the package is drawn, the prompt included.
    TStylesUtils::TrySetStyle(FForm->AppTheme(), true);

    if (!FForm->AppPassword().empty() && !RunPasswordPrompt(FForm->AppTitle(), FForm->AppPassword()))
        throw EAbortStartup(0);

    FForm->CreateSchemeComponent();
    if (FForm->UseTrayIcon()) CreateTrayIcon();

    // What every browser window of the process gets: window.external in the
    // package's pages, and the host's two settings.
    FContentManager = TGObjectPtr<WebKitUserContentManager>(webkit_user_content_manager_new());
    if (TGtkThemeApplier* applier = ThemeApplier()) applier->SetContentManager(FContentManager.Get());
    const std::string external = ExternalScript();
    const char* const packagePages[] = {"vtp://*/*", nullptr};
    webkit_user_content_manager_add_script(
        FContentManager.Get(),
        webkit_user_script_new(external.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, packagePages, nullptr));
    if (!FForm->HideJavaScriptError)
        webkit_user_content_manager_add_script(
            FContentManager.Get(),
            webkit_user_script_new(ScriptErrorReporter().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, packagePages, nullptr));
    if (!FForm->AllowUserCopyText)
        webkit_user_content_manager_add_script(
            FContentManager.Get(), webkit_user_script_new(NoTextSelection, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));

    ApplyWindowSettings();
    const std::string title = ToUtf8(FForm->AppTitle());
    gtk_window_set_title(Window(), title.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (FTrayIcon != nullptr) gtk_status_icon_set_tooltip_text(FTrayIcon, title.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS

    FBrowserWindow = TGtkBrowserWindow::CreateContent(*this, GTK_CONTAINER(FWindow));
    FBrowserWindow->Navigate(FForm->IndexFile());
}

void TGtkMainWindow::ApplyWindowSettings() {
    const TWindowSettings& settings = FForm->Window();
    GtkWindow* window = Window();

    GdkGeometry hints{};
    hints.min_width = settings.MinWidth;
    hints.min_height = settings.MinHeight;
    hints.max_width = settings.MaxWidth > 0 ? settings.MaxWidth : G_MAXSHORT;
    hints.max_height = settings.MaxHeight > 0 ? settings.MaxHeight : G_MAXSHORT;
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    // The size is brought within the limits.
    const int width = std::clamp(settings.Width, hints.min_width, std::max(hints.min_width, hints.max_width));
    const int height = std::clamp(settings.Height, hints.min_height, std::max(hints.min_height, hints.max_height));
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    FOuterWidth = width;
    FOuterHeight = height;

    if (settings.BorderlessMaximized) {
        gtk_window_set_decorated(window, FALSE);
        gtk_window_maximize(window);
        // Without a window manager nobody maximises the window: cover the
        // monitor's work area ourselves.
        GdkScreen* screen = gtk_window_get_screen(window);
        if (!WindowManagerCanMaximize(screen)) {
            GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_screen_get_display(screen));
            if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_screen_get_display(screen), 0);
            if (monitor != nullptr) {
                GdkRectangle area;
                gdk_monitor_get_workarea(monitor, &area);
                gtk_window_set_position(window, GTK_WIN_POS_NONE);
                gtk_window_move(window, area.x, area.y);
                gtk_window_set_default_size(window, area.width, area.height);
            }
        }
        return;
    }
    switch (settings.BorderStyle) {
    case 0:
        gtk_window_set_decorated(window, FALSE);
        gtk_window_set_resizable(window, FALSE);
        break;
    case 1:
        gtk_window_set_resizable(window, FALSE);
        break;
    case 3:
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_resizable(window, FALSE);
        break;
    case 4:
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_resizable(window, FALSE);
        break;
    case 5:
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
        break;
    default:  // 2, sizeable
        break;
    }
    if (settings.StayOnTop) gtk_window_set_keep_above(window, TRUE);
}

void TGtkMainWindow::CreateTrayIcon() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    FTrayIcon = gtk_status_icon_new_from_icon_name("application-x-executable");
    gtk_status_icon_set_visible(FTrayIcon, TRUE);
    g_signal_connect(FTrayIcon, "activate", G_CALLBACK(OnTrayActivate), this);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void TGtkMainWindow::Run() {
    if (FClosed) return;
    gtk_widget_show(FWindow);
    FLoop = g_main_loop_new(nullptr, FALSE);
    if (!FClosed) g_main_loop_run(FLoop);
}

TGtkBrowserWindow& TGtkMainWindow::AddPopUp(std::unique_ptr<TGtkBrowserWindow> popUp) {
    FPopUps.push_back(std::move(popUp));
    return *FPopUps.back();
}

std::vector<GtkWindow*> TGtkMainWindow::ShownWindows() const {
    std::vector<GtkWindow*> windows;
    if (gtk_widget_get_visible(FWindow)) windows.push_back(GTK_WINDOW(FWindow));
    for (const auto& popUp : FPopUps)
        if (GtkWindow* top = popUp->TopLevel(); top != nullptr && gtk_widget_get_visible(GTK_WIDGET(top)))
            windows.push_back(top);
    return windows;
}

void TGtkMainWindow::ShowMessage(const TString& text) {
    os::ShowMessageBox(text, FForm ? FForm->AppTitle() : TString(), os::TMessageIcon::None);
}

bool TGtkMainWindow::ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) {
    // The dialog offers the name confirmed last.
    const std::optional<TString> chosen =
        RunFileChooser(Window(), GTK_FILE_CHOOSER_ACTION_SAVE, ParseFileFilter(filter), FLastSaveName, defaultExt);
    if (!chosen) return false;
    FLastSaveName = *chosen;
    fileName = *chosen;
    return true;
}

bool TGtkMainWindow::ShellOpen(const TString& path) { return TSysUtils::ShellOpen(path); }

bool TGtkMainWindow::QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) {
    minPercent = MinZoomPercent;
    maxPercent = MaxZoomPercent;
    return true;
}

void TGtkMainWindow::ApplyZoom(std::int32_t percent) {
    if (FBrowserWindow && FBrowserWindow->View() != nullptr)
        webkit_web_view_set_zoom_level(FBrowserWindow->View(), percent / 100.0);
}

void TGtkMainWindow::CloseWindow() { AskPageAndClose(); }

void TGtkMainWindow::FreeBrowserWindow() { FBrowserWindow.reset(); }

void TGtkMainWindow::SetWindowHidden(bool hidden) {
    // Shown again where it was.
    if (hidden) {
        gtk_window_get_position(Window(), &FHiddenLeft, &FHiddenTop);
        gtk_widget_hide(FWindow);
    } else {
        gtk_window_set_position(Window(), GTK_WIN_POS_NONE);
        gtk_widget_show(FWindow);
        gtk_window_move(Window(), FHiddenLeft, FHiddenTop);
    }
}

void TGtkMainWindow::Terminate() {
    // A modal dialog runs a nested loop inside a handler of a window that is
    // about to go: end every dialog first, and close once they have unwound.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr; item = item->next)
        if (GTK_IS_DIALOG(item->data)) gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
    g_list_free(windows);
    g_idle_add(
        +[](gpointer data) -> gboolean {
            if (data == LiveMainWindow) static_cast<TGtkMainWindow*>(data)->CloseNow();
            return G_SOURCE_REMOVE;
        },
        this);
}

void TGtkMainWindow::AskPageAndClose() {
    if (FQueryRunning || FClosed) return;
    if (!FBrowserWindow || FBrowserWindow->View() == nullptr) {
        CloseNow();
        return;
    }
    // Asked from the host, never from an unload handler: the page's answer
    // decides before anything of it goes away.
    FQueryRunning = true;
    const std::string script = CloseQueryScript();
    webkit_web_view_evaluate_javascript(FBrowserWindow->View(), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, OnCloseQueryDone, this);
}

void TGtkMainWindow::OnCloseQueryDone(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::optional<TString> reply;
    if (value != nullptr) {
        gchar* text = jsc_value_to_string(value);
        reply = FromUtf8(text);
        g_free(text);
        g_object_unref(value);
    }
    if (error != nullptr) g_error_free(error);
    auto* self = static_cast<TGtkMainWindow*>(data);
    if (self != LiveMainWindow) return;
    self->FQueryRunning = false;
    if (CanCloseFromReply(reply)) self->CloseNow();
}

void TGtkMainWindow::CloseNow() {
    if (FClosed) return;
    FClosed = true;
    // Sound, then the content browser, then the scheme component.
    if (FForm) FForm->FormClose();
    gtk_widget_hide(FWindow);
    for (auto& popUp : FPopUps) popUp->HideWindow();
    if (FTrayIcon != nullptr) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(FTrayIcon, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (FLoop != nullptr) g_main_loop_quit(FLoop);
}

gboolean TGtkMainWindow::OnConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<TGtkMainWindow*>(data);
    if (self->FFrameAdjusted || !self->FForm || self->FForm->Window().BorderlessMaximized) return FALSE;
    self->FFrameAdjusted = FitOuterSize(widget, self->FOuterWidth, self->FOuterHeight);
    return FALSE;
}

gboolean TGtkMainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<TGtkMainWindow*>(data)->AskPageAndClose();
    return TRUE;  // the close query decides
}

gboolean TGtkMainWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Runs before the focused widget (the page) sees the key: the window's
    // key preview.
    auto* self = static_cast<TGtkMainWindow*>(data);
    if (event->keyval != GDK_KEY_Escape || !self->FForm) return FALSE;
    // A key the page leaves unhandled comes back to the window from the web
    // view as the same event: one press is one close request.
    if (event->time == self->FLastEscapeTime && event->time != GDK_CURRENT_TIME) return FALSE;
    self->FLastEscapeTime = event->time;
    self->FForm->FormKeyDown(TMainForm::VkEscape);
    return FALSE;
}

void TGtkMainWindow::OnTrayActivate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<TGtkMainWindow*>(data);
    if (self->FForm && !self->FClosed) self->FForm->TrayIconClick();
}

}  // namespace vt::gtk
