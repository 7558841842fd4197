// The Windows pieces of the URL-scheme registry: message-only hidden windows
// owned by the thread that creates the component, the COM class factory that
// makes IInternetProtocol handlers, and the CoInternetGetSession session.
// Windows build only.
#pragma once

#include "core/content/InternetProtocol.h"

namespace vt::os {

// The process's one instance. Install it with SetProtocolPlatform on the main
// thread, after COM has been initialised there and before the first
// component is created; restore the default only after ProtocolRegistry has
// been finalised.
IProtocolPlatform& UrlMonProtocolPlatform();

}  // namespace vt::os
