#include "core/host/CloseQuery.h"

#include "core/script/ScriptValue.h"

namespace vt {

namespace {

constexpr TStringView BooleanPrefix = u"boolean:";
constexpr TStringView NumberPrefix = u"number:";
constexpr TStringView StringPrefix = u"string:";

bool StartsWith(TStringView text, TStringView prefix) { return text.substr(0, prefix.size()) == prefix; }

// A string compared with -1 is first read as a number, white space around it
// allowed. A text that is not a number, the empty and the all-blank text
// included (the script engine would read those as 0), cannot be compared and
// lets the window close.
bool StringClosesWindow(TStringView text) {
    const double number = ScriptTextToNumber(text);
    if (number != number) return true;  // NaN: not a number
    // Every text that reads as zero and is not blank holds a "0" digit.
    if (number == 0 && text.find(u'0') == TStringView::npos) return true;
    return number == -1;
}

}  // namespace

std::string CloseQueryScript() {
    // A function declared with "let" or "const" is global without being a
    // property of window, so the name is read directly, guarded by typeof
    // (a "let" not yet initialised still throws: no function then).
    return R"JS((function () {
  try {
    if (typeof document !== 'object' || document === null || !(document instanceof HTMLDocument))
      return 'nodocument';
  } catch (e) {
    return 'nodocument';
  }
  var f;
  try {
    f = typeof appCanClose === 'function' ? appCanClose : undefined;
  } catch (e) {
    f = undefined;
  }
  if (f === undefined) return 'nofunction';
  var r;
  try {
    r = f(0);
  } catch (e) {
    return 'threw';
  }
  switch (typeof r) {
    case 'undefined': return 'undefined';
    case 'boolean': return r ? 'boolean:true' : 'boolean:false';
    case 'number':
    case 'bigint': return 'number:' + r;
    case 'string': return 'string:' + r;
    default: return r === null ? 'null' : 'object';
  }
})())JS";
}

bool CanCloseFromReply(const std::optional<TString>& reply) {
    if (!reply) return false;
    const TStringView text = *reply;
    if (text == CloseReplyNoDocument) return false;
    if (text == u"undefined" || text == u"null" || text == u"boolean:false") return false;
    if (StartsWith(text, NumberPrefix)) {
        const TStringView number = text.substr(NumberPrefix.size());
        // Only the engine's own number text counts; anything else is a reply
        // we do not know.
        if (number == u"NaN") return false;
        const double value = ScriptTextToNumber(number);
        if (value != value || number.empty()) return true;
        return value == -1;
    }
    if (StartsWith(text, StringPrefix)) return StringClosesWindow(text.substr(StringPrefix.size()));
    // "boolean:true", "nofunction", "threw", "object" and every text not
    // known here.
    return true;
}

}  // namespace vt
