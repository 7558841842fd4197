// The window rules without a toolkit: browser windows (creation options, the
// navigation check, closing) and the main window's Escape key, notification
// icon and closing order, over recording fakes.
#include <gtest/gtest.h>

#include <functional>

#include "PackageFixture.h"
#include "core/host/BrowserForm.h"
#include "core/host/MainForm.h"

using namespace vt;
using namespace vt::test;

namespace {

// Records every platform call as a string in Calls, in order, with sizes and positions written
// with their values. It also keeps the last options applied, so a test can check both what was set
// and that it came first.
class TRecordingBrowser : public IBrowserFormPlatform {
public:
    std::vector<std::string> Calls;
    TBrowserOptions Applied;
    void ApplyOptions(const TBrowserOptions& options) override {
        Applied = options;
        Calls.push_back("options");
    }
    void Navigate(const TString&) override { Calls.push_back("navigate"); }
    void FreeBrowser() override { Calls.push_back("free"); }
    void HideWindow() override { Calls.push_back("hide"); }
    void SetLeft(std::int32_t v) override { Calls.push_back("left " + std::to_string(v)); }
    void SetTop(std::int32_t v) override { Calls.push_back("top " + std::to_string(v)); }
    void SetWidth(std::int32_t v) override { Calls.push_back("width " + std::to_string(v)); }
    void SetHeight(std::int32_t v) override { Calls.push_back("height " + std::to_string(v)); }
    void SetResizable(bool v) override { Calls.push_back(v ? "sizeable" : "dialog"); }
};

// Records the main window's platform calls in order. ExecuteSaveDialog records nothing: it reports
// a cancelled dialog while Saved is empty, and otherwise hands back Saved's first entry.
class TRecordingMain : public IMainFormPlatform {
public:
    std::vector<std::string> Calls;
    std::vector<TString> Saved;
    void ShowMessage(const TString&) override { Calls.push_back("message"); }
    bool ExecuteSaveDialog(const TString&, const TString&, TString& fileName) override {
        if (Saved.empty()) return false;
        fileName = Saved.front();
        return true;
    }
    bool ShellOpen(const TString&) override {
        Calls.push_back("open");
        return true;
    }
    void CloseWindow() override { Calls.push_back("close"); }
    // Runs inside FreeBrowserWindow after the call is recorded, so a test can look at the form at
    // the moment its browser is freed.
    std::function<void()> OnFreeBrowser;
    void FreeBrowserWindow() override {
        Calls.push_back("free browser");
        if (OnFreeBrowser) OnFreeBrowser();
    }
    void SetWindowHidden(bool hidden) override { Calls.push_back(hidden ? "hide" : "show"); }
};

// The members are destroyed in reverse order, so FForm goes before FMain and FFixture, which it
// was built from.
class BrowserFormRules : public ::testing::Test {
protected:
    TPackageFixture FFixture;
    TRecordingMain FMain;
    std::unique_ptr<TMainForm> FForm;

    // Each call builds a package with an index page, a fake archive at app/files/pack.zip and a
    // vt-config whose [Vantorel] section sets RootDirName=app followed by the test's own lines.
    // The main form reads that configuration at once.
    void Open(const std::string& config) {
        FForm = std::make_unique<TMainForm>(
            FFixture.Open({{"app/index.html", "<p>hi</p>"}, {"app/files/pack.zip", "PK-not-really"},
                           {"vt-config", "[Vantorel]\nRootDirName=app\n" + config}}),
            FMain);
        FForm->ReadConfiguration();
        FMain.Calls.clear();  // a form replaced here has closed
    }
};

}  // namespace

// AppTitle gives the caption. HideJsErrors=0 turns on asking on script errors, AllowCopyText=1
// turns on text selection, and both stay off when not set.
TEST_F(BrowserFormRules, CreationTakesCaptionAndOptionsFromTheHost) {
    struct TCase {
        const char* Config;
        bool Ask;
        bool Select;
    } cases[] = {
        {"AppTitle=Atlas\n", false, false},
        {"AppTitle=Atlas\nHideJsErrors=0\n", true, false},
        {"AppTitle=Atlas\nAllowCopyText=1\n", false, true},
        {"AppTitle=Atlas\nHideJsErrors=0\nAllowCopyText=1\n", true, true},
    };
    for (const TCase& c : cases) {
        Open(c.Config);
        TRecordingBrowser platform;
        // A browser form is built only after Open, so it takes its options from the configuration
        // just read. It applies them in its constructor, before anything navigates.
        TBrowserForm form(TBrowserForm::TKind::PopUp, platform);
        EXPECT_EQ(platform.Applied.Caption, u"Atlas") << c.Config;
        EXPECT_EQ(platform.Applied.AskOnScriptError, c.Ask) << c.Config;
        EXPECT_EQ(platform.Applied.AllowTextSelection, c.Select) << c.Config;
        EXPECT_EQ(platform.Calls, std::vector<std::string>{"options"}) << "options come before any navigation";
    }
}

// With ExtractFileExts=zip, navigation to a .zip inside the package is taken over and returns
// true. Package pages of other types and non-package URLs return false.
TEST_F(BrowserFormRules, NavigationToAConfiguredFileTypeIsCancelled) {
    Open("ExtractFileExts=zip\nExecuteFileExts=\n");
    TRecordingBrowser platform;
    TBrowserForm form(TBrowserForm::TKind::Content, platform);
    EXPECT_FALSE(form.BeforeNavigate(u"vtp://app/index.html"));
    EXPECT_FALSE(form.BeforeNavigate(u"http://127.0.0.1/x.zip")) << "only package URLs are handled";

    // The user cancels the save dialog: still handled, nothing saved.
    EXPECT_TRUE(form.BeforeNavigate(u"vtp://app/files/pack.zip"));
    // Saved is empty, so the save dialog reports a cancel, and no message or open follows it.
    EXPECT_TRUE(FMain.Calls.empty());
}

// A page closing a pop-up marks it as closed by script and hides it. A repeated close makes no
// further platform call.
TEST_F(BrowserFormRules, PageClosingAPopUpHidesItOnceAndLeavesTheBrowserToCloseItself) {
    Open("");
    TRecordingBrowser platform;
    TBrowserForm form(TBrowserForm::TKind::PopUp, platform);
    form.WindowClosing();
    EXPECT_TRUE(form.ClosedByScript());
    EXPECT_TRUE(form.HasBeenClosed());
    EXPECT_EQ(platform.Calls, (std::vector<std::string>{"options", "hide"}));
    form.WindowClosing();
    EXPECT_EQ(platform.Calls.size(), 2u) << "a second window.close() does nothing";
    EXPECT_TRUE(FMain.Calls.empty()) << "a pop-up never closes the main window";
}

// Closing by the user frees the browser before hiding. A page close afterwards is not taken as
// closed by script and calls nothing.
TEST_F(BrowserFormRules, UserClosingAPopUpFreesItsBrowserAndLaterPageCloseDoesNothing) {
    Open("");
    TRecordingBrowser platform;
    TBrowserForm form(TBrowserForm::TKind::PopUp, platform);
    form.FormClose();
    EXPECT_EQ(platform.Calls, (std::vector<std::string>{"options", "free", "hide"}));
    form.WindowClosing();
    EXPECT_FALSE(form.ClosedByScript());
    EXPECT_EQ(platform.Calls.size(), 3u);
}

// A content window passes the page's close to the main window instead of marking itself closed.
TEST_F(BrowserFormRules, ContentPageClosingAsksTheMainWindow) {
    Open("");
    TRecordingBrowser platform;
    TBrowserForm form(TBrowserForm::TKind::Content, platform);
    form.WindowClosing();
    EXPECT_EQ(FMain.Calls, std::vector<std::string>{"close"});
    EXPECT_FALSE(form.HasBeenClosed()) << "the content window stays until the main window closes";
}

// Without AppEscapeClose=1, Escape is not handled. With it, other key codes still return false and
// call nothing, while Escape returns true and closes the main window.
TEST_F(BrowserFormRules, EscapeClosesOnlyWhenConfigured) {
    Open("");
    EXPECT_FALSE(FForm->FormKeyDown(TMainForm::VkEscape));
    Open("AppEscapeClose=1\n");
    EXPECT_FALSE(FForm->FormKeyDown(13));
    EXPECT_TRUE(FMain.Calls.empty());
    EXPECT_TRUE(FForm->FormKeyDown(TMainForm::VkEscape));
    EXPECT_EQ(FMain.Calls, std::vector<std::string>{"close"});
}

// Each tray click flips IsMinimized and hides or shows the window to match, starting from shown.
TEST_F(BrowserFormRules, TrayClicksToggleHiddenAndShown) {
    Open("UseTrayIcon=1\n");
    EXPECT_FALSE(FForm->IsMinimized());
    FForm->TrayIconClick();
    EXPECT_TRUE(FForm->IsMinimized());
    FForm->TrayIconClick();
    EXPECT_FALSE(FForm->IsMinimized());
    EXPECT_EQ(FMain.Calls, (std::vector<std::string>{"hide", "show"}));
}

// CreateSchemeComponent creates both the scheme component and the sound player, and its own calls
// are cleared before closing. The OnFreeBrowser hook takes a snapshot at the moment the browser is
// freed, which pins down the closing order.
TEST_F(BrowserFormRules, ClosingStopsSoundThenFreesBrowserThenTheScheme) {
    Open("");
    FForm->CreateSchemeComponent();
    ASSERT_NE(FForm->VtpProtocol(), nullptr);
    ASSERT_NE(FForm->SoundPlayer(), nullptr);
    FMain.Calls.clear();
    bool soundGone = false, schemeThere = false;
    FMain.OnFreeBrowser = [&] {
        soundGone = FForm->SoundPlayer() == nullptr;
        schemeThere = FForm->VtpProtocol() != nullptr;
    };
    FForm->FormClose();
    EXPECT_EQ(FMain.Calls, std::vector<std::string>{"free browser"});
    EXPECT_TRUE(soundGone) << "the sound stops and its buffer goes before the browser";
    EXPECT_TRUE(schemeThere) << "the scheme component outlives the browser";
    EXPECT_EQ(FForm->VtpProtocol(), nullptr) << "the scheme component goes last";
}
