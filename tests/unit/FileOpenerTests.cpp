// Opening files and programs for page scripts, with a launcher that records
// what would have been started. Paths are written as TScriptWorld expands them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ScriptPathsFixture.h"
#include "core/services/FileOpener.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// One launcher request as the fake saw it; the defaulted equality lets whole vectors of requests
// be compared in a single EXPECT_EQ, in call order.
struct TLaunch {
    TString Verb;  // "open" or "exec"
    TString Path;
    TString Arguments;
    bool operator==(const TLaunch&) const = default;
};

// Google Test finds this overload by argument-dependent lookup and uses it to print TLaunch values
// in failure messages, which show the verb, path and arguments as UTF-8.
void PrintTo(const TLaunch& launch, std::ostream* os) {
    *os << Utf16ToUtf8(launch.Verb) << "(" << Utf16ToUtf8(launch.Path) << ", " << Utf16ToUtf8(launch.Arguments) << ")";
}

// Records every request and refuses it, as a shell without an associated
// program would: the operations' results must not depend on the answer.
class TFakeLauncher final : public IShellLauncher {
public:
    // Stores "open" requests with empty arguments so both verbs share one record type, then
    // answers false as a refused request.
    bool ShellOpen(const TString& path) override {
        Launches.push_back({u"open", path, u""});
        return false;
    }
    // Stores the program path and the parameter text exactly as passed, then refuses, like
    // ShellOpen.
    bool ShellExec(const TString& path, const TString& arguments) override {
        Launches.push_back({u"exec", path, arguments});
        return false;
    }
    // Grows across calls in the order requests arrive; tests that loop over cases clear it before
    // each case.
    std::vector<TLaunch> Launches;
};

// The literal holds an embedded NUL, so the explicit length of 16 keeps the bytes after it; a copy
// must reproduce all of them to pass ExpectCopy.
const std::string GuideBytes = std::string("%PDF-1.4 guide\0\xFF", 16);
const std::string ToolBytes = std::string("MZ tool\0\x01", 9);

// With the default root "app" only the first four entries are reachable; the top-level
// "docs/guide.pdf" checks that neither "../" nor an empty root reaches an entry outside the root.
const std::vector<TPackageEntry> PackageEntries = {
    {"app/docs/guide.pdf", GuideBytes},
    {"app/bin/tool.exe", ToolBytes},
    {"app/noext", "no extension"},
    {"app/v1.2/readme", "dotted folder"},
    {"docs/guide.pdf", "outside the root folder"},
};

// ASCII letters only; ExpectCopy applies it to the first ten characters of each copy's name.
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Google Test builds a new fixture for each TEST_F, so every test starts with a fresh world,
// registry and launcher.
class FileOpenerTest : public ::testing::Test {
protected:
    // Files in the current, executable and other folders give each resolution step something to
    // find; "<exe>tool.exe" holds bytes different from the packaged bin/tool.exe, so tests can
    // tell which one was used.
    FileOpenerTest() : FWorld(PackageEntries) {
        FWorld.File(u"<cwd>rel.txt", BytesOf("cwd rel"));
        FWorld.File(u"<exe>only-exe.txt", BytesOf("exe only"));
        FWorld.File(u"<exe>tool.exe", BytesOf("beside"));
        FWorld.Folder(u"<exe>exedir");
        FWorld.File(u"<other>prog", BytesOf("program"));
        FWorld.File(u"<other>a b.txt", BytesOf("spaced"));
    }

    // Each call builds a new opener over the same world and the fixture's launcher, and the tests
    // read the requests back from FLauncher.Launches; root defaults to "app", the folder the
    // packaged entries sit in.
    TFileOpener Opener(const TString& root = u"app") {
        return TFileOpener(FWorld.Site(), root, FWorld.Exe(), FLauncher);
    }

    // Checks that path is a registered copy in the temporary folder named by
    // ten letters and extension, holding bytes.
    void ExpectCopy(const TString& path, const TString& extension, const std::string& bytes) {
        // Labels any failure below with the path being checked, because one test may check several
        // copies.
        SCOPED_TRACE(Utf16ToUtf8(path));
        const TString tmp = FWorld.Tmp();
        // A fatal assertion here returns from this helper only, so the calling test goes on after
        // a failed prefix check.
        ASSERT_EQ(path.substr(0, tmp.size()), tmp);
        const TString name = path.substr(tmp.size());
        // The name must be ten letters plus the extension: ".pdf" gives 14 characters, an empty
        // extension gives exactly 10.
        ASSERT_EQ(name.size(), 10 + extension.size());
        EXPECT_TRUE(std::all_of(name.begin(), name.begin() + 10, IsLetter));
        EXPECT_EQ(name.substr(10), extension);
        // Compares byte for byte, so a copy cut short at the embedded NUL fails.
        EXPECT_EQ(TTempDir::Read(path), BytesOf(bytes));
        const auto& files = FWorld.Registry().Files();
        // The copy must be listed in the registry, which deletes listed files when it ends, as the
        // packaged-copy test shows.
        EXPECT_NE(std::find(files.begin(), files.end(), path), files.end());
    }

    TScriptWorld FWorld;
    TFakeLauncher FLauncher;
};

}  // namespace

// Disk files and folders are opened where they are, with no temporary copy; relative names are
// tried as given and then below the executable folder.
TEST_F(FileOpenerTest, OpenFileHandsDiskFilesAndFoldersToTheShell) {
    const struct {
        const char* Name;
        TString Path;
        TString Opened;
    } cases[] = {
        {"relative file as given", u"rel.txt", u"rel.txt"},
        {"absolute file as given", u"<other>prog", u"<other>prog"},
        {"file below the executable folder", u"only-exe.txt", u"<exe>only-exe.txt"},
        {"leading slash, below the executable folder", u"/only-exe.txt", u"<exe>only-exe.txt"},
        {"folder below the executable folder", u"exedir", u"<exe>exedir"},
        {"folder as given", u"<other>", u"<other>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The launcher outlives the loop, so old requests are cleared to keep each case's
        // comparison to one request.
        FLauncher.Launches.clear();
        // OpenFile must answer true even though the fake launcher refuses every request.
        EXPECT_TRUE(Opener().OpenFile(FWorld.Expand(c.Path)));
        EXPECT_EQ(FLauncher.Launches, (std::vector<TLaunch>{{u"open", FWorld.Expand(c.Opened), u""}}));
    }
    // No case made a temporary file, because every path was found on disk.
    EXPECT_TRUE(FWorld.TempNames().empty());
}

// A name found only in the package is written out to the temporary folder and the shell is asked
// to open the copy.
TEST_F(FileOpenerTest, OpenFileCopiesAPackagedFileOutAndOpensTheCopy) {
    ASSERT_TRUE(Opener().OpenFile(u"docs/guide.pdf"));
    ASSERT_EQ(FLauncher.Launches.size(), 1u);
    EXPECT_EQ(FLauncher.Launches[0].Verb, u"open");
    ExpectCopy(FLauncher.Launches[0].Path, u".pdf", GuideBytes);
    // The registry already lists one file, the archive copy, before this test opens anything.
    EXPECT_EQ(FWorld.Registry().Files().size(), 2u);  // the archive copy and this one

    // Each call makes a new copy.
    ASSERT_TRUE(Opener().OpenFile(u"/docs/guide.pdf"));
    // Passing the same name with a leading slash still reaches the packaged entry.
    ASSERT_EQ(FLauncher.Launches.size(), 2u);
    // The second request names a different file, so no copy is reused.
    EXPECT_NE(FLauncher.Launches[1].Path, FLauncher.Launches[0].Path);
    ExpectCopy(FLauncher.Launches[1].Path, u".pdf", GuideBytes);
    EXPECT_EQ(FWorld.TempNames().size(), 2u);

#ifndef _WIN32
    // On POSIX systems a document copy gets owner read and write only; the packaged program copy
    // in a later test also gets owner execute.
    const auto perms = std::filesystem::status(TTempDir::ToPath(FLauncher.Launches[0].Path)).permissions();
    EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif

    // The registry deletes the copies at exit.
    FWorld.Package().EndRegistry();
    // Ending the registry removes every copy it listed from the temporary folder.
    EXPECT_TRUE(FWorld.TempNames().empty());
}

// The copy's extension is taken from the last dot of the last name component, never from a folder
// name.
TEST_F(FileOpenerTest, CopyNamesCarryTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* Name;
        TString Path;
        TString Extension;
        std::string Bytes;
    } cases[] = {
        {"no extension: ten letters", u"noext", u"", "no extension"},
        {"a dot in a folder name is no extension", u"v1.2/readme", u"", "dotted folder"},
        {"program extension", u"bin/tool.exe", u".exe", ToolBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FLauncher.Launches.clear();
        ASSERT_TRUE(Opener().OpenFile(c.Path));
        ASSERT_EQ(FLauncher.Launches.size(), 1u);
        ExpectCopy(FLauncher.Launches[0].Path, c.Extension, c.Bytes);
    }
    // Only the final dot counts: "c.tar.gz" gives ".gz", and the dot in the folder "a.b" is
    // ignored.
    EXPECT_EQ(TFileOpener::EntryExtension(u"app/a.b/c.tar.gz"), u".gz");
    // Here a backslash ends a component, so the dot before it gives no extension and the result is
    // empty.
    EXPECT_EQ(TFileOpener::EntryExtension(u"app/a.b\\c"), u"");
    // A trailing dot yields "." alone as the extension.
    EXPECT_EQ(TFileOpener::EntryExtension(u"app/x."), u".");
}

// A name missing on disk and in the reachable package answers false and makes no copy.
TEST_F(FileOpenerTest, OpenFileOfANameFoundNowhereDoesNothing) {
    const struct {
        const char* Name;
        TString Path;
        TString Root;
    } cases[] = {
        {"missing everywhere", u"nowhere.pdf", u"app"},
        {"entry outside the root folder", u"../docs/guide.pdf", u"app"},
        {"empty root folder", u"docs/guide.pdf", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case uses its own root, so the empty root is checked by itself.
        EXPECT_FALSE(Opener(c.Root).OpenFile(c.Path));
    }
    // All cases together started nothing, made no temporary file and registered nothing beyond the
    // archive copy.
    EXPECT_TRUE(FLauncher.Launches.empty());
    EXPECT_TRUE(FWorld.TempNames().empty());
    EXPECT_EQ(FWorld.Registry().Files().size(), 1u);  // the archive copy alone
}

// When the temporary folder does not exist, OpenFile raises before any request reaches the
// launcher.
TEST_F(FileOpenerTest, ACopyThatCannotBeCreatedRaisesAndStartsNothing) {
    // The temporary folder is looked up from TMP on Windows and TMPDIR elsewhere, so the variable
    // is pointed at a folder that is never created.
    TScopedEnv missingTemp(
#ifdef _WIN32
        "TMP",
#else
        "TMPDIR",
#endif
        FWorld.Expand(u"<other>no-such-folder"));
    // Reaching ADD_FAILURE means OpenFile returned instead of raising; the test still goes on to
    // the checks after the catch.
    try {
        Opener().OpenFile(u"docs/guide.pdf");
        ADD_FAILURE() << "no error raised";
    } catch (const EFCreateError& e) {
        // Only the start of the message is fixed, up to the missing folder and its delimiter; the
        // random name and the reason after it vary.
        const TString prefix = u"Cannot create file \"" + FWorld.Expand(u"<other>no-such-folder|");
        EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix);
    }
    // The failed copy is neither started nor registered.
    EXPECT_TRUE(FLauncher.Launches.empty());
    EXPECT_EQ(FWorld.Registry().Files().size(), 1u);
}

// With a program on disk, the file argument is passed as resolved text, never copied or quoted.
TEST_F(FileOpenerTest, OpenFileWithADiskProgramPassesTheFilePathUnchanged) {
    const struct {
        const char* Name;
        TString Program;
        TString File;
        TLaunch Expected;
    } cases[] = {
        {"program beside the executable, file only in the package", u"tool.exe", u"docs/guide.pdf",
         {u"exec", u"<exe>tool.exe", u"<exe>docs/guide.pdf"}},
        {"both as given, a path with a space stays unquoted", u"<other>prog", u"<other>a b.txt",
         {u"exec", u"<other>prog", u"<other>a b.txt"}},
        {"relative file as given", u"/tool.exe/", u"rel.txt", {u"exec", u"<exe>tool.exe", u"rel.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FLauncher.Launches.clear();
        // True is expected even though the fake launcher refuses the request.
        EXPECT_TRUE(Opener().OpenFileWith(FWorld.Expand(c.Program), FWorld.Expand(c.File)));
        // The expected paths use the same "<exe>" and "<other>" expansion as the inputs.
        const TLaunch expected{c.Expected.Verb, FWorld.Expand(c.Expected.Path), FWorld.Expand(c.Expected.Arguments)};
        EXPECT_EQ(FLauncher.Launches, std::vector<TLaunch>{expected});
    }
    // No case made a copy, not even the first, where the file exists only in the package.
    EXPECT_TRUE(FWorld.TempNames().empty());
}

// When both program and file come from the package, both are copied and the program's copy is
// started with the file's copy as its argument.
TEST_F(FileOpenerTest, OpenFileWithPackagedProgramAndFileStartsTheCopies) {
    ASSERT_TRUE(Opener().OpenFileWith(u"bin/tool.exe", u"docs/guide.pdf"));
    ASSERT_EQ(FLauncher.Launches.size(), 1u);
    const TLaunch launch = FLauncher.Launches[0];
    EXPECT_EQ(launch.Verb, u"exec");
    ExpectCopy(launch.Path, u".exe", ToolBytes);
    ExpectCopy(launch.Arguments, u".pdf", GuideBytes);
    // The file's copy is made and registered first.
    const auto& files = FWorld.Registry().Files();
    // The archive copy comes first, then the file's copy, then the program's, which shows the
    // order the copies are made in.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1], launch.Arguments);
    EXPECT_EQ(files[2], launch.Path);
#ifndef _WIN32
    using std::filesystem::perms;
    // The program's copy also gets owner execute, so it can be started on POSIX systems.
    EXPECT_EQ(std::filesystem::status(TTempDir::ToPath(launch.Path)).permissions(),
              perms::owner_read | perms::owner_write | perms::owner_exec);
#endif
}

TEST_F(FileOpenerTest, OpenFileWithFromThePackageInItsOtherCombinations) {
    const struct {
        const char* Name;
        TString Program;
        TString File;
        bool Expected;
        std::size_t Copies;
        bool Started;  // the program's copy was started with no parameter text
    } cases[] = {
        {"program nowhere, file in the package: copied, nothing started", u"nowhere.exe", u"docs/guide.pdf", true, 1,
         false},
        {"program in the package, file only on disk: started without it", u"bin/tool.exe", u"rel.txt", true, 1, true},
        {"program in the package, file nowhere", u"bin/tool.exe", u"nowhere.pdf", true, 1, true},
        {"neither found", u"nowhere.exe", u"nowhere.pdf", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FLauncher.Launches.clear();
        // Temporary copies stay until the registry ends, so the count made by each case is
        // measured from this starting count.
        const std::size_t before = FWorld.TempNames().size();
        // The result is true when either the program or the file was found, false only when
        // neither was.
        EXPECT_EQ(Opener().OpenFileWith(c.Program, c.File), c.Expected);
        // The first three cases each make exactly one copy: of the file in the first case, of the
        // program in the other two.
        EXPECT_EQ(FWorld.TempNames().size() - before, c.Copies);
        if (c.Started) {
            ASSERT_EQ(FLauncher.Launches.size(), 1u);
            EXPECT_EQ(FLauncher.Launches[0].Verb, u"exec");
            ExpectCopy(FLauncher.Launches[0].Path, u".exe", ToolBytes);
            // A file found only on disk or not at all is left out of the parameter text.
            EXPECT_EQ(FLauncher.Launches[0].Arguments, u"");
        } else {
            EXPECT_TRUE(FLauncher.Launches.empty());
        }
    }
}
