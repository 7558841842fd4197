// The scheme component, handler and factory behind the real URL-moniker
// machinery. Windows build only (runs under Wine).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <urlmon.h>
#include <wrl/client.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "PackageFixture.h"
#include "core/content/InternetProtocol.h"
#include "core/content/ProtocolHandler.h"
#include "core/host/MainForm.h"
#include "os/win32/UrlMonProtocol.h"

namespace vt {
namespace {

using Microsoft::WRL::ComPtr;

// Collects what a pull-data asynchronous binding delivers.
class TBindCallback final : public IBindStatusCallback {
public:
    // Hands out this object only for IUnknown and IBindStatusCallback and adds the reference COM
    // expects the caller to release; any other IID writes nullptr and fails.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at one, so the ComPtr in Fetch takes that first reference with Attach
    // instead of adding another.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG refs = --FRefs;
        // The destructor is private, so Release dropping the last reference is the only way this
        // object is deleted.
        if (refs == 0) delete this;
        return refs;
    }

    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT hresult, LPCWSTR) override {
        StopResult = hresult;
        Stopped = true;
        return S_OK;
    }
    // Asks for an asynchronous, pull-data binding to storage. ZeroMemory clears exactly the
    // caller's cbSize bytes and wipes cbSize too, so it is written back afterwards.
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* grfBINDF, BINDINFO* bindInfo) override {
        *grfBINDF = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_PULLDATA;
        const DWORD size = bindInfo->cbSize;
        ZeroMemory(bindInfo, size);
        bindInfo->cbSize = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM* medium) override {
        // Only stream media are read; any other medium is ignored but still answered with S_OK so
        // the binding goes on.
        if (medium == nullptr || medium->tymed != TYMED_ISTREAM || medium->pstm == nullptr) return S_OK;
        // Pull while bytes keep coming: the handler answers E_PENDING, not
        // S_OK, also when it copied bytes and more are there, and it reports
        // all data in one notification, so no later call would bring the rest.
        for (;;) {
            char buffer[4096];
            ULONG count = 0;
            const HRESULT result = medium->pstm->Read(buffer, sizeof buffer, &count);
            // The bytes are appended before the result is checked, so the last chunk, which may
            // come with S_FALSE at the end of the data, is kept.
            Data.append(buffer, count);
            // Stops on a zero-byte read or on any result other than S_OK and E_PENDING, such as
            // S_FALSE or a failure code.
            if ((result != S_OK && result != E_PENDING) || count == 0) break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    std::string Data;
    bool Stopped = false;
    // Starts as E_PENDING, which does not count as SUCCEEDED, so a binding that never reaches
    // OnStopBinding cannot look successful.
    HRESULT StopResult = E_PENDING;

private:
    ~TBindCallback() = default;
    std::atomic<ULONG> FRefs{1};
};

// Runs the thread's message loop until done() holds. The bound only keeps a
// broken binding from hanging the suite; nothing is measured.
template <class TDone>
void PumpUntil(TDone done) {
    // Sixty seconds from now, after which the loop returns even if done() is still false.
    const ULONGLONG giveUp = GetTickCount64() + 60000;
    while (!done() && GetTickCount64() < giveUp) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Sleeps up to 20 ms or until any input is queued rather than spinning. done() is checked
        // again first, so no wait follows the last dispatch.
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

struct TFetch {
    // The E_FAIL defaults make any early return from Fetch read as a failure.
    HRESULT BindResult = E_FAIL;
    bool Stopped = false;
    HRESULT StopResult = E_FAIL;
    std::string Data;
    // Success needs all three: the bind call, the stop notification and the result it carried.
    bool Succeeded() const { return SUCCEEDED(BindResult) && Stopped && SUCCEEDED(StopResult); }
};

// Binds the URL to a stream through a new moniker and an asynchronous bind context whose callback
// collects the data, pumps messages until the binding stops, then copies what the callback saw.
TFetch Fetch(const wchar_t* url) {
    TFetch fetch;
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(CreateURLMonikerEx(nullptr, url, moniker.GetAddressOf(), URL_MK_UNIFORM), S_OK);
    // Without a moniker nothing is bound and the default, failing TFetch is returned.
    if (!moniker) return fetch;

    ComPtr<TBindCallback> callback;
    callback.Attach(new TBindCallback());
    ComPtr<IBindCtx> context;
    EXPECT_EQ(CreateAsyncBindCtx(0, callback.Get(), nullptr, context.GetAddressOf()), S_OK);
    if (!context) return fetch;

    ComPtr<IStream> stream;
    fetch.BindResult = moniker->BindToStorage(context.Get(), nullptr, IID_IStream,
                                              reinterpret_cast<void**>(stream.GetAddressOf()));
    // Messages are pumped only when BindToStorage accepted the request; a failed bind is reported
    // as it stands, with Stopped still false.
    if (SUCCEEDED(fetch.BindResult)) PumpUntil([&] { return callback->Stopped; });
    fetch.Stopped = callback->Stopped;
    fetch.StopResult = callback->StopResult;
    fetch.Data = callback->Data;
    return fetch;
}

class UrlMonProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // If COM fails to start, the assert ends SetUp early with FComInitialized false, so
        // TearDown then skips the platform swap back and CoUninitialize.
        ASSERT_TRUE(SUCCEEDED(init)) << std::hex << init;
        FComInitialized = true;
        // Installs the URL-moniker platform and keeps the one it replaced for TearDown.
        FPrevious = SetProtocolPlatform(&os::UrlMonProtocolPlatform());

        FBig.resize(100000);
        // 100000 bytes of a repeating pattern, far more than the callback's 4096-byte read buffer,
        // so delivery needs many reads.
        for (std::size_t i = 0; i < FBig.size(); ++i) FBig[i] = static_cast<char>(i * 7 % 251);
        FContent = {
            {u"//site/hello.txt", "Hello, packaged world!\r\n"},
            {u"//site/empty.txt", ""},
            {u"//site/big.bin", FBig},
        };
        FMainThread = std::this_thread::get_id();

        FComponent = std::make_unique<TInternetProtocol>();
        FComponent->SetProtocol(u"vtp");
        FComponent->SetOnRequestStream([this](TInternetProtocol&, const TString& request,
                                              std::unique_ptr<TStream>& stream) {
            // Each request records its text, its thread and what a registry look-up of the scheme
            // returns from inside the handler, for the tests to check afterwards.
            FRequests.push_back(request);
            FRequestThreads.push_back(std::this_thread::get_id());
            // Had the requesting thread kept the registry lock while waiting
            // for this thread, this look-up would never return.
            FOwnerSeen.push_back(ProtocolRegistry.FindComponent(u"vtp"));
            // A request with no entry leaves the stream empty, which is how the missing-entry test
            // gets its failed fetch.
            if (auto it = FContent.find(request); it != FContent.end()) {
                auto memory = std::make_unique<TMemoryStream>();
                // The empty entry writes zero bytes but still yields a stream, so it succeeds with
                // no data rather than failing.
                memory->WriteBuffer(it->second.data(), static_cast<std::int64_t>(it->second.size()));
                stream = std::move(memory);
            }
        });
        // The scheme is answered only while the component is active; the deactivation test relies
        // on switching this off.
        FComponent->SetActive(true);
    }

    void TearDown() override {
        // The component goes first, then the registry is finalized, and only after that is the
        // previous platform restored and COM shut down.
        FComponent.reset();
        ProtocolRegistry.Finalize();
        if (FComInitialized) {
            SetProtocolPlatform(FPrevious);
            CoUninitialize();
        }
    }

    // Uses a new factory on each call; on success the caller owns the single reference the
    // returned object carries.
    void* NewHandler(const TGuid& iid, THResult& result) {
        auto factory = os::UrlMonProtocolPlatform().CreateFactory();
        void* obj = nullptr;
        result = factory->CreateInstance(iid, obj);
        return obj;
    }

    std::string FBig;
    std::map<TString, std::string> FContent;
    std::vector<TString> FRequests;
    std::vector<std::thread::id> FRequestThreads;
    std::vector<TInternetProtocol*> FOwnerSeen;
    std::thread::id FMainThread;
    std::unique_ptr<TInternetProtocol> FComponent;
    IProtocolPlatform* FPrevious = nullptr;
    bool FComInitialized = false;
};

TEST_F(UrlMonProtocolTest, BindingAUrlDeliversTheServedBytes) {
    struct TCase {
        const wchar_t* Url;
        TString Request;
    };
    const TCase cases[] = {
        {L"vtp://site/hello.txt", u"//site/hello.txt"},
        {L"vtp://site/empty.txt", u"//site/empty.txt"},
        {L"vtp://site/big.bin", u"//site/big.bin"},  // more than one read chunk
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Request));
        // Cleared on each case so that front() is the request made by this fetch.
        FRequests.clear();
        const TFetch fetch = Fetch(c.Url);
        EXPECT_TRUE(fetch.Succeeded()) << std::hex << fetch.BindResult << " " << fetch.StopResult;
        EXPECT_EQ(fetch.Data.size(), FContent.at(c.Request).size());
        EXPECT_TRUE(fetch.Data == FContent.at(c.Request));
        ASSERT_FALSE(FRequests.empty());
        EXPECT_EQ(FRequests.front(), c.Request);
    }
    // Every request, across all three fetches, must have run on the thread that owns the
    // component.
    for (const auto& thread : FRequestThreads) EXPECT_EQ(thread, FMainThread);
}

TEST_F(UrlMonProtocolTest, AMissingEntryGivesNoData) {
    const TFetch fetch = Fetch(L"vtp://site/missing.txt");
    EXPECT_FALSE(fetch.Succeeded());
    EXPECT_TRUE(fetch.Data.empty());
    // The component is still asked for a missing entry; the fetch fails because it serves no
    // stream.
    ASSERT_FALSE(FRequests.empty());
    EXPECT_EQ(FRequests.front(), u"//site/missing.txt");
}

TEST_F(UrlMonProtocolTest, ADeactivatedSchemeIsNoLongerAsked) {
    ASSERT_TRUE(Fetch(L"vtp://site/hello.txt").Succeeded());
    // Once the component is inactive, the fetch fails without any request reaching it.
    FComponent->SetActive(false);
    FRequests.clear();
    const TFetch fetch = Fetch(L"vtp://site/hello.txt");
    EXPECT_FALSE(fetch.Succeeded());
    EXPECT_TRUE(fetch.Data.empty());
    EXPECT_TRUE(FRequests.empty());
}

// A sink that records what the handler reports.
class TRecordingSink final : public IInternetProtocolSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetProtocolSink)) {
            *ppv = static_cast<IInternetProtocolSink*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    // Never deletes, since the sink lives on the test's stack; the count is only read by the test.
    ULONG STDMETHODCALLTYPE Release() override { return --Refs; }
    HRESULT STDMETHODCALLTYPE Switch(PROTOCOLDATA*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReportProgress(ULONG, LPCWSTR) override {
        Calls.push_back("progress");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportData(DWORD flags, ULONG progress, ULONG progressMax) override {
        // Flags and both progress numbers are kept as text so the whole report sequence can be
        // compared in one expectation.
        Calls.push_back("data " + std::to_string(flags) + " " + std::to_string(progress) + " " +
                        std::to_string(progressMax));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportResult(HRESULT result, DWORD error, LPCWSTR text) override {
        Calls.push_back("result " + std::to_string(result) + " " + std::to_string(error) +
                        (text == nullptr ? " null" : " text"));
        return S_OK;
    }

    std::vector<std::string> Calls;
    std::atomic<ULONG> Refs{1};
};

TEST_F(UrlMonProtocolTest, StartOnAnotherThreadRunsTheRequestOnTheOwnersThread) {
    THResult created = hresult::ENotImpl;
    ComPtr<IInternetProtocol> protocol;
    // Attach takes over the reference that CreateInstance returned.
    protocol.Attach(static_cast<IInternetProtocol*>(NewHandler(IidInternetProtocol, created)));
    ASSERT_EQ(created, S_OK);
    TRecordingSink sink;

    std::atomic<bool> done{false};
    HRESULT started = E_FAIL;
    // Start runs on a second thread while this thread pumps messages until it returns; the request
    // is expected to come back to this, the owner's, thread.
    std::thread browser([&] {
        // The scheme is written in upper case here and still reaches the component registered as
        // "vtp".
        started = protocol->Start(L"VTP://site/hello.txt", &sink, nullptr, 0, 0);
        done = true;
    });
    PumpUntil([&] { return done.load(); });
    browser.join();

    ASSERT_EQ(started, S_OK);
    ASSERT_EQ(FRequestThreads.size(), 1u);
    EXPECT_EQ(FRequestThreads.front(), FMainThread);
    // The registry look-up made inside the request found the component, so the registry lock was
    // not held across the hand-over to this thread.
    EXPECT_EQ(FOwnerSeen, std::vector<TInternetProtocol*>{FComponent.get()});
    const std::string& content = FContent.at(u"//site/hello.txt");
    const std::string size = std::to_string(content.size());
    // Exactly one data report, with progress and maximum both the content size, followed by a
    // result of S_OK with error 0 and no text.
    EXPECT_EQ(sink.Calls, (std::vector<std::string>{"data 13 " + size + " " + size, "result 0 0 null"}));
    // The handler keeps one sink reference until Terminate.
    EXPECT_EQ(sink.Refs, 2u);  // held until the stream goes

    char buffer[64];
    ULONG count = 0;
    // The 24-byte content fits in one 64-byte read, and S_FALSE marks that no data is left.
    EXPECT_EQ(protocol->Read(buffer, sizeof buffer, &count), S_FALSE);
    EXPECT_EQ(std::string(buffer, count), content);
    EXPECT_EQ(protocol->Terminate(0), S_OK);
    // Terminate gives back the handler's sink reference, leaving only the initial one.
    EXPECT_EQ(sink.Refs, 1u);
}

TEST_F(UrlMonProtocolTest, HandlerAnswersForIUnknownAndIInternetProtocolOnly) {
    THResult created = hresult::ENotImpl;
    auto* unknown = static_cast<IUnknown*>(NewHandler(IidUnknown, created));
    ASSERT_EQ(created, S_OK);
    ASSERT_NE(unknown, nullptr);
    ComPtr<IUnknown> handler;
    handler.Attach(unknown);

    struct TCase {
        const char* Title;
        const IID* Iid;
        HRESULT Result;
    };
    const TCase cases[] = {
        {"IUnknown", &IID_IUnknown, S_OK},
        {"IInternetProtocol", &IID_IInternetProtocol, S_OK},
        {"IInternetProtocolRoot", &IID_IInternetProtocolRoot, E_NOINTERFACE},
        {"IInternetProtocolEx", &IID_IInternetProtocolEx, E_NOINTERFACE},
        {"IClassFactory", &IID_IClassFactory, E_NOINTERFACE},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        // Preset to a non-null value so that the failure cases show QueryInterface really writes
        // nullptr.
        void* obj = reinterpret_cast<void*>(1);
        EXPECT_EQ(handler->QueryInterface(*c.Iid, &obj), c.Result);
        if (c.Result == S_OK) {
            // Both accepted interfaces return the same pointer as the object itself.
            EXPECT_EQ(obj, unknown);
            static_cast<IUnknown*>(obj)->Release();
        } else {
            EXPECT_EQ(obj, nullptr);
        }
    }

    // The factory turns down an interface the handler does not answer for, giving no object at
    // all.
    THResult refused = hresult::SOk;
    EXPECT_EQ(NewHandler(IidInternetProtocolRoot, refused), nullptr);
    EXPECT_EQ(refused, E_NOINTERFACE);
}

TEST_F(UrlMonProtocolTest, HandlerReferenceCountIsThreadSafe) {
    THResult created = hresult::ENotImpl;
    auto* protocol = static_cast<IInternetProtocol*>(NewHandler(IidInternetProtocol, created));
    ASSERT_EQ(created, S_OK);
    std::vector<std::thread> threads;
    // Four threads each run 100000 AddRef and Release pairs; an unsynchronized count would drift
    // away from one.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([protocol] {
            for (int i = 0; i < 100000; ++i) {
                protocol->AddRef();
                protocol->Release();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // The count is back at one, so AddRef gives two and the second Release reaches zero.
    EXPECT_EQ(protocol->AddRef(), 2u);
    EXPECT_EQ(protocol->Release(), 1u);
    EXPECT_EQ(protocol->Release(), 0u);
}

// The main window's own request handler behind the real URL-moniker
// machinery: a package is served entry by entry, pages expanded.
class UrlMonPackageTest : public ::testing::Test {
protected:
    // Records messages instead of showing them and refuses every dialog and shell request, so
    // nothing waits on the user.
    class TQuietPlatform : public IMainFormPlatform {
    public:
        std::vector<TString> Messages;
        void ShowMessage(const TString& text) override { Messages.push_back(text); }
        bool ExecuteSaveDialog(const TString&, const TString&, TString&) override { return false; }
        bool ShellOpen(const TString&) override { return false; }
    };

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        FPrevious = SetProtocolPlatform(&os::UrlMonProtocolPlatform());
        FBig.resize(70000);
        // 70000 bytes of a second pattern, long enough to need many reads.
        for (std::size_t i = 0; i < FBig.size(); ++i) FBig[i] = static_cast<char>(i * 13 % 256);
        // The package holds a page that pulls in a template part, the part itself, a binary entry
        // and a configuration naming the root directory and the index page.
        FForm = std::make_unique<TMainForm>(
            FFixture.Open({{"app/index.html", "<body><!--template:parts/menu.html--></body>"},
                           {"app/parts/menu.html", "<nav>menu</nav>"},
                           {"app/media/clip.bin", FBig},
                           {"vt-config", "[Vantorel]\nRootDirName=app\nIndexPage=app/index.html\n"}}),
            FPlatform);
        // The configuration is read before the scheme component is created.
        FForm->ReadConfiguration();
        FForm->CreateSchemeComponent();
    }
    void TearDown() override {
        FForm.reset();
        ProtocolRegistry.Finalize();
        SetProtocolPlatform(FPrevious);
        CoUninitialize();
    }

    test::TPackageFixture FFixture;
    TQuietPlatform FPlatform;
    std::unique_ptr<TMainForm> FForm;
    std::string FBig;
    IProtocolPlatform* FPrevious = nullptr;
};

TEST_F(UrlMonPackageTest, ServesEntriesExpandsPagesAndRefusesMissingOnes) {
    const TFetch page = Fetch(L"vtp://app/index.html");
    EXPECT_TRUE(page.Succeeded());
    // The template comment is replaced by the content of the part it names.
    EXPECT_EQ(page.Data, "<body><nav>menu</nav></body>");

    // An upper-case host and a query string still resolve to the entry app/media/clip.bin.
    const TFetch media = Fetch(L"vtp://APP/media/clip.bin?x=1");
    EXPECT_TRUE(media.Succeeded());
    EXPECT_TRUE(media.Data == FBig) << media.Data.size();

    const TFetch missing = Fetch(L"vtp://app/none.html");
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_TRUE(missing.Data.empty());
    // A missing entry fails the fetch without any message being shown.
    EXPECT_TRUE(FPlatform.Messages.empty());
}

}  // namespace
}  // namespace vt

#endif  // _WIN32
