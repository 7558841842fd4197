// The close query's decision over the texts the page-side expression gives.
// The expression itself runs only in a real browser (end-to-end tests).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/host/CloseQuery.h"

using namespace vt;

TEST(CloseQuery, DecidesEveryKindOfAnswer) {
    struct TCase {
        std::optional<TString> Reply;
        bool Closes;
    };
    const TCase cases[] = {
        // The evaluation failed, or no HTML document: ask again next time.
        {std::nullopt, false},
        {u"nodocument", false},
        // No function, or a non-function under that name; a call that threw.
        {u"nofunction", true},
        {u"threw", true},
        // Compared with -1: true is -1.
        {u"boolean:true", true},
        {u"boolean:false", false},
        {u"number:-1", true},
        {u"number:0", false},
        {u"number:1", false},
        {u"number:-2", false},
        {u"number:-1.5", false},
        {u"number:NaN", false},
        {u"number:Infinity", false},
        {u"number:-Infinity", false},
        {u"null", false},
        {u"undefined", false},
        // A string is read as a number first.
        {u"string:-1", true},
        {u"string: -1 ", true},
        {u"string:\t-1\n", true},
        {u"string:-1.0", true},
        {u"string:-1e0", true},
        {u"string:0", false},
        {u"string:-0", false},
        {u"string:5", false},
        {u"string: 7 ", false},
        {u"string:true", true},
        {u"string:abc", true},
        {u"string:-1x", true},
        {u"string:NaN", true},
        {u"string:", true},
        {u"string:   ", true},
        // Objects, arrays and functions cannot be compared.
        {u"object", true},
        // Anything else is an error of the query, which is dropped.
        {u"", true},
        {u"number:", true},
        {u"number:x", true},
        {u"Boolean:false", true},
        {u"undefined ", true},
        {u"something else", true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CanCloseFromReply(c.Reply), c.Closes) << (c.Reply ? Utf16ToUtf8(*c.Reply) : "<evaluation failed>");
}

TEST(CloseQuery, ScriptCallsAppCanCloseWithZero) {
    const std::string script = CloseQueryScript();
    EXPECT_NE(script.find("appCanClose"), std::string::npos);
    EXPECT_NE(script.find("(0)"), std::string::npos);
    // Every reply the decision knows by name is one the script can give.
    for (const char* reply : {"nodocument", "nofunction", "threw", "undefined", "boolean:true", "boolean:false",
                              "number:", "string:", "null", "object"})
        EXPECT_NE(script.find(reply), std::string::npos) << reply;
}
