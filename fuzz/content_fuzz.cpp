// Fuzz target for the content path: arbitrary request texts resolved against
// a small package, and arbitrary pages run through the template expander.
//
// Build and run (from the repository root, after a native CMake build in build/linux):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DVT_HAVE_PCRE2=1 \
//     -Isrc -Ibuild/linux/generated -Itests/unit fuzz/content_fuzz.cpp \
//     $(find src/core -name '*.cpp') src/os/posix/*.cpp \
//     $(pkg-config --cflags --libs libpcre2-8 gio-2.0 gstreamer-1.0 gstreamer-app-1.0 sqlite3) -lz \
//     -o /tmp/content_fuzz
//   mkdir -p /tmp/content-corpus && /tmp/content_fuzz -max_total_time=60 -artifact_prefix=/tmp/ \
//     /tmp/content-corpus fuzz/corpus/content   # new inputs go to /tmp, not the seeds
#include <cstddef>
#include <cstdint>
#include <memory>

#include "PackageFixture.h"
#include "core/host/MainForm.h"

namespace {

class TSilentPlatform : public vt::IMainFormPlatform {
public:
    void ShowMessage(const vt::TString&) override {}
    bool ExecuteSaveDialog(const vt::TString&, const vt::TString&, vt::TString&) override { return false; }
    bool ShellOpen(const vt::TString&) override { return false; }
};

struct TState {
    vt::test::TPackageFixture Fixture;
    TSilentPlatform Platform;
    std::unique_ptr<vt::TMainForm> Form;
    TState() {
        Form = std::make_unique<vt::TMainForm>(
            Fixture.Open({{"app/index.html", "<!--template:parts/a.html-->"},
                          {"app/parts/a.html", "A<!--template:parts/b.html-->"},
                          {"app/parts/b.html", "B<!--template:parts/a.html--><!--template:parts/a.html-->"},
                          {"app/x y.txt", "space"},
                          {"vt-config", "[Vantorel]\nRootDirName=app\n"}}),
            Platform);
        Form->ReadConfiguration();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TState state;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The bytes as a request text (Latin-1, as a URL's code units could be).
    vt::TInternetProtocol sender;
    std::unique_ptr<vt::TStream> stream;
    state.Form->ServeRequest(sender, vt::Latin1ToUtf16(bytes), stream);

    // The bytes as a page.
    vt::TMemoryStream page;
    if (!bytes.empty()) page.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    state.Form->ExpandTemplates(page);
    if (page.Size() > static_cast<std::int64_t>(vt::TMainForm::MaxExpandedPageLength) * 4) __builtin_trap();
    return 0;
}
