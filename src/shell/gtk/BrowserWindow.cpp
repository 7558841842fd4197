// A browser window on WebKitGTK: the content view inside the main window, or
// a pop-up with a top-level window of its own.
#include <algorithm>
#include <cstring>

#include "core/text/Types.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

// Key under which each view stores a pointer to its TGtkBrowserWindow. CreateView sets it,
// FreeBrowser clears it, and FromView reads it back in the signal handlers.
constexpr char BrowserWindowKey[] = "vt-browser-window";

// Each view gets fresh settings. Scripts are on, developer tools and console echo to standard
// output are off, and UTF-8 serves pages that name no charset. The caller owns the returned
// reference.
WebKitSettings* NewSettings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Pages open their windows from script as they please.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_default_charset(settings, "utf-8");
    return settings;
}

}  // namespace

TGtkBrowserWindow::TGtkBrowserWindow(TGtkMainWindow& main, TBrowserForm::TKind kind) : FMain(main), FKind(kind) {}

// The content view sits in the caller's container and has no top-level window, so FWindow stays
// null and every geometry setter below returns early for it. The form is created last, once the
// view is in place.
std::unique_ptr<TGtkBrowserWindow> TGtkBrowserWindow::CreateContent(TGtkMainWindow& main, GtkContainer* container) {
    std::unique_ptr<TGtkBrowserWindow> window(new TGtkBrowserWindow(main, TBrowserForm::TKind::Content));
    window->CreateView(nullptr);
    gtk_container_add(container, GTK_WIDGET(window->FView));
    gtk_widget_show(GTK_WIDGET(window->FView));
    window->FForm = std::make_unique<TBrowserForm>(TBrowserForm::TKind::Content, *window);
    return window;
}

// A pop-up gets its own top-level window at the origin with the form's default client size, and it
// stays hidden until OnReadyToShow. Its view is related to the opener's view. The close box and
// frame changes reach OnPopUpDelete and OnPopUpConfigure, which get this object as user data.
std::unique_ptr<TGtkBrowserWindow> TGtkBrowserWindow::CreatePopUp(TGtkMainWindow& main, WebKitWebView* relatedView) {
    std::unique_ptr<TGtkBrowserWindow> window(new TGtkBrowserWindow(main, TBrowserForm::TKind::PopUp));
    window->FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(window->FWindow);
    gtk_window_set_default_size(top, TBrowserForm::DefaultClientWidth, TBrowserForm::DefaultClientHeight);
    gtk_window_move(top, 0, 0);
    g_signal_connect(window->FWindow, "delete-event", G_CALLBACK(OnPopUpDelete), window.get());
    g_signal_connect(window->FWindow, "configure-event", G_CALLBACK(OnPopUpConfigure), window.get());
    window->CreateView(relatedView);
    gtk_container_add(GTK_CONTAINER(window->FWindow), GTK_WIDGET(window->FView));
    gtk_widget_show(GTK_WIDGET(window->FView));
    window->FForm = std::make_unique<TBrowserForm>(TBrowserForm::TKind::PopUp, *window);
    return window;
}

// Find and preview close first, then the view is freed with its handlers disconnected, and only
// then is the pop-up's top-level window destroyed.
TGtkBrowserWindow::~TGtkBrowserWindow() {
    CloseFindAndPreview();
    FreeBrowser();
    if (FWindow != nullptr) gtk_widget_destroy(FWindow);
}

// Maps a WebKit view back to its owner through the data set in CreateView. A null view, or one
// whose owner has run FreeBrowser, gives null.
TGtkBrowserWindow* TGtkBrowserWindow::FromView(WebKitWebView* view) {
    return view == nullptr ? nullptr
                           : static_cast<TGtkBrowserWindow*>(g_object_get_data(G_OBJECT(view), BrowserWindowKey));
}

// The parent for modal dialogs: the pop-up's own window, or the main window for the content view.
GtkWindow* TGtkBrowserWindow::TopLevel() const { return FWindow != nullptr ? GTK_WINDOW(FWindow) : FMain.Window(); }

// With no related view, the new view is created in the protocol platform's web context. With one,
// it joins the opener's process instead. Either way it uses the main window's content manager.
void TGtkBrowserWindow::CreateView(WebKitWebView* relatedView) {
    WebKitSettings* settings = NewSettings();
    GObject* object;
    if (relatedView != nullptr) {
        // A related view shares the opener's web process, so the opener's
        // script gets a working handle on the new window.
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relatedView, "user-content-manager",
                                       FMain.ContentManager(), "settings", settings, nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                       FMain.ProtocolPlatform().Context(), "user-content-manager",
                                       FMain.ContentManager(), "settings", settings, nullptr));
    }
    // The view holds the settings once they are set, so the reference from NewSettings is released
    // here.
    g_object_unref(settings);
    FView = WEBKIT_WEB_VIEW(object);
    // FViewRef holds the view alongside the raw FView pointer. FreeBrowser resets it only after
    // destroying the widget.
    FViewRef = TGObjectPtr<WebKitWebView>(FView);
    // This is set before ConnectSignals, so every handler can map the view back through FromView.
    g_object_set_data(G_OBJECT(FView), BrowserWindowKey, this);
    // Files or text dragged onto a page do nothing.
    gtk_drag_dest_unset(GTK_WIDGET(FView));
    ConnectSignals();
}

void TGtkBrowserWindow::ConnectSignals() {
    g_signal_connect(FView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
    g_signal_connect(FView, "create", G_CALLBACK(OnCreate), this);
    g_signal_connect(FView, "ready-to-show", G_CALLBACK(OnReadyToShow), this);
    g_signal_connect(FView, "close", G_CALLBACK(OnClose), this);
    g_signal_connect(FView, "context-menu", G_CALLBACK(OnContextMenu), this);
    g_signal_connect(FView, "script-dialog", G_CALLBACK(OnScriptDialog), this);
    g_signal_connect(FView, "key-press-event", G_CALLBACK(OnKeyPress), this);
}

// Only a pop-up's title reaches GTK here, because the content view has no window to title. The
// stored options supply the caption for later script and error dialogs.
void TGtkBrowserWindow::ApplyOptions(const TBrowserOptions& options) {
    FOptions = options;
    if (FWindow != nullptr) gtk_window_set_title(GTK_WINDOW(FWindow), ToUtf8(options.Caption).c_str());
    // Script errors, text selection: the main window's content manager
    // carries the scripts and the style sheet for every view of the process.
}

// Does nothing once FreeBrowser has run.
void TGtkBrowserWindow::Navigate(const TString& url) {
    if (FView != nullptr) webkit_web_view_load_uri(FView, ToUtf8(url).c_str());
}

// A second call returns at once because FView is already null. FView is cleared first, the owner
// pointer on the view is erased and this object's handlers are disconnected, so nothing called
// back during destruction reaches this object.
void TGtkBrowserWindow::FreeBrowser() {
    if (FView == nullptr) return;
    // The Find dialog and the preview work on the view: they go first.
    CloseFindAndPreview();
    WebKitWebView* view = FView;
    FView = nullptr;
    g_object_set_data(G_OBJECT(view), BrowserWindowKey, nullptr);
    g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(GTK_WIDGET(view));
    // Released last, after the widget is destroyed.
    FViewRef.Reset();
}

void TGtkBrowserWindow::HideWindow() {
    if (FWindow != nullptr) gtk_widget_hide(FWindow);
}

// Width and height are outer sizes, frame included. They are remembered so OnPopUpConfigure can
// fit them once the frame is known. A mapped window whose frame FitOuterSize can measure is fitted
// at once. Otherwise the sizes, at least 1 each, go to the client area.
void TGtkBrowserWindow::ResizeOuter(std::int32_t width, std::int32_t height) {
    if (FWindow == nullptr) return;
    FOuterWidth = width;
    FOuterHeight = height;
    if (gtk_widget_get_mapped(FWindow) && FitOuterSize(FWindow, width, height)) return;
    // Not framed (yet): the client area takes the whole size for now.
    gtk_window_set_default_size(GTK_WINDOW(FWindow), std::max(1, width), std::max(1, height));
    gtk_window_resize(GTK_WINDOW(FWindow), std::max(1, width), std::max(1, height));
}

// Runs on configure events until one fit succeeds: the first time a frame is reported, the outer
// size remembered by ResizeOuter becomes a client size. Returning FALSE lets GTK handle the event
// as well.
gboolean TGtkBrowserWindow::OnPopUpConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    if (!self->FFrameAdjusted && self->FOuterWidth > 0)
        self->FFrameAdjusted = FitOuterSize(widget, self->FOuterWidth, self->FOuterHeight);
    return FALSE;
}

// Only the horizontal position changes. The current vertical position is read back and kept, and
// SetTop does the same the other way round.
void TGtkBrowserWindow::SetLeft(std::int32_t left) {
    if (FWindow == nullptr) return;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(FWindow), &x, &y);
    gtk_window_move(GTK_WINDOW(FWindow), left, y);
}

void TGtkBrowserWindow::SetTop(std::int32_t top) {
    if (FWindow == nullptr) return;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(FWindow), &x, &y);
    gtk_window_move(GTK_WINDOW(FWindow), x, top);
}

// Changes the width only. The height is the remembered outer height, or the current size from
// gtk_window_get_size if none was set yet. Zero and negative widths are ignored, and SetHeight
// mirrors this.
void TGtkBrowserWindow::SetWidth(std::int32_t width) {
    if (FWindow == nullptr || width <= 0) return;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(FWindow), &w, &h);
    ResizeOuter(width, FOuterHeight > 0 ? FOuterHeight : h);
}

void TGtkBrowserWindow::SetHeight(std::int32_t height) {
    if (FWindow == nullptr || height <= 0) return;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(FWindow), &w, &h);
    ResizeOuter(FOuterWidth > 0 ? FOuterWidth : w, height);
}

// The type hint is applied only while the window is unmapped, before the window manager takes it
// on showing.
void TGtkBrowserWindow::SetResizable(bool resizable) {
    if (FWindow == nullptr) return;
    GtkWindow* window = GTK_WINDOW(FWindow);
    gtk_window_set_resizable(window, resizable ? TRUE : FALSE);
    // A dialog frame: fixed size, no minimise or maximise.
    if (!gtk_widget_get_mapped(FWindow))
        gtk_window_set_type_hint(window, resizable ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
}

// Applies the geometry that the page asked for when opening the window. Width and height go
// through the form only when positive. Position always does, so a missing left or top places the
// window at 0. Resizability comes from the same properties.
void TGtkBrowserWindow::ApplyRequestedGeometry() {
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(FView);
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(properties, &geometry);
    // A feature the page did not give reads as 0: the top-left corner and
    // the default size.
    if (geometry.width > 0) FForm->WindowSetWidth(geometry.width);
    if (geometry.height > 0) FForm->WindowSetHeight(geometry.height);
    FForm->WindowSetLeft(geometry.x);
    FForm->WindowSetTop(geometry.y);
    FForm->WindowSetResizable(webkit_window_properties_get_resizable(properties) != FALSE);
}

// Runs for every navigation, new-window request and response. Ignoring and returning TRUE stops
// the load. BeforeNavigate returning true cancels the URL. An exception is shown as a message and
// the navigation is dropped, since it must not pass through the C callback into WebKit.
gboolean TGtkBrowserWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (self->FForm->BeforeNavigate(FromUtf8(uri))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // Content the engine cannot show is not downloaded behind the
            // user's back: files to save are the configured types, handled
            // above.
            if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    } catch (const Exception& e) {
        self->FMain.ShowMessage(e.Message());
        webkit_policy_decision_ignore(decision);
        return TRUE;
    } catch (const std::exception& e) {
        self->FMain.ShowMessage(Utf8ToUtf16(e.what()));
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Other decision types, and navigations the form lets through, fall to WebKit's default
    // handling.
    return FALSE;
}

// Handles a page's request for a new window. The pop-up is created related to the requesting view
// and handed to the main window through AddPopUp. If creation throws, returning null makes WebKit
// open no window.
GtkWidget* TGtkBrowserWindow::OnCreate(WebKitWebView* view, WebKitNavigationAction*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    try {
        TGtkBrowserWindow& popUp = self->FMain.AddPopUp(CreatePopUp(self->FMain, view));
        // The engine takes a reference of its own to the view it is given.
        return GTK_WIDGET(g_object_ref(popUp.FView));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Only pop-ups act, and only once. The geometry requested at opening is applied before the window
// is first shown, and from then on changes are followed through notify::geometry.
void TGtkBrowserWindow::OnReadyToShow(WebKitWebView*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    if (self->FWindow == nullptr || self->FShown) return;
    self->ApplyRequestedGeometry();
    gtk_widget_show(self->FWindow);
    self->FShown = true;
    // Later moves and resizes by script.
    g_signal_connect(webkit_web_view_get_window_properties(self->FView), "notify::geometry",
                     G_CALLBACK(OnGeometryChanged), self);
}

// Ignored once the view is freed. Unlike ApplyRequestedGeometry, it leaves resizability as it is.
void TGtkBrowserWindow::OnGeometryChanged(GObject* properties, GParamSpec*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    if (self->FView == nullptr || self->FWindow == nullptr) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(WEBKIT_WINDOW_PROPERTIES(properties), &geometry);
    if (geometry.width > 0) self->FForm->WindowSetWidth(geometry.width);
    if (geometry.height > 0) self->FForm->WindowSetHeight(geometry.height);
    self->FForm->WindowSetLeft(geometry.x);
    self->FForm->WindowSetTop(geometry.y);
}

// The page asked to close. The form is told first. A pop-up whose form reports a script close
// frees its view, while its top-level window is destroyed only with this object.
void TGtkBrowserWindow::OnClose(WebKitWebView*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    self->FForm->WindowClosing();
    // A pop-up that its page closed: the browser closes itself.
    if (self->FKind == TBrowserForm::TKind::PopUp && self->FForm->ClosedByScript()) self->FreeBrowser();
}

gboolean TGtkBrowserWindow::OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                          gpointer) {
    return TRUE;  // no context menu, for any element
}

// Replaces WebKit's alert, confirm and prompt boxes with a modal GTK box over TopLevel, titled
// with the caption. A beforeunload confirm returns FALSE so WebKit handles it itself. Alerts get
// OK with a warning icon; the others get OK and Cancel with a question icon. A prompt adds an
// entry whose Enter presses OK.
gboolean TGtkBrowserWindow::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    const char* message = webkit_script_dialog_get_message(dialog);
    const bool isAlert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
    GtkWidget* box = gtk_message_dialog_new(self->TopLevel(), GTK_DIALOG_MODAL,
                                            isAlert ? GTK_MESSAGE_WARNING : GTK_MESSAGE_QUESTION,
                                            isAlert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s", message);
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(self->FOptions.Caption).c_str());
    GtkWidget* entry = nullptr;
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE,
                         FALSE, 0);
        gtk_widget_show(entry);
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }
    // Blocks in a nested loop until a button is pressed or the box is closed. Only OK confirms or
    // returns the typed text, and closing the box counts as cancel.
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    if (entry != nullptr && response == GTK_RESPONSE_OK)
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
    gtk_widget_destroy(box);
    return TRUE;
}

// Modifiers outside the default accelerator mask, such as Num Lock, are stripped first, so Ctrl+Y
// still matches with them on. Ctrl+Shift+Y leaves Shift in the mask and reaches the page.
gboolean TGtkBrowserWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    // Ctrl+Y (and only with Ctrl held) never reaches the page; every other
    // key does.
    if (modifiers == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_y || event->keyval == GDK_KEY_Y)) return TRUE;
    return FALSE;
}

// The close box asks the form to close. Returning TRUE stops GTK from destroying the window
// itself.
gboolean TGtkBrowserWindow::OnPopUpDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<TGtkBrowserWindow*>(data);
    self->FForm->FormClose();
    return TRUE;  // hidden, not destroyed
}

// Asked when a page script fails. Yes keeps scripts running. No, or closing the box, turns
// JavaScript off in this view's own settings, which NewSettings made for it alone, so other views
// keep their scripts.
bool TGtkBrowserWindow::AskScriptErrorContinue(const TString& details) {
    GtkWidget* box = gtk_message_dialog_new(TopLevel(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_YES_NO,
                                            "An error has occurred in the script on this page.");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s\n\nDo you want to continue running scripts on this page?",
                                             ToUtf8(details).c_str());
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(FOptions.Caption).c_str());
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    const bool goOn = response == GTK_RESPONSE_YES;
    if (!goOn && FView != nullptr) webkit_settings_set_enable_javascript(webkit_web_view_get_settings(FView), FALSE);
    return goOn;
}

}  // namespace vt::gtk
