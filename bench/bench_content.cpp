// Content benchmark: requests per second of ServeRequest for a small page, a
// 1 MB script and a page with 20 template markers, each next to the raw
// extraction of the same entry in the same run, so the ratio shows what
// request resolution and template expansion add.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "BenchUtil.h"
#include "PackageFixture.h"
#include "core/host/MainForm.h"

using namespace vt;
using namespace vt::bench;

int main() {
    std::mt19937 rng(5);
    std::string script;
    while (script.size() < 1024 * 1024) script += "function f" + std::to_string(rng() % 1000) + "(a, b) { return a * b + " + std::to_string(rng() % 100) + "; }\n";
    std::string small = "<!doctype html><html><body>" + std::string(2000, 'x') + "</body></html>";
    std::string templated = "<!doctype html><html><body>";
    std::vector<test::TPackageEntry> entries;
    for (int i = 0; i < 20; ++i) {
        templated += "<div><!--template:parts/p" + std::to_string(i) + ".html--></div>\n" + std::string(300, 'y');
        entries.push_back({"app/parts/p" + std::to_string(i) + ".html", "<p>fragment " + std::to_string(i) + std::string(200, 'z') + "</p>"});
    }
    templated += "</body></html>";
    entries.push_back({"app/small.html", small});
    entries.push_back({"app/big.js", script});
    entries.push_back({"app/templated.html", templated});
    entries.push_back({"vt-config", "[Vantorel]\nRootDirName=app\n"});

    test::TPackageFixture fixture;
    TSilentPlatform platform;
    TExeHtmlSite& site = fixture.Open(entries);
    TMainForm form(site, platform);
    form.ReadConfiguration();
    TInternetProtocol sender;

    struct TCase {
        const char* Name;
        TString Request;
        TString Entry;
    } cases[] = {
        {"small page", u"//app/small.html", u"app/small.html"},
        {"1 MB script", u"//app/big.js", u"app/big.js"},
        {"20 templates", u"//app/templated.html", u"app/templated.html"},
    };
    std::printf("%-14s %14s %14s %8s\n", "entry", "served/s", "extracted/s", "cost");
    for (const auto& c : cases) {
        const double served = Rate([&] {
            std::unique_ptr<TStream> stream;
            form.ServeRequest(sender, c.Request, stream);
        });
        const double raw = Rate([&] {
            TMemoryStream out;
            site.ZipFile().ExtractToStream(c.Entry, out);
        });
        std::printf("%-14s %14.0f %14.0f %7.2fx\n", c.Name, served, raw, raw / served);
    }
    return 0;
}
