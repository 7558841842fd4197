// The parts of the script application that need no toolkit: the command line,
// running programs through the shell and stopping sound. Each shell derives
// from it and adds the dialogs and the window state.
#pragma once

#include "core/script/ScriptPlatform.h"

namespace vt {

// Splits a command line: arguments are separated by white space (every
// character up to the space character); a double-quoted stretch may hold
// white space; the quote characters themselves are removed.
TArrayStrings SplitCommandLine(TStringView commandLine);

class TScriptApplicationBase : public IScriptApplication {
public:
    // params: the command-line parameters after the program's own name.
    explicit TScriptApplicationBase(TArrayStrings params);

    TString ModuleFileName() override;
    TArrayStrings CommandLineParams() override { return FParams; }
    // The shell's "open" of file with the parameter text; its answer is not
    // examined.
    void ShellExec(const TString& file, const std::optional<TString>& parameters) override;
    void StopCurrentSound() override;

private:
    TArrayStrings FParams;
};

}  // namespace vt
