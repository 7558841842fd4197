/*
 * Implements registry access under HKEY_CURRENT_USER: TRegistryKey owns one open key through its
 * TImpl and reads, writes, deletes and lists values and subkeys, while free functions test for a
 * key and delete a whole tree. Open and Create keep the new handle in a THKey until it is moved
 * into a TImpl, so a failed call leaves nothing open. Name listing goes through the one
 * EnumerateNames helper, which grows its buffer as needed. The registry store file settings do
 * nothing here and report an empty name.
 */
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "os/Registry.h"

namespace vt::os {

namespace {

// Enough to read values and list subkeys, but not to change anything.
constexpr REGSAM ReadAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;

// The registry functions take NUL-terminated names.
std::wstring Wide(TStringView text) { return std::wstring(text.begin(), text.end()); }

TString FromWide(const wchar_t* text, std::size_t length) {
    return TString(reinterpret_cast<const char16_t*>(text), length);
}

REGSAM AccessMask(TKeyAccess access) { return access == TKeyAccess::Full ? KEY_ALL_ACCESS : ReadAccess; }

// Enumerates names with enumerate(index, buffer, &length) until
// ERROR_NO_MORE_ITEMS; a buffer too small for a name (the key may change
// while it is listed) is grown and the index tried again.
template <typename TEnumerate>
TArrayStrings EnumerateNames(DWORD maxLength, TEnumerate enumerate) {
    TArrayStrings names;
    // One extra slot holds the terminator the enumeration functions write after the name.
    std::vector<wchar_t> buffer(maxLength + 1);
    for (DWORD index = 0;;) {
        // The length is both input and output, so it is reset to the full buffer before every
        // call; on success it holds the name length without the terminator.
        DWORD length = static_cast<DWORD>(buffer.size());
        const LSTATUS rc = enumerate(index, buffer.data(), &length);
        if (rc == ERROR_MORE_DATA) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // ERROR_NO_MORE_ITEMS and any real error both end the list with the names gathered so far.
        if (rc != ERROR_SUCCESS) break;
        names.push_back(FromWide(buffer.data(), length));
        ++index;
    }
    return names;
}

TArrayStrings EnumerateSubKeys(HKEY key) {
    DWORD maxLength = 0;
    // Asks only for the longest subkey name; a key that cannot be queried lists nothing.
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxLength, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    return EnumerateNames(maxLength, [key](DWORD index, wchar_t* buffer, DWORD* length) {
        return ::RegEnumKeyExW(key, index, buffer, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// Owns a key handle for the span of one function.
class THKey {
public:
    THKey() = default;
    ~THKey() {
        if (FKey != nullptr) ::RegCloseKey(FKey);
    }
    THKey(const THKey&) = delete;
    THKey& operator=(const THKey&) = delete;
    // Lets the open and create calls write the handle straight into the wrapper.
    HKEY* Out() { return &FKey; }
    HKEY Get() const { return FKey; }
    HKEY Release() { return std::exchange(FKey, nullptr); }

private:
    HKEY FKey = nullptr;
};

bool DeleteTree(const std::wstring& path) {
    TArrayStrings children;
    {
        // The inner scope closes the listing handle before the subkeys and the key itself are
        // deleted.
        THKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, ReadAccess, key.Out()) == ERROR_SUCCESS)
            children = EnumerateSubKeys(key.Get());
    }
    // Children go first because RegDeleteKeyW removes only keys without subkeys; their own results
    // are ignored and only the final deletion is reported.
    for (const TString& child : children) DeleteTree(path + L'\\' + Wide(child));
    return ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS;
}

}  // namespace

struct TRegistryKey::TImpl {
    explicit TImpl(HKEY key) : Key(key) {}
    // Each TImpl closes its key; a moved-from TRegistryKey has no TImpl and closes nothing.
    ~TImpl() { ::RegCloseKey(Key); }
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;
    HKEY Key;
};

TRegistryKey::TRegistryKey(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TRegistryKey::TRegistryKey(TRegistryKey&& other) noexcept = default;
TRegistryKey& TRegistryKey::operator=(TRegistryKey&& other) noexcept = default;
TRegistryKey::~TRegistryKey() = default;

std::optional<TRegistryKey> TRegistryKey::Open(TStringView path, TKeyAccess access) {
    // The empty path gives the root's own predefined handle, which
    // RegCloseKey accepts as well.
    THKey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, AccessMask(access), key.Out()) != ERROR_SUCCESS)
        return std::nullopt;
    return TRegistryKey(std::make_unique<TImpl>(key.Release()));
}

std::optional<TRegistryKey> TRegistryKey::Create(TStringView path) {
    THKey key;
    // Opens the key if it exists and creates it otherwise, always with full access.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    return TRegistryKey(std::make_unique<TImpl>(key.Release()));
}

std::optional<TRegistryValue> TRegistryKey::ReadValue(TStringView name) const {
    const std::wstring wideName = Wide(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for the type and size.
    if (::RegQueryValueExW(FImpl->Key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The value may grow between the two calls; ask again until it fits.
    for (;;) {
        TBytes data(size);
        DWORD got = size;
        const LSTATUS rc = ::RegQueryValueExW(FImpl->Key, wideName.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA) {
            // Uses the size the system reports if larger, otherwise grows by more than double: 10
            // becomes 36.
            size = got > size ? got : size * 2 + 16;
            continue;
        }
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // Trims the buffer in case the value shrank between the calls.
        data.resize(got);
        return TRegistryValue{static_cast<TRegistryType>(type), std::move(data)};
    }
}

bool TRegistryKey::ValueExists(TStringView name) const {
    // Null buffers ask only whether the value can be queried.
    return ::RegQueryValueExW(FImpl->Key, Wide(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistryKey::WriteValue(TStringView name, TRegistryType type, const TBytes& data) {
    // The type code goes to the system unchanged, so TRegistryType must use the system's numbers.
    return ::RegSetValueExW(FImpl->Key, Wide(name).c_str(), 0, static_cast<DWORD>(type), data.data(),
                            static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

bool TRegistryKey::DeleteValue(TStringView name) {
    return ::RegDeleteValueW(FImpl->Key, Wide(name).c_str()) == ERROR_SUCCESS;
}

TArrayStrings TRegistryKey::SubKeyNames() const { return EnumerateSubKeys(FImpl->Key); }

TArrayStrings TRegistryKey::ValueNames() const {
    DWORD maxLength = 0;
    // The eighth argument gives the longest value name, unlike the subkey query above.
    if (::RegQueryInfoKeyW(FImpl->Key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxLength,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return {};
    const HKEY key = FImpl->Key;
    return EnumerateNames(maxLength, [key](DWORD index, wchar_t* buffer, DWORD* length) {
        return ::RegEnumValueW(key, index, buffer, length, nullptr, nullptr, nullptr, nullptr);
    });
}

// True only when the key can be opened for reading.
bool KeyExists(TStringView path) { return TRegistryKey::Open(path, TKeyAccess::Read).has_value(); }

bool DeleteKeyTree(TStringView path) {
    // Trailing delimiters are dropped so that the names of the subkeys can be
    // appended; what remains empty is the root.
    std::wstring wide = Wide(path);
    while (!wide.empty() && wide.back() == L'\\') wide.pop_back();
    // Refuses to delete the whole user root.
    if (wide.empty()) return false;
    return DeleteTree(wide);
}

// Accepts and ignores a store file; the registry itself is the store here.
void SetRegistryStoreFile(const TString&) {}

TString RegistryStoreFile() { return TString(); }

}  // namespace vt::os
