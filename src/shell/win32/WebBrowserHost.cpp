/*
 * Hosts the system web browser control inside an application window and routes its callbacks to
 * the window's event interface. TWebBrowserHost builds one shared TState, a client site and an
 * event sink that both point back into that state, and a TExternalDispatch for the page's
 * window.external; it then creates the control, connects the sink and activates the control in
 * place. The browser calls the site for window, frame, UI, message-box and script-error decisions,
 * and calls the sink for navigation, new-window and window-geometry events. Free must run before
 * the state goes: it disconnects events, closes the control and detaches the site, sink and
 * external object so that late COM calls no longer reach the window.
 */
#include "shell/win32/WebBrowserHost.h"

#include <ole2.h>
#include <docobj.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <mshtml.h>

#include <exception>
#include <utility>

#include "os/File.h"
#include "shell/win32/ComSupport.h"
#include "shell/win32/ExternalDispatch.h"

namespace vt::win32 {

namespace {

// The command group of the browser's own commands; its command 1 opens the
// Find dialog on the page.
constexpr GUID CgidIWebBrowser = {0xED016940, 0xBD5B, 0x11CF, {0xBA, 0x4E, 0x00, 0xC0, 0x4F, 0xD7, 0x08, 0x16}};
constexpr DWORD HtmlIdFind = 1;

// The optical zoom range command (64): one 32-bit number, the smallest
// percentage in its low and the largest in its high 16 bits.
constexpr OLECMDID OlecmdidGetZoomRange = OLECMDID_OPTICAL_GETZOOMRANGE;

// Appends the system's text for the HRESULT to the message and throws; it never returns, so
// callers need no code after it.
[[noreturn]] void RaiseComError(const TString& what, HRESULT result) {
    throw Exception(what + u": " + os::SysErrorMessage(static_cast<int>(result)));
}

// The argument a script or the engine passed in k-th place (from 0);
// DISPPARAMS holds them last first. Null when there are fewer.
VARIANT* Arg(DISPPARAMS* params, UINT k) {
    // Example: with cArgs 7, the seventh argument (k = 6, Cancel of BeforeNavigate2) is rgvarg[0],
    // and k = 1 is rgvarg[5].
    if (params == nullptr || params->rgvarg == nullptr || k >= params->cArgs) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - k];
}

// The standard conversions, with references followed.
TString ArgText(VARIANT* arg) {
    // A missing argument and any failed copy or conversion all give the empty string.
    if (arg == nullptr) return TString();
    TVariant value;
    // The copy follows VT_BYREF, so the conversion below works on the value itself and never
    // changes the caller's VARIANT.
    if (FAILED(VariantCopyInd(value.Put(), arg))) return TString();
    // Conversion happens in place on the copy; for example, a VT_I4 of 42 becomes the text "42".
    if (V_VT(&value.Get()) != VT_BSTR && FAILED(VariantChangeType(&value.Get(), &value.Get(), 0, VT_BSTR)))
        return TString();
    const BSTR text = V_BSTR(&value.Get());
    return text == nullptr ? TString() : TString(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// Returns 0 for a missing or unconvertible argument, so those cases cannot be told apart from a
// real 0.
LONG ArgInteger(VARIANT* arg) {
    if (arg == nullptr) return 0;
    TVariant value;
    if (FAILED(VariantCopyInd(value.Put(), arg))) return 0;
    if (FAILED(VariantChangeType(&value.Get(), &value.Get(), 0, VT_I4))) return 0;
    return V_I4(&value.Get());
}

// Returns false for a missing or unconvertible argument.
bool ArgBoolean(VARIANT* arg) {
    if (arg == nullptr) return false;
    TVariant value;
    if (FAILED(VariantCopyInd(value.Put(), arg))) return false;
    if (FAILED(VariantChangeType(&value.Get(), &value.Get(), 0, VT_BOOL))) return false;
    return V_BOOL(&value.Get()) != VARIANT_FALSE;
}

class TSite;
class TEventSink;

}  // namespace

// No help menu, no 3D border and no picture loading, whatever the options say; only the
// text-selection option adds a flag.
DWORD HostInfoFlags(const TBrowserOptions& options) {
    DWORD flags = DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NOPICS;
    // The dialog flag is what keeps the user from selecting text.
    if (!options.AllowTextSelection) flags |= DOCHOSTUIFLAG_DIALOG;
    return flags;
}

// Owned by the host and shared with the site and the sink through plain pointers; those pointers
// stay valid until Free detaches them.
struct TWebBrowserHost::TState {
    TState(HWND window, IWebBrowserEvents& events, const TBrowserOptions& options)
        : Window(window), Events(events), Options(options) {}

    HWND Window;
    IWebBrowserEvents& Events;
    TBrowserOptions Options;

    // Site and SiteObject are the same object: the interface pointer holds the reference and the
    // raw pointer is kept for Detach. Sink and SinkObject pair up the same way.
    TComPtr<IOleClientSite> Site;
    TSite* SiteObject = nullptr;
    TComPtr<IDispatch> Sink;
    TEventSink* SinkObject = nullptr;
    TComPtr<TExternalDispatch> External;

    TComPtr<IOleObject> Ole;
    TComPtr<IWebBrowser2> Browser;
    // Given by the control when it becomes UI-active.
    TComPtr<IOleInPlaceActiveObject> ActiveObject;
    TComPtr<IConnectionPoint> Connection;
    // The cookie returned by Advise; Free needs it for Unadvise.
    DWORD Cookie = 0;

    // A window handed out by one new-window event, kept for the other event
    // of the pair an engine may raise for the same request.
    TComPtr<IDispatch> PendingNewWindow;
    // The event that created PendingNewWindow; a later event with the same id is taken as a new
    // request, not as the second half of a pair.
    DISPID PendingFrom = 0;

    void Fit();
    void NewWindow(VARIANT* target, DISPID from);
    TComPtr<IHTMLDocument2> HtmlDocument() const;
};

namespace {

// Our client site: one object for every host interface the control asks
// its site for. It outlives the window when the control keeps a reference;
// once detached it answers without reaching the window.
class TSite final : public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IDocHostUIHandler,
                    public IDocHostShowUI,
                    public IOleCommandTarget {
public:
    // The state is not owned; it is only read or changed until Detach.
    explicit TSite(TWebBrowserHost::TState& state) : FState(&state) {}
    // After this call every callback below that needs the state answers without it.
    void Detach() noexcept { FState = nullptr; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // IOleWindow goes to the in-place site and IOleInPlaceUIWindow goes to the frame; both
        // bases share the single GetWindow below.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite)) {
            *object = static_cast<IOleClientSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite)) {
            *object = static_cast<IOleInPlaceSite*>(this);
        } else if (IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame)) {
            *object = static_cast<IOleInPlaceFrame*>(this);
        } else if (IsEqualIID(riid, IID_IDocHostUIHandler)) {
            *object = static_cast<IDocHostUIHandler*>(this);
        } else if (IsEqualIID(riid, __uuidof(IDocHostShowUI))) {
            *object = static_cast<IDocHostShowUI*>(this);
        } else if (IsEqualIID(riid, IID_IOleCommandTarget)) {
            *object = static_cast<IOleCommandTarget*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The caller receives its own reference, as COM requires of a successful QueryInterface.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.Increment(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = FRefs.Decrement();
        // The destructor is private, so the last Release is the only way the object is destroyed.
        if (count == 0) delete this;
        return count;
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker != nullptr) *moniker = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container != nullptr) *container = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and of the frame alike)
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = FState != nullptr ? FState->Window : nullptr;
        return FState != nullptr ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return FState != nullptr ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // All outputs are cleared first, so a failure after this point hands back no stale pointers.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                               LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr || info == nullptr)
            return E_POINTER;
        *frame = nullptr;
        *document = nullptr;
        if (FState == nullptr) return E_FAIL;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        // The frame handed out is this object, with a reference added for the caller. The document
        // window stays null, meaning there is no separate document window.
        AddRef();
        // Position and clip are both the whole client area of the host window.
        GetClientRect(FState->Window, position);
        *clip = *position;
        info->fMDIApp = FALSE;
        // The frame window reported is the top-level window that contains the host window.
        info->hwndFrame = GetAncestor(FState->Window, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
        // Dropping the active object makes TranslateAccelerator of the host fall back to asking
        // the control directly.
        if (FState != nullptr) FState->ActiveObject.Reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override {
        // Any size the control asks for is granted as given, with the clip set to the same
        // rectangle.
        if (FState == nullptr || !FState->Ole || position == nullptr) return E_FAIL;
        TComPtr<IOleInPlaceObject> inPlace;
        if (FAILED(FState->Ole->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Put()))))
            return E_FAIL;
        return inPlace->SetObjectRects(position, position);
    }

    // IOleInPlaceUIWindow, IOleInPlaceFrame: no menus, tool space or status
    // bar of ours.
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* active, LPCOLESTR) override {
        if (FState == nullptr) return S_OK;
        // The reference added here is the one ActiveObject keeps; passing null clears it.
        if (active != nullptr) active->AddRef();
        FState->ActiveObject = TComPtr<IOleInPlaceActiveObject>(active);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // The frame has no accelerators of its own, so it reports every key as not translated.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDocHostUIHandler
    // No context menu for any element.
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    // The control reads this when it starts and again after SetOptions reports an ambient change,
    // so new options take effect there.
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
        if (info == nullptr) return E_POINTER;
        if (FState == nullptr) return E_FAIL;
        info->dwFlags = HostInfoFlags(FState->Options);
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        // No host style sheet and no namespace are added to pages.
        info->pchHostCss = nullptr;
        info->pchHostNS = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                     IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // Ctrl+Y, with Ctrl the only modifier, never reaches the page; every
    // other key, other Ctrl combinations included, does.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message, const GUID*, DWORD) override {
        if (message == nullptr || message->message != WM_KEYDOWN || message->wParam != 'Y') return S_FALSE;
        // The high bit of GetKeyState tells whether the key was down when the message was read.
        // Example: Ctrl+Shift+Y fails the Shift test and reaches the page.
        const auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
        if (held(VK_CONTROL) && !held(VK_SHIFT) && !held(VK_MENU) && !held(VK_LWIN) && !held(VK_RWIN)) return S_OK;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key != nullptr) *key = nullptr;
        return E_NOTIMPL;
    }
    // No drop target of ours, and the browser is not registered as one.
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
        if (target != nullptr) *target = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
        if (external == nullptr) return E_POINTER;
        *external = nullptr;
        // Without an external object, or after Detach, the page's window.external has nothing to
        // reach.
        if (FState == nullptr || !FState->External) return E_NOTIMPL;
        *external = FState->External.Get();
        (*external)->AddRef();
        return S_OK;
    }
    // S_FALSE leaves every URL unchanged.
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* url) override {
        if (url != nullptr) *url = nullptr;
        return S_FALSE;
    }
    // S_FALSE means the data object is used as given and no replacement is made.
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** result) override {
        if (result != nullptr) *result = nullptr;
        return S_FALSE;
    }

    // IDocHostShowUI: the boxes of alert and confirm carry the window's
    // caption instead of the browser's name.
    HRESULT STDMETHODCALLTYPE ShowMessage(HWND owner, LPOLESTR text, LPOLESTR caption, DWORD type, LPOLESTR,
                                          DWORD, LRESULT* result) override {
        // S_FALSE after Detach lets the browser show its own box.
        if (FState == nullptr) return S_FALSE;
        const TString ours = FState->Options.Caption;
        // The browser's message type is passed through unchanged, so the buttons and icon stay as
        // the page asked; the caption falls back to the browser's own when no caption is set, and
        // a null text shows as empty.
        const int answer = MessageBoxW(owner, text != nullptr ? text : L"", ours.empty() ? caption : Wide(ours), type);
        // The button pressed becomes the answer the script sees, as with confirm.
        if (result != nullptr) *result = answer;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return E_NOTIMPL; }

    // IOleCommandTarget: the browser asks its host what to do about a
    // script error.
    HRESULT STDMETHODCALLTYPE QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) override {
        // Only the document-host command group is answered; within it only the script-error
        // command is reported as supported and enabled.
        if (group == nullptr || !IsEqualGUID(*group, CgidDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
        if (commands == nullptr) return E_POINTER;
        for (ULONG i = 0; i < count; ++i)
            commands[i].cmdf = commands[i].cmdID == OLECMDID_SHOWSCRIPTERROR ? OLECMDF_SUPPORTED | OLECMDF_ENABLED : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
        if (group == nullptr || !IsEqualGUID(*group, CgidDocHostCommandHandler)) return OLECMDERR_E_UNKNOWNGROUP;
        if (command != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
        // Not handled: the browser shows its own prompt and the user decides.
        if (FState == nullptr || FState->Options.AskOnScriptError) return S_FALSE;
        // Handled, and true: scripts go on, no dialog.
        if (out != nullptr) {
            // Any earlier content of out is released before the Boolean is written.
            VariantClear(out);
            V_VT(out) = VT_BOOL;
            V_BOOL(out) = VARIANT_TRUE;
        }
        return S_OK;
    }

private:
    ~TSite() = default;

    TRefCount FRefs;
    TWebBrowserHost::TState* FState;
};

// The DWebBrowserEvents2 sink. Every event is answered S_OK; nothing thrown
// by the window leaves it.
class TEventSink final : public IDispatch {
public:
    explicit TEventSink(TWebBrowserHost::TState& state) : FState(&state) {}
    void Detach() noexcept { FState = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID_DWebBrowserEvents2)) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return FRefs.Increment(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = FRefs.Decrement();
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        // A detached sink still answers S_OK, so the control sees no failure while it shuts down.
        if (FState == nullptr) return S_OK;
        try {
            Dispatch(*FState, id, params);
        } catch (...) {
            // An event has no way to report a failure; the engine goes on.
        }
        return S_OK;
    }

private:
    ~TEventSink() = default;

    static void Dispatch(TWebBrowserHost::TState& state, DISPID id, DISPPARAMS* params) {
        switch (id) {
        case DISPID_BEFORENAVIGATE2: {
            // (pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel)
            VARIANT* cancel = Arg(params, 6);
            // The URL is the second argument; BeforeNavigate returning true cancels the
            // navigation.
            const bool cancelled = state.Events.BeforeNavigate(ArgText(Arg(params, 1)));
            // Written only when Cancel really is a Boolean passed by reference, since any other
            // shape has nowhere to write.
            if (cancel != nullptr && V_VT(cancel) == (VT_BYREF | VT_BOOL) && V_BOOLREF(cancel) != nullptr)
                *V_BOOLREF(cancel) = cancelled ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        }
        case DISPID_NEWWINDOW2:  // (ppDisp, Cancel)
        case DISPID_NEWWINDOW3:  // (ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl)
            // Both events carry ppDisp first, so one handler serves the pair; the id tells
            // NewWindow which of the two is calling.
            state.NewWindow(Arg(params, 0), id);
            break;
        case DISPID_WINDOWCLOSING:  // (IsChildWindow, Cancel): Cancel stays as passed
            state.Events.WindowClosing(ArgBoolean(Arg(params, 0)));
            break;
        // A script moving or resizing its window; the new value is the first argument, 0 when it
        // is missing or unconvertible.
        case DISPID_WINDOWSETLEFT: state.Events.WindowSetLeft(ArgInteger(Arg(params, 0))); break;
        case DISPID_WINDOWSETTOP: state.Events.WindowSetTop(ArgInteger(Arg(params, 0))); break;
        case DISPID_WINDOWSETWIDTH: state.Events.WindowSetWidth(ArgInteger(Arg(params, 0))); break;
        case DISPID_WINDOWSETHEIGHT: state.Events.WindowSetHeight(ArgInteger(Arg(params, 0))); break;
        case DISPID_WINDOWSETRESIZABLE: state.Events.WindowSetResizable(ArgBoolean(Arg(params, 0))); break;
        // Each completed navigation sizes the control to the window again.
        case DISPID_NAVIGATECOMPLETE2: state.Fit(); break;
        default: break;
        }
    }

    TRefCount FRefs;
    TWebBrowserHost::TState* FState;
};

}  // namespace

// Before the control exists there is nothing to size. Position and clip are both the full client
// rectangle.
void TWebBrowserHost::TState::Fit() {
    if (!Ole) return;
    RECT client{};
    GetClientRect(Window, &client);
    TComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(Ole->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(inPlace.Put()))))
        inPlace->SetObjectRects(&client, &client);
}

void TWebBrowserHost::TState::NewWindow(VARIANT* target, DISPID from) {
    // Only a non-null reference to an IDispatch slot can receive a window.
    if (target == nullptr || V_VT(target) != (VT_BYREF | VT_DISPATCH) || V_DISPATCHREF(target) == nullptr) return;
    IDispatch** answer = V_DISPATCHREF(target);
    // The other event of the pair already answered this request.
    if (*answer != nullptr) {
        PendingNewWindow.Reset();
        return;
    }
    TComPtr<IDispatch> window;
    // Trace: NEWWINDOW3 arrives with an empty slot and nothing pending, so a window is made and
    // kept with from NEWWINDOW3; NEWWINDOW2 then arrives with an empty slot and a different id, so
    // it receives that same window and the pending one is cleared.
    if (PendingNewWindow && PendingFrom != from) {
        // The second event of a pair: the window made for the first one.
        window = std::move(PendingNewWindow);
        PendingNewWindow.Reset();
    } else {
        window = Events.NewWindow();
        PendingNewWindow = window;
        PendingFrom = from;
    }
    // When the window events give no window the slot stays empty.
    if (!window) return;
    // The slot receives its own reference, which the control takes over.
    window->AddRef();
    *answer = window.Get();
}

// Returns empty when there is no browser, no document yet, or a document that lacks
// IHTMLDocument2.
TComPtr<IHTMLDocument2> TWebBrowserHost::TState::HtmlDocument() const {
    TComPtr<IHTMLDocument2> html;
    if (!Browser) return html;
    TComPtr<IDispatch> document;
    if (FAILED(Browser->get_Document(document.Put())) || !document) return html;
    if (FAILED(document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.Put())))) html.Reset();
    return html;
}

// The site, sink and external object are made before the control so that SetClientSite, Advise and
// GetExternal find them. The control is then given its site, connected to the sink, activated in
// place, configured and sized, in that order.
TWebBrowserHost::TWebBrowserHost(HWND window, IWebBrowserEvents& events, IScriptBrowser& browser,
                                 const TBrowserOptions& options)
    : FState(std::make_unique<TState>(window, events, options)) {
    TState& s = *FState;
    s.SiteObject = new TSite(s);
    s.Site = TComPtr<IOleClientSite>(static_cast<IOleClientSite*>(s.SiteObject));
    s.SinkObject = new TEventSink(s);
    s.Sink = TComPtr<IDispatch>(s.SinkObject);
    s.External = TComPtr<TExternalDispatch>(new TExternalDispatch(browser));
    try {
        HRESULT result = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                          reinterpret_cast<void**>(s.Ole.Put()));
        if (FAILED(result)) RaiseComError(u"The browser control cannot be created", result);
        result = s.Ole->SetClientSite(s.Site.Get());
        if (FAILED(result)) RaiseComError(u"The browser control cannot be created", result);
        result = s.Ole->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(s.Browser.Put()));
        if (FAILED(result)) RaiseComError(u"The browser control cannot be created", result);

        TComPtr<IConnectionPointContainer> points;
        result = s.Ole->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(points.Put()));
        if (SUCCEEDED(result)) result = points->FindConnectionPoint(DIID_DWebBrowserEvents2, s.Connection.Put());
        if (SUCCEEDED(result)) result = s.Connection->Advise(s.Sink.Get(), &s.Cookie);
        // Connection is reset so that Free never calls Unadvise for a connection that was never
        // advised.
        if (FAILED(result)) {
            s.Connection.Reset();
            RaiseComError(u"The browser control's events cannot be connected", result);
        }

        RECT client{};
        GetClientRect(window, &client);
        // The host window is the parent, and the control fills its client area.
        result = s.Ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, s.Site.Get(), 0, window, &client);
        if (FAILED(result)) RaiseComError(u"The browser control cannot be activated", result);

        // Found by name as the target of later window.open calls and links;
        // never a drop target; free to show its own dialogs.
        s.Browser->put_RegisterAsBrowser(VARIANT_TRUE);
        s.Browser->put_RegisterAsDropTarget(VARIANT_FALSE);
        s.Browser->put_Silent(VARIANT_FALSE);
        s.Fit();
    } catch (...) {
        Free();
        throw;
    }
}

TWebBrowserHost::~TWebBrowserHost() { Free(); }

// Events are disconnected and the sink and external object are detached first, so nothing reaches
// the window while the control closes.
void TWebBrowserHost::Free() {
    TState& s = *FState;
    // No more events reach the window while the control goes.
    if (s.Connection) {
        s.Connection->Unadvise(s.Cookie);
        s.Connection.Reset();
    }
    if (s.SinkObject != nullptr) s.SinkObject->Detach();
    if (s.External) s.External->Detach();
    s.PendingNewWindow.Reset();
    s.ActiveObject.Reset();
    if (s.Ole) {
        // Ole is emptied before Close, so callbacks raised during Close, such as OnPosRectChange
        // or Fit, see no control.
        TComPtr<IOleObject> ole = std::move(s.Ole);
        s.Ole.Reset();
        ole->Close(OLECLOSE_NOSAVE);
        // Taking the site back ends the control's use of it; the site is detached only afterwards,
        // so calls made during Close can still answer with the window.
        ole->SetClientSite(nullptr);
    }
    s.Browser.Reset();
    if (s.SiteObject != nullptr) s.SiteObject->Detach();
}

// True after Free, or whenever no browser interface is held.
bool TWebBrowserHost::Freed() const { return !FState->Browser; }

// Options are stored before the control is told, so its next GetHostInfo and Exec calls read the
// new values; DISPID_UNKNOWN marks all ambient properties as changed.
void TWebBrowserHost::SetOptions(const TBrowserOptions& options) {
    FState->Options = options;
    if (!FState->Ole) return;
    // Asks the browser to read the host information again.
    TComPtr<IOleControl> control;
    if (SUCCEEDED(FState->Ole->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(control.Put()))))
        control->OnAmbientPropertyChange(DISPID_UNKNOWN);
}

void TWebBrowserHost::Fit() { FState->Fit(); }

// UI activation gives the control the keyboard focus; the control then calls SetActiveObject,
// which fills ActiveObject.
void TWebBrowserHost::Focus() {
    if (!FState->Ole) return;
    RECT client{};
    GetClientRect(FState->Window, &client);
    FState->Ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, FState->Site.Get(), 0, FState->Window, &client);
}

void TWebBrowserHost::Navigate(const TString& url) {
    if (!FState->Browser) return;
    TBstr address(url);
    // One empty VARIANT serves as flags, target frame, post data and headers.
    TVariant none;
    // Loading goes on asynchronously; its failures show in the browser.
    FState->Browser->Navigate(address.Get(), &none.Get(), &none.Get(), &none.Get(), &none.Get());
}

// Returns a raw pointer with no reference added; it is only usable until Free.
IWebBrowser2* TWebBrowserHost::Browser() const { return FState->Browser.Get(); }

TComPtr<IDispatch> TWebBrowserHost::ApplicationDispatch() const {
    TComPtr<IDispatch> application;
    // Empty when there is no browser or the call fails.
    if (FState->Browser) FState->Browser->get_Application(application.Put());
    return application;
}

TComPtr<IOleClientSite> TWebBrowserHost::Site() const { return FState->Site; }

TComPtr<IDispatch> TWebBrowserHost::EventSink() const { return FState->Sink; }

TComPtr<IDispatch> TWebBrowserHost::External() const {
    TComPtr<IDispatch> external;
    if (FState->External) {
        // The reference added here is the one the returned pointer holds, as in SetActiveObject.
        FState->External->AddRef();
        external = TComPtr<IDispatch>(FState->External.Get());
    }
    return external;
}

// Prefers the object given by SetActiveObject and otherwise asks the control. True only when the
// control reports S_OK, meaning it consumed the key.
bool TWebBrowserHost::TranslateAccelerator(MSG& message) {
    TComPtr<IOleInPlaceActiveObject> active = FState->ActiveObject;
    if (!active && FState->Ole &&
        FAILED(FState->Ole->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(active.Put()))))
        return false;
    return active && active->TranslateAccelerator(&message) == S_OK;
}

bool TWebBrowserHost::ExecScript(const TString& name, const std::vector<TScriptValue>& args, VARIANT& result) {
    // The result is false until a call succeeds, including when there is no HTML document and the
    // function returns false.
    VariantClear(&result);
    V_VT(&result) = VT_BOOL;
    V_BOOL(&result) = VARIANT_FALSE;
    TComPtr<IHTMLDocument2> document = FState->HtmlDocument();
    if (!document) return false;

    TComPtr<IDispatch> script;
    DISPID id = DISPID_UNKNOWN;
    // The name is resolved on the page's script object, so it may name a global function or a
    // global property.
    LPOLESTR names[] = {const_cast<LPOLESTR>(Wide(name))};
    if (FAILED(document->get_Script(script.Put())) || !script ||
        FAILED(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
        throw Exception(u"This object does not support this method");

    // Last argument first.
    std::vector<TVariant> values(args.size());
    // Slots are shallow copies used for the call; values owns their contents and outlives Invoke.
    // Example: args (a, b, c) give slots [c, b, a].
    std::vector<VARIANT> slots(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        VariantFromScriptValue(args[args.size() - 1 - i], values[i].Get());
        slots[i] = values[i].Get();
    }
    // No named arguments are passed.
    DISPPARAMS params{slots.empty() ? nullptr : slots.data(), nullptr, static_cast<UINT>(slots.size()), 0};
    EXCEPINFO error{};
    UINT argError = 0;
    TVariant value;
    // Method and property-get together let the name be either a function to call or a value to
    // read.
    const HRESULT called = script->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                          &params, value.Put(), &error, &argError);
    if (FAILED(called)) {
        // Some engines fill in the error text only when asked through the deferred callback.
        if (error.pfnDeferredFillIn != nullptr) error.pfnDeferredFillIn(&error);
        TBstr description, source;
        *description.Put() = error.bstrDescription;
        *source.Put() = error.bstrSource;
        SysFreeString(error.bstrHelpFile);
        throw Exception(FormatText(u"Method call unsuccessful. %s (%s).", {description.Text(), source.Text()}));
    }
    VariantClear(&result);
    // The value is moved into result without a copy; marking the source empty keeps its destructor
    // from clearing what result now holds.
    result = value.Get();
    V_VT(&value.Get()) = VT_EMPTY;  // the value now belongs to result
    return true;
}

bool TWebBrowserHost::QueryZoomRange(std::int32_t& minPercent, std::int32_t& maxPercent) {
    if (!FState->Browser) return false;
    TVariant range;
    if (FAILED(FState->Browser->ExecWB(OlecmdidGetZoomRange, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, range.Put())))
        return false;
    // Whatever type the control returns is converted to one unsigned 32-bit number. Example:
    // packed 0x0190000A gives a minimum of 10 and a maximum of 400.
    if (FAILED(VariantChangeType(&range.Get(), &range.Get(), 0, VT_UI4))) return false;
    const ULONG packed = V_UI4(&range.Get());
    minPercent = LOWORD(packed);
    maxPercent = HIWORD(packed);
    return true;
}

// The percentage is passed to the control as given; QueryZoomRange reports the bounds the control
// accepts.
void TWebBrowserHost::ApplyZoom(std::int32_t percent) {
    if (!FState->Browser) return;
    TVariant level;
    V_VT(&level.Get()) = VT_I4;
    V_I4(&level.Get()) = percent;
    FState->Browser->ExecWB(OLECMDID_OPTICAL_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, &level.Get(), nullptr);
}

// Does nothing when there is no HTML document or it accepts no commands.
void TWebBrowserHost::Find() {
    TComPtr<IHTMLDocument2> document = FState->HtmlDocument();
    if (!document) return;
    TComPtr<IOleCommandTarget> commands;
    if (FAILED(document->QueryInterface(IID_IOleCommandTarget, reinterpret_cast<void**>(commands.Put())))) return;
    // Modal: returns when the user closes the dialog. Its answer is of no
    // interest.
    commands->Exec(&CgidIWebBrowser, HtmlIdFind, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
}

void TWebBrowserHost::Preview() {
    // An HTML document can only exist when Browser is set, so the ExecWB call below has a control
    // to run on; failures throw with the system message.
    if (!FState->HtmlDocument()) return;
    const HRESULT result =
        FState->Browser->ExecWB(OLECMDID_PRINTPREVIEW, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr);
    if (FAILED(result)) throw Exception(os::SysErrorMessage(static_cast<int>(result)));
}

}  // namespace vt::win32
