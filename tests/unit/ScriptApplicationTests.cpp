/*
 * Checks how command-line text is split into arguments, and that a script application base reports
 * the parameters it was built with and the module's file name.
 */
#include <gtest/gtest.h>

#include "core/script/ScriptApplication.h"
#include "os/System.h"

using namespace vt;

TEST(ScriptApplication, CommandLineSplitsAtWhiteSpaceAndDropsQuotes) {
    // Each case pairs an input line with its expected arguments: a pair of empty quotes still
    // yields one empty argument, an unclosed quote runs to the end of the line, and U+0001 splits
    // like white space.
    struct TCase {
        const char16_t* Line;
        TArrayStrings Expected;
    } cases[] = {
        {u"", {}},
        {u"   \t ", {}},
        {u"a b\tc", {u"a", u"b", u"c"}},
        {u"\"C:\\Program Files\\x.exe\" -v", {u"C:\\Program Files\\x.exe", u"-v"}},
        {u"pre\"fix mid\"post next", {u"prefix midpost", u"next"}},
        {u"\"\" x", {u"", u"x"}},
        {u"\"unterminated stretch", {u"unterminated stretch"}},
        {u"a\x01" u"b", {u"a", u"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Line));
        EXPECT_EQ(SplitCommandLine(c.Line), c.Expected);
    }
}

TEST(ScriptApplication, ParametersAndModuleName) {
    // Overrides the window and dialog operations with no-ops so the base can be built and only its
    // own queries are checked.
    class TApp : public TScriptApplicationBase {
    public:
        using TScriptApplicationBase::TScriptApplicationBase;
        void Minimize() override {}
        void Restore() override {}
        std::optional<TString> FileOpenDialog(const std::vector<TFileType>&) override { return std::nullopt; }
        std::optional<TString> FileSaveDialog(const std::vector<TFileType>&, const std::optional<TString>&) override {
            return std::nullopt;
        }
        std::optional<TString> DirOpenDialog() override { return std::nullopt; }
    } app({u"one", u"two words"});
    EXPECT_EQ(app.CommandLineParams(), (TArrayStrings{u"one", u"two words"}));
    EXPECT_EQ(app.ModuleFileName(), os::GetModuleFileName());
}
