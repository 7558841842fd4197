// bare_webkit: the peer of the shell benchmarks. A minimal GTK 3 window with
// one WebKitWebView and nothing else, so bench_shell.py can compare the
// packaged runtime against what WebKitGTK costs on its own.
//
//   bare_webkit --file PAGE.html [--size WxH]
//       Loads PAGE from disk. Prints "load-event MS" when the page posts to the
//       "vtbench" message handler from its load event (MS: the page's
//       performance.now()), and "load-finished" on WEBKIT_LOAD_FINISHED.
//   bare_webkit --echo DIR [--page NAME] [--size WxH]
//       Serves DIR through the "vtp" scheme and shows vtp://bench/NAME
//       (default echo.html). POST /__echo answers with the request body;
//       POST /__report prints the body as one line; POST /__result prints it
//       and quits.
//
// Every line goes to stdout and is flushed at once: the driver timestamps
// lines as they arrive.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct TGObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using TGObjectPtr = std::unique_ptr<T, TGObjectUnref>;

struct TGFree {
    void operator()(gpointer p) const { g_free(p); }
};
using TGCharPtr = std::unique_ptr<gchar, TGFree>;

struct TOptions {
    std::string FilePage;  // --file
    std::string EchoDir;   // --echo
    std::string EchoPage = "echo.html";
    int Width = 800;
    int Height = 600;
};

std::string EchoRoot;

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--file")
            options.FilePage = value();
        else if (arg == "--echo")
            options.EchoDir = value();
        else if (arg == "--page")
            options.EchoPage = value();
        else if (arg == "--size") {
            const std::string size = value();
            if (std::sscanf(size.c_str(), "%dx%d", &options.Width, &options.Height) != 2 || options.Width <= 0 ||
                options.Height <= 0)
                throw std::runtime_error("--size wants WIDTHxHEIGHT, got " + size);
        } else
            throw std::runtime_error("unknown argument " + arg);
    }
    if (options.FilePage.empty() == options.EchoDir.empty())
        throw std::runtime_error("give exactly one of --file PAGE.html and --echo DIR");
    return options;
}

std::string ReadBody(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    char buffer[8192];
    for (;;) {
        GError* error = nullptr;
        const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        if (got < 0) {
            g_error_free(error);
            break;
        }
        if (got == 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

void FinishWithBytes(WebKitURISchemeRequest* request, std::string bytes, const char* contentType) {
    const gint64 length = static_cast<gint64>(bytes.size());
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    TGObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
    g_bytes_unref(data);
    webkit_uri_scheme_request_finish(request, stream.get(), length, contentType);
}

void FinishNotFound(WebKitURISchemeRequest* request, const char* path) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

const char* ContentTypeOf(const std::string& path) {
    auto endsWith = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (endsWith(".html") || endsWith(".htm")) return "text/html";
    if (endsWith(".js")) return "text/javascript";
    if (endsWith(".css")) return "text/css";
    return "application/octet-stream";
}

gboolean QuitSoon(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Runs inside a GLib callback: nothing may throw out of it.
void OnVtpRequest(WebKitURISchemeRequest* request, gpointer) {
    const char* rawPath = webkit_uri_scheme_request_get_path(request);
    const std::string path = rawPath != nullptr ? rawPath : "/";
    const char* rawMethod = webkit_uri_scheme_request_get_http_method(request);
    const bool isPost = rawMethod != nullptr && std::strcmp(rawMethod, "POST") == 0;
    try {
        if (isPost && path == "/__echo") {
            FinishWithBytes(request, ReadBody(request), "text/plain");
        } else if (isPost && (path == "/__report" || path == "/__result")) {
            PrintLine(ReadBody(request));
            FinishWithBytes(request, std::string(), "text/plain");
            // Quit after this request has been answered, or the page's
            // synchronous request would be cut off mid-flight.
            if (path == "/__result") g_idle_add(QuitSoon, nullptr);
        } else if (path.find("..") != std::string::npos) {
            FinishNotFound(request, path.c_str());
        } else {
            const std::string file = EchoRoot + path;
            gchar* contents = nullptr;
            gsize length = 0;
            if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
                FinishNotFound(request, path.c_str());
                return;
            }
            std::string bytes(contents, length);
            g_free(contents);
            FinishWithBytes(request, std::move(bytes), ContentTypeOf(path));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bare_webkit: %s\n", e.what());
        FinishNotFound(request, path.c_str());
    }
}

// Runs inside a GLib callback: nothing may throw out of it.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    TGCharPtr text(jsc_value_to_string(value));
    PrintLine(std::string("load-event ") + (text ? text.get() : ""));
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) PrintLine("load-finished");
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    std::fprintf(stderr, "bare_webkit: loading %s failed: %s\n", uri, error != nullptr ? error->message : "?");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bare_webkit: %s\nusage: bare_webkit --file PAGE.html | --echo DIR [--page NAME]"
                             " [--size WxH]\n", e.what());
        return 2;
    }
    gtk_init(&argc, &argv);

    std::string uri;
    if (!options.EchoDir.empty()) {
        TGCharPtr root(g_canonicalize_filename(options.EchoDir.c_str(), nullptr));
        EchoRoot = root.get();
        webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "vtp", OnVtpRequest, nullptr,
                                               nullptr);
        uri = "vtp://bench/" + options.EchoPage;
    } else {
        TGCharPtr absolute(g_canonicalize_filename(options.FilePage.c_str(), nullptr));
        GError* error = nullptr;
        TGCharPtr fileUri(g_filename_to_uri(absolute.get(), nullptr, &error));
        if (!fileUri) {
            std::fprintf(stderr, "bare_webkit: %s\n", error->message);
            g_error_free(error);
            return 2;
        }
        uri = fileUri.get();
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare_webkit");
    gtk_window_set_default_size(GTK_WINDOW(window), options.Width, options.Height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    g_signal_connect(manager, "script-message-received::vtbench", G_CALLBACK(OnScriptMessage), nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "vtbench");
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);

    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
