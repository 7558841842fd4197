#include <windows.h>

#include "os/ResourceUpdate.h"

#include <string>

namespace vt::os {

namespace {

// Captures GetLastError at once: anything called after the failing call
// could overwrite it.
[[noreturn]] void Failed() {
    const DWORD code = ::GetLastError();
    throw EResourceCall(Utf8ToUtf16(std::to_string(code)));
}

// A resource type or name as the resource functions take it: an integer
// identifier in the pointer, or the name's text (which must outlive the call).
LPCWSTR ResourcePointer(const TResourceId& id) {
    if (id.IsName()) return reinterpret_cast<LPCWSTR>(id.Name().c_str());
    return MAKEINTRESOURCEW(id.Id());
}

BOOL CALLBACK ReportLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
    const auto& each = *reinterpret_cast<const std::function<bool(std::uint16_t)>*>(param);
    return each(language) ? TRUE : FALSE;
}

}  // namespace

bool IsNtFamily() {
    // GetVersionExW reports the platform family truthfully even where its
    // version numbers are capped for programs without a manifest.
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!::GetVersionExW(&info)) return false;
#pragma GCC diagnostic pop
    return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

struct TResourceUpdate::TImpl {
    HANDLE Handle = nullptr;
};

TResourceUpdate::TResourceUpdate(const TString& exePath) : FImpl(new TImpl) {
    FImpl->Handle = ::BeginUpdateResourceW(reinterpret_cast<LPCWSTR>(exePath.c_str()), FALSE);
    if (FImpl->Handle == nullptr) Failed();
}

TResourceUpdate::~TResourceUpdate() {
    if (FImpl && FImpl->Handle != nullptr) ::EndUpdateResourceW(FImpl->Handle, TRUE);
}

void TResourceUpdate::Update(const TResourceId& type, const TResourceId& name, std::uint16_t language,
                             const TBytes* data) {
    // No data and a size of 0 is the call's way of deleting the resource.
    void* bytes = data != nullptr ? const_cast<std::uint8_t*>(data->data()) : nullptr;
    const DWORD size = data != nullptr ? static_cast<DWORD>(data->size()) : 0;
    if (!::UpdateResourceW(FImpl->Handle, ResourcePointer(type), ResourcePointer(name), language, bytes, size))
        Failed();
}

void TResourceUpdate::Commit() {
    // The handle is spent whether or not the commit succeeds.
    const HANDLE handle = FImpl->Handle;
    FImpl->Handle = nullptr;
    if (!::EndUpdateResourceW(handle, FALSE)) Failed();
}

struct TResourceModule::TImpl {
    HMODULE Module = nullptr;
};

TResourceModule::TResourceModule(const TString& path) : FImpl(new TImpl) {
    FImpl->Module = ::LoadLibraryExW(reinterpret_cast<LPCWSTR>(path.c_str()), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (FImpl->Module == nullptr) Failed();
}

TResourceModule::~TResourceModule() {
    if (FImpl->Module != nullptr) ::FreeLibrary(FImpl->Module);
}

TResourceModule::TFound TResourceModule::Find(const TResourceId& type, const TResourceId& name) const {
    HRSRC found = ::FindResourceW(FImpl->Module, ResourcePointer(name), ResourcePointer(type));
    if (found == nullptr) Failed();
    return found;
}

TResourceModule::TLoaded TResourceModule::Load(TFound found) const {
    HGLOBAL loaded = ::LoadResource(FImpl->Module, static_cast<HRSRC>(const_cast<void*>(found)));
    if (loaded == nullptr) Failed();
    return loaded;
}

const std::uint8_t* TResourceModule::Lock(TLoaded loaded) const {
    const void* data = ::LockResource(static_cast<HGLOBAL>(const_cast<void*>(loaded)));
    if (data == nullptr) Failed();
    return static_cast<const std::uint8_t*>(data);
}

std::uint32_t TResourceModule::SizeOf(TFound found) const {
    return ::SizeofResource(FImpl->Module, static_cast<HRSRC>(const_cast<void*>(found)));
}

void TResourceModule::EnumLanguages(const TResourceId& type, const TResourceId& name,
                                    const std::function<bool(std::uint16_t)>& each) const {
    // Fails when there is no such resource (nothing is reported then) and
    // when the callback stops it; neither is an error here.
    ::EnumResourceLanguagesW(FImpl->Module, ResourcePointer(type), ResourcePointer(name), ReportLanguage,
                             reinterpret_cast<LONG_PTR>(&each));
}

}  // namespace vt::os
