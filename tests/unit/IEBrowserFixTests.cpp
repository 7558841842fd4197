// The browser feature-control values: written for one executable file name at
// start-up, removed at shutdown. Natively the registry is a store file of the
// test's own; under Wine it is the prefix's registry, so every test uses value
// names of its own and removes them at the end.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "TempDir.h"
#include "core/host/IEBrowserFix.h"
#include "core/text/StrUtils.h"
#include "os/Registry.h"

using namespace vt;
using os::TRegistryType;

namespace {

// Little-endian REG_DWORD data of the two values written.
const TBytes EdgeData = {0xF9, 0x2A, 0x00, 0x00};  // 11001
const TBytes OnData = {0x01, 0x00, 0x00, 0x00};    // 1

class IEBrowserFix : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        os::SetRegistryStoreFile(FDir.Path(u"registry.sqlite3"));
#endif
    }
    void TearDown() override {
        for (const TString& name : FNames) {
            for (const TStringView key : {TStringView(BrowserEmulationKey), TStringView(GpuRenderingKey)})
                if (std::optional<os::TRegistryKey> k = os::TRegistryKey::Open(key)) k->DeleteValue(name);
        }
#ifndef _WIN32
        os::SetRegistryStoreFile(TString());
#endif
    }

    // A value name no other run uses; removed from both keys at the end.
    TString NewName() { return Track(u"VantorelTest" + TStrUtils::RandomString(12) + u".exe"); }
    // Removes name from both keys at the end.
    TString Track(TString name) {
        FNames.push_back(std::move(name));
        return FNames.back();
    }

    static std::optional<os::TRegistryValue> Stored(TStringView key, const TString& name) {
        const std::optional<os::TRegistryKey> k = os::TRegistryKey::Open(key, os::TKeyAccess::Read);
        return k ? k->ReadValue(name) : std::nullopt;
    }
    static void Put(TStringView key, const TString& name, TRegistryType type, const TBytes& data) {
        std::optional<os::TRegistryKey> k = os::TRegistryKey::Create(key);
        ASSERT_TRUE(k);
        ASSERT_TRUE(k->WriteValue(name, type, data));
    }
    static void ExpectStored(TStringView key, const TString& name, TRegistryType type, const TBytes& data) {
        const std::optional<os::TRegistryValue> value = Stored(key, name);
        ASSERT_TRUE(value) << Utf16ToUtf8(key);
        EXPECT_EQ(value->Type, type) << Utf16ToUtf8(key);
        EXPECT_EQ(value->Data, data) << Utf16ToUtf8(key);
    }
    static void ExpectAbsent(const TString& name) {
        EXPECT_FALSE(Stored(BrowserEmulationKey, name)) << "browser emulation";
        EXPECT_FALSE(Stored(GpuRenderingKey, name)) << "GPU rendering";
    }

private:
#ifndef _WIN32
    test::TTempDir FDir;
#endif
    std::vector<TString> FNames;
};

}  // namespace

TEST_F(IEBrowserFix, FirstRunCreatesKeysAndValuesAndExitKeepsTheKeys) {
    const TString name = NewName();
#ifndef _WIN32
    // A fresh store: nothing exists yet, not even the keys. (The Wine prefix
    // may hold the keys from earlier runs; only the values are ours there.)
    ASSERT_FALSE(os::KeyExists(BrowserEmulationKey));
    ASSERT_FALSE(os::KeyExists(GpuRenderingKey));
#endif
    ExpectAbsent(name);

    TIEBrowserFix::Initialize(name);
    ExpectStored(BrowserEmulationKey, name, TRegistryType::DWord, EdgeData);
    ExpectStored(GpuRenderingKey, name, TRegistryType::DWord, OnData);

    TIEBrowserFix::Uninitialize(name);
    ExpectAbsent(name);
    EXPECT_TRUE(os::KeyExists(BrowserEmulationKey));
    EXPECT_TRUE(os::KeyExists(GpuRenderingKey));
}

TEST_F(IEBrowserFix, ValueFoundAtStartStaysDuringTheRunAndGoesAtExit) {
    struct TCase {
        const char* Name;
        const char16_t* Key;
        TRegistryType Type;
        TBytes Data;
    };
    const TCase cases[] = {
        {"emulation 10001", BrowserEmulationKey, TRegistryType::DWord, {0x11, 0x27, 0x00, 0x00}},
        {"emulation as text", BrowserEmulationKey, TRegistryType::String, os::EncodeString(u"11001")},
        {"GPU rendering off", GpuRenderingKey, TRegistryType::DWord, {0x00, 0x00, 0x00, 0x00}},
        {"GPU rendering as binary", GpuRenderingKey, TRegistryType::Binary, {0x01}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TString name = NewName();
        Put(c.Key, name, c.Type, c.Data);
        const bool emulation = TStringView(c.Key) == BrowserEmulationKey;

        TIEBrowserFix::Initialize(name);
        ExpectStored(c.Key, name, c.Type, c.Data);
        // The other key still gets its value.
        if (emulation)
            ExpectStored(GpuRenderingKey, name, TRegistryType::DWord, OnData);
        else
            ExpectStored(BrowserEmulationKey, name, TRegistryType::DWord, EdgeData);

        // A second start while the first runs changes nothing either.
        TIEBrowserFix::Initialize(name);
        ExpectStored(c.Key, name, c.Type, c.Data);

        TIEBrowserFix::Uninitialize(name);
        ExpectAbsent(name);
    }
}

TEST_F(IEBrowserFix, EachFileNameHasValuesOfItsOwn) {
    const TString first = NewName();
    const TString renamed = NewName();
    TIEBrowserFix::Initialize(first);
    ExpectAbsent(renamed);
    TIEBrowserFix::Initialize(renamed);

    TIEBrowserFix::Uninitialize(first);
    ExpectAbsent(first);
    ExpectStored(BrowserEmulationKey, renamed, TRegistryType::DWord, EdgeData);
    ExpectStored(GpuRenderingKey, renamed, TRegistryType::DWord, OnData);

    TIEBrowserFix::Uninitialize(renamed);
    ExpectAbsent(renamed);
}

#ifndef _WIN32
// Only the store file lets a test take a key away.
TEST_F(IEBrowserFix, ExitCreatesNoKeyAndStillClearsTheOther) {
    const TString name = NewName();
    Put(GpuRenderingKey, name, TRegistryType::DWord, OnData);
    ASSERT_FALSE(os::KeyExists(BrowserEmulationKey));

    TIEBrowserFix::Uninitialize(name);
    EXPECT_FALSE(os::KeyExists(BrowserEmulationKey));
    EXPECT_FALSE(Stored(GpuRenderingKey, name));
    EXPECT_TRUE(os::KeyExists(GpuRenderingKey));
}
#endif

TEST_F(IEBrowserFix, RunningExecutableUsesItsFileName) {
#ifdef _WIN32
    const TString expected = Track(u"vt_unit_tests.exe");
#else
    const TString expected = Track(u"vt_unit_tests");
#endif
    EXPECT_EQ(TIEBrowserFix::ExeFileName(), expected);

    TIEBrowserFix::Initialize();
    ExpectStored(BrowserEmulationKey, expected, TRegistryType::DWord, EdgeData);
    ExpectStored(GpuRenderingKey, expected, TRegistryType::DWord, OnData);
    TIEBrowserFix::Uninitialize();
    ExpectAbsent(expected);
}

TEST(IEBrowserFixFileName, IsTheLastPathComponent) {
    struct TCase {
        TString Path;
        TString Name;
    };
    const TCase cases[] = {
        {u"/opt/tools/App", u"App"},
        {u"App.exe", u"App.exe"},
        {u"/opt/tools/", u""},
        {u"/App.bin", u"App.bin"},
        {u"", u""},
#ifdef _WIN32
        {u"C:\\Tools\\App.exe", u"App.exe"},
        {u"C:\\Tools/Sub\\App.exe", u"App.exe"},
        {u"\\\\server\\share\\App.exe", u"App.exe"},
        {u"C:/Tools/Sub/App.exe", u"App.exe"},
#else
        // "\" is an ordinary character of a Linux file name.
        {u"/opt/C:\\Tools\\App.exe", u"C:\\Tools\\App.exe"},
        {u"/opt/a\\b/c\\d", u"c\\d"},
#endif
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TIEBrowserFix::FileNameOfPath(c.Path), c.Name) << Utf16ToUtf8(c.Path);
}
