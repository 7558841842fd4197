/*
 * Turns configuration bytes into text lines and an INI store. DecodeTextLines picks an encoding
 * from the byte-order mark and splits the text into lines. TMemIniFile::SetStrings parses those
 * lines into an ordered list of sections. The Read methods search from the back, so the last
 * occurrence of a section or key wins. ReadInteger and ReadBool go through ReadString and
 * TryStrToInt, so any text that is not an integer yields the caller's default.
 */
#include "core/package/IniFile.h"

#include <string_view>

#include "core/text/StrUtils.h"
#include "os/System.h"

namespace vt {

namespace {

// Pairs bytes from start into code units in the chosen byte order; an odd trailing byte has no
// partner and is dropped, e.g. 5 bytes with a 2-byte mark give one unit.
TString DecodeUtf16(const TBytes& bytes, std::size_t start, bool bigEndian) {
    TString out;
    out.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        const unsigned first = bytes[i];
        const unsigned second = bytes[i + 1];
        out.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return out;
}

TString DecodeText(const TBytes& bytes) {
    // has compares the leading bytes with a mark; input shorter than the mark never matches.
    const auto has = [&bytes](std::initializer_list<std::uint8_t> mark) {
        if (bytes.size() < mark.size()) return false;
        std::size_t i = 0;
        for (const std::uint8_t b : mark)
            if (bytes[i++] != b) return false;
        return true;
    };
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    // The mark is stripped before decoding; with no mark at all the bytes go through the
    // platform's 8-bit conversion.
    if (has({0xEF, 0xBB, 0xBF})) return Utf8ToUtf16(std::string_view(data + 3, bytes.size() - 3));
    if (has({0xFF, 0xFE})) return DecodeUtf16(bytes, 2, false);
    if (has({0xFE, 0xFF})) return DecodeUtf16(bytes, 2, true);
    return os::AnsiToUtf16(std::string_view(data, bytes.size()));
}

// Every code unit up to and including the space counts as blank, so tabs and other control
// characters are trimmed too.
bool IsTrimmed(char16_t c) { return c <= u' '; }

TString Trim(TStringView text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsTrimmed(text[first])) ++first;
    while (last > first && IsTrimmed(text[last - 1])) --last;
    return TString(text.substr(first, last - first));
}

}  // namespace

TArrayStrings DecodeTextLines(const TBytes& bytes) {
    TString text = DecodeText(bytes);
    // Everything from the first NUL on is discarded, including any lines after it.
    const std::size_t nul = text.find(u'\0');
    if (nul != TString::npos) text.resize(nul);

    TArrayStrings lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n') continue;
        lines.push_back(text.substr(start, i - start));
        // A CR directly followed by LF is one break, so "a\r\n\nb" gives "a", "", "b".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // A final line break ends the last line; it does not start an empty one.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

void TMemIniFile::Clear() { FSections.clear(); }

void TMemIniFile::SetStrings(const TArrayStrings& lines) {
    Clear();
    for (const TString& raw : lines) {
        const TString line = Trim(raw);
        // Lines that start with ';' after trimming are comments; blank lines are skipped.
        if (line.empty() || line[0] == u';') continue;
        // "[ Main ]" opens a section named "Main"; a repeated header opens a new section rather
        // than joining the earlier one.
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            FSections.push_back({Trim(TStringView(line).substr(1, line.size() - 2)), {}});
            continue;
        }
        // Lines before the first section header have no section to join and are dropped.
        if (FSections.empty()) continue;
        TLine entry;
        const std::size_t equals = line.find(u'=');
        // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c". A line without '='
        // is kept with HasValue false, and ReadString and SectionValues skip it.
        if (equals != TString::npos) {
            entry.HasValue = true;
            entry.Name = Trim(TStringView(line).substr(0, equals));
            entry.Value = Trim(TStringView(line).substr(equals + 1));
        } else {
            entry.Name = line;
        }
        FSections.back().Lines.push_back(std::move(entry));
    }
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const TString& section) const {
    // Searching backwards makes the last section with a matching name the one that answers reads.
    for (auto it = FSections.rbegin(); it != FSections.rend(); ++it)
        if (SameText(it->Name, section)) return &*it;
    return nullptr;
}

TString TMemIniFile::ReadString(const TString& section, const TString& key, const TString& defaultValue) const {
    const TSection* found = FindSection(section);
    if (found == nullptr) return defaultValue;
    // Backwards again: with "k=1" and then "k=2" in the section, ReadString gives "2".
    for (auto it = found->Lines.rbegin(); it != found->Lines.rend(); ++it)
        if (it->HasValue && SameText(it->Name, key)) return it->Value;
    return defaultValue;
}

std::int32_t TMemIniFile::ReadInteger(const TString& section, const TString& key, std::int32_t defaultValue) const {
    std::int32_t value = 0;
    // The empty default makes a missing key fail TryStrToInt, so a missing key and a non-numeric
    // value both return defaultValue.
    return TryStrToInt(ReadString(section, key, TString()), value) ? value : defaultValue;
}

bool TMemIniFile::ReadBool(const TString& section, const TString& key, bool defaultValue) const {
    // Only integers count: "0" is false, "-1" or "$10" is true, and "yes" falls back to
    // defaultValue.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

TArrayStrings TMemIniFile::SectionNames() const {
    TArrayStrings names;
    for (const TSection& section : FSections) names.push_back(section.Name);
    return names;
}

std::vector<std::pair<TString, TString>> TMemIniFile::SectionValues(const TString& section) const {
    std::vector<std::pair<TString, TString>> values;
    if (const TSection* found = FindSection(section))
        for (const TLine& line : found->Lines)
            if (line.HasValue) values.emplace_back(line.Name, line.Value);
    return values;
}

bool TryStrToInt(const TString& text, std::int32_t& value) {
    TStringView rest = text;
    bool hex = false;
    // "0x" is a prefix only when at least one more character follows; "0x" alone is parsed as
    // decimal and fails on 'x'. No sign or "$" is accepted after "0x".
    if (rest.size() >= 3 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) {
        hex = true;
        rest.remove_prefix(2);
    }
    bool negative = false;
    if (!hex && !rest.empty() && (rest[0] == u'+' || rest[0] == u'-')) {
        negative = rest[0] == u'-';
        rest.remove_prefix(1);
    }
    // The "$" comes after any sign, so "-$10" reads as -16.
    if (!hex && !rest.empty() && rest[0] == u'$') {
        hex = true;
        rest.remove_prefix(1);
    }
    if (rest.empty()) return false;
    // Magnitudes up to 2^31 fit both signs' limits and are checked at the end.
    const std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (const char16_t c : rest) {
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + digit;
        // Checking after each digit keeps the 64-bit magnitude far from overflow; anything above
        // 2^31 fits neither sign.
        if (magnitude > limit) return false;
    }
    // 2^31 is valid only when negated: "-2147483648" gives the 32-bit minimum, while "2147483648"
    // and "$80000000" fail.
    if (!negative && magnitude == limit) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace vt
