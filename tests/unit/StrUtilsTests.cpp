/*
 * Unit tests for the TStrUtils text helpers and the free case functions: URL decoding and
 * encoding, trimming slashes and queries, splitting and joining, byte-size formatting, colour
 * conversion, GUIDs, random strings and case folding. Most tests are table driven. Each row's
 * input goes through one helper and is compared with the expected text, and SCOPED_TRACE names the
 * row on failure. Show turns UTF-16 text into printable ASCII so that a mismatch in non-ASCII
 * output prints legibly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "core/text/StrUtils.h"
#include "os/System.h"

using namespace vt;

namespace {

// One table row: the text handed to a helper and the exact text it must return.
struct TTextCase {
    TString Input;
    TString Expected;
};

std::string Show(const TString& s) {
    std::string out;
    for (const char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char buffer[16];
            // A char16_t never exceeds 0xFFFF, so four hex digits always suffice, and the six
            // characters plus the terminator fit in the 16-byte buffer.
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Accepts only the 52 unaccented ASCII letters, so an accented letter from RandomString would fail
// the check.
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

// The rows fix the decoder's rules. '+' becomes a space, but an escaped %2B stays '+'. Each %XX
// yields one UTF-16 code unit of that value, so %C3%A9 gives two units and not the single letter
// é. Lowercase hex is accepted, and a lone trailing digit such as "%4" still gives U+0004. Any
// malformed escape, such as "100%", "%zz" or "%+1", empties the whole result rather than only that
// escape.
TEST(StrUtilsUrl, DecodeReplacesPlusThenReadsEachEscapeAsOneCodeUnit) {
    const TTextCase cases[] = {
        {u"a+b%20c", u"a b c"},
        {u"100%", u""},
        {u"%4", u"\u0004"},
        {u"%zz", u""},
        {u"%4g", u""},
        {u"%41%42", u"AB"},
        {u"%C3%A9", u"\u00C3\u00A9"},
        {u"%e9", u"\u00E9"},
        {u"%2B", u"+"},
        {u"%2b+", u"+ "},
        {u"%+1", u""},
        {u"ok%41ok", u"okAok"},
        {u"%41%", u""},
        {u"\u20AC%20", u"\u20AC "},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Input));
        // Both sides go through Show so that a failing row prints non-ASCII units readably.
        EXPECT_EQ(Show(TStrUtils::UrlDecode(c.Input)), Show(c.Expected));
    }
}

// Only ASCII letters, digits and '-', '.', '_' pass through, and '~' is escaped too. Each other
// code unit is written as '%' and its uppercase hex value with at least two digits, so U+00FC
// gives %FC, U+20AC gives %20AC and U+0100 gives %100.
TEST(StrUtilsUrl, EncodeKeepsOnlyUnreservedCharacters) {
    const TTextCase cases[] = {
        {u"a b", u"a%20b"},
        {u"\u00FC", u"%FC"},
        {u"~", u"%7E"},
        {u"-._09AZaz", u"-._09AZaz"},
        {u"*'()!", u"%2A%27%28%29%21"},
        {u"+/?", u"%2B%2F%3F"},
        {u"\u20AC", u"%20AC"},
        {u"\u0100", u"%100"},
        {u"\u0001", u"%01"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Input));
        EXPECT_EQ(TStrUtils::UrlEncode(c.Input), c.Expected);
    }
}

// The check stops at 255 because those code units encode with exactly two hex digits, the form the
// decoder reads back as one unit. For example, U+00FC becomes %FC and decodes to U+00FC again.
TEST(StrUtilsUrl, DecodeUndoesEncodeForEveryCodeUnitBelow256) {
    TString all;
    for (char16_t c = 0; c < 256; ++c) all.push_back(c);
    EXPECT_EQ(TStrUtils::UrlDecode(TStrUtils::UrlEncode(all)), all);
}

// RemoveSideSlashes strips any run of forward slashes from both ends but never touches
// backslashes, so "/\/" leaves the single backslash.
TEST(StrUtilsUrl, RemoveSideSlashesAndQuery) {
    const TTextCase slashes[] = {
        {u"//a/b//", u"a/b"}, {u"///", u""},    {u"/", u""},           {u"\\a\\", u"\\a\\"},
        {u"a", u"a"},         {u"", u""},       {u"/a b/", u"a b"},    {u"/\\/", u"\\"},
    };
    for (const auto& c : slashes) {
        SCOPED_TRACE(Show(c.Input));
        EXPECT_EQ(TStrUtils::RemoveSideSlashes(c.Input), c.Expected);
    }
    // RemoveQueryFromUri cuts at whichever of '?' or '#' comes first, so "page.html#top?x" loses
    // the fragment and everything after it.
    const TTextCase queries[] = {
        {u"page.html?x=1#top", u"page.html"},
        {u"page.html#top?x", u"page.html"},
        {u"?x", u""},
        {u"a/b.html", u"a/b.html"},
        {u"a#", u"a"},
        {u"", u""},
    };
    for (const auto& c : queries) {
        SCOPED_TRACE(Show(c.Input));
        EXPECT_EQ(TStrUtils::RemoveQueryFromUri(c.Input), c.Expected);
    }
}

// Explode keeps empty pieces, so each row has one more piece than the text has separator
// occurrences. The match is case-sensitive ("ab" does not split "aAbB"). An empty separator
// returns the text whole. Occurrences are taken left to right without overlap, so "a---b" with
// "--" gives "a" and "-b".
TEST(StrUtilsArrays, ExplodeKeepsEmptyPiecesAndImplodeJoinsThemBack) {
    const struct {
        TString Separator;
        TString Text;
        TArrayStrings Pieces;
    } cases[] = {
        {u",", u"a,,b", {u"a", u"", u"b"}},
        {u",", u"a,", {u"a", u""}},
        {u",", u"", {u""}},
        {u",", u",", {u"", u""}},
        {u"ab", u"xabyab", {u"x", u"y", u""}},
        {u"ab", u"aAbB", {u"aAbB"}},
        {u"", u"abc", {u"abc"}},
        {u"--", u"a---b", {u"a", u"-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.Separator) + " | " + Show(c.Text));
        const TArrayStrings pieces = TStrUtils::ExplodeStrings(c.Separator, c.Text);
        EXPECT_EQ(pieces, c.Pieces);
        // Joining the pieces with the same separator must reproduce the input exactly, so these
        // rows also test Implode.
        EXPECT_EQ(TStrUtils::ImplodeStrings(c.Separator, pieces), c.Text);
    }
}

// One empty piece and no pieces both join to "", so Explode's {""} for empty text round-trips. A
// count of 0 or an empty pattern makes RepeatString return "".
TEST(StrUtilsArrays, ImplodeAndRepeat) {
    EXPECT_EQ(TStrUtils::ImplodeStrings(u",", {u""}), u"");
    EXPECT_EQ(TStrUtils::ImplodeStrings(u",", {u"", u""}), u",");
    EXPECT_EQ(TStrUtils::ImplodeStrings(u",", {}), u"");
    EXPECT_EQ(TStrUtils::ImplodeStrings(u"--", {u"a", u"b", u"c"}), u"a--b--c");
    EXPECT_EQ(TStrUtils::RepeatString(u"ab", 3), u"ababab");
    EXPECT_EQ(TStrUtils::RepeatString(u"ab", 0), u"");
    EXPECT_EQ(TStrUtils::RepeatString(u"", 5), u"");
}

TEST(StrUtilsFormat, ByteSizeFollowsThresholdsAndPattern) {
    const struct {
        std::int64_t Bytes;
        TString Expected;
    } cases[] = {
        {0, u" bytes"},
        {1, u"1 bytes"},
        {-5, u"-5 bytes"},
        {1024, u"1024 bytes"},
        {1025, u"1 KB"},
        {1030, u"1.01 KB"},
        {1152, u"1.13 KB"},  // exactly 1.125: half-way rounds away from zero
        {1536, u"1.5 KB"},
        {2047, u"2 KB"},
        {1048575, u"1024 KB"},
        {1048576, u"1024 KB"},
        {1048577, u"1 MB"},
        {1073741824, u"1024 MB"},
        {1073741825, u"1 GB"},
        {5000000000, u"4.66 GB"},
        {-5000000000, u"-5000000000 bytes"},
        {std::numeric_limits<std::int64_t>::max(), u"8589934592 GB"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        // FormatByteSizeWith takes the decimal separator as an argument, so these rows do not
        // depend on the machine's locale.
        EXPECT_EQ(Show(FormatByteSizeWith(c.Bytes, u'.')), Show(c.Expected));
    }
    EXPECT_EQ(FormatByteSizeWith(1536, u','), u"1,5 KB");
    // 1288490189/2^30 is just above 1.2, so rounding to two places gives 1.20 and the trailing
    // zero is dropped.
    EXPECT_EQ(FormatByteSizeWith(1288490189, u','), u"1,2 GB");
}

// TStrUtils::FormatByteSize takes its separator from os::SystemDecimalSeparator, so the expected
// text is built from that value.
TEST(StrUtilsFormat, ByteSizeUsesTheSystemDecimalSeparator) {
    const TString separator(1, os::SystemDecimalSeparator());
    EXPECT_EQ(TStrUtils::FormatByteSize(1536), u"1" + separator + u"5 KB");
    EXPECT_EQ(TStrUtils::FormatByteSize(1048577), u"1 MB");
}

// The low byte of a TColor is red, so 0x0000FF gives web "FF0000" in R, G, B order. Inversion XORs
// every channel with 0x80, so 0x0000FF gives 0x80807F and 0xA0B0C0 gives 0x203040.
TEST(StrUtilsColor, WebRgbAndInversionOfRgbValues) {
    const struct {
        TColor Color;
        TString Web;
        TColor Inverted;
    } cases[] = {
        {0x0000FF, u"FF0000", 0x80807F},
        {0xA0B0C0, u"C0B0A0", 0x203040},
        {0x000000, u"000000", 0x808080},
        {0xFFFFFF, u"FFFFFF", 0x7F7F7F},
        {0x01A0B0C0, u"C0B0A0", 0x203040},  // a non-negative high byte is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Color);
        EXPECT_EQ(TStrUtils::ColorToWebRGB(c.Color, false), c.Web);
        EXPECT_EQ(TStrUtils::ColorToWebRGB(c.Color, true), u"#" + c.Web);
        EXPECT_EQ(TStrUtils::GetInvertedColor(c.Color), c.Inverted);
    }
}

TEST(StrUtilsColor, SystemColoursResolveToTheirCurrentRgb) {
    for (int index = 0; index <= 30; ++index) {
        SCOPED_TRACE(index);
        // Setting the high byte to 0xFF marks a system colour whose index is in the low bits. Both
        // helpers must resolve it through os::GetSysColorRGB before converting or inverting.
        const TColor systemColor = static_cast<TColor>(0xFF000000u | static_cast<std::uint32_t>(index));
        const std::uint32_t rgb = os::GetSysColorRGB(index);
        char expected[8];
        // The expected web text is built from the resolved RGB, low byte first, which is the same
        // R, G, B order as for plain colours.
        std::snprintf(expected, sizeof expected, "%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
        EXPECT_EQ(Utf16ToUtf8(TStrUtils::ColorToWebRGB(systemColor, true)), std::string("#") + expected);
        // A system colour's inversion uses its RGB masked to 24 bits, then the same XOR with
        // 0x808080.
        EXPECT_EQ(TStrUtils::GetInvertedColor(systemColor), static_cast<TColor>((rgb & 0xFFFFFF) ^ 0x808080));
    }
    // clWindow is white and clWindowText black by default.
    EXPECT_EQ(TStrUtils::ColorToWebRGB(static_cast<TColor>(0xFF000005u), true), u"#FFFFFF");
    EXPECT_EQ(TStrUtils::ColorToWebRGB(static_cast<TColor>(0xFF000008u), false), u"000000");
}

// Each GUID must have 36 characters, with hyphens at 8, 13, 18 and 23 and uppercase hex elsewhere.
// Index 14 must be '4' and index 19 one of 8, 9, A or B. All 100 draws must differ.
TEST(StrUtilsRandom, GuidIsAnUpperCaseVersion4Guid) {
    std::set<TString> seen;
    for (int i = 0; i < 100; ++i) {
        const TString guid = TStrUtils::GetGUID();
        SCOPED_TRACE(Show(guid));
        ASSERT_EQ(guid.size(), 36u);
        for (std::size_t k = 0; k < guid.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(guid[k], u'-');
            else
                EXPECT_TRUE((guid[k] >= u'0' && guid[k] <= u'9') || (guid[k] >= u'A' && guid[k] <= u'F'));
        }
        EXPECT_EQ(guid[14], u'4');
        EXPECT_NE(TString(u"89AB").find(guid[19]), TString::npos);
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// The result must have exactly the requested length, drawn only from ASCII letters. A zero or
// negative length yields "".
TEST(StrUtilsRandom, RandomStringHasTheLengthAndOnlyLetters) {
    for (const std::int32_t length : {1, 10, 37}) {
        SCOPED_TRACE(length);
        const TString s = TStrUtils::RandomString(length);
        ASSERT_EQ(s.size(), static_cast<std::size_t>(length));
        for (const char16_t c : s) EXPECT_TRUE(IsAsciiLetter(c)) << Show(TString(1, c));
    }
    EXPECT_EQ(TStrUtils::RandomString(0), u"");
    EXPECT_EQ(TStrUtils::RandomString(-3), u"");
}

// In 10400 draws, each of the 52 letters is expected about 200 times, so a letter missing from the
// output means the generator never picks it.
TEST(StrUtilsRandom, RandomStringDrawsEveryLetter) {
    const TString s = TStrUtils::RandomString(52 * 200);
    std::set<char16_t> letters(s.begin(), s.end());
    EXPECT_EQ(letters.size(), 52u);
}

TEST(StrUtilsRandom, CallsInQuickSuccessionGiveDifferentNames) {
    // Many of these calls fall into the same clock tick.
    std::set<TString> names;
    // Two calls that returned the same name would shrink the set below 2000.
    for (int i = 0; i < 2000; ++i) names.insert(TStrUtils::RandomString(10));
    EXPECT_EQ(names.size(), 2000u);
}

// UpperCaseChar covers Latin-1, Latin Extended-A, Greek and Cyrillic. ÿ maps outside Latin-1 to
// U+0178, and final sigma U+03C2 maps to Σ. ß, ÷, digits and punctuation come back unchanged, and
// every uppercase value must map to itself.
TEST(StrUtilsCase, UpperCaseAndSameText) {
    const struct {
        char16_t Lower;
        char16_t Upper;
    } pairs[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'\u00E9', u'\u00C9'}, {u'\u00FE', u'\u00DE'},
        {u'\u00FF', u'\u0178'}, {u'\u0101', u'\u0100'}, {u'\u0142', u'\u0141'}, {u'\u017E', u'\u017D'},
        {u'\u03C9', u'\u03A9'}, {u'\u03C2', u'\u03A3'}, {u'\u0436', u'\u0416'}, {u'\u0451', u'\u0401'},
        {u'\u00F7', u'\u00F7'}, {u'\u00DF', u'\u00DF'}, {u'1', u'1'},           {u'[', u'['},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.Lower));
        EXPECT_EQ(UpperCaseChar(p.Lower), p.Upper);
        EXPECT_EQ(UpperCaseChar(p.Upper), p.Upper);
    }
    // SameText compares with the same case mapping and requires equal lengths.
    EXPECT_TRUE(SameText(u"AppTitle", u"APPTITLE"));
    EXPECT_TRUE(SameText(u"\u00C9tat", u"\u00E9TAT"));
    EXPECT_FALSE(SameText(u"ab", u"a"));
    EXPECT_FALSE(SameText(u"a", u"b"));
    // These two differ only in bit 0x20, so masking that bit would wrongly make them equal.
    EXPECT_FALSE(SameText(u"@", u"`"));  // differ by 0x20 but are no letters
    EXPECT_EQ(UpperCaseText(u"d\u00E9mo-1"), u"D\u00C9MO-1");
}
