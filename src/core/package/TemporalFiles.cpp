#include "core/package/TemporalFiles.h"

#include "core/text/StrUtils.h"
#include "os/File.h"
#include "os/System.h"

namespace vt {

TTemporalFiles* TemporalFiles = nullptr;

TTemporalFiles::TTemporalFiles()
    : TTemporalFiles(TTemporalFileOps{
          [](const TString& path) { return os::FileExists(path); },
          [](const TString& path) { return os::DeleteFile(path); },
          [](unsigned milliseconds) { os::Sleep(milliseconds); },
      }) {}

TTemporalFiles::TTemporalFiles(TTemporalFileOps ops) : FOps(std::move(ops)) {}

TTemporalFiles::~TTemporalFiles() {
    // Runs as the last step of shutdown: nothing may escape from here.
    for (const TString& path : FFileList) {
        try {
            // The outcome of Delete is not trusted: a file that another
            // program holds open may vanish only once that program lets go.
            for (int attempt = 0; attempt < MaxDeleteAttempts && FOps.Exists(path); ++attempt) {
                FOps.Delete(path);
                FOps.Pause(DeletePauseMs);
            }
        } catch (...) {
        }
    }
}

void TTemporalFiles::Add(const TString& path) {
    for (const TString& registered : FFileList)
        if (SameText(registered, path)) return;
    FFileList.push_back(path);
}

}  // namespace vt
