/*
 * Checks how configuration bytes become text lines and how the INI store built from those lines
 * answers queries. Most tests follow the same path as the configuration entry: DecodeTextLines
 * turns bytes into lines, TMemIniFile::SetStrings parses them, and ReadString, ReadInteger,
 * ReadBool, SectionNames or SectionValues read the result. The table-driven tests wrap each row in
 * SCOPED_TRACE, so a failure names the row that broke. TryStrToInt is also tested on its own, to
 * show how it differs from the trimming done by ReadInteger.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/package/IniFile.h"
#include "os/System.h"

using namespace vt;

namespace {

// Copies each char as one byte with no re-encoding, so the "\xC3\xA9"-style escapes reach the
// decoder as raw UTF-8 bytes.
TBytes BytesOf(std::string_view text) { return TBytes(text.begin(), text.end()); }

// Starts with the byte order mark (FF FE for little-endian, FE FF for big-endian), then writes
// each UTF-16 code unit's two bytes in that order. For example, u'A' (0x0041) gives 41 00
// little-endian and 00 41 big-endian. A character outside the BMP is already two code units in the
// TString, so its surrogate pair passes through unchanged.
TBytes Utf16Bytes(const TString& text, bool bigEndian) {
    TBytes out = bigEndian ? TBytes{0xFE, 0xFF} : TBytes{0xFF, 0xFE};
    for (const char16_t c : text) {
        const auto high = static_cast<std::uint8_t>(c >> 8);
        const auto low = static_cast<std::uint8_t>(c & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

// A store loaded the way the configuration entry is: bytes decoded, then parsed.
TMemIniFile Load(std::string_view text) {
    TMemIniFile ini;
    ini.SetStrings(DecodeTextLines(BytesOf(text)));
    return ini;
}

}  // namespace

// Every encoding must give the same two lines. The é and € check that multi-byte sequences are
// decoded rather than passed through as single bytes.
TEST(IniDecode, ByteOrderMarksSelectTheEncoding) {
    const struct {
        const char* Name;
        TBytes Bytes;
    } cases[] = {
        {"UTF-8 with mark", BytesOf("\xEF\xBB\xBF[Vantorel]\r\nAppTitle=D\xC3\xA9mo \xE2\x82\xAC")},
        {"UTF-16 LE", Utf16Bytes(u"[Vantorel]\r\nAppTitle=D\u00E9mo \u20AC", false)},
        {"UTF-16 BE", Utf16Bytes(u"[Vantorel]\r\nAppTitle=D\u00E9mo \u20AC", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TArrayStrings lines = DecodeTextLines(c.Bytes);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], u"[Vantorel]");
        EXPECT_EQ(lines[1], u"AppTitle=D\u00E9mo \u20AC");
        TMemIniFile ini;
        ini.SetStrings(lines);
        EXPECT_EQ(ini.ReadString(u"Vantorel", u"AppTitle", u"-"), u"D\u00E9mo \u20AC");
    }
}

// Without a mark, the result must equal os::AnsiToUtf16 of the same bytes, whatever the platform's
// code page is. Only the non-Windows branch can also fix the exact expected text.
TEST(IniDecode, WithoutAMarkTheSystemCodePageDecodes) {
    const std::string utf8 = "AppTitle=D\xC3\xA9mo";
    const TArrayStrings lines = DecodeTextLines(BytesOf(utf8));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], os::AnsiToUtf16(utf8));
#ifndef _WIN32
    // Linux has no 8-bit code page: text without a mark is UTF-8.
    EXPECT_EQ(lines[0], u"AppTitle=D\u00E9mo");
#endif
}

// CR, LF and CR LF each count as one break, but LF followed by CR counts as two. A final break
// adds no empty line. Empty input, or a mark alone, gives no lines at all. A NUL ends the text at
// that point, in both the 8-bit and the UTF-16 forms. A trailing odd byte in UTF-16 is ignored.
TEST(IniDecode, LineBreaksAndNul) {
    const struct {
        const char* Name;
        TBytes Bytes;
        TArrayStrings Lines;
    } cases[] = {
        {"CR, LF and CR LF", BytesOf("a\rb\nc\r\nd"), {u"a", u"b", u"c", u"d"}},
        {"LF CR is two breaks", BytesOf("a\n\rb"), {u"a", u"", u"b"}},
        {"empty lines kept", BytesOf("a\r\n\r\nb"), {u"a", u"", u"b"}},
        {"final break", BytesOf("a\nb\n"), {u"a", u"b"}},
        {"only a break", BytesOf("\r\n"), {u""}},
        {"nothing", BytesOf(""), {}},
        {"mark only", BytesOf("\xEF\xBB\xBF"), {}},
        {"NUL ends the text", BytesOf(std::string_view("a\nb\0c\nd", 7)), {u"a", u"b"}},
        {"NUL first", BytesOf(std::string_view("\0a", 2)), {}},
        {"NUL in UTF-16", Utf16Bytes(TString(u"a\nb\0c", 5), false), {u"a", u"b"}},
        {"odd UTF-16 byte dropped", [] {
             // FF FE 61 00 62 00 plus 0x41 makes an odd length; only the two whole code units,
             // "ab", must survive.
             TBytes b = Utf16Bytes(u"ab", false);
             b.push_back(0x41);
             return b;
         }(),
         {u"ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodeTextLines(c.Bytes), c.Lines);
    }
}

// Rows show these rules. Section and key names compare ignoring case, including non-ASCII names.
// Whitespace around names and values is trimmed, but space inside a value is kept. The last
// duplicate key wins, and a lookup sees only the last section with a matching name. An unclosed
// "[Vantorel" line is not a header. Keys before any header belong to no section. Quotes,
// backslashes and a later ';' stay in the value. A leading ';' marks a comment, but '#' does not.
// A line without '=' is ignored. Empty section names and empty keys are allowed.
TEST(IniRead, StringsFollowTheParsingRules) {
    const struct {
        const char* Text;
        const char16_t* Section;
        const char16_t* Key;
        TString Expected;
    } cases[] = {
        {"[Vantorel]\napptitle=Demo", u"Vantorel", u"AppTitle", u"Demo"},
        {"[VANTOREL]\nAppTitle=Demo", u"Vantorel", u"AppTitle", u"Demo"},
        {"[ Vantorel ]\nAppTitle=Demo", u"Vantorel", u"AppTitle", u"Demo"},
        {"  \t[Vantorel]  \n  AppTitle  =  a = b  \t", u"Vantorel", u"AppTitle", u"a = b"},
        {"[Vantorel]\nAppTitle=A\nAppTitle=B", u"Vantorel", u"AppTitle", u"B"},
        {"[Vantorel]\nAppTitle=A\n[Other]\nx=1\n[vantorel]\nIndexPage=i.html", u"Vantorel", u"AppTitle", u"<default>"},
        {"[Vantorel]\nAppTitle=A\n[Other]\nx=1\n[vantorel]\nIndexPage=i.html", u"Vantorel", u"IndexPage", u"i.html"},
        {"[Vantorel]\nAppTitle=Demo\n[Vantorel\nAppTitle=X", u"Vantorel", u"AppTitle", u"X"},
        {"AppTitle=Orphan\n[Vantorel]", u"Vantorel", u"AppTitle", u"<default>"},
        {"[Vantorel]\nAppTitle=", u"Vantorel", u"AppTitle", u""},
        {"[Vantorel]\nAppTitle=\"Quoted\"", u"Vantorel", u"AppTitle", u"\"Quoted\""},
        {"[Vantorel]\nAppTitle=a\\nb ; not a comment", u"Vantorel", u"AppTitle", u"a\\nb ; not a comment"},
        {"[Vantorel]\n;AppTitle=Commented", u"Vantorel", u"AppTitle", u"<default>"},
        {"[Vantorel]\n   ;AppTitle=Commented", u"Vantorel", u"AppTitle", u"<default>"},
        {"[Vantorel]\n#AppTitle=Hash", u"Vantorel", u"#AppTitle", u"Hash"},
        {"[Vantorel]\nAppTitle", u"Vantorel", u"AppTitle", u"<default>"},
        {"[Vantorel]\nAppTitle=Demo", u"Other", u"AppTitle", u"<default>"},
        {"[Vantorel]\nAppTitle=Demo", u"Vantorel", u"Missing", u"<default>"},
        {"[Vantorel]\nAppTitle=Demo", u"Vantorel", u"AppTitl", u"<default>"},
        {"\xEF\xBB\xBF[Vantorel]\n\xC3\x89tat=\xC3\xA9t\xC3\xA9", u"VANTOREL", u"\u00E9TAT", u"\u00E9t\u00E9"},
        {"[]\nk=v", u"", u"K", u"v"},
        {"[Vantorel]\n=v", u"Vantorel", u"", u"v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // A fresh store for each row, so no row sees another row's data.
        const TMemIniFile ini = Load(c.Text);
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, u"<default>"), c.Expected);
    }
}

// The whole trimmed value must parse, or the default D is returned. Decimal allows a sign and
// leading zeros. Hex is written as 0x, 0X or $, but a sign may only come before $: "-$10" gives
// -16, while "-0x10" falls back to D. Values outside int32 fall back as well. "0x80000000" is not
// wrapped to a negative number, yet "-$80000000" reaches the minimum.
TEST(IniRead, IntegersAcceptDecimalAndHexadecimal) {
    constexpr std::int32_t D = 77;
    const struct {
        const char* Value;
        std::int32_t Expected;
    } cases[] = {
        {"0x400", 1024},
        {"  900  ", 900},
        {"900px", D},
        {"", D},
        {"-1", -1},
        {"+7", 7},
        {"007", 7},
        {"$FF", 255},
        {"$ff", 255},
        {"0X1f", 31},
        {"0x", D},
        {"0x1", 1},
        {"$", D},
        {"-", D},
        {"-$10", -16},
        {"-0x10", D},
        {"0x-1", D},
        {"0x$1", D},
        {"1 2", D},
        {"1e3", D},
        {"12abc", D},
        {"true", D},
        {"2147483647", std::numeric_limits<std::int32_t>::max()},
        {"2147483648", D},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", D},
        {"0x7FFFFFFF", std::numeric_limits<std::int32_t>::max()},
        {"0x80000000", D},
        {"-$80000000", std::numeric_limits<std::int32_t>::min()},
        {"99999999999999999999", D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        const TMemIniFile ini = Load(std::string("[Vantorel]\nAppWindowWidth=") + c.Value);
        EXPECT_EQ(ini.ReadInteger(u"Vantorel", u"AppWindowWidth", D), c.Expected);
    }
    // A section without the key also yields the default.
    EXPECT_EQ(Load("[Vantorel]").ReadInteger(u"Vantorel", u"AppWindowWidth", D), D);
}

// ReadBool reads an integer by the same rules. Any non-zero number is true and 0 is false. An
// empty value, a word or an absent key returns the given default, which is why "true" yields false
// when the default is false.
TEST(IniRead, BooleansAreIntegersComparedWithZero) {
    const struct {
        const char* Value;  // nullptr: the key is absent
        bool ForFalseDefault;
        bool ForTrueDefault;
    } cases[] = {
        {"1", true, true},      {"-1", true, true},      {"0x10", true, true},  {"0", false, false},
        {"true", false, true},  {"yes", false, true},    {"false", false, true}, {"", false, true},
        {nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value != nullptr ? c.Value : "(absent)");
        // The absent case still writes a [Vantorel] section, so only the key is missing.
        const TMemIniFile ini = Load(c.Value != nullptr ? std::string("[Vantorel]\nUseTrayIcon=") + c.Value
                                                        : std::string("[Vantorel]\nOther=1"));
        EXPECT_EQ(ini.ReadBool(u"Vantorel", u"UseTrayIcon", false), c.ForFalseDefault);
        EXPECT_EQ(ini.ReadBool(u"Vantorel", u"UseTrayIcon", true), c.ForTrueDefault);
    }
}

// SectionNames lists headers in file order, and "A" and "a" are listed separately.
// SectionValues(u"A") still returns the pairs of the later [a], in order, with duplicates kept and
// "y = 2" trimmed to y and 2. Lines without '=' give no pair. SetStrings replaces everything
// already loaded, and Clear empties the store.
TEST(IniStore, SectionsRepeatAndReloadingEmptiesTheStore) {
    TMemIniFile ini = Load("[A]\nx=1\nbare line\n[B]\n[a]\ny = 2\ny=3\n");
    EXPECT_EQ(ini.SectionNames(), (TArrayStrings{u"A", u"B", u"a"}));
    const std::vector<std::pair<TString, TString>> values{{u"y", u"2"}, {u"y", u"3"}};
    EXPECT_EQ(ini.SectionValues(u"A"), values);
    EXPECT_TRUE(ini.SectionValues(u"Missing").empty());

    ini.SetStrings({u"[B]", u"z=9"});
    EXPECT_EQ(ini.SectionNames(), (TArrayStrings{u"B"}));
    EXPECT_EQ(ini.ReadString(u"a", u"y", u"-"), u"-");
    EXPECT_EQ(ini.ReadInteger(u"B", u"z", 0), 9);
    ini.Clear();
    EXPECT_TRUE(ini.SectionNames().empty());
}

// A failed parse returns false and leaves the output untouched. Unlike ReadInteger, no trimming is
// done, so " 1" fails. Hex still parses: 0xa gives 10.
TEST(IniStore, TryStrToIntLeavesTheValueOnFailure) {
    std::int32_t value = 5;
    EXPECT_FALSE(TryStrToInt(u"x", value));
    EXPECT_FALSE(TryStrToInt(u" 1", value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(TryStrToInt(u"0xa", value));
    EXPECT_EQ(value, 10);
}
