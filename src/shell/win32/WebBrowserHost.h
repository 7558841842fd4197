// The WebBrowser control (CLSID_WebBrowser) hosted in place in a window of
// ours through our own site objects, with its DWebBrowserEvents2 reported to
// the window. Knows nothing of main windows or pop-ups: TWin32BrowserWindow
// gives the events their meaning. Windows build only.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <oaidl.h>
#include <ocidl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/BrowserForm.h"
#include "core/script/ScriptPlatform.h"
#include "core/script/ScriptValue.h"
#include "core/text/Types.h"
#include "shell/win32/Win32Shell.h"

namespace vt::win32 {

// What the control reports to its window, on the user interface thread,
// from inside the control's own calls.
class IWebBrowserEvents {
public:
    virtual ~IWebBrowserEvents() = default;
    // Before every navigation, of the top page and of each frame: true
    // cancels it.
    virtual bool BeforeNavigate(const TString& url) = 0;
    // A page asks for a new window: the new window's browser (its
    // Application dispatch), into which the engine loads the page; null
    // when no window could be made.
    virtual TComPtr<IDispatch> NewWindow() = 0;
    // A page called window.close().
    virtual void WindowClosing(bool isChildWindow) = 0;
    // Window features asked for by the page, in screen pixels; width and
    // height are outer sizes.
    virtual void WindowSetLeft(std::int32_t left) = 0;
    virtual void WindowSetTop(std::int32_t top) = 0;
    virtual void WindowSetWidth(std::int32_t width) = 0;
    virtual void WindowSetHeight(std::int32_t height) = 0;
    virtual void WindowSetResizable(bool resizable) = 0;
};

class TWebBrowserHost {
public:
    // Creates the control, gives it our site, activates it in place in
    // window's client area and connects the event sink. browser is what
    // window.external's webFind and webPreview act on. Raises an Exception
    // when the control cannot be created or activated.
    TWebBrowserHost(HWND window, IWebBrowserEvents& events, IScriptBrowser& browser, const TBrowserOptions& options);
    ~TWebBrowserHost();
    TWebBrowserHost(const TWebBrowserHost&) = delete;
    TWebBrowserHost& operator=(const TWebBrowserHost&) = delete;

    // New options: the browser is told to read the host information again.
    void SetOptions(const TBrowserOptions& options);
    // The control fills the window's client area from its top-left corner.
    void Fit();
    // Gives the keyboard focus to the page (the control becomes UI-active).
    void Focus();
    void Navigate(const TString& url);
    // Closes and releases the control; every later call does nothing.
    // Scripts that still hold window.external reach nothing any more.
    void Free();
    bool Freed() const;

    // The control's IWebBrowser2; null once freed.
    IWebBrowser2* Browser() const;
    // The control's Application dispatch, handed to the engine for a
    // window it opens.
    TComPtr<IDispatch> ApplicationDispatch() const;
    // Our client site as given to the control, and the DWebBrowserEvents2
    // sink as connected to it.
    TComPtr<IOleClientSite> Site() const;
    TComPtr<IDispatch> EventSink() const;
    // The window.external object.
    TComPtr<IDispatch> External() const;

    // IOleInPlaceActiveObject::TranslateAccelerator of the active control.
    bool TranslateAccelerator(MSG& message);

    // See TWin32BrowserWindow.
    bool ExecScript(const TString& name, const std::vector<TScriptValue>& args, VARIANT& result);
    bool QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent);
    void ApplyZoom(std::int32_t percent);
    void Find();
    void Preview();

    struct TState;

private:
    std::unique_ptr<TState> FState;
};

// The command group in which the browser asks its host what to do about a
// script error (mingw's import libraries do not carry it).
inline constexpr GUID CgidDocHostCommandHandler = {
    0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};

// The exact flags GetHostInfo gives for a set of options.
DWORD HostInfoFlags(const TBrowserOptions& options);

}  // namespace vt::win32
