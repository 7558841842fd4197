// The traditional PKWARE stream cipher (APPNOTE 6.1) as pure functions over a
// key state. No I/O here: the reader and the writer feed it bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::zip {

struct TPkKeys {
    std::uint32_t Key0 = 0x12345678u;
    std::uint32_t Key1 = 0x23456789u;
    std::uint32_t Key2 = 0x34567890u;
};

// Keys after feeding every byte of the password.
TPkKeys PkInitKeys(std::string_view password) noexcept;
// Update the keys with one plain-text byte.
void PkUpdateKeys(TPkKeys& keys, std::uint8_t plain) noexcept;
// The next key-stream byte for the current keys.
std::uint8_t PkStreamByte(const TPkKeys& keys) noexcept;
// Decrypt/encrypt len bytes in place, advancing the keys.
void PkDecrypt(TPkKeys& keys, std::uint8_t* data, std::size_t len) noexcept;
void PkEncrypt(TPkKeys& keys, std::uint8_t* data, std::size_t len) noexcept;

constexpr std::size_t PkHeaderSize = 12;

}  // namespace vt::zip
