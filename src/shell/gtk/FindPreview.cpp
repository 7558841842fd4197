// The Find dialog and the print preview of a browser window.
#include <glib/gstdio.h>
#include <poppler.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/package/TemporalFiles.h"
#include "os/System.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

// A preview whose PDF is being printed; the owner is cleared when the
// browser window goes first.
struct TPreviewJob {
    // Set to the window when the print starts; CloseFindAndPreview clears it, so OnPreviewFinished
    // then only removes the file instead of touching a window that is gone.
    TGtkBrowserWindow* Owner;
    // The temporary PDF file's path; ShowPreview takes it over on success, and every other outcome
    // removes the file.
    std::string Path;
    // Empty unless OnPreviewFailed stored a message; OnPreviewFinished uses it to choose between
    // an error box and the preview.
    std::string Error;
};

namespace {

// What the Find dialog works with; lives as long as the dialog.
struct TFindState {
    // The web view's find controller; it outlives the dialog, so its signal handlers must be
    // disconnected when the dialog goes.
    WebKitFindController* Finder;
    GtkWidget* Entry;
    GtkWidget* MatchCase;
    // The label that shows the match count or "Not found".
    GtkWidget* Count;
    // The text and options of the running search.
    std::string SearchText{};
    // Kept with SearchText so SearchStep can tell whether the entry or the Match case box changed
    // since the last SearchAgain.
    guint32 SearchOptions = 0;
    // Handler ids on the finder, kept so the dialog's destroy handler can disconnect them.
    gulong CountedHandler = 0;
    gulong FailedHandler = 0;
    // The dialog's life and the steps still running in the page; the state
    // goes when both are over.
    bool DialogAlive = true;
    // Script calls whose callbacks have not run yet; each callback decrements it and deletes the
    // state once it reaches zero after the dialog is gone.
    int PendingQueries = 0;
};

// Name of the isolated script world that every find step runs in.
constexpr char FindScriptWorld[] = "vantorel-find";

// One step of the find from the current selection; past the last match (or
// before the first) it starts again from the other end of the page. True
// when a match is selected. text, matchCase and backwards (0 or 1) come in
// as argument values, never as script text.
constexpr char FindStepScript[] = R"JS(
  var selection = window.getSelection();
  var before = selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
  matchCase = !!matchCase;
  backwards = !!backwards;
  if (window.find(text, matchCase, backwards, false, false, false, false)) {
    var after = selection.rangeCount ? selection.getRangeAt(0) : null;
    if (!before || !after || before.compareBoundaryPoints(Range.START_TO_START, after) !== 0 ||
        before.compareBoundaryPoints(Range.END_TO_END, after) !== 0) return true;
  }
  var root = document.body || document.documentElement;
  if (!root) return false;
  var edge = document.createRange();
  edge.selectNodeContents(root);
  edge.collapse(!backwards);
  selection.removeAllRanges();
  selection.addRange(edge);
  if (window.find(text, matchCase, backwards, false, false, false, false)) return true;
  selection.removeAllRanges();
  if (before) selection.addRange(before);
  return false;
)JS";

// Positive ids, so they never clash with GTK's predefined responses, which are all negative.
enum TFindResponse { FindPrevious = 1, FindNext = 2 };

// Wrap-around is always on; case-insensitive is added unless Match case is checked, so toggling
// the box changes the value and restarts the search.
guint32 FindOptions(const TFindState& state) {
    guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(state.MatchCase))) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    return options;
}

// A new search from the first match: the text or the case option changed.
void SearchAgain(TFindState* state) {
    // An empty entry ends the search and its highlights; clearing SearchText makes the next
    // non-empty step start over.
    const char* text = gtk_entry_get_text(GTK_ENTRY(state->Entry));
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(state->Finder);
        state->SearchText.clear();
        gtk_label_set_text(GTK_LABEL(state->Count), "");
        return;
    }
    const guint32 options = FindOptions(*state);
    state->SearchText = text;
    state->SearchOptions = options;
    // G_MAXUINT puts no cap on the matches; count_matches answers through "counted-matches", which
    // writes the count label.
    webkit_find_controller_search(state->Finder, text, options, G_MAXUINT);
    webkit_find_controller_count_matches(state->Finder, text, options, G_MAXUINT);
}

// Steps one match forward or back from the page's current selection, starting a new search first
// when the text or options changed.
void SearchStep(TFindState* state, bool backwards) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(state->Entry));
    // Nothing to step through; the empty case is handled by SearchAgain.
    if (text == nullptr || *text == '\0') return;
    // A changed text or option starts over; otherwise step through the
    // matches of the running search.
    if (state->SearchText != text || state->SearchOptions != FindOptions(*state)) {
        SearchAgain(state);
        // A forward step ends here, since the new search just covered it; a backward one goes on
        // to step back from the selection.
        if (!backwards) return;
    }
    // The page's own find steps from the current selection in either
    // direction, where WebKit's find controller loses its place when the
    // direction changes or the search wraps. It runs in a script world of
    // its own, out of reach of the page's scripts.
    const bool matchCase = (state->SearchOptions & WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) == 0;
    // The arguments go as a dictionary of named values, which the script sees as variables of the
    // same names.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "text", "s", state->SearchText.c_str());
    // WebKit passes strings, numbers and dictionaries: the flags go as 0 or 1.
    g_variant_dict_insert(&arguments, "matchCase", "i", matchCase ? 1 : 0);
    g_variant_dict_insert(&arguments, "backwards", "i", backwards ? 1 : 0);
    // Counted before the call, so a dialog destroyed while the script runs leaves the state for
    // the callback to delete.
    ++state->PendingQueries;
    // A length of -1 means the script is a NUL-terminated string.
    webkit_web_view_call_async_javascript_function(
        webkit_find_controller_get_web_view(state->Finder), FindStepScript, -1, g_variant_dict_end(&arguments),
        FindScriptWorld, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<TFindState*>(data);
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // A failed call gives no value and counts as not found.
            const bool found = value != nullptr && jsc_value_to_boolean(value);
            if (value != nullptr) g_object_unref(value);
            // Last pending call after the dialog went: the state is freed here and nothing else
            // may touch it.
            if (--s->PendingQueries == 0 && !s->DialogAlive) {
                delete s;
                return;
            }
            // On a match the label keeps the count from the last SearchAgain; only a miss
            // overwrites it, and only while the label still exists.
            if (s->DialogAlive && !found) gtk_label_set_text(GTK_LABEL(s->Count), "Not found");
        },
        state);
}

// For example 0 gives "0 matches", 1 gives "1 match" and 12 gives "12 matches".
std::string MatchCountText(guint matches) {
    return matches == 1 ? std::string("1 match") : std::to_string(matches) + " matches";
}

}  // namespace

// Opening is deferred to an idle callback; a non-zero FFindSource means one is already queued, so
// repeated calls open one dialog.
void TGtkBrowserWindow::Find() {
    if (FView == nullptr || FFindSource != 0) return;
    FFindSource = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<TGtkBrowserWindow*>(data);
            // Cleared before showing, so a later Find can queue again and CloseFindAndPreview does
            // not remove a source that has already run.
            self->FFindSource = 0;
            self->ShowFindDialog();
            return G_SOURCE_REMOVE;
        },
        this);
}

void TGtkBrowserWindow::ShowFindDialog() {
    if (FView == nullptr) return;
    // A second Find raises the open dialog instead of building another.
    if (FFindDialog != nullptr) {
        gtk_window_present(GTK_WINDOW(FFindDialog));
        return;
    }
    WebKitFindController* finder = webkit_web_view_get_find_controller(FView);
    // Access keys: W, C, P, N; Escape closes.
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Find", TopLevel(), GTK_DIALOG_DESTROY_WITH_PARENT, "_Previous",
                                                    FindPrevious, "_Next", FindNext, "Close", GTK_RESPONSE_CLOSE,
                                                    nullptr);
    gtk_widget_set_name(dialog, "FindDialog");
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), FindNext);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(area), 8);
    gtk_box_set_spacing(GTK_BOX(area), 6);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* label = gtk_label_new_with_mnemonic("Find _what:");
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 28);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), entry);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    GtkWidget* options = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget* matchCase = gtk_check_button_new_with_mnemonic("Match _case");
    GtkWidget* count = gtk_label_new("");
    gtk_widget_set_name(count, "FindMatchCount");
    gtk_box_pack_start(GTK_BOX(options), matchCase, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(options), count, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(area), options, FALSE, FALSE, 0);

    // Only the four widgets and the finder are set; the search fields start empty and DialogAlive
    // true.
    auto* state = new TFindState{finder, entry, matchCase, count};
    // Every edit of the entry and every toggle of Match case starts a fresh search from the first
    // match.
    g_signal_connect_swapped(entry, "search-changed", G_CALLBACK(SearchAgain), state);
    g_signal_connect_swapped(matchCase, "toggled", G_CALLBACK(SearchAgain), state);
    // The search entry takes Escape for itself: it closes the dialog.
    g_signal_connect_swapped(entry, "stop-search", G_CALLBACK(gtk_widget_destroy), dialog);
    // Enter in the entry steps forward, the same as the Next button.
    g_signal_connect_swapped(entry, "activate", G_CALLBACK(+[](TFindState* s) { SearchStep(s, false); }), state);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                         // Shift+Enter goes back, as in the browsers' find
                         // bars, wherever the focus is in the dialog.
                         const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
                         // Plain Enter is left alone (FALSE), so it still reaches the entry's
                         // "activate" and steps forward.
                         if (!enter || (event->state & GDK_SHIFT_MASK) == 0) return FALSE;
                         SearchStep(static_cast<TFindState*>(data), true);
                         return TRUE;
                     }),
                     state);
    // These handlers sit on the finder, not the dialog, which is why their ids are stored for the
    // destroy handler.
    state->CountedHandler = g_signal_connect(
        finder, "counted-matches", G_CALLBACK(+[](WebKitFindController*, guint matches, gpointer data) {
            gtk_label_set_text(GTK_LABEL(static_cast<TFindState*>(data)->Count), MatchCountText(matches).c_str());
        }),
        state);
    state->FailedHandler = g_signal_connect(
        finder, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer data) {
            gtk_label_set_text(GTK_LABEL(static_cast<TFindState*>(data)->Count), "Not found");
        }),
        state);
    // Previous and Next step through matches; any other response, Close included, destroys the
    // dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* s = static_cast<TFindState*>(data);
                         if (response == FindPrevious) SearchStep(s, true);
                         else if (response == FindNext) SearchStep(s, false);
                         else gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     state);
    // Ends the highlights, detaches from the finder and marks the dialog gone; the state is
    // deleted here only when no script call is pending, otherwise by the last callback.
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* s = static_cast<TFindState*>(data);
                         webkit_find_controller_search_finish(s->Finder);
                         g_signal_handler_disconnect(s->Finder, s->CountedHandler);
                         g_signal_handler_disconnect(s->Finder, s->FailedHandler);
                         s->DialogAlive = false;
                         if (s->PendingQueries == 0) delete s;
                     }),
                     state);
    FFindDialog = dialog;
    // GLib sets FFindDialog back to null when the dialog is destroyed, so ShowFindDialog and
    // CloseFindAndPreview never see a stale pointer.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&FFindDialog));
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(entry);
}

// Deferred the same way as Find; a queued source makes further calls do nothing.
void TGtkBrowserWindow::Preview() {
    if (FView == nullptr || FPreviewSource != 0) return;
    FPreviewSource = g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<TGtkBrowserWindow*>(data);
            self->FPreviewSource = 0;
            self->StartPreview();
            return G_SOURCE_REMOVE;
        },
        this);
}

void TGtkBrowserWindow::StartPreview() {
    // While a PDF is still being printed a new request is ignored; an open preview window is
    // raised instead of rebuilt.
    if (FView == nullptr || FPreviewJob != nullptr) return;
    if (FPreviewWindow != nullptr) {
        gtk_window_present(GTK_WINDOW(FPreviewWindow));
        return;
    }
    // The page is printed to a PDF file as the printer would get it (print
    // style sheets, page breaks), and the preview shows that file.
    gchar* path = nullptr;
    GError* error = nullptr;
    // Creates an empty file in the temporary directory with the XXXXXX replaced; only its name is
    // needed, so the descriptor is closed at once and the print writes to the file through its
    // URI.
    const int fd = g_file_open_tmp("vantorel-preview-XXXXXX.pdf", &path, &error);
    if (fd < 0) {
        os::ShowMessageBox(FromUtf8(error->message), FOptions.Caption, os::TMessageIcon::Error);
        g_error_free(error);
        return;
    }
    close(fd);
    // The job gets its own copy of the path, so the GLib string can be freed below.
    FPreviewJob = new TPreviewJob{this, path, {}};
    // Left behind by a crash at worst; removed at exit otherwise.
    if (TemporalFiles != nullptr) TemporalFiles->Add(FromUtf8(path));
    // The print settings take the output as a URI, not a file path.
    gchar* uri = g_filename_to_uri(path, nullptr, nullptr);
    g_free(path);

    GtkPrintSettings* settings = gtk_print_settings_new();
    // Selects GTK's file printer with PDF output to the temporary file; print() then uses these
    // settings without showing a dialog.
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    WebKitPrintOperation* operation = webkit_print_operation_new(FView);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // Both handlers receive the job rather than the window, so they still run correctly after the
    // window has gone.
    g_signal_connect(operation, "failed", G_CALLBACK(OnPreviewFailed), FPreviewJob);
    g_signal_connect(operation, "finished", G_CALLBACK(OnPreviewFinished), FPreviewJob);
    webkit_print_operation_print(operation);  // the operation holds itself until finished
    // Drops this function's reference only.
    g_object_unref(operation);
}

void TGtkBrowserWindow::OnPreviewFailed(WebKitPrintOperation*, GError* error, gpointer data) {
    // Keeps the message, or a fixed text when the error carries none.
    static_cast<TPreviewJob*>(data)->Error = error != nullptr && error->message != nullptr ? error->message : "Print failed";
}

void TGtkBrowserWindow::OnPreviewFinished(WebKitPrintOperation*, gpointer data) {
    auto* job = static_cast<TPreviewJob*>(data);
    TGtkBrowserWindow* owner = job->Owner;
    // Cleared first, so a new preview can be requested; the job pointer is not used by the window
    // again.
    if (owner != nullptr) owner->FPreviewJob = nullptr;
    if (owner == nullptr) {
        // The window went while printing: the file is removed and nothing is shown.
        g_remove(job->Path.c_str());
    } else if (!job->Error.empty()) {
        g_remove(job->Path.c_str());
        os::ShowMessageBox(FromUtf8(job->Error.c_str()), owner->FOptions.Caption, os::TMessageIcon::Error);
    } else {
        // ShowPreview takes over the file; from then on the preview state removes it.
        owner->ShowPreview(job->Path);
    }
    // The job is freed on every path, and no one else holds it any more.
    delete job;
}

namespace {

// The preview window's document and view state; lives as long as the window.
struct TPreviewState {
    // Owned by the state and released in the destructor.
    PopplerDocument* Document = nullptr;
    std::string Path;
    // Used only by the Print button to print the real page instead of the PDF.
    WebKitWebView* View = nullptr;  // the page, for the Print button
    GtkWidget* Area = nullptr;
    GtkWidget* ZoomLabel = nullptr;
    // Pixels per PDF point: 1.0 draws a page at its point size, 2.0 at double that.
    double Scale = 1.0;

    // Frees the document and removes the temporary PDF, whether the window closed or the document
    // could not be read.
    ~TPreviewState() {
        if (Document != nullptr) g_object_unref(Document);
        if (!Path.empty()) g_remove(Path.c_str());
    }
};

// Pixels between sheets and around them, not scaled with the zoom.
constexpr double PageGap = 16.0;
constexpr double PageMargin = 20.0;

// Appends each page's size in points; a page that cannot be loaded counts as 0 by 0, so index i
// still matches page i.
void PageSizes(const TPreviewState& state, std::vector<std::pair<double, double>>& sizes) {
    const int pages = poppler_document_get_n_pages(state.Document);
    for (int i = 0; i < pages; ++i) {
        PopplerPage* page = poppler_document_get_page(state.Document, i);
        double width = 0, height = 0;
        if (page != nullptr) {
            poppler_page_get_size(page, &width, &height);
            g_object_unref(page);
        }
        sizes.emplace_back(width, height);
    }
}

// Sizes the drawing area to hold all pages stacked; two 595 by 842 pages at scale 1 give a width
// of 595 + 40 = 635 and a height of 20 + 2 × (842 + 16) + 20 = 1756.
void UpdatePreviewSize(TPreviewState* state) {
    std::vector<std::pair<double, double>> sizes;
    PageSizes(*state, sizes);
    double width = 0, height = PageMargin;
    for (const auto& [w, h] : sizes) {
        width = std::max(width, w * state->Scale);
        height += h * state->Scale + PageGap;
    }
    gtk_widget_set_size_request(state->Area, static_cast<int>(width + 2 * PageMargin),
                                static_cast<int>(height + PageMargin));
    // Rounded to a whole percent; 1.5625 shows as "156%".
    const std::string zoom = std::to_string(static_cast<int>(std::lround(state->Scale * 100))) + "%";
    gtk_label_set_text(GTK_LABEL(state->ZoomLabel), zoom.c_str());
    // Redraws at the new scale even when the size request did not change.
    gtk_widget_queue_draw(state->Area);
}

// Paints every page each time, top to bottom, in the same order and spacing that UpdatePreviewSize
// measures.
gboolean DrawPreview(GtkWidget* area, cairo_t* cr, gpointer data) {
    auto* state = static_cast<TPreviewState*>(data);
    GtkStyleContext* style = gtk_widget_get_style_context(area);
    const int areaWidth = gtk_widget_get_allocated_width(area);
    gtk_render_background(style, cr, 0, 0, areaWidth, gtk_widget_get_allocated_height(area));
    std::vector<std::pair<double, double>> sizes;
    PageSizes(*state, sizes);
    double y = PageMargin;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const double w = sizes[i].first * state->Scale;
        const double h = sizes[i].second * state->Scale;
        // Centred, but never closer than the margin to the left edge: a 595-pixel sheet in an
        // 800-pixel area starts at 102.5, and a sheet wider than the area starts at 20.
        const double x = std::max(PageMargin, (areaWidth - w) / 2);
        cairo_save(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.35);  // a shadow under the sheet
        cairo_rectangle(cr, x + 3, y + 3, w, h);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        // Moved to the sheet's corner and scaled, so Poppler draws the page in its own point
        // units.
        cairo_translate(cr, x, y);
        cairo_scale(cr, state->Scale, state->Scale);
        if (PopplerPage* page = poppler_document_get_page(state->Document, i)) {
            poppler_page_render(page, cr);
            g_object_unref(page);
        }
        // Restores the transform, so the next page starts from the area's own coordinates.
        cairo_restore(cr);
        y += h + PageGap;
    }
    // TRUE stops any other draw handler from painting over the pages.
    return TRUE;
}

}  // namespace

// Builds the modal preview window over the PDF at pdfPath, which it owns from here on.
void TGtkBrowserWindow::ShowPreview(const std::string& pdfPath) {
    auto* state = new TPreviewState;
    state->Path = pdfPath;
    state->View = FView;
    gchar* uri = g_filename_to_uri(pdfPath.c_str(), nullptr, nullptr);
    GError* error = nullptr;
    // Poppler takes a URI; the null argument is the password.
    state->Document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (state->Document == nullptr) {
        os::ShowMessageBox(FromUtf8(error != nullptr ? error->message : "The preview could not be read."),
                           FOptions.Caption, os::TMessageIcon::Error);
        if (error != nullptr) g_error_free(error);
        // Deleting the state also removes the temporary file.
        delete state;
        return;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "PrintPreview");
    gtk_window_set_title(GTK_WINDOW(window), "Print Preview");
    gtk_window_set_transient_for(GTK_WINDOW(window), TopLevel());
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_default_size(GTK_WINDOW(window), 680, 760);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);

    GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(bar), 6);
    GtkWidget* print = gtk_button_new_with_mnemonic("_Print...");
    // The label is a minus sign, not a hyphen.
    GtkWidget* zoomOut = gtk_button_new_with_label("\u2212");
    GtkWidget* zoomIn = gtk_button_new_with_label("+");
    state->ZoomLabel = gtk_label_new("");
    const int pages = poppler_document_get_n_pages(state->Document);
    const std::string pageText = pages == 1 ? std::string("1 page") : std::to_string(pages) + " pages";
    GtkWidget* pageLabel = gtk_label_new(pageText.c_str());
    gtk_widget_set_name(pageLabel, "PreviewPageCount");
    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    gtk_box_pack_start(GTK_BOX(bar), print, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), zoomOut, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), state->ZoomLabel, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), zoomIn, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), pageLabel, FALSE, FALSE, 12);
    gtk_box_pack_end(GTK_BOX(bar), close, FALSE, FALSE, 0);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    state->Area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(scroller), state->Area);
    gtk_box_pack_start(GTK_BOX(layout), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(layout), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(layout), scroller, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), layout);

    // Fit the first page's width into the window to start with.
    std::vector<std::pair<double, double>> sizes;
    PageSizes(*state, sizes);
    // For a 595-point-wide first page: (680 − 40 − 30) / 595 ≈ 1.03, kept within 0.25 to 2.0; an
    // empty document or zero width keeps 1.0.
    if (!sizes.empty() && sizes[0].first > 0) state->Scale = std::clamp((680 - 2 * PageMargin - 30) / sizes[0].first, 0.25, 2.0);
    // Sets the area's size and the zoom label before the window is first shown.
    UpdatePreviewSize(state);

    g_signal_connect(state->Area, "draw", G_CALLBACK(DrawPreview), state);
    g_signal_connect_swapped(zoomIn, "clicked", G_CALLBACK(+[](TPreviewState* s) {
                                 // Each press multiplies by 1.25 up to 4.0; zoom out divides by
                                 // 1.25 down to 0.1, so 1.0 becomes 1.25 and then 1.5625.
                                 s->Scale = std::min(4.0, s->Scale * 1.25);
                                 UpdatePreviewSize(s);
                             }),
                             state);
    g_signal_connect_swapped(zoomOut, "clicked", G_CALLBACK(+[](TPreviewState* s) {
                                 s->Scale = std::max(0.1, s->Scale / 1.25);
                                 UpdatePreviewSize(s);
                             }),
                             state);
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    // Opens the real print dialog for the page, with the preview window as parent; the preview
    // closes only when the user chooses Print.
    g_signal_connect(print, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                         auto* s = static_cast<TPreviewState*>(data);
                         GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(button));
                         WebKitPrintOperation* operation = webkit_print_operation_new(s->View);
                         if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(top)) ==
                             WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
                             gtk_widget_destroy(top);
                         g_object_unref(operation);
                     }),
                     state);
    // Escape closes the preview; other keys go on to the window's widgets.
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget* w, GdkEventKey* event, gpointer) -> gboolean {
                         if (event->keyval != GDK_KEY_Escape) return FALSE;
                         gtk_widget_destroy(w);
                         return TRUE;
                     }),
                     nullptr);
    // The window's end frees the state, and with it the document and the temporary PDF.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         delete static_cast<TPreviewState*>(data);
                     }),
                     state);
    FPreviewWindow = window;
    // Cleared by GLib when the window is destroyed, as with FFindDialog.
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&FPreviewWindow));
    gtk_widget_show_all(window);
}

// Ends all Find and preview work for a window that is going away, so no queued or running callback
// reaches it afterwards.
void TGtkBrowserWindow::CloseFindAndPreview() {
    // Queued idle callbacks would otherwise run with a pointer to this window.
    if (FFindSource != 0) g_source_remove(FFindSource);
    if (FPreviewSource != 0) g_source_remove(FPreviewSource);
    FFindSource = FPreviewSource = 0;
    // The print keeps running; detached from the window, its finish handler only removes the file
    // and frees the job.
    if (FPreviewJob != nullptr) FPreviewJob->Owner = nullptr;
    FPreviewJob = nullptr;
    // Destroying the dialogs runs their destroy handlers, which release their state, and the weak
    // pointers reset the fields.
    if (FFindDialog != nullptr) gtk_widget_destroy(FFindDialog);
    if (FPreviewWindow != nullptr) gtk_widget_destroy(FPreviewWindow);
}

}  // namespace vt::gtk
