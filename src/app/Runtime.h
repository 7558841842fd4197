// The runtime's start-up and shutdown order, independent of the toolkit.
#pragma once

#include "core/package/ExeHtmlSite.h"
#include "core/text/Types.h"

namespace vt {

// The toolkit side of the runtime.
class IRuntimeShell {
public:
    virtual ~IRuntimeShell() = default;
    // Creates the main window over site, runs its creation steps and the
    // message loop until it has closed. A password prompt closed without the
    // password ends it with EAbortStartup(0); other errors propagate.
    virtual void Run(TExeHtmlSite& site) = 0;
    // Tells the user about an error that ended the start-up.
    virtual void ReportStartupError(const TString& message) noexcept = 0;
};

// Brings the process up, runs the shell and takes everything down again:
// temporary files, the application site (the archive copied out and opened,
// the configuration parsed), the host reference, the scheme registry, the
// browser emulation settings; then the shell; then the reverse. Returns the
// exit code: 0 for a normal end and for the early ends (no archive, a refused
// password), 1 for a start-up error, which the shell reports after the
// temporary files are gone.
int RunRuntime(IRuntimeShell& shell);

}  // namespace vt
