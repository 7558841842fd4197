// Test tool: copies the archive appended to this very executable to the file
// named by the first argument, printing the progress events, exactly as the
// runtime does at start-up. Without an archive it prints the message the
// runtime would show and exits 0.
#include <cstdio>
#include <string>

#include "core/package/ExeUtils.h"
#include "os/System.h"

using namespace vt;

namespace {

int PrintMessage(const TString& text, const TString& caption, os::TMessageIcon, const TString&) {
    std::printf("message: %s: %s\n", Utf16ToUtf8(caption).c_str(), Utf16ToUtf8(text).c_str());
    return 1;
}

int Run(const TString& target) {
    os::SetMessageBoxHook(&PrintMessage);
    try {
        TExeUtils exeUtils;
        exeUtils.OnProgressMax = [](TExeUtils&, std::int64_t max) { std::printf("max %lld\n", static_cast<long long>(max)); };
        exeUtils.OnProgressPos = [](TExeUtils&, std::int64_t pos) { std::printf("pos %lld\n", static_cast<long long>(pos)); };
        exeUtils.ExtractZipFromExe(target);
    } catch (const EAbortStartup& abort) {
        return abort.ExitCode();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "selfextract: %s\n", e.what());
        return 2;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    return Run(TString(reinterpret_cast<const char16_t*>(argv[1])));
}
#else
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return Run(Utf8ToUtf16(argv[1]));
}
#endif
