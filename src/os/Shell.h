// Desktop shell services: handing paths to the programs the system associates
// with them, starting programs, deleting folder trees, shortcuts, synthetic
// keys and file-name checks. One implementation per platform.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

// <windows.h> maps ShellExecute to ShellExecuteW, which would rename our
// declaration in some translation units and not in others.
#ifdef ShellExecute
#undef ShellExecute
#endif

namespace vt::os {

// Opens path (a file, a folder or a URL) the way the desktop does.
// Windows: ShellExecuteW "open" with the calling thread's active window as
// owner, no parameters, no working folder, SW_SHOWNORMAL; true when the shell
// answers above 32. Linux: a URL, a folder or a document goes to the default
// handler of its type (GIO); a regular file with execute permission is
// started directly with no arguments. No shell command line is ever built.
bool ShellOpen(const TString& path);

// Starts path with the parameter text arguments. Windows: as ShellOpen, with
// arguments passed unchanged as the parameter text. Linux: arguments is split
// into separate arguments by shell quoting rules (no shell runs, nothing is
// expanded) and the program is started directly with them: path itself when
// it names an executable file, else the program of that name found on PATH.
// A path that names no program is opened as ShellOpen does, without the
// arguments. False when the text cannot be split or nothing can be started.
bool ShellExec(const TString& path, const TString& arguments);

// Shows the folder that holds path in the file manager with path selected.
// Windows: explorer.exe with the parameter text /select, "path". Linux: the
// desktop's file-manager service (org.freedesktop.FileManager1.ShowItems),
// else the holding folder opened by its default handler.
bool ShellExplore(const TString& path);

// Deletes dirPath with everything below it, for good. Windows: the shell's
// FO_DELETE with FOF_SILENT | FOF_NOCONFIRMATION, true when it reports 0; the
// shell shows its own error messages. Linux: a depth-first removal that never
// follows a symbolic link: a link inside the tree is removed as a link, and a
// dirPath that is itself a link loses the link only. Best effort: true when
// everything named was removed.
bool ShellDeleteTree(const TString& dirPath);

// Tells the shell that file associations changed, so that it redraws file
// icons (SHChangeNotify SHCNE_ASSOCCHANGED). Linux: nothing; desktops watch
// their own association databases.
void ShellNotifyAssociationsChanged();

// Target path of the shortcut file lnkPath through the shell link object, or
// the empty text when it cannot be loaded or has no path. Linux: always the
// empty text (there are no shell links).
TString ResolveShortcut(const TString& lnkPath);

// A synthetic press and release of the virtual-key code vKey, extended-key
// flag set on both. Linux: nothing (no input-synthesis service without a
// display connection).
void PressKey(std::int32_t vKey);

// Asks the application's message loop to end. Windows: PostQuitMessage(0) on
// the calling thread. Linux: quits the process's default GApplication, if
// there is one.
void TerminateApplication();

// Gives the owner permission to execute the regular file path (opened without
// following a link); other permissions are kept. Windows: nothing to do.
// False when the file cannot be changed.
bool AllowOwnerExecute(const TString& path);

// The two probes of the file-name check: whether the system reports that
// path "already exists" when asked to move a nameless file onto it (Windows:
// MoveFileW with a null source and ERROR_ALREADY_EXISTS; Linux: never), and
// whether the system rejects name as a name of a file relative to the
// current folder (Windows: GetFileAttributesW failing with
// ERROR_INVALID_NAME; Linux: a NUL character, or a component longer than the
// file system allows).
bool MoveOntoReportsExisting(const TString& path);
bool IsRejectedName(const TString& name);

}  // namespace vt::os
