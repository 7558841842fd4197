// Script values across the COM boundary: what page scripts pass through
// IDispatch::Invoke, and what the bridge hands back.
#include <ole2.h>
#include <oleauto.h>

#include <cmath>
#include <limits>
#include <new>

#include "shell/win32/ComSupport.h"
#include "shell/win32/Win32Shell.h"

namespace vt::win32 {

namespace {

bool IsNumberType(VARTYPE type) {
    switch (type) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
        return true;
    default:
        return false;
    }
}

// A whole number the script engine would also hold as an integer: VT_I4
// keeps it an integer on the script side (1 and 0 of the Boolean results);
// -0 stays a double so its sign survives.
bool FitsInt32(double value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max() &&
           std::trunc(value) == value && !(value == 0 && std::signbit(value));
}

}  // namespace

TScriptValue ScriptValueFromVariant(const VARIANT& value) {
    const VARTYPE type = V_VT(&value);
    if ((type & VT_BYREF) != 0) {
        // A reference (a script variable passed by reference, or a VARIANT
        // inside a VARIANT): the value it points at.
        TVariant target;
        if (FAILED(VariantCopyInd(target.Put(), const_cast<VARIANT*>(&value)))) return TScriptValue::Undefined();
        return ScriptValueFromVariant(target.Get());
    }
    if ((type & (VT_ARRAY | VT_VECTOR)) != 0) return TScriptValue::Object();
    switch (type) {
    case VT_EMPTY:
    // A missing optional argument arrives as VT_ERROR (DISP_E_PARAMNOTFOUND).
    case VT_ERROR:
        return TScriptValue::Undefined();
    case VT_NULL:
        return TScriptValue::Null();
    case VT_BOOL:
        return TScriptValue::FromBoolean(V_BOOL(&value) != VARIANT_FALSE);
    case VT_BSTR: {
        const BSTR text = V_BSTR(&value);
        if (text == nullptr) return TScriptValue::FromText(TString());
        return TScriptValue::FromText(TString(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
    }
    case VT_R8:
        return TScriptValue::FromNumber(V_R8(&value));
    case VT_I4:
        return TScriptValue::FromNumber(V_I4(&value));
    default:
        break;
    }
    if (IsNumberType(type)) {
        TVariant number;
        if (FAILED(VariantChangeType(number.Put(), const_cast<VARIANT*>(&value), 0, VT_R8))) return TScriptValue::Undefined();
        return TScriptValue::FromNumber(V_R8(&number.Get()));
    }
    // Dispatch and unknown pointers, dates and whatever else: no script
    // function reads more of them than that they are there.
    return TScriptValue::Object();
}

void VariantFromScriptValue(const TScriptValue& value, VARIANT& result) {
    VariantClear(&result);
    switch (value.Kind()) {
    case TScriptValueKind::Undefined:
    // Only the presence of an object is known here; without the engine no
    // object can be made, so it goes back as nothing.
    case TScriptValueKind::Object:
        V_VT(&result) = VT_EMPTY;
        break;
    case TScriptValueKind::Null:
        V_VT(&result) = VT_NULL;
        break;
    case TScriptValueKind::Boolean:
        V_VT(&result) = VT_BOOL;
        V_BOOL(&result) = value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case TScriptValueKind::Number: {
        const double number = value.AsNumber();
        if (FitsInt32(number)) {
            V_VT(&result) = VT_I4;
            V_I4(&result) = static_cast<LONG>(number);
        } else {
            V_VT(&result) = VT_R8;
            V_R8(&result) = number;
        }
        break;
    }
    case TScriptValueKind::Text: {
        const TString& text = value.AsText();
        BSTR copy = SysAllocStringLen(Wide(text), static_cast<UINT>(text.size()));
        if (copy == nullptr) throw std::bad_alloc();
        V_VT(&result) = VT_BSTR;
        V_BSTR(&result) = copy;
        break;
    }
    }
}

}  // namespace vt::win32
