/*
 * Tests for TTemporalFiles, a registry that deletes its registered files when it is destroyed. The
 * fixture injects TTemporalFileOps callbacks for the existence check, the deletion and the pause.
 * They work on an in-memory map and log each call, so the exact sequence of checks, attempts and
 * pauses can be compared. The disk tests run the default operations on real files, including one
 * that cannot be removed, and time the destructor to confirm the pauses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

#include "TempDir.h"
#include "core/package/TemporalFiles.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// A fake file system that records every call the registry makes.
class TemporalFilesFake : public ::testing::Test {
protected:
    // Remaining delete attempts after which each file disappears; a file
    // missing from the map does not exist, a negative count never yields.
    std::map<TString, int> FResistance;
    // Calls in order, as "exists PATH", "delete PATH" or "pause MS".
    std::vector<std::string> FLog;

    // Exists reports whether the path is in the map. Delete fails for an absent path, removes the
    // entry and succeeds at count zero, and otherwise fails, counting a positive count down. A
    // negative count is never decremented, so that file never yields.
    TTemporalFileOps Ops() {
        return {
            [this](const TString& path) {
                FLog.push_back("exists " + Utf16ToUtf8(path));
                return FResistance.count(path) != 0;
            },
            [this](const TString& path) {
                FLog.push_back("delete " + Utf16ToUtf8(path));
                auto it = FResistance.find(path);
                if (it == FResistance.end()) return false;
                if (it->second == 0) {
                    FResistance.erase(it);
                    return true;
                }
                if (it->second > 0) --it->second;
                return false;
            },
            [this](unsigned ms) { FLog.push_back("pause " + std::to_string(ms)); },
        };
    }

    // Counts log entries equal to the whole given text.
    int Count(const std::string& entry) const {
        int n = 0;
        for (const auto& e : FLog) n += e == entry;
        return n;
    }
};

}  // namespace

// Paths are compared case-insensitively, including É against é, and the first spelling is kept, so
// only /t/AbcD is ever passed to delete.
TEST_F(TemporalFilesFake, AddIgnoresAPathRegisteredInAnyCase) {
    FResistance[u"/t/AbcD"] = 0;
    {
        TTemporalFiles files(Ops());
        files.Add(u"/t/AbcD");
        files.Add(u"/T/aBCd");
        files.Add(u"/t/abcd");
        files.Add(u"/t/\u00C9x");
        files.Add(u"/t/\u00E9X");
        files.Add(u"/t/other");
        EXPECT_EQ(files.Files(), (std::vector<TString>{u"/t/AbcD", u"/t/\u00C9x", u"/t/other"}));
    }
    EXPECT_EQ(Count("delete /t/AbcD"), 1);
    EXPECT_EQ(Count("delete /T/aBCd"), 0);
}

// For each file, in registration order, there is an existence check. If the file exists, the
// registry deletes it, pauses 100 ms and checks again, repeating until the check says it is gone.
// /t/missing gets a single check, and /t/held, with count 2, needs three attempts.
TEST_F(TemporalFilesFake, DeletesInOrderOfRegistrationPausingAfterEachAttempt) {
    for (const char16_t* name : {u"/t/c", u"/t/a", u"/t/b"}) FResistance[name] = 0;
    FResistance[u"/t/held"] = 2;  // goes away on the third attempt
    {
        TTemporalFiles files(Ops());
        for (const char16_t* name : {u"/t/c", u"/t/missing", u"/t/a", u"/t/held", u"/t/b"}) files.Add(name);
    }
    const std::vector<std::string> expected{
        "exists /t/c",    "delete /t/c",    "pause 100",      "exists /t/c",    "exists /t/missing",
        "exists /t/a",    "delete /t/a",    "pause 100",      "exists /t/a",    "exists /t/held",
        "delete /t/held", "pause 100",      "exists /t/held", "delete /t/held", "pause 100",
        "exists /t/held", "delete /t/held", "pause 100",      "exists /t/held", "exists /t/b",
        "delete /t/b",    "pause 100",      "exists /t/b",
    };
    EXPECT_EQ(FLog, expected);
    EXPECT_TRUE(FResistance.empty());
}

// /t/locked never yields, so attempts stop at MaxDeleteAttempts. Pauses number one more than that
// because /t/next adds its own, and /t/next is still deleted.
TEST_F(TemporalFilesFake, AFileThatResistsIsLeftAfterTheBoundAndTheNextIsStillDeleted) {
    FResistance[u"/t/locked"] = -1;
    FResistance[u"/t/next"] = 0;
    {
        TTemporalFiles files(Ops());
        files.Add(u"/t/locked");
        files.Add(u"/t/next");
    }
    EXPECT_EQ(Count("delete /t/locked"), TTemporalFiles::MaxDeleteAttempts);
    EXPECT_EQ(Count("pause 100"), TTemporalFiles::MaxDeleteAttempts + 1);
    EXPECT_EQ(Count("delete /t/next"), 1);
    EXPECT_EQ(FResistance.count(u"/t/locked"), 1u);
    EXPECT_EQ(FResistance.count(u"/t/next"), 0u);
}

TEST_F(TemporalFilesFake, AnErrorWhileDeletingDoesNotLeaveTheDestructor) {
    FResistance[u"/t/next"] = 0;
    auto ops = Ops();
    // Wraps the fake's Exists so that only /t/bad throws, while every other path keeps its logging
    // behaviour.
    auto exists = ops.Exists;
    ops.Exists = [exists](const TString& path) -> bool {
        if (path == u"/t/bad") throw std::runtime_error("bad path");
        return exists(path);
    };
    {
        TTemporalFiles files(ops);
        files.Add(u"/t/bad");
        files.Add(u"/t/next");
    }
    // The exception from the first file is contained, and the second file is still processed.
    EXPECT_EQ(Count("delete /t/next"), 1);
}

// Three real files are deleted. A path that was never written is still registered, giving four
// entries. At least 300 ms pass, one 100 ms pause per deleted file.
TEST(TemporalFilesDisk, DeletesEveryRegisteredFileAndPausesAfterEach) {
    TTempDir dir;
    const TString names[] = {u"one.tmp", u"two", u"Three.bin"};
    for (const TString& name : names) TTempDir::Write(dir.Path(name), {1, 2, 3});
    const auto start = std::chrono::steady_clock::now();
    {
        TTemporalFiles files;
        for (const TString& name : names) files.Add(dir.Path(name));
        files.Add(dir.Path(u"never-written"));
        ASSERT_EQ(files.Files().size(), 4u);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    for (const TString& name : names) EXPECT_FALSE(os::FileExists(dir.Path(name))) << Utf16ToUtf8(name);
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

TEST(TemporalFilesDisk, AFileThatCannotBeDeletedIsLeftInPlace) {
    TTempDir dir;
#ifdef _WIN32
    // An open handle without delete sharing keeps Windows from deleting it.
    const TString path = dir.Path(u"held.tmp");
    TTempDir::Write(path, {1});
    // The handle stays open until the test ends, well after the registry's destructor has run.
    auto holder = std::make_unique<os::TFileStream>(path, os::TFileMode::OpenRead);
#else
    // Files of procfs cannot be unlinked, not even by root.
    const TString path = u"/proc/self/status";
#endif
    ASSERT_TRUE(os::FileExists(path));
    const auto start = std::chrono::steady_clock::now();
    {
        TTemporalFiles files;
        files.Add(path);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(os::FileExists(path));
    // Every attempt on an undeletable file is followed by a 100 ms pause, so the destructor takes
    // at least that many pauses.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100) * TTemporalFiles::MaxDeleteAttempts);
}
