// Sound service: plays a WAV file image from memory in the background, once
// or looping. At most one sound of the process plays at a time. One
// implementation per platform: GStreamer (posix/), PlaySoundW (win32/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#ifndef _WIN32
struct _GstElement;
#endif

namespace vt::os {

// Starts playing image, a complete WAV file image (RIFF header included), in
// place of any sound this process plays, and returns at once; a looping sound
// plays until it is stopped. True when the sound service accepted the sound.
// image must stay unchanged until StopSound (or the next PlayWavFromMemory)
// has returned: the Windows service reads it in place while it plays. (The
// GStreamer service plays from its own copy.)
// An empty image is refused (false) and changes nothing: PlaySoundW takes no
// size, and would take a null address for "stop" or read a stale one.
bool PlayWavFromMemory(const std::uint8_t* image, std::size_t size, bool loop);

// Stops any sound this process plays; returns the service's result (true
// when nothing plays). When it returns, the service no longer reads the image.
bool StopSound();

#ifdef _WIN32
// Test seam: the PlaySoundW-shaped function both calls above go through
// (sound, module handle, SND_* flags; true when the call reported success).
// An empty function restores PlaySoundW. Returns the previous function.
using TPlaySoundFunction = std::function<bool(const void* sound, void* module, std::uint32_t flags)>;
TPlaySoundFunction SetPlaySoundFunction(TPlaySoundFunction function);
#else
// Test seam: makes the audio sink of every new sound's pipeline (a new or
// floating reference, as gst_element_factory_make returns; null refuses the
// sound). Called on the thread that plays the sound; what it raises
// propagates. An empty factory restores the default, "autoaudiosink".
// Returns the previous factory.
using TAudioSinkFactory = std::function<_GstElement*()>;
TAudioSinkFactory SetAudioSinkFactory(TAudioSinkFactory factory);
#endif

}  // namespace vt::os
