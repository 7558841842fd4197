// Helpers for the ZIP tests: a hand-rolled archive builder that can produce
// the variations other writers make (and damaged ones), independent of
// TZipWriter, plus little-endian field access and a few odd streams.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/Stream.h"
#include "core/package/zip/ZipCrypt.h"
#include "core/package/zip/ZipFormat.h"
#include "core/text/Types.h"

namespace vt::ziptest {

// Reads a little-endian 16-bit field at byte offset at. Using at() makes an offset past the end
// throw std::out_of_range, so a test probing a short or damaged archive fails loudly instead of
// reading stray memory.
inline std::uint16_t Get16(const TBytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
// Joins two 16-bit reads with the low half first, so the bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t Get32(const TBytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(Get16(b, at)) | (static_cast<std::uint32_t>(Get16(b, at + 2)) << 16);
}
// Appends v low byte first, as every ZIP field is stored; 0x1234 becomes the bytes 34 12.
inline void Put16(TBytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(TBytes& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
// Overwrites four bytes already present at offset at, low byte first. Tests use it to corrupt a
// built archive without changing its length, and out-of-range offsets throw.
inline void Set32(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Append(TBytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// Copies bytes one for one in both directions, with no text encoding applied, so UTF-8 and Latin-1
// name bytes pass through unchanged.
inline TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }
inline std::string ToString(const TBytes& b) { return std::string(b.begin(), b.end()); }

// A memory stream holding bytes, positioned at 0.
inline void Fill(TMemoryStream& stream, const TBytes& bytes) {
    // Clear drops any earlier content so the stream holds exactly bytes. The write is skipped for
    // empty input, and the rewind to 0 lets a reader or writer start at the first byte.
    stream.Clear();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    stream.SetPosition(0);
}

// Computes the standard zlib CRC-32 of the plain data, starting from 0. This is the value that
// local headers, descriptors and central headers carry.
inline std::uint32_t Crc32Of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string RawDeflate(const std::string& data, int level = 6) {
    z_stream z{};
    // Negative window bits (-MAX_WBITS) make zlib emit raw deflate with no zlib header or Adler-32
    // trailer, which is the form a ZIP entry stores.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives an upper limit for the output size, so a single deflate call with
    // Z_FINISH can complete the stream. Any result other than Z_STREAM_END throws after the stream
    // is ended.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// Deterministic pseudo-random bytes (incompressible content).
inline std::string NoiseBytes(std::size_t size, std::uint32_t seed) {
    // Each byte is the top byte of the next state of a 32-bit linear congruential step. The same
    // size and seed always give the same bytes, so a test can regenerate the expected content, for
    // example NoiseBytes(300000, 1).
    std::string s(size, '\0');
    for (auto& c : s) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

// Compressible text.
inline std::string TextBytes(std::size_t size) {
    static const std::string words = "lorem ipsum dolor sit amet <div class=\"page\">vantorel</div>\r\n";
    std::string s;
    s.reserve(size);
    // Appends the suffixes of words starting at offsets 0 to 6 in turn, so the repeats do not line
    // up with one period. For size 5, the first full copy is appended and resize cuts it to
    // "lorem".
    for (std::size_t i = 0; s.size() < size; ++i) s += words.substr(i % 7);
    s.resize(size);
    return s;
}

// Chooses what the twelfth encryption-header byte holds: the high byte of DosTime or the high byte
// of the CRC-32 of Data.
enum class TCheckByte { Time, Crc };

// Describes one entry as BuildArchive writes it. The defaults give an encrypted, deflated entry
// with a data descriptor.
struct TRawEntry {
    std::string Name;
    std::string Data;  // the entry's plain content
    // Deflate runs Data through RawDeflate. Any other method writes Data as it is, unless Payload
    // is set.
    std::uint16_t Method = zip::MethodDeflate;
    bool Encrypt = true;
    bool DataDescriptor = true;  // flag bit 3 (the descriptor record itself is written)
    TCheckByte Check = TCheckByte::Time;
    // These bits are ORed into the general-purpose flags of both the local and the central header.
    std::uint16_t ExtraFlags = 0;
    std::uint16_t DosTime = 0x7A31;
    std::uint16_t DosDate = 0x5A8F;
    std::string LocalExtra;  // extra field of the local header only
    // When set, these values replace the true ones only in the central directory. The local header
    // and the descriptor keep the real CRC and sizes, so a mismatch between the two can be tested.
    std::optional<std::uint32_t> DeclaredSize;  // central uncompressed size
    std::optional<std::uint32_t> DeclaredCrc;   // central CRC-32
    // Payload stored instead of the (compressed) data, before encryption.
    std::optional<std::string> Payload;
};

struct TRawOptions {
    std::string Prefix;   // bytes before the archive (offsets do not count them)
    std::string Comment;  // archive comment
    // Written to both disk-number fields of the end record; any value other than 0 makes the
    // archive claim to span disks.
    std::uint16_t DiskNumber = 0;
    bool Zip64 = false;  // ZIP64 end record + locator, all-ones fields
};

// Builds an archive; fixed encryption-header bytes keep it deterministic.
inline TBytes BuildArchive(const std::vector<TRawEntry>& entries, const std::string& password,
                           const TRawOptions& options = {}) {
    TBytes out;
    Append(out, options.Prefix);
    // base marks where the archive itself starts. Every stored offset is taken relative to it, so
    // a Prefix imitates an archive appended to another file.
    const std::size_t base = out.size();
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> csizes;
    for (const TRawEntry& e : entries) {
        // Payload takes priority, but the CRC is always computed from Data. The headers therefore
        // still describe Data even when Payload cannot produce it.
        std::string payload = e.Payload ? *e.Payload : (e.Method == zip::MethodDeflate ? RawDeflate(e.Data) : e.Data);
        const std::uint32_t crc = Crc32Of(e.Data);
        // The same flag value is rebuilt for the central header below, so the local and central
        // flags always agree.
        const std::uint16_t flags =
            static_cast<std::uint16_t>((e.Encrypt ? zip::FlagEncrypted : 0) |
                                       (e.DataDescriptor ? zip::FlagDataDescriptor : 0) | e.ExtraFlags);
        if (e.Encrypt) {
            // Eleven fixed bytes take the place of random ones, followed by the check byte. Header
            // and payload are then encrypted in one pass from fresh password keys, so the
            // decrypted twelfth byte is the one a reader compares.
            std::string header = "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB";
            header.push_back(static_cast<char>(e.Check == TCheckByte::Time ? (e.DosTime >> 8) : (crc >> 24)));
            payload = header + payload;
            zip::TPkKeys keys = zip::PkInitKeys(password);
            zip::PkEncrypt(keys, reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
        }
        // The offset is recorded before the local header is written. The compressed size includes
        // the 12 header bytes when the entry is encrypted.
        offsets.push_back(static_cast<std::uint32_t>(out.size() - base));
        csizes.push_back(static_cast<std::uint32_t>(payload.size()));
        Put32(out, zip::LocalHeaderSig);
        // Version needed to extract is 20.
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, e.Method);
        Put16(out, e.DosTime);
        Put16(out, e.DosDate);
        // With a descriptor, local CRC and sizes are left zero, as streaming writers do.
        Put32(out, e.DataDescriptor ? 0 : crc);
        Put32(out, e.DataDescriptor ? 0 : static_cast<std::uint32_t>(payload.size()));
        Put32(out, e.DataDescriptor ? 0 : static_cast<std::uint32_t>(e.Data.size()));
        Put16(out, static_cast<std::uint16_t>(e.Name.size()));
        Put16(out, static_cast<std::uint16_t>(e.LocalExtra.size()));
        Append(out, e.Name);
        Append(out, e.LocalExtra);
        Append(out, payload);
        // The descriptor, with its signature, carries the true CRC and sizes whatever DeclaredCrc
        // or DeclaredSize say.
        if (e.DataDescriptor) {
            Put32(out, zip::DataDescriptorSig);
            Put32(out, crc);
            Put32(out, static_cast<std::uint32_t>(payload.size()));
            Put32(out, static_cast<std::uint32_t>(e.Data.size()));
        }
    }
    // dirStart is an index into out; the value stored in the end record is dirStart - base.
    const std::size_t dirStart = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TRawEntry& e = entries[i];
        const std::uint16_t flags =
            static_cast<std::uint16_t>((e.Encrypt ? zip::FlagEncrypted : 0) |
                                       (e.DataDescriptor ? zip::FlagDataDescriptor : 0) | e.ExtraFlags);
        Put32(out, zip::CentralHeaderSig);
        Put16(out, 20);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, e.Method);
        Put16(out, e.DosTime);
        Put16(out, e.DosDate);
        Put32(out, e.DeclaredCrc.value_or(Crc32Of(e.Data)));
        // The compressed size is always the real payload length. Only the uncompressed size and
        // the CRC can be falsified.
        Put32(out, csizes[i]);
        Put32(out, e.DeclaredSize.value_or(static_cast<std::uint32_t>(e.Data.size())));
        Put16(out, static_cast<std::uint16_t>(e.Name.size()));
        // The extra length, comment length, disk start and internal attributes are all zero.
        // LocalExtra therefore never appears in the central directory.
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, 0);
        // Every entry gets external attributes 0x20.
        Put32(out, 0x20);
        Put32(out, offsets[i]);
        Append(out, e.Name);
    }
    const std::size_t dirSize = out.size() - dirStart;
    // Writes a 56-byte ZIP64 end record, then the 20-byte locator pointing at it. The classic end
    // record that follows holds all-ones markers.
    if (options.Zip64) {
        const std::size_t zip64End = out.size() - base;
        Put32(out, zip::Zip64EndOfCentralDirSig);
        Put32(out, 44);  // size of the rest of the record (low half of 64 bits)
        Put32(out, 0);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        // Writes the entry count on this disk and the total entry count, each as a 64-bit value:
        // the low half followed by a zero high half.
        for (int i = 0; i < 2; ++i) {
            Put32(out, static_cast<std::uint32_t>(entries.size()));
            Put32(out, 0);
        }
        Put32(out, static_cast<std::uint32_t>(dirSize));
        Put32(out, 0);
        Put32(out, static_cast<std::uint32_t>(dirStart - base));
        Put32(out, 0);
        // The locator holds the disk with the record (0), the record's 64-bit offset relative to
        // base, and a total disk count of 1.
        Put32(out, zip::Zip64LocatorSig);
        Put32(out, 0);
        Put32(out, static_cast<std::uint32_t>(zip64End));
        Put32(out, 0);
        Put32(out, 1);
    }
    Put32(out, zip::EndOfCentralDirSig);
    Put16(out, options.DiskNumber);
    Put16(out, options.DiskNumber);
    // 0xFFFF and 0xFFFFFFFF tell a reader to take the counts, size and offset from the ZIP64
    // record instead.
    Put16(out, options.Zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries.size()));
    Put16(out, options.Zip64 ? 0xFFFF : static_cast<std::uint16_t>(entries.size()));
    Put32(out, options.Zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dirSize));
    Put32(out, options.Zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(dirStart - base));
    // Without a comment the end record is exactly the last 22 bytes of the archive.
    Put16(out, static_cast<std::uint16_t>(options.Comment.size()));
    Append(out, options.Comment);
    return out;
}

// A plain growable stream that is not a TMemoryStream: the reader fills memory
// streams in place and everything else block by block, so tests run both.
class TBlockStream final : public TStream {
public:
    // Read always returns 0; this stream only receives writes.
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto n = static_cast<std::size_t>(count);
        // Writing past the end grows FData. A gap left by seeking beyond the end is zero-filled by
        // resize.
        if (FData.size() < static_cast<std::size_t>(FPos) + n) FData.resize(static_cast<std::size_t>(FPos) + n);
        std::copy_n(static_cast<const char*>(buffer), n, FData.begin() + FPos);
        FPos += count;
        // FWrites counts Write calls, so a test can tell block-by-block output from a single
        // whole-buffer write.
        ++FWrites;
        return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                                  : origin == TSeekOrigin::Current ? FPos
                                                                   : static_cast<std::int64_t>(FData.size());
        // Positions are clamped below at 0 but may go past the end; the next Write fills the gap
        // with zeros.
        FPos = std::max<std::int64_t>(0, base + offset);
        return FPos;
    }
    void SetSize(std::int64_t size) override { FData.resize(static_cast<std::size_t>(size)); }
    const std::string& Data() const { return FData; }
    int Writes() const { return FWrites; }

private:
    std::string FData;
    std::int64_t FPos = 0;
    int FWrites = 0;
};

// A stream whose every write fails, as a full disk would.
class TFailingStream final : public TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    // Every Write throws EWriteError before storing anything. Seek always reports 0 and SetSize
    // does nothing.
    std::int64_t Write(const void*, std::int64_t) override { throw EWriteError(u"Stream write error"); }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    void SetSize(std::int64_t) override {}
};

// A read-only view over bytes whose reads fail with EReadError when they start
// inside [failFrom, failTo) (a disk error in the middle of the archive).
class TFlakyStream final : public TStream {
public:
    TFlakyStream(TBytes bytes, std::int64_t failFrom, std::int64_t failTo)
        : FBytes(std::move(bytes)), FFailFrom(failFrom), FFailTo(failTo) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        // Only the start position is checked. A read beginning before failFrom succeeds even if it
        // runs into the range; with failFrom 1, a read from 0 returns all its bytes.
        if (FPos >= FFailFrom && FPos < FFailTo) throw EReadError(u"Stream read error");
        // count is clamped to the bytes left, so a read at or past the end returns 0.
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(FBytes.size()) - FPos);
        if (n <= 0) return 0;
        std::copy_n(FBytes.begin() + FPos, n, static_cast<std::uint8_t*>(buffer));
        FPos += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == TSeekOrigin::Beginning ? 0
                                  : origin == TSeekOrigin::Current ? FPos
                                                                   : static_cast<std::int64_t>(FBytes.size());
        FPos = std::max<std::int64_t>(0, base + offset);
        return FPos;
    }
    void SetSize(std::int64_t) override {}

private:
    TBytes FBytes;
    std::int64_t FFailFrom, FFailTo;
    std::int64_t FPos = 0;
};

// A source that claims a size the format cannot hold; reads give zeros.
class THugeSource final : public TStream {
public:
    explicit THugeSource(std::int64_t size) : FSize(size) {}
    // There is no storage behind this stream. Zeros are produced on demand up to FSize, so a
    // claimed 5 GiB costs no memory.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        const std::int64_t n = std::min(count, FSize - FPos);
        if (n <= 0) return 0;
        std::fill_n(static_cast<std::uint8_t*>(buffer), n, 0);
        FPos += n;
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        // Seeking from the end uses FSize, so a size query by seeking to the end reports the
        // claimed size. Positions are not clamped.
        const std::int64_t base = origin == TSeekOrigin::Beginning ? 0 : origin == TSeekOrigin::Current ? FPos : FSize;
        FPos = base + offset;
        return FPos;
    }
    void SetSize(std::int64_t) override {}

private:
    std::int64_t FSize;
    std::int64_t FPos = 0;
};

}  // namespace vt::ziptest
