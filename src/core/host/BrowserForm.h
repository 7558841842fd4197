// A window that holds one embedded browser: the main window's content and
// every pop-up a page opens. This class carries the rules (creation options,
// the navigation check, pop-ups, window features, closing); the shell's
// IBrowserFormPlatform does what only a toolkit and an engine can.
#pragma once

#include <cstdint>
#include <memory>

#include "core/text/Types.h"

namespace vt {

// What the browser is told at creation.
struct TBrowserOptions {
    // Caption of the window and of the script dialogs (alert, confirm,
    // prompt) that pages raise.
    TString Caption;
    // False: script errors are passed over silently and scripts go on. True:
    // the user is asked whether scripts may go on.
    bool AskOnScriptError = false;
    // The user may select (and so copy) text in pages.
    bool AllowTextSelection = false;
};

class TBrowserForm;

class IBrowserFormPlatform {
public:
    virtual ~IBrowserFormPlatform() = default;
    // Applied once, before the first navigation: also no context menu, no
    // drop target, Ctrl+Y swallowed.
    virtual void ApplyOptions(const TBrowserOptions& options) = 0;
    virtual void Navigate(const TString& url) = 0;
    // Frees the browser at once, which ends the page and anything it plays.
    virtual void FreeBrowser() = 0;
    // Hides the window (pop-ups are hidden, not destroyed, when they close).
    virtual void HideWindow() = 0;
    // Window features a page asks for, in screen pixels; width and height
    // are the outer size, border and caption included.
    virtual void SetLeft(std::int32_t left) = 0;
    virtual void SetTop(std::int32_t top) = 0;
    virtual void SetWidth(std::int32_t width) = 0;
    virtual void SetHeight(std::int32_t height) = 0;
    // True: a sizeable border; false: a dialog border (fixed size, no
    // minimise or maximise).
    virtual void SetResizable(bool resizable) = 0;
};

class TBrowserForm {
public:
    enum class TKind { Content, PopUp };

    // Runs the creation steps: the caption from the host window, the
    // browser options from the host's two settings.
    TBrowserForm(TKind kind, IBrowserFormPlatform& platform);
    TBrowserForm(const TBrowserForm&) = delete;
    TBrowserForm& operator=(const TBrowserForm&) = delete;

    TKind Kind() const { return FKind; }
    const TBrowserOptions& Options() const { return FOptions; }
    bool HasBeenClosed() const { return FHasBeenClosed; }
    bool ClosedByScript() const { return FClosedByScript; }

    void Navigate(const TString& url) { FPlatform.Navigate(url); }

    // Before every navigation, of the top page and of each frame: true
    // cancels it (the host saved or started the target itself).
    bool BeforeNavigate(const TString& url);
    // A page called window.close(). In a pop-up the window closes (unless
    // the user closed it already); in the content window the main window is
    // asked to close, which runs its close query.
    void WindowClosing();
    // The user closed the window: the browser is freed unless a page closed
    // it; the window is hidden.
    void FormClose();

    void WindowSetLeft(std::int32_t left) { FPlatform.SetLeft(left); }
    void WindowSetTop(std::int32_t top) { FPlatform.SetTop(top); }
    void WindowSetWidth(std::int32_t width) { FPlatform.SetWidth(width); }
    void WindowSetHeight(std::int32_t height) { FPlatform.SetHeight(height); }
    void WindowSetResizable(bool resizable) { FPlatform.SetResizable(resizable); }

    // Client area of a pop-up for which the page asked no size; a pop-up
    // without a requested position goes to the screen's top-left corner.
    static constexpr std::int32_t DefaultClientWidth = 411;
    static constexpr std::int32_t DefaultClientHeight = 302;

private:
    TKind FKind;
    IBrowserFormPlatform& FPlatform;
    TBrowserOptions FOptions;
    bool FHasBeenClosed = false;
    bool FClosedByScript = false;
};

}  // namespace vt
