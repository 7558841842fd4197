// The "vtp" scheme on WebKitGTK. The scheme registry sees a URL-moniker
// session like any other: registering a name space registers the scheme with
// the WebKit context (once: WebKit cannot take a scheme back, so a scheme
// whose component went away answers every request with an error). Each
// request runs through a protocol handler made by the registry's class
// factory, exactly as on Windows.
#include <cstring>
#include <map>

#include "core/content/ProtocolHandler.h"
#include "core/script/ExternalBridge.h"
#include "core/text/StrUtils.h"
#include "shell/gtk/GtkShell.h"

namespace vt::gtk {

namespace {

class TGtkHandlerFactory final : public TInternetProtocolHandlerFactory {
protected:
    void* NewHandler(THandlerInterface) override { return new TInternetProtocolHandler(); }
    void AddFactoryReference() noexcept override {}
    void ReleaseFactoryReference() noexcept override {}
};

// Schemes registered with the context, by lower-case name, and the factory
// currently behind each (null while none is). Lives as long as the process:
// WebKit may ask for a late request after every window has gone.
std::map<std::string, TInternetProtocolHandlerFactory*>& Schemes() {
    static std::map<std::string, TInternetProtocolHandlerFactory*> schemes;
    return schemes;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void FinishError(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void FinishBytes(WebKitURISchemeRequest* request, std::string bytes, const char* contentType) {
    const gsize size = bytes.size();
    // The stream reads the bytes where they are; they go with it.
    auto* owned = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); },
                                              owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, contentType);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The browser's sink for one request: the handler reports everything at
// once, before Start returns.
class TCollectingSink final : public IProtocolSink {
public:
    THResult ReportData(std::uint32_t, std::uint32_t, std::uint32_t progressMax) override {
        Size = progressMax;
        return hresult::SOk;
    }
    THResult ReportResult(THResult result, std::uint32_t, const char16_t*) override {
        Result = result;
        return hresult::SOk;
    }
    THResult Result = hresult::SOk;
    std::uint32_t Size = 0;  // all of the content, reported at once
};

// The content type for a served entry: WebKit needs one to decide how to show
// it, and the handler reports none, as on Windows where the browser sniffs.
std::string GuessContentType(const char* path, const std::string& data) {
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(path, reinterpret_cast<const guchar*>(data.data()), data.size(), &uncertain);
    gchar* mime = type != nullptr ? g_content_type_get_mime_type(type) : nullptr;
    std::string result = mime != nullptr ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    // Pages, scripts and style sheets are text; packaged applications write
    // them in UTF-8 unless a page says otherwise.
    if (result == "text/html" || result == "text/css" || result == "application/javascript" ||
        result == "text/javascript" || result == "text/plain")
        result += "; charset=utf-8";
    return result;
}

void ServeContent(WebKitURISchemeRequest* request, TInternetProtocolHandlerFactory& factory) {
    void* object = nullptr;
    if (factory.CreateInstance(IidInternetProtocol, object) != hresult::SOk || object == nullptr) {
        FinishError(request, G_IO_ERROR_FAILED, "no protocol handler");
        return;
    }
    std::unique_ptr<TInternetProtocolHandler> handler(static_cast<TInternetProtocolHandler*>(object));
    auto sink = std::make_shared<TCollectingSink>();
    const TString url = FromUtf8(webkit_uri_scheme_request_get_uri(request));
    if (handler->Start(url, sink) != hresult::SOk || sink->Result != hresult::SOk) {
        FinishError(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    // Everything is known once Start returns: read it in one go, straight
    // into the buffer that the response will hand to the engine.
    std::string bytes(sink->Size, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        std::uint32_t read = 0;
        const THResult hr =
            handler->Read(bytes.data() + filled, static_cast<std::uint32_t>(bytes.size() - filled), read);
        filled += read;
        if (hr != hresult::EPending || read == 0) break;
    }
    bytes.resize(filled);
    handler->Terminate();
    const std::string type = GuessContentType(webkit_uri_scheme_request_get_path(request), bytes);
    FinishBytes(request, std::move(bytes), type.c_str());
}

std::string ReadBody(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    char buffer[16 * 1024];
    for (;;) {
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

// The calling view's browser window when the request comes from one of the
// package's own pages; null for every other caller.
TGtkBrowserWindow* PackageCaller(WebKitURISchemeRequest* request) {
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return nullptr;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (view == nullptr) return nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    const char* viewUri = webkit_web_view_get_uri(view);
    if (origin == nullptr || viewUri == nullptr) return nullptr;
    if (!IsPackageCaller(FromUtf8(origin), FromUtf8(viewUri), FromUtf8(webkit_uri_scheme_request_get_uri(request))))
        return nullptr;
    return TGtkBrowserWindow::FromView(view);
}

void ServeExternalCall(WebKitURISchemeRequest* request) {
    TGtkBrowserWindow* window = PackageCaller(request);
    if (window == nullptr) {
        FinishError(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
        return;
    }
    const TString body = Utf8ToUtf16(ReadBody(request));
    // A call may run a nested loop (a dialog); the request stays ours until
    // it is finished from the reply.
    const TString reply = RunExternalCall(*window, body);
    FinishBytes(request, Utf16ToUtf8(reply), "text/plain; charset=utf-8");
}

void ServeScriptError(WebKitURISchemeRequest* request) {
    TGtkBrowserWindow* window = PackageCaller(request);
    if (window == nullptr) {
        FinishError(request, G_IO_ERROR_PERMISSION_DENIED, "refused");
        return;
    }
    const TString details = Utf8ToUtf16(ReadBody(request));
    const bool goOn = window->AskScriptErrorContinue(details);
    FinishBytes(request, goOn ? "continue" : "stop", "text/plain; charset=utf-8");
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    g_object_ref(request);
    try {
        const std::string scheme = LowerAscii(webkit_uri_scheme_request_get_scheme(request));
        const char* path = webkit_uri_scheme_request_get_path(request);
        auto it = Schemes().find(scheme);
        if (it == Schemes().end() || it->second == nullptr) {
            FinishError(request, G_IO_ERROR_NOT_FOUND, "no such scheme");
        } else if (path != nullptr && ToUtf8(ExternalCallPath) == path) {
            ServeExternalCall(request);
        } else if (g_strcmp0(path, ScriptErrorPath) == 0) {
            ServeScriptError(request);
        } else {
            ServeContent(request, *it->second);
        }
    } catch (const std::exception& e) {
        FinishError(request, G_IO_ERROR_FAILED, e.what());
    }
    g_object_unref(request);
}

class TWebKitSession final : public IUrlMonikerSession {
public:
    explicit TWebKitSession(WebKitWebContext* context) : FContext(context) {}

    void RegisterNameSpace(TInternetProtocolHandlerFactory& factory, const TString& scheme) noexcept override {
        const std::string name = LowerAscii(ToUtf8(scheme));
        auto [it, added] = Schemes().emplace(name, &factory);
        it->second = &factory;
        if (added) webkit_web_context_register_uri_scheme(FContext, name.c_str(), OnSchemeRequest, nullptr, nullptr);
    }

    void UnregisterNameSpace(TInternetProtocolHandlerFactory&, const TString& scheme) noexcept override {
        auto it = Schemes().find(LowerAscii(ToUtf8(scheme)));
        if (it != Schemes().end()) it->second = nullptr;
    }

private:
    WebKitWebContext* FContext;
};

}  // namespace

TWebKitProtocolPlatform::TWebKitProtocolPlatform(WebKitWebContext* context) : FContext(context) {}

std::shared_ptr<IRequestWindow> TWebKitProtocolPlatform::CreateRequestWindow(TInternetProtocol& owner) {
    // WebKit asks for scheme requests on the main thread: the request event
    // runs directly.
    return CreateDirectRequestWindow(owner);
}

std::shared_ptr<TInternetProtocolHandlerFactory> TWebKitProtocolPlatform::CreateFactory() {
    return std::make_shared<TGtkHandlerFactory>();
}

std::unique_ptr<IUrlMonikerSession> TWebKitProtocolPlatform::GetSession() {
    return std::make_unique<TWebKitSession>(FContext);
}

}  // namespace vt::gtk
