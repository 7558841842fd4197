/*
 * Checks the os layer against real files in a temporary folder. It covers file streams (modes,
 * seeking, resizing, offsets past 32 bits, sharing on Windows), exclusive creation, existence,
 * renaming and deletion, directory listing and pattern lookups, and path expansion. It also covers
 * process queries, counters, ANSI text conversion, and the message-box hook. Error tests read the
 * exception message through MessageOf and check its fixed prefix, its full path and the system
 * reason. Windows-only and POSIX-only expectations sit behind _WIN32 checks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "TempDir.h"
#include "os/File.h"
#include "os/System.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vt;
using namespace vt::test;

namespace {

// A one-character string, so that path pieces can be joined with +.
const TString Delim(1, os::PathDelim);

// Sizes the buffer from Size(), rewinds and reads everything, leaving the position at the end of
// the file.
TBytes ReadAll(os::TFileStream& file) {
    TBytes bytes(static_cast<std::size_t>(file.Size()));
    file.SetPosition(0);
    file.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

// The message of the error that action raises as E; fails the test when none.
template <typename E, typename F>
TString MessageOf(F action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    // Reached only when the action returned normally; the empty text also makes the caller's
    // prefix comparisons fail.
    ADD_FAILURE() << "no error raised";
    return TString();
}

}  // namespace

TEST(OsFileStream, WritesReadsSeeksAndResizes) {
    TTempDir dir;
    const TString path = dir.Path(u"data.bin");
    os::TFileStream file(path, os::TFileMode::Create);
    EXPECT_EQ(file.FileName(), path);
    const TBytes data{1, 2, 3, 4, 5, 6, 7, 8};
    file.WriteBuffer(data.data(), 8);
    EXPECT_EQ(file.Position(), 8);
    EXPECT_EQ(file.Size(), 8);
    // With 8 bytes, End-3 is offset 5, so the next read gets data[5] = 6. That read moves the
    // position to 6, and Current-2 is then 4, which reads 5.
    EXPECT_EQ(file.Seek(-3, TSeekOrigin::End), 5);
    std::uint8_t byte = 0;
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 6);
    EXPECT_EQ(file.Seek(-2, TSeekOrigin::Current), 4);
    EXPECT_EQ(file.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 5);
    file.SetPosition(8);
    // At the end of the file a read returns 0 instead of failing.
    EXPECT_EQ(file.Read(&byte, 1), 0);

    file.SetSize(3);  // the position follows the shorter end
    EXPECT_EQ(file.Position(), 3);
    EXPECT_EQ(ReadAll(file), (TBytes{1, 2, 3}));
    file.SetPosition(1);
    file.SetSize(6);  // growing keeps the position and fills with zeros
    EXPECT_EQ(file.Position(), 1);
    EXPECT_EQ(ReadAll(file), (TBytes{1, 2, 3, 0, 0, 0}));
}

// 5,000,000,000 is larger than 4,294,967,296, so every size and offset here needs the full 64-bit
// range.
TEST(OsFileStream, OffsetsBeyondFourGigabytes) {
    TTempDir dir;
    const TString path = dir.Path(u"big.bin");
    const std::int64_t size = 5000000000;
    {
        os::TFileStream file(path, os::TFileMode::Create);
        file.SetSize(size);
        EXPECT_EQ(file.Seek(0, TSeekOrigin::End), size);
        file.SetPosition(4500000001);
        const std::uint8_t mark[2] = {0xAB, 0xCD};
        file.WriteBuffer(mark, 2);
        EXPECT_EQ(file.Position(), 4500000003);
    }
    os::TFileStream file(path, os::TFileMode::OpenRead);
    EXPECT_EQ(file.Size(), size);
    file.SetPosition(4500000000);
    std::uint8_t bytes[4] = {9, 9, 9, 9};
    file.ReadBuffer(bytes, 4);
    // The bytes around the mark are zero. Offset 4500000000 lies in the region added by SetSize,
    // and 4500000003 is just past the two written bytes.
    EXPECT_EQ(TBytes(bytes, bytes + 4), (TBytes{0, 0xAB, 0xCD, 0}));
}

// OpenWrite overwrites in place (9 replaces 1, the rest kept) and cannot read. OpenRead throws
// EWriteError on a write. OpenReadWrite can write past the end to grow the file. Create truncates
// an existing file to empty.
TEST(OsFileStream, ModesCreateTruncateAndKeep) {
    TTempDir dir;
    const TString path = dir.Path(u"m.txt");
    TTempDir::Write(path, {1, 2, 3, 4});
    {
        os::TFileStream file(path, os::TFileMode::OpenWrite);
        const std::uint8_t nine = 9;
        file.WriteBuffer(&nine, 1);
        std::uint8_t byte;
        EXPECT_LE(file.Read(&byte, 1), 0);  // write only
    }
    EXPECT_EQ(TTempDir::Read(path), (TBytes{9, 2, 3, 4}));
    {
        os::TFileStream file(path, os::TFileMode::OpenRead);
        EXPECT_EQ(ReadAll(file), (TBytes{9, 2, 3, 4}));
        const std::uint8_t one = 1;
        EXPECT_THROW(file.WriteBuffer(&one, 1), EWriteError);  // read only
    }
    {
        os::TFileStream file(path, os::TFileMode::OpenReadWrite);
        file.SetPosition(4);
        const std::uint8_t five = 5;
        file.WriteBuffer(&five, 1);
        EXPECT_EQ(ReadAll(file), (TBytes{9, 2, 3, 4, 5}));
    }
    { os::TFileStream file(path, os::TFileMode::Create); }
    EXPECT_TRUE(TTempDir::Read(path).empty());
}

// For each open mode, the message is 'Cannot open file "<path>". ' followed by a non-empty system
// reason with no final period. Creating in a missing folder gives the same shape with "create" and
// EFCreateError.
TEST(OsFileStream, FailuresNameTheFullPathAndTheSystemReason) {
    TTempDir dir;
    const TString missing = dir.Path(u"missing.txt");
    for (const os::TFileMode mode : {os::TFileMode::OpenRead, os::TFileMode::OpenWrite, os::TFileMode::OpenReadWrite}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const TString message = MessageOf<EFOpenError>([&] { os::TFileStream file(missing, mode); });
        const TString prefix = u"Cannot open file \"" + missing + u"\". ";
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        EXPECT_GT(message.size(), prefix.size());
        EXPECT_NE(message.back(), u'.');
    }
    const TString inMissingDir = dir.Path(u"no") + Delim + u"f.txt";
    const TString message =
        MessageOf<EFCreateError>([&] { os::TFileStream file(inMissingDir, os::TFileMode::Create); });
    const TString prefix = u"Cannot create file \"" + inMissingDir + u"\". ";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    EXPECT_GT(message.size(), prefix.size());

    // A folder is no file to stream.
    EXPECT_THROW(os::TFileStream(dir.Root(), os::TFileMode::OpenRead), EFOpenError);
}

// The message carries the expanded path, not the relative name that was given. 18 is the length of
// 'Cannot open file "'.
TEST(OsFileStream, RelativePathsAreReportedInFull) {
    const TString name = u"vt-missing-q9Zr7.txt";
    const TString message = MessageOf<EFOpenError>([&] { os::TFileStream file(name, os::TFileMode::OpenRead); });
    const TString full = os::ExpandFileName(name);
    EXPECT_NE(full, name);
    EXPECT_EQ(message.substr(0, full.size() + 18), u"Cannot open file \"" + full);
}

#ifdef _WIN32
// A reader still admits another reader but refuses a read-write open. A read-write holder refuses
// both readers and Create.
TEST(OsFileStream, SharingFollowsTheMode) {
    TTempDir dir;
    const TString path = dir.Path(u"shared.txt");
    TTempDir::Write(path, {1});
    {
        os::TFileStream reader(path, os::TFileMode::OpenRead);
        EXPECT_NO_THROW(os::TFileStream(path, os::TFileMode::OpenRead));
        EXPECT_THROW(os::TFileStream(path, os::TFileMode::OpenReadWrite), EFOpenError);
    }
    {
        os::TFileStream writer(path, os::TFileMode::OpenReadWrite);
        EXPECT_THROW(os::TFileStream(path, os::TFileMode::OpenRead), EFOpenError);
        EXPECT_THROW(os::TFileStream(path, os::TFileMode::Create), EFCreateError);
    }
}
#endif

// CreateExclusive fails on a name that already exists, leaving its content as it was. 20 is the
// length of 'Cannot create file "'. On POSIX the new file gets permissions 0600.
TEST(OsCreateExclusive, CreatesOnlyANewName) {
    TTempDir dir;
    const TString path = dir.Path(u"excl.tmp");
    {
        auto file = os::CreateExclusive(path);
        const std::uint8_t byte = 7;
        file->WriteBuffer(&byte, 1);
        EXPECT_EQ(file->FileName(), path);
    }
    EXPECT_EQ(TTempDir::Read(path), (TBytes{7}));
    const TString message = MessageOf<EFCreateError>([&] { os::CreateExclusive(path); });
    EXPECT_EQ(message.substr(0, 20), u"Cannot create file \"");
    EXPECT_EQ(TTempDir::Read(path), (TBytes{7}));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(Utf16ToUtf8(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Never through a link, not even one whose target does not exist yet.
    const TString target = dir.Path(u"target");
    const TString link = dir.Path(u"link");
    // The link points to a target that does not exist; creation must fail and must not create the
    // target.
    ASSERT_EQ(::symlink(Utf16ToUtf8(target).c_str(), Utf16ToUtf8(link).c_str()), 0);
    EXPECT_THROW(os::CreateExclusive(link), EFCreateError);
    EXPECT_FALSE(os::FileExists(target));
#endif
}

// CreateDir is false when the folder exists or its parent is missing. DeleteFile is false on a
// folder or a missing file. RenameFile replaces an existing target and is false once the source is
// gone.
TEST(OsFiles, ExistenceDeletionFoldersAndRenaming) {
    TTempDir dir;
    const TString a = dir.Path(u"a.txt");
    const TString b = dir.Path(u"b.txt");
    const TString sub = dir.Path(u"sub");
    TTempDir::Write(a, {1});
    TTempDir::Write(b, {2});
    EXPECT_TRUE(os::FileExists(a));
    EXPECT_FALSE(os::DirectoryExists(a));
    EXPECT_FALSE(os::FileExists(dir.Root()));
    EXPECT_TRUE(os::DirectoryExists(dir.Root()));

    EXPECT_TRUE(os::CreateDir(sub));
    EXPECT_FALSE(os::CreateDir(sub));
    EXPECT_FALSE(os::CreateDir(dir.Path(u"x") + Delim + u"y"));  // one level only
    EXPECT_TRUE(os::DirectoryExists(sub));
    EXPECT_FALSE(os::DeleteFile(sub));

    EXPECT_TRUE(os::RenameFile(a, b));  // replaces b
    EXPECT_FALSE(os::FileExists(a));
    EXPECT_EQ(TTempDir::Read(b), (TBytes{1}));
    EXPECT_FALSE(os::RenameFile(a, b));

    EXPECT_TRUE(os::DeleteFile(b));
    EXPECT_FALSE(os::FileExists(b));
    EXPECT_FALSE(os::DeleteFile(b));
}

TEST(OsFiles, ListDirectoryAndFindFirstSize) {
    TTempDir dir;
    ASSERT_TRUE(os::CreateDir(dir.Path(u"folder")));
    TTempDir::Write(dir.Path(u"two.bin"), {1, 2});
    TTempDir::Write(dir.Path(u"a[1].txt"), {1, 2, 3, 4, 5});
    TTempDir::Write(dir.Path(u".hidden"), {1});

    std::set<std::pair<TString, bool>> entries;
    // The set comparison shows exactly these four entries. Dot files are listed, "." and ".." are
    // not, and a missing folder lists nothing.
    for (const os::TDirEntry& entry : os::ListDirectory(dir.Root())) entries.insert({entry.Name, entry.IsDirectory});
    const std::set<std::pair<TString, bool>> expected{
        {u"folder", true}, {u"two.bin", false}, {u"a[1].txt", false}, {u".hidden", false}};
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(os::ListDirectory(dir.Path(u"missing")).empty());

    // FindFirstSize gives the size of the first match and -1 when nothing matches or the folder is
    // missing. A matching folder counts as 0, and "?" stands for exactly one character.
    const struct {
        TString Pattern;
        std::int64_t Size;
    } cases[] = {
        {dir.Path(u"a[1].*"), 5},  // brackets are no wildcards
        {dir.Path(u"a?1?.txt"), 5},
        {dir.Path(u"t*"), 2},
        {dir.Path(u"fold*"), 0},
        {dir.Path(u"*.hidden"), 1},
        {dir.Path(u"z*"), -1},
        {dir.Path(u"missing") + Delim + u"*", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Pattern));
        EXPECT_EQ(os::FindFirstSize(c.Pattern), c.Size);
    }
}

// Expansion removes "." and ".." parts, never climbs above the root, and keeps a trailing
// delimiter. It merges repeated delimiters on POSIX and turns "/" into "\" on Windows.
TEST(OsFiles, ExpandFileNameResolvesDots) {
    const struct {
        TString Path;
        TString Expected;
    } cases[] = {
#ifdef _WIN32
        {u"C:\\a\\.\\b\\..\\c", u"C:\\a\\c"},
        {u"C:\\a\\b\\", u"C:\\a\\b\\"},
        {u"C:\\..", u"C:\\"},
        {u"C:/a/b", u"C:\\a\\b"},
#else
        {u"/a/./b/../c", u"/a/c"},
        {u"/a/b/", u"/a/b/"},
        {u"/..", u"/"},
        {u"/a/../..", u"/"},
        {u"//a///b", u"/a/b"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_EQ(os::ExpandFileName(c.Path), c.Expected);
    }
    const TString cwd = os::ExpandFileName(u".");
    // The current folder may already end in a delimiter, for example at the root, so one is added
    // only when missing. "x/../y" must then resolve to that folder plus "y".
    const TString cwdWithDelim = cwd.back() == os::PathDelim ? cwd : cwd + Delim;
    EXPECT_EQ(os::ExpandFileName(u"x" + Delim + u".." + Delim + u"y"), cwdWithDelim + u"y");
}

TEST(OsSystem, ModuleFileNameAndTempPath) {
    const TString exe = os::GetModuleFileName();
    EXPECT_TRUE(os::FileExists(exe)) << Utf16ToUtf8(exe);
    // The executable's own path is expected to contain the test binary's name.
    EXPECT_THAT(Utf16ToUtf8(exe), ::testing::HasSubstr("vt_unit_tests"));
    EXPECT_TRUE(os::DirectoryExists(os::GetTempPath()));
}

// The performance counter must strictly increase across a 20 ms sleep; the tick count must only
// not go back.
TEST(OsSystem, CountersMoveForward) {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    ASSERT_TRUE(os::QueryPerformanceCounter(first));
    const std::uint64_t tick = os::GetTickCount();
    os::Sleep(20);
    ASSERT_TRUE(os::QueryPerformanceCounter(second));
    EXPECT_GT(second, first);
    EXPECT_GE(os::GetTickCount(), tick);
}

TEST(OsSystem, AnsiTextRoundTripsEveryByte) {
    std::string all;
    // Every byte value except zero, in ascending order.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16("plain ASCII")), "plain ASCII");
    EXPECT_EQ(os::AnsiToUtf16("plain ASCII"), u"plain ASCII");
#ifndef _WIN32
    EXPECT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16(all)), all);
    EXPECT_EQ(os::AnsiToUtf16("D\xC3\xA9mo \xF0\x9F\x98\x80"), u"D\u00E9mo \U0001F600");
    EXPECT_EQ(os::Utf16ToAnsi(u"D\u00E9mo \U0001F600"), "D\xC3\xA9mo \xF0\x9F\x98\x80");
    // Bytes that are no UTF-8, also next to valid sequences, come back unchanged.
    const std::string mixed[] = {
        "\xFF", "\xC3(", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80",
        "\xF0\x9F\x98\x80\x80", "a\xE9t\xE9", "\xC3\xA9\xA9",
    };
    for (const std::string& bytes : mixed) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16(bytes)), bytes);
    }
    // A fixed seed of 11 makes the 2000 random strings, each 0 to 23 bytes long, the same on every
    // run.
    std::mt19937 random(11);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 24, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        ASSERT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16(bytes)), bytes) << "case " << i;
    }
#else
    // The single-byte code pages of Western systems map every byte.
    EXPECT_EQ(os::Utf16ToAnsi(os::AnsiToUtf16(all)), all);
#endif
}

namespace {

// The arguments of the most recent call to the recording hook.
struct TBoxCall {
    TString Text;
    TString Caption;
    os::TMessageIcon Icon = os::TMessageIcon::None;
};
// Shared between RecordingBox and the test that installs it.
TBoxCall LastBox;

// Returns 6 so the test can check that ShowMessageBox passes the hook's result back unchanged.
int RecordingBox(const TString& text, const TString& caption, os::TMessageIcon icon, const TString&) {
    LastBox = {text, caption, icon};
    return 6;
}

}  // namespace

TEST(OsSystem, MessageBoxHookReplacesTheDefault) {
    const os::TMessageBoxHook previous = os::SetMessageBoxHook(&RecordingBox);
    EXPECT_EQ(os::ShowMessageBox(u"Body", u"Title", os::TMessageIcon::Warning), 6);
    EXPECT_EQ(LastBox.Text, u"Body");
    EXPECT_EQ(LastBox.Caption, u"Title");
    EXPECT_EQ(LastBox.Icon, os::TMessageIcon::Warning);
    // Restoring the previous hook returns the one being replaced, which proves RecordingBox was
    // the hook in use.
    EXPECT_EQ(os::SetMessageBoxHook(previous), &RecordingBox);
}

#ifndef _WIN32
TEST(OsSystem, DefaultMessageBoxWritesToStandardError) {
    // With no hook, the default path writes "Caption: text" plus a newline to standard error in
    // UTF-8 and returns 1. The previous hook is restored before the checks run.
    const os::TMessageBoxHook previous = os::SetMessageBoxHook(nullptr);
    ::testing::internal::CaptureStderr();
    const int result = os::ShowMessageBox(u"Some text \u00E9", u"Caption", os::TMessageIcon::Error);
    const std::string written = ::testing::internal::GetCapturedStderr();
    os::SetMessageBoxHook(previous);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(written, "Caption: Some text \xC3\xA9\n");
}
#endif

// System texts come back with trailing whitespace and the final period removed. Codes 2 and 5 must
// give different texts.
TEST(OsSystem, ErrorTextsAreTrimmed) {
    const int notFound = 2;  // ENOENT and ERROR_FILE_NOT_FOUND alike
    const TString text = os::SysErrorMessage(notFound);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(text.back(), u' ');
    EXPECT_NE(text.back(), u'.');
    EXPECT_NE(text, os::SysErrorMessage(5));
}
