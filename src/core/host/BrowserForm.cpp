/*
 * Creation options, the navigation check and the closing sequence of one browser window, applied
 * through the platform interface and the process host form when one is set.
 */
#include "core/host/BrowserForm.h"

#include "core/host/GlobalMainForm.h"

namespace vt {

TBrowserForm::TBrowserForm(TKind kind, IBrowserFormPlatform& platform) : FKind(kind), FPlatform(platform) {
    // Without a host form, the options keep their defaults: an empty caption, no prompt on script
    // errors and no text selection.
    if (HostForm != nullptr) {
        FOptions.Caption = HostForm->Caption();
        FOptions.AskOnScriptError = HostForm->IsRuntime() && !HostForm->HideJavaScriptError;
        FOptions.AllowTextSelection = HostForm->AllowUserCopyText;
    }
    FPlatform.ApplyOptions(FOptions);
}

bool TBrowserForm::BeforeNavigate(const TString& url) {
    return HostForm != nullptr && HostForm->HandleDownloableFiles(url);
}

void TBrowserForm::WindowClosing() {
    if (FKind == TKind::Content) {
        if (HostForm != nullptr) HostForm->Close();
        return;
    }
    if (FHasBeenClosed) return;
    // This is set before FormClose runs, so that FormClose hides the window without freeing the
    // browser.
    FClosedByScript = true;
    FormClose();
}

void TBrowserForm::FormClose() {
    FHasBeenClosed = true;
    if (!FClosedByScript) FPlatform.FreeBrowser();
    FPlatform.HideWindow();
}

}  // namespace vt
