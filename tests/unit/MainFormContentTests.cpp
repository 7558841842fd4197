/*
 * Tests TMainForm's configuration reading, request serving, template expansion and download
 * handling. The archives come from TPackageFixture, and a fake IMainFormPlatform records messages,
 * save dialogs and opened paths. Open appends a "vt-config" entry to the given entries, builds a
 * new form and calls ReadConfiguration before any request is made. Serve passes a throwaway
 * TInternetProtocol as the sender and returns the served bytes, or "<null>" when no stream was
 * produced. A derived fixture reuses this setup for the download tests.
 */
#include <gtest/gtest.h>

#include <optional>

#include "PackageFixture.h"
#include "core/host/MainForm.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// Records every message and dialog. DialogAnswer decides whether the save dialog returns a file
// name or is cancelled. ShellOpen always reports success.
class TFakePlatform : public IMainFormPlatform {
public:
    std::vector<TString> Messages;
    std::vector<std::pair<TString, TString>> Dialogs;  // default extension, filter
    std::optional<TString> DialogAnswer;                // nullopt: cancelled
    std::vector<TString> Opened;

    void ShowMessage(const TString& text) override { Messages.push_back(text); }
    bool ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) override {
        Dialogs.emplace_back(defaultExt, filter);
        if (!DialogAnswer) return false;
        fileName = *DialogAnswer;
        return true;
    }
    bool ShellOpen(const TString& path) override {
        Opened.push_back(path);
        return true;
    }
};

// Rewinds the stream first, because it may be positioned at its end. The const_cast is needed
// because reading moves the position. ReadBuffer is skipped when the stream is empty.
std::string Bytes(const TStream* s) {
    if (s == nullptr) return "<null>";
    auto& m = const_cast<TStream&>(*s);
    m.SetPosition(0);
    std::string out(static_cast<std::size_t>(m.Size()), '\0');
    if (!out.empty()) m.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
    return out;
}

// The root folder is "preview", and the index page lies inside it.
const char* const Config = "[Vantorel]\nRootDirName=preview\nIndexPage=preview/index.html\n";

class MainFormContent : public ::testing::Test {
protected:
    TPackageFixture FFixture;
    TFakePlatform FPlatform;
    std::unique_ptr<TMainForm> FForm;

    // Takes the entries by value so the configuration can be appended. Each call replaces the
    // previous form.
    void Open(std::vector<TPackageEntry> entries, const std::string& config = Config) {
        entries.push_back({"vt-config", config});
        FForm = std::make_unique<TMainForm>(FFixture.Open(entries), FPlatform);
        FForm->ReadConfiguration();
    }

    std::string Serve(const TString& request) {
        TInternetProtocol sender;
        std::unique_ptr<TStream> stream;
        FForm->ServeRequest(sender, request, stream);
        return Bytes(stream.get());
    }
};

}  // namespace

// Fields are compared in this order: Width, Height, BorderlessMaximized, BorderStyle, MinWidth,
// MinHeight, MaxWidth, MaxHeight, StayOnTop. Defaults are 800×600, border 2 and minimum 300×200,
// with no maximum. Style 1 maximises without a border and ignores border, order and limits. A
// maximum below the minimum lowers the minimum: MaxWidth=200 makes MinWidth 200. Minimums of zero
// or less are ignored. File order does not matter: MinWidth 600, followed by MaxWidth 500, still
// ends at 500. An out-of-range border falls back to 2. Sizes accept hex, so $280 is 640 and 0x1E0
// is 480.
TEST_F(MainFormContent, ConfigurationReadsEveryKeyWithItsRules) {
    struct TCase {
        const char* Name;
        std::string Config;
        TWindowSettings Expected;
    } cases[] = {
        {"empty", "", {800, 600, false, 2, 300, 200, 0, 0, false}},
        {"style 1 ignores border, order and limits",
         "[Vantorel]\nAppWindowStyle=1\nAppWindowOrder=1\nAppBorderStyle=3\nAppWindowMaxWidth=100\n",
         {800, 600, true, 0, 300, 200, 0, 0, false}},
        {"max width below the minimum lowers it", "[Vantorel]\nAppWindowMaxWidth=200\n", {800, 600, false, 2, 200, 200, 200, 0, false}},
        {"max height alone", "[Vantorel]\nAppWindowMaxHeight=500\n", {800, 600, false, 2, 300, 200, 0, 500, false}},
        {"zero and negative minimums keep the stored ones", "[Vantorel]\nAppWindowMinWidth=0\nAppWindowMinHeight=-5\n",
         {800, 600, false, 2, 300, 200, 0, 0, false}},
        {"maximum below a configured minimum lowers it", "[Vantorel]\nAppWindowMaxWidth=500\nAppWindowMinHeight=700\nAppWindowMaxHeight=400\nAppWindowMinWidth=600\n",
         {800, 600, false, 2, 500, 400, 500, 400, false}},
        {"border 0 is not maximised", "[Vantorel]\nAppBorderStyle=0\nAppWindowWidth=$280\nAppWindowHeight=0x1E0\n",
         {640, 480, false, 0, 300, 200, 0, 0, false}},
        {"border out of range falls back to sizeable", "[Vantorel]\nAppBorderStyle=9\nAppWindowOrder=1\n",
         {800, 600, false, 2, 300, 200, 0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPackageFixture fx;
        // The whole archive is one configuration entry, so each row builds its own fixture and
        // form instead of calling Open.
        TMainForm form(fx.Open({{"vt-config", c.Config}}), FPlatform);
        form.ReadConfiguration();
        const TWindowSettings& w = form.Window();
        EXPECT_EQ(w.Width, c.Expected.Width);
        EXPECT_EQ(w.Height, c.Expected.Height);
        EXPECT_EQ(w.BorderlessMaximized, c.Expected.BorderlessMaximized);
        EXPECT_EQ(w.BorderStyle, c.Expected.BorderStyle);
        EXPECT_EQ(w.MinWidth, c.Expected.MinWidth);
        EXPECT_EQ(w.MinHeight, c.Expected.MinHeight);
        EXPECT_EQ(w.MaxWidth, c.Expected.MaxWidth);
        EXPECT_EQ(w.MaxHeight, c.Expected.MaxHeight);
        EXPECT_EQ(w.StayOnTop, c.Expected.StayOnTop);
    }
}

TEST_F(MainFormContent, ConfigurationDefaultsAndValues) {
    Open({});
    EXPECT_EQ(FForm->AppTheme(), u"Windows");
    EXPECT_EQ(FForm->AppTitle(), u"");
    EXPECT_FALSE(FForm->UseTrayIcon());
    EXPECT_FALSE(FForm->EscapeClose());
    EXPECT_TRUE(FForm->HideJavaScriptError);
    EXPECT_FALSE(FForm->AllowUserCopyText);
    EXPECT_EQ(FForm->ExtractExts(), u"zip mp3 mp4");
    EXPECT_EQ(FForm->ExecuteExts(), u"exe");
    EXPECT_EQ(FForm->IndexFile(), u"vtp://preview/index.html");
    EXPECT_EQ(FForm->AppRootDir(), u"preview");

    Open({}, "[Vantorel]\nAppTitle=Demo\nUseTrayIcon=true\nAppEscapeClose=-1\nHideJsErrors=0\nAllowCopyText=1\nExtractFileExts=\n");
    EXPECT_EQ(FForm->AppTitle(), u"Demo");
    EXPECT_FALSE(FForm->UseTrayIcon()) << "a word is not a number: default";
    EXPECT_TRUE(FForm->EscapeClose());
    EXPECT_FALSE(FForm->HideJavaScriptError);
    EXPECT_TRUE(FForm->AllowUserCopyText);
    EXPECT_EQ(FForm->ExtractExts(), u"") << "present but empty is not the default";
    EXPECT_EQ(FForm->IndexFile(), u"vtp://");
}

// Rules shown by the rows. Leading slashes and one trailing slash are dropped. Everything from '?'
// or '#' onwards is cut. %XX is decoded and '+' becomes a space, so a literal '+' must be written
// %2B. Decoding comes before the cut, so "a%3Fb.html" serves entry "a". A malformed escape or a
// backslash gives nothing. Names match ignoring case, and a folder entry serves an empty stream.
// No message is ever shown.
TEST_F(MainFormContent, RequestTextsResolveToEntries) {
    Open({{"preview/", ""},
          {"preview/index.html", "INDEX"},
          {"preview/dir/", ""},
          {"preview/my page.html", "SPACE"},
          {"preview/a+b.html", "PLUS"},
          {"preview/a", "A"},
          {"preview/pic.png", "\x89PNG"}});
    struct TCase {
        const char16_t* Request;
        const char* Expected;
    } cases[] = {
        {u"//preview/index.html", "INDEX"},
        {u"preview/index.html", "INDEX"},
        {u"///preview/index.html/", "INDEX"},
        {u"//preview/index.html?x=1#top", "INDEX"},
        {u"//preview/dir/?x", ""},
        {u"//preview/my%20page.html", "SPACE"},
        {u"//preview/my+page.html", "SPACE"},
        {u"//preview/a+b.html", "<null>"},
        {u"//preview/a%2Bb.html", "PLUS"},
        {u"//preview/a%3Fb.html", "A"},
        {u"//preview/bad%zz.html", "<null>"},
        {u"//PREVIEW/INDEX.HTML", "INDEX"},
        {u"//preview\\index.html", "<null>"},
        {u"//preview/pic.png", "\x89PNG"},
        {u"//preview/missing.html", "<null>"},
        {u"", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Request));
        EXPECT_EQ(Serve(c.Request), c.Expected);
    }
    EXPECT_TRUE(FPlatform.Messages.empty());
}

// A marker "<!--template:NAME-->" is replaced by the file NAME, looked up under the root folder.
// NAME must end in exactly ".html", may have trailing spaces but no leading ones, and must sit on
// one line. An upper-case marker is replaced only when the page also contains "<!--template" in
// lower case. All case variants of a marker are replaced together, and markers that templates
// bring in are expanded in a second pass. Bytes outside markers are kept as they are.
TEST_F(MainFormContent, TemplateMarkers) {
    const std::string menu = "<nav>M</nav>";
    struct TCase {
        const char* Name;
        std::string Page;
        std::string Expected;
    } cases[] = {
        {"replaced", "a<!--template:parts/menu.html-->b", "a" + menu + "b"},
        {"trailing space trimmed", "<!--template:parts/menu.html -->", menu},
        {"space after colon stays", "<!--template: parts/menu.html-->", "<!--template: parts/menu.html-->"},
        {"upper-case marker without lower-case text", "<!--TEMPLATE:parts/menu.html-->", "<!--TEMPLATE:parts/menu.html-->"},
        {"upper-case marker with lower-case text elsewhere", "<!--TEMPLATE:parts/menu.html--><!--template",
         menu + "<!--template"},
        {"other extension stays", "<!--template:parts/menu.htm--><!--template:parts/menu.txt-->",
         "<!--template:parts/menu.htm--><!--template:parts/menu.txt-->"},
        {"extension case stays", "<!--template:parts/Menu.HTML-->", "<!--template:parts/Menu.HTML-->"},
        {"folder case is found", "<!--template:Parts/menu.html-->", menu},
        {"split over two lines", "<!--template:parts/\nmenu.html-->", "<!--template:parts/\nmenu.html-->"},
        {"repeated marker everywhere", "<!--template:parts/menu.html-->|<!--template:parts/menu.html-->", menu + "|" + menu},
        {"case variants replaced together", "<!--template:parts/menu.html-->|<!--TEMPLATE:PARTS/MENU.HTML-->", menu + "|" + menu},
        {"nested in a second pass", "<!--template:parts/outer.html-->", "[" + menu + "]"},
        {"no complete marker", "x<!--template:parts/menu.html", "x<!--template:parts/menu.html"},
        {"non-ASCII text kept byte for byte", "\xC3\xA9t\xC3\xA9 <!--template:parts/menu.html--> \xE2\x82\xAC",
         "\xC3\xA9t\xC3\xA9 " + menu + " \xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rebuilds the archive and form for each row, so each row's page replaces the previous
        // one.
        Open({{"preview/index.html", c.Page},
              {"preview/parts/menu.html", menu},
              {"preview/parts/menu.txt", "TXT"},
              {"preview/parts/outer.html", "[<!--template:parts/menu.html-->]"}});
        EXPECT_EQ(Serve(u"//preview/index.html"), c.Expected);
    }
}

// Only requests ending in ".htm" or ".html", written exactly that way, are expanded. "b.HTML" and
// "A.HTM" are served raw, even though "a.htm" resolves to the same entry and gets expanded.
TEST_F(MainFormContent, TemplatesOnlyInPagesWithExactExtension) {
    const std::string page = "<!--template:parts/menu.html-->";
    Open({{"preview/a.htm", page}, {"preview/b.HTML", page}, {"preview/c.txt", page}, {"preview/parts/menu.html", "M"}});
    EXPECT_EQ(Serve(u"//preview/a.htm"), "M");
    EXPECT_EQ(Serve(u"//preview/b.HTML"), page);
    EXPECT_EQ(Serve(u"//preview/c.txt"), page);
    EXPECT_EQ(Serve(u"//PREVIEW/A.HTM"), page) << "the request's extension decides, as written";
}

TEST_F(MainFormContent, FirstRemainingMarkerDecidesAboutTheNextPass) {
    // After the first pass the page's first marker names a missing template,
    // so the footer brought in by the menu is not expanded.
    Open({{"preview/index.html", "<!--template:parts/missing.html--><!--template:parts/menu.html-->"},
          {"preview/parts/menu.html", "<!--template:parts/footer.html-->"},
          {"preview/parts/footer.html", "F"}});
    EXPECT_EQ(Serve(u"//preview/index.html"), "<!--template:parts/missing.html--><!--template:parts/footer.html-->");
}

// An empty RootDirName still lets the page be served, since requests carry the full path. Template
// names are looked up under the empty root, however, so no template is found.
TEST_F(MainFormContent, EmptyRootFolderFindsNoTemplate) {
    Open({{"preview/index.html", "<!--template:parts/menu.html-->"}, {"preview/parts/menu.html", "M"}}, "[Vantorel]\n");
    EXPECT_EQ(Serve(u"//preview/index.html"), "<!--template:parts/menu.html-->");
}

// Each pass of the self-including loop adds one 'x', and after MaxTemplatePasses passes the last
// marker remains. The mutually doubling pair is cut off by the length bound: the test allows up to
// three times MaxExpandedPageLength and expects unexpanded markers to remain. No message is shown
// in either case.
TEST_F(MainFormContent, SelfIncludingTemplatesEndAfterTheBound) {
    Open({{"preview/index.html", "<!--template:parts/loop.html-->"},
          {"preview/parts/loop.html", "x<!--template:parts/loop.html-->"},
          {"preview/parts/a.html", "<!--template:parts/b.html--><!--template:parts/b.html-->"},
          {"preview/parts/b.html", "<!--template:parts/a.html--><!--template:parts/a.html-->"},
          {"preview/double.html", "<!--template:parts/a.html-->"}});
    const std::string loop = Serve(u"//preview/index.html");
    EXPECT_EQ(loop, std::string(TMainForm::MaxTemplatePasses, 'x') + "<!--template:parts/loop.html-->");
    // Doubling templates grow exponentially; the bound keeps the page finite.
    const std::string doubled = Serve(u"//preview/double.html");
    EXPECT_LE(doubled.size(), TMainForm::MaxExpandedPageLength * 3);
    EXPECT_NE(doubled.find("<!--template:parts/"), std::string::npos);
    EXPECT_TRUE(FPlatform.Messages.empty());
}

// The corrupted byte is 30 (local header) + 14 (the name "preview/big.js") + 12 (encryption
// header) + 40 bytes into the entry's data. A stream is still served, no longer than the declared
// size and different from the content, and no message is shown.
TEST_F(MainFormContent, DamagedEntryIsServedWithoutMessage) {
    const std::string content = std::string(50000, 'a') + std::string(50000, 'b');
    auto archive = MakeArchive({{"preview/big.js", content}, {"vt-config", Config}});
    // Flip a byte inside the first entry's compressed data (after its local
    // header, name and encryption header).
    archive[30 + 14 + 12 + 40] ^= 0x5A;
    FForm = std::make_unique<TMainForm>(FFixture.OpenArchive(archive), FPlatform);
    FForm->ReadConfiguration();
    const std::string served = Serve(u"//preview/big.js");
    EXPECT_NE(served, "<null>") << "the entry exists, so a stream is served";
    EXPECT_LE(served.size(), content.size()) << "never more than the declared size";
    EXPECT_TRUE(served != content) << "the damage is not hidden";
    EXPECT_TRUE(FPlatform.Messages.empty());
}

TEST_F(MainFormContent, TemplateFailureMidPassLeavesThePageAsBeforeThePass) {
    // A stream that refuses to be rewritten fails the pass after the page was
    // read: the error comes out of ExpandTemplates and the bytes stay as they were.
    class TStuckStream : public TStream {
    public:
        TMemoryStream Inner;
        // Write reports zero bytes and SetSize does nothing, so any attempt to rewrite the page
        // fails, while Inner keeps the original text.
        std::int64_t Read(void* b, std::int64_t n) override { return Inner.Read(b, n); }
        std::int64_t Write(const void*, std::int64_t) override { return 0; }
        std::int64_t Seek(std::int64_t o, TSeekOrigin origin) override { return Inner.Seek(o, origin); }
        void SetSize(std::int64_t) override {}
    };
    Open({{"preview/parts/menu.html", "M"}});
    TStuckStream page;
    const std::string text = "<!--template:parts/menu.html-->";
    page.Inner.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
    // The write error escapes ExpandTemplates rather than being turned into a message.
    EXPECT_THROW(FForm->ExpandTemplates(page), EWriteError);
    EXPECT_EQ(std::string(page.Inner.Bytes().begin(), page.Inner.Bytes().end()), text);
}

// Uses the default extension lists "zip mp3 mp4" for saving and "exe" for running. The executable
// folder is set with a trailing delimiter, so programs beside the executable resolve inside the
// fixture's directory.
class MainFormDownloads : public MainFormContent {
protected:
    void SetUp() override {
        Open({{"preview/song.mp3", "MP3DATA"},
              {"preview/tools/setup.exe", "EXEDATA"},
              {"preview/my song.mp3", "SPACED"},
              {"preview/previews/x.exe", "NESTED"}});
        FForm->SetExeDir(FFixture.Dir().Root() + os::PathDelim);
    }
};

// HandleDownloableFiles returns true when it takes over the navigation. The extension match is
// case-sensitive, and a query after the name hides the extension. A listed extension whose entry
// is missing is still handled, but no dialog opens. Other schemes, pages and names without an
// extension are not handled.
TEST_F(MainFormDownloads, NavigationAnswers) {
    struct TCase {
        const char16_t* Url;
        bool Handled;
        std::size_t Dialogs;
    } cases[] = {
        {u"vtp://preview/song.MP3", false, 0},
        {u"vtp://preview/song.mp3?x=1", false, 0},
        {u"vtp://preview/missing.zip", true, 0},
        {u"http://example.invalid/song.mp3", false, 0},
        {u"vtp://preview/page.html", false, 0},
        {u"vtp://preview/noext", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Url));
        FPlatform.Dialogs.clear();
        EXPECT_EQ(FForm->HandleDownloableFiles(c.Url), c.Handled);
        EXPECT_EQ(FPlatform.Dialogs.size(), c.Dialogs);
        EXPECT_TRUE(FPlatform.Opened.empty());
    }
}

// Saving asks for a file name with the extension as default and the filter "MP3|*.mp3". It then
// writes the entry's bytes to the chosen file and opens it. The scheme matches ignoring case, and
// the URL is percent-decoded before the entry is looked up.
TEST_F(MainFormDownloads, SaveTypeAsksForANameWritesAndOpens) {
    const TString target = FFixture.Dir().Path(u"saved.mp3");
    FPlatform.DialogAnswer = target;
    for (const char16_t* url : {u"vtp://preview/song.mp3", u"VTP://preview/song.mp3"}) {
        SCOPED_TRACE(Utf16ToUtf8(url));
        FPlatform.Dialogs.clear();
        FPlatform.Opened.clear();
        EXPECT_TRUE(FForm->HandleDownloableFiles(url));
        ASSERT_EQ(FPlatform.Dialogs.size(), 1u);
        EXPECT_EQ(FPlatform.Dialogs[0].first, u"mp3");
        EXPECT_EQ(FPlatform.Dialogs[0].second, u"MP3|*.mp3");
        EXPECT_EQ(TTempDir::Read(target), (std::vector<std::uint8_t>{'M', 'P', '3', 'D', 'A', 'T', 'A'}));
        EXPECT_EQ(FPlatform.Opened, std::vector<TString>{target});
    }
    // A percent-encoded link reaches the entry with the space in its name.
    FPlatform.Opened.clear();
    EXPECT_TRUE(FForm->HandleDownloableFiles(u"vtp://preview/my%20song.mp3"));
    EXPECT_EQ(TTempDir::Read(target), (std::vector<std::uint8_t>{'S', 'P', 'A', 'C', 'E', 'D'}));
}

// A cancelled dialog still counts as handled, but nothing is written or opened.
TEST_F(MainFormDownloads, CancelledDialogWritesNothing) {
    const TString target = FFixture.Dir().Path(u"never.mp3");
    FPlatform.DialogAnswer.reset();
    EXPECT_TRUE(FForm->HandleDownloableFiles(u"vtp://preview/song.mp3"));
    EXPECT_EQ(FPlatform.Dialogs.size(), 1u);
    EXPECT_FALSE(os::FileExists(target));
    EXPECT_TRUE(FPlatform.Opened.empty());
}

// A run-type entry is first copied into the temporary folder and opened, and the copy is
// registered for deletion. Then the program with the same relative path beside the executable is
// opened, with the leading root folder dropped from that path. EndRegistry deletes the copy.
TEST_F(MainFormDownloads, RunTypeStartsATemporaryCopyAndTheProgramBesideTheExecutable) {
    const TString beside = FFixture.Dir().Root() + os::PathDelim + u"tools";
    os::CreateDir(beside);
    TTempDir::Write(beside + os::PathDelim + u"setup.exe", {'L', 'O', 'C', 'A', 'L'});

    EXPECT_TRUE(FForm->HandleDownloableFiles(u"vtp://preview/tools/setup.exe"));
    ASSERT_EQ(FPlatform.Opened.size(), 2u);
    const TString copy = FPlatform.Opened[0];
    const TString temp = TSysUtils::GetTemporalDir();
    EXPECT_EQ(copy.substr(0, temp.size()), temp);
    // The copy's name is 10 characters plus ".exe", directly inside the temporary folder.
    EXPECT_EQ(copy.size(), temp.size() + 10 + 4);
    EXPECT_EQ(copy.substr(copy.size() - 4), u".exe");
    EXPECT_EQ(TTempDir::Read(copy), (std::vector<std::uint8_t>{'E', 'X', 'E', 'D', 'A', 'T', 'A'}));
    EXPECT_EQ(FFixture.Registry()->Files().back(), copy) << "registered for deletion at exit";
    EXPECT_EQ(FPlatform.Opened[1], beside + os::PathDelim + u"setup.exe");

    // Only the leading root folder is dropped: "previews" keeps its name.
    FPlatform.Opened.clear();
    const TString nested = FFixture.Dir().Root() + os::PathDelim + u"previews";
    os::CreateDir(nested);
    TTempDir::Write(nested + os::PathDelim + u"x.exe", {'N'});
    EXPECT_TRUE(FForm->HandleDownloableFiles(u"vtp://preview/previews/x.exe"));
    ASSERT_EQ(FPlatform.Opened.size(), 2u);
    EXPECT_EQ(FPlatform.Opened[1], nested + os::PathDelim + u"x.exe");

    FFixture.EndRegistry();
    EXPECT_FALSE(os::FileExists(copy));
}

// Lists that are empty or hold only spaces handle no extension at all, so both URLs are refused
// without a dialog.
TEST_F(MainFormDownloads, EmptySettingsHandleNothing) {
    Open({{"preview/song.mp3", "MP3DATA"}}, "[Vantorel]\nRootDirName=preview\nExtractFileExts=\nExecuteFileExts=  \n");
    EXPECT_FALSE(FForm->HandleDownloableFiles(u"vtp://preview/song.mp3"));
    EXPECT_FALSE(FForm->HandleDownloableFiles(u"vtp://preview/x.exe"));
    EXPECT_TRUE(FPlatform.Dialogs.empty());
}
