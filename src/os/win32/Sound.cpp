#include "os/Sound.h"

#include <windows.h>
#include <mmsystem.h>

#include <mutex>

namespace vt::os {

namespace {

bool SystemPlaySound(const void* sound, void* module, std::uint32_t flags) {
    return ::PlaySoundW(static_cast<LPCWSTR>(sound), static_cast<HMODULE>(module), flags) != FALSE;
}

std::mutex FunctionMutex;
TPlaySoundFunction PlaySoundFunction;

bool CallPlaySound(const void* sound, void* module, std::uint32_t flags) {
    TPlaySoundFunction function;
    {
        std::lock_guard<std::mutex> lock(FunctionMutex);
        function = PlaySoundFunction;
    }
    return function ? function(sound, module, flags) : SystemPlaySound(sound, module, flags);
}

}  // namespace

bool PlayWavFromMemory(const std::uint8_t* image, std::size_t size, bool loop) {
    // PlaySoundW takes no size: a null address would mean "stop", and the
    // address of an emptied buffer may still show the previous sound.
    if (image == nullptr || size == 0) return false;
    // SND_NODEFAULT is deliberately absent: data the service cannot play may
    // sound the system's default sound instead.
    const std::uint32_t flags = SND_ASYNC | SND_MEMORY | (loop ? SND_LOOP : 0);
    return CallPlaySound(image, ::GetModuleHandleW(nullptr), flags);
}

bool StopSound() { return CallPlaySound(nullptr, nullptr, 0); }

TPlaySoundFunction SetPlaySoundFunction(TPlaySoundFunction function) {
    std::lock_guard<std::mutex> lock(FunctionMutex);
    std::swap(PlaySoundFunction, function);
    return function;
}

}  // namespace vt::os
