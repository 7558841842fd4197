// One set of cases for the script file operations, run on the real file
// system of each platform (natively and under Wine). Paths are written with
// "|" for the platform delimiter and "<cwd>", "<exe>", "<other>" for the
// folders of TScriptWorld.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptPathsFixture.h"
#include "core/services/FileOperations.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// Only entries under "app/" are reachable with the default root; the top-level page.html checks
// that the root is applied, and the last three entries hold invalid, marked and multi-byte text.
const std::vector<TPackageEntry> PackageEntries = {
    {"page.html", "top level"},
    {"app/page.html", "<p>packaged</p>"},
    {"app/both-pkg.txt", "package loses"},
    {"app/docs/readme.txt", "packaged readme"},
    {"app/bad.bin", "a\xFF"},
    {"app/pkbom.txt", "\xEF\xBB\xBFpk"},
    {"app/pkutf.txt", "\xC3\xBC\xE2\x82\xAC"},
};

// A new fixture per TEST_F means files written or removed by one test never affect another.
class FileOperationsTest : public ::testing::Test {
protected:
    // shadow.txt exists in both the current and executable folders with different text to show
    // which is tried first; dual is a folder in one and a file in the other; both-pkg.txt is on
    // disk and in the package.
    FileOperationsTest() : FWorld(PackageEntries) {
        FWorld.File(u"<cwd>rel.txt", BytesOf("cwd rel"));
        FWorld.File(u"<cwd>shadow.txt", BytesOf("from cwd"));
        FWorld.File(u"<cwd>folder|inner.txt", BytesOf("inner"));
        FWorld.File(u"<cwd>folder|deeper|inner2.txt", BytesOf("inner2"));
        // The literal is split because a hex escape takes every hex digit that follows it, so
        // "\xFFb" would be one escape and the "b" byte would be lost.
        FWorld.File(u"<cwd>bad.txt", BytesOf("a\xFF" "b"));
        FWorld.File(u"<cwd>surrogate.txt", BytesOf("\xED\xA0\x80"));
        FWorld.File(u"<cwd>bom.txt", BytesOf("\xEF\xBB\xBFhi"));
        FWorld.File(u"<cwd>utf.txt", BytesOf("\xC3\xA9\xF0\x9D\x84\x9E"));
        FWorld.Folder(u"<cwd>have");
        FWorld.Folder(u"<cwd>dual");
        FWorld.File(u"<exe>dual", BytesOf("exe dual"));
        FWorld.File(u"<exe>shadow.txt", BytesOf("from exe"));
        FWorld.File(u"<exe>only-exe.txt", BytesOf("exe only"));
        FWorld.File(u"<exe>sub|n.txt", BytesOf("exe sub"));
        FWorld.File(u"<exe>both-pkg.txt", BytesOf("disk wins"));
        FWorld.Folder(u"<exe>exedir");
        FWorld.File(u"<other>abs.txt", BytesOf("absolute"));
        // Forty characters, so a later one-letter write shows the file was cut short rather than
        // overwritten in place.
        FWorld.File(u"<other>long.txt", BytesOf("0123456789012345678901234567890123456789"));
    }

    // Builds a fresh operations object per call with the package, the root (default "app") and the
    // executable folder; no shell launcher is involved.
    TFileOperations Operations(const TString& root = u"app") {
        return TFileOperations(FWorld.Site(), root, FWorld.Exe());
    }

    TScriptWorld FWorld;
};

// Runs the action and returns the message of any vt Exception, or "(no error)" so a call that
// should raise fails the comparison visibly.
template <typename F>
TString ErrorMessage(F action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return u"(no error)";
}

}  // namespace

// ReadFile tries the path as given, then below the executable folder, then the package under the
// root; a failed or undecodable read yields an empty string instead of an error.
TEST_F(FileOperationsTest, ReadFileTriesAsGivenThenExecutableFolderThenPackage) {
    const struct {
        const char* Name;
        TString Path;
        TString Root;
        TString Expected;
    } cases[] = {
        {"absolute path as given", u"<other>abs.txt", u"app", u"absolute"},
        {"relative to the current folder", u"rel.txt", u"app", u"cwd rel"},
        {"current folder before executable folder", u"shadow.txt", u"app", u"from cwd"},
        {"executable folder", u"only-exe.txt", u"app", u"exe only"},
        {"leading slash lands below the executable folder", u"/only-exe.txt", u"app", u"exe only"},
        {"outer slashes removed, inner slash kept", u"/sub/n.txt/", u"app", u"exe sub"},
        {"platform delimiter below the executable folder", u"sub|n.txt", u"app", u"exe sub"},
        {"a folder as given is no file", u"dual", u"app", u"exe dual"},
        {"disk before package", u"both-pkg.txt", u"app", u"disk wins"},
        {"package entry below the root folder", u"page.html", u"app", u"<p>packaged</p>"},
        {"package letters compared without case", u"PAGE.HTML", u"app", u"<p>packaged</p>"},
        {"package name with outer slashes removed", u"/docs/readme.txt/", u"app", u"packaged readme"},
        {"backslash is no package separator", u"docs\\readme.txt", u"app", u""},
        {"empty root folder reaches no packaged file", u"page.html", u"", u""},
        {"found nowhere", u"missing.txt", u"app", u""},
        {"invalid UTF-8 on disk", u"bad.txt", u"app", u""},
        {"encoded surrogate on disk", u"surrogate.txt", u"app", u""},
        {"invalid UTF-8 in the package", u"bad.bin", u"app", u""},
        {"byte-order mark kept, disk", u"bom.txt", u"app", u"\uFEFFhi"},
        {"byte-order mark kept, package", u"pkbom.txt", u"app", u"\uFEFFpk"},
        {"multi-byte text, disk", u"utf.txt", u"app", u"\u00E9\U0001D11E"},
        {"multi-byte text, package", u"pkutf.txt", u"app", u"\u00FC\u20AC"},
    };
    // Each case builds its own operations with its own root, so the empty-root case does not
    // affect the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Operations(c.Root).ReadFile(FWorld.Expand(c.Path)), c.Expected);
    }
}

// DoFileExists checks the path as given and then below the executable folder, accepts only files,
// and never looks in the package.
TEST_F(FileOperationsTest, DoFileExistsLooksOnDiskOnly) {
    const struct {
        const char* Name;
        TString Path;
        bool Expected;
    } cases[] = {
        {"absolute file", u"<other>abs.txt", true},
        {"current folder", u"rel.txt", true},
        {"executable folder", u"only-exe.txt", true},
        {"leading slash, executable folder", u"/only-exe.txt", true},
        {"folder as given, file below the executable folder", u"dual", true},
        {"only in the package", u"page.html", false},
        {"a folder is no file", u"folder", false},
        {"a folder below the executable folder is no file", u"exedir", false},
        {"missing", u"missing.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Operations().DoFileExists(FWorld.Expand(c.Path)), c.Expected);
    }
}

// DirExists checks the path as given only, so "exedir" is found only when it is written with its
// "<exe>" prefix.
TEST_F(FileOperationsTest, DirExistsLooksAsGivenOnly) {
    const struct {
        const char* Name;
        TString Path;
        bool Expected;
    } cases[] = {
        {"relative folder", u"folder", true},
        {"absolute folder with trailing delimiter", u"<other>", true},
        {"absolute folder", u"<exe>exedir", true},
        {"executable folder is not consulted", u"exedir", false},
        {"a file is no folder", u"rel.txt", false},
        {"missing", u"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Operations().DirExists(FWorld.Expand(c.Path)), c.Expected);
    }
}

// WriteFile writes a UTF-8 byte-order mark and ends every line with CR LF, the last one included:
// "a\nb" becomes the mark, "a\r\n" and "b\r\n". Empty text gives the mark alone.
TEST_F(FileOperationsTest, WriteFileWritesBomAndCrLfLinesToTheResolvedTarget) {
    const struct {
        const char* Name;
        TString Path;
        TString Contents;
        TString Target;
        std::string Bytes;
    } cases[] = {
        {"no folder part: below the executable folder", u"out.txt", u"a\nb", u"<exe>out.txt",
         "\xEF\xBB\xBF" "a\r\nb\r\n"},
        {"empty text: the mark alone", u"<other>empty.txt", u"", u"<other>empty.txt", "\xEF\xBB\xBF"},
        {"existing folder part: as given", u"have|w.txt", u"x", u"<cwd>have|w.txt", "\xEF\xBB\xBFx\r\n"},
        {"folder part missing here but below the executable folder", u"sub|w.txt", u"x", u"<exe>sub|w.txt",
         "\xEF\xBB\xBFx\r\n"},
        {"slash path without an existing folder", u"sub/w2.txt", u"x", u"<exe>sub|w2.txt", "\xEF\xBB\xBFx\r\n"},
        {"CR LF, CR and LF each end a line", u"<other>ends.txt", u"a\r\nb\rc\n", u"<other>ends.txt",
         "\xEF\xBB\xBF" "a\r\nb\r\nc\r\n"},
        {"CR then CR LF: an empty line between", u"<other>crcrlf.txt", u"a\r\r\n", u"<other>crcrlf.txt",
         "\xEF\xBB\xBF" "a\r\n\r\n"},
        {"a lone line break is one empty line", u"<other>lf.txt", u"\n", u"<other>lf.txt", "\xEF\xBB\xBF\r\n"},
        {"NUL ends the text", u"<other>zero.txt", TString(u"x\0yz\n", 5), u"<other>zero.txt", "\xEF\xBB\xBFx\r\n"},
        {"UTF-8 with a surrogate pair", u"<other>utf.txt", u"\u00E9\U0001D11E", u"<other>utf.txt",
         "\xEF\xBB\xBF\xC3\xA9\xF0\x9D\x84\x9E\r\n"},
        {"an existing file is truncated", u"<other>long.txt", u"z", u"<other>long.txt", "\xEF\xBB\xBFz\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cases run in order and write different targets, so each read below sees only its own
        // write.
        Operations().WriteFile(FWorld.Expand(c.Path), c.Contents);
        // The comparison is byte for byte, so the mark and every CR LF must appear exactly as
        // listed.
        EXPECT_EQ(TTempDir::Read(FWorld.Expand(c.Target)), BytesOf(c.Bytes));
    }
    // The relative name went below the executable folder, not to the current one.
    EXPECT_FALSE(os::FileExists(FWorld.Expand(u"<cwd>out.txt")));
}

// Both names resolve below the executable folder, so the error names that full target; nothing is
// created on the way.
TEST_F(FileOperationsTest, WriteFileIntoAMissingFolderRaisesAndCreatesNothing) {
    for (const TString path : {u"missing|x.txt", u"/vt-no-such-folder/x.txt"}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        // Expected target: the executable folder plus the path with its outer slashes removed,
        // normalised; "/vt-no-such-folder/x.txt" thus lands below the executable folder too.
        const TString target = os::ExpandFileName(FWorld.Exe() + TStrUtils::RemoveSideSlashes(FWorld.Expand(path)));
        const TString prefix = u"Cannot create file \"" + target + u"\". ";
        const TString message = ErrorMessage([&] { Operations().WriteFile(FWorld.Expand(path), u"x"); });
        // The message must start with the quoted target and must go on after it with more text.
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size());
        // The missing folder is not created on the way to failing.
        EXPECT_FALSE(os::DirectoryExists(FWorld.Expand(u"<exe>missing")));
    }
}

// RemoveFile works only on the path as given and deletes a folder with all it contains, including
// nested folders.
TEST_F(FileOperationsTest, RemoveFileDeletesFilesAndWholeFoldersAsGivenOnly) {
    const struct {
        const char* Name;
        TString Path;
        bool Expected;
        TString Gone;     // must not exist afterwards
        TString Remains;  // must still exist afterwards
    } cases[] = {
        {"relative file", u"rel.txt", true, u"<cwd>rel.txt", u"<cwd>shadow.txt"},
        {"absolute file", u"<other>abs.txt", true, u"<other>abs.txt", u"<other>long.txt"},
        {"folder with everything in it", u"folder", true, u"<cwd>folder", u"<cwd>have"},
        {"executable folder is not consulted", u"only-exe.txt", false, u"<cwd>only-exe.txt", u"<exe>only-exe.txt"},
        {"package is not consulted", u"page.html", false, u"<cwd>page.html", u"<exe>both-pkg.txt"},
        {"missing", u"missing.txt", false, u"<cwd>missing.txt", u"<cwd>dual"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // False when the path as given does not exist, even if the executable folder or the
        // package has that name.
        EXPECT_EQ(Operations().RemoveFile(FWorld.Expand(c.Path)), c.Expected);
        const TString gone = FWorld.Expand(c.Gone);
        // Neither a file nor a folder may remain at the removed path.
        EXPECT_FALSE(os::FileExists(gone) || os::DirectoryExists(gone));
        const TString remains = FWorld.Expand(c.Remains);
        // A neighbour in the same folder survives, showing that only the named item was removed.
        EXPECT_TRUE(os::FileExists(remains) || os::DirectoryExists(remains));
    }
}

// CreateDir builds each missing level in turn; a trailing delimiter is ignored, and an existing
// folder answers true.
TEST_F(FileOperationsTest, CreateDirCreatesEveryMissingLevel) {
    const struct {
        const char* Name;
        TString Path;
        bool Expected;
        TString Exists;   // a folder that must exist afterwards, or empty
        TString Missing;  // a folder that must not exist afterwards, or empty
    } cases[] = {
        {"three missing levels", u"<other>n1|n2|n3", true, u"<other>n1|n2|n3", u""},
        {"one trailing delimiter", u"<other>t1|t2|", true, u"<other>t1|t2", u""},
        {"existing folder", u"<other>", true, u"<other>", u""},
        {"existing relative folder", u"have", true, u"<cwd>have", u""},
        {"relative level below an existing folder", u"have|new", true, u"<cwd>have|new", u""},
        {"a file in the way", u"<other>abs.txt|sub", false, u"", u"<other>abs.txt|sub"},
        {"a first level of under three characters counts as present", u"ab|cd", false, u"", u"<cwd>ab"},
    };
    // "ab|cd" answers false without creating "ab", while the longer "abc|def" in the next test
    // raises instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Operations().CreateDir(FWorld.Expand(c.Path)), c.Expected);
        // An empty Exists or Missing field means that check is skipped for the case.
        if (!c.Exists.empty()) {
            EXPECT_TRUE(os::DirectoryExists(FWorld.Expand(c.Exists)));
        }
        if (!c.Missing.empty()) {
            EXPECT_FALSE(os::DirectoryExists(FWorld.Expand(c.Missing)));
        }
    }
}

// An empty path and a missing relative first level raise instead of returning false; "exedir|new"
// shows the executable folder is not searched.
TEST_F(FileOperationsTest, CreateDirRaisesForAnEmptyPathAndAMissingRelativeFirstLevel) {
    for (const TString path : {u"", u"abc|def", u"exedir|new"}) {
        SCOPED_TRACE(Utf16ToUtf8(path));
        EXPECT_EQ(ErrorMessage([&] { Operations().CreateDir(FWorld.Expand(path)); }), u"Unable to create directory");
        // Checked after each path, so none of the three calls may have created "abc" in the
        // current folder.
        EXPECT_FALSE(os::DirectoryExists(FWorld.Expand(u"<cwd>abc")));
    }
}

#ifdef _WIN32
// On Windows a file held open without sharing cannot be read, and ReadFile raises instead of
// returning empty text.
TEST_F(FileOperationsTest, ReadFileOfAFileLockedByAnotherHandleRaises) {
    const TString path = FWorld.Expand(u"<other>abs.txt");
    // The holder stays open until the test ends, so the read below runs while the file is locked.
    os::TFileStream holder(path, os::TFileMode::OpenReadWrite);  // not shared
    const TString prefix = u"Cannot open file \"" + path + u"\". ";
    const TString message = ErrorMessage([&] { Operations().ReadFile(path); });
    // Only the quoted path is fixed; the reason text after it is left unchecked.
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
}
#else
// On POSIX systems a symbolic link to a file counts as that file for both DoFileExists and
// ReadFile.
TEST_F(FileOperationsTest, ReadFileFollowsALinkToAFile) {
    const TString link = FWorld.Expand(u"<cwd>link.txt");
    // The link sits in the current folder and points to the absolute file, so the relative name is
    // found as given.
    std::filesystem::create_symlink(TTempDir::ToPath(FWorld.Expand(u"<other>abs.txt")), TTempDir::ToPath(link));
    EXPECT_TRUE(Operations().DoFileExists(u"link.txt"));
    EXPECT_EQ(Operations().ReadFile(u"link.txt"), u"absolute");
}
#endif
