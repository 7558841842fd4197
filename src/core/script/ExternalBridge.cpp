/*
 * Builds the script that gives pages window.external and runs the native end of its calls.
 * ExternalScript emits the page-side proxy together with a name-to-ID table taken from
 * JsFunctions. The proxy posts bodies in the form EncodeExternalCall writes. RunExternalCall
 * decodes one body, runs the function through TBrowserJs::ExecuteFunction and encodes the reply
 * that the script unpacks. Numbers cross as engine text through NumberToScriptText and
 * ScriptTextToNumber, with negative zero kept apart. IsPackageCaller decides, from a request's
 * Origin, its view's URI and its own URL, whether such a request may run.
 */
#include "core/script/ExternalBridge.h"

#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include "core/script/BrowserJs.h"
#include "core/script/JsConstants.h"

namespace vt {

namespace {

constexpr TStringView VtpScheme = u"vtp:";
// Compared without case; its length is also the offset at which the authority of an origin or
// request URL starts.
constexpr TStringView VtpAuthorityStart = u"vtp://";

// Widens each byte to one code unit; the callers here pass only ASCII, such as std::to_string
// output.
TString AsciiToText(std::string_view ascii) { return TString(ascii.begin(), ascii.end()); }

// Folds only A to Z, matching the script's lower table, so any character outside ASCII stays as it
// is.
TString AsciiLower(TStringView text) {
    TString out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

// The number text of the call body: the engine's own, except that negative
// zero keeps its sign (the engine writes it as "0").
TString BodyNumberText(double value) {
    if (value == 0 && std::signbit(value)) return u"-0";
    return NumberToScriptText(value);
}

// Empty text is refused because ScriptTextToNumber would read it as 0. "NaN" is taken literally
// because any other text that converts to NaN is malformed. The engine conversion also allows
// surrounding white space and 0x, 0o and 0b forms, so "d0x10;" decodes as 16, and "-0" comes back
// as negative zero.
std::optional<double> ParseBodyNumber(TStringView text) {
    if (text.empty()) return std::nullopt;
    if (text == u"NaN") return std::numeric_limits<double>::quiet_NaN();
    const double value = ScriptTextToNumber(text);
    if (std::isnan(value)) return std::nullopt;
    return value;
}

// Reads the decimal digits at pos into value (at most max); false when there
// are none or the number exceeds max.
bool ReadDecimal(TStringView text, std::size_t& pos, std::uint64_t max, std::uint64_t& value) {
    const std::size_t start = pos;
    value = 0;
    for (; pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9'; ++pos) {
        // value is at most max before each step, and the maxima passed here are small, so value *
        // 10 + 9 does not wrap. For example, with max 2147483647 the text 2147483648 fails on its
        // last digit. Leading zeros are accepted.
        value = value * 10 + static_cast<std::uint64_t>(text[pos] - u'0');
        if (value > max) return false;
    }
    return pos > start;
}

// A JavaScript string literal that holds text exactly; every character
// outside printable ASCII, and the quote and backslash, as an escape.
std::string JsStringLiteral(TStringView text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "'";
    for (const char16_t c : text) {
        if (c >= 0x20 && c < 0x7F && c != u'\'' && c != u'\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out.push_back(Hex[(c >> shift) & 0xF]);
        }
    }
    out.push_back('\'');
    return out;
}

bool StartsWithAsciiCase(TStringView text, TStringView prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// The authority of a "vtp://" URL: up to the first "/", "?" or "#".
std::optional<TStringView> VtpAuthority(TStringView uri) {
    if (!StartsWithAsciiCase(uri, VtpAuthorityStart)) return std::nullopt;
    const TStringView rest = uri.substr(VtpAuthorityStart.size());
    return rest.substr(0, rest.find_first_of(u"/?#"));
}

// The project's own Exception already carries UTF-16 text; any other exception's what() is taken
// as UTF-8.
TString ExceptionMessage(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
    return Utf8ToUtf16(error.what());
}

// The script, in three pieces around the generated table and path. Every
// built-in the calls use is captured before any page script runs, so a page
// that replaces XMLHttpRequest, Reflect or a prototype method later does not
// reach into the bridge; the tables and the proxy handler have no prototype,
// so nothing added to Object.prototype becomes a member, a trap or a
// property descriptor's accessor.
constexpr char ScriptHead[] = R"JS((function () {
  'use strict';
  var marker = Symbol.for('vantorel.external');
  if (window[marker]) return;
  var defineProperty = Object.defineProperty;
  defineProperty(window, marker, { __proto__: null, value: true });
  var apply = Reflect.apply;
  var ProxyCtor = Proxy;
  var NumberCtor = Number;
  var ErrorCtor = Error;
  var XHR = XMLHttpRequest;
  var xhrOpen = XHR.prototype.open;
  var xhrSetHeader = XHR.prototype.setRequestHeader;
  var xhrSend = XHR.prototype.send;
  var xhrStatus = Object.getOwnPropertyDescriptor(XHR.prototype, 'status').get;
  var xhrText = Object.getOwnPropertyDescriptor(XHR.prototype, 'responseText').get;
  var slice = String.prototype.slice;
  // Lower case of A to Z only, as the native name look-up folds.
  var lower = { __proto__: null, A: 'a', B: 'b', C: 'c', D: 'd', E: 'e', F: 'f', G: 'g', H: 'h', I: 'i',
    J: 'j', K: 'k', L: 'l', M: 'm', N: 'n', O: 'o', P: 'p', Q: 'q', R: 'r', S: 's', T: 't', U: 'u',
    V: 'v', W: 'w', X: 'x', Y: 'y', Z: 'z' };
  var ids = { __proto__: null)JS";

// Closes the ids object that ExternalScript fills and starts the callUrl expression. A page whose
// location has no host gets the path alone, which the browser resolves against the document.
constexpr char ScriptMiddle[] = R"JS( };
  // Absolute, so that a <base> element of the page cannot send calls
  // elsewhere.
  var callUrl = (location.host ? location.protocol + '//' + location.host : '') + )JS";

// Opens with the semicolon that ends the callUrl statement after the path literal. encode writes
// the same forms as EncodeExternalCall, with v.length counted in UTF-16 units like
// AsText().size(). call makes one synchronous POST and throws an Error for any status other than
// 200, or for a reply whose first character is no known tag, an empty reply included. Each ID's
// function is made once and cached in members, so reading a member twice gives the same function.
// The set trap makes the call and drops its result.
constexpr char ScriptTail[] = R"JS(;
  function fold(name) {
    var out = '';
    for (var i = 0; i < name.length; i++) {
      var c = name[i];
      var l = lower[c];
      out += l === undefined ? c : l;
    }
    return out;
  }
  function idOf(prop) {
    return typeof prop === 'string' ? ids[fold(prop)] : undefined;
  }
  function fail(message) {
    var e = new ErrorCtor(message);
    defineProperty(e, 'description', { __proto__: null, value: message, writable: true, configurable: true });
    return e;
  }
  function encode(v) {
    switch (typeof v) {
      case 'string': return 's' + v.length + ':' + v;
      case 'number': return 'd' + (v === 0 && 1 / v < 0 ? '-0' : '' + v) + ';';
      case 'bigint': return 'd' + v + ';';
      case 'boolean': return v ? 't' : 'f';
      case 'undefined': return 'u';
      default: return v === null ? 'n' : 'o';
    }
  }
  function call(id, args) {
    var body = id + ';';
    for (var i = 0; i < args.length; i++) body += encode(args[i]);
    var xhr = new XHR();
    var status, reply;
    try {
      apply(xhrOpen, xhr, ['POST', callUrl, false]);
      apply(xhrSetHeader, xhr, ['Content-Type', 'text/plain;charset=UTF-8']);
      apply(xhrSend, xhr, [body]);
      status = apply(xhrStatus, xhr, []);
      reply = apply(xhrText, xhr, []);
    } catch (e) {
      throw fail('window.external: the call could not be sent');
    }
    if (status !== 200) throw fail('window.external: the call failed with status ' + status);
    var rest = apply(slice, reply, [1]);
    switch (reply[0]) {
      case 'u': return undefined;
      case 's': return rest;
      case 'd': return NumberCtor(rest);
      case 't': return true;
      case 'f': return false;
      case 'n': return null;
      case 'e': throw fail(rest);
    }
    throw fail('window.external: invalid reply');
  }
  var members = { __proto__: null };
  function member(id) {
    var f = members[id];
    if (f === undefined) {
      f = function (...args) { return call(id, args); };
      members[id] = f;
    }
    return f;
  }
  window.external = new ProxyCtor({ __proto__: null }, {
    __proto__: null,
    get: function (target, prop) {
      var id = idOf(prop);
      return id === undefined ? undefined : member(id);
    },
    set: function (target, prop, value) {
      var id = idOf(prop);
      if (id === undefined) return false;
      call(id, [value]);
      return true;
    },
    has: function (target, prop) {
      return idOf(prop) !== undefined;
    },
    defineProperty: function () { return false; },
    deleteProperty: function () { return false; }
  });
})();
)JS";

}  // namespace

// The head ends inside the ids object literal, so each entry is appended with a leading comma, as
// in , 'webfind': 1. Names are lowered here because the script's idOf folds a member name before
// looking it up.
std::string ExternalScript() {
    std::string script = ScriptHead;
    std::set<TString> seen;
    for (const TJsFunction& function : JsFunctions) {
        TString name = AsciiLower(function.Name);
        // The first entry of a name wins, as in the native look-up.
        if (!seen.insert(name).second) continue;
        script += ", " + JsStringLiteral(name) + ": " + std::to_string(function.ID);
    }
    script += ScriptMiddle;
    script += JsStringLiteral(ExternalCallPath);
    script += ScriptTail;
    return script;
}

// For ID 12 with the arguments "a.txt", "hi", 1.5 and true, the body is 12;s5:a.txts2:hid1.5;t.
// The length prefix counts code units, so the text itself needs no escaping.
TString EncodeExternalCall(const TExternalCall& call) {
    TString body = AsciiToText(std::to_string(call.FuncID));
    body += u';';
    for (const TScriptValue& arg : call.Args) {
        switch (arg.Kind()) {
        case TScriptValueKind::Text:
            body += u's';
            body += AsciiToText(std::to_string(arg.AsText().size()));
            body += u':';
            body += arg.AsText();
            break;
        case TScriptValueKind::Number:
            body += u'd';
            body += BodyNumberText(arg.AsNumber());
            body += u';';
            break;
        case TScriptValueKind::Boolean: body += arg.AsBoolean() ? u't' : u'f'; break;
        case TScriptValueKind::Undefined: body += u'u'; break;
        case TScriptValueKind::Null: body += u'n'; break;
        case TScriptValueKind::Object: body += u'o'; break;
        }
    }
    return body;
}

std::optional<TExternalCall> DecodeExternalCall(TStringView body) {
    TExternalCall call;
    std::size_t pos = 0;
    const bool negative = pos < body.size() && body[pos] == u'-';
    if (negative) ++pos;
    std::uint64_t magnitude = 0;
    // The limit is 2147483648 for negative IDs and 2147483647 otherwise, so exactly the int32
    // range is accepted. An empty body, a missing ID or a missing ; fails, while 5; alone is a
    // call with no arguments.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    if (!ReadDecimal(body, pos, limit, magnitude)) return std::nullopt;
    if (pos >= body.size() || body[pos] != u';') return std::nullopt;
    ++pos;
    // The magnitude is negated in 64 bits before narrowing, so -2147483648 is reached without
    // overflow; -0; gives 0.
    call.FuncID = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                           : static_cast<std::int32_t>(magnitude);
    // Arguments follow one another with no separator until the body ends. Any unknown tag, a stray
    // ; included, rejects the whole body.
    while (pos < body.size()) {
        const char16_t tag = body[pos++];
        switch (tag) {
        case u's': {
            std::uint64_t length = 0;
            // Bounding the length by body.size() only keeps the number small; the check below
            // ensures that many units remain after the colon. For s5:a.txt the length is 5 and the
            // text is a.txt.
            if (!ReadDecimal(body, pos, body.size(), length)) return std::nullopt;
            if (pos >= body.size() || body[pos] != u':') return std::nullopt;
            ++pos;
            if (length > body.size() - pos) return std::nullopt;
            call.Args.push_back(TScriptValue::FromText(TString(body.substr(pos, length))));
            pos += length;
            break;
        }
        case u'd': {
            // A number ends at the next ;, which no number text contains; d; is refused by
            // ParseBodyNumber as empty.
            const std::size_t end = body.find(u';', pos);
            if (end == TStringView::npos) return std::nullopt;
            const std::optional<double> number = ParseBodyNumber(body.substr(pos, end - pos));
            if (!number) return std::nullopt;
            call.Args.push_back(TScriptValue::FromNumber(*number));
            pos = end + 1;
            break;
        }
        case u't': call.Args.push_back(TScriptValue::FromBoolean(true)); break;
        case u'f': call.Args.push_back(TScriptValue::FromBoolean(false)); break;
        case u'u': call.Args.push_back(TScriptValue::Undefined()); break;
        case u'n': call.Args.push_back(TScriptValue::Null()); break;
        case u'o': call.Args.push_back(TScriptValue::Object()); break;
        default: return std::nullopt;
        }
    }
    return call;
}

// Text is not length-prefixed because it runs to the end of the reply; Undefined and Object both
// fall through to u.
TString EncodeExternalResult(const TScriptValue& result) {
    switch (result.Kind()) {
    case TScriptValueKind::Text: return u"s" + result.AsText();
    case TScriptValueKind::Number: return u"d" + BodyNumberText(result.AsNumber());
    case TScriptValueKind::Boolean: return result.AsBoolean() ? u"t" : u"f";
    case TScriptValueKind::Null: return u"n";
    case TScriptValueKind::Undefined:
    case TScriptValueKind::Object: break;
    }
    return u"u";
}

TString EncodeExternalError(const TString& message) { return u"e" + message; }

// The nested try blocks stop the building of an error reply from throwing in turn. When the
// message cannot be made into a reply, the fixed Unknown error text is tried. When even that
// fails, the empty reply is returned, which the script reports as an invalid reply.
TString RunExternalCall(IScriptBrowser& browser, TStringView body) {
    try {
        const std::optional<TExternalCall> call = DecodeExternalCall(body);
        if (!call) return EncodeExternalError(u"Invalid external call");
        // Default-constructed as Undefined, so a function that sets no result replies u.
        TScriptValue result;
        TBrowserJs::ExecuteFunction(browser, call->FuncID, call->Args, &result);
        return EncodeExternalResult(result);
    } catch (const std::exception& error) {
        try {
            return EncodeExternalError(ExceptionMessage(error));
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        return EncodeExternalError(u"Unknown error");
    } catch (...) {
        return TString();
    }
}

bool IsPackageCaller(TStringView origin, TStringView viewUri, TStringView requestUri) {
    // Only the scheme of viewUri is checked; its host plays no part.
    if (!StartsWithAsciiCase(viewUri, VtpScheme)) return false;
    const std::optional<TStringView> host = VtpAuthority(origin);
    // An origin is scheme and authority only: no path, query or fragment, and
    // never user information.
    if (!host || host->empty() || host->size() != origin.size() - VtpAuthorityStart.size() ||
        host->find(u'@') != TStringView::npos)
        return false;
    const std::optional<TStringView> requestHost = VtpAuthority(requestUri);
    return requestHost && SameTextAscii(*requestHost, *host);
}

}  // namespace vt
