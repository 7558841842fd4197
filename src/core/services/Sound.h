// Playing and stopping the process's one sound from memory. These are the
// sound operations of TSysUtils, kept in their own class until they join it.
#pragma once

#include "core/io/Stream.h"

namespace vt {

class TSoundUtils {
public:
    // Stops the current sound, then plays the whole content of stream (a
    // complete WAV file image) in the background, once or looping until
    // stopped. True when the sound service accepted it. The service may read
    // the stream's memory while it plays: leave the stream unchanged until
    // StopCurrentSound has returned.
    static bool PlaySoundFromStream(TMemoryStream& stream, bool loop);
    // Stops any sound this process plays; the service's result.
    static bool StopCurrentSound();
};

}  // namespace vt
