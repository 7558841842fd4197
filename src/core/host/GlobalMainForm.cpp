#include "core/host/GlobalMainForm.h"

namespace vt {

TGlobalMainForm* HostForm = nullptr;

}  // namespace vt
