// window.external of one browser window: an IDispatch over the script
// bridge. Windows build only.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "core/script/ScriptPlatform.h"
#include "shell/win32/ComSupport.h"

namespace vt::win32 {

// GetIDsOfNames maps the first name through TBrowserJs::FunctionIDByName and
// fails with E_NOTIMPL for a name not in the function table (the engine then
// raises its usual error for an unsupported member). Invoke runs
// TBrowserJs::ExecuteFunction on the arguments (DISPPARAMS holds them last
// first) with browser as the calling window's browser, whatever the invoke
// flags; an error under the call becomes DISP_E_EXCEPTION with its message
// in EXCEPINFO.
class TExternalDispatch final : public IDispatch {
public:
    // Holds one reference for the creator.
    explicit TExternalDispatch(IScriptBrowser& browser) : FBrowser(&browser) {}
    TExternalDispatch(const TExternalDispatch&) = delete;
    TExternalDispatch& operator=(const TExternalDispatch&) = delete;

    // The window has freed its browser: scripts that still hold the object
    // reach nothing any more (calls succeed and do nothing).
    void Detach() noexcept { FBrowser = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.Increment(); }
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // The wCode of the EXCEPINFO of a failed call.
    static constexpr WORD ErrorCode = 9999;

private:
    ~TExternalDispatch() = default;

    TRefCount FRefs;
    IScriptBrowser* FBrowser;
};

}  // namespace vt::win32
