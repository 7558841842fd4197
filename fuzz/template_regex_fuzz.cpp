// Differential fuzz target: the PCRE2 template-marker matcher and the built-in
// one must agree on every input, for all matches and for a first match from
// every start offset. Not part of the CMake build; from the source tree:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DVT_HAVE_PCRE2=1 -Isrc \
//     fuzz/template_regex_fuzz.cpp src/core/content/TemplateRegex.cpp src/core/text/Types.cpp \
//     -lpcre2-8 -o /tmp/template_regex_fuzz
//   /tmp/template_regex_fuzz -max_total_time=60 /tmp/template-corpus fuzz/corpus/template
//
// Each input is compared as it is (when it is not valid UTF-8 both must find
// nothing) and after repair to valid UTF-8 (invalid sequences become U+FFFD),
// so that arbitrary bytes always exercise the matching itself.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/content/TemplateRegex.h"
#include "core/text/Types.h"

namespace {

const vt::TTemplateRegex& Pcre() {
    static const std::unique_ptr<vt::TTemplateRegex> regex = vt::TTemplateRegex::CreatePcre2();
    return *regex;
}

const vt::TTemplateRegex& BuiltIn() {
    static const std::unique_ptr<vt::TTemplateRegex> regex = vt::TTemplateRegex::CreateBuiltIn();
    return *regex;
}

[[noreturn]] void Disagree(const char* what, std::size_t offset) {
    std::fprintf(stderr, "matchers disagree: %s (offset %zu)\n", what, offset);
    std::abort();
}

void Compare(std::string_view subject) {
    const std::size_t size = subject.size();
    if (Pcre().MatchAll(subject) != BuiltIn().MatchAll(subject)) Disagree("all matches", 0);

    for (std::size_t offset = 0; offset <= size; ++offset) {
        vt::TTemplateMatch a, b;
        const bool foundA = Pcre().Match(subject, offset, a);
        const bool foundB = BuiltIn().Match(subject, offset, b);
        if (foundA != foundB || (foundA && !(a == b))) Disagree("first match", offset);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Compare(input);
    if (!vt::IsValidUtf8(input)) Compare(vt::Utf16ToUtf8(vt::Utf8ToUtf16(input)));
    return 0;
}
