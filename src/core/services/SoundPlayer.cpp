/*
 * PlayWavSound takes a disk file first and the package entry second. Both ways stop the current
 * sound before the shared FLastSound buffer is cleared and refilled, because the service may still
 * be reading it, and then hand the buffer to TSoundUtils. A packaged entry is first extracted into
 * a local stream, so a failed extraction leaves the playing sound and its buffer untouched, and
 * errors are shown through FShowMessage.
 */
#include "core/services/SoundPlayer.h"

#include "core/text/Messages.h"
#include "core/services/Sound.h"
#include "core/text/StrUtils.h"
#include "os/File.h"

namespace vt {

namespace {

// Replaces the content of target with the whole file at path.
void LoadFromFile(TMemoryStream& target, const TString& path) {
    os::TFileStream file(path, os::TFileMode::OpenRead);
    const std::int64_t size = file.Size();
    target.Clear();
    target.SetSize(size);
    if (size > 0) file.ReadBuffer(target.Memory(), size);
    // The position is reset so the content is read from its start.
    target.SetPosition(0);
}

}  // namespace

TSoundPlayer::TSoundPlayer(TExeHtmlSite& site, TString rootDir, TShowMessage showMessage)
    : FSite(site),
      FRootDir(std::move(rootDir)),
      FShowMessage(std::move(showMessage)),
      FLastSound(std::make_unique<TMemoryStream>()) {}

TSoundPlayer::~TSoundPlayer() {
    // The stop comes before the reset, so the service never reads freed memory.
    TSoundUtils::StopCurrentSound();
    FLastSound.reset();
}

bool TSoundPlayer::PlayWavSound(const TString& wavPath, bool loop) {
    if (os::FileExists(wavPath)) {
        TSoundUtils::StopCurrentSound();
        FLastSound->Clear();
        LoadFromFile(*FLastSound, wavPath);
        return TSoundUtils::PlaySoundFromStream(*FLastSound, loop);
    }
    // The entry name is built the same way as in TScriptPaths::PackageEntryName.
    const TString entry = FRootDir + u"/" + TStrUtils::RemoveSideSlashes(wavPath);
    if (FSite.ZipFile().FindFile(entry) < 0) return false;
    return PlayPackagedSound(wavPath, entry, loop);
}

bool TSoundPlayer::PlayPackagedSound(const TString& wavPath, const TString& entry, bool loop) {
    TString error;
    try {
        TMemoryStream extracted;
        FSite.ZipFile().ExtractToStream(entry, extracted);
        extracted.SetPosition(0);
        // The stop is reached only after the extraction has succeeded.
        TSoundUtils::StopCurrentSound();
        FLastSound->Clear();
        FLastSound->WriteBuffer(extracted.Memory(), extracted.Size());
        return TSoundUtils::PlaySoundFromStream(*FLastSound, loop);
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = Utf8ToUtf16(e.what());
    }
    // This is reached only after a caught error, and the result is false.
    FShowMessage(FormatText(SFileCantBeRead, {wavPath, error}));
    return false;
}

}  // namespace vt
