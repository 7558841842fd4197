// Stateless text helpers. Every length and position counts UTF-16 code units.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

namespace vt {

// A signed 32-bit colour: red in the low byte; a negative value names a
// system colour whose index is the low byte.
using TColor = std::int32_t;

class TStrUtils {
public:
    static TString GetGUID();
    static TString UrlEncode(const TString& str);
    // "+" becomes a space, then each "%XX" becomes the one code unit XX; a bad
    // escape makes the whole result empty.
    static TString UrlDecode(const TString& str);
    static TString FormatByteSize(std::int64_t bytes);
    // strLen letters drawn from a-z then A-Z, reseeded from the clock each call.
    static TString RandomString(std::int32_t strLen);
    static TString RemoveSideSlashes(const TString& str);
    static TString RemoveQueryFromUri(const TString& uri);
    static TString RepeatString(const TString& str, std::uint32_t count);
    static TArrayStrings ExplodeStrings(const TString& separator, const TString& str);
    static TString ImplodeStrings(const TString& separator, const TArrayStrings& aArray);
    static TString ColorToWebRGB(TColor colorToConvert, bool includePrefixChar);
    static TColor GetInvertedColor(TColor color);
};

// Upper-casing of one code unit for the letters that have a one-to-one upper
// case within the Basic Multilingual Plane's European scripts: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic. Other code units are kept.
char16_t UpperCaseChar(char16_t c) noexcept;
TString UpperCaseText(TStringView text);
// Whole-string comparison without regard to letter case, as UpperCaseChar.
bool SameText(TStringView a, TStringView b) noexcept;

// Formats value with the "#.## <suffix>" pattern rules (integer part omitted
// when zero, at most two fraction digits, trailing zeros dropped) using
// decimalSeparator. Shared by the two FormatByteSize twins.
TString FormatByteSizeWith(std::int64_t bytes, char16_t decimalSeparator);

}  // namespace vt
