// The Linux runtime: GTK 3 and WebKitGTK.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include "app/Runtime.h"
#include "os/System.h"
#include "shell/gtk/GtkShell.h"

namespace {

vt::gtk::TGtkMainWindow* RunningMainWindow = nullptr;

// SIGINT and SIGTERM: the same orderly shutdown as a close, without asking
// the page; during the password prompt, the same as closing the prompt.
gboolean OnTerminationSignal(gpointer data) {
    if (RunningMainWindow != nullptr) {
        RunningMainWindow->Terminate();
    } else if (!vt::gtk::CancelPasswordPrompt()) {
        // Nothing of the application exists yet to take down in order.
        const int signalNumber = GPOINTER_TO_INT(data);
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
    }
    return G_SOURCE_CONTINUE;
}

class TGtkRuntimeShell final : public vt::IRuntimeShell {
public:
    TGtkRuntimeShell(vt::TArrayStrings params, bool haveDisplay)
        : FParams(std::move(params)), FHaveDisplay(haveDisplay) {}

    void Run(vt::TExeHtmlSite& site) override {
        if (!FHaveDisplay) throw vt::Exception(u"Cannot open the display");
        vt::gtk::TGtkMainWindow window(site, FParams);
        window.FormCreate();
        RunningMainWindow = &window;
        try {
            window.Run();
        } catch (...) {
            RunningMainWindow = nullptr;
            throw;
        }
        RunningMainWindow = nullptr;
    }

    void ReportStartupError(const vt::TString& message) noexcept override {
        const std::string text = vt::Utf16ToUtf8(message);
        std::fprintf(stderr, "vantorel: %s\n", text.c_str());
        if (!FHaveDisplay) return;
        try {
            vt::os::ShowMessageBox(message, u"Vantorel", vt::os::TMessageIcon::Error);
        } catch (...) {
        }
    }

private:
    vt::TArrayStrings FParams;
    bool FHaveDisplay;
};

}  // namespace

int main(int argc, char** argv) {
    // The parameters as the user gave them, before the toolkit looks at them.
    vt::TArrayStrings params;
    for (int i = 1; i < argc; ++i) params.push_back(vt::os::AnsiToUtf16(argv[i]));

    g_set_prgname("vantorel");
    const bool haveDisplay = gtk_init_check(&argc, &argv) != FALSE;
    if (haveDisplay) vt::gtk::InstallMessageBoxHook();
    // Themes draw through the toolkit, so only once it is up.
    std::optional<vt::gtk::TGtkThemeApplier> themeApplier;
    if (haveDisplay) {
        themeApplier.emplace();
        vt::gtk::SetThemeApplierInstance(&*themeApplier);
        vt::SetThemeApplier(&*themeApplier);
    }
    g_unix_signal_add(SIGINT, OnTerminationSignal, GINT_TO_POINTER(SIGINT));
    g_unix_signal_add(SIGTERM, OnTerminationSignal, GINT_TO_POINTER(SIGTERM));

    TGtkRuntimeShell shell(std::move(params), haveDisplay);
    const int exitCode = vt::RunRuntime(shell);
    vt::SetThemeApplier(nullptr);
    vt::gtk::SetThemeApplierInstance(nullptr);
    return exitCode;
}
