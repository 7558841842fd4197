// The Linux desktop shell: GTK 3 windows around WebKitGTK views. The window
// rules live in the portable classes (TMainForm, TBrowserForm); the classes
// here give them a toolkit and an engine.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host/BrowserForm.h"
#include "core/host/MainForm.h"
#include "core/package/ExeHtmlSite.h"
#include "core/script/ScriptApplication.h"
#include "core/script/ScriptPlatform.h"
#include "core/text/Types.h"
#include "core/themes/StylesUtils.h"

namespace vt::gtk {

// Reserved path, below a page's own origin, where an injected script reports
// a script error (asked about only when errors are not hidden).
inline constexpr char ScriptErrorPath[] = "/$vantorel/script-error";

inline std::string ToUtf8(TStringView text) { return Utf16ToUtf8(text); }
// A null text (GLib's "none") reads as the empty text.
inline TString FromUtf8(const char* text) { return text == nullptr ? TString() : Utf8ToUtf16(text); }

// A counted GObject reference, dropped when the holder goes.
template <typename T>
class TGObjectPtr {
public:
    TGObjectPtr() = default;
    // Takes over one reference (a floating one is sunk first).
    explicit TGObjectPtr(T* object) : FObject(object) {
        if (FObject != nullptr && g_object_is_floating(FObject)) g_object_ref_sink(FObject);
    }
    TGObjectPtr(const TGObjectPtr&) = delete;
    TGObjectPtr& operator=(const TGObjectPtr&) = delete;
    TGObjectPtr(TGObjectPtr&& other) noexcept : FObject(other.FObject) { other.FObject = nullptr; }
    TGObjectPtr& operator=(TGObjectPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            FObject = other.FObject;
            other.FObject = nullptr;
        }
        return *this;
    }
    ~TGObjectPtr() { Reset(); }
    void Reset() noexcept {
        if (FObject != nullptr) g_object_unref(FObject);
        FObject = nullptr;
    }
    T* Get() const noexcept { return FObject; }
    explicit operator bool() const noexcept { return FObject != nullptr; }

private:
    T* FObject = nullptr;
};

// The GTK style sheet that draws every window of the process in a palette.
std::string ThemeStyleSheet(const TThemePalette& palette);
// The user style sheet that gives pages' scroll bars the palette's colours.
std::string ThemePageStyleSheet(const TThemePalette& palette);

// Draws the process in the active theme: one style provider for the screen
// (so dialogs of the process follow it) and the pages' scroll bars through
// the content manager of the browser windows.
class TGtkThemeApplier final : public IThemeApplier {
public:
    TGtkThemeApplier();
    ~TGtkThemeApplier() override;
    TGtkThemeApplier(const TGtkThemeApplier&) = delete;
    TGtkThemeApplier& operator=(const TGtkThemeApplier&) = delete;

    void ApplyTheme(const TStoredTheme* theme) override;
    // The content manager shared by every browser window (null: none).
    void SetContentManager(WebKitUserContentManager* manager);

private:
    void UpdatePageStyle();

    struct TSheetUnref {
        void operator()(WebKitUserStyleSheet* sheet) const noexcept { webkit_user_style_sheet_unref(sheet); }
    };
    TGObjectPtr<GtkCssProvider> FProvider;
    bool FInstalled = false;
    gboolean FNativePreferDark = FALSE;
    std::optional<TThemePalette> FPalette;
    WebKitUserContentManager* FContentManager = nullptr;
    std::unique_ptr<WebKitUserStyleSheet, TSheetUnref> FPageSheet;
};

// The theme applier of the process, or null before the toolkit is up.
TGtkThemeApplier* ThemeApplier();
void SetThemeApplierInstance(TGtkThemeApplier* applier);

// Whether a window manager runs that maximises windows (X11: one that
// announces the maximised state). Other displays: assumed true.
bool WindowManagerCanMaximize(GdkScreen* screen);

// Sizes a top-level window so that its outer size, the window manager's
// frame included, is outerWidth x outerHeight. GTK sizes the client area; this
// takes the frame off once the window has one. False while it has none (no
// window manager, or not framed yet).
bool FitOuterSize(GtkWidget* window, int outerWidth, int outerHeight);

// The plain message box of the process (the OS layer's message-box hook):
// modal, captioned, one OK button.
void InstallMessageBoxHook();

// The "vtp" scheme on the WebKit context: the URL-moniker session of the
// scheme registry. Requests are served through the core's protocol handler;
// calls of window.external arrive at a reserved path and run the script
// dispatch for the calling view's browser window.
class TWebKitProtocolPlatform final : public IProtocolPlatform {
public:
    explicit TWebKitProtocolPlatform(WebKitWebContext* context);
    std::shared_ptr<IRequestWindow> CreateRequestWindow(TInternetProtocol& owner) override;
    std::shared_ptr<TInternetProtocolHandlerFactory> CreateFactory() override;
    std::unique_ptr<IUrlMonikerSession> GetSession() override;

    WebKitWebContext* Context() const { return FContext; }

private:
    WebKitWebContext* FContext;
};

class TGtkMainWindow;

// One browser window: the main window's content or a pop-up.
class TGtkBrowserWindow final : public IBrowserFormPlatform, public IScriptBrowser {
public:
    // Content: the view goes into container. Pop-up: a top-level window of
    // its own; relatedView is the view whose page opened it.
    static std::unique_ptr<TGtkBrowserWindow> CreateContent(TGtkMainWindow& main, GtkContainer* container);
    static std::unique_ptr<TGtkBrowserWindow> CreatePopUp(TGtkMainWindow& main, WebKitWebView* relatedView);
    ~TGtkBrowserWindow() override;

    // The browser window whose view this is, or null.
    static TGtkBrowserWindow* FromView(WebKitWebView* view);

    TBrowserForm& Form() { return *FForm; }
    WebKitWebView* View() const { return FView; }
    GtkWindow* TopLevel() const;

    // IBrowserFormPlatform
    void ApplyOptions(const TBrowserOptions& options) override;
    void Navigate(const TString& url) override;
    void FreeBrowser() override;
    void HideWindow() override;
    void SetLeft(std::int32_t left) override;
    void SetTop(std::int32_t top) override;
    void SetWidth(std::int32_t width) override;
    void SetHeight(std::int32_t height) override;
    void SetResizable(bool resizable) override;

    // IScriptBrowser. WebKit's page process waits for a script call's
    // answer and could neither search nor print before it: both open once
    // the call has returned, and stay open without blocking the page.
    void Find() override;
    void Preview() override;

    // A script error that a page reported (asked about only when the host
    // does not hide them): false when the user chose to stop the page's
    // scripts.
    bool AskScriptErrorContinue(const TString& details);

private:
    TGtkBrowserWindow(TGtkMainWindow& main, TBrowserForm::TKind kind);
    void CreateView(WebKitWebView* relatedView);
    void ConnectSignals();
    void ApplyRequestedGeometry();
    void ResizeOuter(std::int32_t width, std::int32_t height);
    void ShowFindDialog();
    void StartPreview();
    void ShowPreview(const std::string& pdfPath);
    static void OnPreviewFinished(WebKitPrintOperation*, gpointer);
    static void OnPreviewFailed(WebKitPrintOperation*, GError*, gpointer);
    void CloseFindAndPreview();

    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void OnReadyToShow(WebKitWebView*, gpointer);
    static void OnClose(WebKitWebView*, gpointer);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
    static gboolean OnPopUpDelete(GtkWidget*, GdkEvent*, gpointer);
    static void OnGeometryChanged(GObject*, GParamSpec*, gpointer);
    static gboolean OnPopUpConfigure(GtkWidget*, GdkEvent*, gpointer);

    TGtkMainWindow& FMain;
    TBrowserForm::TKind FKind;
    GtkWidget* FWindow = nullptr;  // pop-ups: their own top-level window
    WebKitWebView* FView = nullptr;
    TGObjectPtr<WebKitWebView> FViewRef;  // keeps the view while the window is built
    std::unique_ptr<TBrowserForm> FForm;
    TBrowserOptions FOptions;
    bool FShown = false;
    // The outer size a page asked for, kept until the frame is known.
    int FOuterWidth = 0;
    int FOuterHeight = 0;
    bool FFrameAdjusted = false;
    GtkWidget* FFindDialog = nullptr;     // weak: cleared when destroyed
    GtkWidget* FPreviewWindow = nullptr;  // weak: cleared when destroyed
    guint FFindSource = 0;                // idle sources that open them
    guint FPreviewSource = 0;
    struct TPreviewJob* FPreviewJob = nullptr;  // a preview being printed
};

// The main window: the toolkit side of TMainForm.
class TGtkMainWindow final : public IMainFormPlatform {
public:
    TGtkMainWindow(TExeHtmlSite& site, TArrayStrings params);
    ~TGtkMainWindow() override;

    // The creation steps; ends the process through EAbortStartup(0) when the
    // password prompt is closed. Errors propagate.
    void FormCreate();
    // Shows the window and runs the message loop until the window has closed
    // (or a termination signal arrived).
    void Run();

    TMainForm& Form() { return *FForm; }
    GtkWindow* Window() const { return GTK_WINDOW(FWindow); }
    TWebKitProtocolPlatform& ProtocolPlatform() { return *FProtocolPlatform; }
    WebKitUserContentManager* ContentManager() const { return FContentManager.Get(); }
    // Pop-ups live until the process ends.
    TGtkBrowserWindow& AddPopUp(std::unique_ptr<TGtkBrowserWindow> popUp);
    // The application's top-level windows on screen: the main window and
    // the pop-ups that are shown.
    std::vector<GtkWindow*> ShownWindows() const;

    // The zoom range of the content view, in percent. WebKit publishes none
    // and scales any factor; these are the bounds of the WebBrowser
    // control's optical zoom, which packaged pages were made for.
    static constexpr std::int32_t MinZoomPercent = 10;
    static constexpr std::int32_t MaxZoomPercent = 1000;

    // IMainFormPlatform
    void ShowMessage(const TString& text) override;
    bool ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) override;
    bool ShellOpen(const TString& path) override;
    bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) override;
    void ApplyZoom(std::int32_t percent) override;
    void CloseWindow() override;
    void FreeBrowserWindow() override;
    void SetWindowHidden(bool hidden) override;

    // Closes at once, without asking the page (termination signals).
    void Terminate();

private:
    void ApplyWindowSettings();
    void CreateTrayIcon();
    void AskPageAndClose();
    void CloseNow();

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey*, gpointer);
    static gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer);
    static void OnTrayActivate(GtkStatusIcon*, gpointer);
    static void OnCloseQueryDone(GObject*, GAsyncResult*, gpointer);

    TExeHtmlSite& FSite;
    std::unique_ptr<TWebKitProtocolPlatform> FProtocolPlatform;
    IProtocolPlatform* FPreviousProtocolPlatform = nullptr;
    std::unique_ptr<IScriptApplication> FScriptApplication;
    TGObjectPtr<WebKitUserContentManager> FContentManager;
    GtkWidget* FWindow = nullptr;
    GtkStatusIcon* FTrayIcon = nullptr;
    std::unique_ptr<TMainForm> FForm;
    std::unique_ptr<TGtkBrowserWindow> FBrowserWindow;
    std::vector<std::unique_ptr<TGtkBrowserWindow>> FPopUps;
    GMainLoop* FLoop = nullptr;
    bool FQueryRunning = false;
    bool FClosed = false;
    bool FFrameAdjusted = false;
    int FOuterWidth = 0;
    int FOuterHeight = 0;
    guint32 FLastEscapeTime = GDK_CURRENT_TIME;
    TString FLastSaveName;
    int FHiddenLeft = 0;
    int FHiddenTop = 0;
};

// The application services of the Linux shell: command line, window state,
// the file and folder dialogs.
class TGtkScriptApplication final : public TScriptApplicationBase {
public:
    TGtkScriptApplication(TArrayStrings params, TGtkMainWindow& main);
    void Minimize() override;
    void Restore() override;
    std::optional<TString> FileOpenDialog(const std::vector<TFileType>& types) override;
    std::optional<TString> FileSaveDialog(const std::vector<TFileType>& types,
                                          const std::optional<TString>& defaultExt) override;
    std::optional<TString> DirOpenDialog() override;

private:
    TGtkMainWindow& FMain;
};

// Runs the password prompt: true when the expected text was typed, false
// when the prompt was closed without it.
bool RunPasswordPrompt(const TString& caption, const TString& password);

// Ends a running password prompt as closed (termination signals); false when
// none runs.
bool CancelPasswordPrompt();

// A file chooser run modally for window: the chosen path, or nullopt.
std::optional<TString> RunFileChooser(GtkWindow* parent, GtkFileChooserAction action,
                                      const std::vector<TFileType>& types, const TString& currentName,
                                      const std::optional<TString>& defaultExt);

}  // namespace vt::gtk
