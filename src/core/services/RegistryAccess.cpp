/*
 * Each call opens its own os::TRegistryKey for the path that KeyPath derives, and the key goes out
 * of scope at return. A write creates the key, while a read or removal opens it with full access.
 * RemoveRegistry decides between deleting a whole key tree and deleting one value by whether the
 * value name is blank.
 */
#include "core/services/RegistryAccess.h"

#include <optional>

#include "os/Registry.h"

namespace vt {

namespace {

// The key's path below the root.
TStringView KeyPath(const TString& key) {
    TStringView path(key);
    // Only one backslash is removed, so \\Soft keeps \Soft.
    if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
    return path;
}

// Spaces and control characters at both ends do not count.
bool IsBlank(TStringView text) {
    // Every character up to U+0020 counts as blank, and an empty name is blank.
    for (const char16_t c : text)
        if (c > u' ') return false;
    return true;
}

}  // namespace

bool TRegistryAccess::WriteRegistry(const TString& key, const TString& valueName, const TString& value) {
    std::optional<os::TRegistryKey> registryKey = os::TRegistryKey::Create(KeyPath(key));
    if (!registryKey) return false;
    if (!registryKey->WriteValue(valueName, os::TRegistryType::String, os::EncodeString(value)))
        throw ERegistryException(FormatText(u"Failed to set data for '%s'", {valueName}));
    return true;
}

TString TRegistryAccess::ReadRegistry(const TString& key, const TString& valueName) {
    const std::optional<os::TRegistryKey> registryKey = os::TRegistryKey::Open(KeyPath(key), os::TKeyAccess::Full);
    if (!registryKey) return TString();
    const std::optional<os::TRegistryValue> value = registryKey->ReadValue(valueName);
    // A value with no data returns the empty text before the type test, so it never raises,
    // whatever its type.
    if (!value || value->Data.empty()) return TString();
    if (value->Type != os::TRegistryType::String && value->Type != os::TRegistryType::ExpandString)
        throw ERegistryException(FormatText(u"Invalid data type for '%s'", {valueName}));
    return os::DecodeString(value->Data);
}

bool TRegistryAccess::RemoveRegistry(const TString& key, const TString& valueName) {
    // An empty key or one made only of backslashes returns false before anything is opened, so the
    // tree deletion cannot reach the root.
    if (key.find_first_not_of(u'\\') == TString::npos) return false;
    const TStringView path = KeyPath(key);
    const bool blankName = IsBlank(valueName);
    // A blank name on a missing key falls through to the opening below, which normally fails and
    // gives false.
    if (blankName && os::KeyExists(path)) return os::DeleteKeyTree(path);
    std::optional<os::TRegistryKey> registryKey = os::TRegistryKey::Open(path, os::TKeyAccess::Full);
    if (!registryKey) return false;
    // Reached only when the existence test failed and the opening succeeded
    // (a key created in between).
    if (blankName) return false;
    // A non-blank name is deleted exactly as given, surrounding spaces included.
    return registryKey->DeleteValue(valueName);
}

}  // namespace vt
