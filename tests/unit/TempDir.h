// A fresh folder below the temporary folder, removed with its contents when
// the test ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/services/SysUtils.h"
#include "core/text/StrUtils.h"
#include "core/text/Types.h"
#include "os/File.h"

namespace vt::test {

// Each instance makes a folder named "vt-test-" plus ten random letters. Copying is deleted so
// that only one object ever removes that folder.
class TTempDir {
public:
    TTempDir() {
        FRoot = TSysUtils::GetTemporalDir() + u"vt-test-" + TStrUtils::RandomString(10);
        std::filesystem::create_directories(ToPath(FRoot));
    }
    ~TTempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(ToPath(FRoot), ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const TString& Root() const { return FRoot; }
    // Root has no trailing delimiter, so one delimiter is added when joining it with a name.
    TString Path(const TString& name) const { return FRoot + os::PathDelim + name; }

    // On Windows each UTF-16 code unit is widened into a wide path; elsewhere the text is
    // converted to UTF-8.
    static std::filesystem::path ToPath(const TString& s) {
#ifdef _WIN32
        return std::filesystem::path(std::wstring(s.begin(), s.end()));
#else
        return std::filesystem::path(Utf16ToUtf8(s));
#endif
    }
    static void Write(const TString& path, const std::vector<std::uint8_t>& bytes) {
        // trunc replaces any existing content, so rewriting a path never leaves old trailing
        // bytes.
        std::ofstream f(ToPath(path), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> Read(const TString& path) {
        std::ifstream f(ToPath(path), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    TString FRoot;
};

}  // namespace vt::test
