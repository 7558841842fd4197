// The main window as the host of page scripts: script calls dispatched by the
// bridge reach the real host operations over a real package.
#include <gtest/gtest.h>

#include "PackageFixture.h"
#include "core/host/MainForm.h"
#include "core/script/BrowserJs.h"
#include "os/File.h"

using namespace vt;
using namespace vt::test;

namespace {

// Records what the form asks of the platform: each zoom level sent and each close request. Dialogs
// and shell opens report failure. The zoom range it reports, 10 to 1000 percent, is the range the
// zoom test expects levels to be clamped to.
class TZoomPlatform : public IMainFormPlatform {
public:
    // Each percent passed to ApplyZoom, in call order, so the zoom test can check both the clamped
    // value and that an unchanged level sends nothing.
    std::vector<std::int32_t> Applied;
    int CloseRequests = 0;
    void ShowMessage(const TString&) override {}
    bool ExecuteSaveDialog(const TString&, const TString&, TString&) override { return false; }
    bool ShellOpen(const TString&) override { return false; }
    bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) override {
        minPercent = 10;
        maxPercent = 1000;
        return true;
    }
    void ApplyZoom(std::int32_t percent) override { Applied.push_back(percent); }
    void CloseWindow() override { ++CloseRequests; }
};

// Browser whose Find and Preview do nothing; Call hands it to the bridge, because ExecuteFunction
// needs a browser to dispatch with.
class TNoBrowser : public IScriptBrowser {
public:
    void Find() override {}
    void Preview() override {}
};

class MainFormHost : public ::testing::Test {
protected:
    TPackageFixture FFixture;
    TZoomPlatform FPlatform;
    TNoBrowser FBrowser;
    std::unique_ptr<TMainForm> FForm;

    // The package holds a UTF-8 text file and a vt-config naming "app" as the root folder and
    // "Host Test" as the title. ReadConfiguration runs before any test, so Caption and the
    // "/data/..." lookups see that configuration.
    void SetUp() override {
        FForm = std::make_unique<TMainForm>(
            FFixture.Open({{"app/data/hello.txt", "Hello \xE2\x82\xAC"},
                           {"vt-config", "[Vantorel]\nRootDirName=app\nAppTitle=Host Test\n"}}),
            FPlatform);
        FForm->ReadConfiguration();
        FForm->SetExeDir(FFixture.Dir().Root() + os::PathDelim);
    }

    // Resolves the script function's id from its name and dispatches it through the bridge.
    // Whatever the host operation throws passes straight through to the caller, and the error test
    // relies on that.
    TScriptValue Call(const char16_t* name, std::vector<TScriptValue> args) {
        TScriptValue result;
        TBrowserJs::ExecuteFunction(FBrowser, TBrowserJs::FunctionIDByName(name), args, &result);
        return result;
    }
};

}  // namespace

// HostForm points at the form from construction until destruction, when it goes back to nullptr.
// Close reaches the platform's CloseWindow exactly once.
TEST_F(MainFormHost, IsTheProcessHostWhileItLives) {
    EXPECT_EQ(HostForm, FForm.get());
    EXPECT_TRUE(HostForm->IsRuntime());
    EXPECT_EQ(HostForm->Caption(), u"Host Test");
    HostForm->Close();
    EXPECT_EQ(FPlatform.CloseRequests, 1);
    FForm.reset();
    EXPECT_EQ(HostForm, nullptr);
}

// The asked level is stored as is and read back as text, while the platform gets it clamped. 5000
// is sent as 1000, a repeated 5000 sends nothing, and 1 is sent as 10.
TEST_F(MainFormHost, ZoomKeepsTheAskedLevelAndSendsTheClampedOne) {
    EXPECT_EQ(Call(u"appGetZoomLevel", {}), TScriptValue::FromText(u"100"));
    Call(u"appSetZoomLevel", {TScriptValue::FromNumber(5000)});
    EXPECT_EQ(FPlatform.Applied, std::vector<std::int32_t>{1000});
    EXPECT_EQ(Call(u"appGetZoomLevel", {}), TScriptValue::FromText(u"5000"));
    Call(u"appSetZoomLevel", {TScriptValue::FromNumber(5000)});
    EXPECT_EQ(FPlatform.Applied.size(), 1u) << "an unchanged level sends nothing";
    Call(u"appSetZoomLevel", {TScriptValue::FromNumber(1)});
    EXPECT_EQ(FPlatform.Applied, (std::vector<std::int32_t>{1000, 10}));
}

// "/data/hello.txt" is looked up in the package under the "app" root, and its UTF-8 bytes come
// back as U+20AC. The written text gets a BOM and CRLF after every line, and reading it from disk
// returns the BOM as U+FEFF instead of removing it.
TEST_F(MainFormHost, ScriptCallsReachFilesAndThePackage) {
    EXPECT_EQ(Call(u"appReadFile", {TScriptValue::FromText(u"/data/hello.txt")}), TScriptValue::FromText(u"Hello \u20AC"));
    EXPECT_EQ(Call(u"appFileExists", {TScriptValue::FromText(u"data/hello.txt")}), TScriptValue::FromNumber(0))
        << "existence is a disk question: the package does not count";

    const TString path = FFixture.Dir().Path(u"note.txt");
    EXPECT_TRUE(Call(u"appWriteFile", {TScriptValue::FromText(path), TScriptValue::FromText(u"a\nb")}).IsUndefined());
    EXPECT_EQ(TTempDir::Read(path), (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF, 'a', '\r', '\n', 'b', '\r', '\n'}));
    EXPECT_EQ(Call(u"appFileExists", {TScriptValue::FromText(path)}), TScriptValue::FromNumber(1));
    EXPECT_EQ(Call(u"appReadFile", {TScriptValue::FromText(path)}), TScriptValue::FromText(u"\uFEFFa\r\nb\r\n"));
    EXPECT_EQ(Call(u"appRemoveFile", {TScriptValue::FromText(path)}), TScriptValue::FromNumber(1));
    EXPECT_FALSE(os::FileExists(path));
}

// The write fails because the folder does not exist; the Exception reaches the script caller with
// a message that names the file.
TEST_F(MainFormHost, HostErrorsReachTheCallerWithTheirMessage) {
    const TString inMissingFolder = FFixture.Dir().Path(u"no-such-folder") + os::PathDelim + u"x.txt";
    try {
        Call(u"appWriteFile", {TScriptValue::FromText(inMissingFolder), TScriptValue::FromText(u"x")});
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"x.txt"), TString::npos) << Utf16ToUtf8(e.Message());
    }
}
