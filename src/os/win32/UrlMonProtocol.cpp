/*
 * Connects the portable protocol core to URL Moniker COM. Core result codes and flags are checked
 * at compile time to equal their Windows values, so HRESULTs pass both ways without translation.
 * UrlMon creates handlers through a COM class factory whose objects forward every call to a core
 * TInternetProtocolHandler, and sink callbacks go back through an adapter. Requests from other
 * threads reach the owning TInternetProtocol through a message-only window, which runs them
 * synchronously on the thread that created it. The platform singleton makes the windows, factories
 * and session.
 */
#include "os/win32/UrlMonProtocol.h"

#include <windows.h>
#include <urlmon.h>
#include <wrl/client.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/content/ProtocolHandler.h"

static_assert(vt::hresult::SOk == S_OK);
static_assert(vt::hresult::SFalse == S_FALSE);
static_assert(vt::hresult::ENotImpl == E_NOTIMPL);
static_assert(vt::hresult::ENoInterface == E_NOINTERFACE);
static_assert(vt::hresult::EPending == E_PENDING);
static_assert(vt::hresult::InetEUseDefaultProtocolHandler == INET_E_USE_DEFAULT_PROTOCOLHANDLER);
static_assert(vt::bscf::FirstDataNotification == BSCF_FIRSTDATANOTIFICATION);
static_assert(vt::bscf::LastDataNotification == BSCF_LASTDATANOTIFICATION);
static_assert(vt::bscf::DataFullyAvailable == BSCF_DATAFULLYAVAILABLE);
// The memcpy conversions between TGuid and GUID below depend on this size match.
static_assert(sizeof(vt::TGuid) == sizeof(GUID));
static_assert(sizeof(wchar_t) == sizeof(char16_t));

namespace vt::os {

namespace {

using Microsoft::WRL::ComPtr;

TGuid ToGuid(REFIID iid) {
    TGuid guid;
    std::memcpy(&guid, &iid, sizeof guid);
    return guid;
}

GUID ToGuid(const TGuid& guid) {
    GUID result;
    std::memcpy(&result, &guid, sizeof result);
    return result;
}

TString LastErrorMessage() {
    // Read first, before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has FormatMessageW allocate buffer, which LocalFree releases
    // once the text has been copied.
    TString text = length != 0 ? TString(reinterpret_cast<const char16_t*>(buffer), length) : TString();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    // System messages end with a line break, stripped above; if no text is found, code 5 would
    // become "System error 5".
    return text.empty() ? u"System error " + Utf8ToUtf16(std::to_string(code)) : text;
}

// --- Protocol handler --------------------------------------------------------

class TSinkAdapter final : public IProtocolSink {
public:
    // The ComPtr takes its own reference to the sink, keeping it alive for as long as the core
    // holds this adapter.
    explicit TSinkAdapter(IInternetProtocolSink* sink) : FSink(sink) {}

    THResult ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) override {
        return FSink->ReportData(flags, progress, progressMax);
    }
    THResult ReportResult(THResult result, std::uint32_t error, const char16_t* resultText) override {
        return FSink->ReportResult(result, error, reinterpret_cast<LPCWSTR>(resultText));
    }

private:
    ComPtr<IInternetProtocolSink> FSink;
};

// The reference count starts at 1 for the creator, and the private destructor means the object is
// freed only through Release reaching 0. Every protocol call is forwarded to FHandler.
class TUrlMonProtocolHandler final : public IInternetProtocol {
public:
    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        // Only IUnknown and IInternetProtocol are answered; Start and the other
        // IInternetProtocolRoot methods are reached through IInternetProtocol, which derives from
        // it.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetProtocol)) {
            *ppvObject = static_cast<IInternetProtocol*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefCount; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --FRefCount;
        if (count == 0) delete this;
        return count;
    }

    // IInternetProtocolRoot
    HRESULT STDMETHODCALLTYPE Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink, IInternetBindInfo*, DWORD,
                                    HANDLE_PTR) override {
        // Exceptions must not cross the COM boundary: out-of-memory becomes E_OUTOFMEMORY, and
        // anything else becomes E_FAIL.
        try {
            std::shared_ptr<IProtocolSink> sink;
            if (pOIProtSink != nullptr) sink = std::make_shared<TSinkAdapter>(pOIProtSink);
            // A null URL reaches the core as an empty string.
            TString url = szUrl != nullptr ? TString(reinterpret_cast<const char16_t*>(szUrl)) : TString();
            return FHandler.Start(url, std::move(sink));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA*) override { return FHandler.Continue(); }
    HRESULT STDMETHODCALLTYPE Abort(HRESULT, DWORD) override { return FHandler.Abort(); }
    HRESULT STDMETHODCALLTYPE Terminate(DWORD) override { return FHandler.Terminate(); }
    HRESULT STDMETHODCALLTYPE Suspend() override { return FHandler.Suspend(); }
    HRESULT STDMETHODCALLTYPE Resume() override { return FHandler.Resume(); }

    // IInternetProtocol
    HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        std::uint32_t count = 0;
        HRESULT result;
        try {
            result = FHandler.Read(pv, cb, count);
        } catch (...) {
            result = E_FAIL;
        }
        // The count is reported even when Read fails or throws; it is whatever the handler had
        // set, and 0 if it set nothing.
        if (pcbRead != nullptr) *pcbRead = count;
        return result;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return FHandler.Seek(); }
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return FHandler.LockRequest(); }
    HRESULT STDMETHODCALLTYPE UnlockRequest() override { return FHandler.UnlockRequest(); }

private:
    ~TUrlMonProtocolHandler() = default;

    std::atomic<ULONG> FRefCount{1};
    TInternetProtocolHandler FHandler;
};

// --- Class factory -----------------------------------------------------------

class TUrlMonProtocolFactory final : public IClassFactory, public TInternetProtocolHandlerFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppvObject = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefCount; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --FRefCount;
        if (count == 0) delete this;
        return count;
    }

    // The requested IID goes to the core as a TGuid, which decides which interface to hand back
    // through NewHandler. Any exception is reported as E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        try {
            return TInternetProtocolHandlerFactory::CreateInstance(ToGuid(riid), *ppvObject);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
        return TInternetProtocolHandlerFactory::LockServer(fLock != FALSE);
    }

protected:
    // The new handler's initial reference passes to the caller. It is returned as the exact
    // interface pointer requested, since COM callers use the void* as that interface without a
    // further cast.
    void* NewHandler(THandlerInterface which) override {
        auto* handler = new TUrlMonProtocolHandler();
        if (which == THandlerInterface::Unknown) return static_cast<IUnknown*>(handler);
        return static_cast<IInternetProtocol*>(handler);
    }
    // Lets the core hold the factory alive through the same COM count that UrlMon uses.
    void AddFactoryReference() noexcept override { AddRef(); }
    void ReleaseFactoryReference() noexcept override { Release(); }

private:
    ~TUrlMonProtocolFactory() override = default;

    std::atomic<ULONG> FRefCount{1};
};

// --- Session -----------------------------------------------------------------

class TUrlMonSession final : public IUrlMonikerSession {
public:
    explicit TUrlMonSession(ComPtr<IInternetSession> session) : FSession(std::move(session)) {}

    void RegisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept override {
        // Only factories made by this platform can be registered; any other factory is ignored
        // without error, and the session's HRESULT is discarded.
        if (auto* classFactory = dynamic_cast<TUrlMonProtocolFactory*>(&factory)) {
            FSession->RegisterNameSpace(classFactory, ToGuid(IidInternetProtocol),
                                        reinterpret_cast<LPCWSTR>(scheme.c_str()), 0, nullptr, 0);
        }
    }
    void UnregisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept override {
        if (auto* classFactory = dynamic_cast<TUrlMonProtocolFactory*>(&factory)) {
            FSession->UnregisterNameSpace(classFactory, reinterpret_cast<LPCWSTR>(scheme.c_str()));
        }
    }

private:
    ComPtr<IInternetSession> FSession;
};

// --- Hidden window -----------------------------------------------------------

constexpr wchar_t WindowClassName[] = L"VantorelProtocolWindow";

// A message-only window of the creating thread. Requests sent from other
// threads wait in SendMessageW until that thread's message loop runs them.
class TMessageWindow final : public IRequestWindow {
public:
    // this is passed as the creation parameter so WndProc can store it on the window before any
    // WM_USER message arrives.
    explicit TMessageWindow(TInternetProtocol& owner) : FOwner(&owner) {
        RegisterWindowClass();
        HWND handle = CreateWindowExW(0, WindowClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), this);
        if (handle == nullptr) throw Exception(LastErrorMessage());
        FHandle.store(handle);
    }
    ~TMessageWindow() override { Close(); }
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    void Deliver(const TString& request, std::unique_ptr<TStream>& stream) override {
        // A window closed meanwhile makes SendMessageW fail and leaves the
        // stream null.
        if (HWND handle = FHandle.load()) {
            // SendMessageW is synchronous, so the request text and the stream slot passed by
            // address stay valid until the handler has finished with them.
            SendMessageW(handle, WM_USER, reinterpret_cast<WPARAM>(request.c_str()), reinterpret_cast<LPARAM>(&stream));
        }
    }

    void Close() noexcept override {
        FOwner = nullptr;
        // The exchange means only one caller destroys the window, so calling Close and then the
        // destructor is harmless. Clearing FOwner first stops any request still queued from
        // reaching the owner.
        if (HWND handle = FHandle.exchange(nullptr)) DestroyWindow(handle);
    }

private:
    static void RegisterWindowClass() {
        // A function-local static is initialised once even under concurrent calls. If the lambda
        // throws, the static stays uninitialised and the next constructor tries again. A class
        // left registered by an earlier run of this code is accepted.
        static const bool registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof windowClass;
            windowClass.lpfnWndProc = &TMessageWindow::WndProc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = WindowClassName;
            if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
                throw Exception(LastErrorMessage());
            }
            return true;
        }();
        (void)registered;
    }

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // WM_NCCREATE comes before every other message that carries the creation data, so
            // GWLP_USERDATA holds the object from then on. Before that, it reads as 0 and is
            // rejected by the null test.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == WM_USER) {
            auto* self = reinterpret_cast<TMessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (self != nullptr && self->FOwner != nullptr) {
                auto& stream = *reinterpret_cast<std::unique_ptr<TStream>*>(lParam);
                // Nothing may unwind through the system's message dispatch.
                try {
                    self->FOwner->HandleRequest(TString(reinterpret_cast<const char16_t*>(wParam)), stream);
                } catch (...) {
                    stream.reset();
                }
            }
            // WM_USER is always answered here; without an owner, the stream is left as the caller
            // passed it.
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // Atomic because Deliver reads it on other threads while Close may clear it on the owning
    // thread.
    std::atomic<HWND> FHandle{nullptr};
    // Read and cleared only on the window's own thread.
    TInternetProtocol* FOwner;
};

// --- Platform ----------------------------------------------------------------

class TUrlMonProtocolPlatform final : public IProtocolPlatform {
public:
    std::shared_ptr<IRequestWindow> CreateRequestWindow(TInternetProtocol& owner) override {
        return std::make_shared<TMessageWindow>(owner);
    }

    std::shared_ptr<TInternetProtocolHandlerFactory> CreateFactory() override {
        auto* factory = new TUrlMonProtocolFactory();
        // The factory's own destructor is private, so the shared_ptr owns the initial COM
        // reference and drops it with Release. UrlMon may keep the object alive after that through
        // its own references.
        return std::shared_ptr<TInternetProtocolHandlerFactory>(
            factory, [](TInternetProtocolHandlerFactory* f) { static_cast<TUrlMonProtocolFactory*>(f)->Release(); });
    }

    std::unique_ptr<IUrlMonikerSession> GetSession() override {
        ComPtr<IInternetSession> session;
        // Either a failed HRESULT or a null session gives null, so callers must check the result.
        if (FAILED(CoInternetGetSession(0, session.GetAddressOf(), 0)) || !session) return nullptr;
        return std::make_unique<TUrlMonSession>(std::move(session));
    }
};

}  // namespace

IProtocolPlatform& UrlMonProtocolPlatform() {
    // One instance per process, created on first use and shared by every caller.
    static TUrlMonProtocolPlatform platform;
    return platform;
}

}  // namespace vt::os
