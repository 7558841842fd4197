// The stored visual themes of the running program. Windows: resources of
// type "VCLSTYLE", language 1033. Linux: the GResource bundle linked into
// the program, below /org/vantorel/themes/.
#pragma once

#include <optional>

#include "core/text/Types.h"

namespace vt::os {

// The resource names, in the resources' own order (Windows: as
// EnumResourceNames reports them; Linux: sorted by name).
TArrayStrings ListThemeResources();
// The bytes of one theme resource; nullopt when there is none of that name.
std::optional<TBytes> LoadThemeResource(const TString& resourceName);

}  // namespace vt::os
