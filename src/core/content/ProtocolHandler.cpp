#include "core/content/ProtocolHandler.h"

#include "core/content/InternetProtocol.h"

namespace vt {

THResult TInternetProtocolHandler::Start(const TString& url, std::shared_ptr<IProtocolSink> protSink) {
    TString request = url;
    Stream.reset();

    TString scheme;
    const auto colon = request.find(u':');
    if (colon != TString::npos) {
        scheme = request.substr(0, colon);
        request.erase(0, colon + 1);
    }

    // The window is taken under the registry lock; the request is delivered
    // after the lock is released, because delivery waits for the main thread.
    if (auto window = ProtocolRegistry.FindRequestWindow(scheme)) window->Deliver(request, Stream);

    if (!Stream) return hresult::InetEUseDefaultProtocolHandler;

    StreamSize = static_cast<std::int32_t>(Stream->Size());
    Stream->SetPosition(0);
    StreamPosition = 0;
    LockCount = 1;
    ProtSink = std::move(protSink);

    // The sink may call Read, Terminate or UnlockRequest from inside these
    // calls and so drop ProtSink; the local reference keeps it alive meanwhile.
    if (auto sink = ProtSink) {
        sink->ReportData(bscf::FirstDataNotification | bscf::LastDataNotification | bscf::DataFullyAvailable,
                         static_cast<std::uint32_t>(StreamSize), static_cast<std::uint32_t>(StreamSize));
        sink->ReportResult(hresult::SOk, 0, nullptr);
    }
    return hresult::SOk;
}

THResult TInternetProtocolHandler::Continue() { return hresult::SOk; }

THResult TInternetProtocolHandler::Abort() { return hresult::ENotImpl; }

THResult TInternetProtocolHandler::Terminate() {
    DropHold();
    return hresult::SOk;
}

THResult TInternetProtocolHandler::Suspend() { return hresult::ENotImpl; }

THResult TInternetProtocolHandler::Resume() { return hresult::ENotImpl; }

THResult TInternetProtocolHandler::Read(void* pv, std::uint32_t cb, std::uint32_t& cbRead) {
    cbRead = Stream ? static_cast<std::uint32_t>(Stream->Read(pv, cb)) : 0;
    StreamPosition += static_cast<std::int32_t>(cbRead);
    return StreamPosition == StreamSize ? hresult::SFalse : hresult::EPending;
}

THResult TInternetProtocolHandler::Seek() { return hresult::ENotImpl; }

THResult TInternetProtocolHandler::LockRequest() {
    ++LockCount;
    return hresult::SOk;
}

THResult TInternetProtocolHandler::UnlockRequest() {
    DropHold();
    return hresult::SOk;
}

void TInternetProtocolHandler::DropHold() {
    // A handler whose Start failed goes below zero here; only the step onto
    // exactly zero frees anything.
    if (--LockCount == 0) ReleaseStream();
}

void TInternetProtocolHandler::ReleaseStream() {
    std::unique_ptr<TStream> stream = std::move(Stream);
    stream.reset();
    ProtSink.reset();
}

THResult TInternetProtocolHandlerFactory::CreateInstance(const TGuid& iid, void*& obj) {
    obj = nullptr;
    if (iid == IidInternetProtocol) {
        obj = NewHandler(THandlerInterface::InternetProtocol);
    } else if (iid == IidUnknown) {
        obj = NewHandler(THandlerInterface::Unknown);
    } else {
        return hresult::ENoInterface;
    }
    return hresult::SOk;
}

THResult TInternetProtocolHandlerFactory::LockServer(bool lock) {
    if (lock) {
        AddFactoryReference();
    } else {
        ReleaseFactoryReference();
    }
    return hresult::SOk;
}

}  // namespace vt
