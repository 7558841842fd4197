// Changing the resources of an executable file (a PE image). Windows: the
// system's resource-update and data-file loading functions. Linux: the
// portable PE editor (core/package/PeResources), which gives the same results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/package/PeResources.h"
#include "core/text/Types.h"

namespace vt::os {

// A resource call that failed. Reason() is what a message about it puts in
// parentheses: Windows, the call's last-error code in decimal; Linux, the
// same decimal code where Windows has one for the failure (a resource that
// is not there), otherwise the editor's or the file system's text.
class EResourceCall : public Exception {
public:
    explicit EResourceCall(TString reason) : Exception(reason), FReason(std::move(reason)) {}
    const TString& Reason() const { return FReason; }

private:
    TString FReason;
};

// The Windows codes for resources that are not there, also used by the editor.
inline constexpr std::uint32_t ErrorResourceDataNotFound = 1812;
inline constexpr std::uint32_t ErrorResourceTypeNotFound = 1813;
inline constexpr std::uint32_t ErrorResourceNameNotFound = 1814;
inline constexpr std::uint32_t ErrorResourceLangNotFound = 1815;

// Whether the system runs the resource-update service this layer needs:
// Windows of the NT family; always on Linux, where the editor needs nothing
// of the system.
bool IsNtFamily();

// One update of a file's resources, keeping those not named in an update.
// Until Commit, nothing is written; destroying an uncommitted update
// abandons it and leaves the file as it was.
class TResourceUpdate {
public:
    // Raises EResourceCall when the file cannot be read as an executable.
    explicit TResourceUpdate(const TString& exePath);
    ~TResourceUpdate();
    TResourceUpdate(const TResourceUpdate&) = delete;
    TResourceUpdate& operator=(const TResourceUpdate&) = delete;

    // Puts data under (type, name, language); nullptr deletes that resource.
    // Raises EResourceCall.
    void Update(const TResourceId& type, const TResourceId& name, std::uint16_t language, const TBytes* data);
    // Writes the file. Raises EResourceCall; the update is over either way.
    void Commit();

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// An executable file loaded to read its resources (its code never runs).
// It reads the file as it is on disk, so updates pending on it do not show.
class TResourceModule {
public:
    // Opaque handles of a found resource and of its loaded data.
    using TFound = const void*;
    using TLoaded = const void*;

    // Raises EResourceCall.
    explicit TResourceModule(const TString& path);
    ~TResourceModule();
    TResourceModule(const TResourceModule&) = delete;
    TResourceModule& operator=(const TResourceModule&) = delete;

    // Each raises EResourceCall.
    TFound Find(const TResourceId& type, const TResourceId& name) const;
    TLoaded Load(TFound found) const;
    const std::uint8_t* Lock(TLoaded loaded) const;
    std::uint32_t SizeOf(TFound found) const;

    // Reports the resource's languages in the system's order until each
    // returns false; reports nothing when there is no such resource.
    void EnumLanguages(const TResourceId& type, const TResourceId& name,
                       const std::function<bool(std::uint16_t language)>& each) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace vt::os
