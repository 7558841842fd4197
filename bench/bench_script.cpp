// Script bridge benchmark: calls per second of ExecuteFunction for
// appFileExists, appReadFile of a 100 KB packaged file and appReadReg, each
// next to the host operation called directly in the same run, so the ratio
// shows what dispatch adds (and, later, what the browser bridge adds on top).
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchUtil.h"
#include "PackageFixture.h"
#include "core/host/MainForm.h"
#include "core/script/BrowserJs.h"
#include "os/Registry.h"

using namespace vt;
using namespace vt::bench;

namespace {

class TNoBrowser : public IScriptBrowser {
public:
    void Find() override {}
    void Preview() override {}
};

}  // namespace

int main() {
    test::TPackageFixture fixture;
    os::SetRegistryStoreFile(fixture.Dir().Path(u"registry.sqlite3"));
    std::string text;
    while (text.size() < 100 * 1024) text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    TSilentPlatform platform;
    TMainForm form(fixture.Open({{"app/data/text.txt", text}, {"vt-config", "[Vantorel]\nRootDirName=app\n"}}), platform);
    form.ReadConfiguration();
    const TString existing = fixture.Dir().Path(u"exists.txt");
    test::TTempDir::Write(existing, {'x'});
    form.WriteRegistry(u"Software\\VantorelBench", u"Value", u"42");

    TNoBrowser browser;
    struct TCase {
        const char* Name;
        const char16_t* Function;
        std::vector<TScriptValue> Args;
        std::function<void()> Direct;
    } cases[] = {
        {"appFileExists", u"appFileExists", {TScriptValue::FromText(existing)}, [&] { form.DoFileExists(existing); }},
        {"appReadFile 100 KB", u"appReadFile", {TScriptValue::FromText(u"data/text.txt")},
         [&] { form.ReadFile(u"data/text.txt"); }},
        {"appReadReg", u"appReadReg", {TScriptValue::FromText(u"Software\\VantorelBench"), TScriptValue::FromText(u"Value")},
         [&] { form.ReadRegistry(u"Software\\VantorelBench", u"Value"); }},
    };
    std::printf("%-20s %14s %14s %8s\n", "function", "script calls/s", "direct/s", "cost");
    for (auto& c : cases) {
        const std::int32_t id = TBrowserJs::FunctionIDByName(c.Function);
        const double scripted = Rate([&] {
            TScriptValue result;
            TBrowserJs::ExecuteFunction(browser, id, c.Args, &result);
        });
        const double direct = Rate(c.Direct);
        std::printf("%-20s %14.0f %14.0f %7.2fx\n", c.Name, scripted, direct, direct / scripted);
    }
    form.RemoveRegistry(u"Software\\VantorelBench", u"Value");
    return 0;
}
