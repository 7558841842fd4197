// The icon change of packaged executables: the icon-file check, the change
// itself through each platform's resource service (Windows API; the PE editor
// on Linux), and the PE editor on its own.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/package/ExeUtils.h"
#include "core/package/PeResources.h"
#include "os/File.h"
#include "os/System.h"

namespace vt::test {
// Outside the unnamed namespace: a parameterised test's class carries it.
struct TPeShape {
    // Selects the PE32+ optional header (0xF0 bytes) instead of the PE32 one (0xE0 bytes).
    bool Pe32Plus = true;
    // Leaves out the .data section, so .rsrc is the last section in the file.
    bool ResourcesLast = false;
    // Moves the PE header from 0x40 to 0x80, which uses up the free space after the section table.
    bool NoHeaderRoom = false;
};
}  // namespace vt::test

using namespace vt;
using namespace vt::test;

namespace {

// One resource as the tests compare them: type, name, language and its bytes.
struct TRes {
    TResourceId Type;
    TResourceId Name;
    std::uint16_t Language;
    TBytes Data;
};

// Two resources are equal only if all four fields match, data included, so a test failure shows
// any byte change.
bool operator==(const TRes& a, const TRes& b) {
    return a.Type == b.Type && a.Name == b.Name && a.Language == b.Language && a.Data == b.Data;
}

std::ostream& operator<<(std::ostream& os, const TRes& r) {
    return os << Utf16ToUtf8(r.Type.Text()) << "/" << Utf16ToUtf8(r.Name.Text()) << "/" << r.Language << " ("
              << r.Data.size() << " bytes)";
}

// Orders by type, then name, then language, so lists read back in enumeration order or file order
// compare equal to the expected lists.
void Sort(std::vector<TRes>& list) {
    std::sort(list.begin(), list.end(), [](const TRes& a, const TRes& b) {
        if (!(a.Type == b.Type)) return a.Type < b.Type;
        if (!(a.Name == b.Name)) return a.Name < b.Name;
        return a.Language < b.Language;
    });
}

// Writes each 16-bit word low byte first, e.g. {0x1111, 0x2222} gives 11 11 22 22.
TBytes Le16(std::initializer_list<std::uint16_t> words) {
    TBytes b;
    for (const auto w : words) {
        b.push_back(static_cast<std::uint8_t>(w));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// Little-endian writers into an existing buffer; they overwrite bytes and never grow it, so the
// offset must already be in range.
void Put16(TBytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(TBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// The top byte is widened to 32 bits before the shift by 24, so a byte of 0x80 or more does not
// shift into the sign bit of an int.
std::uint32_t Get32(const TBytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

constexpr std::uint16_t English = 0x0409;
constexpr std::uint16_t German = 0x0407;

// The resources of tests/data/icon/common.rc, as bytes.
std::vector<TRes> CommonResources() {
    // The RCDATA payload; it is not UTF-16 text, only bytes.
    TBytes keep = {'k', 'e', 'e', 'p', ' ', 'm', 'e', 0x02, 0x01};
    return {
        {RtIcon, 7, English, Le16({0x1111, 0x2222, 0x3333, 0x4444})},
        {RtIcon, 8, English, Le16({0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0xAAAA})},
        {RtIcon, 2, English, Le16({0xBBBB, 0xCCCC})},
        {RtGroupIcon, u"OTHER", English, Le16({0, 1, 1, 0x3030, 0, 1, 0x20, 4, 0, 2})},
        {10, u"KEEP", English, keep},
        {u"THEME", u"ONE", English, Le16({0xCAFE, 0xBEEF})},
    };
}

// The fixture's main icon: images 7 and 8, German.
TRes OldMainIcon() {
    // The fixture's main group is German while everything else is English, so a leftover old group
    // is told apart from the new English one.
    return {RtGroupIcon, u"MAINICON", German,
            Le16({0, 1, 2, 0x1010, 0, 1, 0x20, 8, 0, 7, 0x2020, 0, 1, 0x20, 12, 0, 8})};
}

// The fixture's resources in sorted order, with or without the old main group; both Windows
// fixture programs are expected to hold exactly this.
std::vector<TRes> FixtureResources(bool withMainIcon) {
    auto list = CommonResources();
    if (withMainIcon) list.push_back(OldMainIcon());
    Sort(list);
    return list;
}

// An icon file whose image i is images[i], the images after the directory.
TBytes MakeIcon(const std::vector<TBytes>& images) {
    const std::size_t n = images.size();
    TBytes b(6 + 16 * n, 0);
    Put16(b, 2, 1);
    Put16(b, 4, static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t e = 6 + 16 * i;
        b[e] = static_cast<std::uint8_t>(16 * (i + 1));
        b[e + 1] = static_cast<std::uint8_t>(16 * (i + 1));
        Put16(b, e + 4, 1);
        Put16(b, e + 6, 32);
        Put32(b, e + 8, static_cast<std::uint32_t>(images[i].size()));
        Put32(b, e + 12, static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), images[i].begin(), images[i].end());
    }
    return b;
}

std::vector<TBytes> ThreeImages() {
    std::vector<TBytes> images;
    for (std::size_t i = 0; i < 3; ++i) {
        // Image i is 40 + 30*i bytes long and filled with a pattern that depends on i, so no two
        // images share bytes and a swapped image fails the comparison.
        TBytes image(40 + 30 * i);
        for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>(k * 7 + i * 31 + 1);
        images.push_back(image);
    }
    return images;
}

#ifdef _WIN32
// Wine's resource update (Wine 8) accepts deletions and reports success but
// carries none of them out; Windows and the editor do.
bool DeletionsTakeEffect() {
    // True on Windows unless ntdll exports a Wine version function.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}
#else
bool DeletionsTakeEffect() { return true; }
#endif

// What a fixture holds after its icon became iconFile: the old group and its
// images gone, images 1..n and the new group English, the rest untouched.
std::vector<TRes> ExpectedAfterChange(bool oldHadMainIcon, const TBytes& iconFile,
                                      bool deletionsTakeEffect = DeletionsTakeEffect()) {
    // The expected list starts from the common resources. When deletions are ignored the old group
    // stays. When they take effect, images 7 and 8 of the old group go. Images 1..n of the icon
    // then replace any image with the same id: with three images, common image 2 is replaced and
    // ids 1 and 3 are added.
    auto list = CommonResources();
    if (oldHadMainIcon && !deletionsTakeEffect) list.push_back(OldMainIcon());
    auto drop = [&](const TResourceId& type, const TResourceId& name, std::uint16_t language) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const TRes& r) { return r.Type == type && r.Name == name && r.Language == language; }),
                   list.end());
    };
    if (oldHadMainIcon && deletionsTakeEffect) {
        drop(RtIcon, 7, English);
        drop(RtIcon, 8, English);
    }
    // The image count, read little-endian from bytes 4 and 5 of the icon file.
    const std::uint16_t n = static_cast<std::uint16_t>(iconFile[4] | (iconFile[5] << 8));
    // The group header: two zero bytes, the word 1, then the count.
    TBytes group = {0, 0, 1, 0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::size_t e = 6 + 16 * std::size_t{i};
        // Each group entry is the first 12 bytes of the icon directory entry plus a 16-bit image
        // id i+1, 14 bytes in all; three images give 6 + 3*14 = 48 bytes, the size the tests look
        // for.
        group.insert(group.end(), iconFile.begin() + e, iconFile.begin() + e + 12);
        group.push_back(static_cast<std::uint8_t>(i + 1));
        group.push_back(0);
        const std::uint32_t size = Get32(iconFile, e + 8), offset = Get32(iconFile, e + 12);
        drop(RtIcon, static_cast<std::uint16_t>(i + 1), English);
        list.push_back({RtIcon, static_cast<std::uint16_t>(i + 1), English,
                        TBytes(iconFile.begin() + offset, iconFile.begin() + offset + size)});
    }
    list.push_back({RtGroupIcon, u"MAINICON", English, group});
    Sort(list);
    return list;
}

// A resource section written here, independently of the editor and in
// another layout (each directory followed by its subdirectories).
TBytes ResourceSection(std::vector<TRes> resources, std::uint32_t baseRva) {
    Sort(resources);
    std::map<TResourceId, std::map<TResourceId, std::vector<const TRes*>>> tree;
    // Pointers refer to the by-value parameter and to map keys, both of which live until the
    // function returns.
    for (const auto& r : resources) tree[r.Type][r.Name].push_back(&r);
    TBytes out;
    auto reserve = [&](std::size_t n) {
        const std::size_t at = out.size();
        out.resize(at + n, 0);
        return at;
    };
    std::vector<std::pair<std::size_t, const TResourceId*>> nameFixups;
    std::vector<std::pair<std::size_t, const TRes*>> leafFixups;
    // A directory is a 16-byte header, whose counts of named and id entries sit at offsets 12 and
    // 14, followed by 8 bytes per entry.
    auto directory = [&](std::size_t count, std::size_t named) {
        const std::size_t at = reserve(16 + 8 * count);
        Put16(out, at + 12, static_cast<std::uint32_t>(named));
        Put16(out, at + 14, static_cast<std::uint32_t>(count - named));
        return at;
    };
    // An id is written at once; a name's string offset is not known yet, so the entry is queued
    // for patching.
    auto idField = [&](std::size_t entry, const TResourceId& id) {
        if (id.IsName())
            nameFixups.emplace_back(entry, &id);
        else
            Put32(out, entry, id.Id());
    };
    std::size_t namedTypes = 0;
    for (const auto& t : tree) namedTypes += t.first.IsName();
    const std::size_t root = directory(tree.size(), namedTypes);
    std::size_t typeEntry = root + 16;
    for (const auto& [type, names] : tree) {
        idField(typeEntry, type);
        std::size_t namedNames = 0;
        for (const auto& n : names) namedNames += n.first.IsName();
        const std::size_t nameDir = directory(names.size(), namedNames);
        // The high bit marks the entry's offset as pointing to a subdirectory rather than to a
        // leaf.
        Put32(out, typeEntry + 4, 0x80000000u | static_cast<std::uint32_t>(nameDir));
        typeEntry += 8;
        std::size_t nameEntry = nameDir + 16;
        for (const auto& [name, languages] : names) {
            idField(nameEntry, name);
            // Languages are always ids, so their directories report no named entries.
            const std::size_t languageDir = directory(languages.size(), 0);
            Put32(out, nameEntry + 4, 0x80000000u | static_cast<std::uint32_t>(languageDir));
            nameEntry += 8;
            for (std::size_t i = 0; i < languages.size(); ++i) {
                Put32(out, languageDir + 16 + 8 * i, languages[i]->Language);
                leafFixups.emplace_back(languageDir + 16 + 8 * i + 4, languages[i]);
            }
        }
    }
    for (const auto& [entry, id] : nameFixups) {
        const std::size_t at = reserve(2 + 2 * id->Name().size());
        // For a name, the high bit marks the offset as pointing to a string: a 16-bit length
        // followed by that many UTF-16 units, with no terminator.
        Put32(out, entry, 0x80000000u | static_cast<std::uint32_t>(at));
        Put16(out, at, static_cast<std::uint32_t>(id->Name().size()));
        for (std::size_t i = 0; i < id->Name().size(); ++i) Put16(out, at + 2 + 2 * i, id->Name()[i]);
    }
    for (const auto& [entry, resource] : leafFixups) {
        // Rounds the size up to a multiple of 4, e.g. 37 to 40, so each leaf and each block of
        // data starts 4-aligned.
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
        const std::size_t leaf = reserve(16);
        Put32(out, entry, static_cast<std::uint32_t>(leaf));
        out.resize((out.size() + 3) & ~std::size_t{3}, 0);
        const std::size_t data = reserve(resource->Data.size());
        if (!resource->Data.empty()) std::memcpy(&out[data], resource->Data.data(), resource->Data.size());
        Put32(out, leaf, baseRva + static_cast<std::uint32_t>(data));
        // The leaf's size field; the remaining 8 bytes of the leaf stay zero.
        Put32(out, leaf + 4, static_cast<std::uint32_t>(resource->Data.size()));
    }
    return out;
}

constexpr std::uint32_t TestFileAlignment = 0x200;
constexpr std::uint32_t TestSectionAlignment = 0x1000;

// Rounds up to the next multiple of a, e.g. AlignTo(0x40, 0x200) = 0x200; zero stays zero.
std::uint32_t AlignTo(std::size_t v, std::uint32_t a) { return static_cast<std::uint32_t>((v + a - 1) / a * a); }

// A small but complete PE image: .text, .rsrc with the given resources and,
// unless ResourcesLast, a .data section after it. NoHeaderRoom moves the
// headers so that the section table ends less than one section header before
// the first section's data.
TBytes BuildPe(const std::vector<TRes>& resources, TPeShape shape) {
    const std::uint32_t peOffset = shape.NoHeaderRoom ? 0x80 : 0x40;
    const std::uint32_t optSize = shape.Pe32Plus ? 0xF0 : 0xE0;
    const std::uint32_t opt = peOffset + 24;
    const std::uint32_t table = opt + optSize;
    const std::uint16_t sectionCount = shape.ResourcesLast ? 2 : 3;
    TBytes b(0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, peOffset);
    std::memcpy(&b[peOffset], "PE\0\0", 4);
    Put16(b, peOffset + 4, shape.Pe32Plus ? 0x8664 : 0x14C);
    Put16(b, peOffset + 6, sectionCount);
    Put16(b, peOffset + 20, optSize);
    Put16(b, peOffset + 22, shape.Pe32Plus ? 0x0022 : 0x0102);
    Put16(b, opt, shape.Pe32Plus ? 0x20B : 0x10B);
    Put32(b, opt + 16, 0x1000);  // entry point
    Put32(b, opt + 20, 0x1000);  // base of code
    if (shape.Pe32Plus) {
        Put32(b, opt + 24, 0x40000000);
        Put32(b, opt + 28, 0x1);  // image base 0x140000000
    } else {
        Put32(b, opt + 28, 0x400000);
    }
    Put32(b, opt + 32, TestSectionAlignment);
    Put32(b, opt + 36, TestFileAlignment);
    Put16(b, opt + 40, 6);
    Put16(b, opt + 48, 6);
    Put32(b, opt + 60, 0x200);  // size of headers
    Put16(b, opt + 68, 3);      // console
    const std::uint32_t stack = 72;
    if (shape.Pe32Plus) {
        Put32(b, opt + stack, 0x100000);
        Put32(b, opt + stack + 8, 0x1000);
        Put32(b, opt + stack + 16, 0x100000);
        Put32(b, opt + stack + 24, 0x1000);
    } else {
        Put32(b, opt + stack, 0x100000);
        Put32(b, opt + stack + 4, 0x1000);
        Put32(b, opt + stack + 8, 0x100000);
        Put32(b, opt + stack + 12, 0x1000);
    }
    const std::uint32_t dirs = opt + (shape.Pe32Plus ? 112 : 96);
    // The number of data directories, the field just before the directory array.
    Put32(b, dirs - 4, 16);

    struct TSec {
        const char* Name;
        TBytes Data;
        std::uint32_t Flags;
    };
    TBytes text(0x40, 0xCC);
    text[0] = 0xC3;  // ret
    TBytes data(0x30);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::vector<TSec> sections = {{".text", text, 0x60000020}};
    // Must match the RVA the loop below gives the second section: .text is only 0x40 bytes, so it
    // takes one 0x1000 unit starting at 0x1000 and .rsrc lands at 0x2000.
    const std::uint32_t rsrcRva = 0x2000;
    const TBytes rsrc = ResourceSection(resources, rsrcRva);
    sections.push_back({".rsrc", rsrc, 0x40000040});
    if (!shape.ResourcesLast) sections.push_back({".data", data, 0xC0000040});

    std::uint32_t rva = 0x1000;
    std::uint32_t initialized = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto& s = sections[i];
        const std::size_t h = table + 40 * i;
        std::memcpy(&b[h], s.Name, std::strlen(s.Name));
        // Raw data starts at the current file end, which is always a multiple of 0x200, because
        // the headers are 0x200 bytes and each section is padded to its raw size.
        const std::uint32_t raw = AlignTo(s.Data.size(), TestFileAlignment);
        Put32(b, h + 8, static_cast<std::uint32_t>(s.Data.size()));
        Put32(b, h + 12, rva);
        Put32(b, h + 16, raw);
        Put32(b, h + 20, static_cast<std::uint32_t>(b.size()));
        Put32(b, h + 36, s.Flags);
        // Section 1 is always .rsrc, so its RVA and unpadded size go into data-directory entry 2
        // at dirs + 16.
        if (i == 1) {
            Put32(b, dirs + 2 * 8, rva);
            Put32(b, dirs + 2 * 8 + 4, static_cast<std::uint32_t>(s.Data.size()));
        }
        // Every section after .text counts as initialised data, at its raw size.
        if (i > 0) initialized += raw;
        b.insert(b.end(), s.Data.begin(), s.Data.end());
        b.resize(b.size() + (raw - s.Data.size()), 0);
        rva += AlignTo(s.Data.size(), TestSectionAlignment);
    }
    Put32(b, opt + 4, AlignTo(text.size(), TestFileAlignment));
    Put32(b, opt + 8, initialized);
    // The size of the image is the RVA after the last section.
    Put32(b, opt + 56, rva);
    // The checksum is set last because it covers every other byte of the file; the field's own
    // position is passed to Checksum.
    Put32(b, opt + 64, TPeImage::Checksum(b, opt + 64));
    return b;
}

// Wraps the bytes in a memory stream so the stream-based image-end query can measure them.
std::int64_t ImageEndOf(const TBytes& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return TExeUtils::QueryImageEnd(s);
}

// The editor's view of the resources, sorted so it compares with the lists built here.
std::vector<TRes> ResourcesOf(const TPeImage& image) {
    std::vector<TRes> list;
    for (const auto& r : image.Resources()) list.push_back({r.Type, r.Name, r.Language, r.Data});
    Sort(list);
    return list;
}

#ifdef _WIN32

// The folder of the running test program, where the fixture programs are placed.
TString FixtureDir() {
    const TString self = os::GetModuleFileName();
    return self.substr(0, self.find_last_of(u'\\'));
}

// The mingw-built fixture program (tests/data/icon), beside the tests.
TBytes FixtureExe(bool withMainIcon) {
    return TTempDir::Read(FixtureDir() + (withMainIcon ? u"\\vt_icon_fixture.exe" : u"\\vt_icon_fixture_nomain.exe"));
}

// Integer ids arrive as pointer values the IS_INTRESOURCE macro recognises; anything else points
// to a UTF-16 string.
TResourceId IdOf(LPCWSTR p) {
    if (IS_INTRESOURCE(p)) return TResourceId(static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(p)));
    return TResourceId(TString(reinterpret_cast<const char16_t*>(p)));
}

struct TEnumContext {
    HMODULE Module;
    std::vector<TRes>* List;
};

// The list pointer travels through each enumeration as param. The data is copied while the module
// is still loaded; returning FALSE when the lookup fails ends the enumeration of that name's
// languages.
BOOL CALLBACK OnLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
    auto& list = *reinterpret_cast<std::vector<TRes>*>(param);
    HRSRC found = ::FindResourceExW(module, type, name, language);
    if (found == nullptr) return FALSE;
    const DWORD size = ::SizeofResource(module, found);
    const auto* data = static_cast<const std::uint8_t*>(::LockResource(::LoadResource(module, found)));
    list.push_back({IdOf(type), IdOf(name), language, TBytes(data, data + size)});
    return TRUE;
}

// Returning TRUE lets the enumeration go on to the next name whatever the language enumeration
// did.
BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    ::EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    return TRUE;
}

// Walks every name of the type, passing the same list pointer on.
BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param) {
    ::EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

// Every resource of the file as Windows reads it from the file loaded as data.
std::vector<TRes> ReadBack(const TString& path) {
    // Loaded as a data file, so nothing of the program runs; the data is copied by the callbacks
    // before FreeLibrary unloads it.
    HMODULE module = ::LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_NE(module, nullptr) << "LoadLibraryExW failed: " << ::GetLastError();
    std::vector<TRes> list;
    if (module == nullptr) return list;
    ::EnumResourceTypesW(module, OnType, reinterpret_cast<LONG_PTR>(&list));
    ::FreeLibrary(module);
    Sort(list);
    return list;
}

// The exit code of the program, which for the fixture is the size of the
// "MAINICON" group the loader finds in its own image.
DWORD RunForExitCode(const TString& path) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW needs a writable command line, so the quoted path is built in a string whose
    // buffer it may change.
    std::wstring command = L"\"" + std::wstring(path.begin(), path.end()) + L"\"";
    if (!::CreateProcessW(reinterpret_cast<LPCWSTR>(path.c_str()), command.data(), nullptr, nullptr, FALSE, 0,
                          nullptr, nullptr, &startup, &process))
        return 0xFFFFFFFFu;
    ::WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

#else

// Linux tests build their fixture in memory with the same resources.
TBytes FixtureExe(bool withMainIcon) { return BuildPe(FixtureResources(withMainIcon), {}); }

// On Linux the editor itself reads the file back, so these tests check the change against the
// expected list rather than against the loader.
std::vector<TRes> ReadBack(const TString& path) { return ResourcesOf(TPeImage(TTempDir::Read(path))); }

#endif

// Turns the outcome of an icon change into one string, so a test compares the exact message or
// sees "(no error)".
std::string ChangeError(const TString& exe, const TString& ico) {
    try {
        TExeUtils::ChangeExeIcon(exe, ico);
    } catch (const Exception& e) {
        return Utf16ToUtf8(e.Message());
    }
    return "(no error)";
}

class ExeIconTest : public ::testing::Test {
protected:
    // Writes into the test's own temporary folder; a second call with the same name overwrites the
    // earlier file.
    TString WriteExe(const TBytes& bytes, const char16_t* name = u"app.exe") {
        const TString path = FDir.Path(name);
        TTempDir::Write(path, bytes);
        return path;
    }
    TString WriteIcon(const TBytes& bytes) {
        const TString path = FDir.Path(u"app.ico");
        TTempDir::Write(path, bytes);
        return path;
    }
    TTempDir FDir;
};

}  // namespace

TEST(IconFileCheck, StructuralRules) {
    const TBytes good = MakeIcon(ThreeImages());
    auto with = [&](auto change) {
        TBytes b = good;
        change(b);
        return b;
    };
    // Bounds are checked against the buffer: "count past the end" has one entry but only 21 of the
    // 22 bytes it needs, and in the overflow case 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits,
    // which must still be rejected.
    struct TCase {
        const char* Name;
        TBytes Bytes;
        bool Valid;
    } cases[] = {
        {"three images", good, true},
        {"no image, 6 bytes", {0, 0, 1, 0, 0, 0}, true},
        {"5 bytes", {0, 0, 1, 0, 0}, false},
        {"empty", {}, false},
        {"an executable (MZ)", with([](TBytes& b) { b[0] = 'M'; b[1] = 'Z'; }), false},
        {"count past the end", {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"count of two with one entry", with([](TBytes& b) { b.resize(6 + 16 + 1); Put16(b, 4, 2); }), false},
        {"last image one byte past the end", with([](TBytes& b) { Put32(b, 6 + 32 + 8, Get32(b, 6 + 32 + 8) + 1); }), false},
        {"last image ends at the end", with([](TBytes& b) { b.push_back(0); Put32(b, 6 + 32 + 8, Get32(b, 6 + 32 + 8) + 1); }), true},
        {"offset plus size overflows 32 bits", with([](TBytes& b) { Put32(b, 6 + 8, 0xFFFFFFF0u); Put32(b, 6 + 12, 0x20); }), false},
        {"offset past the end", with([](TBytes& b) { Put32(b, 6 + 12, 0x7FFFFFFF); }), false},
    };
    // SCOPED_TRACE names the case in any failure below it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TExeUtils::IsValidIconFile(c.Bytes.data(), static_cast<std::int64_t>(c.Bytes.size())), c.Valid);
    }
}

// On Windows the fixture is first checked to hold exactly the expected resources, so a later
// mismatch comes from the change. The new group must be English (1033 = 0x0409) and 48 bytes,
// three 14-byte entries after the 6-byte header, and the running program must see the same 48
// bytes.
TEST_F(ExeIconTest, ThreeImageIconReplacesTheMainIconGroupAndItsImages) {
#ifdef _WIN32
    // The fixture holds what the test expects of it.
    ASSERT_EQ(ReadBack(WriteExe(FixtureExe(true), u"original.exe")), FixtureResources(true));
#endif
    const TString exe = WriteExe(FixtureExe(true));
    const TBytes icon = MakeIcon(ThreeImages());
    TExeUtils::ChangeExeIcon(exe, WriteIcon(icon));

    const auto after = ReadBack(exe);
    EXPECT_EQ(after, ExpectedAfterChange(true, icon));
    const auto mainIcon = std::find_if(after.begin(), after.end(), [](const TRes& r) {
        return r.Type == TResourceId(RtGroupIcon) && r.Name == TResourceId(u"MAINICON") && r.Language == 1033;
    });
    ASSERT_NE(mainIcon, after.end());
    EXPECT_EQ(mainIcon->Data.size(), 48u);
    // The archive is appended where the image ends: it still ends the file.
    EXPECT_EQ(TExeUtils::QueryImageEnd(exe), TExeUtils::QueryFileSize(exe));
#ifdef _WIN32
    EXPECT_EQ(RunForExitCode(exe), 48u);
#endif
}

TEST_F(ExeIconTest, EmptyIconLeavesAnEmptyGroup) {
    const TString exe = WriteExe(FixtureExe(true));
    // A six-byte icon with a count of zero: the old group and its images still go, and the new
    // group is only the 6-byte header.
    const TBytes icon = {0, 0, 1, 0, 0, 0};
    TExeUtils::ChangeExeIcon(exe, WriteIcon(icon));
    const auto after = ReadBack(exe);
    EXPECT_EQ(after, ExpectedAfterChange(true, icon));
}

TEST_F(ExeIconTest, FailuresLeaveTheExecutableAsItWas) {
    const TBytes original = FixtureExe(true);
    const TBytes withoutMain = FixtureExe(false);
    // MakeIcon adds 6 + 16 = 22 directory bytes, so this image size gives a file one byte over the
    // limit, 1048577.
    TBytes tooLarge = MakeIcon({TBytes(TExeUtils::MaxIconFileSize + 1 - 22, 0x5A)});
    ASSERT_EQ(tooLarge.size(), 1048577u);
    struct TCase {
        const char* Name;
        const TBytes& Exe;
        TBytes Icon;
        std::string Message;
    } cases[] = {
        {"icon file too large", original, tooLarge, "Resource update error: Icon file is too large"},
        {"an executable as the icon", original, original, "Resource update error: Icon file is invalid"},
        {"no MAINICON group", withoutMain, MakeIcon(ThreeImages()),
         "Resource update error: FindResource failed (1) (1814)"},
    };
    // Each failure must leave the executable byte for byte as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TString exe = WriteExe(c.Exe);
        EXPECT_EQ(ChangeError(exe, WriteIcon(c.Icon)), c.Message);
        EXPECT_EQ(TTempDir::Read(exe), c.Exe);
    }
}

TEST_F(ExeIconTest, IconOfExactlyTheSizeLimitIsAccepted) {
    const TString exe = WriteExe(FixtureExe(true));
    // The same arithmetic gives exactly the limit, 1048576 bytes, which must pass.
    const TBytes icon = MakeIcon({TBytes(TExeUtils::MaxIconFileSize - 22, 0x5A)});
    ASSERT_EQ(icon.size(), 1048576u);
    TExeUtils::ChangeExeIcon(exe, WriteIcon(icon));
    EXPECT_EQ(ReadBack(exe), ExpectedAfterChange(true, icon));
}

TEST_F(ExeIconTest, ImagesWithoutAnyGroupIconTypeAndMissingFiles) {
    // Only an RCDATA resource: the group-icon type itself is missing.
    const TBytes exe = BuildPe({{10, u"KEEP", English, {1, 2, 3}}}, {});
    const TString path = WriteExe(exe);
    EXPECT_EQ(ChangeError(path, WriteIcon(MakeIcon(ThreeImages()))), "Resource update error: FindResource failed (1) (1813)");
    EXPECT_EQ(TTempDir::Read(path), exe);

    // A missing executable fails when the update begins; the message format differs between
    // Windows and the Linux editor.
    const std::string missing = ChangeError(FDir.Path(u"missing.exe"), WriteIcon(MakeIcon(ThreeImages())));
#ifdef _WIN32
    // The last-error code in decimal: Windows reports 2 (file not found), Wine 0.
    const std::string prefix = "Resource update error: BeginUpdateResource failed (1) (";
    // The message must end in a decimal number followed by ")", whatever number the platform
    // gives.
    ASSERT_EQ(missing.rfind(prefix, 0), 0u) << missing;
    const std::string code = missing.substr(prefix.size());
    EXPECT_TRUE(code.size() >= 2 && code.back() == ')' &&
                code.find_first_not_of("0123456789") == code.size() - 1)
        << missing;
#else
    EXPECT_EQ(missing.rfind("Resource update error: BeginUpdateResource failed (1) (Cannot open file ", 0), 0u) << missing;
#endif
    // A missing icon file is the stream's own error.
    EXPECT_THROW(TExeUtils::ChangeExeIcon(path, FDir.Path(u"missing.ico")), EFOpenError);
}

// ---- The PE editor ----

class PeEditorTest : public ::testing::TestWithParam<TPeShape> {};

// Editing every kind of resource and writing back keeps the image valid and
// every byte outside the resource tree and the fields that describe it.
TEST_P(PeEditorTest, RoundTripKeepsEverythingElse) {
    // Removal ignores case in names and reports whether anything was removed, so the second call
    // returns false. Put replaces image 2, adds a named type with language 0, and adds a new
    // integer type 24. The rebuilt image must reread as exactly that set.
    const TPeShape shape = GetParam();
    const TBytes before = BuildPe(FixtureResources(true), shape);
    TPeImage image(before);
    EXPECT_EQ(image.IsPe32Plus(), shape.Pe32Plus);
    ASSERT_EQ(ResourcesOf(image), FixtureResources(true));

    const TBytes big(5000, 0x42);
    EXPECT_TRUE(image.Remove(RtGroupIcon, u"mainicon", German));  // names match without regard to case
    EXPECT_FALSE(image.Remove(RtGroupIcon, u"MAINICON", German));
    image.Put(RtIcon, 2, English, {9, 9, 9});
    image.Put(u"Theme", u"two", 0, big);
    image.Put(24, 1, English, {1});
    const TBytes after = image.Build();

    std::vector<TRes> expected = FixtureResources(false);
    for (auto& r : expected)
        if (r.Type == TResourceId(RtIcon) && r.Name == TResourceId(2)) r.Data = {9, 9, 9};
    expected.push_back({u"THEME", u"TWO", 0, big});
    expected.push_back({24, 1, English, {1}});
    Sort(expected);
    const TPeImage reread(after);
    EXPECT_EQ(ResourcesOf(reread), expected);
    // New names are stored in upper case, as the loader looks them up.
    const TPeResource* added = reread.Find(u"theme", u"Two", 0);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Type.Name(), u"THEME");
    EXPECT_EQ(added->Name.Name(), u"TWO");

    const std::uint32_t pe = Get32(before, 0x3C);
    const std::uint32_t opt = pe + 24;
    const std::uint32_t dirs = opt + (shape.Pe32Plus ? 112 : 96);
    const std::uint16_t sections = static_cast<std::uint16_t>(before[pe + 6] | (before[pe + 7] << 8));
    const std::uint32_t table = opt + (shape.Pe32Plus ? 0xF0 : 0xE0);
    const std::uint16_t newSections = static_cast<std::uint16_t>(after[pe + 6] | (after[pe + 7] << 8));
    // With .rsrc last the tree is rewritten in place; otherwise a new section is appended after
    // the existing ones.
    EXPECT_EQ(newSections, shape.ResourcesLast ? sections : sections + 1);

    // The resource section the data directory names holds the tree.
    const std::uint32_t treeRva = Get32(after, dirs + 16);
    // The tree's section header is index 1 when it is the old .rsrc, otherwise index sections, the
    // appended one.
    const std::uint32_t resourceHeader = table + 40 * (shape.ResourcesLast ? 1u : sections);
    EXPECT_EQ(Get32(after, resourceHeader + 12), treeRva);
    EXPECT_EQ(std::memcmp(&after[resourceHeader], ".rsrc\0\0\0", 8), 0);
    const std::uint32_t rawOffset = Get32(after, resourceHeader + 20);
    const std::uint32_t rawSize = Get32(after, resourceHeader + 16);
    EXPECT_EQ(rawOffset % TestFileAlignment, 0u);
    EXPECT_EQ(rawSize % TestFileAlignment, 0u);
    // The file must end with the tree's section, and the image end the stream query finds must be
    // that same place.
    EXPECT_EQ(after.size(), std::size_t{rawOffset} + rawSize);  // ends with its last section
    EXPECT_EQ(ImageEndOf(after), static_cast<std::int64_t>(after.size()));
    EXPECT_EQ(treeRva % TestSectionAlignment, 0u);
    // The size of the image must be the end of the tree's data rounded to the section alignment.
    EXPECT_EQ(Get32(after, opt + 56), AlignTo(std::size_t{treeRva} + Get32(after, dirs + 20), TestSectionAlignment));
    EXPECT_EQ(Get32(after, opt + 64), TPeImage::Checksum(after, opt + 64));

    // Every other byte is unchanged: mask the fields that describe sections.
    TBytes a(after.begin(), after.begin() + (shape.ResourcesLast ? rawOffset : before.size()));
    TBytes b(before.begin(), before.begin() + a.size());
    auto mask = [&](std::size_t at, std::size_t n) {
        std::fill(a.begin() + at, a.begin() + at + n, 0);
        std::fill(b.begin() + at, b.begin() + at + n, 0);
    };
    mask(pe + 6, 2);        // number of sections
    mask(opt + 8, 4);       // size of initialised data
    mask(opt + 56, 4);      // size of image
    mask(opt + 64, 4);      // checksum
    mask(dirs + 16, 8);     // resource data directory
    mask(resourceHeader, 40);
    // The header of the old .rsrc section, at index 1: its 8-byte name field.
    if (!shape.ResourcesLast) mask(table + 40, 8);  // the old section's name, checked below
    EXPECT_EQ(a, b);
    if (!shape.ResourcesLast) {
        // The old tree stays where it was, unreferenced, its section renamed
        // so that a search by name finds the new one.
        const std::uint32_t oldHeader = table + 40;
        EXPECT_EQ(std::memcmp(&after[oldHeader], ".oldrsrc", 8), 0);
        EXPECT_EQ(std::memcmp(&after[oldHeader + 8], &before[oldHeader + 8], 32), 0);
    }
}

// NoHeaderRoom is not among these shapes; the last lambda names each instance from its two flags,
// e.g. Pe32PlusResourcesLast.
INSTANTIATE_TEST_SUITE_P(Shapes, PeEditorTest,
                         ::testing::Values(TPeShape{true, false, false}, TPeShape{true, true, false},
                                           TPeShape{false, false, false}, TPeShape{false, true, false}),
                         [](const auto& info) {
                             return std::string(info.param.Pe32Plus ? "Pe32Plus" : "Pe32") +
                                    (info.param.ResourcesLast ? "ResourcesLast" : "SectionAfterResources");
                         });

// Each image parses, but writing it back must fail with a message naming the reason. The signed
// case puts data-directory entry 4 at the file end with 8 bytes; the appended case adds 4 bytes
// after the last section.
TEST(PeEditor, RefusesImagesItCannotWriteBack) {
    struct TCase {
        const char* Name;
        TBytes Image;
        const char* Reason;
    } cases[] = {
        {"no room for a section header", BuildPe(FixtureResources(true), {true, false, true}),
         "there is no room for another section header before the first section's data"},
        {"no room, PE32", BuildPe(FixtureResources(true), {false, false, true}),
         "there is no room for another section header before the first section's data"},
        {"data after the last section",
         [] {
             TBytes b = BuildPe(FixtureResources(true), {});
             b.insert(b.end(), {'P', 'K', 5, 6});
             return b;
         }(),
         "data follows its last section"},
        {"signed",
         [] {
             TBytes b = BuildPe(FixtureResources(true), {});
             Put32(b, 0x40 + 24 + 112 + 4 * 8, static_cast<std::uint32_t>(b.size()));
             Put32(b, 0x40 + 24 + 112 + 4 * 8 + 4, 8);
             return b;
         }(),
         "it is signed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeImage image(c.Image);
        try {
            image.Build();
            ADD_FAILURE() << "no error";
        } catch (const EPeFormat& e) {
            EXPECT_NE(Utf16ToUtf8(e.Message()).find(c.Reason), std::string::npos) << Utf16ToUtf8(e.Message());
        }
    }
    // With the tree's section last, no new header is needed.
    EXPECT_NO_THROW(TPeImage(BuildPe(FixtureResources(true), {true, true, true})).Build());
}

// Each case changes one field of a good PE32+ image; parsing must throw EPeFormat, while the good
// image itself must parse.
TEST(PeEditor, RejectsMalformedImages) {
    const TBytes good = BuildPe(FixtureResources(true), {});
    const std::uint32_t dirs = 0x40 + 24 + 112;
    // Headers 0x200 bytes plus .text's 0x200 raw bytes.
    const std::uint32_t rsrc = 0x400;  // raw offset of .rsrc in the built image
    auto with = [&](auto change) {
        TBytes b = good;
        change(b);
        return b;
    };
    struct TCase {
        const char* Name;
        TBytes Image;
    } cases[] = {
        {"not MZ", with([](TBytes& b) { b[0] = 'X'; })},
        {"no PE signature", with([](TBytes& b) { b[0x40] = 'X'; })},
        {"PE header offset past the end", with([](TBytes& b) { Put32(b, 0x3C, 0x7FFFFFF0); })},
        {"unknown optional header", with([](TBytes& b) { Put16(b, 0x40 + 24, 0x107); })},
        {"section table past the end", with([](TBytes& b) { Put16(b, 0x40 + 6, 0xFFFF); })},
        {"tree outside every section", with([&](TBytes& b) { Put32(b, dirs + 16, 0x9000); })},
        {"type directory count past the section", with([&](TBytes& b) { Put16(b, rsrc + 14, 0x4000); })},
        {"type entry pointing at data", with([&](TBytes& b) { Put32(b, rsrc + 16 + 4, Get32(b, rsrc + 16 + 4) & 0x7FFFFFFF); })},
        {"name string past the section", with([&](TBytes& b) { Put32(b, rsrc + 16, 0x80000000u | 0x1FF); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW(TPeImage{c.Image}, EPeFormat);
    }
    EXPECT_NO_THROW(TPeImage{good});
}

#ifdef _WIN32

// Windows itself reads what the editor writes: in a real mingw-built program
// (new section after .reloc) and in both shapes of the built image.
TEST_F(ExeIconTest, WindowsReadsWhatTheEditorWrites) {
    const TBytes fixture = FixtureExe(true);
    TPeImage image(fixture);
    // The linker's checksum is what the editor computes.
    const std::uint32_t opt = Get32(fixture, 0x3C) + 24;
    // The editor's checksum must equal the one already in the linked fixture.
    EXPECT_EQ(TPeImage::Checksum(fixture, opt + 64), Get32(fixture, opt + 64));

    const TBytes icon = MakeIcon(ThreeImages());
    image.Remove(RtGroupIcon, u"MAINICON", German);
    image.Remove(RtIcon, 7, English);
    image.Remove(RtIcon, 8, English);
    const auto expected = ExpectedAfterChange(true, icon);
    for (const auto& r : expected)
        if (r.Type == TResourceId(RtIcon) || r.Name == TResourceId(u"MAINICON")) image.Put(r.Type, r.Name, r.Language, r.Data);
    const TString exe = WriteExe(image.Build(), u"edited.exe");
    EXPECT_EQ(ReadBack(exe), expected);
    EXPECT_EQ(RunForExitCode(exe), 48u);

    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "resources last" : "section after resources");
        // Built once to edit and once more so Windows first confirms it reads the unedited image
        // as the fixture.
        TPeImage built(BuildPe(FixtureResources(true), {true, last, false}));
        ASSERT_EQ(ReadBack(WriteExe(BuildPe(FixtureResources(true), {true, last, false}), u"built.exe")),
                  FixtureResources(true));
        built.Put(u"THEME", u"TWO", English, TBytes(3000, 7));
        EXPECT_TRUE(built.Remove(RtIcon, 8, English));
        auto wanted = FixtureResources(true);
        wanted.erase(std::remove_if(wanted.begin(), wanted.end(),
                                    [](const TRes& r) { return r.Type == TResourceId(RtIcon) && r.Name == TResourceId(8); }),
                     wanted.end());
        wanted.push_back({u"THEME", u"TWO", English, TBytes(3000, 7)});
        Sort(wanted);
        EXPECT_EQ(ReadBack(WriteExe(built.Build(), u"rebuilt.exe")), wanted);
    }
}

#else

// An independent reader of PE files agrees with what the editor writes.
TEST_F(ExeIconTest, ObjdumpReadsTheChangedImage) {
    // The test is skipped when this objdump is not on the PATH.
    const char* objdump = "x86_64-w64-mingw32-objdump";
    if (std::system((std::string("command -v ") + objdump + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << objdump << " is not installed";
    for (const bool pe32Plus : {true, false}) {
        SCOPED_TRACE(pe32Plus ? "PE32+" : "PE32");
        const TString exe = WriteExe(BuildPe(FixtureResources(true), {pe32Plus, false, false}));
        const TBytes icon = MakeIcon(ThreeImages());
        TExeUtils::ChangeExeIcon(exe, WriteIcon(icon));
        // The path is wrapped in single quotes for the shell, and stderr goes into the same pipe.
        const std::string command = std::string(objdump) + " -p '" + Utf16ToUtf8(exe) + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << output;
        // "rror" and "orrupt" match both capitalised and lower-case forms of these words.
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        EXPECT_EQ(output.find("orrupt"), std::string::npos) << output;
        // One leaf per resource, each with its size.
        const auto expected = ExpectedAfterChange(true, icon);
        std::size_t leaves = 0;
        // Counts every "Leaf:" occurrence, which must equal the number of expected resources.
        for (std::size_t at = output.find("Leaf:"); at != std::string::npos; at = output.find("Leaf:", at + 1)) ++leaves;
        EXPECT_EQ(leaves, expected.size()) << output;
        for (const auto& r : expected) {
            char size[32];
            // The size in the six-digit hexadecimal form the tool prints.
            std::snprintf(size, sizeof size, "Size: 0x%06zx", r.Data.size());
            EXPECT_NE(output.find(size), std::string::npos) << size << "\n" << output;
        }
        EXPECT_NE(output.find("MAINICON"), std::string::npos);
        // The English language id must appear and the German one must not, since the old group was
        // German.
        EXPECT_NE(output.find("Entry: ID: 0x000409"), std::string::npos);
        EXPECT_EQ(output.find("Entry: ID: 0x000407"), std::string::npos);
    }
}

#endif
