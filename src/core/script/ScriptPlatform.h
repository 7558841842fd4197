// What the script functions need besides the host: the calling window's
// browser and the application-level services of the platform (command line,
// window state, file dialogs, shell, sound).
#pragma once

#include <optional>
#include <vector>

#include "core/text/Types.h"

namespace vt {

// The browser of the window whose page made a script call.
class IScriptBrowser {
public:
    virtual ~IScriptBrowser() = default;
    // Opens the browser's own Find dialog when the current document is an
    // HTML page; otherwise, or when the dialog fails, does nothing.
    virtual void Find() = 0;
    // Opens the browser's print preview of the page without prompting, when
    // the current document is an HTML page; a failure of the browser raises
    // an Exception.
    virtual void Preview() = 0;
};

// One entry of a file dialog's type list.
struct TFileType {
    TString DisplayName;
    // One pattern, or several separated by ";" ("*.txt;*.text").
    TString FileMask;

    bool operator==(const TFileType&) const = default;
};

// The filter text of the script file dialogs as a type list: the text is split
// at every "," (TStrUtils::ExplodeStrings), each piece at every "|"; a piece
// of exactly two parts gives a type of (first part, second part), each with
// leading and trailing spaces and control characters (code units up to
// U+0020) removed; any other piece is skipped. Types keep the order of the
// pieces.
std::vector<TFileType> ParseFileFilter(const TString& filter);

// Application-level services, one implementation per shell. Modal dialogs
// run a nested message loop and return when they close; a dialog that the
// user cancels answers nullopt.
class IScriptApplication {
public:
    virtual ~IScriptApplication() = default;
    // The full path of the running executable, as the OS reports the
    // module's file name.
    virtual TString ModuleFileName() = 0;
    // The command-line parameters after the program's own name, split by the
    // platform's rules (white space separates, a double-quoted stretch may
    // hold white space, the quotes themselves are removed).
    virtual TArrayStrings CommandLineParams() = 0;
    // Minimises and restores the application's windows.
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    // The system's file-open dialog: no owner, title, folder or file name set
    // in advance, the given types (the first selected), and none of the
    // dialog's own option flags (neither the file nor its folder need exist).
    // The chosen file's full path.
    virtual std::optional<TString> FileOpenDialog(const std::vector<TFileType>& types) = 0;
    // The system's file-save dialog, as FileOpenDialog and with no prompt
    // before replacing a file; defaultExt, when given, is added by the system
    // to a typed name without extension. The file is not created.
    virtual std::optional<TString> FileSaveDialog(const std::vector<TFileType>& types,
                                                  const std::optional<TString>& defaultExt) = 0;
    // The system's dialog for picking one folder. The folder's path as the
    // dialog gives it (the caller adds the trailing delimiter).
    virtual std::optional<TString> DirOpenDialog() = 0;
    // Starts file with the shell's "open" verb and, when given, parameters
    // (an empty text is passed as empty parameters): no working folder,
    // normal show state, the active window as owner. file goes to the shell
    // exactly as given. The shell's answer is not reported.
    virtual void ShellExec(const TString& file, const std::optional<TString>& parameters) = 0;
    // Stops whatever sound the process is playing.
    virtual void StopCurrentSound() = 0;
};

// The process-wide application services: installed by the shell before the
// first script call (and cleared at shutdown); script functions that need
// them use them without testing for null. Returns the previous one.
IScriptApplication* SetScriptApplication(IScriptApplication* application) noexcept;
IScriptApplication* GetScriptApplication() noexcept;

}  // namespace vt
