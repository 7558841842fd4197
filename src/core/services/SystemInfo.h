// The host's system-information operations for page scripts.
#pragma once

#include "core/text/Types.h"

namespace vt {

class TSystemInfo {
public:
    // The computer's name; the empty text when the system cannot tell.
    static TString GetPCName();
    // The user the process runs as; "Unknown" when the system cannot tell.
    static TString GetPCUserName();
    // The user's documents folder with a trailing path delimiter; the lone
    // delimiter when the system cannot tell.
    static TString GetUserDocsDir();
};

}  // namespace vt
