/*
 * Checks the table of script functions and how TBrowserJs::ExecuteFunction runs them, using the
 * recording fakes of TScriptFakesTest. FunctionCases holds, for each function, its name, ID, the
 * argument counts it accepts and the host calls and result it should produce when given the texts
 * "1", "2" and so on. The tests run every function at zero to four arguments against that table.
 * Further tests fix how arguments are read (text, 32-bit integer, 16-bit index and flag) and how
 * answers are returned (booleans as the numbers 1 and 0, integers as decimal text). The rest cover
 * filter parsing, dialog and folder paths, error propagation and the TScriptValue readers on their
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/host/GlobalMainForm.h"
#include "core/script/BrowserJs.h"
#include "core/script/JsConstants.h"
#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"

#include "ScriptFakes.h"

using namespace vt;
using namespace vt::test;

namespace {

// Adds nothing to TScriptFakesTest; it only gives these tests their own group name.
class BrowserJs : public TScriptFakesTest {};

// What one accepted call does with the arguments "1", "2", ... .
struct TExpected {
    // The host calls in the order they are recorded; empty when the function answers without
    // asking the host.
    TCalls Calls;
    // Untouched is the value the result slot starts with, so expecting it means nothing was
    // written to the slot.
    TScriptValue Result = Untouched;
};

// One row per script function; FunctionCases must keep the same order as JsFunctions.
struct TFunctionCase {
    TString Name;
    std::int32_t ID;
    // The accepted argument counts; empty: any count.
    std::vector<std::size_t> Accepted;
    // Gets the argument count because some functions pass a second argument only when it is given,
    // e.g. appPlayWav loops only with two arguments, since "2" reads as a set flag.
    std::function<TExpected(std::size_t count)> Expect;
};

// Integer answers reach the script as decimal text, not as numbers, so 100 is expected as the text
// "100".
TScriptValue Decimal(std::int64_t n) { return Text(Utf8ToUtf16(std::to_string(n))); }
// Boolean answers reach the script as the numbers 1 and 0, not as script booleans.
TScriptValue OneZero(bool flag) { return Num(flag ? 1 : 0); }

// Every function in table order, with the host answering true, HostText and
// the zoom 100.
const std::vector<TFunctionCase>& FunctionCases() {
    // Expected results assume the fake host answers true, returns HostText and reports a zoom of
    // 100. appParamStr with "1" reads index 1, which is Params[0]. appParamCount and
    // appGetZoomLevel accept any count and ignore their arguments. The value "1" read as an
    // integer gives appSetZoomLevel its 1.
    static const std::vector<TFunctionCase> cases = {
        {u"webFind", 1, {}, [](std::size_t) { return TExpected{{Call("Find")}}; }},
        {u"webPreview", 2, {}, [](std::size_t) { return TExpected{{Call("Preview")}}; }},
        {u"appPlayWav", 3, {1, 2},
         [](std::size_t n) { return TExpected{{Call("PlayWavSound", TString(u"1"), n == 2)}}; }},
        {u"appStopWav", 4, {}, [](std::size_t) { return TExpected{{Call("StopCurrentSound")}}; }},
        {u"appOpenFile", 5, {1}, [](std::size_t) { return TExpected{{Call("OpenFile", TString(u"1"))}}; }},
        {u"appParamStr", 6, {1}, [](std::size_t) { return TExpected{{}, Text(Params[0])}; }},
        {u"appParamCount", 7, {}, [](std::size_t) { return TExpected{{}, Decimal(std::ssize(Params))}; }},
        {u"appIsRuntime", 8, {}, [](std::size_t) { return TExpected{{Call("IsRuntime")}, OneZero(true)}; }},
        {u"appOpenFileWith", 9, {2},
         [](std::size_t) { return TExpected{{Call("OpenFileWith", TString(u"1"), TString(u"2"))}}; }},
        {u"appShellExec", 10, {1, 2},
         [](std::size_t n) {
             // With one argument the host gets no parameters at all (nullopt), not an empty
             // string; an explicit empty text is passed through as u"".
             const std::optional<TString> params = n == 2 ? std::optional<TString>(u"2") : std::nullopt;
             return TExpected{{Call("ShellExec", TString(u"1"), params)}};
         }},
        {u"appReadFile", 11, {1},
         [](std::size_t) { return TExpected{{Call("ReadFile", TString(u"1"))}, Text(HostText)}; }},
        {u"appWriteFile", 12, {2},
         [](std::size_t) { return TExpected{{Call("WriteFile", TString(u"1"), TString(u"2"))}}; }},
        {u"appMinimize", 13, {}, [](std::size_t) { return TExpected{{Call("Minimize")}}; }},
        {u"appRestore", 14, {}, [](std::size_t) { return TExpected{{Call("Restore")}}; }},
        {u"appFileExists", 15, {1},
         [](std::size_t) { return TExpected{{Call("DoFileExists", TString(u"1"))}, OneZero(true)}; }},
        {u"appWriteReg", 16, {3},
         [](std::size_t) {
             return TExpected{{Call("WriteRegistry", TString(u"1"), TString(u"2"), TString(u"3"))}, OneZero(true)};
         }},
        {u"appReadReg", 17, {2},
         [](std::size_t) { return TExpected{{Call("ReadRegistry", TString(u"1"), TString(u"2"))}, Text(HostText)}; }},
        {u"appRemoveReg", 18, {2},
         [](std::size_t) { return TExpected{{Call("RemoveRegistry", TString(u"1"), TString(u"2"))}, OneZero(true)}; }},
        {u"appComputerName", 19, {}, [](std::size_t) { return TExpected{{Call("GetPCName")}, Text(HostText)}; }},
        {u"appUserName", 20, {}, [](std::size_t) { return TExpected{{Call("GetPCUserName")}, Text(HostText)}; }},
        {u"appCreateDir", 21, {1},
         [](std::size_t) { return TExpected{{Call("CreateDir", TString(u"1"))}, OneZero(true)}; }},
        {u"appDirExists", 22, {1},
         [](std::size_t) { return TExpected{{Call("DirExists", TString(u"1"))}, OneZero(true)}; }},
        {u"appDocsDir", 23, {}, [](std::size_t) { return TExpected{{Call("GetUserDocsDir")}, Text(HostText)}; }},
        {u"appRemoveFile", 24, {1},
         [](std::size_t) { return TExpected{{Call("RemoveFile", TString(u"1"))}, OneZero(true)}; }},
        {u"appSetZoomLevel", 25, {1}, [](std::size_t) { return TExpected{{Call("SetZoomLevel", 1)}}; }},
        {u"appGetZoomLevel", 26, {}, [](std::size_t) { return TExpected{{Call("GetZoomLevel")}, Decimal(100)}; }},
        // "1" holds no "|": the filter gives no types.
        {u"appFileOpenDialog", 27, {},
         [](std::size_t) { return TExpected{{Call("FileOpenDialog", std::vector<TFileType>())}, Text(DialogPath)}; }},
        {u"appFileSaveDialog", 28, {},
         [](std::size_t n) {
             // This function accepts any count, yet the default extension is passed only at
             // exactly two arguments; at three neither the filter nor the extension is used.
             const std::optional<TString> ext = n == 2 ? std::optional<TString>(u"2") : std::nullopt;
             return TExpected{{Call("FileSaveDialog", std::vector<TFileType>(), ext)}, Text(DialogPath)};
         }},
        {u"appDirOpenDialog", 29, {},
         [](std::size_t) { return TExpected{{Call("DirOpenDialog")}, Text(DialogPath + Delim)}; }},
        // "1" has no folder part.
        {u"appExtractFileDir", 30, {1}, [](std::size_t) { return TExpected{{}, Text(Delim)}; }},
        {u"SayHello", 9999, {},
         [](std::size_t n) { return TExpected{{}, Text(n == 1 ? u"Hello 1!" : u"Hello!")}; }},
    };
    return cases;
}

// An empty Accepted list means every count from 0 to 4 is accepted.
bool Accepts(const TFunctionCase& c, std::size_t count) {
    return c.Accepted.empty() || std::find(c.Accepted.begin(), c.Accepted.end(), count) != c.Accepted.end();
}

// Gives the texts "1" to "count", so an expected call can name each argument by its position.
TArgs NumberedArgs(std::size_t count) {
    TArgs args;
    for (std::size_t i = 1; i <= count; ++i) args.push_back(Text(Utf8ToUtf16(std::to_string(i))));
    return args;
}

// Shifts only the ASCII letters A to Z and a to z by 32 and leaves every other character alone.
// This lets the name tests show that the lookup folds ASCII case and nothing else.
TString AsciiCase(TString text, bool upper) {
    for (char16_t& c : text) {
        if (upper && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (!upper && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return text;
}

}  // namespace

// 31 rows: IDs 1 to 30 in sequence, then SayHello at 9999. Both the ID and the spelling of each
// row must match JsFunctions at the same index.
TEST(BrowserJsTable, HoldsTheThirtyOneFunctionsInOrder) {
    const auto& cases = FunctionCases();
    ASSERT_EQ(JsFunctions.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(Utf8(cases[i].Name));
        EXPECT_EQ(JsFunctions[i].ID, cases[i].ID);
        EXPECT_EQ(TString(JsFunctions[i].Name), cases[i].Name);
    }
}

// Each name must resolve in its table spelling, all upper case and all lower case, but not with a
// space added at either end. FunctionNameByID must return the table spelling.
TEST(BrowserJsNames, ResolveWithoutRegardToAsciiCaseOnly) {
    for (const TFunctionCase& c : FunctionCases()) {
        SCOPED_TRACE(Utf8(c.Name));
        EXPECT_EQ(TBrowserJs::FunctionIDByName(c.Name), c.ID);
        EXPECT_EQ(TBrowserJs::FunctionIDByName(AsciiCase(c.Name, true)), c.ID);
        EXPECT_EQ(TBrowserJs::FunctionIDByName(AsciiCase(c.Name, false)), c.ID);
        EXPECT_EQ(TBrowserJs::FunctionIDByName(c.Name + u" "), -1);
        EXPECT_EQ(TBrowserJs::FunctionIDByName(u" " + c.Name), -1);
        EXPECT_EQ(TBrowserJs::FunctionNameByID(c.ID), c.Name);
    }
    // Only A to Z fold: a dotless i, a Kelvin sign and a NUL do not match.
    EXPECT_EQ(TBrowserJs::FunctionIDByName(u"webF\u0131nd"), -1);
    // The Kelvin sign folds to k under full Unicode case rules, so this shows that no Unicode
    // folding is applied.
    EXPECT_EQ(TBrowserJs::FunctionIDByName(u"appMa\u212Aeup"), -1);
    EXPECT_EQ(TBrowserJs::FunctionIDByName(u"appUserNam\u212A"), -1);
    // Eight characters, the last a NUL: the lookup compares the whole length instead of stopping
    // at the NUL.
    EXPECT_EQ(TBrowserJs::FunctionIDByName(TString(u"webFind\0", 8)), -1);
    EXPECT_EQ(TBrowserJs::FunctionIDByName(u""), -1);
    EXPECT_EQ(TBrowserJs::FunctionIDByName(u"appUnknown"), -1);
    EXPECT_EQ(TBrowserJs::FunctionNameByID(9999), u"SayHello");
    // IDs next to valid ones, and 0 and -1, give an empty name.
    for (std::int32_t id : {31, 0, -1, 9998, 10000}) EXPECT_EQ(TBrowserJs::FunctionNameByID(id), u"") << id;
}

// Every function is tried at counts 0 to 4. At an accepted count the calls and result must match
// the table, and again with a null result slot, which must not change the calls. At any other
// count nothing is called and the slot stays Untouched.
TEST_F(BrowserJs, EachFunctionRunsOnlyAtItsAcceptedArgumentCounts) {
    for (const TFunctionCase& c : FunctionCases()) {
        for (std::size_t count = 0; count <= 4; ++count) {
            SCOPED_TRACE(Utf8(c.Name) + " with " + std::to_string(count) + " arguments");
            Log.Calls.clear();
            const TScriptValue result = Run(c.ID, NumberedArgs(count));
            if (Accepts(c, count)) {
                const TExpected expected = c.Expect(count);
                EXPECT_EQ(Log.Calls, expected.Calls);
                EXPECT_EQ(result, expected.Result);
                // Without a result slot the same calls are made.
                Log.Calls.clear();
                TBrowserJs::ExecuteFunction(Browser, c.ID, NumberedArgs(count), nullptr);
                EXPECT_EQ(Log.Calls, expected.Calls);
            } else {
                EXPECT_EQ(Log.Calls, TCalls());
                EXPECT_EQ(result, Untouched);
            }
        }
    }
}

// 32 and the neighbours of 1, 30 and 9999 are not in the table, so nothing runs and no result is
// written at any count.
TEST_F(BrowserJs, IdsOutsideTheTableDoNothing) {
    for (std::int32_t id : {31, 0, -1, 32, 9998, 10000}) {
        for (std::size_t count : {0, 1, 3}) {
            SCOPED_TRACE(std::to_string(id) + " with " + std::to_string(count) + " arguments");
            EXPECT_EQ(Run(id, NumberedArgs(count)), Untouched);
            EXPECT_EQ(Log.Calls, TCalls());
        }
    }
}

// Host.BoolAnswer is set to each value in turn, and the result must be a Number, never a boolean.
TEST_F(BrowserJs, BooleanAnswersAreTheNumbersOneAndZero) {
    const TJsFunctionID ids[] = {TJsFunctionID::AppIsRuntime, TJsFunctionID::AppFileExists,
                                 TJsFunctionID::AppWriteReg,  TJsFunctionID::AppRemoveReg,
                                 TJsFunctionID::AppCreateDir, TJsFunctionID::AppDirExists,
                                 TJsFunctionID::AppRemoveFile};
    for (const TJsFunctionID id : ids) {
        for (const bool answer : {true, false}) {
            SCOPED_TRACE(Utf8(TBrowserJs::FunctionNameByID(static_cast<std::int32_t>(id))) + " answering " +
                         Utf8(answer));
            Host.BoolAnswer = answer;
            // Uses an argument count each function accepts: 0 for appIsRuntime, 3 for appWriteReg,
            // 2 for appRemoveReg and 1 for the rest.
            const std::size_t count = id == TJsFunctionID::AppIsRuntime  ? 0
                                      : id == TJsFunctionID::AppWriteReg ? 3
                                      : (id == TJsFunctionID::AppRemoveReg ? 2 : 1);
            const TScriptValue result = Run(id, NumberedArgs(count));
            ASSERT_EQ(result.Kind(), TScriptValueKind::Number);
            EXPECT_EQ(result.AsNumber(), answer ? 1.0 : 0.0);
        }
    }
}

// The zoom comes back as decimal text even when it is negative or the smallest 32-bit integer.
TEST_F(BrowserJs, NumericAnswersAreDecimalText) {
    for (const std::int32_t zoom : {100, 0, 250, -5, std::numeric_limits<std::int32_t>::min()}) {
        Host.Zoom = zoom;
        const TScriptValue result = Run(TJsFunctionID::AppGetZoomLevel, {});
        ASSERT_EQ(result.Kind(), TScriptValueKind::Text);
        EXPECT_EQ(result.AsText(), Utf8ToUtf16(std::to_string(zoom)));
    }
    // Restores the fake's usual zoom of 100.
    Host.Zoom = 100;
    EXPECT_EQ(Run(TJsFunctionID::AppGetZoomLevel, {}), Text(u"100"));

    // appParamCount counts Application.CommandLine: 0 when it is empty and 12 with twelve entries.
    // An extra argument such as Num(3) is ignored.
    Application.CommandLine = {};
    EXPECT_EQ(Run(TJsFunctionID::AppParamCount, {}), Text(u"0"));
    Application.CommandLine = TArrayStrings(12, u"x");
    EXPECT_EQ(Run(TJsFunctionID::AppParamCount, {Num(3)}), Text(u"12"));
}

// Each host argument must be the script argument at the same position, unchanged: backslashes, CR
// LF and quotes are kept as they are.
TEST_F(BrowserJs, TextArgumentsReachTheHostInScriptOrder) {
    struct TCase {
        TJsFunctionID ID;
        TArgs Args;
        std::string Call;
    };
    const TCase cases[] = {
        {TJsFunctionID::AppWriteReg, {Text(u"Software\\Key"), Text(u"Name"), Text(u"Value")},
         Call("WriteRegistry", TString(u"Software\\Key"), TString(u"Name"), TString(u"Value"))},
        {TJsFunctionID::AppReadReg, {Text(u"K"), Text(u"N")}, Call("ReadRegistry", TString(u"K"), TString(u"N"))},
        {TJsFunctionID::AppRemoveReg, {Text(u"K"), Text(u"N")}, Call("RemoveRegistry", TString(u"K"), TString(u"N"))},
        {TJsFunctionID::AppOpenFileWith, {Text(u"editor.exe"), Text(u"notes.txt")},
         Call("OpenFileWith", TString(u"editor.exe"), TString(u"notes.txt"))},
        {TJsFunctionID::AppWriteFile, {Text(u"out.txt"), Text(u"line 1\r\nline 2")},
         Call("WriteFile", TString(u"out.txt"), TString(u"line 1\r\nline 2"))},
        // Text ends at its first NUL.
        {TJsFunctionID::AppReadFile, {Text(TString(u"a.txt\0b.txt", 11))}, Call("ReadFile", TString(u"a.txt"))},
        {TJsFunctionID::AppShellExec, {Text(u"prog"), Text(u"")}, Call("ShellExec", TString(u"prog"), TString(u""))},
        {TJsFunctionID::AppShellExec, {Text(u"prog"), Text(u"-a \"b c\"")},
         Call("ShellExec", TString(u"prog"), TString(u"-a \"b c\""))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Call);
        Log.Calls.clear();
        Run(c.ID, c.Args);
        EXPECT_EQ(Log.Calls, TCalls{c.Call});
    }
}

// The flag counts as set when the low 16 bits of its 32-bit integer value are non-zero. 65536 has
// all low bits zero, so it is false. 65537 leaves 1, and -1 leaves 0xFFFF, so both are true. The
// text "1" is read as a number first, and null and undefined read as 0.
TEST_F(BrowserJs, LoopFlagIsTheLowSixteenBits) {
    struct TCase {
        TScriptValue Flag;
        bool Loop;
    };
    const TCase cases[] = {
        {TScriptValue::FromBoolean(true), true}, {TScriptValue::FromBoolean(false), false},
        {Num(-1), true},                         {Num(1), true},
        {Num(0), false},                         {Num(65536), false},
        {Num(65537), true},                      {Text(u"1"), true},
        {Text(u"0"), false},                     {TScriptValue::Undefined(), false},
        {TScriptValue::Null(), false},
    };
    for (const TCase& c : cases) {
        Log.Calls.clear();
        Run(TJsFunctionID::AppPlayWav, {Text(u"ding.wav"), c.Flag});
        EXPECT_EQ(Log.Calls, TCalls{Call("PlayWavSound", TString(u"ding.wav"), c.Loop)})
            << ::testing::PrintToString(c.Flag);
    }
}

// Numbers are truncated and wrapped modulo 2^32. 99.9 gives 99. 4294967396 is 2^32 + 100, so it
// gives 100. 2147483648 is 2^31 and wraps to the smallest int32. "big" is NaN and gives 0, and
// true gives 1.
TEST_F(BrowserJs, ZoomArgumentIsA32BitInteger) {
    struct TCase {
        TScriptValue Level;
        std::int32_t Expected;
    };
    const TCase cases[] = {
        {Num(150), 150},      {Num(-20), -20},         {Num(99.9), 99}, {Text(u"125"), 125},
        {Num(4294967396.0), 100}, {Num(2147483648.0), std::numeric_limits<std::int32_t>::min()},
        {Text(u"big"), 0},    {TScriptValue::FromBoolean(true), 1},
    };
    for (const TCase& c : cases) {
        Log.Calls.clear();
        Run(TJsFunctionID::AppSetZoomLevel, {c.Level});
        EXPECT_EQ(Log.Calls, TCalls{Call("SetZoomLevel", c.Expected)}) << ::testing::PrintToString(c.Level);
    }
}

// Index 0 gives ModulePath, and indexes 1 to the parameter count give Params. An index past the
// end writes no result, while a negative one gives empty text. The index is the low 16 bits as a
// signed value, so it wraps at 32768.
TEST_F(BrowserJs, ParamStrReadsA16BitIndex) {
    struct TCase {
        TScriptValue Index;
        TScriptValue Expected;
    };
    const auto count = static_cast<double>(Params.size());
    const TCase cases[] = {
        {Num(0), Text(ModulePath)},
        {Num(1), Text(Params[0])},
        {Num(count), Text(Params.back())},
        {Num(count + 1), Untouched},
        {Num(-1), Text(u"")},
        {Num(-32768), Text(u"")},
        // -32769 wraps to 32767, beyond the parameters.
        {Num(-32769), Untouched},
        // 65537 wraps to 1, 65536 to 0.
        {Num(65537), Text(Params[0])},
        {Num(65536), Text(ModulePath)},
        {Text(u"2"), Text(Params[1])},
        {TScriptValue::FromBoolean(true), Text(Params[0])},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Run(TJsFunctionID::AppParamStr, {c.Index}), c.Expected) << ::testing::PrintToString(c.Index);
        // appParamStr never asks the host; it reads the parameters directly.
        EXPECT_EQ(Log.Calls, TCalls());
    }
}

// With no parameters only index 0 answers. Index 1 is past the end and writes nothing, while -1
// still gives empty text.
TEST_F(BrowserJs, ParamStrWithoutParameters) {
    Application.CommandLine = {};
    EXPECT_EQ(Run(TJsFunctionID::AppParamStr, {Num(0)}), Text(ModulePath));
    EXPECT_EQ(Run(TJsFunctionID::AppParamStr, {Num(1)}), Untouched);
    EXPECT_EQ(Run(TJsFunctionID::AppParamStr, {Num(-1)}), Text(u""));
}

// A filter is a list of pairs split at commas, each pair split into name and pattern at its bar. A
// pair without exactly one bar is dropped, and so is an empty pair. Both parts lose leading and
// trailing whitespace and control characters, while inner spaces stay. A lone "|" gives one pair
// of two empty strings.
TEST(BrowserJsFilter, PairsOfNameAndPatternSeparatedByCommas) {
    struct TCase {
        TString Filter;
        std::vector<TFileType> Expected;
    };
    const TCase cases[] = {
        {u"Text files|*.txt", {{u"Text files", u"*.txt"}}},
        {u" Text | *.txt ,Images|*.png;*.jpg", {{u"Text", u"*.txt"}, {u"Images", u"*.png;*.jpg"}}},
        {u"No bar,A|*.a", {{u"A", u"*.a"}}},
        {u"A|b|c,B|*.b", {{u"B", u"*.b"}}},
        {u"A|*.a,,B|*.b", {{u"A", u"*.a"}, {u"B", u"*.b"}}},
        {u"\tName\r\n|\x01*.n \x1f", {{u"Name", u"*.n"}}},
        {u"In ner|*.a b", {{u"In ner", u"*.a b"}}},
        {u"|", {{u"", u""}}},
        {u"", {}},
        {u",", {}},
        {u"All", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf8(c.Filter));
        EXPECT_EQ(Utf8(ParseFileFilter(c.Filter)), Utf8(c.Expected));
    }
}

// The open dialog uses the filter only when it is the only argument; with two arguments it gets no
// types. The save dialog uses the filter with one or two arguments, adds the extension only at
// two, and gets neither at three.
TEST_F(BrowserJs, DialogsTakeTheirFilterAndDefaultExtensionFromTheArguments) {
    const TString filter = u"Text|*.txt, All | *.*";
    const std::vector<TFileType> types = ParseFileFilter(filter);
    ASSERT_EQ(types.size(), 2u);
    const std::optional<TString> none;
    struct TCase {
        TJsFunctionID ID;
        TArgs Args;
        std::string Call;
    };
    const TCase cases[] = {
        {TJsFunctionID::AppFileOpenDialog, {}, Call("FileOpenDialog", std::vector<TFileType>())},
        {TJsFunctionID::AppFileOpenDialog, {Text(filter)}, Call("FileOpenDialog", types)},
        {TJsFunctionID::AppFileOpenDialog, {Text(filter), Text(u"txt")},
         Call("FileOpenDialog", std::vector<TFileType>())},
        {TJsFunctionID::AppFileSaveDialog, {}, Call("FileSaveDialog", std::vector<TFileType>(), none)},
        {TJsFunctionID::AppFileSaveDialog, {Text(filter)}, Call("FileSaveDialog", types, none)},
        {TJsFunctionID::AppFileSaveDialog, {Text(filter), Text(u"txt")},
         Call("FileSaveDialog", types, std::optional<TString>(u"txt"))},
        {TJsFunctionID::AppFileSaveDialog, {Text(filter), Text(u"txt"), Text(u"x")},
         Call("FileSaveDialog", std::vector<TFileType>(), none)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Call);
        Log.Calls.clear();
        EXPECT_EQ(Run(c.ID, c.Args), Text(DialogPath));
        EXPECT_EQ(Log.Calls, TCalls{c.Call});
    }
}

// A nullopt DialogAnswer stands for a cancelled dialog. The host is asked exactly once and no
// result is written.
TEST_F(BrowserJs, CancelledDialogsGiveNoResult) {
    Application.DialogAnswer = std::nullopt;
    for (const TJsFunctionID id :
         {TJsFunctionID::AppFileOpenDialog, TJsFunctionID::AppFileSaveDialog, TJsFunctionID::AppDirOpenDialog}) {
        Log.Calls.clear();
        EXPECT_EQ(Run(id, {}), Untouched);
        EXPECT_EQ(Log.Calls.size(), 1u);
    }
}

// A trailing delimiter is added only when the chosen folder does not already end with one, so
// roots and paths ending in a delimiter are returned unchanged.
TEST_F(BrowserJs, FolderDialogAddsOneTrailingDelimiter) {
#ifdef _WIN32
    const TString cases[][2] = {
        {u"C:\\", u"C:\\"}, {u"C:\\Data", u"C:\\Data\\"}, {u"\\\\srv\\share\\", u"\\\\srv\\share\\"}};
#else
    const TString cases[][2] = {{u"/", u"/"}, {u"/home/data", u"/home/data/"}, {u"/home/data/", u"/home/data/"}};
#endif
    for (const auto& c : cases) {
        Application.DialogAnswer = c[0];
        EXPECT_EQ(Run(TJsFunctionID::AppDirOpenDialog, {}), Text(c[1])) << Utf8(c[0]);
    }
}

// On Windows the result keeps the text up to the last backslash or colon, then ends it with a
// backslash: "C:/data/a.txt" becomes "C:" plus "\". Elsewhere only '/' splits, so backslashes are
// ordinary characters. Without any delimiter the result is the delimiter alone. Doubled delimiters
// are kept, and the path ends at its first NUL.
TEST_F(BrowserJs, ExtractFileDirKeepsTheFolderPartWithADelimiter) {
    const std::pair<TString, TString> cases[] = {
#ifdef _WIN32
        {u"C:\\data\\a.txt", u"C:\\data\\"},
        {u"C:\\a.txt", u"C:\\"},
        {u"C:/data/a.txt", u"C:\\"},
        {u"a.txt", u"\\"},
        {u"", u"\\"},
        {u"\\a.txt", u"\\"},
        {u"C:", u"C:\\"},
        {u"C:a.txt", u"C:\\"},
        {u"C:\\data\\", u"C:\\data\\"},
        {u"\\\\server\\share\\f.txt", u"\\\\server\\share\\"},
        {u"\\\\server", u"\\\\"},
        {u"dir\\\\f.txt", u"dir\\\\"},
        {u"a:b\\c", u"a:b\\"},
        {u"dir/sub\\f", u"dir/sub\\"},
        {TString(u"C:\\x\\y\0\\z", 10), u"C:\\x\\"},
#else
        {u"/home/u/a.txt", u"/home/u/"},
        {u"/a.txt", u"/"},
        {u"a.txt", u"/"},
        {u"", u"/"},
        {u"dir/", u"dir/"},
        {u"a//b", u"a//"},
        {u"//srv", u"//"},
        {u"C:/data/a.txt", u"C:/data/"},
        {u"C:\\data\\a.txt", u"/"},
        {u"dir\\x/f.txt", u"dir\\x/"},
        {TString(u"/x/y\0/z", 7), u"/x/"},
#endif
    };
    for (const auto& [path, dir] : cases) {
        EXPECT_EQ(Run(TJsFunctionID::AppExtractFileDir, {Text(path)}), Text(dir)) << Utf8(path);
    }
}

TEST_F(BrowserJs, SayHelloGreetsTheOneArgument) {
    EXPECT_EQ(Run(TJsFunctionID::SayHello, {Text(u"World")}), Text(u"Hello World!"));
    EXPECT_EQ(Run(TJsFunctionID::SayHello, {Text(u"%s")}), Text(u"Hello %s!"));
    EXPECT_EQ(Run(TJsFunctionID::SayHello, {Num(2.5)}), Text(u"Hello 2.5!"));
    EXPECT_EQ(Run(TJsFunctionID::SayHello, {}), Text(u"Hello!"));
    EXPECT_EQ(Run(TJsFunctionID::SayHello, {Text(u"a"), Text(u"b")}), Text(u"Hello!"));
}

// Log.FailWith makes the host fail. The exception must reach the caller with the same message,
// after exactly one host call and with the result slot untouched.
TEST_F(BrowserJs, ErrorsPropagateWithTheirMessageAndNoResult) {
    struct TCase {
        TJsFunctionID ID;
        std::size_t Count;
    };
    const TCase cases[] = {
        {TJsFunctionID::AppWriteFile, 2},      {TJsFunctionID::AppReadFile, 1},
        {TJsFunctionID::AppWriteReg, 3},       {TJsFunctionID::AppGetZoomLevel, 0},
        {TJsFunctionID::WebPreview, 0},        {TJsFunctionID::AppFileSaveDialog, 1},
        {TJsFunctionID::AppShellExec, 1},      {TJsFunctionID::AppDirOpenDialog, 0},
    };
    // The non-ASCII dash checks that the message text is kept unchanged.
    const TString message = u"Cannot create file \"1\". Access is denied \u2014 really";
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ID));
        Log.FailWith = message;
        Log.Calls.clear();
        TScriptValue result = Untouched;
        try {
            TBrowserJs::ExecuteFunction(Browser, static_cast<std::int32_t>(c.ID), NumberedArgs(c.Count), &result);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(Log.Calls.size(), 1u);
        EXPECT_EQ(result, Untouched);
    }
}

// Numbers print as the script engine prints them. Integers have no decimal point, and -0 prints as
// "0". Exponent form is used from 1e21 up and below 1e-6. Booleans print as words, and null,
// undefined and objects as empty text. Text ends at its first NUL.
TEST(ScriptValueReaders, TextIsTheScriptEnginesText) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<TScriptValue, TString> cases[] = {
        {Text(u"plain"), u"plain"},
        {Text(TString(u"ab\0cd", 5)), u"ab"},
        {Text(u""), u""},
        {Num(3), u"3"},
        {Num(-42), u"-42"},
        {Num(0.1), u"0.1"},
        {Num(-0.0), u"0"},
        {Num(1.5e-10), u"1.5e-10"},
        {Num(1e-7), u"1e-7"},
        {Num(0.000001), u"0.000001"},
        {Num(123.456), u"123.456"},
        {Num(1e21), u"1e+21"},
        {Num(123456789012345680000.0), u"123456789012345680000"},
        {Num(2.5e25), u"2.5e+25"},
        {Num(1.7976931348623157e308), u"1.7976931348623157e+308"},
        {Num(5e-324), u"5e-324"},
        {Num(std::nan("")), u"NaN"},
        {Num(inf), u"Infinity"},
        {Num(-inf), u"-Infinity"},
        {TScriptValue::FromBoolean(true), u"true"},
        {TScriptValue::FromBoolean(false), u"false"},
        {TScriptValue::Null(), u""},
        {TScriptValue::Undefined(), u""},
        {TScriptValue::Object(), u""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(value.ReadText(), text) << ::testing::PrintToString(value);
}

// Follows ToInt32: truncate toward zero, then wrap modulo 2^32. So -2147483649 becomes 2147483647,
// and 2^32 and 1e300 become 0. NaN and infinity give 0. Text is first converted by the script's
// number rules: surrounding whitespace is dropped and 0x, 0b and 0o prefixes are read. A sign
// before a prefix, a trailing unit or an overflow to infinity gives NaN and so 0.
TEST(ScriptValueReaders, IntegersFollowToInt32) {
    const std::pair<TScriptValue, std::int32_t> cases[] = {
        {Num(150), 150},
        {Num(-1.9), -1},
        {Num(2147483647), 2147483647},
        {Num(-2147483649.0), 2147483647},
        {Num(4294967296.0), 0},
        {Num(1e300), 0},
        {Num(std::nan("")), 0},
        {Num(std::numeric_limits<double>::infinity()), 0},
        {TScriptValue::FromBoolean(true), 1},
        {TScriptValue::FromBoolean(false), 0},
        {TScriptValue::Null(), 0},
        {TScriptValue::Undefined(), 0},
        {TScriptValue::Object(), 0},
        {Text(u"  42\t\n"), 42},
        {Text(u"-7.8"), -7},
        {Text(u"+1e3"), 1000},
        {Text(u".5e1"), 5},
        {Text(u"0x1F"), 31},
        {Text(u"0b101"), 5},
        {Text(u"0o17"), 15},
        {Text(u"-0x10"), 0},
        {Text(u""), 0},
        {Text(u"12px"), 0},
        {Text(u"1e400"), 0},
        {Text(u"Infinity"), 0},
        {Text(u"inf"), 0},
        {Text(u"1_000"), 0},
    };
    for (const auto& [value, number] : cases) EXPECT_EQ(value.ReadInteger(), number) << ::testing::PrintToString(value);
}

// Empty text and text of only whitespace, including no-break space and BOM, are 0. Overflow gives
// infinity and underflow gives 0. Only the exact word "Infinity" with an optional sign counts as
// infinite. Anything else, including a sign before 0x and inner spaces, is NaN.
TEST(ScriptValueReaders, TextToNumberFollowsTheScriptRules) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<TString, double> cases[] = {
        {u"", 0},        {u" \u00a0\ufeff ", 0}, {u"3.25", 3.25},   {u"-.5", -0.5},   {u"5.", 5},
        {u"1e400", inf}, {u"-1e400", -inf},      {u"1e-400", 0},    {u"0.0000e999", 0}, {u"-Infinity", -inf},
        {u"0X10", 16},   {u"1E2", 100},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(ScriptTextToNumber(text), number) << Utf8(text);
    for (const TString text :
         {u"abc", u".", u"e5", u"1e", u"0x", u"0xG", u"--1", u"+-1", u"Infinityx", u"1 2", u"+0x1"})
        EXPECT_TRUE(std::isnan(ScriptTextToNumber(text))) << Utf8(text);
}

TEST(ScriptValueReaders, IndexAndFlagUseTheLowSixteenBits) {
    struct TCase {
        TScriptValue Value;
        std::int16_t Index;
        bool Flag;
    };
    const TCase cases[] = {
        {Num(-1), -1, true},          {Num(1), 1, true},           {Num(0), 0, false},
        {Num(32767), 32767, true},    {Num(-32768), -32768, true}, {Num(32768), -32768, true},
        {Num(-32769), 32767, true},   {Num(65536), 0, false},      {Num(65537), 1, true},
        {TScriptValue::FromBoolean(true), 1, true}, {TScriptValue::FromBoolean(false), 0, false},
        {Num(0.5), 0, false},         {Text(u"3"), 3, true},       {TScriptValue::Null(), 0, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(c.Value.ReadIndex(), c.Index) << ::testing::PrintToString(c.Value);
        EXPECT_EQ(c.Value.ReadFlag(), c.Flag) << ::testing::PrintToString(c.Value);
    }
}

// ResultFromBoolean gives a Number, unlike FromBoolean, and ResultFromInteger gives decimal text.
// The As readers throw on a value of another kind, and a default-constructed value is not a
// boolean.
TEST(ScriptValueResults, BuildersGiveTextNumbersAndDecimalText) {
    EXPECT_EQ(TScriptValue::ResultFromString(u"x\u00e9"), Text(u"x\u00e9"));
    EXPECT_EQ(TScriptValue::ResultFromBoolean(true).Kind(), TScriptValueKind::Number);
    EXPECT_EQ(TScriptValue::ResultFromBoolean(true), Num(1));
    EXPECT_EQ(TScriptValue::ResultFromBoolean(false), Num(0));
    EXPECT_NE(TScriptValue::ResultFromBoolean(true), TScriptValue::FromBoolean(true));
    EXPECT_EQ(TScriptValue::ResultFromInteger(100), Text(u"100"));
    EXPECT_EQ(TScriptValue::ResultFromInteger(-2147483648LL), Text(u"-2147483648"));
    EXPECT_THROW(Num(1).AsText(), Exception);
    EXPECT_THROW(Text(u"1").AsNumber(), Exception);
    EXPECT_THROW(TScriptValue().AsBoolean(), Exception);
}
