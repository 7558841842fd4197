// libFuzzer target for the configuration store: arbitrary bytes are decoded,
// parsed and read the way the configuration entry is at start-up.
//
// Build and run from the repository root (Linux, clang):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I src \
//     fuzz/ini_fuzz.cpp src/core/package/IniFile.cpp src/core/text/StrUtils.cpp \
//     src/core/text/Types.cpp src/os/posix/System.cpp -o /tmp/inifuzz
//   mkdir -p /tmp/ini-corpus && /tmp/inifuzz -max_total_time=60 /tmp/ini-corpus fuzz/corpus/ini
// (new inputs go to the first folder; the seeds in fuzz/corpus/ini stay as they are)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/package/IniFile.h"
#include "core/text/StrUtils.h"
#include "os/System.h"

using namespace vt;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes bytes(data, data + size);

    // Text without a mark goes through the 8-bit code page, which must give
    // back every byte it was handed.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    Check(os::Utf16ToAnsi(os::AnsiToUtf16(raw)) == raw);

    const TArrayStrings lines = DecodeTextLines(bytes);
    for (const TString& line : lines) Check(line.find_first_of(u"\r\n", 0, 3) == TString::npos);

    TMemIniFile ini;
    ini.SetStrings(lines);
    for (const TString& section : ini.SectionNames()) {
        for (const auto& [name, value] : ini.SectionValues(section)) {
            // The last occurrence of a key in the last occurrence of its
            // section wins; values are kept trimmed.
            const TString read = ini.ReadString(section, UpperCaseText(name), u"\x1F<absent>");
            Check(read != u"\x1F<absent>");
            Check(read.empty() || (read.front() > u' ' && read.back() > u' '));
            std::int32_t number = 0;
            const bool isNumber = TryStrToInt(read, number);
            Check(ini.ReadInteger(section, name, 12345) == (isNumber ? number : 12345));
            Check(ini.ReadBool(section, name, false) == (isNumber && number != 0));
        }
    }
    ini.ReadString(u"Vantorel", u"AppTitle", u"");
    ini.ReadInteger(u"Vantorel", u"AppWindowWidth", 800);
    ini.ReadBool(u"Vantorel", u"UseTrayIcon", false);
    return 0;
}
