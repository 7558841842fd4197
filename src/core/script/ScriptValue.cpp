/*
 * Converts numbers to and from their script text and implements TScriptValue's checked accessors
 * and its lenient reads. NumberToScriptText and ScriptTextToNumber follow the engine's
 * number-to-text and text-to-number rules, which the external call body relies on. The As methods
 * throw on a kind mismatch. The Read methods first coerce any kind the way script conversion does,
 * then narrow the result.
 */
#include "core/script/ScriptValue.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vt {

namespace {

TString AsciiToText(std::string_view ascii) { return TString(ascii.begin(), ascii.end()); }

// ECMAScript StrWhiteSpaceChar: white space and line terminators.
bool IsScriptWhiteSpace(char16_t c) noexcept {
    switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

int DigitValue(char16_t c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // 99 exceeds every radix used here, so any non-alphanumeric unit fails the digit >= radix
    // test.
    return 99;
}

// "0x..", "0o..", "0b..": unsigned integer literals, at least one digit.
double ParseRadixInteger(TStringView digits, int radix) {
    if (digits.empty()) return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    for (char16_t c : digits) {
        const int digit = DigitValue(c);
        if (digit >= radix) return std::numeric_limits<double>::quiet_NaN();
        // Accumulates in a double, so values beyond 2^53 are rounded as they grow.
        value = value * radix + digit;
    }
    return value;
}

// StrUnsignedDecimalLiteral without "Infinity": digits [. [digits]] [exponent]
// or . digits [exponent]. NaN when text is not of that form.
double ParseUnsignedDecimal(TStringView text) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Checks the grammar first with counters, then lets from_chars compute the rounded value of
    // the same text.
    std::size_t i = 0;
    std::size_t leadingZeros = 0;  // zeros before the first non-zero digit
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    bool seenNonZero = false;
    std::size_t significantIntDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++intDigits) {
        if (text[i] != u'0') seenNonZero = true;
        if (seenNonZero) ++significantIntDigits;
    }
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++fracDigits) {
            // Counts fraction zeros before the first non-zero digit when the integer part has
            // none, e.g. 2 for 0.001.
            if (!seenNonZero && text[i] == u'0') ++leadingZeros;
            if (text[i] != u'0') seenNonZero = true;
        }
    }
    if (intDigits + fracDigits == 0) return nan;
    long long exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
        const std::size_t start = i;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - u'0');
        if (i == start) return nan;
        if (negative) exponent = -exponent;
    }
    if (i != text.size()) return nan;

    const std::string ascii(text.begin(), text.end());
    double value = 0;
    const auto parsed = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: tell which from the decimal
        // magnitude (the position of the first significant digit).
        const long long magnitude = significantIntDigits > 0
                                        ? static_cast<long long>(significantIntDigits) + exponent
                                        : exponent - static_cast<long long>(leadingZeros);
        // For 1e400 the magnitude is 1 + 400 > 0, giving Infinity. For 0.001e-400 it is -400 - 2,
        // giving 0.
        return magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    // Any other failure, or text left unparsed, gives NaN.
    if (parsed.ec != std::errc() || parsed.ptr != ascii.data() + ascii.size()) return nan;
    return value;
}

// ECMAScript ToInt32.
std::int32_t ToInt32(double number) {
    // NaN and infinities give 0. Otherwise the integer part is reduced modulo 2^32 into 0 to
    // 2^32-1 and reinterpreted, so -1 gives -1 and 4294967297 gives 1.
    if (!std::isfinite(number)) return 0;
    double wrapped = std::fmod(std::trunc(number), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    const auto bits = static_cast<std::uint32_t>(wrapped);
    return static_cast<std::int32_t>(bits);
}

}  // namespace

TString NumberToScriptText(double value) {
    if (std::isnan(value)) return u"NaN";
    if (value == 0) return u"0";  // -0 too
    if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";

    TString out;
    if (value < 0) {
        out.push_back(u'-');
        value = -value;
    }
    // Shortest round-trip digits in the form d[.ddd]e(+|-)xx.
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t ePos = scientific.find('e');
    std::string digits;
    for (char c : scientific.substr(0, ePos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view expText = scientific.substr(ePos + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    // from_chars accepts a leading - but not +, which is why the + is removed first.
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);

    // k digits, n = position of the decimal point relative to them.
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    std::string text;
    // 123.456 has the digits 123456, so k is 6 and n is 3; it takes the second branch and gives
    // 123.456. 100 has the digit 1 and n 3, giving 100. 1e-7 has n -6 and 1e21 has n 22, so both
    // take the exponential form: 1e-7 and 1e+21.
    if (k <= n && n <= 21) {
        text = digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        text = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        text = digits.substr(0, 1);
        if (k > 1) text += "." + digits.substr(1);
        text += (n - 1 < 0) ? "e-" : "e+";
        text += std::to_string(std::abs(n - 1));
    }
    out += AsciiToText(text);
    return out;
}

double ScriptTextToNumber(TStringView text) {
    while (!text.empty() && IsScriptWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsScriptWhiteSpace(text.back())) text.remove_suffix(1);
    // Empty or all-blank text is 0, as in script conversion.
    if (text.empty()) return 0;
    // Radix prefixes are tested before any sign, so -0x10 and +0x10 reach the decimal parser and
    // give NaN, as does 0x alone.
    if (text.size() > 2 && text[0] == u'0') {
        switch (text[1]) {
        case u'x': case u'X': return ParseRadixInteger(text.substr(2), 16);
        case u'o': case u'O': return ParseRadixInteger(text.substr(2), 8);
        case u'b': case u'B': return ParseRadixInteger(text.substr(2), 2);
        default: break;
        }
    }
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    const double magnitude =
        text == u"Infinity" ? std::numeric_limits<double>::infinity() : ParseUnsignedDecimal(text);
    return negative ? -magnitude : magnitude;
}

// Throws instead of converting; ToNumber and the Read methods are the converting forms.
bool TScriptValue::AsBoolean() const {
    if (const bool* value = std::get_if<bool>(&FValue)) return *value;
    throw Exception(u"Script value is not a Boolean");
}

double TScriptValue::AsNumber() const {
    if (const double* value = std::get_if<double>(&FValue)) return *value;
    throw Exception(u"Script value is not a number");
}

const TString& TScriptValue::AsText() const {
    if (const TString* value = std::get_if<TString>(&FValue)) return *value;
    throw Exception(u"Script value is not a text");
}

double TScriptValue::ToNumber() const {
    switch (Kind()) {
    case TScriptValueKind::Null: return 0;
    case TScriptValueKind::Boolean: return std::get<bool>(FValue) ? 1 : 0;
    case TScriptValueKind::Number: return std::get<double>(FValue);
    // Undefined and Object fall through to NaN.
    case TScriptValueKind::Text: return ScriptTextToNumber(std::get<TString>(FValue));
    case TScriptValueKind::Undefined:
    case TScriptValueKind::Object: break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

TString TScriptValue::ReadText() const {
    switch (Kind()) {
    case TScriptValueKind::Text: {
        const TString& text = std::get<TString>(FValue);
        // Text stops at the first NUL unit; without one, the whole text is returned.
        return text.substr(0, text.find(u'\0'));
    }
    case TScriptValueKind::Boolean: return std::get<bool>(FValue) ? u"true" : u"false";
    case TScriptValueKind::Number: return NumberToScriptText(std::get<double>(FValue));
    case TScriptValueKind::Undefined:
    case TScriptValueKind::Null:
    case TScriptValueKind::Object: break;
    }
    // Undefined, Null and Object read as empty text.
    return TString();
}

std::int32_t TScriptValue::ReadInteger() const { return ToInt32(ToNumber()); }

std::int16_t TScriptValue::ReadIndex() const {
    // Keeps the low 16 bits as a signed value: 65535 gives -1, 65536 gives 0 and 32768 gives
    // -32768.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(ReadInteger() & 0xFFFF));
}

// Tests the same low 16 bits, so 65536 reads false while 1 and -1 read true.
bool TScriptValue::ReadFlag() const { return (ReadInteger() & 0xFFFF) != 0; }

TScriptValue TScriptValue::ResultFromInteger(std::int64_t value) {
    // The result is decimal text, not a number: -5 becomes "-5".
    return FromText(AsciiToText(std::to_string(value)));
}

}  // namespace vt
