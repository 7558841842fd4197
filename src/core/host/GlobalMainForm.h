// The host interface: every desktop service that browser windows and page
// scripts reach, implemented by the main window. Browser windows and the
// script bridge depend on this interface only.
#pragma once

#include <cstdint>

#include "core/text/Types.h"

namespace vt {

class TGlobalMainForm {
public:
    virtual ~TGlobalMainForm() = default;

    // Script errors are passed over silently (configuration "HideJsErrors").
    bool HideJavaScriptError = true;
    // The user may select and copy text in pages ("AllowCopyText").
    bool AllowUserCopyText = false;

    virtual bool IsRuntime() = 0;
    virtual TString ReadFile(const TString& filePath) = 0;
    virtual bool DoFileExists(const TString& filePath) = 0;
    virtual bool CreateDir(const TString& dirPath) = 0;
    virtual bool RemoveFile(const TString& filePath) = 0;
    virtual bool DirExists(const TString& dirPath) = 0;
    virtual void WriteFile(const TString& filePath, const TString& contents) = 0;
    virtual bool OpenFile(const TString& filePath) = 0;
    virtual bool OpenFileWith(const TString& execPath, const TString& filePath) = 0;
    virtual bool PlayWavSound(const TString& wavPath, bool loop) = 0;
    virtual bool HandleDownloableFiles(const TString& url) = 0;
    virtual bool WriteRegistry(const TString& key, const TString& valueName, const TString& value) = 0;
    virtual TString ReadRegistry(const TString& key, const TString& valueName) = 0;
    virtual bool RemoveRegistry(const TString& key, const TString& valueName) = 0;
    virtual TString GetPCName() = 0;
    virtual TString GetPCUserName() = 0;
    virtual TString GetUserDocsDir() = 0;
    virtual std::int32_t GetZoomLevel() = 0;
    virtual void SetZoomLevel(std::int32_t level) = 0;

    // Window-level operations the browser windows use.
    virtual TString Caption() = 0;
    virtual void Close() = 0;
};

// The one host of the process: set early in the main window's creation,
// cleared at shutdown.
extern TGlobalMainForm* HostForm;

}  // namespace vt
