/*
 * Forwards each system-information query to TSysUtils, so its empty-text and "Unknown" fallbacks
 * apply unchanged.
 */
#include "core/services/SystemInfo.h"

#include "core/services/SysUtils.h"

namespace vt {

TString TSystemInfo::GetPCName() { return TSysUtils::GetComputerNetName(); }

TString TSystemInfo::GetPCUserName() { return TSysUtils::GetUserFromWindows(); }

TString TSystemInfo::GetUserDocsDir() { return TSysUtils::GetUserDocumentsDirPath(); }

}  // namespace vt
