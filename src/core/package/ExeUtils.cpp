/*
 * Finds where an executable's own image ends and moves the data appended after it, and replaces a
 * Windows executable's main icon. QueryImageEnd reads the PE or ELF headers to find the image end.
 * ExtractZipFromExe and ExtractZipFromFile copy everything from that end to the end of the file
 * into a newly created file. AppendZipToExe adds an archive after the current end of the file.
 * Every copy runs through CopyChunks, which reports the length and the running progress through
 * the OnProgressMax and OnProgressPos callbacks. ChangeExeIcon checks the .ico file, then deletes
 * the old MAINICON group and its images and writes the new ones, all within one resource update.
 */
#include "core/package/ExeUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "os/File.h"
#include "os/ResourceUpdate.h"
#include "os/System.h"

namespace vt {

namespace {

// Builds the value from two bytes in the given byte order. For the bytes 0x34 0x12, little-endian
// gives 0x1234 and big-endian gives 0x3412.
std::uint16_t Get16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Get32(const std::uint8_t* p, bool bigEndian) {
    if (bigEndian) return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

// Reads the 64-bit value as two 32-bit halves. The half at the lower address is the high word only
// in big-endian order.
std::uint64_t Get64(const std::uint8_t* p, bool bigEndian) {
    const std::uint64_t a = Get32(p, bigEndian);
    const std::uint64_t b = Get32(p + 4, bigEndian);
    return bigEndian ? (a << 32) | b : (b << 32) | a;
}

// Reads exactly len bytes at offset, or returns false (short file).
bool ReadAt(TStream& s, std::int64_t offset, void* buffer, std::int64_t len) {
    // Works like ReadBuffer but reports a short read as false, so each header reader can raise its
    // own BadImage message naming the part that was cut off.
    s.SetPosition(offset);
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (len > 0) {
        const std::int64_t n = s.Read(p, len);
        if (n <= 0) return false;
        p += n;
        len -= n;
    }
    return true;
}

[[noreturn]] void BadImage(const char16_t* what) {
    throw Exception(FormatText(u"Not a usable executable image: %s", {what}));
}

// The image end of a PE file: the largest raw-data end over its section
// headers, each an unsigned 32-bit sum as the loader computes it.
std::int64_t PeImageEnd(TStream& s) {
    std::uint8_t dos[64];
    if (!ReadAt(s, 0, dos, sizeof dos)) BadImage(u"truncated DOS header");
    // The DOS header field at 0x3C (e_lfanew) gives the offset of the "PE\0\0" signature. The
    // 20-byte COFF file header follows that signature.
    const std::uint32_t peOffset = Get32(dos + 0x3C, false);
    std::uint8_t fileHeader[24];
    if (!ReadAt(s, peOffset, fileHeader, sizeof fileHeader) || std::memcmp(fileHeader, "PE\0\0", 4) != 0)
        BadImage(u"missing PE signature");
    // NumberOfSections lies 2 bytes into the COFF header and SizeOfOptionalHeader lies 16 bytes
    // in. The section table starts after the COFF header and the optional header.
    const std::uint16_t sectionCount = Get16(fileHeader + 4 + 2, false);
    const std::uint16_t optionalSize = Get16(fileHeader + 4 + 16, false);
    const std::int64_t tableStart = std::int64_t{peOffset} + 4 + 20 + optionalSize;
    std::vector<std::uint8_t> table(std::size_t{sectionCount} * 40);
    if (sectionCount > 0 && !ReadAt(s, tableStart, table.data(), static_cast<std::int64_t>(table.size())))
        BadImage(u"truncated section table");
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* h = table.data() + i * 40;
        // Each 40-byte section header holds SizeOfRawData at offset 16 and PointerToRawData at
        // offset 20. For example, pointer 0x400 with size 0x200 ends at 0x600.
        const std::uint32_t rawEnd = Get32(h + 20, false) + Get32(h + 16, false);
        end = std::max(end, rawEnd);
    }
    return end;
}

// The image end of an ELF file: the end of everything its headers describe
// (the ELF header, both header tables, every section's file contents and every
// segment's file contents). Linkers put the section header table last, but a
// stripped or unusual file may not, so all of them are taken into account.
std::int64_t ElfImageEnd(TStream& s) {
    std::uint8_t ident[16];
    if (!ReadAt(s, 0, ident, sizeof ident)) BadImage(u"truncated ELF header");
    // Byte 4 (EI_CLASS) picks the 32- or 64-bit layout and byte 5 (EI_DATA) picks the byte order.
    // Each must be 1 or 2.
    const bool is64 = ident[4] == 2;
    const bool bigEndian = ident[5] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2)) BadImage(u"unknown ELF class");
    std::uint8_t eh[64];
    const std::int64_t ehSize = is64 ? 64 : 52;
    // The 64-byte buffer fits both header sizes; only 52 bytes are read for a 32-bit file.
    if (!ReadAt(s, 0, eh, ehSize)) BadImage(u"truncated ELF header");

    std::uint64_t phOff, shOff;
    std::uint16_t phEntSize, phNum, shEntSize, shNum;
    if (is64) {
        phOff = Get64(eh + 32, bigEndian);
        shOff = Get64(eh + 40, bigEndian);
        phEntSize = Get16(eh + 54, bigEndian);
        phNum = Get16(eh + 56, bigEndian);
        shEntSize = Get16(eh + 58, bigEndian);
        shNum = Get16(eh + 60, bigEndian);
    } else {
        phOff = Get32(eh + 28, bigEndian);
        shOff = Get32(eh + 32, bigEndian);
        phEntSize = Get16(eh + 42, bigEndian);
        phNum = Get16(eh + 44, bigEndian);
        shEntSize = Get16(eh + 46, bigEndian);
        shNum = Get16(eh + 48, bigEndian);
    }
    // Entries smaller than the standard program header size (56 or 32 bytes) or section header
    // size (64 or 40 bytes) are refused. This keeps the fixed field offsets read below inside each
    // entry buffer.
    const std::uint16_t minPh = is64 ? 56 : 32;
    const std::uint16_t minSh = is64 ? 64 : 40;
    std::uint64_t end = static_cast<std::uint64_t>(ehSize);

    if (phNum > 0) {
        if (phEntSize < minPh) BadImage(u"bad program header size");
        // The table's own extent counts even when no entry reaches beyond it. For example, phOff
        // 64 with 9 entries of 56 bytes reaches 568.
        end = std::max<std::uint64_t>(end, phOff + std::uint64_t{phNum} * phEntSize);
        std::vector<std::uint8_t> ph(phEntSize);
        for (std::uint16_t i = 0; i < phNum; ++i) {
            if (!ReadAt(s, static_cast<std::int64_t>(phOff + std::uint64_t{i} * phEntSize), ph.data(), phEntSize))
                BadImage(u"truncated program headers");
            const std::uint64_t off = is64 ? Get64(ph.data() + 8, bigEndian) : Get32(ph.data() + 4, bigEndian);
            const std::uint64_t fileSize = is64 ? Get64(ph.data() + 32, bigEndian) : Get32(ph.data() + 16, bigEndian);
            // A segment with no file contents is ignored, even when its offset lies further out.
            if (fileSize > 0) end = std::max(end, off + fileSize);
        }
    }

    // A section header offset of 0 means the file has no section table, so only the ELF header and
    // the segments count.
    if (shOff != 0) {
        if (shEntSize < minSh) BadImage(u"bad section header size");
        std::vector<std::uint8_t> sh(shEntSize);
        std::uint64_t count = shNum;
        if (count == 0) {
            // Extended numbering: the real count is in the first header's size field.
            if (!ReadAt(s, static_cast<std::int64_t>(shOff), sh.data(), shEntSize)) BadImage(u"truncated section headers");
            count = is64 ? Get64(sh.data() + 32, bigEndian) : Get32(sh.data() + 20, bigEndian);
        }
        // Limits the count taken from extended numbering, so the loop and count * shEntSize stay
        // bounded.
        if (count > 0x100000) BadImage(u"implausible section count");
        end = std::max<std::uint64_t>(end, shOff + count * shEntSize);
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!ReadAt(s, static_cast<std::int64_t>(shOff + i * shEntSize), sh.data(), shEntSize))
                BadImage(u"truncated section headers");
            const std::uint32_t type = Get32(sh.data() + 4, bigEndian);
            constexpr std::uint32_t shtNull = 0, shtNoBits = 8;
            // Null entries and NOBITS sections such as .bss take up no bytes in the file, so their
            // offset and size are skipped.
            if (type == shtNull || type == shtNoBits) continue;
            const std::uint64_t off = is64 ? Get64(sh.data() + 24, bigEndian) : Get32(sh.data() + 16, bigEndian);
            const std::uint64_t size = is64 ? Get64(sh.data() + 32, bigEndian) : Get32(sh.data() + 20, bigEndian);
            end = std::max(end, off + size);
        }
    }
    // The end is later used as a signed stream position and subtracted from the file size.
    if (end > static_cast<std::uint64_t>(INT64_MAX)) BadImage(u"implausible header values");
    return static_cast<std::int64_t>(end);
}

// Copies exactly length bytes from source (at its position) to target in
// chunks of the copy buffer, raising the progress events. A source that ends
// early raises "Stream read error" instead of looping without progress.
void CopyChunks(TExeUtils& self, TStream& source, TStream& target, std::int64_t length) {
    // The full length is announced before copying. OnProgressPos then receives the running total
    // after each chunk and finishes at length.
    if (self.OnProgressMax) self.OnProgressMax(self, length);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TExeUtils::CopyBufferSize));
    std::int64_t total = 0;
    while (total < length) {
        // Never asks for more than remains, so bytes in source past length are left unread. A
        // length of 2.5 buffers reads two full chunks and then half a chunk.
        const std::int64_t want = std::min<std::int64_t>(TExeUtils::CopyBufferSize, length - total);
        const std::int64_t got = source.Read(buffer.data(), want);
        if (got <= 0) throw EReadError(u"Stream read error");
        target.WriteBuffer(buffer.data(), got);
        total += got;
        if (self.OnProgressPos) self.OnProgressPos(self, total);
    }
}

const TString ResourceUpdateError = u"Resource update error: ";
constexpr std::uint16_t EnglishUnitedStates = 1033;

[[noreturn]] void IconError(TStringView text) { throw Exception(ResourceUpdateError + TString(text)); }

// Runs one resource call of the icon change; its failure becomes the step's
// message followed by the call's reason in parentheses.
template <typename TCall>
auto ResourceCall(TStringView step, TCall&& call) -> decltype(call()) {
    // Only os::EResourceCall is turned into the step's message; any other exception passes through
    // unchanged.
    try {
        return call();
    } catch (const os::EResourceCall& e) {
        throw Exception(ResourceUpdateError + TString(step) + u" (" + e.Reason() + u")");
    }
}

}  // namespace

bool TExeUtils::IsValidIconFile(const std::uint8_t* bytes, std::int64_t count) {
    // At least the 6-byte header is needed: the reserved word, the type, and the image count at
    // offset 4.
    if (count < 6) return false;
    // A file that starts with "MZ" is an executable, not an icon, and is refused.
    if (bytes[0] == 'M' && bytes[1] == 'Z') return false;
    const std::uint16_t n = Get16(bytes + 4, false);
    // Every 16-byte directory entry must fit in the file. For example, 3 images need 6 + 48 = 54
    // bytes.
    if (6 + 16 * std::int64_t{n} > count) return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint8_t* entry = bytes + 6 + 16 * std::size_t{i};
        // Each image's offset (at 12) plus its size (at 8) is added in 64 bits, so a sum that
        // would wrap in 32 bits cannot slip past the bound. The copy loop in ChangeExeIcon depends
        // on every image lying inside the file.
        const std::uint64_t end = std::uint64_t{Get32(entry + 12, false)} + Get32(entry + 8, false);
        if (end > 0xFFFFFFFFu || end > static_cast<std::uint64_t>(count)) return false;
    }
    return true;
}

std::uint16_t TExeUtils::GetResourceLanguage(const os::TResourceModule& module, const TResourceId& type,
                                             const TResourceId& name) {
    std::uint16_t language = 0;
    // The callback returns false, so enumeration stops at the first language reported. If none is
    // reported, 0 is returned.
    module.EnumLanguages(type, name, [&](std::uint16_t first) {
        language = first;
        return false;
    });
    return language;
}

void TExeUtils::ChangeExeIcon(const TString& exePath, const TString& icoPath) {
    if (!os::IsNtFamily()) IconError(u"Only supported on Windows NT and above");

    TBytes icon;
    {
        os::TFileStream file(icoPath, os::TFileMode::OpenRead);
        const std::int64_t size = file.Size();
        // The size is checked before allocating, so an oversized file is never read into memory.
        if (size > MaxIconFileSize) IconError(u"Icon file is too large");
        icon.resize(static_cast<std::size_t>(size));
        file.ReadBuffer(icon.data(), size);
    }
    if (!IsValidIconFile(icon.data(), static_cast<std::int64_t>(icon.size()))) IconError(u"Icon file is invalid");
    // The check above guarantees at least 6 bytes, so the count at offset 4 is present.
    const std::uint16_t imageCount = Get16(icon.data() + 4, false);

    // Declared before the module so that a failure unloads the data file and
    // then abandons the update, leaving the executable as it was.
    std::optional<os::TResourceUpdate> update;
    ResourceCall(u"BeginUpdateResource failed (1)", [&] { update.emplace(exePath); });
    {
        const TResourceId groupType(RtGroupIcon), iconType(RtIcon), mainIcon(u"MAINICON");
        std::optional<os::TResourceModule> module;
        ResourceCall(u"LoadLibraryEx failed (1)", [&] { module.emplace(exePath); });
        const auto found = ResourceCall(u"FindResource failed (1)", [&] { return module->Find(groupType, mainIcon); });
        const auto loaded = ResourceCall(u"LoadResource failed (1)", [&] { return module->Load(found); });
        const std::uint8_t* oldGroup = ResourceCall(u"LockResource failed (1)", [&] { return module->Lock(loaded); });

        // Only the entries the resource really holds are read: a group whose
        // count claims more would otherwise be read past its end.
        const std::uint32_t oldSize = module->SizeOf(found);
        // These defaults apply when the old group is shorter than its 6-byte header. In that case
        // no old images are deleted, and the new group gets reserved 0 and type 1.
        std::uint16_t reserved = 0, groupKind = 1;
        std::vector<std::uint16_t> oldIds;
        if (oldSize >= 6) {
            reserved = Get16(oldGroup, false);
            groupKind = Get16(oldGroup + 2, false);
            // Old group entries are 14 bytes, with the icon id at offset 12. For example, a
            // 48-byte resource holds (48 - 6) / 14 = 3 entries even if its count says 5.
            const std::uint32_t oldCount = std::min<std::uint32_t>(Get16(oldGroup + 4, false), (oldSize - 6) / 14);
            for (std::uint32_t i = 0; i < oldCount; ++i) oldIds.push_back(Get16(oldGroup + 6 + 14 * i + 12, false));
        }

        // Passing no data deletes the resource. Each deletion uses the language the existing
        // resource is stored under, so it targets that exact entry.
        ResourceCall(u"UpdateResource failed (1)", [&] {
            update->Update(groupType, mainIcon, GetResourceLanguage(*module, groupType, mainIcon), nullptr);
        });
        for (const std::uint16_t id : oldIds)
            ResourceCall(u"UpdateResource failed (2)", [&] {
                update->Update(iconType, id, GetResourceLanguage(*module, iconType, id), nullptr);
            });

        // Each entry of the new group copies the first 12 bytes of the file's 16-byte entry. The
        // 4-byte file offset is replaced by a 2-byte resource id numbered from 1, which is why a
        // group entry is 14 bytes.
        TBytes group(6 + 14 * std::size_t{imageCount}, 0);
        group[0] = static_cast<std::uint8_t>(reserved);
        group[1] = static_cast<std::uint8_t>(reserved >> 8);
        group[2] = static_cast<std::uint8_t>(groupKind);
        group[3] = static_cast<std::uint8_t>(groupKind >> 8);
        group[4] = static_cast<std::uint8_t>(imageCount);
        group[5] = static_cast<std::uint8_t>(imageCount >> 8);
        for (std::uint16_t i = 0; i < imageCount; ++i) {
            const std::uint8_t* entry = icon.data() + 6 + 16 * std::size_t{i};
            std::uint8_t* target = group.data() + 6 + 14 * std::size_t{i};
            std::memcpy(target, entry, 12);
            const std::uint16_t id = static_cast<std::uint16_t>(i + 1);
            target[12] = static_cast<std::uint8_t>(id);
            target[13] = static_cast<std::uint8_t>(id >> 8);

            const std::uint32_t size = Get32(entry + 8, false);
            const std::uint32_t offset = Get32(entry + 12, false);
            // Takes the bytes from offset to offset + size of the loaded file, a range that
            // IsValidIconFile has already checked.
            const TBytes image(icon.begin() + offset, icon.begin() + offset + size);
            ResourceCall(u"UpdateResource failed (3)", [&] { update->Update(iconType, id, EnglishUnitedStates, &image); });
        }
        // The group is written after its images, under EnglishUnitedStates rather than the
        // language of the group it replaces.
        ResourceCall(u"UpdateResource failed (4)", [&] { update->Update(groupType, mainIcon, EnglishUnitedStates, &group); });
    }
    // The module block has already closed, so the executable is no longer loaded as a data file
    // when the update is committed.
    ResourceCall(u"EndUpdateResource failed", [&] { update->Commit(); });
}

TImageFormat TExeUtils::DetectFormat(TStream& image) {
    std::uint8_t magic[4] = {};
    if (!ReadAt(image, 0, magic, 4)) return TImageFormat::Unknown;
    // Only the first two bytes are compared here; PeImageEnd checks the PE signature itself.
    if (magic[0] == 'M' && magic[1] == 'Z') return TImageFormat::PE;
    if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return TImageFormat::ELF;
    return TImageFormat::Unknown;
}

std::int64_t TExeUtils::QueryImageEnd(TStream& image) {
    switch (DetectFormat(image)) {
        case TImageFormat::PE: return PeImageEnd(image);
        case TImageFormat::ELF: return ElfImageEnd(image);
        // BadImage never returns, so no value is needed after the switch.
        default: BadImage(u"neither a PE nor an ELF file");
    }
}

std::int64_t TExeUtils::QueryImageEnd(const TString& exePath) {
    os::TFileStream image(exePath, os::TFileMode::OpenRead);
    return QueryImageEnd(image);
}

std::int64_t TExeUtils::QueryFileSize(const TString& path) { return os::FindFirstSize(path); }

std::int64_t TExeUtils::QueryOwnFileSize() { return QueryFileSize(os::GetModuleFileName()); }

std::int64_t TExeUtils::QueryImageEnd() { return QueryImageEnd(os::GetModuleFileName()); }

void TExeUtils::ExtractZipFromExe(const TString& zipPath) {
    const TString self = os::GetModuleFileName();
    // The archive is whatever lies after the image end. For example, a 1,200,000-byte file whose
    // image ends at 1,000,000 yields a 200,000-byte archive. A length of zero means nothing was
    // appended, and start-up ends after the message.
    const std::int64_t length = QueryFileSize(self) - QueryImageEnd(self);
    if (length == 0) {
        os::ShowMessageBox(u"This is not a valid Windows application", u"Error", os::TMessageIcon::Error);
        throw EAbortStartup(0);
    }
    // The copy gets a fresh temporary name; creating it exclusively means a
    // file or link planted under that name is never written through.
    auto target = os::CreateExclusive(zipPath);
    os::TFileStream source(self, os::TFileMode::OpenRead);
    if (length < 0) return;  // shorter than its image: the empty copy fails to open later
    // The image end is read again from the open stream, and copying runs from there for the length
    // computed above.
    source.SetPosition(QueryImageEnd(source));
    CopyChunks(*this, source, *target, length);
}

void TExeUtils::ExtractZipFromFile(const TString& exePath, const TString& zipPath) {
    os::TFileStream source(exePath, os::TFileMode::OpenRead);
    const std::int64_t imageEnd = QueryImageEnd(source);
    const std::int64_t length = source.Size() - imageEnd;
    // Unlike ExtractZipFromExe, no message is shown, and a negative length is also refused, before
    // the target file is created.
    if (length <= 0)
        throw EZipError(FormatText(u"\"%s\" carries no application archive", {exePath}));
    auto target = os::CreateExclusive(zipPath);
    source.SetPosition(imageEnd);
    CopyChunks(*this, source, *target, length);
}

void TExeUtils::AppendZipToExe(const TString& zipPath, const TString& exePath) {
    os::TFileStream zipFile(zipPath, os::TFileMode::OpenRead);
    os::TFileStream exeFile(exePath, os::TFileMode::OpenWrite);
    // Writing starts at the current file size, after anything already appended, so the image end
    // is not consulted and the new archive becomes the file's tail.
    exeFile.SetPosition(QueryFileSize(exePath));
    const std::int64_t length = QueryFileSize(zipPath);
    CopyChunks(*this, zipFile, exeFile, length);
}

}  // namespace vt
