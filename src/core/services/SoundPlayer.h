// The main window's sound: plays a WAV file from disk or from the package,
// out of the one buffer FLastSound that the sound service reads from.
#pragma once

#include <functional>
#include <memory>

#include "core/io/Stream.h"
#include "core/package/ExeHtmlSite.h"
#include "core/text/Types.h"

namespace vt {

class TSoundPlayer {
public:
    // Shows text in the platform's plain message box (no icon, one OK button,
    // the application's title as caption) and returns when it is closed.
    using TShowMessage = std::function<void(const TString& text)>;

    // rootDir: the package root folder (configuration "RootDirName").
    TSoundPlayer(TExeHtmlSite& site, TString rootDir, TShowMessage showMessage);
    // Stops any sound the process plays, then frees the buffer: the sound may
    // be playing from it until the stop has returned. The main window does
    // this first when it closes.
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer&) = delete;
    TSoundPlayer& operator=(const TSoundPlayer&) = delete;

    // Plays the file at wavPath as given (absolute, or relative to the current
    // directory) or else the package entry rootDir + "/" + wavPath without its
    // outer slashes; the previous sound is stopped before the buffer is
    // refilled. True when the sound service accepted the sound; false, and
    // nothing shown, when there is no such file or entry. An error while
    // copying or playing a packaged sound shows "File "%s" can't be read.
    // Error message: %s." and gives false; an error reading the disk file
    // (EFOpenError) propagates.
    bool PlayWavSound(const TString& wavPath, bool loop);

    // The bytes of the sound that plays or played last.
    const TMemoryStream& LastSound() const { return *FLastSound; }

private:
    bool PlayPackagedSound(const TString& wavPath, const TString& entry, bool loop);

    TExeHtmlSite& FSite;
    TString FRootDir;
    TShowMessage FShowMessage;
    std::unique_ptr<TMemoryStream> FLastSound;
};

}  // namespace vt
