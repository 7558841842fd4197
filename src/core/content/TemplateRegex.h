// The page-template marker finder: the regular expression
// "<!--template:(.+?)-->" compiled caseless, UTF-8 and any-newline, run over
// UTF-8 text. Two matchers with the same results: PCRE2 where the build has
// it, and a built-in one everywhere (the only one in the Windows build).
//
// Semantics the two share:
// - "template" matches in any letter case (no other character folds onto one
//   of its letters, so this is plain ASCII caseless matching).
// - The name (group 1) is one or more characters, none of them a line break,
//   ending at the first "-->" after its first character. Line breaks are CR,
//   LF, VT, FF, U+0085, U+2028 and U+2029.
// - A match attempt that fails at one position is retried one character
//   further on.
// - The subject must be valid UTF-8 (no overlong forms, surrogates or code
//   points above U+10FFFF); a subject that is not has no markers at all. The
//   system's subjects are made by UTF-16 to UTF-8 conversion, which never
//   produces invalid UTF-8. A start offset past the end or inside a character
//   finds nothing either.
// All offsets are byte offsets into the subject.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace vt {

struct TTemplateMatch {
    // Group 0: the whole marker, [MarkerStart, MarkerEnd).
    std::size_t MarkerStart = 0;
    std::size_t MarkerEnd = 0;
    // Group 1: the name, [NameStart, NameEnd).
    std::size_t NameStart = 0;
    std::size_t NameEnd = 0;

    std::string_view Marker(std::string_view subject) const {
        return subject.substr(MarkerStart, MarkerEnd - MarkerStart);
    }
    std::string_view Name(std::string_view subject) const { return subject.substr(NameStart, NameEnd - NameStart); }

    friend bool operator==(const TTemplateMatch&, const TTemplateMatch&) = default;
};

class TTemplateRegex {
public:
    static constexpr std::string_view Pattern = "<!--template:(.+?)-->";

    virtual ~TTemplateRegex() = default;

    // The first marker that starts at or after startOffset.
    bool Match(std::string_view subject, std::size_t startOffset, TTemplateMatch& match) const;
    // Every marker in order: each search starts where the previous match ended.
    std::vector<TTemplateMatch> MatchAll(std::string_view subject) const;

    // PCRE2 where the build has it, else the built-in matcher.
    static std::unique_ptr<TTemplateRegex> Create();
    static std::unique_ptr<TTemplateRegex> CreateBuiltIn();
#ifdef VT_HAVE_PCRE2
    // Raises Exception when PCRE2 cannot compile the pattern.
    static std::unique_ptr<TTemplateRegex> CreatePcre2();
#endif

protected:
    // subject is valid UTF-8 and startOffset a character boundary within it.
    virtual bool DoMatch(std::string_view subject, std::size_t startOffset, TTemplateMatch& match) const = 0;
};

}  // namespace vt
