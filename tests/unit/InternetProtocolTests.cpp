/*
 * Exercises TInternetProtocol components and the shared ProtocolRegistry against a fake platform
 * that the fixture installs. The fake session logs each namespace call as text with its scheme and
 * factory number, so tests can assert the exact order of register and unregister calls. Counters
 * record when the registry obtains and releases the session and the factory. In TearDown the
 * fixture finalizes the registry while the fake is still installed, then restores the previous
 * platform, so no test's registrations leak into the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/content/InternetProtocol.h"
#include "core/content/ProtocolHandler.h"

namespace vt {
namespace {

// The exact message that a rejected SetProtocol must carry.
const TString InvalidProtocolMessage = u"The Internet Protocol selected is not a valid protocol identifier";

// What the fake platform saw: session calls as "register <scheme> @<factory
// number>", and how many sessions and factories were made and are alive.
struct TPlatformLog {
    std::vector<std::string> Calls;
    int SessionsObtained = 0;
    int SessionsAlive = 0;
    int FactoriesMade = 0;
    int FactoriesAlive = 0;
    // Setting this to false makes GetSession return null, modelling a platform that has no session
    // to register with.
    bool GiveSession = true;
};

class TFakeFactory final : public TInternetProtocolHandlerFactory {
public:
    // Factories are numbered from 1 in creation order. An "@2" in the log therefore shows that a
    // second factory was made after the first one was given up.
    explicit TFakeFactory(TPlatformLog& log) : FLog(log), FNumber(++log.FactoriesMade) { ++FLog.FactoriesAlive; }
    ~TFakeFactory() override { --FLog.FactoriesAlive; }
    int Number() const { return FNumber; }

protected:
    // No handlers are created; these tests check registration bookkeeping only.
    void* NewHandler(THandlerInterface) override { return nullptr; }
    void AddFactoryReference() noexcept override {}
    void ReleaseFactoryReference() noexcept override {}

private:
    TPlatformLog& FLog;
    int FNumber;
};

class TFakeSession final : public IUrlMonikerSession {
public:
    explicit TFakeSession(TPlatformLog& log) : FLog(log) {
        ++FLog.SessionsObtained;
        ++FLog.SessionsAlive;
    }
    ~TFakeSession() override { --FLog.SessionsAlive; }

    void RegisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept override {
        Record("register", factory, scheme);
    }
    void UnregisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept override {
        Record("unregister", factory, scheme);
    }

private:
    // Writes lines like "register vtp @1". The cast assumes every factory passed in came from
    // TFakePlatform::CreateFactory.
    void Record(const char* what, TInternetProtocolHandlerFactory& factory, const TString& scheme) {
        FLog.Calls.push_back(std::string(what) + " " + Utf16ToUtf8(scheme) + " @" +
                             std::to_string(static_cast<TFakeFactory&>(factory).Number()));
    }
    TPlatformLog& FLog;
};

class TFakePlatform final : public IProtocolPlatform {
public:
    explicit TFakePlatform(TPlatformLog& log) : FLog(log) {}
    // Uses the portable direct window. The request test shows that it runs the handler only on the
    // owner's thread.
    std::shared_ptr<IRequestWindow> CreateRequestWindow(TInternetProtocol& owner) override {
        return CreateDirectRequestWindow(owner);
    }
    std::shared_ptr<TInternetProtocolHandlerFactory> CreateFactory() override {
        return std::make_shared<TFakeFactory>(FLog);
    }
    // Returns a new session on each call, so SessionsObtained counts how often the registry had to
    // obtain one.
    std::unique_ptr<IUrlMonikerSession> GetSession() override {
        if (!FLog.GiveSession) return nullptr;
        return std::make_unique<TFakeSession>(FLog);
    }

private:
    TPlatformLog& FLog;
};

class InternetProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { FPrevious = SetProtocolPlatform(&FPlatform); }
    // Finalize runs before the platform is swapped back, so the unregister calls it causes still
    // reach this fake and its counters.
    void TearDown() override {
        ProtocolRegistry.Finalize();
        SetProtocolPlatform(FPrevious);
    }

    // Schemes are listed in registry order, spelled as they were given to SetProtocol.
    static std::vector<std::string> Schemes() {
        std::vector<std::string> schemes;
        for (const auto& [scheme, component] : ProtocolRegistry.Entries()) schemes.push_back(Utf16ToUtf8(scheme));
        return schemes;
    }

    // The scheme is set before activation, so the first registration already uses it.
    static void Activate(TInternetProtocol& component, const TString& scheme) {
        component.SetProtocol(scheme);
        component.SetActive(true);
    }

    // FLog must stay declared before FPlatform: members are initialised in declaration order, and
    // FPlatform binds a reference to FLog.
    TPlatformLog FLog;
    TFakePlatform FPlatform{FLog};
    IProtocolPlatform* FPrevious = nullptr;
};

// A new component uses the scheme "private", is inactive, has no handler and puts nothing in the
// registry.
TEST_F(InternetProtocolTest, StartsInactiveWithThePrivateScheme) {
    TInternetProtocol component;
    EXPECT_FALSE(component.Active());
    EXPECT_EQ(component.Protocol(), u"private");
    EXPECT_FALSE(component.OnRequestStream());
    EXPECT_TRUE(Schemes().empty());
}

// A valid scheme begins with a letter or an underscore, where any Unicode letter counts, even one
// outside the BMP. Later characters may be letters, underscores or decimal digits (category Nd).
// Each row starts active under "old". A valid value moves the registration to the new scheme. An
// invalid one throws EInternetException and leaves the scheme, the active state and the platform
// log unchanged.
TEST_F(InternetProtocolTest, ProtocolAcceptsIdentifiersOnly) {
    struct TCase {
        TString Value;
        bool Valid;
    };
    const TCase cases[] = {
        {u"vtp", true},         {u"x_1", true},         {u"_a", true},          {u"_", true},
        {u"\u00F1and\u00FA", true},  // Latin letters beyond ASCII
        {u"\u03A9mega", true},  {u"a\u0661", true},     // Arabic-Indic digit after a letter
        {u"\U0001D400b", true},                         // a letter outside the BMP
        {u"", false},           {u"1abc", false},       {u"my-scheme", false},  {u"a.b", false},
        {u"a b", false},        {u"a:", false},         {u"\u0661a", false},    // digit first
        {u"a\u00B2", false},                                                   // superscript: not Nd
        {TString(1, u'\xD800') + u"a", false},                                 // unpaired surrogate
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Value));
        TInternetProtocol component;
        component.SetProtocol(u"old");
        component.SetActive(true);
        // Snapshot of the log, used to prove that a rejected value made no platform call.
        const auto callsBefore = FLog.Calls;
        if (c.Valid) {
            component.SetProtocol(c.Value);
            EXPECT_EQ(component.Protocol(), c.Value);
            EXPECT_EQ(Schemes(), std::vector<std::string>{Utf16ToUtf8(c.Value)});
        } else {
            try {
                component.SetProtocol(c.Value);
                ADD_FAILURE() << "accepted";
            } catch (const EInternetException& e) {
                EXPECT_EQ(e.Message(), InvalidProtocolMessage);
            }
            EXPECT_EQ(component.Protocol(), u"old");
            EXPECT_TRUE(component.Active());
            EXPECT_EQ(FLog.Calls, callsBefore);
        }
    }
}

// While active, a change unregisters the old scheme and then registers the new one. The list is
// empty in between, so session and factory are released, and the new scheme gets factory 2. An
// inactive component only stores the name.
TEST_F(InternetProtocolTest, ChangingProtocolMovesOnlyAnActiveRegistration) {
    TInternetProtocol active;
    Activate(active, u"a");
    active.SetProtocol(u"b");
    EXPECT_TRUE(active.Active());
    EXPECT_EQ(Schemes(), std::vector<std::string>{"b"});
    // The list empties in between, so the second registration uses a fresh factory.
    EXPECT_EQ(FLog.Calls, (std::vector<std::string>{"register a @1", "unregister a @1", "register b @2"}));

    TInternetProtocol inactive;
    const auto callsBefore = FLog.Calls;
    inactive.SetProtocol(u"c");
    EXPECT_FALSE(inactive.Active());
    EXPECT_EQ(inactive.Protocol(), u"c");
    EXPECT_EQ(Schemes(), std::vector<std::string>{"b"});
    EXPECT_EQ(FLog.Calls, callsBefore);
}

// Schemes compare ignoring case. Activating "VTP" deactivates the component holding "vtp",
// unregisters it and appends the new entry at the end, giving the order zzz, VTP. FindComponent
// and FindRequestWindow also ignore case, but they need the whole scheme: "vtpx" finds nothing.
TEST_F(InternetProtocolTest, NewestActivationWinsAcrossLetterCase) {
    TInternetProtocol first;
    TInternetProtocol other;
    TInternetProtocol second;
    Activate(first, u"vtp");
    Activate(other, u"zzz");
    Activate(second, u"VTP");

    EXPECT_FALSE(first.Active());
    EXPECT_TRUE(second.Active());
    EXPECT_TRUE(other.Active());
    const auto entries = ProtocolRegistry.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (std::pair<TString, TInternetProtocol*>{u"zzz", &other}));
    EXPECT_EQ(entries[1], (std::pair<TString, TInternetProtocol*>{u"VTP", &second}));
    EXPECT_EQ(FLog.Calls, (std::vector<std::string>{"register vtp @1", "register zzz @1", "unregister vtp @1",
                                                    "register VTP @1"}));
    EXPECT_EQ(ProtocolRegistry.FindComponent(u"Vtp"), &second);
    EXPECT_EQ(ProtocolRegistry.FindRequestWindow(u"vTp"), second.Handle());
    EXPECT_EQ(ProtocolRegistry.FindRequestWindow(u"vtpx"), nullptr);
}

// All listed schemes share one session and one factory. Both are obtained at the first activation
// and released only when the last scheme leaves the list. Activating again afterwards obtains
// fresh ones, which is why the last call uses @2.
TEST_F(InternetProtocolTest, SessionAndFactoryLiveExactlyWhileSchemesAreListed) {
    TInternetProtocol a;
    TInternetProtocol b;
    Activate(a, u"a");
    Activate(b, u"b");
    EXPECT_EQ(FLog.SessionsObtained, 1);
    EXPECT_EQ(FLog.FactoriesMade, 1);

    a.SetActive(false);
    EXPECT_EQ(FLog.SessionsAlive, 1);
    EXPECT_EQ(FLog.FactoriesAlive, 1);

    b.SetActive(false);
    EXPECT_EQ(FLog.SessionsAlive, 0);
    EXPECT_EQ(FLog.FactoriesAlive, 0);

    a.SetActive(true);
    EXPECT_EQ(FLog.SessionsObtained, 2);
    EXPECT_EQ(FLog.SessionsAlive, 1);
    EXPECT_EQ(FLog.FactoriesAlive, 1);
    EXPECT_EQ(FLog.Calls.back(), "register a @2");
}

// Setting Active to its current value does nothing. A second SetActive(true) neither registers
// again nor obtains another session or factory.
TEST_F(InternetProtocolTest, SettingActiveToItsValueMakesNoRegistryCall) {
    TInternetProtocol component;
    component.SetProtocol(u"vtp");
    component.SetActive(false);
    EXPECT_TRUE(FLog.Calls.empty());
    EXPECT_EQ(FLog.SessionsObtained, 0);

    component.SetActive(true);
    component.SetActive(true);
    EXPECT_EQ(FLog.Calls, std::vector<std::string>{"register vtp @1"});
    EXPECT_EQ(FLog.SessionsObtained, 1);
    EXPECT_EQ(FLog.FactoriesMade, 1);
}

// Destroying an active component removes its entry and unregisters its scheme. It was the only
// scheme, so the session and factory are released too.
TEST_F(InternetProtocolTest, DestroyingAnActiveComponentUnregistersIt) {
    {
        TInternetProtocol component;
        Activate(component, u"vtp");
    }
    EXPECT_TRUE(Schemes().empty());
    EXPECT_EQ(FLog.Calls.back(), "unregister vtp @1");
    EXPECT_EQ(FLog.SessionsAlive, 0);
    EXPECT_EQ(FLog.FactoriesAlive, 0);
}

// Finalize deactivates entries from the first to the last, and the log shows the unregister calls
// in that order.
TEST_F(InternetProtocolTest, FinalizeDeactivatesFirstEntryFirst) {
    TInternetProtocol a;
    TInternetProtocol b;
    TInternetProtocol c;
    Activate(a, u"a");
    Activate(b, u"b");
    Activate(c, u"c");
    FLog.Calls.clear();

    ProtocolRegistry.Finalize();
    EXPECT_FALSE(a.Active());
    EXPECT_FALSE(b.Active());
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(FLog.Calls, (std::vector<std::string>{"unregister a @1", "unregister b @1", "unregister c @1"}));
    EXPECT_EQ(FLog.SessionsAlive, 0);
    EXPECT_EQ(FLog.FactoriesAlive, 0);
}

// Without a session, the scheme is still listed and the component becomes active, but nothing is
// registered. The later "@2" shows that a factory was still made and then released when the list
// emptied.
TEST_F(InternetProtocolTest, WithoutASessionSchemesAreListedButNotRegistered) {
    FLog.GiveSession = false;
    TInternetProtocol component;
    Activate(component, u"vtp");
    EXPECT_TRUE(component.Active());
    EXPECT_EQ(Schemes(), std::vector<std::string>{"vtp"});
    EXPECT_TRUE(FLog.Calls.empty());

    component.SetActive(false);
    FLog.GiveSession = true;
    component.SetActive(true);
    EXPECT_EQ(FLog.Calls, std::vector<std::string>{"register vtp @2"});
}

// Deliver calls the component's handler with the component itself and the request text. With no
// handler, the stream stays null. A call from another thread runs nothing and leaves the stream
// null. If the handler throws, the stream comes back null even though the handler had already set
// it.
TEST_F(InternetProtocolTest, RequestMessageRunsTheHandlerOnTheOwnersThread) {
    TInternetProtocol component;
    Activate(component, u"vtp");
    auto window = ProtocolRegistry.FindRequestWindow(u"vtp");
    ASSERT_NE(window, nullptr);

    std::unique_ptr<TStream> stream;
    window->Deliver(u"//site/a", stream);  // no handler assigned
    EXPECT_EQ(stream, nullptr);

    std::vector<TString> requests;
    TInternetProtocol* sender = nullptr;
    component.SetOnRequestStream([&](TInternetProtocol& s, const TString& request, std::unique_ptr<TStream>& out) {
        sender = &s;
        requests.push_back(request);
        out = std::make_unique<TMemoryStream>();
    });
    window->Deliver(u"//site/a", stream);
    EXPECT_EQ(sender, &component);
    EXPECT_EQ(requests, std::vector<TString>{u"//site/a"});
    EXPECT_NE(stream, nullptr);

    // Another thread has no way to the owner's thread with the portable window.
    std::unique_ptr<TStream> fromThread;
    // The thread is joined before its result is checked, so fromThread is no longer being written
    // to.
    std::thread([&] { window->Deliver(u"//site/b", fromThread); }).join();
    EXPECT_EQ(fromThread, nullptr);
    EXPECT_EQ(requests.size(), 1u);

    // An error of the handler means no content, even after it filled the pointer.
    component.SetOnRequestStream([](TInternetProtocol&, const TString&, std::unique_ptr<TStream>& out) {
        out = std::make_unique<TMemoryStream>();
        throw Exception(u"broken");
    });
    std::unique_ptr<TStream> failed;
    window->Deliver(u"//site/c", failed);
    EXPECT_EQ(failed, nullptr);
}

// The window is held by a shared_ptr and outlives its component. Deliver on it afterwards yields
// no stream, although a handler had been set.
TEST_F(InternetProtocolTest, AClosedWindowDeliversNothing) {
    std::shared_ptr<IRequestWindow> window;
    {
        TInternetProtocol component;
        component.SetOnRequestStream([](TInternetProtocol&, const TString&, std::unique_ptr<TStream>& out) {
            out = std::make_unique<TMemoryStream>();
        });
        Activate(component, u"vtp");
        window = ProtocolRegistry.FindRequestWindow(u"vtp");
    }
    std::unique_ptr<TStream> stream;
    window->Deliver(u"//site/a", stream);
    EXPECT_EQ(stream, nullptr);
}

}  // namespace
}  // namespace vt
