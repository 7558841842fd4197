// The page's say on closing the main window: before the window closes, the
// page's global function "appCanClose" is called with the one argument 0 and
// its answer decides. The browser glue evaluates CloseQueryScript in the main
// page and passes the value it gets back to CanCloseFromReply.
#pragma once

#include <optional>
#include <string>

#include "core/text/Types.h"

namespace vt {

// The texts the query expression evaluates to:
//   "nodocument"      the page holds no HTML document;
//   "nofunction"      there is no global "appCanClose", or it is not a function;
//   "threw"           the call raised an exception;
//   "undefined", "null"
//   "boolean:true", "boolean:false"
//   "number:<text>"   a number (or BigInt) as the engine writes it;
//   "string:<text>"   a string, as it stands;
//   "object"          any object, array or function (and a symbol).
inline constexpr char16_t CloseReplyNoDocument[] = u"nodocument";
inline constexpr char16_t CloseReplyNoFunction[] = u"nofunction";
inline constexpr char16_t CloseReplyThrew[] = u"threw";

// A JavaScript expression (UTF-8) evaluated in the main page's own script
// world; its value is one of the texts above. It raises nothing itself and
// reads only names the page cannot usefully replace before it runs.
std::string CloseQueryScript();

// True when the window may close. reply: the expression's value; nullopt
// when the evaluation itself failed (nothing loaded, no document), which
// keeps the window open. The answer is the answer compared with the number
// -1: true and -1 close; false, 0, other numbers, NaN, null and undefined
// keep the window open; a string is read as a number first ("-1" closes,
// another number stays, a text that is no number closes). No function, a
// call that threw, an object and any reply not listed above close: errors
// of the query never keep the window open.
bool CanCloseFromReply(const std::optional<TString>& reply);

}  // namespace vt
