// Message boxes, file choosers, the password prompt and the application
// services of the Linux shell.
#include <algorithm>
#include <cstring>

#include "core/text/StrUtils.h"
#include "os/System.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

int GtkMessageBox(const TString& text, const TString& caption, os::TMessageIcon icon) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (icon) {
    case os::TMessageIcon::Error: type = GTK_MESSAGE_ERROR; break;
    case os::TMessageIcon::Warning: type = GTK_MESSAGE_WARNING; break;
    case os::TMessageIcon::Information: type = GTK_MESSAGE_INFO; break;
    case os::TMessageIcon::Question: type = GTK_MESSAGE_QUESTION; break;
    case os::TMessageIcon::None: break;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", ToUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), ToUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return 1;  // IDOK
}

// The password prompt of the running start-up, if any.
struct TPrompt {
    GMainLoop* Loop = nullptr;
    GtkWidget* Entry = nullptr;
    TString Password;
    bool Accepted = false;
};
TPrompt* RunningPrompt = nullptr;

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

gboolean OnPromptDelete(GtkWidget*, GdkEvent*, gpointer data) {
    g_main_loop_quit(static_cast<TPrompt*>(data)->Loop);
    return TRUE;
}

gboolean OnPromptKey(GtkWidget*, GdkEventKey* event, gpointer) {
    // No default and no cancel button: Enter and Escape do nothing.
    return event->keyval == GDK_KEY_Escape || event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
           event->keyval == GDK_KEY_ISO_Enter;
}

}  // namespace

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

void InstallMessageBoxHook() { os::SetMessageBoxHook(GtkMessageBox); }

bool RunPasswordPrompt(const TString& caption, const TString& password) {
    TPrompt prompt;
    prompt.Password = password;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ToUtf8(caption).c_str());
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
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

    prompt.Loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(prompt.Entry, "changed", G_CALLBACK(OnPromptChanged), &prompt);
    g_signal_connect(window, "delete-event", G_CALLBACK(OnPromptDelete), &prompt);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnPromptKey), &prompt);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(prompt.Entry);

    RunningPrompt = &prompt;
    g_main_loop_run(prompt.Loop);
    RunningPrompt = nullptr;

    gtk_widget_destroy(window);
    g_main_loop_unref(prompt.Loop);
    return prompt.Accepted;
}

bool CancelPasswordPrompt() {
    if (RunningPrompt == nullptr) return false;
    RunningPrompt->Accepted = false;
    g_main_loop_quit(RunningPrompt->Loop);
    return true;
}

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
    if (!currentName.empty()) {
        if (currentName.find(u'/') != TString::npos) gtk_file_chooser_set_filename(chooser, ToUtf8(currentName).c_str());
        else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(chooser, ToUtf8(currentName).c_str());
    }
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
                if (dot == TString::npos || (slash != TString::npos && dot < slash)) {
                    TString ext = *defaultExt;
                    if (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
                    path += u"." + ext;
                }
            }
            result = std::move(path);
        }
    }
    g_object_unref(dialog);
    return result;
}

TGtkScriptApplication::TGtkScriptApplication(TArrayStrings params, TGtkMainWindow& main)
    : TScriptApplicationBase(std::move(params)), FMain(main) {}

void TGtkScriptApplication::Minimize() { gtk_window_iconify(FMain.Window()); }

void TGtkScriptApplication::Restore() {
    gtk_window_deiconify(FMain.Window());
    gtk_window_present(FMain.Window());
}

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
