/*
 * Checks how "vtp" URLs are served. A TInternetProtocol component registered for the scheme
 * answers each request through its event with a stream or none. A TInternetProtocolHandler,
 * started on a URL, cuts off the scheme, asks the component, and reports the whole stream to the
 * sink at once. The handler then hands the stream out in Read pieces, and its LockRequest,
 * UnlockRequest, Terminate and destruction decide when the stream and the sink are let go. The
 * factory tests check which interfaces CreateInstance makes handlers for and how LockServer moves
 * the reference count. SetUp replaces the protocol platform with nullptr and TearDown puts the
 * previous one back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/content/InternetProtocol.h"
#include "core/content/ProtocolHandler.h"

namespace vt {
namespace {

// A memory stream that counts its destructions.
class TTrackedStream final : public TStream {
public:
    TTrackedStream(const std::string& content, int& destroyed) : FDestroyed(destroyed) {
        // Left positioned at its end: the handler must rewind it.
        FData.WriteBuffer(content.data(), static_cast<std::int64_t>(content.size()));
    }
    // Raises the shared counter, so a test can see the moment the handler frees its stream.
    ~TTrackedStream() override { ++FDestroyed; }

    std::int64_t Read(void* buffer, std::int64_t count) override { return FData.Read(buffer, count); }
    std::int64_t Write(const void* buffer, std::int64_t count) override { return FData.Write(buffer, count); }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return FData.Seek(offset, origin); }
    void SetSize(std::int64_t newSize) override { FData.SetSize(newSize); }

private:
    TMemoryStream FData;
    int& FDestroyed;
};

// Records each sink call as a line of text. OnData lets a test act from inside ReportData, while
// the handler is still in Start.
class TFakeSink final : public IProtocolSink {
public:
    THResult ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) override {
        Calls.push_back("data " + std::to_string(flags) + " " + std::to_string(progress) + " " +
                        std::to_string(progressMax));
        if (OnData) OnData();
        return hresult::SOk;
    }
    // Only whether a text was passed is recorded, as "null" or "text".
    THResult ReportResult(THResult result, std::uint32_t error, const char16_t* resultText) override {
        Calls.push_back("result " + std::to_string(result) + " " + std::to_string(error) +
                        (resultText == nullptr ? " null" : " text"));
        return hresult::SOk;
    }

    std::vector<std::string> Calls;
    std::function<void()> OnData;
};

// A "vtp" component serving a small table of contents, as the main window's
// request handler would.
class ProtocolHandlerTest : public ::testing::Test {
protected:
    // The request event records every request. It supplies a tracked stream only for a key found
    // in FContent, and leaves the stream empty otherwise.
    void SetUp() override {
        FPrevious = SetProtocolPlatform(nullptr);
        FComponent = std::make_unique<TInternetProtocol>();
        FComponent->SetProtocol(u"vtp");
        FComponent->SetOnRequestStream([this](TInternetProtocol&, const TString& request,
                                              std::unique_ptr<TStream>& stream) {
            FRequests.push_back(request);
            if (auto it = FContent.find(request); it != FContent.end()) {
                stream = std::make_unique<TTrackedStream>(it->second, FDestroyed);
            }
        });
        FComponent->SetActive(true);
    }
    void TearDown() override {
        FComponent.reset();
        SetProtocolPlatform(FPrevious);
    }

    // The sink calls expected when a whole stream is ready: one ReportData with flags 13 and
    // progress equal to its maximum, the size, then a result of 0, 0 and no text.
    const std::vector<std::string> AllData(std::size_t size) {
        return {"data 13 " + std::to_string(size) + " " + std::to_string(size), "result 0 0 null"};
    }

    // Keys are what the handler passes as the request, which is the URL after "vtp:".
    std::map<TString, std::string> FContent = {
        {u"//site/empty.txt", ""},
        {u"//site/ten.txt", "0123456789"},
        {u"//site/eight.txt", "abcdefgh"},
        {u"//site/three.txt", "xyz"},
    };
    std::vector<TString> FRequests;
    int FDestroyed = 0;
    std::unique_ptr<TInternetProtocol> FComponent;
    IProtocolPlatform* FPrevious = nullptr;
};

// Read returns EPending while bytes remain after it and SFalse once it reaches the end. Ten bytes
// read 4 at a time give 4 pending (6 left), 4 pending (2 left), 2 false, then 0 false.
TEST_F(ProtocolHandlerTest, ReportsAllDataAtOnceAndReadsInPieces) {
    using TRead = std::pair<THResult, std::uint32_t>;  // result, bytes read
    struct TCase {
        TString Url;
        std::uint32_t Cb;
        std::vector<TRead> Reads;  // the last one is one read past the end
    };
    const TCase cases[] = {
        {u"vtp://site/empty.txt", 4, {{hresult::SFalse, 0}, {hresult::SFalse, 0}}},
        {u"vtp://site/ten.txt", 4, {{hresult::EPending, 4}, {hresult::EPending, 4}, {hresult::SFalse, 2}, {hresult::SFalse, 0}}},
        {u"vtp://site/eight.txt", 4, {{hresult::EPending, 4}, {hresult::SFalse, 4}, {hresult::SFalse, 0}}},
        {u"vtp://site/three.txt", 100, {{hresult::SFalse, 3}, {hresult::SFalse, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Url));
        TInternetProtocolHandler handler;
        auto sink = std::make_shared<TFakeSink>();
        ASSERT_EQ(handler.Start(c.Url, sink), hresult::SOk);
        // substr(4) drops "vtp:" to find the content by its request key.
        const std::string& content = FContent.at(c.Url.substr(4));
        EXPECT_EQ(sink->Calls, AllData(content.size()));

        std::vector<TRead> reads;
        std::string received;
        for (std::size_t n = 0; n < c.Reads.size(); ++n) {
            char buffer[128];
            // Starting from a nonzero count shows that Read overwrites it, even when it reads
            // nothing.
            std::uint32_t count = 12345;
            const THResult result = handler.Read(buffer, c.Cb, count);
            reads.push_back({result, count});
            received.append(buffer, count);
        }
        EXPECT_EQ(reads, c.Reads);
        EXPECT_EQ(received, content);
    }
}

// Read can be called while ReportData is still running. A 3-byte buffer gives 3, 3 and 3 pending,
// then 1 false.
TEST_F(ProtocolHandlerTest, ReadWorksFromInsideReportData) {
    TInternetProtocolHandler handler;
    auto sink = std::make_shared<TFakeSink>();
    std::string received;
    THResult last = hresult::SOk;
    sink->OnData = [&] {
        char buffer[3];
        std::uint32_t count = 0;
        do {
            last = handler.Read(buffer, sizeof buffer, count);
            received.append(buffer, count);
        } while (last == hresult::EPending);
    };
    ASSERT_EQ(handler.Start(u"vtp://site/ten.txt", sink), hresult::SOk);
    EXPECT_EQ(received, "0123456789");
    EXPECT_EQ(last, hresult::SFalse);
    EXPECT_EQ(sink->Calls, AllData(10));
}

// A use_count of 2 means the handler keeps one reference to the sink. Terminate under a lock frees
// nothing, and the unlock then frees both the stream and the sink reference.
TEST_F(ProtocolHandlerTest, StreamIsFreedWhenTheLastHoldGoes) {
    TInternetProtocolHandler handler;
    auto sink = std::make_shared<TFakeSink>();
    ASSERT_EQ(handler.Start(u"vtp://site/ten.txt", sink), hresult::SOk);
    EXPECT_EQ(sink.use_count(), 2);

    EXPECT_EQ(handler.LockRequest(), hresult::SOk);
    EXPECT_EQ(handler.Terminate(), hresult::SOk);
    EXPECT_EQ(FDestroyed, 0);
    EXPECT_EQ(sink.use_count(), 2);

    EXPECT_EQ(handler.UnlockRequest(), hresult::SOk);
    EXPECT_EQ(FDestroyed, 1);
    EXPECT_EQ(sink.use_count(), 1);

    // Further drops find nothing left to free.
    EXPECT_EQ(handler.UnlockRequest(), hresult::SOk);
    EXPECT_EQ(handler.Terminate(), hresult::SOk);
    EXPECT_EQ(FDestroyed, 1);
    char buffer[4];
    std::uint32_t count = 7;
    handler.Read(buffer, sizeof buffer, count);
    EXPECT_EQ(count, 0u);
}

// Without a lock, Terminate frees the stream at once.
TEST_F(ProtocolHandlerTest, TerminateAloneFreesTheStream) {
    TInternetProtocolHandler handler;
    ASSERT_EQ(handler.Start(u"vtp://site/three.txt", std::make_shared<TFakeSink>()), hresult::SOk);
    handler.Terminate();
    EXPECT_EQ(FDestroyed, 1);
}

// Destroying a handler that still holds a lock frees its stream and releases the sink.
TEST_F(ProtocolHandlerTest, AHandlerDestroyedWhileHoldingFreesItsStream) {
    auto sink = std::make_shared<TFakeSink>();
    {
        TInternetProtocolHandler handler;
        ASSERT_EQ(handler.Start(u"vtp://site/ten.txt", sink), hresult::SOk);
        handler.LockRequest();
    }
    EXPECT_EQ(FDestroyed, 1);
    EXPECT_EQ(sink.use_count(), 1);
}

// The scheme is matched regardless of case, and everything after the first colon is passed on
// unchanged, even when it is empty.
TEST_F(ProtocolHandlerTest, StartCutsTheSchemeAtTheFirstColon) {
    struct TCase {
        TString Url;
        TString Request;
    };
    const TCase cases[] = {
        {u"vtp://preview/index.html", u"//preview/index.html"},
        {u"VTP://preview/index.html", u"//preview/index.html"},
        {u"Vtp:a:b", u"a:b"},
        {u"vtp:", u""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.Url));
        FRequests.clear();
        TInternetProtocolHandler handler;
        handler.Start(c.Url, std::make_shared<TFakeSink>());
        EXPECT_EQ(FRequests, std::vector<TString>{c.Request});
    }
}

// Each refusal returns InetEUseDefaultProtocolHandler without calling or keeping the sink. Only
// the last URL gets as far as the request event.
TEST_F(ProtocolHandlerTest, StartWithoutContentAsksForTheDefaultHandler) {
    const TString urls[] = {
        u"vtpsite/ten.txt",      // no ":": empty scheme, no component
        u"",                     //
        u"other://site/ten.txt",  // no component for the scheme
        u"vtp://site/missing",    // the request event returns no stream
    };
    for (const TString& url : urls) {
        SCOPED_TRACE(Utf16ToUtf8(url));
        TInternetProtocolHandler handler;
        auto sink = std::make_shared<TFakeSink>();
        EXPECT_EQ(handler.Start(url, sink), hresult::InetEUseDefaultProtocolHandler);
        EXPECT_TRUE(sink->Calls.empty());
        EXPECT_EQ(sink.use_count(), 1);
        // A refused handler has nothing to free.
        EXPECT_EQ(handler.Terminate(), hresult::SOk);
        EXPECT_EQ(handler.UnlockRequest(), hresult::SOk);
    }
    EXPECT_EQ(FRequests, std::vector<TString>{u"//site/missing"});
    EXPECT_EQ(FDestroyed, 0);
}

// An exception from the request event is caught and treated as having no stream.
TEST_F(ProtocolHandlerTest, AFailingRequestEventCountsAsNoContent) {
    FComponent->SetOnRequestStream([](TInternetProtocol&, const TString&, std::unique_ptr<TStream>&) {
        throw Exception(u"broken");
    });
    TInternetProtocolHandler handler;
    auto sink = std::make_shared<TFakeSink>();
    EXPECT_EQ(handler.Start(u"vtp://site/ten.txt", sink), hresult::InetEUseDefaultProtocolHandler);
    EXPECT_TRUE(sink->Calls.empty());
}

// Continue succeeds while Abort, Suspend, Resume and Seek are not implemented.
TEST_F(ProtocolHandlerTest, UnsupportedMethodsSaySo) {
    TInternetProtocolHandler handler;
    ASSERT_EQ(handler.Start(u"vtp://site/ten.txt", std::make_shared<TFakeSink>()), hresult::SOk);
    EXPECT_EQ(handler.Continue(), hresult::SOk);
    EXPECT_EQ(handler.Abort(), hresult::ENotImpl);
    EXPECT_EQ(handler.Suspend(), hresult::ENotImpl);
    EXPECT_EQ(handler.Resume(), hresult::ENotImpl);
    EXPECT_EQ(handler.Seek(), hresult::ENotImpl);
    EXPECT_EQ(FDestroyed, 0);  // none of them touches the hold
}

// Records which interface each NewHandler call was for and owns the handlers it makes. References
// starts at 1, so the counts in the lock test are offsets from that.
class TCountingFactory final : public TInternetProtocolHandlerFactory {
public:
    std::vector<THandlerInterface> Made;
    std::vector<std::unique_ptr<TInternetProtocolHandler>> Handlers;
    int References = 1;

protected:
    void* NewHandler(THandlerInterface which) override {
        Made.push_back(which);
        Handlers.push_back(std::make_unique<TInternetProtocolHandler>());
        return Handlers.back().get();
    }
    void AddFactoryReference() noexcept override { ++References; }
    void ReleaseFactoryReference() noexcept override { --References; }
};

// Only IInternetProtocol and IUnknown produce a handler. Every other interface, the null GUID
// included, gets ENoInterface, makes nothing, and has obj set to nullptr.
TEST(ProtocolHandlerFactory, CreateInstanceMakesHandlersForTwoInterfacesOnly) {
    struct TCase {
        const char* Title;
        TGuid Iid;
        THResult Result;
        std::vector<THandlerInterface> Made;
    };
    const TCase cases[] = {
        {"IInternetProtocol", IidInternetProtocol, hresult::SOk, {THandlerInterface::InternetProtocol}},
        {"IUnknown", IidUnknown, hresult::SOk, {THandlerInterface::Unknown}},
        {"IInternetProtocolRoot", IidInternetProtocolRoot, hresult::ENoInterface, {}},
        // IClassFactory {00000001-0000-0000-C000-000000000046}
        {"IClassFactory", {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}, hresult::ENoInterface, {}},
        {"null GUID", {}, hresult::ENoInterface, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        TCountingFactory factory;
        // Starting obj non-null proves that a refusal clears it.
        void* obj = &factory;  // must be overwritten either way
        EXPECT_EQ(factory.CreateInstance(c.Iid, obj), c.Result);
        EXPECT_EQ(factory.Made, c.Made);
        EXPECT_EQ(obj, c.Made.empty() ? nullptr : factory.Handlers.front().get());
    }
}

// Two locks and one unlock move the count from 1 to 3, then to 2.
TEST(ProtocolHandlerFactory, LockServerCountsReferences) {
    TCountingFactory factory;
    EXPECT_EQ(factory.LockServer(true), hresult::SOk);
    EXPECT_EQ(factory.LockServer(true), hresult::SOk);
    EXPECT_EQ(factory.References, 3);
    EXPECT_EQ(factory.LockServer(false), hresult::SOk);
    EXPECT_EQ(factory.References, 2);
}

}  // namespace
}  // namespace vt
