// The runtime's own message texts, shared by the parts that show them.
#pragma once

namespace vt {

// Shown when a packaged file cannot be served or played; the first "%s" is
// the file's name, the second the error's message.
inline constexpr char16_t SFileCantBeRead[] = u"File \"%s\" can't be read. Error message: %s.";

}  // namespace vt
