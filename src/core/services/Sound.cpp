/*
 * These are thin forwarders to the os sound service, and a new sound first stops the current one.
 */
#include "core/services/Sound.h"

#include "os/Sound.h"

namespace vt {

bool TSoundUtils::PlaySoundFromStream(TMemoryStream& stream, bool loop) {
    StopCurrentSound();
    return os::PlayWavFromMemory(stream.Memory(), stream.Bytes().size(), loop);
}

bool TSoundUtils::StopCurrentSound() { return os::StopSound(); }

}  // namespace vt
