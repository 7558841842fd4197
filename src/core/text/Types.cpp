/*
 * Converts between UTF-16 text and UTF-8 or Latin-1 bytes, fills "%s" patterns, and compares ASCII
 * text without regard to case. DecodeUtf8At is the one UTF-8 validator, shared by Utf8ToUtf16 and
 * IsValidUtf8, and AppendUtf8 is the one encoder behind Utf16ToUtf8. Exception stores its message
 * in both forms, converting once at construction so what() just returns the stored text.
 */
#include "core/text/Types.h"

namespace vt {

// FUtf8 is built from FMessage rather than from message, which has already been moved from; this
// relies on FMessage being declared before FUtf8.
Exception::Exception(TString message) : FMessage(std::move(message)), FUtf8(Utf16ToUtf8(FMessage)) {}

namespace {

// Code points below 0x80 take one byte, below 0x800 two, below 0x10000 three, and four otherwise;
// U+00E9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1 when the
// sequence is malformed (overlong, surrogate, out of range, truncated).
long DecodeUtf8At(std::string_view s, std::size_t& i) {
    // The caller must ensure i < s.size(); both callers' loops check this before each call.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        // A stray continuation byte (0x80..0xBF) or a byte from 0xF8 up starts no sequence.
        ++i;
        return -1;
    }
    if (i + len > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // minFor[len] is the smallest code point that needs len bytes, which rejects overlong forms:
    // C0 80 would decode to 0, below 0x80.
    static const char32_t minFor[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minFor[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        // Every failure advances by one byte only, so decoding resumes at the next byte, which may
        // start a valid sequence.
        ++i;
        return -1;
    }
    i += len;
    return static_cast<long>(cp);
}

}  // namespace

TString Utf8ToUtf16(std::string_view utf8, TInvalidUtf8 invalid) {
    TString out;
    // Each input byte yields at most one code unit (four bytes yield two), so the byte count
    // bounds the output length.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        long cp = DecodeUtf8At(utf8, i);
        if (cp < 0) {
            // DecodeUtf8At moved past the one byte that starts no valid sequence.
            if (invalid == TInvalidUtf8::Escape && static_cast<unsigned char>(utf8[i - 1]) >= 0x80) {
                // An invalid byte such as 0xFF becomes 0xDCFF, which Utf16ToUtf8 with Escape turns
                // back into 0xFF.
                out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(utf8[i - 1])));
                continue;
            }
            cp = 0xFFFD;
        }
        if (cp >= 0x10000) {
            // For U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D
            // and the low unit is 0xDC00 + 0x200 = 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(TStringView text, TInvalidUtf8 invalid) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A valid pair is recognised first, so a unit in DC80..DCFF is treated as an escaped byte
        // only when it is not the low half of a pair.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (invalid == TInvalidUtf8::Escape && c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Any other unpaired surrogate becomes U+FFFD, which is encoded as EF BF BD.
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (DecodeUtf8At(bytes, i) < 0) return false;
    }
    return true;
}

TString Latin1ToUtf16(std::string_view bytes) {
    TString out(bytes.size(), u'\0');
    // Bytes are read as unsigned, so 0xE9 becomes 0x00E9 rather than a widened negative value.
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
}

bool Utf16ToLatin1(TStringView text, std::string& out) {
    // On a false return out keeps the full length, with the units before the offending one already
    // converted.
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] > 0xFF) return false;
        out[i] = static_cast<char>(text[i]);
    }
    return true;
}

TString FormatText(TStringView pattern, std::initializer_list<TStringView> args) {
    TString out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A "%s" with no argument left stays literal, and arguments beyond the last "%s" are
        // ignored; there is no escape that keeps a literal "%s" once arguments remain.
        if (pattern[i] == u'%' && i + 1 < pattern.size() && pattern[i + 1] == u's' && next != args.end()) {
            out.append(*next++);
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

char16_t AsciiUpper(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SameTextAscii(TStringView a, TStringView b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

}  // namespace vt
