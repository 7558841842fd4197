#include <windows.h>

#include "os/Resources.h"

namespace vt::os {

namespace {

constexpr wchar_t ThemeResourceType[] = L"VCLSTYLE";
const WORD ThemeLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto& names = *reinterpret_cast<TArrayStrings*>(param);
    // Integer identifiers are no theme names; every theme is named.
    if (!IS_INTRESOURCE(name)) names.emplace_back(reinterpret_cast<const char16_t*>(name));
    return TRUE;
}

}  // namespace

TArrayStrings ListThemeResources() {
    TArrayStrings names;
    // Fails (ERROR_RESOURCE_TYPE_NOT_FOUND) when the program has no themes:
    // the list is then empty.
    ::EnumResourceNamesW(nullptr, ThemeResourceType, CollectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::optional<TBytes> LoadThemeResource(const TString& resourceName) {
    if (resourceName.empty()) return std::nullopt;
    const auto* name = reinterpret_cast<const wchar_t*>(resourceName.c_str());
    HRSRC info = ::FindResourceExW(nullptr, ThemeResourceType, name, ThemeLanguage);
    if (info == nullptr) return std::nullopt;
    // A loaded resource stays mapped with the module; nothing to free.
    HGLOBAL handle = ::LoadResource(nullptr, info);
    if (handle == nullptr) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(::LockResource(handle));
    const DWORD size = ::SizeofResource(nullptr, info);
    if (data == nullptr) return std::nullopt;
    return TBytes(data, data + size);
}

}  // namespace vt::os
