// Shared pieces of the benchmarks.
#pragma once

#include <chrono>

#include "core/host/MainForm.h"

namespace vt::bench {

// A main-window platform that shows nothing and opens nothing.
class TSilentPlatform : public IMainFormPlatform {
public:
    void ShowMessage(const TString&) override {}
    bool ExecuteSaveDialog(const TString&, const TString&, TString&) override { return false; }
    bool ShellOpen(const TString&) override { return false; }
};

// Runs body repeatedly for about half a second (after one warm-up call);
// returns calls per second.
template <class TBody>
double Rate(TBody body) {
    using Clock = std::chrono::steady_clock;
    body();
    int calls = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (int i = 0; i < 8; ++i) body();
        calls += 8;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.5);
    return calls / elapsed;
}

}  // namespace vt::bench
