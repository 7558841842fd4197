// A script value as it crosses the script bridge, independent of the browser
// engine: the browser glue turns the engine's values into these and back.
#pragma once

#include <cstdint>
#include <variant>

#include "core/text/Types.h"

namespace vt {

enum class TScriptValueKind { Undefined, Null, Boolean, Number, Text, Object };

class TScriptValue {
public:
    // Undefined.
    TScriptValue() = default;

    static TScriptValue Undefined() { return TScriptValue(); }
    static TScriptValue Null() { return TScriptValue(TStorage(TNull{})); }
    static TScriptValue FromBoolean(bool value) { return TScriptValue(TStorage(std::in_place_type<bool>, value)); }
    static TScriptValue FromNumber(double value) { return TScriptValue(TStorage(std::in_place_type<double>, value)); }
    static TScriptValue FromText(TString value) {
        return TScriptValue(TStorage(std::in_place_type<TString>, std::move(value)));
    }
    // Any script object (array, function, ...). Only its presence is kept:
    // no script function reads an object's content.
    static TScriptValue Object() { return TScriptValue(TStorage(TObject{})); }

    TScriptValueKind Kind() const noexcept { return static_cast<TScriptValueKind>(FValue.index()); }
    bool IsUndefined() const noexcept { return Kind() == TScriptValueKind::Undefined; }

    // The stored value of a Boolean, Number or Text value; throws Exception
    // when the value is of another kind.
    bool AsBoolean() const;
    double AsNumber() const;
    const TString& AsText() const;

    // Argument readers. Every kind is accepted: a value of another kind than
    // the one expected is converted by the script language's standard
    // conversions (ECMAScript String, ToNumber, ToInt32), except that null,
    // undefined and objects read as the empty text (an object's own text
    // conversion would need the engine).

    // Text up to its first NUL. A number is written as the script engine
    // writes it (NumberToScriptText); a Boolean as "true" or "false".
    TString ReadText() const;
    // A signed 32-bit integer: the value as a number (text by
    // ScriptTextToNumber, true 1, false and null 0, undefined and objects
    // NaN), truncated toward zero and wrapped modulo 2^32; NaN and the
    // infinities give 0.
    std::int32_t ReadInteger() const;
    // The low 16 bits of ReadInteger as a signed 16-bit integer: -32768 to
    // 32767 read as themselves, -32769 as 32767.
    std::int16_t ReadIndex() const;
    // True when the low 16 bits of ReadInteger are not zero: true, 1 and -1
    // are true; false, 0 and 65536 are false.
    bool ReadFlag() const;

    // Results as the bridge returns them: text; a Boolean as the number 1 or
    // 0 (never a script Boolean); an integer as its decimal text.
    static TScriptValue ResultFromString(const TString& text) { return FromText(text); }
    static TScriptValue ResultFromBoolean(bool flag) { return FromNumber(flag ? 1 : 0); }
    static TScriptValue ResultFromInteger(std::int64_t value);

    bool operator==(const TScriptValue& other) const = default;

private:
    struct TNull {
        bool operator==(const TNull&) const = default;
    };
    struct TObject {
        bool operator==(const TObject&) const = default;
    };
    // Alternatives in the order of TScriptValueKind.
    using TStorage = std::variant<std::monostate, TNull, bool, double, TString, TObject>;

    explicit TScriptValue(TStorage value) : FValue(std::move(value)) {}

    double ToNumber() const;

    TStorage FValue;
};

// The script engine's text of a number (ECMAScript Number::toString with
// radix 10): the shortest decimal that reads back as the same double.
TString NumberToScriptText(double value);
// The script engine's number of a text (ECMAScript StringToNumber): white
// space around it ignored, empty text 0, "0x", "0o" and "0b" integers,
// [+|-] decimal literals and "Infinity"; anything else NaN.
double ScriptTextToNumber(TStringView text);

}  // namespace vt
