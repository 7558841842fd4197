/*
 * Writes a ZIP archive into a seekable target stream one entry at a time, then the central
 * directory, with every entry encrypted by the traditional PKWARE cipher. AddFolder and AddFile
 * both go through WriteEntry. It writes the local header with CRC and sizes left zero, then the
 * encryption header, the encrypted deflate output and the data descriptor, then seeks back to fill
 * in the header and records the entry in FWritten. Finish turns FWritten into central directory
 * records and the end record, so it must be called last. Every offset is counted from the target
 * position at construction.
 */
#include "core/package/zip/ZipWriter.h"

#include <zlib.h>

#include <ctime>
#include <limits>

#include "core/package/zip/ZipCrypt.h"

namespace vt::zip {

namespace {

// Both block sizes only set how much is read or produced per deflate call; they have no effect on
// the archive's bytes.
constexpr std::size_t InputBlockSize = 64 * 1024;
constexpr std::size_t OutputBlockSize = 64 * 1024;

constexpr std::uint16_t VersionMadeBy = 0x0015;  // 2.1, MS-DOS/FAT host
constexpr std::uint16_t VersionNeeded = 0x0015;
constexpr std::uint16_t FolderFlags = FlagEncrypted | FlagDataDescriptor;
constexpr std::uint16_t FileFlags = FlagEncrypted | FlagDeflateMax | FlagDataDescriptor;

// All ones in a 32-bit or 16-bit field means "see the ZIP64 record" to every
// reader, so the largest value this format can hold is one less.
constexpr std::uint32_t MaxField32 = 0xFFFFFFFEu;
// One below 0xFFFF, because an all-ones entry count in the end record is the ZIP64 marker, like
// the 32-bit fields above.
constexpr std::size_t MaxEntries = 0xFFFE;
constexpr std::uint32_t DataDescriptorSize = 16;

// Multi-byte ZIP fields are little-endian: Put16(p, 0x1234) stores 0x34 then 0x12.
inline void Put16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

[[noreturn]] void TooLarge(const std::string& name) {
    throw Exception(FormatText(u"The archive entry \"%s\" does not fit in a ZIP archive without ZIP64 "
                                  u"(4 GiB limit)",
                                  {Utf8ToUtf16(name)}));
}

// Raises instead of truncating. For example, an offset of exactly 0xFFFFFFFF is rejected, since it
// would read as the ZIP64 marker.
std::uint32_t Checked32(std::int64_t value, const std::string& name) {
    if (value < 0 || value > static_cast<std::int64_t>(MaxField32)) TooLarge(name);
    return static_cast<std::uint32_t>(value);
}

// Frees the deflate state also when the source or the target raises.
struct TDeflater {
    z_stream Z{};
    TDeflater() {
        // Negative window bits give raw deflate with no zlib header or Adler trailer, which is
        // what a ZIP entry holds. The maximum level matches FlagDeflateMax in FileFlags.
        if (deflateInit2(&Z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
            throw Exception(u"Cannot initialise the deflate compressor");
    }
    ~TDeflater() { deflateEnd(&Z); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;
};

}  // namespace

TZipWriter::TZipWriter(TStream& target, std::string password)
    : FTarget(target), FPassword(std::move(password)), FStart(target.Position()) {
    // Eight random_device words seed the generator, so the encryption headers differ from run to
    // run.
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    FRandom.seed(seed);
}

void TZipWriter::AddFolder(const std::string& name, TDosDateTime time, std::uint32_t externalAttributes) {
    WriteEntry(name, nullptr, time, externalAttributes);
}

void TZipWriter::AddFile(const std::string& name, TStream& source, TDosDateTime time,
                         std::uint32_t externalAttributes) {
    WriteEntry(name, &source, time, externalAttributes);
}

void TZipWriter::WriteEntry(const std::string& name, TStream* source, TDosDateTime time,
                            std::uint32_t externalAttributes) {
    if (FFinished) throw Exception(u"No entry can be added to a finished ZIP archive");
    // Checked before anything is written, so a rejected entry leaves the target unchanged.
    if (FWritten.size() >= MaxEntries)
        throw Exception(u"Too many entries for a ZIP archive without ZIP64 (at most 65534)");
    // The name length has to fit the 16-bit name-length field of both headers.
    if (name.empty() || name.size() > 0xFFFF) throw Exception(u"Invalid ZIP entry name");
    bool ascii = true;
    for (const char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii && !IsValidUtf8(name))
        throw Exception(FormatText(u"The ZIP entry name \"%s\" is neither ASCII nor UTF-8", {Latin1ToUtf16(name)}));

    TWritten entry{};
    entry.Name = name;
    // Only a name with a byte of 0x80 or above gets FlagUtf8; a plain ASCII name is stored without
    // it.
    entry.Flags = static_cast<std::uint16_t>((source ? FileFlags : FolderFlags) | (ascii ? 0 : FlagUtf8));
    entry.Method = source ? MethodDeflate : MethodStored;
    entry.Time = time;
    entry.ExternalAttributes = externalAttributes;
    if (source && source->Size() - source->Position() > static_cast<std::int64_t>(MaxField32)) TooLarge(name);
    const std::int64_t localPos = FTarget.Position();
    // Raises before anything is written when the header would start at or beyond the 32-bit offset
    // limit.
    entry.Offset = Checked32(localPos - FStart, name);

    // Local header; CRC and sizes are patched in once the data is written.
    std::vector<std::uint8_t> header(LocalHeaderSize + name.size());
    std::uint8_t* h = header.data();
    Put32(h, LocalHeaderSig);
    Put16(h + 4, VersionNeeded);
    Put16(h + 6, entry.Flags);
    Put16(h + 8, entry.Method);
    Put16(h + 10, time.Time);
    Put16(h + 12, time.Date);
    Put16(h + 26, static_cast<std::uint16_t>(name.size()));
    std::copy(name.begin(), name.end(), h + LocalHeaderSize);
    FTarget.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));

    // Eleven random bytes and the check byte; with a data descriptor the check
    // byte is the high byte of the modification time.
    TPkKeys keys = PkInitKeys(FPassword);
    std::uint8_t encHeader[PkHeaderSize];
    // Fills all but the last byte, each with the top byte of a 32-bit generator output.
    for (std::size_t i = 0; i + 1 < PkHeaderSize; ++i) encHeader[i] = static_cast<std::uint8_t>(FRandom() >> 24);
    encHeader[PkHeaderSize - 1] = static_cast<std::uint8_t>(time.Time >> 8);
    // The same keys then carry on through the compressed data, so the header must be encrypted
    // before any data byte.
    PkEncrypt(keys, encHeader, PkHeaderSize);
    FTarget.WriteBuffer(encHeader, PkHeaderSize);

    // The compressed size includes the 12-byte encryption header, so a folder is recorded with
    // CompressedSize 12, UncompressedSize 0 and CRC 0.
    std::int64_t compressed = PkHeaderSize;
    std::int64_t uncompressed = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    if (source) {
        TDeflater deflater;
        z_stream& z = deflater.Z;
        std::vector<std::uint8_t> in(InputBlockSize), out(OutputBlockSize);
        int flush = Z_NO_FLUSH;
        do {
            const std::int64_t n = source->Read(in.data(), static_cast<std::int64_t>(in.size()));
            if (n > 0) {
                uncompressed += n;
                if (uncompressed > static_cast<std::int64_t>(MaxField32)) TooLarge(name);
                crc = crc32(crc, in.data(), static_cast<uInt>(n));
                FBytesDone += n;
                if (FProgress) FProgress(FBytesDone);
            } else {
                // A read of zero (or a negative result) ends the input. The last pass then calls
                // deflate with no input and Z_FINISH to flush what is left.
                flush = Z_FINISH;
            }
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n > 0 ? n : 0);
            int rc;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR) throw Exception(u"Deflate compression failed");
                const std::size_t produced = out.size() - z.avail_out;
                if (produced > 0) {
                    PkEncrypt(keys, out.data(), produced);
                    FTarget.WriteBuffer(out.data(), static_cast<std::int64_t>(produced));
                    compressed += static_cast<std::int64_t>(produced);
                    if (compressed > static_cast<std::int64_t>(MaxField32)) TooLarge(name);
                }
            } while (z.avail_out == 0);
            // After Z_FINISH, one drain loop must end in Z_STREAM_END; anything else means the
            // stream was not completed.
            if (flush == Z_FINISH && rc != Z_STREAM_END) throw Exception(u"Deflate compression failed");
        } while (flush != Z_FINISH);
    }
    entry.Crc = static_cast<std::uint32_t>(crc);
    entry.CompressedSize = static_cast<std::uint32_t>(compressed);
    entry.UncompressedSize = static_cast<std::uint32_t>(uncompressed);

    // The data descriptor, with signature; deflated entries carry it twice,
    // as the package format has it.
    std::uint8_t descriptor[DataDescriptorSize];
    Put32(descriptor, DataDescriptorSig);
    Put32(descriptor + 4, entry.Crc);
    Put32(descriptor + 8, entry.CompressedSize);
    Put32(descriptor + 12, entry.UncompressedSize);
    FTarget.WriteBuffer(descriptor, DataDescriptorSize);
    // The descriptor is written once for a folder and twice for a file, so a file's entry is 16
    // bytes longer than its compressed size suggests.
    if (source) FTarget.WriteBuffer(descriptor, DataDescriptorSize);

    const std::int64_t endPos = FTarget.Position();
    // The entry's end must also fit in 32 bits; otherwise a later entry or the central directory
    // could not be addressed.
    Checked32(endPos - FStart, name);
    // Offset 14 of the local header holds CRC, compressed size and uncompressed size, 4 bytes
    // each. These are the 12 descriptor bytes after the signature, patched here before the
    // position returns to the end.
    FTarget.SetPosition(localPos + 14);
    FTarget.WriteBuffer(descriptor + 4, 12);
    FTarget.SetPosition(endPos);

    // The entry is recorded only after everything succeeds. An entry that raised is left out of
    // the central directory, although its bytes stay in the target.
    FWritten.push_back(std::move(entry));
}

void TZipWriter::Finish() {
    if (FFinished) throw Exception(u"The ZIP archive is already finished");
    const std::int64_t dirPos = FTarget.Position();
    // The directory offset is taken relative to FStart, like every entry offset, so the archive
    // can follow other data in the target.
    const std::uint32_t dirOffset = Checked32(dirPos - FStart, "central directory");

    std::vector<std::uint8_t> record;
    for (const TWritten& e : FWritten) {
        // assign zeroes the whole record each time, which leaves the extra-field, comment, disk
        // and internal-attribute fields at 0.
        record.assign(CentralHeaderSize + e.Name.size(), 0);
        std::uint8_t* p = record.data();
        Put32(p, CentralHeaderSig);
        Put16(p + 4, VersionMadeBy);
        Put16(p + 6, VersionNeeded);
        Put16(p + 8, e.Flags);
        Put16(p + 10, e.Method);
        Put16(p + 12, e.Time.Time);
        Put16(p + 14, e.Time.Date);
        Put32(p + 16, e.Crc);
        Put32(p + 20, e.CompressedSize);
        Put32(p + 24, e.UncompressedSize);
        Put16(p + 28, static_cast<std::uint16_t>(e.Name.size()));
        // extra length, comment length, disk number, internal attributes: 0
        Put32(p + 38, e.ExternalAttributes);
        Put32(p + 42, e.Offset);
        std::copy(e.Name.begin(), e.Name.end(), p + CentralHeaderSize);
        FTarget.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
    }
    const std::int64_t dirEnd = FTarget.Position();
    const std::uint32_t dirSize = Checked32(dirEnd - dirPos, "central directory");
    // The end record must also end below the 32-bit limit.
    Checked32(dirEnd + EndOfCentralDirSize - FStart, "central directory");

    std::uint8_t end[EndOfCentralDirSize] = {};
    Put32(end, EndOfCentralDirSig);
    // This is a single-disk archive, so the entry count on this disk and the total entry count are
    // the same value. The disk numbers at offsets 4 and 6 stay 0.
    Put16(end + 8, static_cast<std::uint16_t>(FWritten.size()));
    Put16(end + 10, static_cast<std::uint16_t>(FWritten.size()));
    Put32(end + 12, dirSize);
    Put32(end + 16, dirOffset);
    FTarget.WriteBuffer(end, EndOfCentralDirSize);
    // Set only after the end record is written, so a Finish that raised can be retried.
    FFinished = true;
}

TDosDateTime ToDosDateTime(std::int64_t unixTime) {
    const std::time_t t = static_cast<std::time_t>(unixTime);
    std::tm tm{};
#ifdef _WIN32
    const bool ok = localtime_s(&tm, &t) == 0;
#else
    const bool ok = localtime_r(&t, &tm) != nullptr;
#endif
    const int year = tm.tm_year + 1900;
    // MS-DOS dates run from 1980 to 2107 at two-second steps.
    if (!ok || year < 1980) return {0, static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1)};
    // Times after 2107 are clamped to the last representable value: hour 23, minute 59, seconds
    // field 29 (58 s), year field 127, month 12, day 31.
    if (year > 2107)
        return {static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31)};
    TDosDateTime result;
    // Seconds are stored halved. For example, 14:30:45 gives (14<<11)|(30<<5)|22 = 0x73D6, so odd
    // seconds round down.
    result.Time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    result.Date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    return result;
}

}  // namespace vt::zip
