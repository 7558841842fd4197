// The current user's registry hive (HKEY_CURRENT_USER). Windows: the real
// registry. Linux: a store of our own with the same rules, one file per user
// that every process of the user shares.
//
// A path names a key below the root: key names separated by "\". The empty
// path names the root itself; a path that begins with "\" names nothing;
// further empty names (a doubled or trailing "\") are skipped. Key names and
// value names compare without regard to letter case (Linux: as UpperCaseChar;
// Windows: the system's own rule); a key or value keeps the spelling it was
// created with. The empty value name names the key's default value.
//
// Failures are answered through results (false, nullopt, empty lists); these
// functions raise no errors of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/text/Types.h"

namespace vt::os {

// The numbers of Windows' REG_* types; the real registry may hold others,
// which are read with their number as it stands.
enum class TRegistryType : std::uint32_t {
    None = 0,          // REG_NONE
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    DWord = 4,         // REG_DWORD
    MultiString = 7,   // REG_MULTI_SZ
    QWord = 11,        // REG_QWORD
};

// Data bytes exactly as the registry keeps them: numbers little-endian, text
// as UTF-16LE code units (see the Encode/Decode helpers below).
struct TRegistryValue {
    TRegistryType Type = TRegistryType::None;
    TBytes Data;
};

enum class TKeyAccess {
    Read,  // STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS
    Full,  // KEY_ALL_ACCESS
};

// An open key; closed when the object goes. A key deleted while open stays
// deleted for this object: reads find nothing and writes fail, even when a
// key of the same path is created again.
class TRegistryKey {
public:
    // nullopt when the key does not exist or cannot be opened with access
    // (Linux keeps no rights: every existing key opens).
    static std::optional<TRegistryKey> Open(TStringView path, TKeyAccess access = TKeyAccess::Full);
    // Opens path with full access, creating it and every missing level above
    // it (non-volatile); nullopt when that fails.
    static std::optional<TRegistryKey> Create(TStringView path);

    TRegistryKey(TRegistryKey&& other) noexcept;
    TRegistryKey& operator=(TRegistryKey&& other) noexcept;
    ~TRegistryKey();

    // nullopt when the value is missing or cannot be read.
    std::optional<TRegistryValue> ReadValue(TStringView name) const;
    bool ValueExists(TStringView name) const;
    // Replaces any value of that name, whatever its type; false when the
    // write failed.
    bool WriteValue(TStringView name, TRegistryType type, const TBytes& data);
    bool DeleteValue(TStringView name);
    // Names as stored, in no particular order.
    TArrayStrings SubKeyNames() const;
    TArrayStrings ValueNames() const;

private:
    struct TImpl;
    explicit TRegistryKey(std::unique_ptr<TImpl> impl);
    std::unique_ptr<TImpl> FImpl;
};

// path can be opened for reading.
bool KeyExists(TStringView path);
// Deletes path with every key below it, deepest first; a key that cannot be
// deleted is left and the rest goes on. True when path itself was deleted.
// The root is never deleted: the empty path gives false.
bool DeleteKeyTree(TStringView path);

// Linux: the store file, by default "registry.sqlite3" in
// $XDG_CONFIG_HOME/vantorel/ ($HOME/.config/vantorel/ when that variable is
// unset or not absolute). SetRegistryStoreFile makes path the store (the
// empty path restores the default) and closes an open store; no key may be
// open then. Windows: the real registry is always used; these do nothing and
// RegistryStoreFile answers the empty string.
void SetRegistryStoreFile(const TString& path);
TString RegistryStoreFile();

// The registry's data layouts. Text: UTF-16LE code units and one NUL.
// Multi-text: each text with its NUL, then one more NUL (an empty list is the
// single NUL).
inline TBytes EncodeString(TStringView text) {
    TBytes data;
    data.reserve((text.size() + 1) * 2);
    for (const char16_t c : text) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// The text up to the first NUL; an odd last byte is ignored.
inline TString DecodeString(const TBytes& data) {
    TString text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

inline TBytes EncodeMultiString(const TArrayStrings& texts) {
    TBytes data;
    for (const TString& text : texts) {
        const TBytes one = EncodeString(text);
        data.insert(data.end(), one.begin(), one.end());
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// The texts before the first empty one.
inline TArrayStrings DecodeMultiString(const TBytes& data) {
    TArrayStrings texts;
    TString current;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const auto c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c != 0) {
            current.push_back(c);
            continue;
        }
        if (current.empty()) break;
        texts.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty()) texts.push_back(std::move(current));
    return texts;
}

inline TBytes EncodeDWord(std::uint32_t value) {
    TBytes data(4);
    for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return data;
}

inline TBytes EncodeQWord(std::uint64_t value) {
    TBytes data(8);
    for (std::size_t i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return data;
}

}  // namespace vt::os
