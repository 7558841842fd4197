// The registry: the script operations of TRegistryAccess and the OS layer
// below them. The same cases run natively (against our SQLite store, in a
// file of the test's own) and under Wine (against the real registry).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "core/services/RegistryAccess.h"
#include "core/text/StrUtils.h"
#include "os/Registry.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "os/System.h"

extern char** environ;
#endif

using namespace vt;
using namespace std::string_literals;
using os::TRegistryType;

namespace {

// Replaces every occurrence of from, resuming the search just past the inserted text so a
// replacement that contains from is not expanded again; for example "a{B}b{B}" with "{B}" to "K"
// gives "aKb{B}" after the first pass, then "aKbK".
TString Replace(TString text, TStringView from, TStringView to) {
    for (std::size_t at = text.find(from); at != TString::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Takes the list by value and sorts the copy, so name lists that the store may enumerate in any
// order can be compared with EXPECT_EQ.
TArrayStrings Sorted(TArrayStrings names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A key of the test's own, Software\VantorelTests\<random>, removed with
// everything below it at the end (and Software\VantorelTests with it when
// nothing else is left there), and a value name of its own for values
// written directly under the root. On Linux the store is a fresh file.
class TRegistrySandbox {
public:
    // The parent of every sandbox key. It is shared with other sandboxes and with the
    // multi-process tests, so it is deleted only when found empty.
    static constexpr const char16_t* TestsKey = u"Software\\VantorelTests";

    // The 12-character random suffixes keep concurrent or repeated runs from meeting each other's
    // keys and root values. On Linux the store is redirected to the temporary file before any
    // registry call is made.
    TRegistrySandbox()
        : FBase(TString(TestsKey) + u"\\" + TStrUtils::RandomString(12)),
          FRootValue(u"VantorelTest" + TStrUtils::RandomString(12)) {
#ifndef _WIN32
        os::SetRegistryStoreFile(StoreFile());
#endif
    }
    // Cleanup runs in dependency order. The sandbox tree goes first, so the tests key can then be
    // found empty, and the store file is reset last because every step before it still uses the
    // store.
    ~TRegistrySandbox() {
        os::DeleteKeyTree(FBase);
        const std::optional<os::TRegistryKey> tests = os::TRegistryKey::Open(TestsKey);
        // Another sandbox may still own a key below the tests key, so the key is removed only when
        // it holds neither subkeys nor values.
        if (tests && tests->SubKeyNames().empty() && tests->ValueNames().empty()) os::DeleteKeyTree(TestsKey);
        // An empty path opens the root. Deleting the root value there undoes writes made by cases
        // that use "{R}" and does nothing when no such value was written.
        if (std::optional<os::TRegistryKey> root = os::TRegistryKey::Open(u"")) root->DeleteValue(FRootValue);
#ifndef _WIN32
        // An empty path sends later registry calls back to the default store location.
        os::SetRegistryStoreFile(TString());
#endif
    }
    // Copying is deleted because two copies would each delete the same tree and reset the store on
    // destruction.
    TRegistrySandbox(const TRegistrySandbox&) = delete;
    TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

    const TString& Base() const { return FBase; }
    const TString& RootValue() const { return FRootValue; }
#ifndef _WIN32
    // The store lives inside the sandbox's own temporary directory, so each sandbox starts from an
    // empty store.
    TString StoreFile() const { return FDir.Path(u"registry.sqlite3"); }
    const test::TTempDir& Dir() const { return FDir; }
#endif

private:
#ifndef _WIN32
    // Holds the temporary directory that contains the store file on Linux.
    test::TTempDir FDir;
#endif
    TString FBase;
    TString FRootValue;
};

// ---------------------------------------------------------------------------
// TRegistryAccess: one table of cases, each a sequence of steps. In keys and
// value names "{B}" stands for the sandbox key and "{R}" for the sandbox's
// value name under the root.

enum class TOp {
    Write,     // WriteRegistry(Key, Name, Text) answers Result
    Read,      // ReadRegistry(Key, Name) answers Text, or raises Error
    Remove,    // RemoveRegistry(Key, Name) answers Result
    Put,       // through the OS layer: creates Key, writes Name as Type with Data
    HasKey,    // Key exists: Result
    HasValue,  // value Name exists under Key: Result
    Stored,    // value Name under Key has Type and Data
};

// One step of a case. Only the fields its Op uses matter: Text for Write and Read, Result for
// Write, Remove, HasKey and HasValue, and Type and Data for Put and Stored.
struct TStep {
    TOp Op;
    TString Key = {};
    TString Name = {};
    TString Text = {};
    // Defaults to true, so steps that expect success need not state it.
    bool Result = true;
    // When set, a Read step expects an ERegistryException with exactly this message instead of
    // comparing Text.
    const char16_t* Error = nullptr;
    TRegistryType Type = TRegistryType::String;
    TBytes Data = {};
};

struct TAccessCase {
    const char* Name;
    std::vector<TStep> Steps;
};

// Lets gtest print a failing parameter by its case name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const TAccessCase& c) { return out << c.Name; }

const std::vector<TAccessCase>& AccessCases() {
    // Built once on first call. In WriteStoresRegSzWithOneNul the five-character text is stored as
    // 12 bytes: five UTF-16LE units of two bytes each, then one two-byte NUL. The empty text is
    // stored as the NUL alone, {0, 0}.
    static const std::vector<TAccessCase> cases = {
        {"WriteCreatesEveryMissingLevel",
         {{.Op = TOp::HasKey, .Key = u"{B}\\Demo", .Result = false},
          {.Op = TOp::Write, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Text = u"x"}}},
        {"WriteStoresRegSzWithOneNul",
         {{.Op = TOp::Write, .Key = u"{B}", .Name = u"V", .Text = u"abc\u00e9\u4e2d", .Result = true},
          {.Op = TOp::Stored, .Key = u"{B}", .Name = u"V", .Type = TRegistryType::String,
           .Data = {'a', 0, 'b', 0, 'c', 0, 0xE9, 0, 0x2D, 0x4E, 0, 0}},
          {.Op = TOp::Write, .Key = u"{B}", .Name = u"Empty", .Text = u"", .Result = true},
          {.Op = TOp::Stored, .Key = u"{B}", .Name = u"Empty", .Type = TRegistryType::String, .Data = {0, 0}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Empty", .Text = u""}}},
        {"WriteReplacesValueOfAnotherType",
         {{.Op = TOp::Put, .Key = u"{B}", .Name = u"Count", .Type = TRegistryType::DWord, .Data = os::EncodeDWord(7)},
          {.Op = TOp::Write, .Key = u"{B}", .Name = u"Count", .Text = u"5", .Result = true},
          {.Op = TOp::Stored, .Key = u"{B}", .Name = u"Count", .Type = TRegistryType::String,
           .Data = os::EncodeString(u"5")},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Count", .Text = u"5"}}},
        {"EmptyValueNameIsTheDefaultValue",
         {{.Op = TOp::Write, .Key = u"{B}\\K", .Name = u"", .Text = u"d", .Result = true},
          {.Op = TOp::Stored, .Key = u"{B}\\K", .Name = u"", .Type = TRegistryType::String,
           .Data = os::EncodeString(u"d")},
          {.Op = TOp::Read, .Key = u"{B}\\K", .Name = u"", .Text = u"d"}}},
        {"EmptyKeyIsTheRootAndIsNeverRemoved",
         {{.Op = TOp::Write, .Key = u"", .Name = u"{R}", .Text = u"v", .Result = true},
          {.Op = TOp::Stored, .Key = u"", .Name = u"{R}", .Type = TRegistryType::String,
           .Data = os::EncodeString(u"v")},
          {.Op = TOp::Read, .Key = u"", .Name = u"{R}", .Text = u"v"},
          {.Op = TOp::Read, .Key = u"\\", .Name = u"{R}", .Text = u"v"},
          {.Op = TOp::Write, .Key = u"{B}\\Kept", .Name = u"N", .Text = u"v", .Result = true},
          {.Op = TOp::Remove, .Key = u"", .Name = u"", .Result = false},
          {.Op = TOp::Remove, .Key = u"\\", .Name = u"", .Result = false},
          {.Op = TOp::Remove, .Key = u"\\\\\\", .Name = u"", .Result = false},
          {.Op = TOp::Remove, .Key = u"", .Name = u"{R}", .Result = false},
          {.Op = TOp::Remove, .Key = u"\\", .Name = u"{R}", .Result = false},
          {.Op = TOp::HasValue, .Key = u"", .Name = u"{R}", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\Kept", .Result = true}}},
        {"OneLeadingBackslashIsIgnored",
         {{.Op = TOp::Write, .Key = u"\\{B}\\Lead", .Name = u"N", .Text = u"v", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}\\Lead", .Name = u"N", .Text = u"v"},
          {.Op = TOp::Read, .Key = u"\\{B}\\Lead", .Name = u"N", .Text = u"v"},
          {.Op = TOp::Write, .Key = u"\\\\{B}\\Two", .Name = u"N", .Text = u"v", .Result = false},
          {.Op = TOp::Read, .Key = u"\\\\{B}\\Lead", .Name = u"N", .Text = u""},
          {.Op = TOp::HasKey, .Key = u"{B}\\Two", .Result = false},
          {.Op = TOp::Remove, .Key = u"\\{B}\\Lead", .Name = u"N", .Result = true},
          {.Op = TOp::HasValue, .Key = u"{B}\\Lead", .Name = u"N", .Result = false}}},
        {"TrailingBackslashIsIgnored",
         {{.Op = TOp::Write, .Key = u"{B}\\T\\", .Name = u"N", .Text = u"v", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}\\T", .Name = u"N", .Text = u"v"},
          {.Op = TOp::Write, .Key = u"{B}\\T\\Sub", .Name = u"N", .Text = u"v", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\T\\", .Name = u"", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\T", .Result = false}}},
        {"KeyAndValueNamesIgnoreCase",
         {{.Op = TOp::Write, .Key = u"{B}\\Demo\u00c4", .Name = u"Name\u00e9", .Text = u"x", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}\\DEMO\u00e4", .Name = u"NAME\u00c9", .Text = u"x"},
          {.Op = TOp::Write, .Key = u"{B}\\demo\u00e4", .Name = u"name\u00e9", .Text = u"y", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}\\Demo\u00c4", .Name = u"Name\u00e9", .Text = u"y"},
          {.Op = TOp::Remove, .Key = u"{B}\\DEMO\u00c4", .Name = u"NAME\u00c9", .Result = true},
          {.Op = TOp::HasValue, .Key = u"{B}\\Demo\u00c4", .Name = u"Name\u00e9", .Result = false}}},
        {"ReadOfMissingKeyOrValueIsEmpty",
         {{.Op = TOp::Read, .Key = u"{B}\\Missing", .Name = u"N", .Text = u""},
          {.Op = TOp::HasKey, .Key = u"{B}\\Missing", .Result = false},
          {.Op = TOp::Write, .Key = u"{B}", .Name = u"Other", .Text = u"x", .Result = true},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"N", .Text = u""},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"", .Text = u""}}},
        {"ReadOfNonTextTypeRaises",
         {{.Op = TOp::Put, .Key = u"{B}", .Name = u"Count", .Type = TRegistryType::DWord, .Data = os::EncodeDWord(3)},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Count", .Error = u"Invalid data type for 'Count'"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"Big", .Type = TRegistryType::QWord, .Data = os::EncodeQWord(3)},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Big", .Error = u"Invalid data type for 'Big'"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"Bin", .Type = TRegistryType::Binary, .Data = {'h', 0, 'i', 0, 0, 0}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Bin", .Error = u"Invalid data type for 'Bin'"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"List", .Type = TRegistryType::MultiString,
           .Data = os::EncodeMultiString({u"a", u"b"})},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"List", .Error = u"Invalid data type for 'List'"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"", .Type = TRegistryType::DWord, .Data = os::EncodeDWord(1)},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"", .Error = u"Invalid data type for ''"}}},
        {"ReadOfValueWithoutDataIsEmptyWhateverItsType",
         {{.Op = TOp::Put, .Key = u"{B}", .Name = u"Bin", .Type = TRegistryType::Binary, .Data = {}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Bin", .Text = u""},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"Sz", .Type = TRegistryType::String, .Data = {}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Sz", .Text = u""}}},
        {"ReadGivesTextUpToFirstNulAndKeepsExpandableTextUnexpanded",
         {{.Op = TOp::Write, .Key = u"{B}", .Name = u"Nul", .Text = u"ab\0cd"s, .Result = true},
          {.Op = TOp::Stored, .Key = u"{B}", .Name = u"Nul", .Type = TRegistryType::String,
           .Data = {'a', 0, 'b', 0, 0, 0, 'c', 0, 'd', 0, 0, 0}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Nul", .Text = u"ab"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"Exp", .Type = TRegistryType::ExpandString,
           .Data = os::EncodeString(u"%TEMP%\\x")},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"Exp", .Text = u"%TEMP%\\x"},
          {.Op = TOp::Put, .Key = u"{B}", .Name = u"NoNul", .Type = TRegistryType::String, .Data = {'h', 0, 'i', 0}},
          {.Op = TOp::Read, .Key = u"{B}", .Name = u"NoNul", .Text = u"hi"}}},
        {"RemoveWithEmptyNameDeletesKeyTree",
         {{.Op = TOp::Write, .Key = u"{B}\\Demo\\Sub\\Deep", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::Write, .Key = u"{B}\\Demo", .Name = u"", .Text = u"d", .Result = true},
          {.Op = TOp::Write, .Key = u"{B}\\Other", .Name = u"N", .Text = u"x", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo", .Name = u"", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo\\Sub", .Result = false},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo", .Result = false},
          {.Op = TOp::HasKey, .Key = u"{B}\\Other", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo", .Name = u"", .Result = false}}},
        {"RemoveWithBlankNameDeletesKeyTree",
         {{.Op = TOp::Write, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::Write, .Key = u"{B}\\Demo", .Name = u"  ", .Text = u"x", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo", .Name = u"  ", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo", .Result = false},
          {.Op = TOp::Write, .Key = u"{B}\\Demo2\\Sub", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo2", .Name = u"\t\r\n \x01", .Result = true},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo2", .Result = false}}},
        {"RemoveDeletesOnlyTheNamedValue",
         {{.Op = TOp::Write, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::Write, .Key = u"{B}\\Demo\\Sub", .Name = u"Other", .Text = u"y", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Result = true},
          {.Op = TOp::HasValue, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Result = false},
          {.Op = TOp::HasValue, .Key = u"{B}\\Demo\\Sub", .Name = u"Other", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}\\Demo\\Sub", .Name = u"Name", .Result = false},
          {.Op = TOp::HasKey, .Key = u"{B}\\Demo\\Sub", .Result = true}}},
        {"RemoveUsesTheValueNameUntrimmed",
         {{.Op = TOp::Write, .Key = u"{B}", .Name = u"Name", .Text = u"x", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}", .Name = u" Name ", .Result = false},
          {.Op = TOp::HasValue, .Key = u"{B}", .Name = u"Name", .Result = true},
          {.Op = TOp::Write, .Key = u"{B}", .Name = u" Name ", .Text = u"y", .Result = true},
          {.Op = TOp::Remove, .Key = u"{B}", .Name = u" Name ", .Result = true},
          {.Op = TOp::HasValue, .Key = u"{B}", .Name = u" Name ", .Result = false},
          {.Op = TOp::HasValue, .Key = u"{B}", .Name = u"Name", .Result = true}}},
        {"RemoveOnMissingKeyIsFalse",
         {{.Op = TOp::Remove, .Key = u"{B}\\Missing", .Name = u"", .Result = false},
          {.Op = TOp::Remove, .Key = u"{B}\\Missing", .Name = u"N", .Result = false},
          {.Op = TOp::HasKey, .Key = u"{B}\\Missing", .Result = false}}},
    };
    // A reference to the function-local static is returned, so ValuesIn reads the same vector
    // every time.
    return cases;
}

// gtest constructs a fresh fixture for each case, so every case gets its own sandbox key, root
// value name and, on Linux, its own store file.
class RegistryAccessCases : public ::testing::TestWithParam<TAccessCase> {
protected:
    TString Expand(const TString& text) const {
        // "{B}" is replaced before "{R}". Each name is random, so neither expansion produces the
        // other placeholder.
        return Replace(Replace(text, u"{B}", FSandbox.Base()), u"{R}", FSandbox.RootValue());
    }

    TRegistrySandbox FSandbox;
};

// The steps of a case run in order, and each one observes the state left by the steps before it,
// so reordering steps changes what they test.
TEST_P(RegistryAccessCases, Steps) {
    const std::vector<TStep>& steps = GetParam().Steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        // Failures are labelled with the step index and the unexpanded key and name, which stay
        // stable across runs while the random sandbox names do not.
        SCOPED_TRACE(testing::Message() << "step " << i << ": key \"" << Utf16ToUtf8(step.Key) << "\", name \""
                                        << Utf16ToUtf8(step.Name) << "\"");
        // Expansion happens per step, so the same "{B}" maps to this fixture's sandbox in every
        // step.
        const TString key = Expand(step.Key);
        const TString name = Expand(step.Name);
        switch (step.Op) {
            case TOp::Write:
                EXPECT_EQ(TRegistryAccess::WriteRegistry(key, name, step.Text), step.Result);
                break;
            case TOp::Read:
                // Only ERegistryException is caught. Any other exception leaves the test and gtest
                // reports it as a failure.
                if (step.Error != nullptr) {
                    try {
                        TRegistryAccess::ReadRegistry(key, name);
                        // Reached only when ReadRegistry returned normally although an error was
                        // expected.
                        ADD_FAILURE() << "no error raised";
                    } catch (const ERegistryException& e) {
                        EXPECT_EQ(e.Message(), TString(step.Error));
                    }
                } else {
                    EXPECT_EQ(TRegistryAccess::ReadRegistry(key, name), step.Text);
                }
                break;
            case TOp::Remove:
                EXPECT_EQ(TRegistryAccess::RemoveRegistry(key, name), step.Result);
                break;
            // Put writes through the OS layer directly, which is how cases store types such as
            // DWord or Binary that WriteRegistry cannot produce.
            case TOp::Put: {
                std::optional<os::TRegistryKey> k = os::TRegistryKey::Create(key);
                // ASSERT_* returns from the whole test body, so a failed Put also skips the steps
                // that follow it.
                ASSERT_TRUE(k);
                ASSERT_TRUE(k->WriteValue(name, step.Type, step.Data));
                break;
            }
            case TOp::HasKey:
                EXPECT_EQ(os::KeyExists(key), step.Result);
                break;
            case TOp::HasValue: {
                // A missing key and a missing value both count as false, so HasValue never fails
                // on an absent key.
                const std::optional<os::TRegistryKey> k = os::TRegistryKey::Open(key, os::TKeyAccess::Read);
                EXPECT_EQ(k && k->ValueExists(name), step.Result);
                break;
            }
            case TOp::Stored: {
                // Stored needs both the key and the value to exist before it compares them, so
                // either one missing ends the case.
                const std::optional<os::TRegistryKey> k = os::TRegistryKey::Open(key, os::TKeyAccess::Read);
                ASSERT_TRUE(k);
                const std::optional<os::TRegistryValue> value = k->ReadValue(name);
                ASSERT_TRUE(value);
                EXPECT_EQ(value->Type, step.Type);
                EXPECT_EQ(value->Data, step.Data);
                break;
            }
        }
    }
}

// Each test instance is named after its case, which works because every case name is unique and
// uses only letters.
INSTANTIATE_TEST_SUITE_P(Registry, RegistryAccessCases, ::testing::ValuesIn(AccessCases()),
                         [](const ::testing::TestParamInfo<TAccessCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------
// The OS layer.

class RegistryKeyTest : public ::testing::Test {
protected:
    // Joins a relative path onto this test's sandbox key with one backslash.
    TString Path(const TString& below) const { return FSandbox.Base() + u"\\" + below; }

    TRegistrySandbox FSandbox;
};

// Every value type is written, then read back through a separate read-only handle, comparing type
// and raw bytes, including empty data and the default (empty) value name.
TEST_F(RegistryKeyTest, TypedValuesRoundTrip) {
    struct TCase {
        const char16_t* Name;
        TRegistryType Type;
        TBytes Data;
    };
    const std::vector<TCase> cases = {
        {u"Sz", TRegistryType::String, os::EncodeString(u"text \u00fc\u20ac")},
        {u"ExpandSz", TRegistryType::ExpandString, os::EncodeString(u"%APPDATA%\\x")},
        {u"DWord", TRegistryType::DWord, os::EncodeDWord(0xDEADBEEF)},
        {u"QWord", TRegistryType::QWord, os::EncodeQWord(0x0123456789ABCDEFull)},
        {u"Binary", TRegistryType::Binary, {0x00, 0xFF, 0x10, 0x00, 0x7F}},
        {u"EmptyBinary", TRegistryType::Binary, {}},
        {u"MultiSz", TRegistryType::MultiString, os::EncodeMultiString({u"one", u"two \u00e9", u"3"})},
        {u"EmptyMultiSz", TRegistryType::MultiString, os::EncodeMultiString({})},
        {u"None", TRegistryType::None, {1, 2, 3}},
        {u"", TRegistryType::DWord, os::EncodeDWord(42)},
    };
    {
        // The writing handle is confined to this block, so it goes out of scope before the key is
        // opened again for reading.
        std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(Path(u"Typed"));
        ASSERT_TRUE(key);
        for (const TCase& c : cases) EXPECT_TRUE(key->WriteValue(c.Name, c.Type, c.Data));
    }
    const std::optional<os::TRegistryKey> key = os::TRegistryKey::Open(Path(u"Typed"), os::TKeyAccess::Read);
    ASSERT_TRUE(key);
    TArrayStrings names;
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Name));
        names.push_back(c.Name);
        const std::optional<os::TRegistryValue> value = key->ReadValue(c.Name);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->Type, c.Type);
        EXPECT_EQ(value->Data, c.Data);
    }
    // All ten names come back, the empty default name among them, and no others.
    EXPECT_EQ(Sorted(key->ValueNames()), Sorted(names));
    // Dereferencing the ReadValue result is sound here because the loop above has already asserted
    // that both values exist.
    EXPECT_EQ(os::DecodeMultiString(key->ReadValue(u"MultiSz")->Data),
              (TArrayStrings{u"one", u"two \u00e9", u"3"}));
    // An encoded empty list decodes to an empty list, not to a list holding one empty string.
    EXPECT_EQ(os::DecodeMultiString(key->ReadValue(u"EmptyMultiSz")->Data), TArrayStrings());
}

TEST_F(RegistryKeyTest, DefaultValueIsTheEmptyName) {
    std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(Path(u"Default"));
    ASSERT_TRUE(key);
    // A freshly created key has no default value until one is written.
    EXPECT_FALSE(key->ValueExists(u""));
    ASSERT_TRUE(key->WriteValue(u"", TRegistryType::String, os::EncodeString(u"d")));
    ASSERT_TRUE(key->WriteValue(u"Named", TRegistryType::String, os::EncodeString(u"n")));
    EXPECT_EQ(os::DecodeString(key->ReadValue(u"")->Data), u"d");
    // The default value is listed among the value names as the empty string.
    EXPECT_EQ(Sorted(key->ValueNames()), (TArrayStrings{u"", u"Named"}));
    EXPECT_TRUE(key->DeleteValue(u""));
    EXPECT_FALSE(key->ValueExists(u""));
    EXPECT_TRUE(key->ValueExists(u"Named"));
    // Deleting a value that is already gone reports false.
    EXPECT_FALSE(key->DeleteValue(u""));
}

// Each case creates a key and a value under one spelling, then creates and writes again under the
// asked spelling, to check whether both resolve to the same key and value.
TEST_F(RegistryKeyTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    struct TCase {
        const char16_t* Written;
        const char16_t* Asked;
        bool Same;
    };
    const TCase cases[] = {
        {u"CaseKey", u"cASEkEY", true},
        {u"\u00c4rger\u00de", u"\u00e4RGER\u00fe", true},  // Latin-1 letters
        {u"\u00ff", u"\u0178", true},                      // y with diaeresis: its capital lies outside Latin-1
        {u"\u0391\u03bb\u03c6\u03b1", u"\u03b1\u039b\u03a6\u0391", true},  // Greek
        {u"\u041c\u0438\u0440", u"\u043c\u0418\u0420", true},              // Cyrillic
        {u"\u00df", u"SS", false},
        {u"a", u"\u00e1", false},
        {u"x_", u"X-", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Written) + " / " + Utf16ToUtf8(c.Asked));
        // A fresh random parent per case keeps the keys of earlier cases out of the SubKeyNames
        // comparison.
        const TString parent = Path(TStrUtils::RandomString(8));
        std::optional<os::TRegistryKey> written = os::TRegistryKey::Create(parent + u"\\" + c.Written);
        ASSERT_TRUE(written);
        // Checked before the asked spelling is ever created, so true here can only come from
        // case-insensitive matching.
        EXPECT_EQ(os::KeyExists(parent + u"\\" + c.Asked), c.Same);
        ASSERT_TRUE(written->WriteValue(c.Written, TRegistryType::DWord, os::EncodeDWord(1)));
        // When the names match, this opens the existing key instead of creating a second one.
        std::optional<os::TRegistryKey> asked = os::TRegistryKey::Create(parent + u"\\" + c.Asked);
        ASSERT_TRUE(asked);
        ASSERT_TRUE(asked->WriteValue(c.Asked, TRegistryType::DWord, os::EncodeDWord(2)));

        const std::optional<os::TRegistryKey> parentKey = os::TRegistryKey::Open(parent);
        ASSERT_TRUE(parentKey);
        // Matching names leave one subkey, under the spelling it was first written with. Different
        // names leave two.
        const TArrayStrings keyNames = c.Same ? TArrayStrings{c.Written} : TArrayStrings{c.Written, c.Asked};
        EXPECT_EQ(Sorted(parentKey->SubKeyNames()), Sorted(keyNames));
        // Both handles name one key when the names are the same: the second
        // write replaced the first value's data but kept its spelling.
        EXPECT_EQ(written->ReadValue(c.Written)->Data, os::EncodeDWord(c.Same ? 2 : 1));
        // The handle opened under the written spelling still lists only its own value name. When
        // the names match, the asked write replaced the data but not the spelling.
        EXPECT_EQ(written->ValueNames(), TArrayStrings{c.Written});
        // When the names match, the asked handle sees the written spelling, because it names the
        // same key.
        EXPECT_EQ(Sorted(asked->ValueNames()), c.Same ? TArrayStrings{c.Written} : TArrayStrings{c.Asked});
    }
}

// Path parsing: trailing and doubled delimiters are skipped, a leading one makes a path name
// nothing, and the empty path is the root.
TEST_F(RegistryKeyTest, PathForms) {
    // Creating A\B also creates the missing A level, so the checks below see both levels.
    ASSERT_TRUE(os::TRegistryKey::Create(Path(u"A\\B")));
    const TString base = FSandbox.Base();
    struct TCase {
        TString Path;
        bool Exists;
    };
    const TCase cases[] = {
        {base + u"\\A\\B", true},
        {base + u"\\A\\B\\", true},       // a trailing delimiter is skipped
        {base + u"\\\\A\\\\B", true},     // so is a doubled one
        {u"\\" + base + u"\\A\\B", false},  // a leading one names nothing
        {base + u"\\A\\C", false},
        {u"", true},  // the root
        {u"\\", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Path));
        EXPECT_EQ(os::KeyExists(c.Path), c.Exists);
        // Open agrees with KeyExists for every form of path.
        EXPECT_EQ(os::TRegistryKey::Open(c.Path).has_value(), c.Exists);
    }
    // Create rejects a leading delimiter just as Open does, and creates nothing as a side effect.
    EXPECT_FALSE(os::TRegistryKey::Create(u"\\" + base + u"\\Lead"));
    EXPECT_FALSE(os::KeyExists(base + u"\\Lead"));
    // The doubled and trailing delimiters collapse on create too, so this makes C directly under
    // the sandbox key.
    ASSERT_TRUE(os::TRegistryKey::Create(base + u"\\\\C\\"));
    EXPECT_TRUE(os::KeyExists(base + u"\\C"));
}

TEST_F(RegistryKeyTest, DeleteKeyTreeRemovesEveryLevelBelow) {
    for (const TString& path : {Path(u"T\\A\\B\\C"), Path(u"T\\D"), Path(u"Sibling")}) {
        std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(path);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->WriteValue(u"V", TRegistryType::String, os::EncodeString(path)));
    }
    // The lowercase "t" removes the key created as "T", because key names compare without case.
    EXPECT_TRUE(os::DeleteKeyTree(Path(u"t")));
    for (const TString& gone : {Path(u"T"), Path(u"T\\A"), Path(u"T\\A\\B\\C"), Path(u"T\\D")}) {
        SCOPED_TRACE(Utf16ToUtf8(gone));
        EXPECT_FALSE(os::KeyExists(gone));
    }
    EXPECT_TRUE(os::KeyExists(Path(u"Sibling")));
    // The tree is already gone, so a second delete reports false.
    EXPECT_FALSE(os::DeleteKeyTree(Path(u"T")));
    // The root is never deleted.
    EXPECT_FALSE(os::DeleteKeyTree(u""));
    EXPECT_FALSE(os::DeleteKeyTree(u"\\"));
    EXPECT_TRUE(os::KeyExists(Path(u"Sibling")));
}

// A handle opened before its key was deleted stays bound to the deleted key. Recreating a key at
// the same path does not revive that handle or let it see the new key's values.
TEST_F(RegistryKeyTest, KeyDeletedWhileOpenStaysDeletedForItsHandle) {
    std::optional<os::TRegistryKey> old = os::TRegistryKey::Create(Path(u"D"));
    ASSERT_TRUE(old);
    ASSERT_TRUE(old->WriteValue(u"V", TRegistryType::DWord, os::EncodeDWord(1)));
    ASSERT_TRUE(os::DeleteKeyTree(Path(u"D")));
    // Writing through the stale handle fails instead of recreating the key.
    EXPECT_FALSE(old->WriteValue(u"V", TRegistryType::DWord, os::EncodeDWord(2)));
    EXPECT_FALSE(old->ReadValue(u"V"));

    std::optional<os::TRegistryKey> renewed = os::TRegistryKey::Create(Path(u"D"));
    ASSERT_TRUE(renewed);
    // The recreated key at the same path is a different key, so the old handle still fails.
    EXPECT_FALSE(old->WriteValue(u"V", TRegistryType::DWord, os::EncodeDWord(3)));
    EXPECT_FALSE(renewed->ValueExists(u"V"));
    EXPECT_TRUE(renewed->WriteValue(u"V", TRegistryType::DWord, os::EncodeDWord(4)));
    // The value written through the new handle is invisible to the old handle.
    EXPECT_FALSE(old->ValueExists(u"V"));
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// Linux: the store file.

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class TScopedEnv {
public:
    // The previous value is copied before it is overwritten, because the pointer from getenv need
    // not stay valid after setenv or unsetenv.
    TScopedEnv(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) FOld = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable when it was unset before.
    ~TScopedEnv() {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    // Kept as a pointer, so the name must outlive the object. Every use in this file passes a
    // string literal.
    const char* FName;
    // Empty when the variable was not set before.
    std::optional<std::string> FOld;
};

// Returns the permission bits with the setuid, setgid and sticky bits included, for example 0600,
// or -1 when stat fails, such as for a missing file.
int ModeOf(const TString& path) {
    struct stat st {};
    if (::stat(Utf16ToUtf8(path).c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// Runs one statement that answers one text cell on a connection of its own.
std::string QueryText(const TString& file, const char* sql) {
    // The connection is separate from the store's own, so the check sees only what has actually
    // reached the file.
    sqlite3* db = nullptr;
    // The sentinel results never equal an expected answer, so an open or query failure shows up as
    // a mismatch in the EXPECT instead of a crash.
    std::string result = "(cannot open)";
    // Opened without SQLITE_OPEN_CREATE, so a missing store file fails here instead of being
    // created empty.
    if (sqlite3_open_v2(Utf16ToUtf8(file).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        result = "(failed)";
        // Only the first column of the first row is read.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Runs even when prepare failed; finalizing a null statement is a no-op in SQLite.
        sqlite3_finalize(statement);
    }
    // Closing a null handle is also a no-op, so this covers both the opened and the unopened case.
    sqlite3_close(db);
    return result;
}

// With the store path reset, the default location comes from XDG_CONFIG_HOME when it is absolute
// and otherwise from HOME/.config. The folders and files created there get private modes.
TEST(RegistryStore, DefaultFileFollowsXdgConfigHomeAndIsPrivate) {
    test::TTempDir dir;
    const std::string root = Utf16ToUtf8(dir.Root());
    struct TCase {
        std::optional<std::string> ConfigHome;
        TString Expected;
    };
    // The relative XDG_CONFIG_HOME falls back to the same HOME-based path as an unset variable.
    const TCase cases[] = {
        {root + "/cfg", dir.Root() + u"/cfg/vantorel/registry.sqlite3"},
        {"relative/cfg", dir.Root() + u"/home/.config/vantorel/registry.sqlite3"},  // not absolute: ignored
        {std::nullopt, dir.Root() + u"/home/.config/vantorel/registry.sqlite3"},
    };
    // HOME points into the temporary directory so the fallback path never touches the real home.
    // The variable is restored when the test ends.
    const TScopedEnv home("HOME", (root + "/home").c_str());
    // Under this mask, files and folders made without modes of our own would
    // be open to everyone.
    const mode_t oldMask = ::umask(0);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ConfigHome.value_or("(unset)"));
        // Set per iteration and restored at the end of each one. Passing nullptr unsets the
        // variable for the unset case.
        const TScopedEnv config("XDG_CONFIG_HOME", c.ConfigHome ? c.ConfigHome->c_str() : nullptr);
        // Resetting forces the default path to be computed again from the environment this
        // iteration just set.
        os::SetRegistryStoreFile(TString());
        EXPECT_EQ(os::RegistryStoreFile(), c.Expected);
        {
            // Writing a value makes the store create its folders and files, so their modes can be
            // checked below.
            std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(u"Software\\VantorelTests");
            ASSERT_TRUE(key);
            ASSERT_TRUE(key->WriteValue(u"V", TRegistryType::DWord, os::EncodeDWord(1)));
        }
        // For root/cfg/vantorel/registry.sqlite3 the folder is root/cfg/vantorel, and the check
        // below looks at its parent, root/cfg. Both must be 0700.
        const TString folder = c.Expected.substr(0, c.Expected.rfind(u'/'));
        EXPECT_EQ(ModeOf(folder), 0700);
        EXPECT_EQ(ModeOf(folder.substr(0, folder.rfind(u'/'))), 0700);
        EXPECT_EQ(ModeOf(c.Expected), 0600);
        // The write-ahead log file must exist after the write and must be as private as the store
        // file itself.
        EXPECT_EQ(ModeOf(c.Expected + u"-wal"), 0600);
        EXPECT_EQ(QueryText(c.Expected, "PRAGMA journal_mode"), "wal");
    }
    ::umask(oldMask);
    // Points later registry calls away from the temporary default location while HOME still names
    // the temporary directory.
    os::SetRegistryStoreFile(TString());
}

// ---------------------------------------------------------------------------
// Linux: several processes on one store. The writer is this test binary run
// again with the disabled test below selected and its orders in the
// environment.

constexpr const char* WriterStoreVar = "VT_REGISTRY_TEST_STORE";
// Names the value prefix the writer uses.
constexpr const char* WriterPrefixVar = "VT_REGISTRY_TEST_PREFIX";
// Sets how many values the writer writes.
constexpr const char* WriterCountVar = "VT_REGISTRY_TEST_COUNT";
// Holds the inherited descriptor the writer reports on; when it is absent the writer reports
// nothing.
constexpr const char* WriterReportFdVar = "VT_REGISTRY_TEST_REPORT_FD";

// The writer spreads its values over ten keys that every writer shares, so
// that writers also race to create the same keys.
TString SharedKey(long index) { return u"Software\\VantorelTests\\Shared\\K" + Utf8ToUtf16(std::to_string(index % 10)); }
// Builds a value name from the prefix and index, for example prefix "A" and index 17 give "A17".
TString ValueName(const std::string& prefix, long index) { return Utf8ToUtf16(prefix + std::to_string(index)); }

// Writes value <prefix><i> = i for i from 0 to count - 1; after each write
// has returned, reports "<i>\n" on the report descriptor when one is given.
TEST(DISABLED_RegistryStoreChild, Writer) {
    // Only the store variable is checked for presence; when it is set, the prefix and count
    // variables are read as if present.
    const char* store = std::getenv(WriterStoreVar);
    // A normal run, even one that includes disabled tests, skips this test because only TWriter
    // sets the store variable.
    if (store == nullptr) GTEST_SKIP() << "runs only as the writer process of the RegistryStore tests";
    const std::string prefix = std::getenv(WriterPrefixVar);
    const long count = std::atol(std::getenv(WriterCountVar));
    const char* reportFd = std::getenv(WriterReportFdVar);
    // Opens the pipe end inherited from the parent as a stdio stream.
    FILE* report = reportFd != nullptr ? ::fdopen(std::atoi(reportFd), "w") : nullptr;
    os::SetRegistryStoreFile(Utf8ToUtf16(store));
    for (long i = 0; i < count; ++i) {
        std::optional<os::TRegistryKey> key = os::TRegistryKey::Create(SharedKey(i));
        // A failed ASSERT ends this test, and the process exit status then tells the parent that
        // the writer failed.
        ASSERT_TRUE(key) << i;
        ASSERT_TRUE(key->WriteValue(ValueName(prefix, i), TRegistryType::DWord,
                                    os::EncodeDWord(static_cast<std::uint32_t>(i))))
            << i;
        if (report != nullptr) {
            // Reported only after WriteValue has returned, so each reported index stands for a
            // completed write.
            std::fprintf(report, "%ld\n", i);
            // Flushed per line so the parent can count writes while the writer is still running.
            std::fflush(report);
        }
    }
}

// A running writer process.
class TWriter {
public:
    // reportFd: the descriptor the child reports on, or -1.
    TWriter(const TString& store, const std::string& prefix, long count, int reportFd) {
        // The child gets this process's whole environment plus the writer variables, so HOME and
        // the like carry over.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.push_back(std::string(WriterStoreVar) + "=" + Utf16ToUtf8(store));
        env.push_back(std::string(WriterPrefixVar) + "=" + prefix);
        env.push_back(std::string(WriterCountVar) + "=" + std::to_string(count));
        if (reportFd >= 0) env.push_back(std::string(WriterReportFdVar) + "=" + std::to_string(reportFd));
        // The writer runs this same test binary.
        const std::string exe = os::Utf16ToAnsi(os::GetModuleFileName());
        std::vector<std::string> args = {exe, "--gtest_filter=DISABLED_RegistryStoreChild.Writer",
                                         "--gtest_also_run_disabled_tests"};
        // argv and envp point into the strings in args and env, which stay alive until posix_spawn
        // returns.
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's test report would only clutter ours; failures still
        // show in its exit status.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // No file action closes other descriptors, so the pipe's write end is inherited and usable
        // under the number passed in the environment. FStarted stays false and FStatus stays empty
        // when the spawn fails.
        FStarted = ::posix_spawn(&FPid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A writer still running or not yet reaped when the object goes away is killed and waited for,
    // so no child outlives the test unobserved.
    ~TWriter() {
        if (FStarted && !FStatus) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    bool Started() const { return FStarted; }
    // Sends SIGKILL without reaping. Wait must still be called to collect the status.
    void Kill() { ::kill(FPid, SIGKILL); }
    // The wait status.
    int Wait() {
        // The status is cached, so a second call returns it without calling waitpid again.
        if (!FStatus) {
            int status = 0;
            // Retries only when a signal interrupts the wait; any other error leaves the status at
            // 0.
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
            FStatus = status;
        }
        return *FStatus;
    }

private:
    // Set by posix_spawn; still -1 when the spawn never ran.
    pid_t FPid = -1;
    bool FStarted = false;
    std::optional<int> FStatus;
};

// The values <prefix><i> = i that the store lacks, of indexes.
template <typename TIndexes>
std::vector<long> MissingValues(const std::string& prefix, const TIndexes& indexes) {
    // A value counts as missing when its key or value is absent, when its type is not DWord, or
    // when its data is not the index encoded as a DWord.
    std::vector<long> missing;
    // Accepts any range of longs, such as the full index vector or the set of reported indexes.
    for (const long i : indexes) {
        const std::optional<os::TRegistryKey> key = os::TRegistryKey::Open(SharedKey(i), os::TKeyAccess::Read);
        const std::optional<os::TRegistryValue> value =
            key ? key->ReadValue(ValueName(prefix, i)) : std::optional<os::TRegistryValue>();
        if (!value || value->Type != TRegistryType::DWord || value->Data != os::EncodeDWord(static_cast<std::uint32_t>(i)))
            missing.push_back(i);
    }
    return missing;
}

// Two writers add 1000 values each, concurrently, to the same ten keys. Every value of both must
// be present afterwards and the database must pass SQLite's integrity check.
TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNoValue) {
    TRegistrySandbox sandbox;
    constexpr long Count = 1000;
    {
        TWriter first(sandbox.StoreFile(), "A", Count, -1);
        TWriter second(sandbox.StoreFile(), "B", Count, -1);
        ASSERT_TRUE(first.Started());
        ASSERT_TRUE(second.Started());
        for (TWriter* writer : {&first, &second}) {
            const int status = writer->Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        }
    }
    // Lists every index 0 to Count - 1 as the values each writer was told to write.
    std::vector<long> all(Count);
    for (long i = 0; i < Count; ++i) all[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(MissingValues("A", all), std::vector<long>());
    EXPECT_EQ(MissingValues("B", all), std::vector<long>());
    const std::optional<os::TRegistryKey> shared = os::TRegistryKey::Open(u"Software\\VantorelTests\\Shared");
    ASSERT_TRUE(shared);
    // Indexes 0 to 999 taken modulo 10 name exactly K0 to K9, so both writers together must leave
    // exactly ten shared keys.
    EXPECT_EQ(shared->SubKeyNames().size(), 10u);
    EXPECT_EQ(QueryText(sandbox.StoreFile(), "PRAGMA integrity_check"), "ok");
}

// A writer is killed while it is writing. Every value it reported as written must survive, and the
// database must still pass the integrity check.
TEST(RegistryStore, WriterKilledMidBurstLeavesEveryReportedValue) {
    TRegistrySandbox sandbox;
    constexpr long KillAfter = 300;
    int fds[2];
    // fds[0] is the read end and fds[1] the write end handed to the writer.
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::set<long> reported;
    int status = 0;
    {
        // Far more values than it can write before the kill.
        TWriter writer(sandbox.StoreFile(), "K", 10000000, fds[1]);
        ::close(fds[1]);
        ASSERT_TRUE(writer.Started());
        FILE* lines = ::fdopen(fds[0], "r");
        ASSERT_NE(lines, nullptr);
        // Sixty-four bytes hold any reported index and its newline.
        char line[64];
        // Lines already in the pipe when the writer dies are read as well:
        // each stands for a write that had returned.
        while (std::fgets(line, sizeof line, lines) != nullptr) {
            reported.insert(std::atol(line));
            // The kill comes after the 300th distinct report. The loop keeps reading, so lines
            // already in the pipe are counted too.
            if (reported.size() == KillAfter) writer.Kill();
        }
        std::fclose(lines);
        status = writer.Wait();
    }
    // The writer must have died from the kill, not finished, because it was given far more values
    // than it can write first.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
    // Lines drained after the kill can only raise the count above KillAfter.
    ASSERT_GE(reported.size(), static_cast<std::size_t>(KillAfter));
    EXPECT_EQ(QueryText(sandbox.StoreFile(), "PRAGMA integrity_check"), "ok");
    // Only reported indexes are checked: a write in progress at the moment of the kill may or may
    // not have landed.
    EXPECT_EQ(MissingValues("K", reported), std::vector<long>());
}
#endif

}  // namespace
