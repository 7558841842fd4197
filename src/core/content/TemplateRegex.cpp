/*
 * Finds markers of the form "<!--template:NAME-->" in UTF-8 text and reports each one's bytes and
 * its name's bytes as offsets. The word "template" is matched ignoring ASCII case, and a name may
 * not run across a line break. Match and MatchAll reject text that is not valid UTF-8, then call
 * DoMatch on one of two engines: a hand-written scanner, or a compiled PCRE2 pattern when the
 * build has PCRE2. Create picks PCRE2 when it is present and the scanner otherwise.
 */
#include "core/content/TemplateRegex.h"

#include "core/text/Types.h"

#ifdef VT_HAVE_PCRE2
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace vt {

namespace {

constexpr std::string_view MarkerOpen = "<!--";
constexpr std::string_view MarkerWord = "template";
// 4 bytes of MarkerOpen, 8 of MarkerWord and 1 for the colon.
constexpr std::size_t PrefixLength = 13;  // "<!--template:"
constexpr std::string_view MarkerClose = "-->";

bool IsContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the character whose lead byte is b (the text is valid UTF-8).
std::size_t CharLength(unsigned char b) {
    // Lead bytes 0xC0 to 0xDF start two-byte sequences, 0xE0 to 0xEF three, and 0xF0 and up four;
    // for example, 0xE2 gives 3. A continuation byte must never reach this function.
    if (b < 0x80) return 1;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    return 4;
}

// Any-newline line breaks: LF, VT, FF, CR, U+0085, U+2028, U+2029.
bool IsNewlineAt(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // 0x0A to 0x0D are LF, VT, FF and CR.
    if (b >= 0x0A && b <= 0x0D) return true;
    // U+0085 is C2 85 in UTF-8.
    if (b == 0xC2) return i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85;
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (b == 0xE2) {
        return i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
    }
    return false;
}

bool HasPrefixAt(std::string_view s, std::size_t p) {
    // The short-tail test comes first so that the fixed-offset reads below stay inside s; p never
    // exceeds s.size() here.
    if (s.size() - p < PrefixLength || s.compare(p, MarkerOpen.size(), MarkerOpen) != 0) return false;
    for (std::size_t k = 0; k < MarkerWord.size(); ++k) {
        // Setting bit 0x20 lowers A to Z and maps no other byte onto a-z.
        if ((static_cast<unsigned char>(s[p + MarkerOpen.size() + k]) | 0x20) != MarkerWord[k]) return false;
    }
    return s[p + PrefixLength - 1] == ':';
}

class TBuiltInTemplateRegex final : public TTemplateRegex {
protected:
    bool DoMatch(std::string_view s, std::size_t startOffset, TTemplateMatch& match) const override {
        std::size_t p = startOffset;
        while ((p = s.find('<', p)) != std::string_view::npos) {
            if (!HasPrefixAt(s, p)) {
                ++p;
                continue;
            }
            const std::size_t nameStart = p + PrefixLength;
            std::size_t stop = nameStart;  // where the name could not go on
            // The name needs at least one character, and that first character is taken before any
            // "-->" is looked for. So "<!--template:--->" matches with the name "-".
            if (nameStart < s.size() && !IsNewlineAt(s, nameStart)) {
                std::size_t i = nameStart + CharLength(static_cast<unsigned char>(s[nameStart]));
                for (;;) {
                    // With i equal to s.size(), compare finds no "-->" and the next test breaks
                    // out, so the scan never reads past the end.
                    if (s.compare(i, MarkerClose.size(), MarkerClose) == 0) {
                        match = {p, i + MarkerClose.size(), nameStart, i};
                        return true;
                    }
                    if (i >= s.size() || IsNewlineAt(s, i)) break;
                    i += CharLength(static_cast<unsigned char>(s[i]));
                }
                stop = i;
            }
            // A marker starting between p and stop would need a "-->" in the
            // same stretch of the line, and there is none: go on from stop.
            p = stop;
        }
        return false;
    }
};

#ifdef VT_HAVE_PCRE2

TString Pcre2ErrorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return u"PCRE2 error";
    return Utf8ToUtf16(reinterpret_cast<const char*>(buffer));
}

class TPcre2TemplateRegex final : public TTemplateRegex {
public:
    TPcre2TemplateRegex() {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        if (context == nullptr) throw Exception(u"Out of memory");
        // Any-newline mode gives the pattern the same set of line breaks that IsNewlineAt accepts.
        pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE errorOffset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), PCRE2_CASELESS | PCRE2_UTF,
                              &error, &errorOffset, context);
        // The context is freed whether or not the compile succeeded.
        pcre2_compile_context_free(context);
        if (FCode == nullptr) throw Exception(Pcre2ErrorText(error));
    }
    ~TPcre2TemplateRegex() override { pcre2_code_free(FCode); }
    TPcre2TemplateRegex(const TPcre2TemplateRegex&) = delete;
    TPcre2TemplateRegex& operator=(const TPcre2TemplateRegex&) = delete;

protected:
    bool DoMatch(std::string_view s, std::size_t startOffset, TTemplateMatch& match) const override {
        // Frees the match data on every exit, including the throws below.
        struct TMatchData {
            pcre2_match_data* Data;
            ~TMatchData() { pcre2_match_data_free(Data); }
        } data{pcre2_match_data_create_from_pattern(FCode, nullptr)};
        if (data.Data == nullptr) throw Exception(u"Out of memory");
        // The subject was checked as a whole by the caller.
        const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), startOffset,
                                   PCRE2_NO_UTF_CHECK, data.Data, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) throw Exception(Pcre2ErrorText(rc));
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.Data);
        // Pairs 0 and 1 give the whole marker, and pairs 2 and 3 give the first capture group,
        // which is the name. This is the same layout the built-in scanner fills.
        match = {ovector[0], ovector[1], ovector[2], ovector[3]};
        return true;
    }

private:
    pcre2_code* FCode = nullptr;
};

#endif

}  // namespace

bool TTemplateRegex::Match(std::string_view subject, std::size_t startOffset, TTemplateMatch& match) const {
    // An offset equal to the size is allowed and simply finds nothing.
    if (startOffset > subject.size() || !IsValidUtf8(subject)) return false;
    // An offset inside a multi-byte character is refused, because DoMatch expects a character
    // boundary and PCRE2 gets no check of its own here.
    if (startOffset < subject.size() && IsContinuationByte(static_cast<unsigned char>(subject[startOffset]))) {
        return false;
    }
    return DoMatch(subject, startOffset, match);
}

std::vector<TTemplateMatch> TTemplateRegex::MatchAll(std::string_view subject) const {
    std::vector<TTemplateMatch> matches;
    if (!IsValidUtf8(subject)) return matches;
    TTemplateMatch match;
    std::size_t offset = 0;
    while (DoMatch(subject, offset, match)) {
        matches.push_back(match);
        // Each search resumes after the previous marker, so the matches do not overlap.
        offset = match.MarkerEnd;
    }
    return matches;
}

std::unique_ptr<TTemplateRegex> TTemplateRegex::Create() {
#ifdef VT_HAVE_PCRE2
    return CreatePcre2();
#else
    return CreateBuiltIn();
#endif
}

std::unique_ptr<TTemplateRegex> TTemplateRegex::CreateBuiltIn() { return std::make_unique<TBuiltInTemplateRegex>(); }

#ifdef VT_HAVE_PCRE2
std::unique_ptr<TTemplateRegex> TTemplateRegex::CreatePcre2() { return std::make_unique<TPcre2TemplateRegex>(); }
#endif

}  // namespace vt
