// Per-program overrides of the Internet Explorer WebBrowser control: edge
// document mode and GPU rendering for every executable of this file name,
// written at start-up and removed at shutdown. Harmless on Linux, where the
// registry is our own store and no engine reads the values.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

namespace vt {

// Both keys below HKEY_CURRENT_USER; the value name is the executable's file
// name.
inline constexpr char16_t BrowserEmulationKey[] =
    u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
inline constexpr char16_t GpuRenderingKey[] =
    u"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_GPU_RENDERING";

// The REG_DWORD data written: IE11 edge mode whatever the page declares, and
// GPU rendering on.
inline constexpr std::uint32_t BrowserEmulationEdge = 11001;
inline constexpr std::uint32_t GpuRenderingOn = 1;

// No state. Every operation is silent: a key that cannot be opened or
// created is skipped (the other is still handled) and no exception escapes,
// because these run before the first window exists and after the last is
// gone.
class TIEBrowserFix {
public:
    // Initialize(ExeFileName()).
    static void Initialize();
    // Uninitialize(ExeFileName()).
    static void Uninitialize();

    // The last component of os::GetModuleFileName() ("App.exe" for
    // C:\Tools\App.exe). Windows: "\" and "/" both delimit; Linux: "/" only.
    static TString ExeFileName();
    // The last component of path by the same rule.
    static TString FileNameOfPath(TStringView path);

    // Creates both keys (and every missing level above them) and writes
    // valueName = 11001 and 1 as REG_DWORD where no value of that name exists;
    // a value that exists is left as it is, whatever its type or data.
    static void Initialize(const TString& valueName);
    // Deletes valueName from both keys, whether or not Initialize wrote it,
    // without creating a key that is missing. The keys stay.
    static void Uninitialize(const TString& valueName);
};

}  // namespace vt
