// window.external over a synchronous request: the call body, the reply, the
// dispatch behind them and the check of who may call. The injected script
// runs only in a real browser (end-to-end tests); here only its text is
// checked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/host/GlobalMainForm.h"
#include "core/script/ExternalBridge.h"
#include "core/script/JsConstants.h"
#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"
#include "os/File.h"
#include "ScriptFakes.h"

using namespace vt;
using namespace vt::test;

namespace {

// Values with no ordinary equality, used to check NaN and infinity handling in bodies and replies.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TScriptValue Bool(bool flag) { return TScriptValue::FromBoolean(flag); }

// Renders a value for failure traces; the sign test runs before NumberToScriptText so a trace
// always tells -0 from 0.
std::string Describe(const TScriptValue& value) {
    switch (value.Kind()) {
    case TScriptValueKind::Undefined: return "undefined";
    case TScriptValueKind::Null: return "null";
    case TScriptValueKind::Boolean: return value.AsBoolean() ? "true" : "false";
    case TScriptValueKind::Number: {
        const double number = value.AsNumber();
        return number == 0 && std::signbit(number) ? "-0" : Utf16ToUtf8(NumberToScriptText(number));
    }
    case TScriptValueKind::Text: return "\"" + Utf16ToUtf8(value.AsText()) + "\"";
    case TScriptValueKind::Object: return "object";
    }
    return "?";
}

std::string Describe(const TArgs& args) {
    std::string out = "[";
    // The separator depends on out already holding more than the opening "[", so two booleans
    // print as "[true, false]".
    for (const TScriptValue& arg : args) out += (out.size() > 1 ? ", " : "") + Describe(arg);
    return out + "]";
}

// Equal as script values: NaN equals NaN, and -0 differs from 0.
bool Same(const TScriptValue& a, const TScriptValue& b) {
    // Values of different kinds never match, even when they would compare loosely equal in script.
    if (a.Kind() != b.Kind()) return false;
    if (a.Kind() != TScriptValueKind::Number) return a == b;
    const double x = a.AsNumber();
    const double y = b.AsNumber();
    // NaN matches only NaN, although NaN == NaN is false in C++.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    // -0.0 == 0.0 holds in C++, so the sign bits are compared as well.
    return x == y && std::signbit(x) == std::signbit(y);
}

bool Same(const TArgs& a, const TArgs& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

}  // namespace

// Every ID, including 0, negatives and both 32-bit limits, is paired with every argument list. The
// texts contain the body's own delimiters, text that looks like an encoded argument ("s3:xyz"), an
// embedded NUL, a lone surrogate and non-BMP characters. The decoder must rely on the length
// prefix alone to find where each text ends.
TEST(ExternalBridgeBody, ArgumentListsRoundTrip) {
    // The length argument keeps the embedded NUL, which constructing from the literal alone would
    // end at.
    const TString nul(u"a\0b", 3);
    const std::vector<TArgs> cases = {
        {},
        {Text(u"")},
        {Text(u"a:b;c"), Text(u"s3:xyz"), Text(u"9;d1;")},
        {Text(u"line\nnext\r\n"), Text(nul), Text(u"\u00e9\u4e2d\U0001F600"), Text(u"lone \xD800 surrogate")},
        {Text(u"12;"), Text(u"")},
        {Num(0), Num(-0.0), Num(1.5), Num(-1), Num(1e21), Num(1e-7), Num(123456789012345680000.0)},
        {Num(NaN), Num(Inf), Num(-Inf), Num(std::numeric_limits<double>::min()),
         Num(std::numeric_limits<double>::max())},
        {Bool(true), Bool(false), TScriptValue::Undefined(), TScriptValue::Null(), TScriptValue::Object()},
        {Text(u"x"), Num(2), Bool(true), TScriptValue::Undefined(), Text(u"y"), TScriptValue::Null(),
         TScriptValue::Object(), Text(u"")},
    };
    // The minimum is written as -2147483647 - 1 because 2147483648 does not fit in an int literal.
    for (const std::int32_t id : {1, 12, 9999, 0, -1, 2147483647, -2147483647 - 1}) {
        for (const TArgs& args : cases) {
            SCOPED_TRACE(std::to_string(id) + " " + Describe(args));
            const TString body = EncodeExternalCall({id, args});
            const std::optional<TExternalCall> decoded = DecodeExternalCall(body);
            ASSERT_TRUE(decoded) << Utf16ToUtf8(body);
            EXPECT_EQ(decoded->FuncID, id);
            EXPECT_TRUE(Same(decoded->Args, args)) << Describe(decoded->Args);
        }
    }
}

// The script writes these bodies; each must read as the values it meant.
TEST(ExternalBridgeBody, ReadsTheFormTheScriptWrites) {
    // A body is the ID and ";", then one tagged value per argument: "s<length>:" followed by
    // exactly that many characters with no terminator, "d<number>;", or a single t, f, u, n or o.
    // For example, "12;s5:a.txts2:hid1.5;t" reads a.txt, hi, 1.5 and true. In "s4:;:s1", the four
    // characters ";:s1" are text, not separators.
    struct TCase {
        TString Body;
        std::int32_t ID;
        TArgs Args;
    };
    const std::vector<TCase> cases = {
        {u"12;s5:a.txts2:hid1.5;t", 12, {Text(u"a.txt"), Text(u"hi"), Num(1.5), Bool(true)}},
        {u"9999;", 9999, {}},
        {u"7;s0:s0:", 7, {Text(u""), Text(u"")}},
        {u"3;s4:;:s1d-0;d0;dNaN;dInfinity;d-Infinity;d1e+21;d-1.5e-7;", 3,
         {Text(u";:s1"), Num(-0.0), Num(0), Num(NaN), Num(Inf), Num(-Inf), Num(1e21), Num(-1.5e-7)}},
        {u"25;tfuno",
         25,
         {Bool(true), Bool(false), TScriptValue::Undefined(), TScriptValue::Null(), TScriptValue::Object()}},
        {u"1;s10:0123456789", 1, {Text(u"0123456789")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Body));
        const std::optional<TExternalCall> decoded = DecodeExternalCall(c.Body);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->FuncID, c.ID);
        EXPECT_TRUE(Same(decoded->Args, c.Args)) << Describe(decoded->Args);
    }
    // And the encoder writes the same form.
    EXPECT_EQ(EncodeExternalCall({12, {Text(u"a.txt"), Text(u"hi"), Num(1.5), Bool(true)}}),
              u"12;s5:a.txts2:hid1.5;t");
    // The encoder keeps the sign of -0 and spells special numbers as NaN, -Infinity and 1e+21.
    EXPECT_EQ(EncodeExternalCall({3, {Num(-0.0), Num(NaN), Num(-Inf), Num(1e21)}}),
              u"3;d-0;dNaN;d-Infinity;d1e+21;");
    // In a call, an object argument is written as "o"; a reply turns objects into "u" instead.
    EXPECT_EQ(EncodeExternalCall({-1, {TScriptValue::Undefined(), TScriptValue::Null(), TScriptValue::Object(),
                                       Bool(false)}}),
              u"-1;unof");
}

// Every body must be consumed exactly, with no trailing characters. IDs must fit in 32 bits and
// take no "+". Number texts are case-sensitive, so "nan" is refused. Refusal is a nullopt return,
// not an exception.
TEST(ExternalBridgeBody, MalformedBodiesAreRefused) {
    const TString cases[] = {
        u"",
        u"12",               // no ";" after the ID
        u";u",               // missing ID
        u"-;",               // a sign without digits
        u"+1;",              // no "+" sign
        u"x;",               // not a number
        u"2147483648;",      // beyond a 32-bit ID
        u"-2147483649;",
        u"1;s",              // truncated length
        u"1;s5",             // length without ":"
        u"1;s:abc",          // no length digits
        u"1;s-1:",
        u"1;s5:abc",         // length beyond the end
        u"1;s99999999999999999999:a",
        u"1;s1:ab",          // trailing garbage after a text
        u"1;d5",             // number without ";"
        u"1;d;",             // empty number
        u"1;d5x;",           // not a number
        u"1;dnan;",
        u"1;q",              // unknown tag
        u"1;T",
        u"1;;",
        u"1;u ",             // trailing garbage
        u"1;tx",
    };
    for (const TString& body : cases)
        EXPECT_EQ(DecodeExternalCall(body), std::nullopt) << Utf16ToUtf8(body);
}

// A reply carries one value, so a text has no length prefix or terminator: "s100" is the text
// "100", and an empty text is just "s". Errors use the tag "e" followed by the raw message.
TEST(ExternalBridgeReply, EncodesResultsAndErrors) {
    EXPECT_EQ(EncodeExternalResult(TScriptValue::Undefined()), u"u");
    EXPECT_EQ(EncodeExternalResult(Text(u"")), u"s");
    EXPECT_EQ(EncodeExternalResult(Text(u"100")), u"s100");
    EXPECT_EQ(EncodeExternalResult(Text(u"e;s:\n\u00e9")), u"se;s:\n\u00e9");
    EXPECT_EQ(EncodeExternalResult(Num(1)), u"d1");
    EXPECT_EQ(EncodeExternalResult(Num(0)), u"d0");
    EXPECT_EQ(EncodeExternalResult(Num(-2.5)), u"d-2.5");
    EXPECT_EQ(EncodeExternalResult(Num(NaN)), u"dNaN");
    EXPECT_EQ(EncodeExternalResult(Num(Inf)), u"dInfinity");
    EXPECT_EQ(EncodeExternalResult(Bool(true)), u"t");
    EXPECT_EQ(EncodeExternalResult(Bool(false)), u"f");
    EXPECT_EQ(EncodeExternalResult(TScriptValue::Null()), u"n");
    EXPECT_EQ(EncodeExternalResult(TScriptValue::Object()), u"u");
    EXPECT_EQ(EncodeExternalError(u"Cannot create file x"), u"eCannot create file x");
    EXPECT_EQ(EncodeExternalError(u""), u"e");
}

namespace {

// Browser, Log and Application used below come from TScriptFakesTest.
class ExternalBridge : public TScriptFakesTest {};

}  // namespace

// RunExternalCall decodes the body, dispatches by function ID and encodes the result. A wrong
// argument count, an unknown ID or ID 0 gives "u" with no call logged. An unreadable or empty body
// gives the fixed "Invalid external call" error. The number result "d1" shows a 1/0 answer
// returned as a number.
TEST_F(ExternalBridge, RunsCallsAndEncodesWhatTheyGive) {
    struct TCase {
        const char* Name;
        TString Body;
        TString Reply;
        std::vector<std::string> Calls;
    };
    const TCase cases[] = {
        {"text result", u"11;s5:a.txt", u"shost \u00e9 text", {"ReadFile(a.txt)"}},
        {"text result of a local function", u"9999;s3:;:\n", u"sHello ;:\n!", {}},
        {"number argument", u"6;d2;", u"ssecond arg", {}},
        {"1/0 result", u"15;s1:x", u"d1", {"DoFileExists(x)"}},
        {"decimal text result", u"26;", u"s100", {"GetZoomLevel()"}},
        {"no result", u"12;s1:fs4:data", u"u", {"WriteFile(f,data)"}},
        {"browser function", u"2;", u"u", {"Preview()"}},
        {"argument count not accepted", u"11;", u"u", {}},
        {"argument count not accepted, too many", u"11;s1:as1:b", u"u", {}},
        {"dialog", u"29;", u"s" + DialogPath + os::PathDelim, {"DirOpenDialog()"}},
        {"unknown ID", u"31;s1:x", u"u", {}},
        {"ID zero", u"0;", u"u", {}},
        {"malformed body", u"11;s9:a", u"eInvalid external call", {}},
        {"empty body", u"", u"eInvalid external call", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Log.Calls.clear();
        EXPECT_EQ(RunExternalCall(Browser, c.Body), c.Reply);
        EXPECT_EQ(Log.Calls, c.Calls);
    }
    // A dialog with no answer stands for a cancelled dialog.
    Application.DialogAnswer = std::nullopt;
    EXPECT_EQ(RunExternalCall(Browser, u"29;"), u"u") << "a cancelled dialog gives undefined";
}

// The failure text reaches the reply unescaped, so ";" and non-ASCII characters in an error must
// survive untouched.
TEST_F(ExternalBridge, ErrorsUnderTheCallBecomeErrorReplies) {
    Log.FailWith = u"Cannot create file \"a;b\u00e9\"";
    EXPECT_EQ(RunExternalCall(Browser, u"12;s3:a;bs1:x"), u"eCannot create file \"a;b\u00e9\"");
    EXPECT_EQ(RunExternalCall(Browser, u"11;s1:x"), u"eCannot create file \"a;b\u00e9\"");
    EXPECT_EQ(RunExternalCall(Browser, u"1;"), u"eCannot create file \"a;b\u00e9\"");
    EXPECT_EQ(RunExternalCall(Browser, u"13;"), u"eCannot create file \"a;b\u00e9\"");

    Log.FailWith.reset();
    // An std::exception raised under the call becomes an error reply carrying its message.
    Log.FailWithStdError = true;
    EXPECT_EQ(RunExternalCall(Browser, u"2;"), u"estd \u00e9rror");
    // Each call is logged before it fails, so the error comes from inside the dispatched function,
    // not from dispatch.
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"WriteFile(a;b,x)", "ReadFile(x)", "Find()", "Minimize()", "Preview()"}));
}

TEST(ExternalBridgeCaller, OnlyPackagePagesMayCall) {
    struct TCase {
        TString Origin;
        TString View;
        TString Request;
        bool Accepted;
    };
    const TString call = u"vtp://app/$vantorel/external";
    const TCase cases[] = {
        {u"vtp://app", u"vtp://app/index.html", call, true},
        {u"VTP://app", u"Vtp://app/sub/page.html?x=1#top", u"vTp://app/$vantorel/external", true},
        {u"vtp://app", u"vtp://app/", u"vtp://app/$vantorel/external?x=1", true},
        {u"vtp://app", u"vtp://app/", u"vtp://app", true},
        {u"vtp://App", u"vtp://app/", call, true},  // host names ignore case
        // Another origin: a foreign page, or a frame of one inside a package page.
        {u"http://127.0.0.1", u"vtp://app/index.html", call, false},
        {u"http://127.0.0.1:8080", u"vtp://app/index.html", call, false},
        {u"https://app", u"vtp://app/index.html", call, false},
        {u"vtpx://app", u"vtp://app/index.html", call, false},
        {u"", u"vtp://app/index.html", call, false},
        {u"null", u"vtp://app/index.html", call, false},
        // A package frame inside a foreign page.
        {u"vtp://app", u"http://127.0.0.1/page.html", call, false},
        {u"vtp://app", u"about:blank", call, false},
        {u"vtp://app", u"vtpx://app/", call, false},
        {u"vtp://app", u"", call, false},
        // The request goes to another host.
        {u"vtp://app", u"vtp://app/", u"vtp://other/$vantorel/external", false},
        {u"vtp://app", u"vtp://app/", u"vtp://app2/$vantorel/external", false},
        {u"vtp://app", u"vtp://app/", u"vtp://ap/$vantorel/external", false},
        {u"vtp://app", u"vtp://app/", u"vtp://user@app/$vantorel/external", false},
        {u"vtp://app", u"vtp://app/", u"http://app/$vantorel/external", false},
        {u"vtp://app", u"vtp://app/", u"", false},
        // Not an origin.
        {u"vtp://app/", u"vtp://app/", call, false},
        {u"vtp://app/index.html", u"vtp://app/", call, false},
        {u"vtp://app?x", u"vtp://app/", call, false},
        {u"vtp://app#x", u"vtp://app/", call, false},
        {u"vtp://user@app", u"vtp://app/", u"vtp://user@app/$vantorel/external", false},
        {u"vtp://", u"vtp://app/", u"vtp:///$vantorel/external", false},
        {u"vtp:app", u"vtp://app/", call, false},
        {u"", u"", u"", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsPackageCaller(c.Origin, c.View, c.Request), c.Accepted)
            << Utf16ToUtf8(c.Origin) << " | " << Utf16ToUtf8(c.View) << " | " << Utf16ToUtf8(c.Request);
}

// Each function in JsFunctions must appear in the script as "'name': ID" with the name lowercased.
// The script must also name the call path and assign window.external.
TEST(ExternalBridgeScript, CarriesTheFunctionTableAndTheCallPath) {
    const std::string script = ExternalScript();
    for (const TJsFunction& function : JsFunctions) {
        std::string lower;
        for (const char16_t c : function.Name)
            lower.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
        const std::string entry = "'" + lower + "': " + std::to_string(function.ID);
        EXPECT_NE(script.find(entry), std::string::npos) << entry;
    }
    EXPECT_NE(script.find("'" + Utf16ToUtf8(ExternalCallPath) + "'"), std::string::npos);
    EXPECT_NE(script.find("window.external ="), std::string::npos);
}
