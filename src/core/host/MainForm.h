// The main window's behaviour without a toolkit: the configuration it reads
// while it is created, and its content side: serving "vtp" requests out of
// the package, expanding page templates, and handling links to files of the
// configured download and run types. What only a toolkit can do goes through
// IMainFormPlatform.
#pragma once

#include <cstdint>
#include <memory>

#include "core/content/InternetProtocol.h"
#include "core/host/GlobalMainForm.h"
#include "core/io/Stream.h"
#include "core/package/ExeHtmlSite.h"
#include "core/services/FileOpener.h"
#include "core/services/FileOperations.h"
#include "core/services/SoundPlayer.h"
#include "core/text/Messages.h"
#include "core/text/Types.h"

namespace vt {

// The toolkit side of the main window's content operations.
class IMainFormPlatform {
public:
    virtual ~IMainFormPlatform() = default;
    // The plain message dialog: the text and an OK button; returns when closed.
    virtual void ShowMessage(const TString& text) = 0;
    // The window's one save dialog (the name confirmed last is offered again
    // next time), with the given default extension and a one-entry filter
    // "MP3|*.mp3"; no overwrite prompt. False when cancelled.
    virtual bool ExecuteSaveDialog(const TString& defaultExt, const TString& filter, TString& fileName) = 0;
    // Opens path with the program the system associates with it (a program
    // file starts). Failures are reported through the result only.
    virtual bool ShellOpen(const TString& path) = 0;

    // The content browser's optical zoom range in percent; false when the
    // browser cannot tell (the level is then sent unclamped).
    virtual bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) {
        (void)minPercent;
        (void)maxPercent;
        return false;
    }
    // Shows the content browser's page at percent.
    virtual void ApplyZoom(std::int32_t percent) { (void)percent; }
    // Asks the main window to close (the close query runs first).
    virtual void CloseWindow() {}
    // Frees the content browser window (closing: after the sound, before
    // the scheme component).
    virtual void FreeBrowserWindow() {}
    // Hides the main window (it leaves the screen and the taskbar) or shows
    // it again as it was.
    virtual void SetWindowHidden(bool hidden) { (void)hidden; }
};

// Window geometry and style as configured.
struct TWindowSettings {
    std::int32_t Width = 800;
    std::int32_t Height = 600;
    bool BorderlessMaximized = false;  // AppWindowStyle 1
    std::int32_t BorderStyle = 2;      // 0..5; anything else falls back to 2
    std::int32_t MinWidth = 300;       // the stored form's limits unless configured
    std::int32_t MinHeight = 200;
    std::int32_t MaxWidth = 0;         // 0: no maximum
    std::int32_t MaxHeight = 0;
    bool StayOnTop = false;            // AppWindowOrder 1
};


class TMainForm : public TGlobalMainForm {
public:
    // Becomes the process's host (HostForm) until destroyed.
    TMainForm(TExeHtmlSite& site, IMainFormPlatform& platform);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // The configuration steps of the window's creation, in their order:
    // theme, title, (password prompt), (scheme), tray icon, root folder,
    // Escape, index page, file types, size, script settings, window style.
    void ReadConfiguration();
    // Creates the "vtp" scheme component, points it at ServeRequest and
    // activates it.
    void CreateSchemeComponent();
    // Frees the scheme component (which unregisters the scheme).
    void FreeSchemeComponent();

    // The request event of the scheme component.
    void ServeRequest(TInternetProtocol& sender, const TString& request, std::unique_ptr<TStream>& stream);
    // Rewrites the page in stream, pass after pass, replacing template markers.
    void ExpandTemplates(TStream& page);
    // Archive index of path when its extension is exactly ".htm" or ".html"
    // and the entry exists; else -1.
    int FindHtmlEntry(const TString& path) const;
    // True when url named a file of a download or run type and was handled
    // here: the navigation is then to be cancelled. Errors while writing the
    // chosen or temporary file propagate.
    bool HandleDownloableFiles(const TString& url) override;

    // Host operations for page scripts.
    bool IsRuntime() override { return true; }
    TString ReadFile(const TString& filePath) override;
    bool DoFileExists(const TString& filePath) override;
    bool CreateDir(const TString& dirPath) override;
    bool RemoveFile(const TString& filePath) override;
    bool DirExists(const TString& dirPath) override;
    void WriteFile(const TString& filePath, const TString& contents) override;
    bool OpenFile(const TString& filePath) override;
    bool OpenFileWith(const TString& execPath, const TString& filePath) override;
    bool PlayWavSound(const TString& wavPath, bool loop) override;
    bool WriteRegistry(const TString& key, const TString& valueName, const TString& value) override;
    TString ReadRegistry(const TString& key, const TString& valueName) override;
    bool RemoveRegistry(const TString& key, const TString& valueName) override;
    TString GetPCName() override;
    TString GetPCUserName() override;
    TString GetUserDocsDir() override;
    // The last level asked for (100 until one is set), not the clamped one.
    std::int32_t GetZoomLevel() override { return FZoomPercent; }
    void SetZoomLevel(std::int32_t level) override;
    TString Caption() override { return FAppTitle; }
    void Close() override { FPlatform.CloseWindow(); }

    // Closing: stops any playing sound and frees the sound buffer, then the
    // content browser window, then the scheme component.
    void FormClose();
    // A key pressed in the main window or its content browser: Escape
    // (virtual-key code 27) asks the window to close when AppEscapeClose is
    // set; every other key is left alone. True when the key was acted on.
    bool FormKeyDown(std::uint16_t key);
    // The notification-area icon was clicked: hides the window when it is
    // shown through the icon, shows it again otherwise.
    void TrayIconClick();
    bool IsMinimized() const { return FIsMinimized; }

    static constexpr std::uint16_t VkEscape = 27;

    const TString& AppTheme() const { return FAppTheme; }
    const TString& AppTitle() const { return FAppTitle; }
    const TString& AppPassword() const { return FAppPassword; }
    bool UseTrayIcon() const { return FUseTrayIcon; }
    const TString& AppRootDir() const { return FAppRootDir; }
    bool EscapeClose() const { return FEscapeClose; }
    const TString& IndexFile() const { return FIndexFile; }
    const TString& ExtractExts() const { return FExtractExts; }
    const TString& ExecuteExts() const { return FExecuteExts; }
    const TWindowSettings& Window() const { return FWindow; }
    TInternetProtocol* VtpProtocol() const { return FVtpProtocol.get(); }

    // The folder of the running executable, with a trailing delimiter; a
    // program of a run type is also looked for below it.
    const TString& ExeDir() const { return FExeDir; }
    void SetExeDir(const TString& dir) { FExeDir = dir; }

    // The services behind the host operations; they exist once the
    // configuration has been read.
    TSoundPlayer* SoundPlayer() const { return FSoundPlayer.get(); }

    // Template expansion ends after this many passes (templates that include
    // themselves would otherwise expand forever); the page then holds the
    // state after the last pass.
    static constexpr int MaxTemplatePasses = 16;
    // A pass that would make the page larger than this (in UTF-16 code units)
    // is not applied and ends the expansion.
    static constexpr std::size_t MaxExpandedPageLength = 8u * 1024u * 1024u;
    // Every replacement scans the whole page; a page whose passes together
    // would scan more than this many code units stops expanding where the
    // budget runs out (the pass under way is not applied). Ordinary pages use
    // a tiny fraction; templates that multiply their own markers hit it.
    static constexpr std::size_t MaxTemplateScanWork = 128u * 1024u * 1024u;

private:
    // One pass; true when another pass is wanted. scanWork counts the code
    // units scanned so far for this page.
    bool ExpandTemplatesPass(TStream& page, std::size_t& scanWork);
    void SaveEntry(const TString& entry, const TString& ext);
    void RunEntryCopy(const TString& entry, const TString& ext);
    void RunBesideExecutable(const TString& entry);

    TExeHtmlSite& FSite;
    IMainFormPlatform& FPlatform;

    TString FAppTheme = u"Windows";
    TString FAppTitle;
    TString FAppPassword;
    bool FUseTrayIcon = false;
    TString FAppRootDir;
    bool FEscapeClose = false;
    TString FIndexFile = u"vtp://";
    TString FExtractExts = u"zip mp3 mp4";
    TString FExecuteExts = u"exe";
    bool FIsMinimized = false;
    std::int32_t FZoomPercent = 100;
    std::unique_ptr<TFileOperations> FFileOperations;
    std::unique_ptr<TFileOpener> FFileOpener;
    std::unique_ptr<TSoundPlayer> FSoundPlayer;
    TWindowSettings FWindow;
    TString FExeDir;
    std::unique_ptr<TInternetProtocol> FVtpProtocol;
};

}  // namespace vt
