/*
 * Reads a PE image's headers and resource tree into a flat list of resources, lets callers query,
 * replace, add and remove entries, and writes a new image with a rebuilt tree. The constructor
 * runs ParseHeaders before ParseResources, because the resource walk needs the data directory and
 * section table that the first one records; any structural problem throws EPeFormat. Build lays
 * out a fresh tree with BuildTree at an RVA it chooses. That is either over the existing resource
 * section when it is the last section, or in a new section after all others. Build then fixes the
 * header sizes and the checksum. TResourceId's equality and ordering govern both lookups and the
 * order of the written tree.
 */
#include "core/package/PeResources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace vt {

namespace {

// Little-endian readers without bounds checks; each caller first confirms that the bytes lie
// inside FFile.
std::uint16_t Get16(const TBytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

std::uint32_t Get32(const TBytes& b, std::size_t at) {
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
           (std::uint32_t{b[at + 3]} << 24);
}

// Little-endian writers; the buffer must already be large enough.
void Put16(TBytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bad reports input that cannot be parsed; CannotWrite reports a parsed image for which Build has
// no layout. Both throw EPeFormat.
[[noreturn]] void Bad(const std::string& why) { throw EPeFormat(Utf8ToUtf16("not a usable PE image: " + why)); }
[[noreturn]] void CannotWrite(const std::string& why) {
    throw EPeFormat(Utf8ToUtf16("the image cannot take a new resource tree: " + why));
}

// Rounds up to a multiple of alignment, e.g. AlignUp(1000, 512) is 1024, while AlignUp(1024, 512)
// stays 1024. Alignment must be non-zero, which ParseHeaders enforces for the header values.
std::uint64_t AlignUp(std::uint64_t v, std::uint32_t alignment) { return (v + alignment - 1) / alignment * alignment; }

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Header offsets that PE32 and PE32+ optional headers share.
constexpr std::size_t OptSizeOfInitializedData = 8;
constexpr std::size_t OptSectionAlignment = 32;
constexpr std::size_t OptFileAlignment = 36;
constexpr std::size_t OptSizeOfImage = 56;
constexpr std::size_t OptSizeOfHeaders = 60;
constexpr std::size_t OptCheckSum = 64;
constexpr std::uint32_t DirResource = 2;
constexpr std::uint32_t DirSecurity = 4;
constexpr std::size_t SectionHeaderSize = 40;
// Far more than any real program carries; bounds what a hostile tree whose
// directories share subtrees can make the parser copy.
constexpr std::size_t MaxResources = 65536;

}  // namespace

TResourceId::TResourceId(TString name) : FIsName(true), FName(std::move(name)) {}

// Only names change: "icon" becomes "ICON", and numeric identifiers pass through.
TResourceId TResourceId::Upper() const {
    TResourceId id = *this;
    for (auto& c : id.FName) c = AsciiUpper(c);
    return id;
}

bool TResourceId::operator==(const TResourceId& other) const {
    if (FIsName != other.FIsName) return false;
    // Names compare with ASCII case folding, so "Icon" equals "ICON"; a name never equals a
    // numeric identifier.
    return FIsName ? SameTextAscii(FName, other.FName) : FId == other.FId;
}

bool TResourceId::operator<(const TResourceId& other) const {
    // Named identifiers sort before numeric ones, names by ASCII case-folded characters and
    // numbers ascending; BuildTree relies on this order to list each directory's named entries
    // first.
    if (FIsName != other.FIsName) return FIsName;
    if (!FIsName) return FId < other.FId;
    return std::lexicographical_compare(FName.begin(), FName.end(), other.FName.begin(), other.FName.end(),
                                        [](char16_t a, char16_t b) { return AsciiUpper(a) < AsciiUpper(b); });
}

// Numeric identifiers print as "#" followed by the number, e.g. 3 gives "#3".
TString TResourceId::Text() const { return FIsName ? FName : u"#" + Utf8ToUtf16(std::to_string(FId)); }

TPeImage::TPeImage(TBytes file) : FFile(std::move(file)) {
    ParseHeaders();
    ParseResources();
}

void TPeImage::ParseHeaders() {
    // The DOS header must be at least 64 bytes so that the PE header offset at 0x3C can be read.
    if (FFile.size() < 64 || FFile[0] != 'M' || FFile[1] != 'Z') Bad("no DOS header");
    const std::uint32_t pe = Get32(FFile, 0x3C);
    // 24 bytes cover the 4-byte signature and the 20-byte file header, from which the section
    // count (offset 2) and the optional-header size (offset 16) are read.
    if (std::uint64_t{pe} + 24 > FFile.size() || std::memcmp(&FFile[pe], "PE\0\0", 4) != 0) Bad("no PE signature");
    const std::uint16_t sectionCount = Get16(FFile, pe + 4 + 2);
    FOptionalSize = Get16(FFile, pe + 4 + 16);
    FOptionalOffset = pe + 24;
    // Requiring at least OptCheckSum + 4 bytes makes every fixed header field used here, up to the
    // checksum, readable.
    if (FOptionalOffset + FOptionalSize > FFile.size() || FOptionalSize < OptCheckSum + 4) Bad("truncated optional header");
    const std::uint16_t magic = Get16(FFile, FOptionalOffset);
    if (magic != 0x10B && magic != 0x20B) Bad("unknown optional header kind");
    FPe32Plus = magic == 0x20B;
    // The data-directory count sits at 92 in PE32 and at 108 in PE32+, with the directories right
    // after it.
    const std::size_t countField = FPe32Plus ? 108 : 92;
    FDirectoryOffset = FOptionalOffset + countField + 4;
    if (countField + 4 > FOptionalSize) Bad("truncated optional header");
    // The count is clamped to the directories the optional header can hold; a 224-byte PE32 header
    // holds (224 - 96) / 8 = 16.
    const std::uint32_t room = static_cast<std::uint32_t>((FOptionalSize - countField - 4) / 8);
    FDirectoryCount = std::min(Get32(FFile, FOptionalOffset + countField), room);
    FSectionAlignment = Get32(FFile, FOptionalOffset + OptSectionAlignment);
    FFileAlignment = Get32(FFile, FOptionalOffset + OptFileAlignment);
    // Both alignments must be powers of two, because AlignUp divides by them and Build aligns the
    // new section to them.
    if (!IsPowerOfTwo(FSectionAlignment) || !IsPowerOfTwo(FFileAlignment)) Bad("bad alignment values");

    FSectionTableOffset = FOptionalOffset + FOptionalSize;
    // Section headers start right after the optional header, 40 bytes each.
    if (FSectionTableOffset + std::size_t{sectionCount} * SectionHeaderSize > FFile.size()) Bad("truncated section table");
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t h = FSectionTableOffset + i * SectionHeaderSize;
        // Records each header's offset and the values at 8, 12, 16 and 20: virtual size, virtual
        // address, raw size and raw offset.
        FSections.push_back({h, Get32(FFile, h + 8), Get32(FFile, h + 12), Get32(FFile, h + 16), Get32(FFile, h + 20)});
    }
}

// Returns the file offset inside the first section whose raw data wholly contains size bytes at
// rva. For example, a section at 0x3000 with 0x800 raw bytes at 0x1200 maps rva 0x3010 to 0x1210.
// Sections without raw data are skipped, and a range found in none throws.
std::size_t TPeImage::RvaToOffset(std::uint32_t rva, std::uint32_t size) const {
    for (const auto& s : FSections) {
        if (rva < s.VirtualAddress || s.RawSize == 0) continue;
        const std::uint64_t within = rva - s.VirtualAddress;
        if (within + size > s.RawSize) continue;
        const std::uint64_t offset = std::uint64_t{s.RawOffset} + within;
        if (offset + size > FFile.size()) Bad("section data past the end of the file");
        return static_cast<std::size_t>(offset);
    }
    Bad("resource data outside the sections' file data");
}

void TPeImage::ParseResources() {
    // An image with no resource directory slot, or an empty one, has no resources, and
    // FHasResourceTree stays false.
    if (FDirectoryCount <= DirResource) return;
    const std::uint32_t rva = Get32(FFile, FDirectoryOffset + DirResource * 8);
    const std::uint32_t size = Get32(FFile, FDirectoryOffset + DirResource * 8 + 4);
    if (rva == 0 || size == 0) return;
    FHasResourceTree = true;
    // 16 bytes is the root directory header, the least a tree needs.
    const std::size_t base = RvaToOffset(rva, 16);
    // Offsets inside the tree count from its start and may reach anywhere in
    // the section that holds it.
    std::size_t limit = FFile.size();
    for (const auto& s : FSections)
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.RawSize) limit = std::min<std::size_t>(limit, std::size_t{s.RawOffset} + s.RawSize);

    // Every read inside the tree goes through need, measured from base and checked against limit.
    auto need = [&](std::uint64_t offset, std::uint64_t len) {
        if (base + offset + len > limit) Bad("resource tree runs past its section");
    };
    // A clear top bit means a numeric identifier, which must fit in 16 bits; a set top bit gives
    // the offset of a length-prefixed UTF-16 name.
    auto readId = [&](std::uint32_t field) -> TResourceId {
        if ((field & 0x80000000u) == 0) {
            if (field > 0xFFFF) Bad("resource identifier out of range");
            return TResourceId(static_cast<std::uint16_t>(field));
        }
        const std::uint32_t at = field & 0x7FFFFFFFu;
        need(at, 2);
        const std::uint16_t length = Get16(FFile, base + at);
        need(at + 2, std::uint64_t{length} * 2);
        TString name(length, u'\0');
        for (std::uint16_t i = 0; i < length; ++i) name[i] = static_cast<char16_t>(Get16(FFile, base + at + 2 + 2 * i));
        return TResourceId(std::move(name));
    };
    // Entries of one directory level: (identifier field, target field).
    auto entries = [&](std::uint32_t dirOffset) {
        need(dirOffset, 16);
        // Named entries are counted at +12 and numeric ones at +14; they are summed because all
        // entries follow one after the other.
        const std::size_t count = std::size_t{Get16(FFile, base + dirOffset + 12)} + Get16(FFile, base + dirOffset + 14);
        need(dirOffset + 16, count * 8);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = base + dirOffset + 16 + i * 8;
            list.emplace_back(Get32(FFile, e), Get32(FFile, e + 4));
        }
        return list;
    };
    // At the type and name levels the target must point to another directory, marked by the top
    // bit.
    auto subdirectory = [&](std::uint32_t target) {
        if ((target & 0x80000000u) == 0) Bad("malformed resource tree");
        return target & 0x7FFFFFFFu;
    };

    for (const auto& [typeField, typeTarget] : entries(0)) {
        const TResourceId type = readId(typeField);
        for (const auto& [nameField, nameTarget] : entries(subdirectory(typeTarget))) {
            const TResourceId name = readId(nameField);
            for (const auto& [langField, dataTarget] : entries(subdirectory(nameTarget))) {
                // The third level holds languages: each must be a 16-bit identifier whose target
                // is a 16-byte data entry holding RVA, size and code page.
                if ((langField & 0x80000000u) != 0 || langField > 0xFFFF) Bad("malformed resource language");
                if ((dataTarget & 0x80000000u) != 0) Bad("malformed resource tree");
                need(dataTarget, 16);
                const std::uint32_t dataRva = Get32(FFile, base + dataTarget);
                const std::uint32_t dataSize = Get32(FFile, base + dataTarget + 4);
                const std::size_t at = RvaToOffset(dataRva, dataSize);
                // The count is checked before each copy, so directories that share subtrees cannot
                // multiply copies without bound.
                if (FResources.size() >= MaxResources) Bad("too many resources");
                // The data is copied out, so later edits to FResources never touch FFile.
                TPeResource r{type, name, static_cast<std::uint16_t>(langField), Get32(FFile, base + dataTarget + 8),
                              TBytes(FFile.begin() + static_cast<std::ptrdiff_t>(at),
                                     FFile.begin() + static_cast<std::ptrdiff_t>(at + dataSize))};
                FResources.push_back(std::move(r));
            }
        }
    }
}

bool TPeImage::HasType(const TResourceId& type) const {
    return std::any_of(FResources.begin(), FResources.end(), [&](const TPeResource& r) { return r.Type == type; });
}

// The list is sorted ascending, so the two-argument Find returns the resource with the lowest
// language number.
std::vector<std::uint16_t> TPeImage::Languages(const TResourceId& type, const TResourceId& name) const {
    std::vector<std::uint16_t> result;
    for (const auto& r : FResources)
        if (r.Type == type && r.Name == name) result.push_back(r.Language);
    std::sort(result.begin(), result.end());
    return result;
}

const TPeResource* TPeImage::Find(const TResourceId& type, const TResourceId& name) const {
    const auto languages = Languages(type, name);
    return languages.empty() ? nullptr : Find(type, name, languages.front());
}

const TPeResource* TPeImage::Find(const TResourceId& type, const TResourceId& name, std::uint16_t language) const {
    for (const auto& r : FResources)
        if (r.Type == type && r.Name == name && r.Language == language) return &r;
    return nullptr;
}

// Removes the first entry that matches all three keys and reports whether one existed.
bool TPeImage::Remove(const TResourceId& type, const TResourceId& name, std::uint16_t language) {
    const auto it = std::find_if(FResources.begin(), FResources.end(), [&](const TPeResource& r) {
        return r.Type == type && r.Name == name && r.Language == language;
    });
    if (it == FResources.end()) return false;
    FResources.erase(it);
    return true;
}

// An existing match keeps its identifiers and code page and only takes the new data; a new entry
// gets upper-cased names and code page 0.
void TPeImage::Put(const TResourceId& type, const TResourceId& name, std::uint16_t language, TBytes data) {
    for (auto& r : FResources) {
        if (r.Type == type && r.Name == name && r.Language == language) {
            r.Data = std::move(data);
            return;
        }
    }
    FResources.push_back({type.Upper(), name.Upper(), language, 0, std::move(data)});
}

// The tree as the loader searches it: three levels of directories, each with
// its named entries first, sorted, then its identifiers ascending. Layout:
// every directory (breadth first), the data entries, the name strings, then
// the data, each resource's data aligned to 8 bytes.
TBytes TPeImage::BuildTree(std::uint32_t baseRva) const {
    using TLanguages = std::map<std::uint16_t, const TPeResource*>;
    using TNames = std::map<TResourceId, TLanguages>;
    // Nested ordered maps group resources by type, then name, then language, each in TResourceId
    // order, which is the order written below.
    std::map<TResourceId, TNames> tree;
    for (const auto& r : FResources) tree[r.Type][r.Name].emplace(r.Language, &r);

    auto dirSize = [](std::size_t count) { return 16 + 8 * count; };
    // All offsets are assigned before any byte is written. With a single resource: root 0–24, name
    // directory 24–48, language directory 48–72, one data entry 72–88, no strings, data at 88.
    std::size_t offset = dirSize(tree.size());
    // Offsets are keyed by the address of each node in tree, which stays put because tree is not
    // changed after it is filled.
    std::map<const TNames*, std::size_t> nameDirs;
    for (const auto& [type, names] : tree) {
        nameDirs[&names] = offset;
        offset += dirSize(names.size());
    }
    std::map<const TLanguages*, std::size_t> languageDirs;
    std::size_t leafCount = 0;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            languageDirs[&languages] = offset;
            offset += dirSize(languages.size());
            leafCount += languages.size();
        }
    const std::size_t leavesStart = offset;
    offset += 16 * leafCount;
    std::map<const TResourceId*, std::size_t> strings;
    for (const auto& [type, names] : tree) {
        // Strings are keyed by node address, so a name used under two types is written twice.
        if (type.IsName()) strings[&type] = 0;
        for (const auto& [name, languages] : names)
            if (name.IsName()) strings[&name] = 0;
    }
    for (auto& [id, at] : strings) {
        at = offset;
        offset += 2 + 2 * id->Name().size();
    }
    // Data starts on an 8-byte boundary after the string block.
    offset = AlignUp(offset, 8);
    // The data in directory order, as resource compilers lay it out: a reader
    // that stops at the first data reaching the end of the tree (objdump
    // does) has then seen every entry.
    std::map<const TPeResource*, std::size_t> dataAt;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, resource] : languages) {
                dataAt[resource] = offset;
                offset = AlignUp(offset + resource->Data.size(), 8);
            }
    // Offsets must fit in 31 bits, because directory targets use the top bit as the subdirectory
    // flag.
    if (offset > 0x7FFFFFFF) CannotWrite("the resource tree is too large");

    TBytes out(offset, 0);
    auto writeDir = [&](std::size_t at, std::size_t named, std::size_t total) {
        Put16(out, at + 12, static_cast<std::uint16_t>(named));
        Put16(out, at + 14, static_cast<std::uint16_t>(total - named));
    };
    // Name entries carry the top bit plus the string offset; numeric ones carry the plain
    // identifier.
    auto idField = [&](const TResourceId& id) {
        return id.IsName() ? 0x80000000u | static_cast<std::uint32_t>(strings.at(&id)) : std::uint32_t{id.Id()};
    };
    auto countNamed = [](const auto& m) {
        return static_cast<std::size_t>(std::count_if(m.begin(), m.end(), [](const auto& kv) { return kv.first.IsName(); }));
    };

    writeDir(0, countNamed(tree), tree.size());
    std::size_t entry = 16;
    std::size_t leaf = leavesStart;
    for (const auto& [type, names] : tree) {
        Put32(out, entry, idField(type));
        Put32(out, entry + 4, 0x80000000u | static_cast<std::uint32_t>(nameDirs.at(&names)));
        entry += 8;
        const std::size_t nameDir = nameDirs.at(&names);
        writeDir(nameDir, countNamed(names), names.size());
        std::size_t nameEntry = nameDir + 16;
        for (const auto& [name, languages] : names) {
            const std::size_t languageDir = languageDirs.at(&languages);
            Put32(out, nameEntry, idField(name));
            Put32(out, nameEntry + 4, 0x80000000u | static_cast<std::uint32_t>(languageDir));
            nameEntry += 8;
            // The language level never has named entries.
            writeDir(languageDir, 0, languages.size());
            std::size_t languageEntry = languageDir + 16;
            for (const auto& [language, resource] : languages) {
                Put32(out, languageEntry, language);
                // A leaf target has the top bit clear, which marks a data entry rather than a
                // directory.
                Put32(out, languageEntry + 4, static_cast<std::uint32_t>(leaf));
                languageEntry += 8;
                // Data entries hold RVAs, not tree offsets, which is why baseRva must be the
                // address the tree will occupy.
                Put32(out, leaf, baseRva + static_cast<std::uint32_t>(dataAt.at(resource)));
                Put32(out, leaf + 4, static_cast<std::uint32_t>(resource->Data.size()));
                Put32(out, leaf + 8, resource->CodePage);
                leaf += 16;
            }
        }
    }
    for (const auto& [id, at] : strings) {
        Put16(out, at, static_cast<std::uint16_t>(id->Name().size()));
        for (std::size_t i = 0; i < id->Name().size(); ++i) Put16(out, at + 2 + 2 * i, id->Name()[i]);
    }
    // Empty data takes no bytes, and the copy is skipped for it.
    for (const auto& [resource, at] : dataAt)
        if (!resource->Data.empty()) std::memcpy(&out[at], resource->Data.data(), resource->Data.size());
    return out;
}

TBytes TPeImage::Build() const {
    // Without a resource directory slot there is no header field that could point at a new tree.
    if (FDirectoryCount <= DirResource) CannotWrite("it has no resource data directory");
    // A non-zero security directory size means a certificate table follows the sections, and such
    // images are refused.
    if (FDirectoryCount > DirSecurity && Get32(FFile, FDirectoryOffset + DirSecurity * 8 + 4) != 0)
        CannotWrite("it is signed (a certificate table follows its sections)");
    std::uint64_t imageEnd = 0;
    std::uint64_t virtualEnd = 0;
    const TSection* lastByAddress = nullptr;
    for (const auto& s : FSections) {
        // imageEnd is the end of the last raw data in the file; virtualEnd is the end of the
        // highest section in memory, using the raw size when it exceeds the virtual size.
        if (s.RawSize > 0) imageEnd = std::max<std::uint64_t>(imageEnd, std::uint64_t{s.RawOffset} + s.RawSize);
        virtualEnd = std::max<std::uint64_t>(virtualEnd, std::uint64_t{s.VirtualAddress} + std::max(s.VirtualSize, s.RawSize));
        if (lastByAddress == nullptr || s.VirtualAddress > lastByAddress->VirtualAddress) lastByAddress = &s;
    }
    // Bytes after imageEnd would not be carried into the rebuilt layout, so such files are
    // refused.
    if (FFile.size() > imageEnd)
        CannotWrite("data follows its last section (an appended archive, a symbol table or an overlay)");

    const std::uint32_t oldRva = Get32(FFile, FDirectoryOffset + DirResource * 8);
    const TSection* resourceSection = nullptr;
    // The last section whose virtual range contains the old tree's RVA is taken as its holder.
    if (FHasResourceTree)
        for (const auto& s : FSections)
            if (oldRva >= s.VirtualAddress && oldRva - s.VirtualAddress < std::max(s.VirtualSize, s.RawSize)) resourceSection = &s;

    // The resource section can be rewritten where it is when nothing follows
    // it, in memory or in the file, and nothing but the tree lives in it.
    bool inPlace = resourceSection != nullptr && resourceSection == lastByAddress && resourceSection->RawSize > 0 &&
                   std::uint64_t{resourceSection->RawOffset} + resourceSection->RawSize == imageEnd;
    if (inPlace) {
        // Any other directory at or above the resource section's address could lie in it or after
        // it and would no longer match its bytes, so a new section is used instead. The security
        // entry's size was already required to be zero.
        for (std::uint32_t i = 0; i < FDirectoryCount; ++i) {
            if (i == DirResource || i == DirSecurity) continue;
            const std::uint32_t rva = Get32(FFile, FDirectoryOffset + i * 8);
            const std::uint32_t size = Get32(FFile, FDirectoryOffset + i * 8 + 4);
            if (rva != 0 && size != 0 && rva >= resourceSection->VirtualAddress) inPlace = false;
        }
    }

    TBytes out;
    std::uint32_t treeRva = 0;
    std::size_t treeSize = 0;
    const std::uint32_t oldInitialized = Get32(FFile, FOptionalOffset + OptSizeOfInitializedData);
    // In place, the file is cut at the section's raw offset and the tree is written there, padded
    // to the file alignment. For example, a 0x250-byte tree with file alignment 0x200 takes 0x400
    // raw bytes; the section's sizes and SizeOfInitializedData change by the difference.
    if (inPlace) {
        treeRva = resourceSection->VirtualAddress;
        const TBytes tree = BuildTree(treeRva);
        treeSize = tree.size();
        const std::uint64_t rawSize = AlignUp(tree.size(), FFileAlignment);
        out.assign(FFile.begin(), FFile.begin() + resourceSection->RawOffset);
        out.insert(out.end(), tree.begin(), tree.end());
        out.resize(resourceSection->RawOffset + rawSize, 0);
        const std::size_t h = resourceSection->HeaderOffset;
        Put32(out, h + 8, static_cast<std::uint32_t>(tree.size()));
        Put32(out, h + 16, static_cast<std::uint32_t>(rawSize));
        Put32(out, FOptionalOffset + OptSizeOfInitializedData,
              oldInitialized - resourceSection->RawSize + static_cast<std::uint32_t>(rawSize));
    } else {
        // The new header goes right after the existing table, so it must end before the first
        // section's raw data, and its 40 bytes must all be zero.
        const std::size_t newHeader = FSectionTableOffset + FSections.size() * SectionHeaderSize;
        std::uint64_t firstRaw = FFile.size();
        for (const auto& s : FSections)
            if (s.RawSize > 0) firstRaw = std::min<std::uint64_t>(firstRaw, s.RawOffset);
        if (newHeader + SectionHeaderSize > firstRaw)
            CannotWrite("there is no room for another section header before the first section's data");
        for (std::size_t i = newHeader; i < newHeader + SectionHeaderSize; ++i)
            if (FFile[i] != 0) CannotWrite("the space after the section table is in use");
        const std::uint32_t headersSize = Get32(FFile, FOptionalOffset + OptSizeOfHeaders);
        // SizeOfHeaders may grow to cover the new header, but only while it stays before the first
        // section's data.
        const std::uint64_t neededHeaders = AlignUp(newHeader + SectionHeaderSize, FFileAlignment);
        if (neededHeaders > headersSize && neededHeaders > firstRaw)
            CannotWrite("there is no room for another section header before the first section's data");

        // The new section starts at the first section-aligned address past every existing section,
        // e.g. virtualEnd 0x5123 with alignment 0x1000 gives 0x6000. Its raw data starts at
        // imageEnd rounded up to the file alignment.
        treeRva = static_cast<std::uint32_t>(AlignUp(virtualEnd, FSectionAlignment));
        const TBytes tree = BuildTree(treeRva);
        treeSize = tree.size();
        const std::uint64_t rawOffset = AlignUp(imageEnd, FFileAlignment);
        const std::uint64_t rawSize = AlignUp(tree.size(), FFileAlignment);
        if (rawOffset + rawSize > 0xFFFFFFFFu || treeRva + AlignUp(tree.size(), FSectionAlignment) > 0xFFFFFFFFu)
            CannotWrite("the image would grow past 4 GiB");
        // The old tree's bytes remain in the file; only the directory entry moves to the new one.
        out = FFile;
        out.resize(rawOffset, 0);
        out.insert(out.end(), tree.begin(), tree.end());
        out.resize(rawOffset + rawSize, 0);
        std::memcpy(&out[newHeader], ".rsrc\0\0\0", 8);
        // Tools that find the resources by section name (objdump among them)
        // must meet the new tree, not the old one, which keeps its bytes.
        if (resourceSection != nullptr && std::memcmp(&out[resourceSection->HeaderOffset], ".rsrc\0\0\0", 8) == 0)
            std::memcpy(&out[resourceSection->HeaderOffset], ".oldrsrc", 8);
        Put32(out, newHeader + 8, static_cast<std::uint32_t>(tree.size()));
        Put32(out, newHeader + 12, treeRva);
        Put32(out, newHeader + 16, static_cast<std::uint32_t>(rawSize));
        Put32(out, newHeader + 20, static_cast<std::uint32_t>(rawOffset));
        Put32(out, newHeader + 36, 0x40000040u);  // initialised data, readable
        // The file header is the 20 bytes before the optional header; its field at +2 is the
        // section count.
        const std::size_t fileHeader = FOptionalOffset - 20;
        Put16(out, fileHeader + 2, static_cast<std::uint16_t>(FSections.size() + 1));
        if (neededHeaders > headersSize) Put32(out, FOptionalOffset + OptSizeOfHeaders, static_cast<std::uint32_t>(neededHeaders));
        Put32(out, FOptionalOffset + OptSizeOfInitializedData, oldInitialized + static_cast<std::uint32_t>(rawSize));
    }
    Put32(out, FDirectoryOffset + DirResource * 8, treeRva);
    Put32(out, FDirectoryOffset + DirResource * 8 + 4, static_cast<std::uint32_t>(treeSize));
    // In both layouts the tree ends the highest section, so its aligned end becomes the new
    // SizeOfImage.
    Put32(out, FOptionalOffset + OptSizeOfImage, static_cast<std::uint32_t>(AlignUp(std::uint64_t{treeRva} + treeSize, FSectionAlignment)));
    // The checksum comes last, over the final bytes, with its own field read as zero.
    Put32(out, FOptionalOffset + OptCheckSum, Checksum(out, FOptionalOffset + OptCheckSum));
    return out;
}

// Adds the file as little-endian 16-bit words, folding carries back into the low 16 bits at each
// step. An odd last byte is padded with zero, and the four checksum bytes count as zero. The file
// length is added at the end. For example, bytes 01 02 03 give 0x0201 + 0x0003 = 0x0204, and
// adding the length 3 makes 0x0207.
std::uint32_t TPeImage::Checksum(const TBytes& file, std::size_t checksumOffset) {
    auto byteAt = [&](std::size_t i) -> std::uint32_t {
        if (i >= file.size() || (i >= checksumOffset && i < checksumOffset + 4)) return 0;
        return file[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) {
        sum += byteAt(i) | (byteAt(i + 1) << 8);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace vt
