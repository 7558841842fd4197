/*
 * Wraps shell actions on Windows: opening, running and revealing files through ShellExecuteW,
 * deleting a folder tree, announcing association changes, resolving shortcut files over COM,
 * sending a key press and posting the quit message. COM is set up per call with TComScope and
 * interface pointers are released by TComPtr. The last two functions learn how the system treats a
 * given name from the error code it leaves.
 */
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "os/Shell.h"

namespace vt::os {

namespace {

const wchar_t* Wide(const TString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool ShellRequest(const wchar_t* file, const wchar_t* parameters) {
    const HINSTANCE result = ::ShellExecuteW(::GetActiveWindow(), L"open", file, parameters, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW returns a value above 32 on success and an error code at or below 32
    // otherwise.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// COM for the calling thread for one scope. A thread that already runs COM
// in another apartment model keeps it (the call then fails harmlessly and
// nothing is undone).
class TComScope {
public:
    // CoUninitialize must be called only when initialisation succeeded, so the result is
    // remembered.
    TComScope() : FInitialized(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~TComScope() {
        if (FInitialized) ::CoUninitialize();
    }
    TComScope(const TComScope&) = delete;
    TComScope& operator=(const TComScope&) = delete;

private:
    bool FInitialized;
};

template <typename T>
class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() {
        if (FPtr != nullptr) FPtr->Release();
    }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    // Lets a COM call write the interface pointer straight into the wrapper.
    void** Out() { return reinterpret_cast<void**>(&FPtr); }

private:
    T* FPtr = nullptr;
};

}  // namespace

bool ShellOpen(const TString& path) { return ShellRequest(Wide(path), nullptr); }

bool ShellExec(const TString& path, const TString& arguments) { return ShellRequest(Wide(path), Wide(arguments)); }

bool ShellExplore(const TString& path) {
    // Asks the shell to open the folder with the item selected; the quotes keep paths with spaces
    // whole.
    const TString parameters = u"/select, \"" + path + u"\"";
    return ShellRequest(L"explorer.exe", Wide(parameters));
}

bool ShellDeleteTree(const TString& dirPath) {
    // The source is a list of names ended by an empty name: c_str() adds the
    // second NUL.
    TString from = dirPath;
    // The extra NUL, with the one c_str() adds, ends the list after one name.
    from.push_back(u'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = Wide(from);
    operation.pTo = nullptr;
    // Deletes without progress display or confirmation prompts.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return ::SHFileOperationW(&operation) == 0;
}

void ShellNotifyAssociationsChanged() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

TString ResolveShortcut(const TString& lnkPath) {
    TComScope com;
    // Declared after the COM scope so that locals are destroyed in reverse order and every
    // interface is released before COM is uninitialised.
    TComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Out())))
        return TString();
    TComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.Out()))) return TString();
    if (FAILED(file->Load(Wide(lnkPath), 0))) return TString();
    wchar_t buffer[MAX_PATH + 1] = {};
    WIN32_FIND_DATAW findData{};
    // Any failure along the way gives an empty string.
    if (FAILED(link->GetPath(buffer, MAX_PATH, &findData, SLGP_UNCPRIORITY))) return TString();
    // Forces a terminator at the last slot, beyond what GetPath was allowed to fill.
    buffer[MAX_PATH] = L'\0';
    return TString(reinterpret_cast<const char16_t*>(buffer));
}

void PressKey(std::int32_t vKey) {
    const auto key = static_cast<BYTE>(vKey);
    // The scan code is looked up from the virtual key so both events carry it.
    const auto scan = static_cast<BYTE>(::MapVirtualKeyW(static_cast<UINT>(vKey), MAPVK_VK_TO_VSC));
    ::keybd_event(key, scan, KEYEVENTF_EXTENDEDKEY, 0);
    ::keybd_event(key, scan, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// Posts a quit message to the calling thread's queue rather than ending the process at once.
void TerminateApplication() { ::PostQuitMessage(0); }

// Needs no permission change here and reports success.
bool AllowOwnerExecute(const TString&) { return true; }

bool MoveOntoReportsExisting(const TString& path) {
    ::SetLastError(ERROR_SUCCESS);
    ::MoveFileW(nullptr, Wide(path));
    // True only when the move leaves ERROR_ALREADY_EXISTS; the error is cleared first so a stale
    // value cannot count.
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

bool IsRejectedName(const TString& name) {
    ::SetLastError(ERROR_SUCCESS);
    // True only when the system rejects the name as invalid; a name that is merely absent gives
    // false.
    return ::GetFileAttributesW(Wide(name)) == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_INVALID_NAME;
}

}  // namespace vt::os
