// The Windows browser host's COM side: script values across VARIANTs,
// window.external over the script bridge, and the WebBrowser control hosted
// through our site (only what works without an HTML engine: under Wine the
// control is there but renders nothing).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <exdispid.h>
#include <mshtmhst.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/script/JsConstants.h"
#include "core/script/ScriptValue.h"
#include "shell/win32/ComSupport.h"
#include "shell/win32/ExternalDispatch.h"
#include "shell/win32/WebBrowserHost.h"
#include "shell/win32/Win32Shell.h"
#include "ScriptFakes.h"

using namespace vt;
using namespace vt::test;
using namespace vt::win32;

namespace {

// --- Fixtures ----------------------------------------------------------------

BSTR NewBstr(const TString& text) {
    // Copies exactly text.size() UTF-16 units, so embedded NULs survive, as the "text with NUL"
    // case needs. The cast relies on TString holding 16-bit units, the same width as OLECHAR on
    // Windows. The caller owns the BSTR and frees it with SysFreeString or VariantClear.
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

TString BstrText(BSTR text) {
    // A null BSTR counts as empty text, as COM treats it. The length comes from SysStringLen
    // rather than the first NUL, so inner NULs are kept.
    return text == nullptr ? TString() : TString(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// Arguments as a script passes them, laid out as Invoke receives them: last
// first.
class TCallArgs {
public:
    // Copying is deleted because the destructor clears every stored VARIANT. A copy would clear
    // the same BSTRs a second time.
    TCallArgs() = default;
    TCallArgs(const TCallArgs&) = delete;
    TCallArgs& operator=(const TCallArgs&) = delete;
    ~TCallArgs() {
        // Clears each value the builders added, which frees the BSTRs that Text allocated. Ref
        // entries must first be emptied with ForgetReferences.
        for (VARIANT& value : FValues) VariantClear(&value);
    }
    // The new BSTR belongs to this object until its destructor runs. Builders return *this so a
    // call's arguments can be chained in script order.
    TCallArgs& Text(const TString& text) {
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = NewBstr(text);
        return Add(value);
    }
    TCallArgs& Int(LONG number) {
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_I4;
        V_I4(&value) = number;
        return Add(value);
    }
    TCallArgs& Bool(bool flag) {
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a plain bool cannot be stored directly.
        V_BOOL(&value) = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return Add(value);
    }
    // A reference the caller keeps alive (not cleared here).
    TCallArgs& Ref(VARTYPE type, void* target) {
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = static_cast<VARTYPE>(VT_BYREF | type);
        V_BYREF(&value) = target;
        // The index is taken before Add pushes the value, so it is the position the value will
        // occupy in FValues.
        FReferences.push_back(FValues.size());
        return Add(value);
    }
    DISPPARAMS* Params() {
        // Invoke receives arguments last first, so the script-order list is reversed. For example,
        // Text("a").Text("b") gives rgvarg[0] = "b" and rgvarg[1] = "a". The copies are shallow:
        // they share BSTRs with FValues, and only FValues is cleared. No named arguments are set
        // here; a property put adds them by hand.
        FReversed.assign(FValues.rbegin(), FValues.rend());
        // With no arguments, rgvarg is null and cArgs is 0. The returned pointer stays valid until
        // the next Params call or until this object is destroyed.
        FParams = DISPPARAMS{FReversed.empty() ? nullptr : FReversed.data(), nullptr,
                             static_cast<UINT>(FReversed.size()), 0};
        return &FParams;
    }

private:
    TCallArgs& Add(const VARIANT& value) {
        // The VARIANT is copied bitwise, so ownership of any BSTR passes to FValues.
        FValues.push_back(value);
        return *this;
    }
    // The arguments in script order; this list owns their contents.
    std::vector<VARIANT> FValues;
    // Positions in FValues of the entries added by Ref.
    std::vector<std::size_t> FReferences;
    // Invoke-order copies handed out through FParams; they are never cleared themselves.
    std::vector<VARIANT> FReversed;
    DISPPARAMS FParams{};

public:
    // References must not be cleared: they point at the caller's storage.
    void ForgetReferences() {
        // Setting VT_EMPTY makes the destructor's VariantClear skip these entries. Call this after
        // the Invoke that used them and before the object goes out of scope.
        for (std::size_t index : FReferences) V_VT(&FValues[index]) = VT_EMPTY;
    }
};

// Renders a script value through its PrintTo overload so that failure messages show the value.
std::string Describe(const TScriptValue& value) {
    std::ostringstream out;
    PrintTo(value, &out);
    return out.str();
}

// --- VARIANT -> script value --------------------------------------------------

TEST(Win32VariantTest, VariantsBecomeScriptValues) {
    // Type is written before Fill runs, so each Fill only sets the union member matching that
    // type.
    struct TCase {
        const char* Name;
        VARTYPE Type;
        void (*Fill)(VARIANT&);
        TScriptValue Expected;
    };
    // Every integer width comes out as a number. UI4 4000000000 exceeds LONG, so it checks that no
    // sign wrap occurs. I8 1 << 40 is 1099511627776. A VT_ERROR holding DISP_E_PARAMNOTFOUND is
    // how an omitted optional argument arrives, and it maps to Undefined. A type with no mapping,
    // such as a date, becomes Object.
    const std::vector<TCase> cases = {
        {"empty", VT_EMPTY, [](VARIANT&) {}, TScriptValue::Undefined()},
        {"missing optional", VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; },
         TScriptValue::Undefined()},
        {"null", VT_NULL, [](VARIANT&) {}, TScriptValue::Null()},
        {"true", VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }, TScriptValue::FromBoolean(true)},
        {"false", VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_FALSE; }, TScriptValue::FromBoolean(false)},
        {"I4", VT_I4, [](VARIANT& v) { V_I4(&v) = -7; }, Num(-7)},
        {"I2", VT_I2, [](VARIANT& v) { V_I2(&v) = -32768; }, Num(-32768)},
        {"UI1", VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }, Num(200)},
        {"UI2", VT_UI2, [](VARIANT& v) { V_UI2(&v) = 65535; }, Num(65535)},
        {"UI4", VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; }, Num(4000000000.0)},
        {"I8", VT_I8, [](VARIANT& v) { V_I8(&v) = 1LL << 40; }, Num(1099511627776.0)},
        {"R4", VT_R4, [](VARIANT& v) { V_R4(&v) = 1.5f; }, Num(1.5)},
        {"R8", VT_R8, [](VARIANT& v) { V_R8(&v) = -2.25; }, Num(-2.25)},
        {"text", VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = NewBstr(u"h\u00e9llo \U0001F600"); },
         Text(u"h\u00e9llo \U0001F600")},
        // The whole string crosses; readers cut it at the first NUL.
        {"text with NUL", VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = NewBstr(TString(u"ab\0cd", 5)); },
         Text(TString(u"ab\0cd", 5))},
        {"null BSTR", VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = nullptr; }, Text(u"")},
        {"date", VT_DATE, [](VARIANT& v) { V_DATE(&v) = 45000; }, TScriptValue::Object()},
    };
    for (const TCase& c : cases) {
        TVariant value;
        // A fresh holder for each case, so one case's BSTR never leaks into the next.
        V_VT(&value.Get()) = c.Type;
        c.Fill(value.Get());
        EXPECT_EQ(ScriptValueFromVariant(value.Get()), c.Expected) << c.Name;
    }
}

TEST(Win32VariantTest, ObjectsAndReferences) {
    TCallLog log;
    TFakeBrowser browser(log);
    // Any IDispatch will do here; it only has to be an object. Its reference passes to the holder
    // below.
    auto* object = new TExternalDispatch(browser);
    TVariant dispatch;
    V_VT(&dispatch.Get()) = VT_DISPATCH;
    V_DISPATCH(&dispatch.Get()) = object;  // the holder releases it
    EXPECT_EQ(ScriptValueFromVariant(dispatch.Get()), TScriptValue::Object());

    // A script variable passed by reference, and a VARIANT inside a VARIANT.
    LONG number = 42;
    // A plain VARIANT that is never cleared, because it only points at the local number.
    VARIANT byRefNumber;
    V_VT(&byRefNumber) = VT_BYREF | VT_I4;
    V_I4REF(&byRefNumber) = &number;
    // A by-reference value is read through its pointer: 42 comes from the local variable, not from
    // the VARIANT.
    EXPECT_EQ(ScriptValueFromVariant(byRefNumber), Num(42));

    BSTR text = NewBstr(u"inner");
    VARIANT byRefText;
    V_VT(&byRefText) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&byRefText) = &text;
    EXPECT_EQ(ScriptValueFromVariant(byRefText), Text(u"inner"));

    TVariant inner;
    V_VT(&inner.Get()) = VT_BSTR;
    V_BSTR(&inner.Get()) = NewBstr(u"nested");
    VARIANT byRefVariant;
    V_VT(&byRefVariant) = VT_BYREF | VT_VARIANT;
    // One level of VT_VARIANT indirection is unwrapped to the inner BSTR.
    V_VARIANTREF(&byRefVariant) = &inner.Get();
    EXPECT_EQ(ScriptValueFromVariant(byRefVariant), Text(u"nested"));
    // Freed by hand, because byRefText only borrows the pointer and owns nothing.
    SysFreeString(text);
}

// --- script value -> VARIANT --------------------------------------------------

TEST(Win32VariantTest, ScriptValuesBecomeVariants) {
    struct TCase {
        TScriptValue Value;
        VARTYPE Type;
    };
    // Undefined and Object both become VT_EMPTY. Whole numbers in [-2147483648, 2147483647] become
    // VT_I4. 2147483648 falls just outside that range and becomes VT_R8, as do fractions, -0.0
    // (which would lose its sign as an integer) and NaN.
    const std::vector<TCase> cases = {
        {TScriptValue::Undefined(), VT_EMPTY},
        {TScriptValue::Object(), VT_EMPTY},
        {TScriptValue::Null(), VT_NULL},
        {TScriptValue::FromBoolean(true), VT_BOOL},
        {TScriptValue::FromBoolean(false), VT_BOOL},
        // Whole numbers in range stay integers for the script (the 1 and 0
        // of Boolean results).
        {Num(1), VT_I4},
        {Num(0), VT_I4},
        {Num(-2147483648.0), VT_I4},
        {Num(2147483647.0), VT_I4},
        {Num(2147483648.0), VT_R8},
        {Num(0.5), VT_R8},
        {Num(-0.0), VT_R8},
        {Num(std::nan("")), VT_R8},
        {Text(u""), VT_BSTR},
        {Text(TString(u"a\0b\u00e9", 4)), VT_BSTR},
    };
    for (const TCase& c : cases) {
        TVariant result;
        // Whatever it held before is cleared first.
        V_VT(&result.Get()) = VT_BSTR;
        V_BSTR(&result.Get()) = NewBstr(u"old");
        // The preset "old" BSTR checks that the conversion clears the previous contents rather
        // than overwriting them.
        VariantFromScriptValue(c.Value, result.Get());
        // ASSERT rather than EXPECT, so the switch below only reads the union member that matches
        // the type.
        ASSERT_EQ(V_VT(&result.Get()), c.Type) << Describe(c.Value);
        switch (c.Type) {
        case VT_BOOL:
            EXPECT_EQ(V_BOOL(&result.Get()), c.Value.AsBoolean() ? VARIANT_TRUE : VARIANT_FALSE);
            break;
        // Compares the LONG against the double exactly; every case reaching this line is a whole
        // number in range.
        case VT_I4: EXPECT_EQ(V_I4(&result.Get()), c.Value.AsNumber()); break;
        case VT_R8: {
            const double expected = c.Value.AsNumber();
            const double got = V_R8(&result.Get());
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, expected);
                // -0.0 == 0.0 is true, so only signbit shows whether the sign survived.
                EXPECT_EQ(std::signbit(got), std::signbit(expected)) << Describe(c.Value);
            }
            break;
        }
        case VT_BSTR: EXPECT_EQ(BstrText(V_BSTR(&result.Get())), c.Value.AsText()); break;
        default: break;
        }
        // And back: the same script value (an object cannot come back).
        if (c.Value.Kind() != TScriptValueKind::Object) {
            const TScriptValue back = ScriptValueFromVariant(result.Get());
            // NaN never equals itself, so NaN is checked with isnan instead of equality.
            if (c.Type == VT_R8 && std::isnan(c.Value.AsNumber())) {
                EXPECT_TRUE(std::isnan(back.AsNumber()));
            } else {
                EXPECT_EQ(back, c.Value) << Describe(c.Value);
            }
        }
    }
}

// --- window.external ----------------------------------------------------------

class Win32ExternalDispatchTest : public TScriptFakesTest {
protected:
    void SetUp() override {
        TScriptFakesTest::SetUp();
        // Wraps the fixture's fake browser; every call the dispatch forwards is recorded in Log.
        External = TComPtr<TExternalDispatch>(new TExternalDispatch(Browser));
    }

    HRESULT IdOf(const TString& name, DISPID& id) {
        // GetIDsOfNames takes non-const name pointers but only reads them, so the const_cast is
        // harmless here.
        LPOLESTR names[] = {const_cast<LPOLESTR>(Wide(name))};
        return External->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    }

    // Invokes the way the script engine calls a method; result starts as a
    // marker text so that an untouched result shows.
    HRESULT Call(DISPID id, TCallArgs& args, TVariant& result, EXCEPINFO* error = nullptr,
                 WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
        // Preset to a marker BSTR so a test can tell "nothing written" apart from an empty result.
        V_VT(result.Put()) = VT_BSTR;
        V_BSTR(&result.Get()) = NewBstr(u"untouched");
        UINT argError = 0;
        return External->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, args.Params(), &result.Get(), error,
                                &argError);
    }

    // The TJsFunctionID values double as DISPIDs, as the lookups below show (appReadFile is 11).
    static DISPID Id(TJsFunctionID id) { return static_cast<DISPID>(id); }

    TComPtr<TExternalDispatch> External;
};

TEST_F(Win32ExternalDispatchTest, NamesResolveWithoutRegardToCaseOfLettersOnly) {
    struct TCase {
        TString Name;
        HRESULT Result;
        DISPID Id;
    };
    // Lookup ignores letter case only. A trailing space, a prefix, the empty name and a name not
    // in the table such as toString all fail with E_NOTIMPL and leave the ID untouched.
    const std::vector<TCase> cases = {
        {u"appReadFile", S_OK, 11},
        {u"APPREADFILE", S_OK, 11},
        {u"appreadfile", S_OK, 11},
        {u"webFind", S_OK, 1},
        {u"SayHello", S_OK, 9999},
        {u"SAYHELLO", S_OK, 9999},
        {u"SayHello ", E_NOTIMPL, -5},
        {u"appReadFil", E_NOTIMPL, -5},
        {u"", E_NOTIMPL, -5},
        {u"toString", E_NOTIMPL, -5},
    };
    for (const TCase& c : cases) {
        DISPID id = -5;  // left as it was when the name is unknown
        EXPECT_EQ(IdOf(c.Name, id), c.Result) << Utf8(c.Name);
        EXPECT_EQ(id, c.Id) << Utf8(c.Name);
    }

    // Only the member name is mapped; names of named arguments are not.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"appWriteFile"), const_cast<LPOLESTR>(L"appReadFile")};
    DISPID ids[] = {-5, -5};
    // With two names, the second counts as a named-argument name. It stays at -5 even though
    // appReadFile is a member, while the first still maps to 12.
    EXPECT_EQ(External->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), S_OK);
    EXPECT_EQ(ids[0], 12);
    EXPECT_EQ(ids[1], -5);
}

TEST_F(Win32ExternalDispatchTest, ArgumentsArriveInScriptOrderAndResultsGoBack) {
    TVariant result;
    TCallArgs write;
    // The é reaches the browser as UTF-8 bytes C3 A9, as the log entry at the end of this test
    // shows.
    write.Text(u"C:\\out.txt").Text(u"first\u00e9line");
    EXPECT_EQ(Call(Id(TJsFunctionID::AppWriteFile), write, result), S_OK);
    // appWriteFile gives no result, so the marker is still there.
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"untouched");

    TCallArgs reg;
    reg.Text(u"Software\\Vt").Text(u"name").Text(u"value");
    EXPECT_EQ(Call(Id(TJsFunctionID::AppWriteReg), reg, result), S_OK);
    // A Boolean result is the number 1 as an integer.
    ASSERT_EQ(V_VT(&result.Get()), VT_I4);
    EXPECT_EQ(V_I4(&result.Get()), 1);

    TCallArgs read;
    read.Text(u"in.txt");
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), read, result), S_OK);
    ASSERT_EQ(V_VT(&result.Get()), VT_BSTR);
    // HostText is what the fake browser returns for ReadFile.
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), HostText);

    // A number result travels as decimal text.
    TCallArgs none;
    // The fake reports a zoom level of 100, which comes back as the text "100" rather than an
    // integer.
    EXPECT_EQ(Call(Id(TJsFunctionID::AppGetZoomLevel), none, result), S_OK);
    ASSERT_EQ(V_VT(&result.Get()), VT_BSTR);
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"100");

    // webFind acts on the browser the object was made for.
    EXPECT_EQ(Call(Id(TJsFunctionID::WebFind), none, result), S_OK);

    // One entry per call, in call order, with arguments in script order despite the reversed
    // rgvarg.
    EXPECT_EQ(Log.Calls, (TCalls{"WriteFile(C:\\out.txt,first\xC3\xA9line)", "WriteRegistry(Software\\Vt,name,value)",
                                 "ReadFile(in.txt)", "GetZoomLevel()", "Find()"}));
}

TEST_F(Win32ExternalDispatchTest, ReferencesPropertyPutsAndAbsentResults) {
    // A text passed by reference (VT_BYREF | VT_VARIANT around a BSTR).
    TVariant inner;
    V_VT(&inner.Get()) = VT_BSTR;
    V_BSTR(&inner.Get()) = NewBstr(u"by ref.txt");
    TVariant result;
    {
        TCallArgs args;
        args.Ref(VT_VARIANT, &inner.Get());
        EXPECT_EQ(Call(Id(TJsFunctionID::AppFileExists), args, result), S_OK);
        args.ForgetReferences();
    }
    // appFileExists answered true, stored as the integer 1.
    EXPECT_EQ(V_I4(&result.Get()), 1);

    // window.external.appSetZoomLevel = 150: the assigned value is the one
    // argument.
    {
        TCallArgs args;
        args.Int(150);
        // DISPID_PROPERTYPUT as the one named argument is how COM marks the assigned value, which
        // is rgvarg[0].
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS* params = args.Params();
        // Params leaves named arguments empty, so they are set by hand. named stays alive for the
        // whole Invoke.
        params->cNamedArgs = 1;
        params->rgdispidNamedArgs = &named;
        UINT argError = 0;
        EXPECT_EQ(External->Invoke(Id(TJsFunctionID::AppSetZoomLevel), IID_NULL, LOCALE_USER_DEFAULT,
                                   DISPATCH_PROPERTYPUT, params, nullptr, nullptr, &argError),
                  S_OK);
    }

    // No result written: an ID not in the table, a wrong argument count, a
    // function without result; and no result VARIANT at all.
    TCallArgs none;
    // 31 is not in the table: S_OK, nothing called, nothing written.
    EXPECT_EQ(Call(31, none, result), S_OK);
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"untouched");
    TCallArgs two;
    two.Text(u"a").Text(u"b");
    // appReadFile takes exactly one argument. With two, the browser is never called; the log has
    // no ReadFile(a).
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), two, result), S_OK);
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"untouched");
    TCallArgs one;
    one.Text(u"x.txt");
    UINT argError = 0;
    // With a null result pointer, the call still reaches the browser (ReadFile(x.txt) in the log)
    // and simply has nowhere to write.
    EXPECT_EQ(External->Invoke(Id(TJsFunctionID::AppReadFile), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                               one.Params(), nullptr, nullptr, &argError),
              S_OK);

    EXPECT_EQ(Log.Calls, (TCalls{"DoFileExists(by ref.txt)", "SetZoomLevel(150)", "ReadFile(x.txt)"}));
}

TEST_F(Win32ExternalDispatchTest, ErrorsBecomeScriptExceptionsWithTheirMessage) {
    TVariant result;
    TCallArgs args;
    args.Text(u"locked.txt").Text(u"data");

    // The fake throws the program's own Exception with this message. The message comes back as the
    // description, and the type name comes back as the source.
    Log.FailWith = u"Cannot create file \"locked.txt\". Access is denied";
    EXCEPINFO error{};
    // The failure surfaces as DISP_E_EXCEPTION with the EXCEPINFO filled in.
    EXPECT_EQ(Call(Id(TJsFunctionID::AppWriteFile), args, result, &error), DISP_E_EXCEPTION);
    EXPECT_EQ(BstrText(error.bstrDescription), u"Cannot create file \"locked.txt\". Access is denied");
    EXPECT_EQ(BstrText(error.bstrSource), u"Exception");
    // EXCEPINFO allows only one of wCode and scode to be nonzero, so scode stays 0.
    EXPECT_EQ(error.wCode, TExternalDispatch::ErrorCode);
    EXPECT_EQ(error.scode, 0);
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"untouched");
    // The caller owns the EXCEPINFO strings. Freeing a null bstrHelpFile is harmless.
    SysFreeString(error.bstrDescription);
    SysFreeString(error.bstrSource);
    SysFreeString(error.bstrHelpFile);

    // An error that is not one of ours: its text, decoded from UTF-8.
    Log.FailWith.reset();
    // Now the fake throws a std::runtime_error whose UTF-8 message contains an é.
    Log.FailWithStdError = true;
    EXCEPINFO stdError{};
    // args still holds two arguments, so the argument count is checked before the browser is
    // reached and nothing throws.
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), args, result, &stdError), S_OK)
        << "two arguments: appReadFile does nothing";
    TCallArgs one;
    one.Text(u"x");
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), one, result, &stdError), DISP_E_EXCEPTION);
    // The UTF-8 message is decoded to UTF-16, and the source names the exception type.
    EXPECT_EQ(BstrText(stdError.bstrDescription), u"std \u00e9rror");
    EXPECT_EQ(BstrText(stdError.bstrSource), u"std::runtime_error");
    SysFreeString(stdError.bstrDescription);
    SysFreeString(stdError.bstrSource);

    // Without an EXCEPINFO the call still fails cleanly.
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), one, result, nullptr), DISP_E_EXCEPTION);
}

TEST_F(Win32ExternalDispatchTest, DetachedObjectReachesNothing) {
    // After Detach, Invoke still returns S_OK but reaches no browser and writes no result.
    External->Detach();
    TVariant result;
    TCallArgs args;
    args.Text(u"in.txt");
    EXPECT_EQ(Call(Id(TJsFunctionID::AppReadFile), args, result), S_OK);
    EXPECT_EQ(BstrText(V_BSTR(&result.Get())), u"untouched");
    EXPECT_TRUE(Log.Calls.empty());
}

// --- The hosted control -------------------------------------------------------

class TRecordingEvents : public IWebBrowserEvents {
public:
    // Records each callback, in order, as text. BeforeNavigate returns CancelNavigation as its
    // answer.
    explicit TRecordingEvents(IScriptBrowser& browser) : FBrowser(browser) {}
    TCalls Calls;
    bool CancelNavigation = false;
    // Holds each window handed out, keeping it alive, so tests can compare the pointers the engine
    // got against these.
    std::vector<TComPtr<IDispatch>> Windows;

    bool BeforeNavigate(const TString& url) override {
        Calls.push_back(Call("BeforeNavigate", url));
        return CancelNavigation;
    }
    TComPtr<IDispatch> NewWindow() override {
        Calls.push_back(Call("NewWindow"));
        // Any dispatch object stands for the new window's browser here.
        Windows.emplace_back(new TExternalDispatch(FBrowser));
        return Windows.back();
    }
    void WindowClosing(bool isChildWindow) override { Calls.push_back(Call("WindowClosing", isChildWindow)); }
    void WindowSetLeft(std::int32_t left) override { Calls.push_back(Call("Left", left)); }
    void WindowSetTop(std::int32_t top) override { Calls.push_back(Call("Top", top)); }
    void WindowSetWidth(std::int32_t width) override { Calls.push_back(Call("Width", width)); }
    void WindowSetHeight(std::int32_t height) override { Calls.push_back(Call("Height", height)); }
    void WindowSetResizable(bool resizable) override { Calls.push_back(Call("Resizable", resizable)); }

private:
    IScriptBrowser& FBrowser;
};

// Holds the thread's keyboard state for the duration of a check.
class TKeyboardState {
public:
    // Saves the thread's keyboard state; the destructor restores it so no key stays "held" after
    // the test.
    TKeyboardState() { GetKeyboardState(FSaved); }
    ~TKeyboardState() { SetKeyboardState(FSaved); }
    void Hold(const std::vector<int>& keys) {
        BYTE state[256] = {};
        // The 0x80 bit marks a key as down in the state table; every key not listed is up.
        for (int key : keys) state[key] = 0x80;
        SetKeyboardState(state);
    }

private:
    BYTE FSaved[256];
};

class Win32BrowserHostTest : public TScriptFakesTest {
protected:
    void SetUp() override {
        TScriptFakesTest::SetUp();
        // OLE must be initialized on this thread before an OLE control can be hosted. TearDown
        // undoes it.
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VtBrowserHostTest";
        // Registration fails after the first test because the class already exists. The result is
        // ignored, since the existing class serves.
        RegisterClassW(&windowClass);
        Window = CreateWindowExW(0, L"VtBrowserHostTest", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        // Under Wine without a display no window can be made.
        if (Window == nullptr) GTEST_SKIP() << "no window can be created here (error " << GetLastError() << ")";
        // TWebBrowserHost throws Exception when the control cannot be created, and that case is
        // skipped rather than failed.
        try {
            Host = std::make_unique<TWebBrowserHost>(Window, Events, Browser, Options);
        } catch (const Exception& error) {
            GTEST_SKIP() << "the WebBrowser control cannot be hosted here: " << Utf8(error.Message());
        }
        // Kept so tests can query the site's interfaces directly.
        Site = Host->Site();
    }
    void TearDown() override {
        // References are released in order: the site, then the host, then the window, and COM is
        // uninitialized last, after every COM object is gone. If SetUp skipped early, Window or
        // Host is null and those steps do nothing.
        Site.Reset();
        Host.reset();
        if (Window != nullptr) DestroyWindow(Window);
        OleUninitialize();
        TScriptFakesTest::TearDown();
    }

    template <typename T>
    TComPtr<T> SiteAs(REFIID iid) {
        // If QueryInterface fails, the failure is reported and a null pointer comes back; the
        // callers check it with ASSERT_TRUE.
        TComPtr<T> object;
        EXPECT_EQ(Site->QueryInterface(iid, reinterpret_cast<void**>(object.Put())), S_OK);
        return object;
    }

    HRESULT Fire(DISPID id, TCallArgs& args) {
        UINT argError = 0;
        // Calls the host's event sink the way the control raises its DWebBrowserEvents2 events,
        // with no result and no EXCEPINFO.
        return Host->EventSink()->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(),
                                         nullptr, nullptr, &argError);
    }

    // The fields are title, AskOnScriptError and AllowTextSelection, in the order SetOptions is
    // called with below.
    TBrowserOptions Options{u"My App", false, false};
    // Built with the base fixture's fake browser, which NewWindow wraps.
    TRecordingEvents Events{Browser};
    HWND Window = nullptr;
    std::unique_ptr<TWebBrowserHost> Host;
    TComPtr<IOleClientSite> Site;
};

TEST_F(Win32BrowserHostTest, ControlIsActiveInPlaceWithOurSiteAndSettings) {
    IWebBrowser2* browser = Host->Browser();
    ASSERT_NE(browser, nullptr);

    // The control holds our site.
    TComPtr<IOleObject> ole;
    ASSERT_EQ(browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(ole.Put())), S_OK);
    TComPtr<IOleClientSite> held;
    ASSERT_EQ(ole->GetClientSite(held.Put()), S_OK);
    // The client site the control reports is the very same object the host handed out.
    EXPECT_EQ(held.Get(), Site.Get());

    // In place: its window is a child of ours.
    TComPtr<IOleInPlaceObject> inPlace;
    ASSERT_EQ(browser->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Put())), S_OK);
    HWND controlWindow = nullptr;
    ASSERT_EQ(inPlace->GetWindow(&controlWindow), S_OK);
    // Active in place means the control's window is a child of the host window.
    EXPECT_EQ(GetParent(controlWindow), Window);

    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(browser->get_RegisterAsBrowser(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    flag = VARIANT_TRUE;
    EXPECT_EQ(browser->get_RegisterAsDropTarget(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    flag = VARIANT_TRUE;
    EXPECT_EQ(browser->get_Silent(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    // The Application dispatch handed out for new windows is the control's.
    TComPtr<IDispatch> application = Host->ApplicationDispatch();
    EXPECT_TRUE(application);
}

TEST_F(Win32BrowserHostTest, HostInterfacesAnswerAsTheOptionsSay) {
    TComPtr<IDocHostUIHandler> handler = SiteAs<IDocHostUIHandler>(IID_IDocHostUIHandler);
    TComPtr<IOleCommandTarget> commands = SiteAs<IOleCommandTarget>(IID_IOleCommandTarget);
    ASSERT_TRUE(handler && commands);

    struct TCase {
        bool AllowTextSelection;
        bool AskOnScriptError;
        DWORD Flags;
        HRESULT ScriptError;
    };
    // dwFlags is preset to all ones, so the check shows that GetHostInfo assigns the whole value.
    // The two expected flag values differ by 1. When the host asks about script errors, Exec
    // answers S_FALSE and leaves the out value empty.
    for (const TCase& c : {TCase{false, false, 0x100007, S_OK}, TCase{true, true, 0x100006, S_FALSE}}) {
        Host->SetOptions(TBrowserOptions{u"My App", c.AskOnScriptError, c.AllowTextSelection});
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof info;
        info.dwFlags = 0xFFFFFFFF;
        ASSERT_EQ(handler->GetHostInfo(&info), S_OK);
        EXPECT_EQ(info.dwFlags, c.Flags) << "copy allowed: " << c.AllowTextSelection;
        EXPECT_EQ(info.dwDoubleClick, static_cast<DWORD>(DOCHOSTUIDBLCLK_DEFAULT));
        EXPECT_EQ(info.pchHostCss, nullptr);
        EXPECT_EQ(info.pchHostNS, nullptr);

        TVariant out;
        // In the S_OK case, VARIANT_TRUE in the out value is the "go on running scripts" answer.
        EXPECT_EQ(commands->Exec(&CgidDocHostCommandHandler, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, &out.Get()),
                  c.ScriptError);
        if (c.ScriptError == S_OK) {
            // Handled, and scripts go on.
            ASSERT_EQ(V_VT(&out.Get()), VT_BOOL);
            EXPECT_EQ(V_BOOL(&out.Get()), VARIANT_TRUE);
        } else {
            EXPECT_EQ(V_VT(&out.Get()), VT_EMPTY);
        }
    }
    // Any other command in that group is not supported, and a null group is an unknown group.
    EXPECT_EQ(commands->Exec(&CgidDocHostCommandHandler, OLECMDID_PRINT, 0, nullptr, nullptr),
              OLECMDERR_E_NOTSUPPORTED);
    EXPECT_EQ(commands->Exec(nullptr, OLECMDID_SHOWSCRIPTERROR, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);

    // No context menu for any element; no drop target.
    POINT point{10, 10};
    // S_OK tells the control the menu was handled, so no menu is shown for any of these element
    // kinds.
    for (DWORD menu : {0u, 1u, 2u, 4u, 9u}) EXPECT_EQ(handler->ShowContextMenu(menu, &point, nullptr, nullptr), S_OK);
    // Preset to a non-null value so the test shows GetDropTarget writes null.
    IDropTarget* target = reinterpret_cast<IDropTarget*>(1);
    EXPECT_EQ(handler->GetDropTarget(nullptr, &target), E_NOTIMPL);
    EXPECT_EQ(target, nullptr);

    // window.external is our dispatch over the script bridge.
    TComPtr<IDispatch> external;
    ASSERT_EQ(handler->GetExternal(external.Put()), S_OK);
    ASSERT_TRUE(external);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"APPREADFILE")};
    DISPID id = 0;
    // The external object from the site uses the same case-insensitive lookup: APPREADFILE maps to
    // 11.
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 11);
}

TEST_F(Win32BrowserHostTest, OnlyCtrlYIsSwallowed) {
    TComPtr<IDocHostUIHandler> handler = SiteAs<IDocHostUIHandler>(IID_IDocHostUIHandler);
    ASSERT_TRUE(handler);
    struct TCase {
        const char* Name;
        UINT Message;
        WPARAM Key;
        std::vector<int> Held;
        HRESULT Expected;
    };
    // S_OK swallows a key and S_FALSE lets the control handle it. Only a key-down of Y with Ctrl
    // held and neither Shift nor Alt held is swallowed.
    const std::vector<TCase> cases = {
        {"Ctrl+Y", WM_KEYDOWN, 'Y', {VK_CONTROL}, S_OK},
        {"Ctrl+Y (left Ctrl)", WM_KEYDOWN, 'Y', {VK_CONTROL, VK_LCONTROL}, S_OK},
        {"Y", WM_KEYDOWN, 'Y', {}, S_FALSE},
        {"Ctrl+Shift+Y", WM_KEYDOWN, 'Y', {VK_CONTROL, VK_SHIFT}, S_FALSE},
        {"Ctrl+Alt+Y", WM_KEYDOWN, 'Y', {VK_CONTROL, VK_MENU}, S_FALSE},
        {"Ctrl+Z", WM_KEYDOWN, 'Z', {VK_CONTROL}, S_FALSE},
        {"Ctrl+C", WM_KEYDOWN, 'C', {VK_CONTROL}, S_FALSE},
        {"Ctrl+Y released", WM_KEYUP, 'Y', {VK_CONTROL}, S_FALSE},
    };
    TKeyboardState keyboard;
    for (const TCase& c : cases) {
        keyboard.Hold(c.Held);
        // The message carries the key, while the modifier keys are read from the keyboard state
        // set by Hold.
        MSG message{Window, c.Message, c.Key, 0, 0, {0, 0}};
        EXPECT_EQ(handler->TranslateAccelerator(&message, nullptr, 0), c.Expected) << c.Name;
    }
}

TEST_F(Win32BrowserHostTest, EventsReachTheWindowWithTheirArguments) {
    // BeforeNavigate2 (pDisp, URL, Flags, TargetFrameName, PostData, Headers,
    // Cancel): the URL comes by reference, Cancel is written back.
    for (bool cancel : {true, false}) {
        Events.CancelNavigation = cancel;
        TVariant url, flags, frame, post, headers;
        V_VT(&url.Get()) = VT_BSTR;
        V_BSTR(&url.Get()) = NewBstr(u"vtp://app/files/setup.zip");
        // Preset to the opposite of the expected answer so that the write-back shows.
        VARIANT_BOOL cancelFlag = cancel ? VARIANT_FALSE : VARIANT_TRUE;
        TCallArgs args;
        // Seven arguments in script order; Params reverses them for Invoke. pDisp is a
        // by-reference null.
        args.Ref(VT_DISPATCH, nullptr)
            .Ref(VT_VARIANT, &url.Get())
            .Ref(VT_VARIANT, &flags.Get())
            .Ref(VT_VARIANT, &frame.Get())
            .Ref(VT_VARIANT, &post.Get())
            .Ref(VT_VARIANT, &headers.Get())
            .Ref(VT_BOOL, &cancelFlag);
        EXPECT_EQ(Fire(DISPID_BEFORENAVIGATE2, args), S_OK);
        // Before args goes out of scope, because every entry points at locals.
        args.ForgetReferences();
        EXPECT_EQ(cancelFlag, cancel ? VARIANT_TRUE : VARIANT_FALSE);
    }

    TCallArgs left, top, width, height, resizable, closing;
    left.Int(-20);
    top.Int(30);
    width.Int(300);
    height.Int(200);
    resizable.Bool(false);
    VARIANT_BOOL cancelClose = VARIANT_FALSE;
    // bIsChildWindow true, followed by Cancel by reference.
    closing.Bool(true).Ref(VT_BOOL, &cancelClose);
    // Return values are not checked here; the recorded calls below show each event arrived with
    // its argument.
    Fire(DISPID_WINDOWSETLEFT, left);
    Fire(DISPID_WINDOWSETTOP, top);
    Fire(DISPID_WINDOWSETWIDTH, width);
    Fire(DISPID_WINDOWSETHEIGHT, height);
    Fire(DISPID_WINDOWSETRESIZABLE, resizable);
    Fire(DISPID_WINDOWCLOSING, closing);
    closing.ForgetReferences();
    // Cancel stays as the browser passed it: the browser closes itself.
    EXPECT_EQ(cancelClose, VARIANT_FALSE);

    // One BeforeNavigate entry per loop pass, whether or not that pass cancelled.
    EXPECT_EQ(Events.Calls, (TCalls{"BeforeNavigate(vtp://app/files/setup.zip)",
                                    "BeforeNavigate(vtp://app/files/setup.zip)", "Left(-20)", "Top(30)",
                                    "Width(300)", "Height(200)", "Resizable(false)", "WindowClosing(true)"}));
}

TEST_F(Win32BrowserHostTest, OneWindowPerNewWindowRequest) {
    // ppDisp of NewWindow2 (ppDisp, Cancel) or NewWindow3 (ppDisp, Cancel,
    // dwFlags, bstrUrlContext, bstrUrl); the caller owns what comes back.
    auto request = [&](DISPID id, IDispatch*& answer) {
        VARIANT_BOOL cancel = VARIANT_FALSE;
        TCallArgs args;
        args.Ref(VT_DISPATCH, &answer).Ref(VT_BOOL, &cancel);
        if (id == DISPID_NEWWINDOW3) args.Int(0).Text(u"vtp://app/index.html").Text(u"vtp://app/popup.html");
        EXPECT_EQ(Fire(id, args), S_OK);
        args.ForgetReferences();
        // A new-window request is never cancelled.
        EXPECT_EQ(cancel, VARIANT_FALSE);
    };
    auto release = [](IDispatch*& answer) {
        // Each answer holds a reference that the caller must release.
        if (answer != nullptr) answer->Release();
        answer = nullptr;
    };

    // An engine that raises both events for one request, each with an empty
    // ppDisp: one window, given to both.
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    request(DISPID_NEWWINDOW2, first);
    request(DISPID_NEWWINDOW3, second);
    // A NewWindow2 followed by a NewWindow3 makes one window, and both answers point at it.
    ASSERT_EQ(Events.Windows.size(), 1u);
    EXPECT_EQ(first, Events.Windows[0].Get());
    EXPECT_EQ(second, Events.Windows[0].Get());
    release(first);
    release(second);

    // An engine that passes the first answer on to the second event.
    request(DISPID_NEWWINDOW3, first);
    // The extra AddRef is the reference the second event's ppDisp carries in, since passedOn is
    // released separately below.
    IDispatch* passedOn = first;
    passedOn->AddRef();
    request(DISPID_NEWWINDOW2, passedOn);
    // Only one window was added for the two events, and it is the one passed on.
    ASSERT_EQ(Events.Windows.size(), 2u);
    EXPECT_EQ(passedOn, Events.Windows[1].Get());
    release(first);
    release(passedOn);

    // Two requests in a row that raise one kind of event each: two windows.
    request(DISPID_NEWWINDOW2, first);
    request(DISPID_NEWWINDOW2, second);
    // The same kind of event twice in a row is two requests, so two more windows are made, 2 and
    // 3.
    ASSERT_EQ(Events.Windows.size(), 4u);
    EXPECT_EQ(first, Events.Windows[2].Get());
    EXPECT_EQ(second, Events.Windows[3].Get());
    release(first);
    release(second);
}

TEST_F(Win32BrowserHostTest, WithoutAnHtmlDocumentPageCallsDoNothing) {
    // Nothing has loaded: no HTML document to call into, search or preview.
    TVariant result;
    V_VT(&result.Get()) = VT_I4;
    V_I4(&result.Get()) = 5;
    // With no document loaded, ExecScript fails and replaces the preset 5 with VT_BOOL false.
    EXPECT_FALSE(Host->ExecScript(u"appCanClose", {Num(0)}, result.Get()));
    ASSERT_EQ(V_VT(&result.Get()), VT_BOOL);
    EXPECT_EQ(V_BOOL(&result.Get()), VARIANT_FALSE);
    // Find and Preview have no document to act on and must simply return without throwing.
    EXPECT_NO_THROW(Host->Find());
    EXPECT_NO_THROW(Host->Preview());
}

TEST_F(Win32BrowserHostTest, FreedControlLeavesTheSiteAndExternalInert) {
    TComPtr<IDocHostUIHandler> handler = SiteAs<IDocHostUIHandler>(IID_IDocHostUIHandler);
    // Taken before Free to act as a script that kept window.external.
    TComPtr<IDispatch> external = Host->External();
    ASSERT_TRUE(handler && external);

    // After Free the control is gone: Browser() is null and Freed() reports true.
    Host->Free();
    EXPECT_EQ(Host->Browser(), nullptr);
    EXPECT_TRUE(Host->Freed());
    // Calls after the control went are harmless no-ops.
    TVariant result;
    EXPECT_FALSE(Host->ExecScript(u"appCanClose", {}, result.Get()));
    Host->Navigate(u"vtp://app/index.html");
    Host->ApplyZoom(150);
    std::int32_t low = 0, high = 0;
    // With no control there is no zoom range to report.
    EXPECT_FALSE(Host->QueryZoomRange(low, high));

    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    // GetHostInfo fails, and GetExternal answers E_NOTIMPL and writes null over the preset value.
    EXPECT_EQ(handler->GetHostInfo(&info), E_FAIL);
    IDispatch* none = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(handler->GetExternal(&none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);

    // A script that kept window.external reaches nothing.
    TCallArgs args;
    args.Text(u"in.txt");
    UINT argError = 0;
    // DISPID 11 is appReadFile. It returns S_OK but nothing reaches the fake browser.
    EXPECT_EQ(external->Invoke(11, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(), &result.Get(),
                               nullptr, &argError),
              S_OK);
    EXPECT_TRUE(Log.Calls.empty());
}

}  // namespace

#endif  // _WIN32
