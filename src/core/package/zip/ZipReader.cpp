#include "core/package/zip/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/package/zip/ZipCrypt.h"
#include "core/package/zip/ZipFormat.h"
#include "os/File.h"

namespace vt::zip {

namespace {

// Compressed data is read in blocks of this size and decrypted in place.
// Large blocks mean few inflate calls, and zlib copies up to 32 KiB of
// output into its window at the end of every call. Output goes straight into
// a memory stream, or through a block of the second size to other streams.
constexpr std::size_t InputBlockSize = 256 * 1024;
constexpr std::size_t OutputBlockSize = 256 * 1024;

// The end record may be followed by a comment of up to 65535 bytes; a ZIP64
// locator would sit in the 20 bytes before it.
constexpr std::size_t MaxCommentSize = 0xFFFF;
constexpr std::size_t Zip64LocatorSize = 20;

inline std::uint16_t Get16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Get32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

const char16_t* const MsgNotZip =
    u"Not a ZIP archive, or a truncated one: the end of central directory record was not found";
const char16_t* const MsgZip64 = u"ZIP64 archives are not supported";
const char16_t* const MsgMultiDisk = u"Split or multi-disk ZIP archives are not supported";
const char16_t* const MsgDirOutside = u"Damaged ZIP archive: the central directory lies outside the file";
const char16_t* const MsgDirDamaged = u"Damaged ZIP archive: the central directory is damaged or incomplete";

TString FoldCase(TStringView text) {
    TString out(text);
    for (char16_t& c : out) c = AsciiUpper(c);
    return out;
}

// Reads up to count bytes, looping over short reads; returns the number read.
std::int64_t ReadFully(TStream& stream, std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const std::int64_t n = stream.Read(buffer + done, count - done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

// Where extracted bytes go. A memory stream is filled in place: it grows once
// per entry (to the expected size) and the data is decrypted or inflated
// straight into it, without a copy and without the stream's step-by-step
// growth. Any other stream gets blocks through the reader's buffer. Either
// way the target ends up as if the bytes had been written to it in order.
class TSink {
public:
    TSink(TStream& target, std::vector<std::uint8_t>& buffer, std::uint32_t limit, std::uint64_t expected)
        : FTarget(target), FMemory(dynamic_cast<TMemoryStream*>(&target)), FBuffer(buffer), FLimit(limit),
          FExpected(expected) {
        if (FMemory) {
            FStart = FMemory->Position();
            FOldSize = FMemory->Size();
        }
    }
    TSink(const TSink&) = delete;
    TSink& operator=(const TSink&) = delete;
    // Trims what was reserved but not filled; runs also when an error leaves.
    ~TSink() {
        if (!FMemory) return;
        if (FWritten > 0) FMemory->SetSize(std::max(FOldSize, FStart + FWritten));
        else FMemory->SetSize(FOldSize);
        FMemory->SetPosition(FStart + FWritten);
    }

    std::uint32_t Written() const { return FWritten; }

    // Room for the next bytes: at most `wanted` (which the caller keeps within
    // the declared size), at least one; size receives the room given.
    std::uint8_t* Window(std::size_t wanted, std::size_t& size) {
        if (!FMemory) {
            size = std::min(wanted, FBuffer.size());
            return FBuffer.data();
        }
        const std::int64_t at = FStart + FWritten;
        std::int64_t end = FMemory->Size();
        if (end <= at) {
            // Grow to what the data is expected to give, then by doubling;
            // never past the declared size.
            const std::uint64_t total = std::min<std::uint64_t>(
                FLimit, std::max<std::uint64_t>({FExpected, 2ull * FWritten, FWritten + 65536ull}));
            end = FStart + static_cast<std::int64_t>(total);
            FMemory->SetSize(end);
        }
        size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(wanted), end - at));
        return FMemory->Memory() + at;
    }

    // The first n bytes of the window are final.
    void Commit(const std::uint8_t* data, std::size_t n) {
        if (!FMemory) FTarget.WriteBuffer(data, static_cast<std::int64_t>(n));
        FWritten += static_cast<std::uint32_t>(n);
    }

private:
    TStream& FTarget;
    TMemoryStream* FMemory;
    std::vector<std::uint8_t>& FBuffer;
    std::uint32_t FLimit;
    std::uint64_t FExpected;
    std::int64_t FStart = 0;
    std::int64_t FOldSize = 0;
    std::uint32_t FWritten = 0;
};

}  // namespace

struct TZipReader::TInflater {
    z_stream Z{};
    bool Ready = false;
    std::vector<std::uint8_t> In = std::vector<std::uint8_t>(InputBlockSize);
    std::vector<std::uint8_t> Out = std::vector<std::uint8_t>(OutputBlockSize);

    TInflater() = default;
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    ~TInflater() {
        if (Ready) inflateEnd(&Z);
    }
    // Fresh raw-deflate state; the window and tables are reused.
    bool Reset() {
        if (Ready) return inflateReset(&Z) == Z_OK;
        Z = z_stream{};
        Ready = inflateInit2(&Z, -MAX_WBITS) == Z_OK;
        return Ready;
    }
};

TZipReader::TZipReader() = default;
TZipReader::~TZipReader() = default;

void TZipReader::Close() {
    FStream = nullptr;
    FOwnedStream.reset();
    FStreamSize = 0;
    FArchiveStart = 0;
    FEntries.clear();
    FByName.clear();
    FByRawName.clear();
}

void TZipReader::Open(const TString& fileName) {
    Close();
    auto file = std::make_unique<os::TFileStream>(fileName, os::TFileMode::OpenRead);
    try {
        Load(*file);
    } catch (const EZipError& e) {
        throw EZipError(FormatText(u"Cannot open the archive \"%s\". %s", {fileName, e.Message()}));
    }
    FOwnedStream = std::move(file);
}

void TZipReader::Open(TStream& stream) {
    Close();
    Load(stream);
}

// Parses everything into locals first, so that a failure leaves the reader
// closed rather than half-open.
void TZipReader::Load(TStream& stream) {
    const std::int64_t size = stream.Seek(0, TSeekOrigin::End);
    if (size < static_cast<std::int64_t>(EndOfCentralDirSize)) throw EZipError(MsgNotZip);

    // The end record is the last thing in the archive; search backwards from
    // the end for its signature with a comment length that reaches exactly to
    // the end of the file (a stray signature inside the comment does not).
    const std::int64_t tailSize =
        std::min<std::int64_t>(size, EndOfCentralDirSize + MaxCommentSize + Zip64LocatorSize);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
    stream.Seek(size - tailSize, TSeekOrigin::Beginning);
    if (ReadFully(stream, tail.data(), tailSize) != tailSize) throw EZipError(MsgNotZip);

    std::int64_t found = -1;
    for (std::int64_t i = tailSize - EndOfCentralDirSize; i >= 0; --i) {
        const std::uint8_t* p = tail.data() + i;
        if (p[0] == 0x50 && p[1] == 0x4B && Get32(p) == EndOfCentralDirSig &&
            i + EndOfCentralDirSize + Get16(p + 20) == tailSize) {
            found = i;
            break;
        }
    }
    if (found < 0) throw EZipError(MsgNotZip);

    const std::uint8_t* eocd = tail.data() + found;
    const std::uint16_t diskNumber = Get16(eocd + 4);
    const std::uint16_t dirDisk = Get16(eocd + 6);
    const std::uint16_t entriesOnDisk = Get16(eocd + 8);
    const std::uint16_t entryCount = Get16(eocd + 10);
    const std::uint32_t dirSize = Get32(eocd + 12);
    const std::uint32_t dirOffset = Get32(eocd + 16);

    // A ZIP64 archive keeps its real values elsewhere and marks these fields
    // with all ones; reading them as they stand would misread the archive.
    if (found >= static_cast<std::int64_t>(Zip64LocatorSize) &&
        Get32(eocd - Zip64LocatorSize) == Zip64LocatorSig)
        throw EZipError(MsgZip64);
    if (diskNumber == 0xFFFF || dirDisk == 0xFFFF || entriesOnDisk == 0xFFFF || entryCount == 0xFFFF ||
        dirSize == 0xFFFFFFFFu || dirOffset == 0xFFFFFFFFu)
        throw EZipError(MsgZip64);
    if (diskNumber != 0 || dirDisk != 0 || entriesOnDisk != entryCount) throw EZipError(MsgMultiDisk);

    const std::int64_t eocdPos = size - tailSize + found;
    const std::int64_t archiveStart = eocdPos - (static_cast<std::int64_t>(dirOffset) + dirSize);
    if (archiveStart < 0) throw EZipError(MsgDirOutside);

    std::vector<std::uint8_t> dir(dirSize);
    stream.Seek(archiveStart + dirOffset, TSeekOrigin::Beginning);
    if (ReadFully(stream, dir.data(), dirSize) != static_cast<std::int64_t>(dirSize)) throw EZipError(MsgDirDamaged);

    std::vector<TZipEntry> entries;
    entries.reserve(entryCount);
    std::unordered_map<TString, int> byName, byRawName;
    std::size_t pos = 0;
    for (int index = 0; index < entryCount; ++index) {
        if (dir.size() - pos < CentralHeaderSize) throw EZipError(MsgDirDamaged);
        const std::uint8_t* p = dir.data() + pos;
        if (Get32(p) != CentralHeaderSig) throw EZipError(MsgDirDamaged);
        const std::size_t nameLen = Get16(p + 28), extraLen = Get16(p + 30), commentLen = Get16(p + 32);
        const std::size_t recordLen = CentralHeaderSize + nameLen + extraLen + commentLen;
        if (dir.size() - pos < recordLen) throw EZipError(MsgDirDamaged);

        TZipEntry e;
        e.VersionMadeBy = Get16(p + 4);
        e.VersionNeeded = Get16(p + 6);
        e.Flags = Get16(p + 8);
        e.Method = Get16(p + 10);
        e.DosTime = Get16(p + 12);
        e.DosDate = Get16(p + 14);
        e.Crc32 = Get32(p + 16);
        e.CompressedSize = Get32(p + 20);
        e.UncompressedSize = Get32(p + 24);
        const std::uint16_t diskStart = Get16(p + 34);
        e.ExternalAttributes = Get32(p + 38);
        e.LocalHeaderOffset = Get32(p + 42);
        if (e.CompressedSize == 0xFFFFFFFFu || e.UncompressedSize == 0xFFFFFFFFu ||
            e.LocalHeaderOffset == 0xFFFFFFFFu || diskStart == 0xFFFF)
            throw EZipError(MsgZip64);
        if (diskStart != 0) throw EZipError(MsgMultiDisk);

        e.RawName.assign(reinterpret_cast<const char*>(p + CentralHeaderSize), nameLen);
        e.Name = ((e.Flags & FlagUtf8) != 0 || IsValidUtf8(e.RawName)) ? Utf8ToUtf16(e.RawName)
                                                                       : Latin1ToUtf16(e.RawName);
        // emplace keeps the first entry of a name.
        byName.emplace(FoldCase(e.Name), index);
        byRawName.emplace(FoldCase(Latin1ToUtf16(e.RawName)), index);
        entries.push_back(std::move(e));
        pos += recordLen;
    }

    FStream = &stream;
    FStreamSize = size;
    FArchiveStart = archiveStart;
    FEntries = std::move(entries);
    FByName = std::move(byName);
    FByRawName = std::move(byRawName);
}

int TZipReader::FindFile(const TString& name) const {
    if (FStream == nullptr) return -1;
    const TString key = FoldCase(name);
    int result = -1;
    if (const auto it = FByName.find(key); it != FByName.end()) result = it->second;
    // A request made only of code units up to 0xFF may be the stored bytes
    // themselves (a percent-decoded URL of a UTF-8 name).
    const bool byteWise = std::all_of(key.begin(), key.end(), [](char16_t c) { return c <= 0xFF; });
    if (byteWise) {
        if (const auto it = FByRawName.find(key); it != FByRawName.end() && (result < 0 || it->second < result))
            result = it->second;
    }
    return result;
}

void TZipReader::ExtractToStream(const TString& name, TStream& target) const {
    const int index = FindFile(name);
    if (index >= 0) ExtractEntry(index, target);
}

bool TZipReader::ExtractEntry(int index, TStream& target) const {
    if (FStream == nullptr || index < 0 || index >= static_cast<int>(FEntries.size())) return false;
    return ExtractData(FEntries[static_cast<std::size_t>(index)], target);
}

// Errors of the archive stream are a bad entry, not an error of the caller:
// they are absorbed here so that only the target's errors reach the caller.
bool TZipReader::SeekSource(std::int64_t position) const {
    try {
        return FStream->Seek(position, TSeekOrigin::Beginning) == position;
    } catch (const Exception&) {
        return false;
    }
}

bool TZipReader::ReadSource(std::uint8_t* buffer, std::size_t count) const {
    try {
        return ReadFully(*FStream, buffer, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
    } catch (const Exception&) {
        return false;
    }
}

bool TZipReader::ExtractData(const TZipEntry& entry, TStream& target) const {
    if (entry.IsDirectory()) return true;
    if ((entry.Flags & FlagStrongEncryption) != 0) return false;
    if (entry.Method != MethodStored && entry.Method != MethodDeflate) return false;

    // Only the name and extra lengths are taken from the local header: they
    // place the data. Sizes, CRC and method come from the central directory.
    std::uint8_t local[LocalHeaderSize];
    const std::int64_t localPos = FArchiveStart + entry.LocalHeaderOffset;
    if (!SeekSource(localPos) || !ReadSource(local, sizeof local) || Get32(local) != LocalHeaderSig) return false;
    const std::int64_t dataPos = localPos + LocalHeaderSize + Get16(local + 26) + Get16(local + 28);
    std::int64_t remaining = entry.CompressedSize;
    if (dataPos + remaining > FStreamSize || !SeekSource(dataPos)) return false;

    const bool encrypted = (entry.Flags & FlagEncrypted) != 0;
    TPkKeys keys;
    if (encrypted) {
        if (remaining < static_cast<std::int64_t>(PkHeaderSize)) return false;
        std::uint8_t header[PkHeaderSize];
        if (!ReadSource(header, PkHeaderSize)) return false;
        keys = PkInitKeys(FPassword);
        PkDecrypt(keys, header, PkHeaderSize);
        // Writers disagree on which check byte goes with a data descriptor,
        // so either form is accepted.
        const std::uint8_t check = header[PkHeaderSize - 1];
        if (check != static_cast<std::uint8_t>(entry.Crc32 >> 24) &&
            check != static_cast<std::uint8_t>(entry.DosTime >> 8))
            return false;
        remaining -= PkHeaderSize;
    }

    if (!FInflater) FInflater = std::make_unique<TInflater>();
    TInflater& io = *FInflater;
    const std::uint32_t declared = entry.UncompressedSize;
    // What the data can really produce: deflate expands at most about 1032:1,
    // so a small entry that declares a huge size reserves no huge memory.
    const std::uint64_t plausible = entry.Method == MethodStored
                                        ? static_cast<std::uint64_t>(remaining)
                                        : static_cast<std::uint64_t>(remaining) * 1032u + 1024u;
    TSink sink(target, io.Out, declared, std::min<std::uint64_t>(declared, plausible));
    uLong crc = crc32(0L, Z_NULL, 0);

    if (entry.Method == MethodStored) {
        while (remaining > 0) {
            const std::uint32_t allowed = declared - sink.Written();
            if (allowed == 0) return false;  // more data than declared
            std::size_t room = 0;
            std::uint8_t* out = sink.Window(static_cast<std::size_t>(std::min<std::int64_t>(remaining, allowed)), room);
            if (!ReadSource(out, room)) return false;
            if (encrypted) PkDecrypt(keys, out, room);
            crc = crc32_z(crc, out, room);
            sink.Commit(out, room);
            remaining -= static_cast<std::int64_t>(room);
        }
    } else {
        if (!io.Reset()) return false;
        z_stream& z = io.Z;
        z.avail_in = 0;
        bool outputFull = false;  // inflate may hold more output for the same input
        std::uint8_t probe[64];
        for (;;) {
            if (z.avail_in == 0 && !outputFull) {
                // The deflate stream must end within the compressed size.
                if (remaining == 0) return false;
                const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(remaining, InputBlockSize));
                if (!ReadSource(io.In.data(), n)) return false;
                if (encrypted) PkDecrypt(keys, io.In.data(), n);
                z.next_in = io.In.data();
                z.avail_in = static_cast<uInt>(n);
                remaining -= static_cast<std::int64_t>(n);
            }
            // Once the declared size is reached, any further output is an
            // error; a small probe finds out without storing it.
            const std::uint32_t allowed = declared - sink.Written();
            std::size_t room = sizeof probe;
            std::uint8_t* out = allowed > 0 ? sink.Window(allowed, room) : probe;
            z.next_out = out;
            z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
            outputFull = z.avail_out == 0;
            const std::size_t produced = room - z.avail_out;
            if (produced > 0) {
                if (allowed == 0) return false;
                crc = crc32_z(crc, out, produced);
                sink.Commit(out, produced);
            }
            if (rc == Z_STREAM_END) break;
        }
    }
    return sink.Written() == declared && static_cast<std::uint32_t>(crc) == entry.Crc32;
}

}  // namespace vt::zip
