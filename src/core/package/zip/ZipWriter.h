// Writes an application archive in exactly the package layout: every entry
// encrypted with the traditional PKWARE cipher (check byte from the
// modification time), files deflated at maximum compression, folders stored,
// data descriptors with signature, versions 0x0015, flags 0x000B/0x0009, no
// extra fields or comments.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/io/Stream.h"
#include "core/package/zip/ZipFormat.h"
#include "core/text/Types.h"

namespace vt::zip {

class TZipWriter {
public:
    // Progress over the bytes of file data read for compression.
    using TProgress = std::function<void(std::int64_t bytesDone)>;

    // target must be seekable (local headers are patched with CRC and sizes).
    TZipWriter(TStream& target, std::string password);

    // name: 8-bit entry name with "/" separators; folders end with "/".
    // A name that is not plain ASCII must be UTF-8 and gets the UTF-8 flag.
    // Anything the archive could only hold with ZIP64 (more than 65534
    // entries, a size or offset of 4 GiB - 1 or more) raises Exception, as
    // does a call after Finish.
    void AddFolder(const std::string& name, TDosDateTime time, std::uint32_t externalAttributes = 0x10);
    // Streams source from its current position to its end.
    void AddFile(const std::string& name, TStream& source, TDosDateTime time, std::uint32_t externalAttributes);
    // Writes the central directory and the end record. No entry may follow.
    void Finish();

    void SetProgress(TProgress progress) { FProgress = std::move(progress); }
    std::int64_t BytesDone() const { return FBytesDone; }

private:
    struct TWritten {
        std::string Name;
        std::uint16_t Flags, Method;
        TDosDateTime Time;
        std::uint32_t Crc, CompressedSize, UncompressedSize, ExternalAttributes, Offset;
    };
    void WriteEntry(const std::string& name, TStream* source, TDosDateTime time, std::uint32_t externalAttributes);

    TStream& FTarget;
    std::string FPassword;
    std::int64_t FStart;
    std::vector<TWritten> FWritten;
    TProgress FProgress;
    std::int64_t FBytesDone = 0;
    std::mt19937 FRandom;  // the encryption headers' random bytes
    bool FFinished = false;
};

// Converts a Unix time (seconds, local time zone) to MS-DOS date and time.
TDosDateTime ToDosDateTime(std::int64_t unixTime);

}  // namespace vt::zip
