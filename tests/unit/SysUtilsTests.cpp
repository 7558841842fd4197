/*
 * Unit tests for TSysUtils against the real file system: the temporary folder, one-level folder
 * listings, parent paths, file sizes (including wildcard patterns and sizes beyond 32 bits),
 * removal of a leading UTF-8 mark, and byte-size formatting with the user's separator. Each test
 * that writes to disk works inside its own TTempDir, which is removed at scope end. On non-Windows
 * builds, TScopedEnv swaps TMPDIR for one scope so the rules for the temporary folder can be
 * checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "TempDir.h"
#include "core/services/SysUtils.h"
#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/System.h"

using namespace vt;
using namespace vt::test;

namespace {

// A one-character path delimiter string, used to join folder and file names the way the code under
// test does.
const TString Delim(1, os::PathDelim);

// Creates dir/name with count bytes of content.
void MakeFile(const TString& path, std::size_t count) { TTempDir::Write(path, TBytes(count, 0x5A)); }

#ifndef _WIN32
// Sets an environment variable for one scope.
class TScopedEnv {
public:
    // The previous value is saved before overwriting, so the destructor can put the environment
    // back as it was.
    TScopedEnv(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        ::setenv(name, value, 1);
    }
    // If TMPDIR was unset before, it is unset again rather than left as an empty string.
    ~TScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    // Only the pointer is stored, so the name must outlive the object; the string literals used
    // here do.
    const char* FName;
    // Empty when the variable did not exist before construction.
    std::optional<std::string> FOld;
};
#endif

}  // namespace

// The result must end with exactly one delimiter, match os::GetTempPath up to that delimiter and
// exist. A TMPDIR with or without a trailing slash gives the same folder, and an empty TMPDIR
// falls back to /tmp/.
TEST(SysUtilsTemporalDir, EndsWithOneDelimiter) {
    const TString dir = TSysUtils::GetTemporalDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), os::PathDelim);
    // Only the part before the final delimiter is compared, so the check holds whether or not
    // GetTempPath ends with one.
    EXPECT_EQ(dir.substr(0, dir.size() - 1), os::GetTempPath().substr(0, dir.size() - 1));
    EXPECT_TRUE(os::DirectoryExists(dir));
#ifndef _WIN32
    for (const char* value : {"/var/tmp/vt", "/var/tmp/vt/"}) {
        SCOPED_TRACE(value);
        TScopedEnv env("TMPDIR", value);
        EXPECT_EQ(TSysUtils::GetTemporalDir(), u"/var/tmp/vt/");
    }
    TScopedEnv empty("TMPDIR", "");
    EXPECT_EQ(TSysUtils::GetTemporalDir(), u"/tmp/");
#endif
}

// The expected order is rebuilt from os::ListDirectory: folders in the listing's own order, then
// files. sub/inner.txt must not appear because only one level is read. With the folder flag false,
// only files are returned.
TEST(SysUtilsDirectoryFiles, FoldersFirstThenFilesOneLevelOnly) {
    TTempDir dir;
    ASSERT_TRUE(os::CreateDir(dir.Path(u"sub")));
    ASSERT_TRUE(os::CreateDir(dir.Path(u"sub2")));
    MakeFile(dir.Path(u"sub") + Delim + u"inner.txt", 1);
    MakeFile(dir.Path(u"a.txt"), 1);
    MakeFile(dir.Path(u"b.txt"), 1);

    // The file system's own order within folders and within files.
    TArrayStrings folders, files;
    for (const os::TDirEntry& entry : os::ListDirectory(dir.Root()))
        (entry.IsDirectory ? folders : files).push_back(dir.Path(entry.Name));
    ASSERT_EQ(folders.size(), 2u);
    ASSERT_EQ(files.size(), 2u);
    TArrayStrings all = folders;
    all.insert(all.end(), files.begin(), files.end());

    // The list starts with a stale entry to show that the call replaces the contents rather than
    // appending to them.
    TArrayStrings list{u"stale"};
    TSysUtils::GetDirectoryFiles(dir.Root(), true, list);
    EXPECT_EQ(list, all);
    TSysUtils::GetDirectoryFiles(dir.Root(), false, list);
    EXPECT_EQ(list, files);
    // A root that already ends with a delimiter must still give the same full paths, with no
    // doubled delimiter.
    TSysUtils::GetDirectoryFiles(dir.Root() + Delim, true, list);
    EXPECT_EQ(list, all);
}

// Exactly two entries: the subfolder and the top-level file, with no entry for the nested file.
TEST(SysUtilsDirectoryFiles, SubFolderAndFileGiveExactlyTwoEntries) {
    TTempDir dir;
    ASSERT_TRUE(os::CreateDir(dir.Path(u"sub")));
    MakeFile(dir.Path(u"sub") + Delim + u"inner.txt", 1);
    MakeFile(dir.Path(u"a.txt"), 1);
    TArrayStrings list;
    TSysUtils::GetDirectoryFiles(dir.Root(), true, list);
    EXPECT_EQ(list, (TArrayStrings{dir.Path(u"sub"), dir.Path(u"a.txt")}));
}

// Both a missing folder and a path naming a file clear the list instead of leaving the stale
// entries.
TEST(SysUtilsDirectoryFiles, MissingFolderOrAFileGivesAnEmptyList) {
    TTempDir dir;
    MakeFile(dir.Path(u"a.txt"), 1);
    for (const TString& root : {dir.Path(u"missing"), dir.Path(u"a.txt")}) {
        SCOPED_TRACE(Utf16ToUtf8(root));
        TArrayStrings list{u"stale", u"entries"};
        TSysUtils::GetDirectoryFiles(root, true, list);
        EXPECT_TRUE(list.empty());
    }
}

// The result always ends with a delimiter, and a root is its own parent. '.' and '..' are resolved
// before the last part is dropped, so /a/./b/../c becomes /a/c and then /a/. Doubled slashes
// collapse on POSIX.
TEST(SysUtilsParentDir, ResolvesDotDotAndEndsWithADelimiter) {
    const struct {
        TString Path;
        TString Expected;
    } cases[] = {
#ifdef _WIN32
        {u"C:\\", u"C:\\"},
        {u"C:\\a\\b", u"C:\\a\\"},
        {u"C:\\a\\b\\", u"C:\\a\\"},
        {u"C:\\a", u"C:\\"},
        {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\"},
#else
        {u"/", u"/"},
        {u"/a/b", u"/a/"},
        {u"/a/b/", u"/a/"},
        {u"/a", u"/"},
        {u"/a/./b/../c", u"/a/"},
        {u"//a//b", u"/a/"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_EQ(TSysUtils::GetParentDirPath(c.Path), c.Expected);
    }
    // A relative path is taken from the current directory.
    const TString cwd = os::ExpandFileName(u".");
    TString expected = cwd.back() == os::PathDelim ? cwd : cwd + Delim;
    EXPECT_EQ(TSysUtils::GetParentDirPath(u"child"), expected);
}

// A folder reports 0 and a missing file or folder reports -1. A wildcard pattern reports the size
// of the matching file, or -1 when nothing matches.
TEST(SysUtilsFileSize, SizesOfFilesFoldersAndPatterns) {
    TTempDir dir;
    MakeFile(dir.Path(u"three.txt"), 3);
    MakeFile(dir.Path(u"empty.txt"), 0);
    ASSERT_TRUE(os::CreateDir(dir.Path(u"folder")));
    const struct {
        TString Path;
        std::int64_t Expected;
    } cases[] = {
        {dir.Path(u"three.txt"), 3},
        {dir.Path(u"empty.txt"), 0},
        {dir.Path(u"folder"), 0},
        {dir.Path(u"missing.txt"), -1},
        {dir.Path(u"missing") + Delim + u"x.txt", -1},
        {dir.Path(u"th*.txt"), 3},
        {dir.Path(u"t?ree.*"), 3},
        {dir.Path(u"*.none"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_EQ(TSysUtils::GetSizeOfFile(c.Path), c.Expected);
    }
}

// 5000000000 does not fit in 32 bits, so the size must be carried in 64 bits both for a direct
// path and for a pattern lookup.
TEST(SysUtilsFileSize, SizesBeyondFourGigabytes) {
    TTempDir dir;
    const TString path = dir.Path(u"big.bin");
    {
        os::TFileStream file(path, os::TFileMode::Create);
        file.SetSize(5000000000);  // sparse where the file system allows it
    }
    EXPECT_EQ(TSysUtils::GetSizeOfFile(path), 5000000000);
    EXPECT_EQ(TSysUtils::GetSizeOfFile(dir.Path(u"b*.bin")), 5000000000);
}

// Exactly one leading EF BB BF is removed, so a second mark stays. Files without the mark,
// including a UTF-16 mark or a near miss, are left byte for byte.
TEST(SysUtilsUtfBom, RemovesOneLeadingUtf8Mark) {
    const struct {
        const char* Name;
        TBytes Before;
        TBytes After;
    } cases[] = {
        {"mark and a letter", {0xEF, 0xBB, 0xBF, 0x41}, {0x41}},
        {"mark only", {0xEF, 0xBB, 0xBF}, {}},
        {"no mark", {0x41, 0x42, 0x43, 0x44}, {0x41, 0x42, 0x43, 0x44}},
        {"two marks", {0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x42}, {0xEF, 0xBB, 0xBF, 0x42}},
        {"UTF-16 mark", {0xFF, 0xFE, 0x41, 0x00}, {0xFF, 0xFE, 0x41, 0x00}},
        {"three bytes, no mark", {0xEF, 0xBB, 0xBE}, {0xEF, 0xBB, 0xBE}},
    };
    TTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every row reuses one path; Write truncates, so no row sees the previous row's content.
        const TString path = dir.Path(u"f.txt");
        TTempDir::Write(path, c.Before);
        TSysUtils::RemoveUTFBoomFromFile(path);
        EXPECT_EQ(TTempDir::Read(path), c.After);
    }
}

// The 300000 seeded random bytes after the mark must survive unchanged, and the fixed seed makes a
// failure reproducible.
TEST(SysUtilsUtfBom, KeepsLargeContentAfterTheMark) {
    TTempDir dir;
    const TString path = dir.Path(u"big.txt");
    std::mt19937 random(7);
    TBytes content(300000);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    TBytes withMark{0xEF, 0xBB, 0xBF};
    withMark.insert(withMark.end(), content.begin(), content.end());
    TTempDir::Write(path, withMark);
    TSysUtils::RemoveUTFBoomFromFile(path);
    EXPECT_EQ(TTempDir::Read(path), content);
}

// A file shorter than three bytes raises EReadError and must be left untouched. A missing file
// raises EFOpenError.
TEST(SysUtilsUtfBom, ShortOrMissingFilesRaise) {
    TTempDir dir;
    for (const TBytes& bytes : {TBytes{}, TBytes{0xEF, 0xBB}}) {
        SCOPED_TRACE(bytes.size());
        const TString path = dir.Path(u"short.txt");
        TTempDir::Write(path, bytes);
        try {
            TSysUtils::RemoveUTFBoomFromFile(path);
            ADD_FAILURE() << "no error raised";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), u"Stream read error");
        }
        EXPECT_EQ(TTempDir::Read(path), bytes);
    }
    const TString missing = dir.Path(u"missing.txt");
    try {
        TSysUtils::RemoveUTFBoomFromFile(missing);
        ADD_FAILURE() << "no error raised";
    } catch (const EFOpenError& e) {
        // Only the prefix with the quoted path is checked, because the rest of the message is a
        // system description and is merely required to be non-empty.
        const TString prefix = u"Cannot open file \"" + missing + u"\". ";
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
        EXPECT_GT(e.Message().size(), prefix.size());
    }
}

// Unlike TStrUtils::FormatByteSize, which reads the system separator, this helper reads
// os::UserDecimalSeparator.
TEST(SysUtilsFormat, ByteSizeUsesTheUserDecimalSeparator) {
    const TString separator(1, os::UserDecimalSeparator());
    EXPECT_EQ(TSysUtils::FormatByteSize(1536), u"1" + separator + u"5 KB");
    EXPECT_EQ(TSysUtils::FormatByteSize(1073741825), u"1 GB");
#ifndef _WIN32
    // The C library's locale starts as "C".
    EXPECT_EQ(separator, u".");
#endif
}
