/*
 * Holds the process-wide pointer to the application services and turns the file-dialog filter text
 * into a list of file types.
 */
#include "core/script/ScriptPlatform.h"

#include "core/text/StrUtils.h"

namespace vt {

namespace {

// Starts null; SetScriptApplication swaps it and returns what it held.
IScriptApplication* GScriptApplication = nullptr;

// Removes leading and trailing code units up to U+0020 (spaces and control
// characters).
TString TrimSpaceAndControl(const TString& text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && text[first] <= u' ') ++first;
    while (last > first && text[last - 1] <= u' ') --last;
    // An all-blank text leaves first equal to last and gives an empty text.
    return text.substr(first, last - first);
}

}  // namespace

// "Text | *.txt ,All|*.*,Bad" gives (Text, *.txt) and (All, *.*). Bad has one part and a|b|c would
// have three, so such pieces are skipped.
std::vector<TFileType> ParseFileFilter(const TString& filter) {
    std::vector<TFileType> types;
    for (const TString& piece : TStrUtils::ExplodeStrings(u",", filter)) {
        const TArrayStrings parts = TStrUtils::ExplodeStrings(u"|", piece);
        if (parts.size() != 2) continue;
        types.push_back({TrimSpaceAndControl(parts[0]), TrimSpaceAndControl(parts[1])});
    }
    return types;
}

IScriptApplication* SetScriptApplication(IScriptApplication* application) noexcept {
    IScriptApplication* previous = GScriptApplication;
    GScriptApplication = application;
    return previous;
}

IScriptApplication* GetScriptApplication() noexcept { return GScriptApplication; }

}  // namespace vt
