// The in-memory configuration store: decodes the configuration entry's bytes,
// parses INI lines and answers typed reads.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/Types.h"

namespace vt {

// Decodes text bytes: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark selects
// that encoding (the mark is dropped); without a mark the platform's 8-bit
// code page is used (UTF-8 on Linux). A NUL ends the text. The result is cut
// into lines at CR LF, lone LF and lone CR.
TArrayStrings DecodeTextLines(const TBytes& bytes);

class TMemIniFile {
public:
    // Empties the store and parses lines.
    void SetStrings(const TArrayStrings& lines);
    void Clear();

    TString ReadString(const TString& section, const TString& key, const TString& defaultValue) const;
    std::int32_t ReadInteger(const TString& section, const TString& key, std::int32_t defaultValue) const;
    bool ReadBool(const TString& section, const TString& key, bool defaultValue) const;

    // Section names in order of appearance (repeats kept), for inspection.
    TArrayStrings SectionNames() const;
    // The name=value pairs of the last occurrence of section, in order.
    std::vector<std::pair<TString, TString>> SectionValues(const TString& section) const;

private:
    struct TLine {
        bool HasValue = false;
        TString Name;
        TString Value;
    };
    struct TSection {
        TString Name;
        std::vector<TLine> Lines;
    };
    const TSection* FindSection(const TString& section) const;
    std::vector<TSection> FSections;
};

// Converts a configuration integer: optional sign and decimal digits, or
// hexadecimal after "$" (a leading "0x"/"0X" stands for "$" when the text is
// at least three characters long). False when not a 32-bit integer.
bool TryStrToInt(const TString& text, std::int32_t& value);

}  // namespace vt
