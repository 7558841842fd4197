#include "app/Runtime.h"

#include <memory>

#include "core/content/InternetProtocol.h"
#include "core/host/GlobalMainForm.h"
#include "core/host/IEBrowserFix.h"
#include "core/package/TemporalFiles.h"

namespace vt {

namespace {

// Runs a finalisation step when the scope ends, also on an error or an early
// end.
template <typename F>
class TFinally {
public:
    explicit TFinally(F step) : FStep(std::move(step)) {}
    ~TFinally() { FStep(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F FStep;
};

void RunModules(IRuntimeShell& shell) {
    TTemporalFiles temporalFiles;
    TemporalFiles = &temporalFiles;
    TFinally clearTemporalFiles([] { TemporalFiles = nullptr; });

    // Copies the archive out (or ends the process through the "not a valid
    // application" message) and parses the configuration.
    std::unique_ptr<TExeHtmlSite> site = std::make_unique<TExeHtmlSite>();
    ExeHtmlSite = site.get();
    TFinally freeSite([&site] {
        ExeHtmlSite = nullptr;
        site.reset();  // closes the archive copy before the registry deletes it
    });

    HostForm = nullptr;
    TFinally clearHost([] { HostForm = nullptr; });

    TFinally finalizeSchemes([] { ProtocolRegistry.Finalize(); });

    TIEBrowserFix::Initialize();
    TFinally removeEmulation([] { TIEBrowserFix::Uninitialize(); });

    shell.Run(*site);
}

}  // namespace

int RunRuntime(IRuntimeShell& shell) {
    try {
        RunModules(shell);
        return 0;
    } catch (const EAbortStartup& e) {
        return e.ExitCode();
    } catch (const Exception& e) {
        shell.ReportStartupError(e.Message());
    } catch (const std::exception& e) {
        shell.ReportStartupError(Utf8ToUtf16(e.what()));
    }
    return 1;
}

}  // namespace vt
