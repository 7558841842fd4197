// The component that makes a private URL scheme exist in the process, and the
// process-wide registry of which component owns which scheme.
//
// Platform pieces (the hidden window, the class factory, the URL-moniker
// session) come from an IProtocolPlatform installed at start-up; the portable
// default has no session and delivers requests by a direct call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/io/Stream.h"
#include "core/text/Types.h"

namespace vt {

class TInternetProtocol;
class TInternetProtocolHandlerFactory;

class EInternetException : public Exception { using Exception::Exception; };

// Request event: the component that received the request, the request text
// (the URL less its scheme and the first ":", e.g. "//preview/index.html") and
// the stream pointer to fill, null on entry. A stream returned through it
// belongs from then on to the protocol handler.
using TProtocolRequest =
    std::function<void(TInternetProtocol& sender, const TString& request, std::unique_ptr<TStream>& stream)>;

// The hidden window of a component: the way a request made on any thread
// reaches the component on the thread that created it.
class IRequestWindow {
public:
    virtual ~IRequestWindow() = default;
    // Runs the owner's request event on the owner's thread and returns when it
    // has finished. Callable from any thread; does nothing once closed. An
    // exception of the request event does not come out: the stream is then
    // left null.
    virtual void Deliver(const TString& request, std::unique_ptr<TStream>& stream) = 0;
    // Detaches the window from its owner and destroys it; called once, on the
    // owner's thread, by the owner's destructor.
    virtual void Close() noexcept = 0;
};

// A process-local URL-moniker session (IInternetSession). Results are not
// examined: a refused registration just means the browser never asks.
class IUrlMonikerSession {
public:
    virtual ~IUrlMonikerSession() = default;
    virtual void RegisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept = 0;
    virtual void UnregisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept = 0;
};

// Maker of the platform pieces.
class IProtocolPlatform {
public:
    virtual ~IProtocolPlatform() = default;
    // The hidden window of owner, belonging to the calling thread.
    virtual std::shared_ptr<IRequestWindow> CreateRequestWindow(TInternetProtocol& owner) = 0;
    // A new class factory; dropping the pointer releases the reference.
    // May be null when the platform has none.
    virtual std::shared_ptr<TInternetProtocolHandlerFactory> CreateFactory() = 0;
    // The session, or null when none can be obtained.
    virtual std::unique_ptr<IUrlMonikerSession> GetSession() = 0;
};

// Installs platform for components created and schemes registered from now
// on; nullptr restores the portable default. The platform is not owned and
// must outlive everything it made. Returns the previous one (nullptr for the
// default). Main thread only.
IProtocolPlatform* SetProtocolPlatform(IProtocolPlatform* platform);
IProtocolPlatform& GetProtocolPlatform();

// The portable hidden window: Deliver calls the owner directly when it runs on
// the owner's thread, and does nothing (the stream stays null) on any other
// thread, where there is no message queue to hand the request through.
std::shared_ptr<IRequestWindow> CreateDirectRequestWindow(TInternetProtocol& owner);

// The platform test for a scheme name: not empty; the first character a
// Unicode letter or "_"; every further one a letter, a decimal digit (Unicode
// Nd) or "_". Characters are code points (a surrogate pair counts as one; an
// unpaired surrogate is no letter).
bool IsValidProtocolIdent(TStringView value);

// Created inactive, with the scheme "private" and no handlers. Lives on the
// main thread: create, configure, activate and destroy it there.
class TInternetProtocol {
public:
    TInternetProtocol();
    // Deactivates (unregistering the scheme), then destroys the hidden window.
    ~TInternetProtocol();
    TInternetProtocol(const TInternetProtocol&) = delete;
    TInternetProtocol& operator=(const TInternetProtocol&) = delete;

    bool Active() const { return FActive; }
    // True registers Protocol with the registry, taking the scheme over from
    // any other component that holds it; false unregisters it. Setting the
    // current value does nothing.
    void SetActive(bool value);

    const TString& Protocol() const { return FProtocol; }
    // Raises EInternetException "The Internet Protocol selected is not a valid
    // protocol identifier" (nothing changes) unless IsValidProtocolIdent. An
    // active component moves its registration to the new scheme.
    void SetProtocol(const TString& value);

    const TProtocolRequest& OnRequestStream() const { return FRequest; }
    void SetOnRequestStream(TProtocolRequest handler) { FRequest = std::move(handler); }
    // Published for completeness; nothing raises it: the protocol handler
    // frees the streams itself.
    const TProtocolRequest& OnReleaseStream() const { return FRelease; }
    void SetOnReleaseStream(TProtocolRequest handler) { FRelease = std::move(handler); }

    const std::shared_ptr<IRequestWindow>& Handle() const { return FHandle; }

    // The request message: runs OnRequestStream when assigned, else leaves
    // stream untouched. Called by the hidden window on the owner's thread;
    // exceptions of the handler propagate.
    void HandleRequest(const TString& request, std::unique_ptr<TStream>& stream);

private:
    std::shared_ptr<IRequestWindow> FHandle;
    bool FActive = false;
    TString FProtocol = u"private";
    TProtocolRequest FRequest;
    TProtocolRequest FRelease;
};

// The process-wide list of (scheme, component) pairs with its lock, the
// session and the class factory. Schemes are compared ignoring the case of A
// to Z. The session and the factory are obtained when the first scheme is
// added and released when the last is removed; when the platform gives no
// session the schemes are only listed (no name space is registered) until
// the list has emptied and a later first scheme tries again.
//
// Every member takes the re-entrant lock; the lock is never held while a
// request is delivered.
class TProtocolRegistry {
public:
    TProtocolRegistry() = default;
    // Finalises.
    ~TProtocolRegistry();
    TProtocolRegistry(const TProtocolRegistry&) = delete;
    TProtocolRegistry& operator=(const TProtocolRegistry&) = delete;

    // Used by activation: another component that holds scheme is deactivated
    // first (the newest activation wins), then scheme is listed and
    // registered with the session.
    void RegisterProtocolComponent(const TString& scheme, TInternetProtocol& component);
    // Used by deactivation: unregisters and unlists scheme; no-op when absent.
    void UnregisterProtocolComponent(const TString& scheme);

    // The hidden window of the component that owns scheme, or null. Any thread.
    std::shared_ptr<IRequestWindow> FindRequestWindow(TStringView scheme);
    // The component that owns scheme, or null. Main thread.
    TInternetProtocol* FindComponent(TStringView scheme);
    // A copy of the list, in order.
    std::vector<std::pair<TString, TInternetProtocol*>> Entries();

    // Deactivates every listed component, first entry first, until the list
    // is empty. Runs at shutdown, while the platform is still usable.
    void Finalize();

private:
    struct TEntry {
        TString Scheme;
        TInternetProtocol* Component;
    };
    std::vector<TEntry>::iterator Find(TStringView scheme);

    std::recursive_mutex FLock;
    std::vector<TEntry> FList;
    std::unique_ptr<IUrlMonikerSession> FSession;
    std::shared_ptr<TInternetProtocolHandlerFactory> FFactory;
};

extern TProtocolRegistry ProtocolRegistry;

}  // namespace vt
