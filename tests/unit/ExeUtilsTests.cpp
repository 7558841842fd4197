/*
 * Tests TExeUtils, which finds where an executable image ends and treats the bytes after that
 * point as an appended archive. The QueryImageEnd tests build PE and ELF images in memory, wrap
 * them in a TMemoryStream, and check the computed end offset or the Exception thrown for
 * non-executables. The ExeUtilsCopy fixture writes image-plus-archive packages into a per-test
 * temporary directory. Those tests check extraction, appending, the single OnProgressMax call and
 * the chunked OnProgressPos calls. When extraction finds no archive in the running program, it
 * shows a message and aborts start-up with exit code 0.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <random>

#include "ImageFixtures.h"
#include "TempDir.h"
#include "core/package/ExeUtils.h"
#include "os/File.h"
#include "os/System.h"

using namespace vt;
using namespace vt::test;

namespace {

// Lets the image parser run on bytes built in memory, with no file written, by copying them into a
// stream and handing that stream to QueryImageEnd.
std::int64_t ImageEndOf(const std::vector<std::uint8_t>& bytes) {
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return TExeUtils::QueryImageEnd(s);
}

// A fixed seed makes a failing run reproducible; each byte keeps only the low 8 bits of one
// generator output.
std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

}  // namespace

// The expected end is the largest section offset plus raw size, not the end of the last section:
// 0x400+0x2000 = 0x2400 beats 0x600+0x200 = 0x800 in the second case.
TEST(ExeUtilsImageEnd, PeIsTheLargestRawDataEndOverTheSections) {
    struct TCase {
        const char* Name;
        std::vector<TPeSection> Sections;
        std::uint16_t OptionalSize;
        std::int64_t Expected;
    } cases[] = {
        {"two sections in order", {{0x400, 0x200}, {0x600, 0x1000}}, 0xF0, 0x1600},
        {"largest end not last", {{0x400, 0x2000}, {0x600, 0x200}}, 0xF0, 0x2400},
        {"optional header of another size", {{0x200, 0x100}}, 0xE0, 0x300},
        {"no sections", {}, 0xF0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ImageEndOf(MakePe(c.Sections, 0x2400, c.OptionalSize)), c.Expected);
    }
}

// Section 1 ends at 0x900+0x700 = 0x1000, which passes the 0x500 segment end and the header table
// end at 0x8C0; the NOBITS size must be ignored, or the result would be 0x100100.
TEST(ExeUtilsImageEnd, ElfCoversHeadersSectionsAndSegments) {
    // Program header covers 0x500 bytes; section header table of three
    // entries at 0x800; one section's contents end at 0x1000; a NOBITS
    // section (.bss) claims a large size that occupies no file space.
    std::vector<std::uint8_t> b = MakeElf64(0x1000, 0x500);
    Put64(b, 40, 0x800);  // e_shoff
    Put16(b, 60, 3);      // e_shnum
    auto section = [&](int i, std::uint32_t type, std::uint64_t off, std::uint64_t size) {
        // Each ELF64 section header is 64 bytes, holding sh_type at +4, sh_offset at +24 and
        // sh_size at +32; entry 0 is left zeroed as the null section.
        const std::size_t at = 0x800 + i * 64;
        Put32(b, at + 4, type);
        Put64(b, at + 24, off);
        Put64(b, at + 32, size);
    };
    section(1, 1 /* PROGBITS */, 0x900, 0x700);
    section(2, 8 /* NOBITS */, 0x100, 0x100000);
    EXPECT_EQ(ImageEndOf(b), 0x1000);

    // Shrinking section 1 to end at 0x110 leaves the header table, 0x800 + 3*64 = 0x8C0, as the
    // furthest covered byte.
    section(1, 1, 0x100, 0x10);  // now the header table itself is the end
    EXPECT_EQ(ImageEndOf(b), 0x800 + 3 * 64);
}

TEST(ExeUtilsImageEnd, Elf32BigEndian) {
    std::vector<std::uint8_t> b(0x200, 0);
    // These ident bytes select a 32-bit class and big-endian data, so the parser must read every
    // field below in that byte order.
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1};
    std::memcpy(b.data(), ident, sizeof ident);
    Put32(b, 28, 52, true);   // e_phoff
    Put16(b, 42, 32, true);   // e_phentsize
    Put16(b, 44, 1, true);    // e_phnum
    // The program header table sits at 52, right after the 52-byte ELF32 header; the segment's 0 +
    // 0x180 sets the end, even though the buffer is 0x200 bytes long.
    Put32(b, 52 + 4, 0, true);        // p_offset
    Put32(b, 52 + 16, 0x180, true);   // p_filesz
    EXPECT_EQ(ImageEndOf(b), 0x180);
}

TEST(ExeUtilsImageEnd, RejectsFilesThatAreNoExecutable) {
    // Each input must throw rather than return an end of 0; an empty file and a PE with no
    // sections are told apart from the valid zero-section case above.
    const std::vector<std::vector<std::uint8_t>> bad = {
        {},                                   // empty
        {'P', 'K', 3, 4, 0, 0, 0, 0},         // a ZIP file
        {'M', 'Z'},                           // truncated DOS header
        MakePe({}, 0x90),                     // PE header cut short (section table missing)
    };
    // Starts from a valid package and changes one byte, so only the signature check can reject it.
    std::vector<std::uint8_t> badSig = MakePe({{0x200, 0x10}}, 0x400);
    badSig[0x81] = 'X';
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(ImageEndOf(bad[i]), Exception);
    }
    EXPECT_THROW(ImageEndOf(badSig), Exception);
}

class ExeUtilsCopy : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so package and copy names never collide between
    // tests.
    TTempDir FDir;

    // Writes image + archive to a file; returns its path.
    TString WritePackage(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& archive) {
        const TString path = FDir.Path(u"package.bin");
        os::TFileStream f(path, os::TFileMode::Create);
        f.WriteBuffer(image.data(), static_cast<std::int64_t>(image.size()));
        // An empty archive is skipped, which lets the same helper write a bare image.
        if (!archive.empty()) f.WriteBuffer(archive.data(), static_cast<std::int64_t>(archive.size()));
        return path;
    }
};

// The expected positions are every multiple of CopyBufferSize below the length, then the length
// itself. With a buffer of 10000, 25000 would report 10000, 20000, 25000. A length that is an
// exact multiple reports its final position once, not twice.
TEST_F(ExeUtilsCopy, ExtractCopiesTheArchiveInChunksWithProgress) {
    const auto image = MakePe({{0x400, 0x400}}, 0x800);
    for (const std::size_t length : {std::size_t{25000}, std::size_t{20480}, std::size_t{1}}) {
        SCOPED_TRACE(length);
        // Using the length as the seed gives each run different, reproducible contents.
        const auto archive = RandomBytes(length, static_cast<unsigned>(length));
        const TString package = WritePackage(image, archive);
        const TString copy = FDir.Path(u"copy-" + Utf8ToUtf16(std::to_string(length)));

        TExeUtils exeUtils;
        std::vector<std::int64_t> maxes, positions;
        exeUtils.OnProgressMax = [&](TExeUtils& sender, std::int64_t m) {
            // The callback must receive the TExeUtils object that raised it.
            EXPECT_EQ(&sender, &exeUtils);
            maxes.push_back(m);
        };
        exeUtils.OnProgressPos = [&](TExeUtils&, std::int64_t p) { positions.push_back(p); };
        exeUtils.ExtractZipFromFile(package, copy);

        EXPECT_EQ(FDir.Read(copy), archive);
        EXPECT_EQ(maxes, std::vector<std::int64_t>{static_cast<std::int64_t>(length)});
        std::vector<std::int64_t> expected;
        for (std::int64_t p = TExeUtils::CopyBufferSize; p < static_cast<std::int64_t>(length); p += TExeUtils::CopyBufferSize)
            expected.push_back(p);
        expected.push_back(static_cast<std::int64_t>(length));
        EXPECT_EQ(positions, expected);
    }
}

// A package without an archive must fail before the target file is created, so no empty copy is
// left behind.
TEST_F(ExeUtilsCopy, ExtractRefusesAFileWithoutArchiveAndWritesNothing) {
    const TString package = WritePackage(MakePe({{0x400, 0x400}}, 0x800), {});
    const TString copy = FDir.Path(u"none");
    EXPECT_THROW(TExeUtils().ExtractZipFromFile(package, copy), EZipError);
    EXPECT_FALSE(os::FileExists(copy));
}

// Extraction refuses an existing target with EFCreateError and leaves its old bytes untouched.
TEST_F(ExeUtilsCopy, ExtractNeverWritesThroughAnExistingName) {
    const TString package = WritePackage(MakePe({{0x400, 0x400}}, 0x800), RandomBytes(100, 1));
    const TString copy = FDir.Path(u"taken");
    FDir.Write(copy, {1, 2, 3});
    EXPECT_THROW(TExeUtils().ExtractZipFromFile(package, copy), EFCreateError);
    EXPECT_EQ(FDir.Read(copy), (std::vector<std::uint8_t>{1, 2, 3}));
}

// After appending, QueryImageEnd must still report the old image size, so the archive is found
// right after the image and can be extracted back byte for byte.
TEST_F(ExeUtilsCopy, AppendPutsTheArchiveRightAfterTheImage) {
    const auto image = MakeElf64(0x3000, 0x3000);
    const auto archive = RandomBytes(33333, 9);
    const TString exe = WritePackage(image, {});
    const TString zipPath = FDir.Path(u"a.zip");
    FDir.Write(zipPath, archive);

    TExeUtils exeUtils;
    std::int64_t lastPos = 0, max = 0;
    exeUtils.OnProgressMax = [&](TExeUtils&, std::int64_t m) { max = m; };
    exeUtils.OnProgressPos = [&](TExeUtils&, std::int64_t p) { lastPos = p; };
    exeUtils.AppendZipToExe(zipPath, exe);

    EXPECT_EQ(max, 33333);
    EXPECT_EQ(lastPos, 33333);
    EXPECT_EQ(TExeUtils::QueryImageEnd(exe), static_cast<std::int64_t>(image.size()));
    const auto all = FDir.Read(exe);
    ASSERT_EQ(all.size(), image.size() + archive.size());
    EXPECT_TRUE(std::equal(archive.begin(), archive.end(), all.begin() + static_cast<std::ptrdiff_t>(image.size())));

    // And the copy made from it is the archive again.
    const TString copy = FDir.Path(u"copy.zip");
    TExeUtils().ExtractZipFromFile(exe, copy);
    EXPECT_EQ(FDir.Read(copy), archive);
}

// -1 marks a missing file, which keeps it apart from a file of size 0.
TEST_F(ExeUtilsCopy, QueryFileSizeOfMissingFileIsMinusOne) {
    EXPECT_EQ(TExeUtils::QueryFileSize(FDir.Path(u"missing")), -1);
    const TString path = FDir.Path(u"five");
    FDir.Write(path, {1, 2, 3, 4, 5});
    EXPECT_EQ(TExeUtils::QueryFileSize(path), 5);
}

namespace {
// Collects each message box shown while the hook is installed, as "caption|text|error" or
// "caption|text|other".
std::vector<TString> GShownMessages;
int RecordMessage(const TString& text, const TString& caption, os::TMessageIcon icon, const TString&) {
    GShownMessages.push_back(caption + u"|" + text + (icon == os::TMessageIcon::Error ? u"|error" : u"|other"));
    return 1;
}
}  // namespace

// The running test binary has nothing after its image, so extracting from it must show the error
// message, throw EAbortStartup with code 0, and create no file.
TEST_F(ExeUtilsCopy, TheTestProgramItselfCarriesNoArchive) {
    // The running executable is a bare image: its image end is its size, and
    // extracting from it shows the runtime's message and ends start-up with 0.
    EXPECT_EQ(TExeUtils::QueryImageEnd(), TExeUtils::QueryOwnFileSize());
    GShownMessages.clear();
    const auto previous = os::SetMessageBoxHook(&RecordMessage);
    const TString copy = FDir.Path(u"own");
    try {
        TExeUtils().ExtractZipFromExe(copy);
        ADD_FAILURE() << "no abort";
    } catch (const EAbortStartup& abort) {
        EXPECT_EQ(abort.ExitCode(), 0);
    }
    // Restores the previous hook so later tests show messages the normal way.
    os::SetMessageBoxHook(previous);
    EXPECT_EQ(GShownMessages, std::vector<TString>{u"Error|This is not a valid Windows application|error"});
    EXPECT_FALSE(os::FileExists(copy));
}
