#include "core/package/zip/ZipCrypt.h"

#include <array>

namespace vt::zip {

namespace {

// CRC-32 (reflected polynomial 0xEDB88320) byte table; the cipher's key update
// is one CRC step per byte.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

// Narrow views of the same table for the decryption loop: the low byte (the
// only part of Key0 that feeds Key1) and the low 16 bits with bit 1 cleared
// (the part of Key2 that the next stream byte is made of).
constexpr std::array<std::uint8_t, 256> MakeLowByteTable() {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(CrcTable[i]);
    return table;
}
constexpr std::array<std::uint16_t, 256> MakeStreamTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(CrcTable[i] & 0xFFFDu);
    return table;
}
constexpr std::array<std::uint8_t, 256> CrcLowByte = MakeLowByteTable();
constexpr std::array<std::uint16_t, 256> CrcStreamBits = MakeStreamTable();

// Keeps the compiler from folding a value back into the expression it was
// split out of (it would turn k1 * K + 1 + b * K back into (k1 + b) * K + 1,
// which puts the add back on the critical path).
#if defined(__GNUC__)
#define VT_KEEP_SEPARATE(x) __asm__("" : "+r"(x))
#else
#define VT_KEEP_SEPARATE(x) ((void)0)
#endif

constexpr std::uint32_t KeyMultiplier = 134775813u;

inline std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) noexcept {
    return (crc >> 8) ^ CrcTable[(crc ^ byte) & 0xFFu];
}

inline std::uint8_t StreamByte(std::uint32_t key2) noexcept {
    const std::uint32_t temp = (key2 & 0xFFFFu) | 2u;
    return static_cast<std::uint8_t>((temp * (temp ^ 1u)) >> 8);
}

}  // namespace

void PkUpdateKeys(TPkKeys& keys, std::uint8_t plain) noexcept {
    keys.Key0 = CrcStep(keys.Key0, plain);
    keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFFu)) * KeyMultiplier + 1u;
    keys.Key2 = CrcStep(keys.Key2, static_cast<std::uint8_t>(keys.Key1 >> 24));
}

TPkKeys PkInitKeys(std::string_view password) noexcept {
    TPkKeys keys;
    for (const char c : password) PkUpdateKeys(keys, static_cast<std::uint8_t>(c));
    return keys;
}

std::uint8_t PkStreamByte(const TPkKeys& keys) noexcept { return StreamByte(keys.Key2); }

// Decryption is one long dependency chain: each plain byte feeds the keys
// that make the next stream byte. The loop is arranged so that only the
// unavoidable steps sit on that chain (stream byte, Key0's low byte, Key1's
// top byte, Key2's low 16 bits); everything else of the key update is worked
// out beside it from values known one step earlier.
void PkDecrypt(TPkKeys& keys, std::uint8_t* data, std::size_t len) noexcept {
    std::uint32_t k0 = keys.Key0, k1 = keys.Key1, k2 = keys.Key2;
    std::uint32_t t = (k2 & 0xFFFFu) | 2u;  // stream byte = bits 8-15 of t * (t ^ 1)
    std::uint32_t u = t ^ 1u;
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint32_t cipher = data[i];
        const std::uint32_t product = t * u;
        data[i] = static_cast<std::uint8_t>((product >> 8) ^ cipher);
        // Index of the Key0 step, (k0 ^ plain) & 0xFF, taken from bits 8-15.
        const std::uint32_t j = ((product ^ ((k0 ^ cipher) << 8)) >> 8) & 0xFFu;

        std::uint32_t k1Next = k1 * KeyMultiplier + 1u;
        VT_KEEP_SEPARATE(k1Next);
        std::uint32_t k2Low = k2 & 0xFFu;
        VT_KEEP_SEPARATE(k2Low);
        const std::uint32_t k0High = k0 >> 8;
        const std::uint32_t k2High = k2 >> 8;
        const std::uint32_t tNext = (k2High | 2u) & 0xFFFFu;
        std::uint32_t uNext = tNext ^ 1u;  // so that t ^ 1 needs no step after the load
        VT_KEEP_SEPARATE(uNext);

        // (k1 + (k0 & 0xFF)) * K + 1, with k1's part already multiplied.
        k1 = k1Next + ((k0High & 0xFFu) ^ CrcLowByte[j]) * KeyMultiplier;
        k0 = k0High ^ CrcTable[j];
        const std::uint32_t index = k2Low ^ (k1 >> 24);
        k2 = k2High ^ CrcTable[index];
        const std::uint32_t bits = CrcStreamBits[index];
        t = tNext ^ bits;
        u = uNext ^ bits;
    }
    keys.Key0 = k0;
    keys.Key1 = k1;
    keys.Key2 = k2;
}

void PkEncrypt(TPkKeys& keys, std::uint8_t* data, std::size_t len) noexcept {
    std::uint32_t k0 = keys.Key0, k1 = keys.Key1, k2 = keys.Key2;
    for (std::size_t i = 0; i < len; ++i) {
        const std::uint8_t plain = data[i];
        data[i] = static_cast<std::uint8_t>(plain ^ StreamByte(k2));
        k0 = CrcStep(k0, plain);
        k1 = (k1 + (k0 & 0xFFu)) * KeyMultiplier + 1u;
        k2 = CrcStep(k2, static_cast<std::uint8_t>(k1 >> 24));
    }
    keys.Key0 = k0;
    keys.Key1 = k1;
    keys.Key2 = k2;
}

}  // namespace vt::zip
