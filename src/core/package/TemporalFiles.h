// The process-wide registry of temporary files, deleted when it is destroyed.
#pragma once

#include <functional>
#include <vector>

#include "core/text/Types.h"

namespace vt {

// The file-system calls the registry makes at deletion; the default ones go
// to the OS layer, tests substitute their own.
struct TTemporalFileOps {
    std::function<bool(const TString&)> Exists;  // a file is there (links followed)
    std::function<bool(const TString&)> Delete;
    std::function<void(unsigned milliseconds)> Pause;
};

class TTemporalFiles {
public:
    TTemporalFiles();
    explicit TTemporalFiles(TTemporalFileOps ops);
    // Deletes every registered file that exists, in order of registration,
    // retrying a file that resists every 100 ms up to a bounded number of
    // attempts, then leaving it.
    ~TTemporalFiles();
    TTemporalFiles(const TTemporalFiles&) = delete;
    TTemporalFiles& operator=(const TTemporalFiles&) = delete;

    // Registers path; a path already registered (compared without case) is
    // ignored.
    void Add(const TString& path);
    const std::vector<TString>& Files() const { return FFileList; }

    // Attempts per file before it is left in place.
    static constexpr int MaxDeleteAttempts = 20;
    // The pause after every attempt, successful or not.
    static constexpr unsigned DeletePauseMs = 100;

private:
    std::vector<TString> FFileList;
    TTemporalFileOps FOps;
};

// The one registry of the process; null outside the start-up/shutdown window.
extern TTemporalFiles* TemporalFiles;

}  // namespace vt
