/*
 * Tests the stored theme format, the palette text inside it, the table of the program's 33 themes
 * and the style manager that lists, applies and previews them. Stored themes are built here as a
 * signature followed by a zlib stream of length-prefixed UTF-16 texts, so parsing and each kind of
 * damage can be driven byte by byte. The style manager tests install a fake resource source, an
 * applier that records what is applied and a message box hook that records boxes. The fixture puts
 * the previous ones back afterwards and resets the active theme to the native look. The last test
 * runs against the program's own resources.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/themes/StoredTheme.h"
#include "core/themes/StylesUtils.h"
#include "core/themes/ThemePalette.h"
#include "core/themes/ThemePreview.h"
#include "core/themes/ThemeTable.h"
#include "os/Resources.h"
#include "os/System.h"

using namespace vt;

namespace {

// Converts to UTF-8 for gtest messages and for comparisons with std::string.
std::string U8(const TString& s) { return Utf16ToUtf8(s); }

// Swaps the case of ASCII letters only, 32 being the distance between 'a' and 'A'; every other
// code unit is kept.
TString SwapCase(TStringView s) {
    TString out(s);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        else if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return out;
}

TString UpperAscii(TStringView s) {
    TString out(s);
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return out;
}

TString LowerAscii(TStringView s) {
    TString out(s);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return out;
}

// A complete palette with all 15 keys, CRLF line ends and hex digits in both cases, every value
// within the accepted ranges; it parses as dark.
const char16_t GoodPalette[] =
    u"Window=#101820\r\nWindowText=#F0E0D0\r\nCaption=#203040\r\nCaptionText=#fefefe\r\n"
    u"Border=#000001\r\nButton=#405060\r\nButtonText=#ffffff\r\nField=#0a0b0c\r\n"
    u"FieldText=#e0e0e0\r\nSelection=#336699\r\nSelectionText=#ffffff\r\nAccent=#ff8800\r\n"
    u"CornerRadius=5\r\nBorderWidth=2\r\nGradient=1\r\n";

// The palette text with the line of key replaced (line empty: removed).
TString PaletteWith(TStringView key, TStringView line) {
    TString text = GoodPalette;
    // The leading line feed anchors the key at a line start; prepending one to the text lets the
    // first line match too, and the index found in the longer string is then the key's index in
    // text.
    const TString prefix = TString(u"\n") + TString(key) + u"=";
    std::size_t start = (TString(u"\n") + text).find(prefix);
    EXPECT_NE(start, TString::npos);
    // end lies past the line's CRLF, so the whole line is replaced by the new line plus CRLF, or
    // by nothing when line is empty.
    const std::size_t end = text.find(u"\r\n", start) + 2;
    return text.substr(0, start) + (line.empty() ? TString() : TString(line) + u"\r\n") + text.substr(end);
}

void AppendText(std::string& out, TStringView text) {
    // A text is written as a 4-byte little-endian count of UTF-16 code units, then each unit low
    // byte first: "ab" gives 02 00 00 00 61 00 62 00.
    const auto count = static_cast<std::uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(count >> (8 * i)));
    for (const char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
}

// Texts follow one another with no separator; only their counts tell them apart.
std::string Payload(const std::vector<TString>& texts) {
    std::string out;
    for (const TString& t : texts) AppendText(out, t);
    return out;
}

TBytes Compress(const std::string& data) {
    // compressBound gives room for the worst case, then the buffer is cut to the size compress2
    // wrote at level 9.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    TBytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

// The signature's characters without the terminating null, then the zlib stream.
TBytes Stored(const std::string& payload, const char* signature = StoredThemeSignature) {
    TBytes out(signature, signature + std::strlen(signature));
    const TBytes z = Compress(payload);
    out.insert(out.end(), z.begin(), z.end());
    return out;
}

// The six texts in the order the reader takes them: name, version, author, an empty e-mail, URL
// and palette.
TBytes StoredTheme(const TString& name, const TString& palette = GoodPalette) {
    return Stored(Payload({name, u"1.0", u"Vantorel", u"", u"https://vantorel.dev", palette}));
}

// Runs f and returns the message of the Exception it raises ("" if none).
std::string MessageOf(const std::function<void()>& f) {
    // Only Exception is caught; any other exception leaves the test.
    try {
        f();
    } catch (const Exception& e) {
        return U8(e.Message());
    }
    return "";
}

}  // namespace

// ---------------------------------------------------------------------------
// Palette

TEST(ThemePalette, ParsesEveryKeyWithEitherLineEndAndSkipsUnknownKeys) {
    // A line with no '=' and an unknown key with blanks around it come ahead of the good palette;
    // both must be skipped.
    TString text = TString(u"Comment line without equals\n Shadow = #123456\n") + GoodPalette;
    // The second variant drops every carriage return, leaving bare line feeds.
    for (const TString& variant : {text, [&] {
             TString lf;
             for (char16_t c : text)
                 if (c != u'\r') lf.push_back(c);
             return lf;
         }()}) {
        const TThemePalette p = ParseThemePalette(variant);
        EXPECT_EQ(p.Window, TThemeColor{0x101820});
        EXPECT_EQ(p.WindowText, TThemeColor{0xF0E0D0});
        EXPECT_EQ(p.Caption, TThemeColor{0x203040});
        EXPECT_EQ(p.CaptionText, TThemeColor{0xFEFEFE});
        EXPECT_EQ(p.Border, TThemeColor{0x000001});
        EXPECT_EQ(p.Button, TThemeColor{0x405060});
        EXPECT_EQ(p.ButtonText, TThemeColor{0xFFFFFF});
        EXPECT_EQ(p.Field, TThemeColor{0x0A0B0C});
        EXPECT_EQ(p.FieldText, TThemeColor{0xE0E0E0});
        EXPECT_EQ(p.Selection, TThemeColor{0x336699});
        EXPECT_EQ(p.SelectionText, TThemeColor{0xFFFFFF});
        EXPECT_EQ(p.Accent, TThemeColor{0xFF8800});
        EXPECT_EQ(p.CornerRadius, 5);
        EXPECT_EQ(p.BorderWidth, 2);
        EXPECT_TRUE(p.Gradient);
        EXPECT_TRUE(p.IsDark());
    }
}

TEST(ThemePalette, EachMissingKeyIsNamed) {
    const char16_t* keys[] = {u"Window", u"WindowText", u"Caption", u"CaptionText", u"Border",
                              u"Button", u"ButtonText", u"Field", u"FieldText", u"Selection",
                              u"SelectionText", u"Accent", u"CornerRadius", u"BorderWidth", u"Gradient"};
    for (const char16_t* key : keys) {
        // Removing one key's line at a time must name exactly that key.
        const std::string message = MessageOf([&] { ParseThemePalette(PaletteWith(key, u"")); });
        EXPECT_EQ(message, "Theme palette: missing key \"" + U8(key) + "\"");
    }
}

TEST(ThemePalette, MalformedValuesAreRejectedNamingTheKey) {
    struct TCase {
        const char16_t* Key;
        const char16_t* Line;
    };
    // Colours need '#' and exactly six hex digits; CornerRadius 9, -1 and a unit suffix,
    // BorderWidth 0 and 4, and Gradient 2 and yes are all refused.
    const TCase cases[] = {
        {u"Window", u"Window=#12345"},       {u"Window", u"Window=123456"},
        {u"Window", u"Window=#12345G"},      {u"Window", u"Window=#1234567"},
        {u"Accent", u"Accent="},             {u"CornerRadius", u"CornerRadius=9"},
        {u"CornerRadius", u"CornerRadius=-1"}, {u"CornerRadius", u"CornerRadius=2px"},
        {u"BorderWidth", u"BorderWidth=0"},  {u"BorderWidth", u"BorderWidth=4"},
        {u"Gradient", u"Gradient=2"},        {u"Gradient", u"Gradient=yes"},
    };
    for (const TCase& c : cases) {
        const std::string message = MessageOf([&] { ParseThemePalette(PaletteWith(c.Key, c.Line)); });
        // Only the key part is checked; the rest of the message, which also quotes the value, is
        // not.
        EXPECT_NE(message.find("for key \"" + U8(c.Key) + "\""), std::string::npos) << U8(c.Line) << ": " << message;
    }
}

TEST(ThemePalette, ColourArithmetic) {
    const TThemeColor black{0x000000}, white{0xFFFFFF};
    EXPECT_EQ(MixColor(black, white, 0.0), black);
    EXPECT_EQ(MixColor(black, white, 1.0), white);
    // Channels mix linearly: halfway from 0 to 255 is 127.5, rounded to 0x80; a quarter of the way
    // from 0x20 to 0x40 is 0x28, and likewise 0x48 and 0x68.
    EXPECT_EQ(MixColor(black, white, 0.5), TThemeColor{0x808080});
    EXPECT_EQ(MixColor(TThemeColor{0x204060}, TThemeColor{0x406080}, 0.25), TThemeColor{0x284868});
    EXPECT_DOUBLE_EQ(Luminance(black), 0.0);
    EXPECT_DOUBLE_EQ(Luminance(white), 1.0);
    // Pure red has luminance 0.2126, the red weight in the luminance formula.
    EXPECT_NEAR(Luminance(TThemeColor{0xFF0000}), 0.2126, 1e-9);
    // These values fit (lighter + 0.05) / (darker + 0.05): white against black is 1.05 / 0.05 = 21
    // in either argument order.
    EXPECT_NEAR(ContrastRatio(black, white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(white, black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(TThemeColor{0x777777}, white), 4.48, 0.01);
    // Lower-case hex with leading zeros kept, always six digits after '#'.
    EXPECT_EQ(ColorToHex(TThemeColor{0xABCDEF}), "#abcdef");
    EXPECT_EQ(ColorToHex(TThemeColor{0x00000F}), "#00000f");
}

// ---------------------------------------------------------------------------
// Stored format

TEST(StoredTheme, ReadsTheFiveTextsAndThePaletteAndIgnoresWhatFollows) {
    // The name carries a non-ASCII letter to show UTF-16 text survives; 70000 bytes after the six
    // texts must be ignored.
    const std::string payload = Payload({u"Caf\u00E9 Night", u"1.0", u"Someone", u"", u"https://example.test",
                                         GoodPalette}) +
                                std::string(70000, '\x5A');
    const TStoredTheme theme = ReadStoredTheme(Stored(payload));
    EXPECT_EQ(theme.Name, u"Caf\u00E9 Night");
    EXPECT_EQ(theme.Version, u"1.0");
    EXPECT_EQ(theme.Author, u"Someone");
    EXPECT_EQ(theme.AuthorEmail, u"");
    EXPECT_EQ(theme.AuthorUrl, u"https://example.test");
    EXPECT_EQ(theme.Palette, ParseThemePalette(GoodPalette));
}

TEST(StoredTheme, DamagedDataRaisesAClearError) {
    const TBytes good = StoredTheme(u"Carbon");
    const std::string goodPayload = Payload({u"Carbon", u"1.0", u"a", u"", u"u", GoodPalette});

    // Dropping the last 12 bytes cuts the zlib stream before its end.
    TBytes truncated(good.begin(), good.end() - 12);
    TBytes badCheck = good;  // the Adler-32 trailer no longer matches
    badCheck.back() ^= 0x01;
    // The 13-byte signature followed by five bytes that are not a zlib stream.
    TBytes notZlib(StoredThemeSignature, StoredThemeSignature + 13);
    notZlib.insert(notZlib.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
    std::string hugeCount = goodPayload;
    // The name's count becomes 0xFFFFFFFF code units, far beyond the inflated data.
    hugeCount.replace(0, 4, "\xFF\xFF\xFF\xFF");
    std::string oddTail = Payload({u"Carbon", u"1.0", u"a", u"", u"u"});
    AppendText(oddTail, u"Window=#000000");
    oddTail.pop_back();  // the palette's last code unit has one byte only

    struct TCase {
        const char* What;
        TBytes Data;
        std::string Expected;  // the message, or its start when it ends in "..."
    };
    // The messages show the order of checks: signature, inflating, each text in turn, then the
    // palette, whose errors are prefixed with the theme name.
    const TCase cases[] = {
        {"empty", {}, "Not a stored theme: the data does not begin with \"VCL_STYLE 1.0\""},
        {"wrong signature", Stored(goodPayload, "VCL_STYLE 2.0"),
         "Not a stored theme: the data does not begin with \"VCL_STYLE 1.0\""},
        {"signature only", TBytes(StoredThemeSignature, StoredThemeSignature + 13),
         "Stored theme damaged: the compressed data ends early"},
        {"truncated stream", truncated, "Stored theme damaged: the compressed data ends early"},
        {"not zlib", notZlib, "Stored theme damaged: ..."},
        {"check value", badCheck, "Stored theme damaged: incorrect data check"},
        {"count past the end", Stored(hugeCount), "Stored theme damaged: the theme name runs past the end of the data"},
        {"odd byte count", Stored(oddTail), "Stored theme damaged: the palette runs past the end of the data"},
        {"no palette", Stored(Payload({u"Carbon", u"1.0", u"a", u"", u"u"})),
         "Stored theme damaged: the data ends before the palette"},
        {"nothing inflated", Stored(""), "Stored theme damaged: the data ends before the theme name"},
        {"missing palette key", StoredTheme(u"Carbon", PaletteWith(u"Accent", u"")),
         "Stored theme \"Carbon\": Theme palette: missing key \"Accent\""},
        {"bad colour", StoredTheme(u"Carbon", PaletteWith(u"Field", u"Field=#12x456")),
         "Stored theme \"Carbon\": Theme palette: bad value \"#12x456\" for key \"Field\""},
    };
    for (const TCase& c : cases) {
        const std::string message = MessageOf([&] { ReadStoredTheme(c.Data); });
        // An expected message ending in "..." is matched as a prefix, and the real message must
        // have more after it.
        if (c.Expected.size() > 3 && c.Expected.compare(c.Expected.size() - 3, 3, "...") == 0) {
            const std::string start = c.Expected.substr(0, c.Expected.size() - 3);
            EXPECT_EQ(message.compare(0, start.size(), start), 0) << c.What << ": " << message;
            EXPECT_GT(message.size(), start.size()) << c.What;
        } else {
            EXPECT_EQ(message, c.Expected) << c.What;
        }
    }
}

// ---------------------------------------------------------------------------
// Table and the program's own stored themes

TEST(ThemeTable, RowsAreDistinctAndResourceNamesFollowTheRule) {
    std::set<TString> resources, names;
    // Each row's resource name must be what ThemeResourceName derives from its theme name; theme
    // names are collected in lower case to catch names that differ only in case.
    for (const TThemeTableEntry& row : StoredThemeTable) {
        EXPECT_EQ(TString(row.ResourceName), ThemeResourceName(row.ThemeName)) << U8(row.ThemeName);
        resources.insert(row.ResourceName);
        names.insert(LowerAscii(row.ThemeName));
    }
    EXPECT_EQ(resources.size(), 33u);
    EXPECT_EQ(names.size(), 33u);
    // No stored theme takes the resource name of the native look.
    EXPECT_EQ(resources.count(u"WINDOWS"), 0u);
    // ThemeResourceName drops blanks and upper-cases the letters.
    EXPECT_EQ(ThemeResourceName(u"Smokey Quartz Kamri"), u"SMOKEYQUARTZKAMRI");
    EXPECT_EQ(ThemeResourceName(u"sepia"), u"SEPIA");
    // SameThemeName ignores ASCII case but not blanks; CompareThemeNames orders ignoring case,
    // with a prefix before the longer name.
    EXPECT_TRUE(SameThemeName(u"Cobalt XEMedia", u"cOBALT xemEDIA"));
    EXPECT_FALSE(SameThemeName(u"Carbon", u"Carbon "));
    EXPECT_LT(CompareThemeNames(u"amakrits", u"Windows"), 0);
    EXPECT_LT(CompareThemeNames(u"Orange", u"orange Graphite"), 0);
    EXPECT_EQ(CompareThemeNames(u"KHAKI", u"khaki"), 0);
}

TEST(ThemeResources, TheProgramCarriesAllThirtyThreeThemes) {
    // The resources the program carries are exactly the table's resource names, 33 of them; an
    // unknown or empty name gives no data.
    const TArrayStrings listed = os::ListThemeResources();
    std::set<TString> expected;
    for (const TThemeTableEntry& row : StoredThemeTable) expected.insert(row.ResourceName);
    EXPECT_EQ(std::set<TString>(listed.begin(), listed.end()), expected);
    EXPECT_EQ(listed.size(), 33u);
    EXPECT_FALSE(os::LoadThemeResource(u"NOSUCHTHEME").has_value());
    EXPECT_FALSE(os::LoadThemeResource(u"").has_value());
}

TEST(ThemeResources, EachStoredThemeDecodesUnderItsTableName) {
    int dark = 0;
    for (const TThemeTableEntry& row : StoredThemeTable) {
        SCOPED_TRACE(U8(row.ResourceName));
        const std::optional<TBytes> data = os::LoadThemeResource(row.ResourceName);
        // Each stored theme must load and decode, and the name in its content must match the
        // table's theme name.
        ASSERT_TRUE(data.has_value());
        TStoredTheme theme;
        ASSERT_NO_THROW(theme = ReadStoredTheme(*data));
        EXPECT_EQ(theme.Name, row.ThemeName);
        EXPECT_EQ(theme.Version, u"1.0");
        EXPECT_EQ(theme.Author, u"Vantorel");
        EXPECT_EQ(theme.AuthorEmail, u"");
        EXPECT_EQ(theme.AuthorUrl, u"https://vantorel.dev");
        if (theme.Palette.IsDark()) ++dark;
    }
    // Both kinds are offered: the palettes were not all built from one base.
    EXPECT_GE(dark, 8);
    EXPECT_LE(dark, 20);
}

TEST(ThemeResources, EveryPaletteKeepsTextReadable) {
    struct TPair {
        const char* Name;
        // Pointers to TThemePalette members pick the background and the text colour of each pair,
        // so one loop checks all five pairs.
        TThemeColor TThemePalette::* Back;
        TThemeColor TThemePalette::* Text;
    };
    const TPair pairs[] = {
        {"Window/WindowText", &TThemePalette::Window, &TThemePalette::WindowText},
        {"Button/ButtonText", &TThemePalette::Button, &TThemePalette::ButtonText},
        {"Field/FieldText", &TThemePalette::Field, &TThemePalette::FieldText},
        {"Selection/SelectionText", &TThemePalette::Selection, &TThemePalette::SelectionText},
        {"Caption/CaptionText", &TThemePalette::Caption, &TThemePalette::CaptionText},
    };
    for (const TThemeTableEntry& row : StoredThemeTable) {
        const std::optional<TBytes> data = os::LoadThemeResource(row.ResourceName);
        ASSERT_TRUE(data.has_value()) << U8(row.ResourceName);
        const TThemePalette palette = ReadStoredTheme(*data).Palette;
        for (const TPair& pair : pairs) {
            const TThemeColor back = palette.*pair.Back;
            const TThemeColor text = palette.*pair.Text;
            // Every text colour must reach a contrast ratio of at least 4.5 on its background, in
            // each of the 33 stored palettes.
            EXPECT_GE(ContrastRatio(back, text), 4.5)
                << U8(row.ThemeName) << " " << pair.Name << ": " << ColorToHex(text) << " on " << ColorToHex(back);
        }
    }
}

// ---------------------------------------------------------------------------
// Style manager

namespace {

// Serves resource names and data from Entries in their order; Load returns the first entry of that
// name, and an entry with no data is listed but loads nothing. NamesCalls counts how often the
// name list is asked for.
class TFakeResources final : public IThemeResources {
public:
    std::vector<std::pair<TString, std::optional<TBytes>>> Entries;
    int NamesCalls = 0;

    TArrayStrings Names() override {
        ++NamesCalls;
        TArrayStrings names;
        for (const auto& e : Entries) names.push_back(e.first);
        return names;
    }
    std::optional<TBytes> Load(const TString& resourceName) override {
        for (const auto& e : Entries)
            if (e.first == resourceName) return e.second;
        return std::nullopt;
    }
};

// Records each applied theme by the name in its content; Palettes gets an entry only for non-null
// themes, so it lines up with Applied only while the native look is not applied in between.
class TRecordingApplier final : public IThemeApplier {
public:
    std::vector<TString> Applied;  // theme name, "(native)" for nullptr
    std::vector<TThemePalette> Palettes;

    void ApplyTheme(const TStoredTheme* theme) override {
        Applied.push_back(theme != nullptr ? theme->Name : u"(native)");
        if (theme != nullptr) Palettes.push_back(theme->Palette);
    }
};

struct TBox {
    TString Text, Caption, Button;
    os::TMessageIcon Icon;
};
// Boxes shown through the hook, in order; the fixture's set-up and the tests clear it before
// checking.
std::vector<TBox> Boxes;

// Records the box instead of showing it and returns 1 as the pressed button.
int RecordBox(const TString& text, const TString& caption, os::TMessageIcon icon, const TString& button) {
    Boxes.push_back({text, caption, button, icon});
    return 1;
}

// A palette that differs per theme (Accent and Caption carry the row), so
// tests can tell which one was applied.
TString PaletteNumbered(int n) {
    // Two hex digits of the low byte: row 6 gives "06" and 99 gives "63".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", n & 0xFF);
    // Accent becomes #0000 plus those digits, so its value equals the row number itself.
    const TString withAccent = PaletteWith(u"Accent", u"Accent=#0000" + Utf8ToUtf16(hex));
    TString text = withAccent;
    const std::size_t caption = text.find(u"Caption=#203040");
    // Offset 13 is just past "Caption=#2030", so the last two digits of Caption are replaced: row
    // 6 gives Caption #203006.
    text.replace(caption + 13, 2, Utf8ToUtf16(hex));
    return text;
}

class StylesUtilsTest : public ::testing::Test {
protected:
    // The table's themes out of order (the manager must keep this order),
    // plus a resource that does not decode, one listed but absent, a second
    // theme of a taken name, and one carrying the native look's name.
    void SetUp() override {
        const int order[] = {27, 6, 15, 0, 32, 20};  // sepia, Carbon, khaki, Amakrits, Yellow Graphite, Metro Blue
        // Added first, so these lead the fake's order.
        for (const int i : order) AddTheme(i);
        // Only three bytes, not a full signature: listed, but it does not decode.
        Resources.Entries.push_back({u"BROKEN", TBytes{'V', 'C', 'L'}});
        Resources.Entries.push_back({u"ABSENT", std::nullopt});
        // A second theme named CARBON in upper case with a palette of its own; Carbon's row is
        // added earlier, and the name test expects that row's palette, so this one must not
        // replace it.
        Resources.Entries.push_back({u"CARBON2", StoredTheme(u"CARBON", PaletteNumbered(99))});
        // A stored theme named windows, which must not take over the native look's name.
        Resources.Entries.push_back({u"WINDOWS", StoredTheme(u"windows", PaletteNumbered(98))});
        // Rows 7, 12, 17 and 22 come next; 27 and 32 are already in.
        for (std::size_t i = 7; i < StoredThemeTable.size(); i += 5)
            if (i != 27 && i != 15 && i != 32 && i != 20) AddTheme(static_cast<int>(i));
        // Then every row still missing, in table order, so each of the 33 rows is in the fake once
        // and ResourceOrder holds the 33 names in the fake's order.
        for (std::size_t i = 0; i < StoredThemeTable.size(); ++i)
            if (std::none_of(Resources.Entries.begin(), Resources.Entries.end(),
                             [&](const auto& e) { return e.first == StoredThemeTable[i].ResourceName; }))
                AddTheme(static_cast<int>(i));

        SetThemeResources(&Resources);
        // With no applier installed the reset below reaches no applier; it also makes the manager
        // read the fake's list, and the earlier applier is kept to put back later.
        FPreviousApplier = SetThemeApplier(nullptr);
        TStylesUtils::TrySetStyle(u"Windows", false);  // a known start, whatever ran before
        SetThemeApplier(&Applier);
        FPreviousBox = os::SetMessageBoxHook(&RecordBox);
        Boxes.clear();
    }
    void TearDown() override {
        // The recording applier is removed first so the reset to the native look reaches neither
        // it nor the previous applier; then resources, applier and hook are put back.
        SetThemeApplier(nullptr);
        TStylesUtils::TrySetStyle(u"Windows", false);
        SetThemeResources(nullptr);
        SetThemeApplier(FPreviousApplier);
        os::SetMessageBoxHook(FPreviousBox);
    }

    // Adds a table row under its resource name, with its theme name and a palette numbered by the
    // row, and records the name in the fake's order.
    void AddTheme(int row) {
        ResourceOrder.push_back(StoredThemeTable[row].ThemeName);
        Resources.Entries.push_back(
            {StoredThemeTable[row].ResourceName, StoredTheme(StoredThemeTable[row].ThemeName, PaletteNumbered(row))});
    }

    TFakeResources Resources;
    TRecordingApplier Applier;
    TArrayStrings ResourceOrder;  // theme names in the fake's order

private:
    IThemeApplier* FPreviousApplier = nullptr;
    os::TMessageBoxHook FPreviousBox = nullptr;
};

}  // namespace

TEST_F(StylesUtilsTest, EveryThemeNameResolvesInAnyLetterCase) {
    for (std::size_t row = 0; row < StoredThemeTable.size(); ++row) {
        const TString name = StoredThemeTable[row].ThemeName;
        // Each name is asked as stored, with swapped case, and in lower and upper ASCII case.
        for (const TString& asked : {name, SwapCase(name), LowerAscii(name), UpperAscii(name)}) {
            Applier.Applied.clear();
            Applier.Palettes.clear();
            TStylesUtils::TrySetStyle(asked, true);
            ASSERT_EQ(Applier.Applied.size(), 1u) << U8(asked);
            EXPECT_EQ(Applier.Applied[0], name) << U8(asked);
            // The Accent equals the row, so the palette applied is the row's own and not that of a
            // later resource with the same name in other case.
            EXPECT_EQ(Applier.Palettes[0].Accent, TThemeColor{static_cast<std::uint32_t>(row)}) << U8(asked);
            EXPECT_EQ(TStylesUtils::GetActiveTheme(), name) << U8(asked);
        }
    }
    // Whatever case is asked, the active theme reports the name as stored.
    for (const auto& [asked, stored] : {std::pair<TString, TString>{u"carbon", u"Carbon"},
                                        {u"CARBON", u"Carbon"},
                                        {u"Khaki", u"khaki"},
                                        {u"SEPIA", u"sepia"},
                                        {u"cobalt xemedia", u"Cobalt XEMedia"}}) {
        TStylesUtils::TrySetStyle(asked, true);
        EXPECT_EQ(TStylesUtils::GetActiveTheme(), stored) << U8(asked);
    }
    // Successful calls with boxes allowed show none.
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StylesUtilsTest, TheNativeLookIsAlwaysThereAndAppliesAsNull) {
    // The fixture's set-up left the native look active.
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Windows");
    TStylesUtils::TrySetStyle(u"Carbon", true);
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Carbon");
    for (const TString asked : {u"windows", u"WINDOWS", u"Windows"}) {
        TStylesUtils::TrySetStyle(u"Carbon", true);
        Applier.Applied.clear();
        TStylesUtils::TrySetStyle(asked, true);
        // The native look is applied as a null theme, never through the stored theme named
        // windows.
        EXPECT_EQ(Applier.Applied, TArrayStrings{u"(native)"}) << U8(asked);
        EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Windows") << U8(asked);
    }
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(StylesUtilsTest, AnUnknownNameShowsOneErrorBoxAndKeepsTheActiveTheme) {
    // Resource names are not theme names; themes register under the name in
    // their content; a resource that does not decode is not registered.
    const TString unknown[] = {u"CARBON X", u"", u"Carbon ", u" Carbon", u"AMETHYSTKAMRI",
                               u"BROKEN",   u"ABSENT", u"CARBON2", u"Nope"};
    // A stored theme is made active first, so each failure can be seen to leave it in place.
    TStylesUtils::TrySetStyle(u"Amethyst Kamri", true);
    for (const TString& name : unknown) {
        Boxes.clear();
        Applier.Applied.clear();
        TStylesUtils::TrySetStyle(name, true);
        ASSERT_EQ(Boxes.size(), 1u) << U8(name);
        // The message quotes the name exactly as asked, blanks and case included.
        EXPECT_EQ(Boxes[0].Text, u"Style '" + name + u"' not found");
        EXPECT_EQ(Boxes[0].Caption, u"Error");
        EXPECT_EQ(Boxes[0].Button, u"&Close");
        EXPECT_EQ(Boxes[0].Icon, os::TMessageIcon::Error);
        EXPECT_TRUE(Applier.Applied.empty()) << U8(name);
        EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Amethyst Kamri") << U8(name);

        Boxes.clear();
        // With the flag false the same failure is silent and still changes nothing.
        TStylesUtils::TrySetStyle(name, false);
        EXPECT_TRUE(Boxes.empty()) << U8(name);
        EXPECT_TRUE(Applier.Applied.empty()) << U8(name);
        EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Amethyst Kamri") << U8(name);
    }
    Boxes.clear();
    TStylesUtils::TrySetStyle(u"CARBON X", true);
    ASSERT_EQ(Boxes.size(), 1u);
    // The quoted name keeps its upper case rather than the case of any stored theme.
    EXPECT_EQ(Boxes[0].Text, u"Style 'CARBON X' not found");
}

TEST_F(StylesUtilsTest, AvailablesListWindowsThenResourceOrderOrSortedIgnoringCase) {
    // A leftover entry must disappear: GetAvailables replaces the list rather than appending.
    TArrayStrings list = {u"left over"};
    TStylesUtils::GetAvailables(list, false);
    TArrayStrings expected = {u"Windows"};
    // Unsorted: the native look first, then the names in the fake's order; the duplicate, broken,
    // absent and windows resources add nothing, giving 1 + 33 = 34.
    expected.insert(expected.end(), ResourceOrder.begin(), ResourceOrder.end());
    EXPECT_EQ(list, expected);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list[1], u"sepia");  // the fake's first resource, not the alphabet's

    TStylesUtils::GetAvailables(list, true);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list.front(), u"Amakrits");
    EXPECT_EQ(list.back(), u"Yellow Graphite");
    // Sorted: a strict order ignoring case, so no name appears twice, and the native look sorts
    // among the others rather than first.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(CompareThemeNames(list[i - 1], list[i]), 0) << U8(list[i - 1]) << " / " << U8(list[i]);
    EXPECT_NE(std::find(list.begin(), list.end(), u"khaki"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), u"Windows"), list.end());
}

TEST_F(StylesUtilsTest, ThemesRegisterOnceOnFirstUseAndAgainForNewResources) {
    EXPECT_EQ(Resources.NamesCalls, 1);  // the set-up's TrySetStyle
    TArrayStrings list;
    TStylesUtils::GetAvailables(list, false);
    TStylesUtils::TrySetStyle(u"Carbon", true);
    TStylesUtils::TrySetStyle(u"nope", false);
    // Listing, applying and a failed lookup all reuse the first registration; the name list is not
    // asked for again.
    EXPECT_EQ(Resources.NamesCalls, 1);

    TFakeResources other;
    other.Entries.push_back({u"X", StoredTheme(u"Only One")});
    // Switching to another resource source makes the next call register that source's themes
    // alone.
    SetThemeResources(&other);
    TStylesUtils::GetAvailables(list, false);
    EXPECT_EQ(list, (TArrayStrings{u"Windows", u"Only One"}));
    TStylesUtils::TrySetStyle(u"only one", true);
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Only One");
    EXPECT_EQ(other.NamesCalls, 1);
}

TEST_F(StylesUtilsTest, ThePreviewPaintsTheThemeOverTheTargetsClientSize) {
    TStylesUtils::TrySetStyle(u"Amakrits", true);
    Applier.Applied.clear();

    TThemeImage image;
    // An odd client size, so the picture's size is seen to come from ClientWidth and ClientHeight.
    image.ClientWidth = 173;
    image.ClientHeight = 91;
    TStylesUtils::DrawThemePreview(u"carbon", image);
    ASSERT_EQ(image.Picture.Width, 173);
    ASSERT_EQ(image.Picture.Height, 91);
    ASSERT_EQ(image.Picture.Pixels.size(), 173u * 91u);

    // The same picture as the painter makes of Carbon's own palette, captioned
    // with the name as asked.
    TBitmap32 reference(173, 91);
    // Row 6 carries the fixture's palette for Carbon, and the caption is the name as asked, in
    // lower case.
    PaintThemeSample(ParseThemePalette(PaletteNumbered(6)), u"carbon", reference);
    EXPECT_EQ(image.Picture.Pixels, reference.Pixels);
    TBitmap32 otherTheme(173, 91);
    PaintThemeSample(ParseThemePalette(PaletteNumbered(15)), u"carbon", otherTheme);
    EXPECT_NE(image.Picture.Pixels, otherTheme.Pixels);  // the check above can tell themes apart

    // A preview changes nothing of the active theme.
    EXPECT_TRUE(Applier.Applied.empty());
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Amakrits");

    // A zero client size gives an empty picture and no error.
    TThemeImage empty;
    TStylesUtils::DrawThemePreview(u"Khaki", empty);
    EXPECT_EQ(empty.Picture.Width, 0);
    EXPECT_TRUE(empty.Picture.Pixels.empty());
}

TEST_F(StylesUtilsTest, PreviewErrors) {
    TThemeImage image;
    image.ClientWidth = 40;
    image.ClientHeight = 30;
    // The native look has no preview; the message names it as Windows whatever case was asked.
    EXPECT_EQ(MessageOf([&] { TStylesUtils::DrawThemePreview(u"Windows", image); }),
              "Not available \"Windows\" preview.");
    EXPECT_EQ(MessageOf([&] { TStylesUtils::DrawThemePreview(u"windows", image); }),
              "Not available \"Windows\" preview.");
    // Unknown names raise an Exception instead of showing a box, and the picture stays empty.
    EXPECT_EQ(MessageOf([&] { TStylesUtils::DrawThemePreview(u"CARBON X", image); }), "Style 'CARBON X' not found");
    EXPECT_EQ(MessageOf([&] { TStylesUtils::DrawThemePreview(u"", image); }), "Style '' not found");
    EXPECT_TRUE(image.Picture.Pixels.empty());
    EXPECT_TRUE(Boxes.empty());
}

TEST(StylesUtilsProgram, TheProgramsOwnThemesAreListedAndSelectable) {
    // With no resource source set, the program's own 33 themes are used; with no applier set,
    // selecting still changes the active theme.
    SetThemeResources(nullptr);
    IThemeApplier* previous = SetThemeApplier(nullptr);
    TArrayStrings list;
    TStylesUtils::GetAvailables(list, false);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list.front(), u"Windows");
    for (std::size_t i = 0; i < StoredThemeTable.size(); ++i)
        EXPECT_NE(std::find(list.begin(), list.end(), StoredThemeTable[i].ThemeName), list.end())
            << U8(StoredThemeTable[i].ThemeName);

    TStylesUtils::GetAvailables(list, true);
    ASSERT_EQ(list.size(), 34u);
    EXPECT_EQ(list.front(), u"Amakrits");
    EXPECT_EQ(list.back(), u"Yellow Graphite");

    // The upper-case request resolves to the stored lower-case name.
    TStylesUtils::TrySetStyle(u"SEPIA", false);
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"sepia");
    TStylesUtils::TrySetStyle(u"Windows", false);
    EXPECT_EQ(TStylesUtils::GetActiveTheme(), u"Windows");
    // Only the applier is put back; the resource source stays unset.
    SetThemeApplier(previous);
}
