// Synthetic executable images for tests of the packaged-executable layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vt::test {

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v, bool be = false) {
    if (be) { b[at] = v >> 8; b[at + 1] = v & 0xFF; }
    else { b[at] = v & 0xFF; b[at + 1] = v >> 8; }
}
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, bool be = false) {
    for (int i = 0; i < 4; ++i) b[at + (be ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct TPeSection {
    std::uint32_t RawOffset;
    std::uint32_t RawSize;
};

// A PE file: DOS header, "PE" signature at 0x80, a file header, an optional
// header of optionalSize bytes and the given section table; the file is
// fileSize bytes long.
inline std::vector<std::uint8_t> MakePe(const std::vector<TPeSection>& sections, std::size_t fileSize,
                                        std::uint16_t optionalSize = 0xF0) {
    std::vector<std::uint8_t> b(fileSize, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x80);
    std::memcpy(&b[0x80], "PE\0\0", 4);
    Put16(b, 0x84, 0x8664);
    Put16(b, 0x84 + 2, static_cast<std::uint16_t>(sections.size()));
    Put16(b, 0x84 + 16, optionalSize);
    std::size_t at = 0x84 + 20 + optionalSize;
    for (const auto& s : sections) {
        Put32(b, at + 16, s.RawSize);
        Put32(b, at + 20, s.RawOffset);
        at += 40;
    }
    return b;
}

// A little-endian ELF64 file of fileSize bytes whose one program header covers
// everything up to segmentEnd; no section headers.
inline std::vector<std::uint8_t> MakeElf64(std::size_t fileSize, std::uint64_t segmentEnd) {
    std::vector<std::uint8_t> b(fileSize, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(b.data(), ident, sizeof ident);
    Put64(b, 32, 64);   // e_phoff
    Put64(b, 40, 0);    // e_shoff
    Put16(b, 52, 64);   // e_ehsize
    Put16(b, 54, 56);   // e_phentsize
    Put16(b, 56, 1);    // e_phnum
    Put16(b, 58, 64);   // e_shentsize
    Put32(b, 64, 1);    // PT_LOAD
    Put64(b, 64 + 8, 0);           // p_offset
    Put64(b, 64 + 32, segmentEnd); // p_filesz
    return b;
}

}  // namespace vt::test
