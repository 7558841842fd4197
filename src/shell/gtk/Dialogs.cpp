// Message boxes, file choosers, the password prompt and the application
// services of the Linux shell.
#include <algorithm>
#include <cstring>

#include "core/text/StrUtils.h"
#include "os/System.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

// "&Close" -> "_Close"; "&&" is a literal "&", a literal "_" is doubled.
std::string MnemonicLabel(const TString& caption) {
    std::string label;
    const std::string utf8 = ToUtf8(caption);
    // A lone "&" at the end also becomes "_". Example: "Save && E_xit" gives "Save & E__xit".
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '&') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
                label += '&';
                ++i;
            } else {
                label += '_';
            }
        } else if (utf8[i] == '_') {
            label += "__";
        } else {
            label += utf8[i];
        }
    }
    return label;
}

// Installed as the os message-box hook. The icon maps to a GTK message type, and None keeps
// GTK_MESSAGE_OTHER. With no button caption the box gets GTK's OK; with one, a single button
// carrying that caption. With no parent, the box is centred on screen and kept above other
// windows. Returns 1 only when that button is pressed, and closing the box gives 0.
int GtkMessageBox(const TString& text, const TString& caption, os::TMessageIcon icon, const TString& button) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (icon) {
    case os::TMessageIcon::Error: type = GTK_MESSAGE_ERROR; break;
    case os::TMessageIcon::Warning: type = GTK_MESSAGE_WARNING; break;
    case os::TMessageIcon::Information: type = GTK_MESSAGE_INFO; break;
    case os::TMessageIcon::Question: type = GTK_MESSAGE_QUESTION; break;
    case os::TMessageIcon::None: break;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                            button.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s", ToUtf8(text).c_str());
    // GTK marks the access key with "_" where Windows uses "&".
    if (!button.empty()) gtk_dialog_add_button(GTK_DIALOG(box), MnemonicLabel(button).c_str(), GTK_RESPONSE_OK);
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response == GTK_RESPONSE_OK ? 1 : 0;
}

// The password prompt of the running start-up, if any.
struct TPrompt {
    GMainLoop* Loop = nullptr;
    GtkWidget* Entry = nullptr;
    TString Password;
    bool Accepted = false;
};
// Points at the prompt on RunPasswordPrompt's stack only while its loop runs, so
// CancelPasswordPrompt can end it from elsewhere.
TPrompt* RunningPrompt = nullptr;

// Accepted is set before the event pumping and the pause, so a change handled during the pumping
// returns early instead of quitting the loop a second time.
void OnPromptChanged(GtkEditable*, gpointer data) {
    auto* prompt = static_cast<TPrompt*>(data);
    // Exact comparison, letter case counting, after every change.
    if (FromUtf8(gtk_entry_get_text(GTK_ENTRY(prompt->Entry))) != prompt->Password || prompt->Accepted) return;
    prompt->Accepted = true;
    // Let the last character show, then hold the prompt for half a second,
    // unresponsive, before it closes.
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_usleep(500 * 1000);
    g_main_loop_quit(prompt->Loop);
}

// Closing the window ends the loop with Accepted still false. TRUE keeps the window alive until
// RunPasswordPrompt destroys it.
gboolean OnPromptDelete(GtkWidget*, GdkEvent*, gpointer data) {
    g_main_loop_quit(static_cast<TPrompt*>(data)->Loop);
    return TRUE;
}

// Connected before the window's default handler, so returning TRUE swallows these keys before the
// entry sees them. Every other key reaches the entry.
gboolean OnPromptKey(GtkWidget*, GdkEventKey* event, gpointer) {
    // No default and no cancel button: Enter and Escape do nothing.
    return event->keyval == GDK_KEY_Escape || event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
           event->keyval == GDK_KEY_ISO_Enter;
}

// With G_MESSAGES_DEBUG=vantorel: what the chooser holds as it opens, read
// back from GTK (kind, each type as "name=pattern;pattern", the selected one).
void LogChooserSetup(GtkFileChooser* chooser, GtkFileChooserAction action) {
    // The body is skipped unless the default log writer would keep debug messages of this domain.
    // Each filter becomes a GVariant to read its name and patterns, whatever the rule kind. The
    // borrowed &s strings live only as long as that variant, which is released after use. Sample
    // line: "file dialog: save; types: Text=*.txt;*.log; selected: Text".
    if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, "vantorel")) {
        const char* kind = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "save"
                           : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "folder"
                                                                             : "open";
        std::string types;
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        for (GSList* item = filters; item != nullptr; item = item->next) {
            // (name, [(kind, pattern)]); kind 0 is a glob pattern.
            GVariant* description = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(item->data));
            const char* name = nullptr;
            GVariantIter* rules = nullptr;
            g_variant_get(description, "(&sa(us))", &name, &rules);
            std::string patterns;
            guint32 ruleKind = 0;
            const char* pattern = nullptr;
            while (g_variant_iter_next(rules, "(u&s)", &ruleKind, &pattern))
                patterns += (patterns.empty() ? "" : ";") + std::string(pattern);
            g_variant_iter_free(rules);
            types += (types.empty() ? "" : " | ") + std::string(name) + "=" + patterns;
            g_variant_unref(description);
        }
        g_slist_free(filters);
        GtkFileFilter* selected = gtk_file_chooser_get_filter(chooser);
        const char* selectedName = selected != nullptr ? gtk_file_filter_get_name(selected) : nullptr;
        g_log("vantorel", G_LOG_LEVEL_DEBUG, "file dialog: %s; types: %s; selected: %s", kind, types.c_str(),
              selectedName != nullptr ? selectedName : "");
    }
}

}  // namespace

// Turns an outer size, frame included, into a client size by subtracting the frame the window
// manager reports. Example: frame extents 420x340 around a 400x300 window give extras 20 and 40,
// so an outer 800x600 becomes 780x560, each side at least 1. Returns false with no GdkWindow yet,
// a non-positive size or no reported frame, so callers try again later.
bool FitOuterSize(GtkWidget* widget, int outerWidth, int outerHeight) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || outerWidth <= 0 || outerHeight <= 0) return false;
    GdkRectangle frame;
    gdk_window_get_frame_extents(window, &frame);
    const int extraWidth = frame.width - gdk_window_get_width(window);
    const int extraHeight = frame.height - gdk_window_get_height(window);
    if (extraWidth <= 0 && extraHeight <= 0) return false;
    const int width = std::max(1, outerWidth - extraWidth);
    const int height = std::max(1, outerHeight - extraHeight);
    // A window that is not resizable keeps its default size.
    gtk_window_set_default_size(GTK_WINDOW(widget), width, height);
    gtk_window_resize(GTK_WINDOW(widget), width, height);
    return true;
}

// From here on, os message boxes are shown by GtkMessageBox.
void InstallMessageBoxHook() { os::SetMessageBoxHook(GtkMessageBox); }

// Shows a modal, fixed-size prompt with a padlock and a hidden-text entry. A nested main loop runs
// until the typed text equals password (true), the window is closed, or CancelPasswordPrompt is
// called (false). There is no OK button: typing the exact password is the only way to succeed.
bool RunPasswordPrompt(const TString& caption, const TString& password) {
    TPrompt prompt;
    prompt.Password = password;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ToUtf8(caption).c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // These widget names give a style sheet selectors for the form and its entry.
    gtk_widget_set_name(window, "RestrictedForm");

    GtkWidget* layout = gtk_fixed_new();
    gtk_widget_set_size_request(layout, 313, 54);
    GtkWidget* image = gtk_image_new_from_resource("/org/vantorel/runtime/padlock.png");
    gtk_widget_set_size_request(image, 32, 32);
    gtk_fixed_put(GTK_FIXED(layout), image, 16, 16);
    prompt.Entry = gtk_entry_new();
    gtk_widget_set_name(prompt.Entry, "InputEdit");
    gtk_entry_set_visibility(GTK_ENTRY(prompt.Entry), FALSE);
    gtk_entry_set_activates_default(GTK_ENTRY(prompt.Entry), FALSE);
    gtk_widget_set_size_request(prompt.Entry, 225, 21);
    gtk_fixed_put(GTK_FIXED(layout), prompt.Entry, 64, 16);
    gtk_container_add(GTK_CONTAINER(window), layout);

    // g_main_loop_run below blocks here while the default context keeps dispatching GTK events,
    // including the handlers connected next.
    prompt.Loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(prompt.Entry, "changed", G_CALLBACK(OnPromptChanged), &prompt);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnPromptDelete), &prompt);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnPromptKey), &prompt);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(prompt.Entry);

    // Set only for the duration of the run, so CancelPasswordPrompt returns false before and
    // after.
    RunningPrompt = &prompt;
    g_main_loop_run(prompt.Loop);
    RunningPrompt = nullptr;

    gtk_widget_destroy(window);
    g_main_loop_unref(prompt.Loop);
    return prompt.Accepted;
}

// Ends a running prompt as a refusal and reports whether one was running. Accepted is cleared even
// if the text already matched, since the call may arrive while OnPromptChanged pumps events before
// quitting.
bool CancelPasswordPrompt() {
    if (RunningPrompt == nullptr) return false;
    RunningPrompt->Accepted = false;
    g_main_loop_quit(RunningPrompt->Loop);
    return true;
}

// Runs the native file chooser modally over parent. Each TFileType becomes a filter from its
// ;-separated masks, with empty masks skipped, and the first filter is selected. GTK's overwrite
// question is turned off. Returns the chosen local path, or nothing on cancel or when the choice
// has no local file name.
std::optional<TString> RunFileChooser(GtkWindow* parent, GtkFileChooserAction action,
                                      const std::vector<TFileType>& types, const TString& currentName,
                                      const std::optional<TString>& defaultExt) {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, accept, "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    bool first = true;
    for (const TFileType& type : types) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, ToUtf8(type.DisplayName).c_str());
        for (const TString& mask : TStrUtils::ExplodeStrings(u";", type.FileMask)) {
            if (!mask.empty()) gtk_file_filter_add_pattern(filter, ToUtf8(mask).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        if (first) gtk_file_chooser_set_filter(chooser, filter);
        first = false;
    }
    if (!currentName.empty() && action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        // The folder and the name of the file chosen last, whether or not
        // that file still exists.
        const std::string name = ToUtf8(currentName);
        gchar* folder = g_path_get_dirname(name.c_str());
        gchar* base = g_path_get_basename(name.c_str());
        // Example: "/home/a/report.txt" sets folder "/home/a" and name "report.txt". A relative
        // name only presets the file name.
        if (g_path_is_absolute(name.c_str())) gtk_file_chooser_set_current_folder(chooser, folder);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(folder);
        g_free(base);
    }
    LogChooserSetup(chooser, action);
    std::optional<TString> result;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (name != nullptr) {
            TString path = FromUtf8(name);
            g_free(name);
            // A typed name without an extension gets the default one.
            if (defaultExt && !defaultExt->empty()) {
                const auto slash = path.rfind(u'/');
                const auto dot = path.rfind(u'.');
                // An extension counts only if its dot lies after the last slash, so
                // "/tmp/a.b/report" gets the default and "/tmp/report.txt" does not. A leading dot
                // on the default is dropped, so ".txt" and "txt" both give "report.txt".
                if (dot == TString::npos || (slash != TString::npos && dot < slash)) {
                    TString ext = *defaultExt;
                    if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
                    path += u"." + ext;
                }
            }
            result = std::move(path);
        }
    }
    // Releases the reference that gtk_file_chooser_native_new returned. The filters went to the
    // chooser and go with it.
    g_object_unref(dialog);
    return result;
}

TGtkScriptApplication::TGtkScriptApplication(TArrayStrings params, TGtkMainWindow& main)
    : TScriptApplicationBase(std::move(params)), FMain(main) {}

// Iconifies each window that ShownWindows reports.
void TGtkScriptApplication::Minimize() {
    for (GtkWindow* window : FMain.ShownWindows()) gtk_window_iconify(window);
}

void TGtkScriptApplication::Restore() {
    const std::vector<GtkWindow*> windows = FMain.ShownWindows();
    for (GtkWindow* window : windows) gtk_window_deiconify(window);
    // The main window comes to the front with its pop-ups above it.
    gtk_window_present(FMain.Window());
}

// None of the three dialogs passes a current name, so the folder and name preset in RunFileChooser
// never applies from here. Only the save dialog passes a default extension.
std::optional<TString> TGtkScriptApplication::FileOpenDialog(const std::vector<TFileType>& types) {
    return RunFileChooser(FMain.Window(), GTK_FILE_CHOOSER_ACTION_OPEN, types, TString(), std::nullopt);
}

std::optional<TString> TGtkScriptApplication::FileSaveDialog(const std::vector<TFileType>& types,
                                                             const std::optional<TString>& defaultExt) {
    return RunFileChooser(FMain.Window(), GTK_FILE_CHOOSER_ACTION_SAVE, types, TString(), defaultExt);
}

std::optional<TString> TGtkScriptApplication::DirOpenDialog() {
    return RunFileChooser(FMain.Window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, TString(), std::nullopt);
}

}  // namespace vt::gtk
