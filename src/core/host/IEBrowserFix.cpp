/*
 * Writes and removes the two per-executable override values through the os registry wrapper. The
 * helpers swallow exceptions for each key separately, so a failure on the first key still lets the
 * second be handled. The name-less overloads also swallow any error raised while finding the
 * executable name.
 */
#include "core/host/IEBrowserFix.h"

#include <optional>

#include "os/Registry.h"
#include "os/System.h"

namespace vt {

namespace {

#ifdef _WIN32
// On Windows both separators end a folder name, so "C:\Tools/App.exe" yields "App.exe".
constexpr TStringView PathDelimiters = u"\\/";
#else
constexpr TStringView PathDelimiters = u"/";
#endif

void WriteWhenAbsent(TStringView keyPath, const TString& valueName, std::uint32_t data) {
    try {
        // Create opens the key or makes it; an empty optional means neither worked, and nothing is
        // written.
        std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(keyPath);
        if (key && !key->ValueExists(valueName))
            key->WriteValue(valueName, os::TRegistryType::DWord, os::EncodeDWord(data));
    } catch (...) {
    }
}

void DeleteWhenPresent(TStringView keyPath, const TString& valueName) {
    try {
        // Open is used rather than Create, so a missing key stays missing and there is nothing to
        // delete.
        std::optional<os::TRegistryKey> key = os::TRegistryKey::Open(keyPath, os::TKeyAccess::Full);
        if (key && key->ValueExists(valueName)) key->DeleteValue(valueName);
    } catch (...) {
    }
}

}  // namespace

TString TIEBrowserFix::FileNameOfPath(TStringView path) {
    const std::size_t last = path.find_last_of(PathDelimiters);
    // With no delimiter, the whole path is the name. A trailing delimiter gives an empty name,
    // which Initialize and Uninitialize then skip.
    return TString(last == TStringView::npos ? path : path.substr(last + 1));
}

TString TIEBrowserFix::ExeFileName() { return FileNameOfPath(os::GetModuleFileName()); }

void TIEBrowserFix::Initialize(const TString& valueName) {
    // An empty name would address the keys' default values, which belong to
    // no program.
    if (valueName.empty()) return;
    WriteWhenAbsent(BrowserEmulationKey, valueName, BrowserEmulationEdge);
    WriteWhenAbsent(GpuRenderingKey, valueName, GpuRenderingOn);
}

void TIEBrowserFix::Uninitialize(const TString& valueName) {
    if (valueName.empty()) return;
    DeleteWhenPresent(BrowserEmulationKey, valueName);
    DeleteWhenPresent(GpuRenderingKey, valueName);
}

void TIEBrowserFix::Initialize() {
    try {
        Initialize(ExeFileName());
    } catch (...) {
    }
}

void TIEBrowserFix::Uninitialize() {
    try {
        Uninitialize(ExeFileName());
    } catch (...) {
    }
}

}  // namespace vt
