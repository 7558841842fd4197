// Reads an application archive: the central directory once at Open, then any
// entry on demand (decrypted, inflated, CRC-checked) into a caller's stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/io/Stream.h"
#include "core/text/Types.h"

namespace vt::zip {

struct TZipEntry {
    TString Name;           // decoded name (UTF-8 when flagged or valid, else Latin-1)
    std::string RawName;    // the name bytes as stored
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t DosTime = 0;
    std::uint16_t DosDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t LocalHeaderOffset = 0;
    bool IsDirectory() const { return !RawName.empty() && RawName.back() == '/'; }
};

class TZipReader {
public:
    TZipReader();
    ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // The password used to decrypt entries (8-bit).
    void SetPassword(std::string password) { FPassword = std::move(password); }

    // Opens the archive file and reads its central directory. Raises
    // EFOpenError when the file cannot be opened and EZipError with a clear
    // message when it is not a readable ZIP archive (damaged, truncated, empty,
    // ZIP64, multi-disk). A previously open archive is closed first, and a
    // failed Open leaves the reader closed. Bytes before the archive (an
    // executable it was appended to) are allowed: offsets are taken relative
    // to where the central directory shows the archive begins.
    void Open(const TString& fileName);
    // Opens an archive held by the caller's stream (which must outlive this).
    void Open(TStream& stream);
    void Close();
    bool IsOpen() const { return FStream != nullptr; }

    const std::vector<TZipEntry>& Entries() const { return FEntries; }

    // Index of the entry whose stored name equals name as a whole string, the
    // letters A-Z compared without case, "/" as the only separator; -1 when
    // none matches or nothing is open. A name given as UTF-8 bytes read one
    // byte per code unit (as a percent-decoded URL arrives) also matches.
    int FindFile(const TString& name) const;

    // Decrypts and decompresses the named entry and writes its bytes to target
    // at its current position (neither cleared nor rewound). A missing entry
    // writes nothing. Failures (wrong password, damaged data, CRC mismatch,
    // more data than declared) are absorbed: target keeps what was written
    // before the failure, at most the entry's declared size. Never raises for
    // a bad entry (errors reading the archive stream included); a failing
    // target stream's errors do propagate. A memory stream target is filled
    // in place, any other stream in blocks.
    void ExtractToStream(const TString& name, TStream& target) const;
    // As ExtractToStream but by index; returns true when the whole entry was
    // extracted and verified.
    bool ExtractEntry(int index, TStream& target) const;

private:
    struct TInflater;  // zlib state and I/O buffers, kept across extractions

    void Load(TStream& stream);
    bool ExtractData(const TZipEntry& entry, TStream& target) const;
    bool SeekSource(std::int64_t position) const;
    bool ReadSource(std::uint8_t* buffer, std::size_t count) const;

    std::unique_ptr<TStream> FOwnedStream;
    TStream* FStream = nullptr;
    std::int64_t FStreamSize = 0;
    // Offset of the archive's first byte in the stream: non-zero when data
    // precedes the archive (offsets inside it count from its own start).
    std::int64_t FArchiveStart = 0;
    std::vector<TZipEntry> FEntries;
    // Names folded to upper case (A-Z only) -> first index with that name; by
    // decoded name, and by the raw bytes read one byte per code unit.
    std::unordered_map<TString, int> FByName;
    std::unordered_map<TString, int> FByRawName;
    std::string FPassword;
    mutable std::unique_ptr<TInflater> FInflater;
};

}  // namespace vt::zip
