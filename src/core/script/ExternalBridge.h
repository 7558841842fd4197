// window.external for browsers that cannot expose a native object to page
// scripts (WebKitGTK): a script injected at document start into package
// pages makes window.external a proxy whose members send each call as a
// synchronous POST to a reserved path of the page's own origin; the shell
// answers that request with RunExternalCall.
//
// Request body, one call: the function ID in decimal, then ";", then each
// argument in the order the script passed it:
//   s<len>:<text>   a string; len is its length in UTF-16 code units, so the
//                   text may hold any character, ";" and ":" included
//   d<number>;      a number (or BigInt) as the script engine writes it,
//                   "NaN" and "Infinity" included; negative zero as "-0"
//   t  f            true, false
//   u  n            undefined, null
//   o               any object, function or symbol (only its presence counts)
// e.g. 12;s5:a.txts2:hid1.5;t
//
// Reply body: "u" no result; "s<text>" a string (the rest of the body);
// "d<number>" a number; "t", "f" and "n" true, false and null; "e<message>"
// an error, which the script raises as an Error with that message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"
#include "core/text/Types.h"

namespace vt {

// The path, below the calling page's own origin, of the request that carries
// one call.
inline constexpr char16_t ExternalCallPath[] = u"/$vantorel/external";

// The script injected at document start (UTF-8 JavaScript text). Member names
// resolve as TBrowserJs::FunctionIDByName does (letters A to Z without regard
// to case); an unknown member reads as undefined. Reading a known member
// gives a function that makes the call; assigning to one makes the call with
// the assigned value as the one argument. A document gets it once.
std::string ExternalScript();

struct TExternalCall {
    std::int32_t FuncID = 0;
    std::vector<TScriptValue> Args;

    bool operator==(const TExternalCall&) const = default;
};

// The request body of one call, and back. DecodeExternalCall: nullopt when
// body is not exactly one call in the form above.
TString EncodeExternalCall(const TExternalCall& call);
std::optional<TExternalCall> DecodeExternalCall(TStringView body);

// Reply texts: the result of a call (Undefined = no result; an Object result,
// which no function gives, cannot cross and is sent as no result), or an
// error message.
TString EncodeExternalResult(const TScriptValue& result);
TString EncodeExternalError(const TString& message);

// Decodes body, runs TBrowserJs::ExecuteFunction(browser, id, args, &result)
// with result starting Undefined, and encodes the result. Any exception under
// the call becomes EncodeExternalError(its message); a malformed body gives
// an error reply too. Never throws.
TString RunExternalCall(IScriptBrowser& browser, TStringView body);

// Whether a call request may run. origin: the request's Origin header;
// viewUri: the current URI of the view that made it; requestUri: the
// request's own URL. True only when all three are vtp URLs (scheme compared
// without case), origin is exactly "vtp://<host>" and requestUri has that
// same host. A page from any other origin (http://127.0.0.1 in a frame of a
// vtp page, or a vtp frame inside a foreign page) is refused.
bool IsPackageCaller(TStringView origin, TStringView viewUri, TStringView requestUri);

}  // namespace vt
