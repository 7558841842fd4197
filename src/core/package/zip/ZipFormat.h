// Record layouts and constants of the ZIP format (PKWARE APPNOTE) that the
// reader and the writer share.
#pragma once

#include <cstdint>

namespace vt::zip {

constexpr std::uint32_t LocalHeaderSig = 0x04034b50u;
constexpr std::uint32_t CentralHeaderSig = 0x02014b50u;
constexpr std::uint32_t EndOfCentralDirSig = 0x06054b50u;
constexpr std::uint32_t Zip64EndOfCentralDirSig = 0x06064b50u;
constexpr std::uint32_t Zip64LocatorSig = 0x07064b50u;
constexpr std::uint32_t DataDescriptorSig = 0x08074b50u;

constexpr std::uint16_t FlagEncrypted = 0x0001;
constexpr std::uint16_t FlagDeflateMax = 0x0002;
constexpr std::uint16_t FlagDataDescriptor = 0x0008;
constexpr std::uint16_t FlagStrongEncryption = 0x0040;
constexpr std::uint16_t FlagUtf8 = 0x0800;

constexpr std::uint16_t MethodStored = 0;
constexpr std::uint16_t MethodDeflate = 8;

constexpr std::uint32_t LocalHeaderSize = 30;
constexpr std::uint32_t CentralHeaderSize = 46;
constexpr std::uint32_t EndOfCentralDirSize = 22;

// MS-DOS date and time as stored in ZIP headers.
struct TDosDateTime {
    std::uint16_t Time = 0;
    std::uint16_t Date = 0;
};

}  // namespace vt::zip
