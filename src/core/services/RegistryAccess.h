// The host's registry operations for page scripts: text values below the
// current user's root (HKEY_CURRENT_USER), nothing kept open between calls.
#pragma once

#include "core/text/Types.h"

namespace vt {

// "Failed to set data for '%s'", "Invalid data type for '%s'".
class ERegistryException : public Exception {
    using Exception::Exception;
};

class TRegistryAccess {
public:
    // key: levels separated by "\", one leading "\" ignored; the empty key is
    // the root itself. An empty valueName names the key's default value.

    // Creates key and every missing level, then writes value as REG_SZ under
    // valueName whatever was there. False when the key cannot be opened or
    // created; raises ERegistryException when the write fails.
    static bool WriteRegistry(const TString& key, const TString& valueName, const TString& value);
    // The text of a REG_SZ or REG_EXPAND_SZ value (unexpanded) up to its first
    // NUL; empty for a missing key or value or a value without data. Raises
    // ERegistryException for a value of any other type.
    static TString ReadRegistry(const TString& key, const TString& valueName);
    // valueName blank (only spaces and control characters): deletes key with
    // every key below it. Otherwise deletes the value named valueName as
    // given. True when that deletion succeeded; a key that is empty or only
    // "\" is never touched.
    static bool RemoveRegistry(const TString& key, const TString& valueName);
};

}  // namespace vt
