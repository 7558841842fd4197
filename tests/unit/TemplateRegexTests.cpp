/*
 * Tests for TTemplateRegex, which finds <!--template:NAME--> markers in UTF-8 text and reports the
 * byte ranges of the whole marker and of the name. One table of subjects with their expected
 * (marker, name) pairs runs, through a parameterised fixture, against both the matcher from Create
 * and the built-in one. When VT_HAVE_PCRE2 is defined, a differential test also checks, at every
 * start offset, that the PCRE2 and built-in matchers agree on each table subject and on thousands
 * of generated pages.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/content/TemplateRegex.h"

namespace vt {
namespace {

using TFound = std::vector<std::pair<std::string, std::string>>;  // (marker, name)

// Each match's offsets are applied to the subject to cut out the marker and the name text, in the
// order MatchAll returns them.
TFound Found(const TTemplateRegex& regex, std::string_view subject) {
    TFound found;
    for (const TTemplateMatch& m : regex.MatchAll(subject)) {
        found.emplace_back(std::string(m.Marker(subject)), std::string(m.Name(subject)));
    }
    return found;
}

struct TMarkerCase {
    const char* Title;
    std::string Subject;
    TFound Expected;
};

// A function-local static builds the table once, and both the parameterised and the differential
// tests share it.
const std::vector<TMarkerCase>& MarkerCases() {
    // The keyword matches in any case, and the name is the shortest non-empty run before "-->", so
    // an empty name extends to a later close. A name may not hold LF, CR, VT, FF, U+0085, U+2028
    // or U+2029, but tab, NUL and U+0084 are allowed. A subject that is not valid UTF-8, including
    // an encoded surrogate, yields no matches at all.
    static const std::vector<TMarkerCase> cases = {
        {"plain", "<!--template:parts/menu.html-->", {{"<!--template:parts/menu.html-->", "parts/menu.html"}}},
        {"inside text", "a <!--template:x--> b", {{"<!--template:x-->", "x"}}},
        {"mixed case", "<!--TeMpLaTe:x--><!--TEMPLATE:y-->",
         {{"<!--TeMpLaTe:x-->", "x"}, {"<!--TEMPLATE:y-->", "y"}}},
        {"empty name", "<!--template:-->", {}},
        {"empty name, later close", "<!--template:--> b -->", {{"<!--template:--> b -->", "--> b "}}},
        {"dash before close", "<!--template:a--->", {{"<!--template:a--->", "a-"}}},
        {"lazy: first close wins", "<!--template:a-->b-->", {{"<!--template:a-->", "a"}}},
        {"spaces kept", "<!--template: a -->", {{"<!--template: a -->", " a "}}},
        {"nested", "<!--template:<!--template:x-->-->", {{"<!--template:<!--template:x-->", "<!--template:x"}}},
        {"adjacent", "<!--template:a--><!--template:b-->", {{"<!--template:a-->", "a"}, {"<!--template:b-->", "b"}}},
        {"repeated", "<!--template:a-->\n<!--template:a-->", {{"<!--template:a-->", "a"}, {"<!--template:a-->", "a"}}},
        {"LF in name", "<!--template:a\nb-->", {}},
        {"CR in name", "<!--template:a\rb-->", {}},
        {"CRLF in name", "<!--template:a\r\nb-->", {}},
        {"VT in name", "<!--template:a\vb-->", {}},
        {"FF in name", "<!--template:a\fb-->", {}},
        {"NEL in name", "<!--template:a\xC2\x85" "b-->", {}},
        {"LS in name", "<!--template:a\xE2\x80\xA8" "b-->", {}},
        {"PS in name", "<!--template:a\xE2\x80\xA9" "b-->", {}},
        {"newline first", "<!--template:\nb-->", {}},
        {"close split by newline", "<!--template:a--\n>", {}},
        {"U+0084 is no newline", "<!--template:a\xC2\x84" "b-->", {{"<!--template:a\xC2\x84" "b-->", "a\xC2\x84" "b"}}},
        {"tab is no newline", "<!--template:a\tb-->", {{"<!--template:a\tb-->", "a\tb"}}},
        {"broken line then marker", "<!--template:a\n<!--template:b-->", {{"<!--template:b-->", "b"}}},
        {"two openings on one line", "<!--template:<!--template:b\n-->", {}},
        {"non-ASCII", "\xC3\xA9t\xC3\xA9 <!--template:\xC3\xB1" "ame\xE2\x82\xAC\xF0\x9D\x84\x9E-->\xC3\xBC",
         {{"<!--template:\xC3\xB1" "ame\xE2\x82\xAC\xF0\x9D\x84\x9E-->", "\xC3\xB1" "ame\xE2\x82\xAC\xF0\x9D\x84\x9E"}}},
        {"space after <!--", "<!-- template:x-->", {}},
        {"no colon", "<!--templatex-->", {}},
        {"other word", "<!--tempIate:x-->", {}},
        {"truncated", "<!--template:x--", {}},
        {"at start and end", "<!--template:a-->mid<!--template:b-->",
         {{"<!--template:a-->", "a"}, {"<!--template:b-->", "b"}}},
        {"NUL in name", std::string("<!--template:a\0b-->", 19), {{std::string("<!--template:a\0b-->", 19), std::string("a\0b", 3)}}},
        {"invalid UTF-8 subject", "\xFF<!--template:x-->", {}},
        {"surrogate in UTF-8", "\xED\xA0\x80<!--template:x-->", {}},
    };
    return cases;
}

class TemplateRegexExpectations : public ::testing::TestWithParam<bool> {
protected:
    // true selects the built-in matcher and false the one Create returns, so every TEST_P here
    // runs once for each.
    std::unique_ptr<TTemplateRegex> Regex() const {
        return GetParam() ? TTemplateRegex::CreateBuiltIn() : TTemplateRegex::Create();
    }
};

TEST_P(TemplateRegexExpectations, FindsMarkersAsTheTableSays) {
    auto regex = Regex();
    for (const TMarkerCase& c : MarkerCases()) {
        EXPECT_EQ(Found(*regex, c.Subject), c.Expected) << c.Title;
    }
}

TEST_P(TemplateRegexExpectations, GivesByteRangesOfBothGroups) {
    auto regex = Regex();
    const std::string subject = "\xC3\xA9<!--template:ab-->";
    TTemplateMatch m;
    ASSERT_TRUE(regex->Match(subject, 0, m));
    // é takes two bytes, so the marker spans bytes 2 to 20 (2 plus its 18 bytes) and the name "ab"
    // spans 15 to 17, all counted in bytes rather than characters.
    EXPECT_EQ(m, (TTemplateMatch{2, 20, 15, 17}));
}

// The first marker fills bytes 0 to 16, é bytes 17 and 18, and the second marker starts at 19. A
// search from inside a marker skips to the next whole marker. A search from the middle of a
// character, or at or past the end, finds nothing.
TEST_P(TemplateRegexExpectations, StartOffsetRules) {
    auto regex = Regex();
    const std::string subject = "<!--template:a-->\xC3\xA9<!--template:b-->";
    TTemplateMatch m;
    ASSERT_TRUE(regex->Match(subject, 1, m));  // inside the first marker: the next one
    EXPECT_EQ(m.Name(subject), "b");
    EXPECT_EQ(m.MarkerStart, 19u);
    ASSERT_TRUE(regex->Match(subject, 17, m));
    EXPECT_EQ(m.MarkerStart, 19u);
    EXPECT_FALSE(regex->Match(subject, 18, m));  // inside the two-byte character
    EXPECT_FALSE(regex->Match(subject, subject.size(), m));
    EXPECT_FALSE(regex->Match(subject, subject.size() + 1, m));
}

INSTANTIATE_TEST_SUITE_P(TemplateRegex, TemplateRegexExpectations, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BuiltIn" : "Default"; });

#ifdef VT_HAVE_PCRE2

// Everything the two matchers can be asked, compared for one subject.
void ExpectSameResults(const TTemplateRegex& pcre, const TTemplateRegex& builtIn, std::string_view subject) {
    ASSERT_EQ(pcre.MatchAll(subject), builtIn.MatchAll(subject)) << ::testing::PrintToString(std::string(subject));
    // Each start offset up to and including the subject's size is tried, so mid-character and
    // end-of-text handling are compared as well.
    for (std::size_t offset = 0; offset <= subject.size(); ++offset) {
        TTemplateMatch a, b;
        const bool foundA = pcre.Match(subject, offset, a);
        const bool foundB = builtIn.Match(subject, offset, b);
        ASSERT_EQ(foundA, foundB) << "offset " << offset << " in " << ::testing::PrintToString(std::string(subject));
        if (foundA) {
            ASSERT_EQ(a, b) << "offset " << offset << " in " << ::testing::PrintToString(std::string(subject));
        }
    }
}

TEST(TemplateRegexDifferential, TablePagesGiveIdenticalResults) {
    auto pcre = TTemplateRegex::CreatePcre2();
    auto builtIn = TTemplateRegex::CreateBuiltIn();
    for (const TMarkerCase& c : MarkerCases()) ExpectSameResults(*pcre, *builtIn, c.Subject);
    // A realistic page that mixes CRLF and LF, uses curly quotes and has one name broken by a
    // newline, which both matchers must skip.
    ExpectSameResults(*pcre, *builtIn,
                      "<html>\r\n<body>\n<!--template:parts/menu.html-->\r\n<p>\xE2\x80\x9Cquoted\xE2\x80\x9D</p>\n"
                      "<!--template:parts/\nfooter.html-->\n<!--template:footer.html--></body>\n</html>\n");
}

TEST(TemplateRegexDifferential, GeneratedPagesGiveIdenticalResults) {
    // Pages stitched from the pieces that matter to the pattern, so that
    // prefixes, closings and line breaks meet in every order.
    const std::vector<std::string> pieces = {
        "<!--template:", "<!--template:", "<!--TEMPLATE:", "<!--TeMpLaTe:", "<!--", "-->", "-->", "template", ":", "-->", "--", "-", ">", "<",
        "a", "b/c.html", " ", "\t", "\r", "\n", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xC2\x84", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", std::string(1, '\0'), "\xE2\x80\xAA",
    };
    auto pcre = TTemplateRegex::CreatePcre2();
    auto builtIn = TTemplateRegex::CreateBuiltIn();
    // A fixed seed makes any mismatch reproducible.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    int withMarkers = 0;
    for (int page = 0; page < 3000; ++page) {
        std::string subject;
        // Up to 24 pieces per page. Prefixes and "-->" appear several times in the piece list,
        // which makes whole markers more likely.
        for (int n = length(random); n > 0; --n) subject += pieces[pick(random)];
        ExpectSameResults(*pcre, *builtIn, subject);
        // The ASSERTs in the helper only leave the helper, so the test stops here rather than
        // repeating the failure for every remaining page.
        if (HasFatalFailure()) return;
        if (!builtIn->MatchAll(subject).empty()) ++withMarkers;
    }
    // The generator must produce pages with markers, or the comparison says little.
    EXPECT_GT(withMarkers, 300);
}

#endif  // VT_HAVE_PCRE2

}  // namespace
}  // namespace vt
