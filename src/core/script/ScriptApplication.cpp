/*
 * Implements the toolkit-free parts of the script application by forwarding to the os layer and
 * the sound service, and splits a command line into parameters.
 */
#include "core/script/ScriptApplication.h"

#include "core/services/Sound.h"
#include "os/Shell.h"
#include "os/System.h"

namespace vt {

// A quote toggles a state rather than delimiting, so a "b c" d""e gives a, b c and de. An unclosed
// quote runs to the end, and a lone pair of quotes gives one empty parameter.
TArrayStrings SplitCommandLine(TStringView commandLine) {
    TArrayStrings params;
    std::size_t i = 0;
    while (true) {
        while (i < commandLine.size() && commandLine[i] <= u' ') ++i;
        if (i >= commandLine.size()) break;
        TString param;
        bool quoted = false;
        while (i < commandLine.size() && (quoted || commandLine[i] > u' ')) {
            if (commandLine[i] == u'"')
                quoted = !quoted;
            else
                param.push_back(commandLine[i]);
            ++i;
        }
        params.push_back(std::move(param));
    }
    return params;
}

TScriptApplicationBase::TScriptApplicationBase(TArrayStrings params) : FParams(std::move(params)) {}

TString TScriptApplicationBase::ModuleFileName() { return os::GetModuleFileName(); }

// When parameters are given, even empty ones, os::ShellExec is used; without them, os::ShellOpen.
void TScriptApplicationBase::ShellExec(const TString& file, const std::optional<TString>& parameters) {
    if (parameters)
        os::ShellExec(file, *parameters);
    else
        os::ShellOpen(file);
}

void TScriptApplicationBase::StopCurrentSound() { TSoundUtils::StopCurrentSound(); }

}  // namespace vt
