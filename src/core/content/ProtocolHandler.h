// The per-request protocol handler of a registered URL scheme and the class
// factory that makes handlers. This is the platform-neutral logic: the
// URL-moniker glue wraps it in COM objects and hands it an adapter of the
// browser's sink; tests drive it directly with fakes.
#pragma once

#include <cstdint>
#include <memory>

#include "core/io/Stream.h"
#include "core/text/Types.h"

namespace vt {

// A COM result code. The values below are those of the Windows headers; the
// names avoid the <windows.h> macros so that both can be seen in one file.
using THResult = std::int32_t;

namespace hresult {
inline constexpr THResult SOk = 0;
inline constexpr THResult SFalse = 1;
inline constexpr THResult ENotImpl = static_cast<THResult>(0x80004001u);
inline constexpr THResult ENoInterface = static_cast<THResult>(0x80004002u);
inline constexpr THResult EPending = static_cast<THResult>(0x8000000Au);
inline constexpr THResult InetEUseDefaultProtocolHandler = static_cast<THResult>(0x800C0011u);
}  // namespace hresult

// Data-report flags of IInternetProtocolSink::ReportData (BSCF_...).
namespace bscf {
inline constexpr std::uint32_t FirstDataNotification = 0x01;
inline constexpr std::uint32_t LastDataNotification = 0x04;
inline constexpr std::uint32_t DataFullyAvailable = 0x08;
}  // namespace bscf

// An interface identifier, laid out like the Windows GUID.
struct TGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend bool operator==(const TGuid&, const TGuid&) = default;
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr TGuid IidUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {79EAC9E3-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr TGuid IidInternetProtocolRoot{
    0x79EAC9E3, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
// {79EAC9E4-BAF9-11CE-8C82-00AA004BA90B}; also the class identifier under
// which schemes are registered with the URL-moniker session.
inline constexpr TGuid IidInternetProtocol{
    0x79EAC9E4, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

// The browser's sink for one request (IInternetProtocolSink). Implementations
// do not throw.
class IProtocolSink {
public:
    virtual ~IProtocolSink() = default;
    virtual THResult ReportData(std::uint32_t flags, std::uint32_t progress, std::uint32_t progressMax) = 0;
    virtual THResult ReportResult(THResult result, std::uint32_t error, const char16_t* resultText) = 0;
};

// Serves one request of a registered scheme. Start hands the request to the
// component that owns the scheme (on that component's thread), then reports
// all data at once; Read serves the stream; the stream and the sink are kept
// while LockCount is above zero.
//
// The methods are called by one caller at a time, on any thread. Start may be
// re-entered by Read from inside the sink's ReportData. Failures of the
// request event itself count as "no content"; other exceptions (a stream
// that cannot report its size, say) propagate to the COM boundary.
class TInternetProtocolHandler {
public:
    TInternetProtocolHandler() = default;
    // A handler destroyed while it still holds a stream (the browser let it go
    // without bringing the hold count to zero) frees that stream and drops the
    // sink: nothing else could ever free them.
    ~TInternetProtocolHandler() = default;
    TInternetProtocolHandler(const TInternetProtocolHandler&) = delete;
    TInternetProtocolHandler& operator=(const TInternetProtocolHandler&) = delete;

    // url is the full URL ("vtp://preview/index.html"). SOk after reporting
    // the data and the result to protSink; InetEUseDefaultProtocolHandler,
    // without touching protSink, when no component or no content answers.
    THResult Start(const TString& url, std::shared_ptr<IProtocolSink> protSink);
    THResult Continue();
    THResult Abort();
    // Drops one hold on the stream.
    THResult Terminate();
    THResult Suspend();
    THResult Resume();
    // Copies up to cb bytes from the stream. SFalse once everything reported
    // has been handed out, EPending otherwise (also when bytes were copied).
    THResult Read(void* pv, std::uint32_t cb, std::uint32_t& cbRead);
    THResult Seek();
    THResult LockRequest();
    THResult UnlockRequest();

private:
    void DropHold();
    void ReleaseStream();

    std::shared_ptr<IProtocolSink> ProtSink;
    std::unique_ptr<TStream> Stream;
    std::int32_t StreamPosition = 0;
    std::int32_t StreamSize = 0;
    std::int32_t LockCount = 0;
};

// Which interface of a new handler CreateInstance hands out.
enum class THandlerInterface { Unknown, InternetProtocol };

// The class factory logic (IClassFactory). The platform subclass makes the
// actual handler objects and carries the object's reference count.
class TInternetProtocolHandlerFactory {
public:
    TInternetProtocolHandlerFactory() = default;
    virtual ~TInternetProtocolHandlerFactory() = default;
    TInternetProtocolHandlerFactory(const TInternetProtocolHandlerFactory&) = delete;
    TInternetProtocolHandlerFactory& operator=(const TInternetProtocolHandlerFactory&) = delete;

    // For IInternetProtocol or IUnknown: a new handler's interface in obj and
    // SOk. For any other iid: obj null, ENoInterface, nothing created. An
    // outer object is never asked for: callers that offer one get a plain,
    // non-aggregated handler.
    THResult CreateInstance(const TGuid& iid, void*& obj);
    // true adds a reference to the factory, false releases one.
    THResult LockServer(bool lock);

protected:
    // A new handler holding one reference, as the requested interface.
    virtual void* NewHandler(THandlerInterface which) = 0;
    virtual void AddFactoryReference() noexcept = 0;
    virtual void ReleaseFactoryReference() noexcept = 0;
};

}  // namespace vt
