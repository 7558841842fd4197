// The script bridge of a browser window: resolves the names that page
// scripts call through window.external and runs the called function over the
// host (HostForm), the calling window's browser and the application services
// (GetScriptApplication).
#pragma once

#include <cstdint>
#include <vector>

#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"
#include "core/text/Types.h"

namespace vt {

// Stateless: every call works on its arguments, the function table, HostForm
// and the installed IScriptApplication only.
class TBrowserJs {
public:
    // The ID of the first table entry whose name equals name when the letters
    // A to Z are taken without regard to case (every other code unit, spaces
    // included, must match exactly); -1 when none does.
    static std::int32_t FunctionIDByName(TStringView name);
    // The name of the first table entry with that ID; empty when none has it.
    static TString FunctionNameByID(std::int32_t id);

    // Runs the function with ID funcID on args, given in the order the script
    // passed them. A function with a result stores it in *result (when result
    // is not null); a function without one, an argument count the function
    // does not accept, a cancelled dialog and an ID not in the table leave
    // *result untouched, and the last two do nothing at all. Errors raised by
    // the host, the browser or the application services propagate unchanged;
    // nothing is written to *result then.
    static void ExecuteFunction(IScriptBrowser& browser, std::int32_t funcID, const std::vector<TScriptValue>& args,
                                TScriptValue* result);
};

}  // namespace vt
