/*
 * Implements text helpers over UTF-16 code units: URL escaping, GUIDs and random letters,
 * byte-size formatting, splitting and joining, colour conversion, and the UpperCaseChar mapping on
 * which SameText is built. Hex output goes through AppendHex with the upper-case HexDigits table.
 * Both FormatByteSize variants share FormatByteSizeWith and differ only in the decimal separator.
 * The only mutable shared state is the seed chain inside NextRandomSeed, guarded by a mutex, which
 * RandomString draws on once per call.
 */
#include "core/text/StrUtils.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <string>

#include "os/System.h"

namespace vt {

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// Letters, digits, '-', '.' and '_' pass through UrlEncode unescaped; everything else, including
// the space and '~', is escaped.
bool IsUnreserved(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'-' ||
           c == u'.' || c == u'_';
}

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

void AppendHex(TString& out, std::uint32_t value, int digits) {
    // Writes the low digits*4 bits of value, most significant nibble first: 0xE9 with 2 digits
    // gives "E9", and 0x5 with 3 digits gives "005".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(HexDigits[(value >> shift) & 0xF]);
}

TString AsciiText(const char* text) {
    TString out;
    while (*text != '\0') out.push_back(static_cast<char16_t>(*text++));
    return out;
}

// A system colour (negative) becomes its current RGB value; an RGB value
// passes unchanged.
std::uint32_t ResolveColor(TColor color) {
    // Only the low byte of a negative colour is passed on as the system colour index.
    if (color < 0) return os::GetSysColorRGB(color & 0xFF);
    return static_cast<std::uint32_t>(color);
}

// A 64-bit mixer in which small changes in x spread over the whole result, so near-equal clock
// values still give unrelated seeds.
std::uint64_t SplitMix64(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Reseeding from the clock alone would give two calls within one clock tick
// the same letters; the previous state and a call counter are mixed in, so
// successive calls always start from different seeds.
std::uint64_t NextRandomSeed() {
    static std::mutex lock;
    static std::uint64_t state = 0;
    static std::uint64_t calls = 0;
    std::uint64_t counter = 0;
    std::uint32_t clock;
    if (os::QueryPerformanceCounter(counter))
        clock = static_cast<std::uint32_t>(counter);
    else
        clock = static_cast<std::uint32_t>(os::GetTickCount());
    std::lock_guard<std::mutex> guard(lock);
    ++calls;
    // The call counter enters twice, once shifted into the high half and once through SplitMix64,
    // so each call mixes in a different value even when the clock repeats.
    state = SplitMix64(state ^ clock ^ (calls << 32) ^ SplitMix64(calls));
    return state;
}

}  // namespace

char16_t UpperCaseChar(char16_t c) noexcept {
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c < 0x100) {
        // Latin-1 small letters 0xE0..0xFE map 32 lower, e.g. 0xE9 to 0xC9. The division sign 0xF7
        // stays, and 0xFF maps outside Latin-1 to 0x178.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
        if (c == 0xFF) return 0x178;
        return c;
    }
    // Latin Extended-A: pairs, upper case first, alternating in three runs.
    if ((c >= 0x101 && c <= 0x12F) || (c >= 0x133 && c <= 0x137) || (c >= 0x14B && c <= 0x177))
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    // In these runs the pairs start on an odd code, so the even member is the small letter: 0x13A
    // becomes 0x139.
    if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    // Greek.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return static_cast<char16_t>(c - 32);
    if (c == 0x3AC) return 0x386;
    // The accented capitals are not one fixed distance away: 0x3AD..0x3AF map to 0x388..0x38A, and
    // 0x3CD..0x3CE map to 0x38E..0x38F.
    if (c >= 0x3AD && c <= 0x3AF) return static_cast<char16_t>(c - 37);
    if (c == 0x3CC) return 0x38C;
    if (c >= 0x3CD && c <= 0x3CE) return static_cast<char16_t>(c - 63);
    // Cyrillic.
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    // This range maps down 80 to 0x400..0x40F, e.g. 0x451 to 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    if ((c >= 0x461 && c <= 0x481) || (c >= 0x48B && c <= 0x4BF) || (c >= 0x4D1 && c <= 0x52F))
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    // These pairs start on an odd code, so 0x4C2 becomes 0x4C1.
    if (c >= 0x4C2 && c <= 0x4CE) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    if (c == 0x4CF) return 0x4C0;
    return c;
}

TString UpperCaseText(TStringView text) {
    TString out(text);
    for (char16_t& c : out) c = UpperCaseChar(c);
    return out;
}

bool SameText(TStringView a, TStringView b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && UpperCaseChar(a[i]) != UpperCaseChar(b[i])) return false;
    return true;
}

TString FormatByteSizeWith(std::int64_t bytes, char16_t decimalSeparator) {
    // The value is bytes / 2^shift; with whole bytes and a power-of-two
    // divisor the quotient is computed exactly in integers, and a value that
    // lies exactly half-way between two hundredths is rounded away from zero.
    int shift = 0;
    const char* suffix = " bytes";
    // The limits are strict, so exactly 1024 bytes stays "1024 bytes", and a negative count always
    // takes the bytes branch.
    if (bytes > 1073741824) {
        shift = 30;
        suffix = " GB";
    } else if (bytes > 1048576) {
        shift = 20;
        suffix = " MB";
    } else if (bytes > 1024) {
        shift = 10;
        suffix = " KB";
    }
    const bool negative = bytes < 0;
    // Negating in unsigned arithmetic keeps the most negative int64 representable, where negating
    // the signed value would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    const std::uint64_t divisor = std::uint64_t{1} << shift;
    std::uint64_t whole = magnitude >> shift;
    // For 2047 bytes, whole is 1 and rest is 1023 * 100 = 102300. That gives 99 hundredths with
    // 924 left over, and since 924 * 2 >= 1024 it rounds up to 100.
    const std::uint64_t rest = (magnitude & (divisor - 1)) * 100;
    std::uint64_t hundredths = rest / divisor;
    if ((rest % divisor) * 2 >= divisor) ++hundredths;
    // A round-up to 100 hundredths carries into the whole part, so 2047 bytes prints as "2 KB".
    if (hundredths == 100) {
        ++whole;
        hundredths = 0;
    }
    TString out;
    if (negative && (whole != 0 || hundredths != 0)) out.push_back(u'-');
    if (whole != 0) out += AsciiText(std::to_string(whole).c_str());
    if (hundredths != 0) {
        out.push_back(decimalSeparator);
        out.push_back(static_cast<char16_t>(u'0' + hundredths / 10));
        // A trailing zero digit is dropped: 1536 bytes gives 1 and 50 hundredths, shown as "1",
        // the separator, then "5 KB".
        if (hundredths % 10 != 0) out.push_back(static_cast<char16_t>(u'0' + hundredths % 10));
    }
    out += AsciiText(suffix);
    return out;
}

TString TStrUtils::GetGUID() {
    std::random_device device;
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t word = device();
        for (int k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4: random
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    TString out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back(u'-');
        AppendHex(out, bytes[i], 2);
    }
    return out;
}

TString TStrUtils::UrlEncode(const TString& str) {
    TString out;
    out.reserve(str.size());
    for (const char16_t c : str) {
        if (IsUnreserved(c)) {
            out.push_back(c);
        } else {
            out.push_back(u'%');
            // The escape holds the hex digits of the code unit itself, not of UTF-8 bytes: 0xE9
            // gives "%E9", 0x416 gives "%416" and 0x4E2D gives "%4E2D".
            AppendHex(out, c, c < 0x100 ? 2 : (c < 0x1000 ? 3 : 4));
        }
    }
    return out;
}

TString TStrUtils::UrlDecode(const TString& str) {
    TString out;
    out.reserve(str.size());
    for (std::size_t i = 0; i < str.size();) {
        const char16_t c = str[i];
        if (c == u'+') {
            out.push_back(u' ');
            ++i;
        } else if (c != u'%') {
            out.push_back(c);
            ++i;
        } else {
            // Up to two hex digits are taken, fewer at the end of the text: "a%4" decodes to "a"
            // followed by code unit 4, while a lone trailing "%" gives the empty result.
            const std::size_t digits = std::min<std::size_t>(2, str.size() - i - 1);
            if (digits == 0) return TString();
            int value = 0;
            for (std::size_t k = 1; k <= digits; ++k) {
                const int digit = HexValue(str[i + k]);
                if (digit < 0) return TString();
                value = value * 16 + digit;
            }
            out.push_back(static_cast<char16_t>(value));
            i += 1 + digits;
        }
    }
    return out;
}

TString TStrUtils::FormatByteSize(std::int64_t bytes) { return FormatByteSizeWith(bytes, os::SystemDecimalSeparator()); }

TString TStrUtils::RandomString(std::int32_t strLen) {
    static constexpr char16_t Letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    TString out;
    if (strLen <= 0) return out;
    // A fresh generator is made on each call, seeded by NextRandomSeed, so two quick calls start
    // from different seeds.
    std::mt19937_64 generator(NextRandomSeed());
    // The range 0..51 indexes the 52 letters; the array's terminating zero is never drawn.
    std::uniform_int_distribution<int> draw(0, 51);
    out.reserve(static_cast<std::size_t>(strLen));
    for (std::int32_t i = 0; i < strLen; ++i) out.push_back(Letters[draw(generator)]);
    return out;
}

TString TStrUtils::RemoveSideSlashes(const TString& str) {
    // Only leading and trailing '/' are removed: "//a/b//" gives "a/b", and text made only of
    // slashes gives the empty text.
    const std::size_t first = str.find_first_not_of(u'/');
    if (first == TString::npos) return TString();
    const std::size_t last = str.find_last_not_of(u'/');
    return str.substr(first, last - first + 1);
}

TString TStrUtils::RemoveQueryFromUri(const TString& uri) {
    // The cut falls at the first '?' or '#', whichever comes first, so "p#x?y" gives "p".
    const std::size_t cut = uri.find_first_of(u"?#");
    return cut == TString::npos ? uri : uri.substr(0, cut);
}

TString TStrUtils::RepeatString(const TString& str, std::uint32_t count) {
    TString out;
    out.reserve(str.size() * count);
    for (std::uint32_t i = 0; i < count; ++i) out += str;
    return out;
}

TArrayStrings TStrUtils::ExplodeStrings(const TString& separator, const TString& str) {
    TArrayStrings pieces;
    std::size_t start = 0;
    // An empty separator never matches, so the whole text becomes the single piece; the result
    // always has at least one piece.
    if (!separator.empty()) {
        // Each match ends one piece and restarts the search after the separator, so "a,,b" split
        // on "," gives "a", "" and "b", and a trailing separator adds an empty last piece.
        for (std::size_t found; (found = str.find(separator, start)) != TString::npos;) {
            pieces.push_back(str.substr(start, found - start));
            start = found + separator.size();
        }
    }
    pieces.push_back(str.substr(start));
    return pieces;
}

TString TStrUtils::ImplodeStrings(const TString& separator, const TArrayStrings& aArray) {
    TString out;
    for (std::size_t i = 0; i < aArray.size(); ++i) {
        if (i > 0) out += separator;
        out += aArray[i];
    }
    return out;
}

TString TStrUtils::ColorToWebRGB(TColor colorToConvert, bool includePrefixChar) {
    const std::uint32_t rgb = ResolveColor(colorToConvert);
    TString out = includePrefixChar ? u"#" : u"";
    // Red is the colour's low byte and is written first, so 0x0000FF becomes "#FF0000".
    AppendHex(out, rgb & 0xFF, 2);
    AppendHex(out, (rgb >> 8) & 0xFF, 2);
    AppendHex(out, (rgb >> 16) & 0xFF, 2);
    return out;
}

TColor TStrUtils::GetInvertedColor(TColor color) {
    // XOR with 0x808080 flips the top bit of each channel, moving it by 128: 0x000000 becomes
    // 0x808080. The mask clears the top byte, so the result is never negative and never names a
    // system colour.
    return static_cast<TColor>((ResolveColor(color) ^ 0x808080u) & 0xFFFFFFu);
}

}  // namespace vt
