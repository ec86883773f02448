// The app scheme "quenza://localhost/": the embedded front end's files,
// "/ipc/{command}" for the page's commands, and "/images/{name}" for the
// pictures of the images folder, read by the page's image elements.
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "config/asset_table.h"
#include "logging/log.h"
#include "shell/app_origin.h"
#include "shell/gtk/gtk_app.h"
#include "shell/ipc_request.h"

namespace quenza::shell::gtk {
namespace {

constexpr const char* kLogTarget = "app_lib::shell";
constexpr gsize kReadChunk = 1024 * 1024;
constexpr gsize kMaxReadPerTurn = 32 * 1024 * 1024;

std::string json_string(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

// Finishes a request with a status, a type, extra headers and a body. Main
// thread only.
void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, GBytes* body,
            const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit takes the type from these headers once they are set, so it goes
  // here as well as into the response's own field.
  soup_message_headers_append(soup_headers, "Content-Type", content_type);
  soup_message_headers_append(soup_headers, "X-Content-Type-Options", "nosniff");
  for (const auto& [name, value] : headers)
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

GBytes* bytes_from_vector(std::vector<std::uint8_t> data) {
  auto* heap = new std::vector<std::uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(heap->data(), heap->size(),
                                    [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                    heap);
}

GBytes* bytes_from_string(std::string text) {
  auto* heap = new std::string(std::move(text));
  return g_bytes_new_with_free_func(heap->data(), heap->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
}

void finish_json(WebKitURISchemeRequest* request, guint status, std::string json_text) {
  GBytes* body = bytes_from_string(std::move(json_text));
  finish(request, status, "application/json", body);
  g_bytes_unref(body);
}

// The page side of one command's answer. Answers may come from any thread;
// the WebKit request is finished on the main thread.
class SchemeAnswerSink final : public AnswerSink {
 public:
  explicit SchemeAnswerSink(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  // Bytes go out with `bytes_type`; a picture read by an image element is
  // never kept by WebKit once the element lets go of it, and is read anew
  // when asked for again (the file may have changed).
  SchemeAnswerSink(WebKitURISchemeRequest* request, const char* bytes_type)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), bytes_type_(bytes_type), no_store_(true) {}
  ~SchemeAnswerSink() override {
    WebKitURISchemeRequest* request = request_;
    g_main_context_invoke(
        nullptr, [](gpointer p) -> gboolean { g_object_unref(p); return G_SOURCE_REMOVE; }, request);
  }

  void deliver_json(std::string json_text) override {
    post(200, "application/json", bytes_from_string(std::move(json_text)));
  }
  void deliver_bytes(Bytes bytes) override {
    if (no_store_) {
      post(200, bytes_type_, bytes_from_vector(std::move(bytes)), {{"Cache-Control", "no-store"}});
      return;
    }
    post(200, bytes_type_, bytes_from_vector(std::move(bytes)));
  }
  void deliver_error(std::string json_value_text) override {
    post(400, "application/json", bytes_from_string(std::move(json_value_text)));
  }
  void deliver_coded_error(std::string json_value_text, std::string code) override {
    post(400, "application/json", bytes_from_string(std::move(json_value_text)), {{"Quenza-Error-Code", std::move(code)}});
  }

 private:
  struct Pending {
    WebKitURISchemeRequest* request;
    guint status;
    const char* type;
    GBytes* body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  void post(guint status, const char* type, GBytes* body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto* pending =
        new Pending{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request_)), status, type, body, std::move(headers)};
    // Runs at once when called on the main thread.
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          auto* pending = static_cast<Pending*>(p);
          finish(pending->request, pending->status, pending->type, pending->body, pending->headers);
          g_bytes_unref(pending->body);
          g_object_unref(pending->request);
          delete pending;
          return G_SOURCE_REMOVE;
        },
        pending);
  }

  WebKitURISchemeRequest* request_;
  const char* bytes_type_ = "application/octet-stream";
  bool no_store_ = false;
};

// --- assets ----------------------------------------------------------------

// Answers an asset request with what `serve_embedded_asset` gave. Main
// thread only.
void finish_asset(GtkApp& app, WebKitURISchemeRequest* request, const std::string& path,
                  Result<config::ServedAsset>* served) {
  if (!served || !served->ok()) {
    std::string message = served ? served->message() : "asset not served";
    log::error(kLogTarget, "Could not serve {}: {}", path, message);
    GBytes* body = bytes_from_string(message);
    finish(request, 404, "text/plain", body);
    g_bytes_unref(body);
    return;
  }
  config::ServedAsset& asset = **served;
  std::vector<std::pair<std::string, std::string>> headers;
  if (asset.is_html)
    headers.emplace_back("Content-Security-Policy", app.context().csp.header_value(app.script_hashes()));
  std::string type = asset.mime_type;
  if (asset.is_html || type.starts_with("text/")) type += "; charset=utf-8";
  GBytes* body = bytes_from_vector(std::move(asset.body));
  finish(request, 200, type.c_str(), body, headers);
  g_bytes_unref(body);
}

// Files up to this size (decoded) are decoded on the main thread as they are
// asked for: a few tens of microseconds, less than handing the request to a
// worker thread and back, which the page's first document and first script
// would otherwise wait for.
constexpr std::size_t kDecodeOnMainThreadBytes = 64 * 1024;

struct AssetJob {
  GtkApp* app;
  WebKitURISchemeRequest* request;
  std::string path;
};

void serve_asset_request(GtkApp& app, WebKitURISchemeRequest* request, const char* raw_path) {
  char* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  std::string path = decoded ? decoded : "/";
  g_free(decoded);

  const config::EmbeddedAsset* asset = config::resolve_asset(app.context().assets, path);
  if (!asset || asset->decoded_size <= kDecodeOnMainThreadBytes) {
    Result<config::ServedAsset> served =
        asset ? config::serve_embedded_asset(*asset) : Result<config::ServedAsset>(fail("no embedded page index.html"));
    finish_asset(app, request, path, &served);
    return;
  }

  // Decoding a large file takes a few milliseconds; the page's other
  // requests need not wait for it, so it runs on GLib's worker threads.
  auto* job = new AssetJob{&app, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(path)};
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<AssetJob*>(data);
        auto* served = static_cast<Result<config::ServedAsset>*>(
            g_task_propagate_pointer(G_TASK(result), nullptr));
        finish_asset(*job->app, job->request, job->path, served);
        delete served;
        g_object_unref(job->request);
        delete job;
      },
      job);
  g_task_set_task_data(task, const_cast<config::EmbeddedAsset*>(asset), nullptr);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    const auto* asset = static_cast<const config::EmbeddedAsset*>(data);
    auto* served = new Result<config::ServedAsset>(config::serve_embedded_asset(*asset));
    g_task_return_pointer(task, served, nullptr);
  });
  g_object_unref(task);
}

// --- commands --------------------------------------------------------------

struct IpcRead {
  GtkApp* app;
  WebKitURISchemeRequest* request;
  GInputStream* body_stream;
  RawIpcRequest raw;
  gsize filled = 0;
  bool too_large = false;
};

void dispatch_read(IpcRead* read) {
  read->raw.body.resize(read->filled);
  if (read->too_large) {
    finish_json(read->request, 400, json_string("request body is too large"));
  } else {
    auto parsed = parse_ipc_request(std::move(read->raw), read->app->invoke_key());
    if (auto* failure = std::get_if<IpcFailure>(&parsed)) {
      finish_json(read->request, failure->status, json_string(failure->message));
    } else {
      auto& command = std::get<IpcCommand>(parsed);
      const ShellWindow* window =
          read->app->window_for_webview(webkit_uri_scheme_request_get_web_view(read->request));
      CommandRequest request;
      request.command = std::move(command.command);
      request.payload = std::move(command.payload);
      request.headers = std::move(command.headers);
      request.webview = WebviewRef{window ? window->label : "", window ? window->webview_id : 0};
      request.app = read->app->shared_from_this();
      request.responder =
          std::make_shared<CommandResponder>(std::make_shared<SchemeAnswerSink>(read->request));
      read->app->dispatch(request);
    }
  }
  if (read->body_stream) g_object_unref(read->body_stream);
  g_object_unref(read->request);
  delete read;
}

void read_more(IpcRead* read);

// Room for the next read: grows the buffer only when it is full, so a body
// whose length was announced is read into one allocation.
void ensure_room(IpcRead* read) {
  auto& body = read->raw.body;
  if (body.size() == read->filled) body.resize(std::max(body.size() * 2, read->filled + kReadChunk));
}

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<IpcRead*>(data);
  GError* error = nullptr;
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (n < 0) {
    std::string message = std::string("could not read the request body: ") +
                          (error ? error->message : "unknown error");
    g_clear_error(&error);
    finish_json(read->request, 400, json_string(message));
    g_object_unref(read->body_stream);
    g_object_unref(read->request);
    delete read;
    return;
  }
  if (n == 0) return dispatch_read(read);
  read->filled += gsize(n);
  if (read->filled > kMaxIpcBodyBytes) {
    read->too_large = true;
    return dispatch_read(read);
  }
  read_more(read);
}

void read_more(IpcRead* read) {
  auto& body = read->raw.body;
  // WebKit hands the body over as a pollable stream that usually has all of
  // it at hand: read what is there without waiting (a bounded amount per
  // turn of the loop), and wait asynchronously only when it is not.
  if (G_IS_POLLABLE_INPUT_STREAM(read->body_stream)) {
    auto* pollable = G_POLLABLE_INPUT_STREAM(read->body_stream);
    gsize this_turn = 0;
    while (this_turn < kMaxReadPerTurn) {
      ensure_room(read);
      GError* error = nullptr;
      gssize n = g_pollable_input_stream_read_nonblocking(
          pollable, body.data() + read->filled, body.size() - read->filled, nullptr, &error);
      if (n < 0) {
        bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_clear_error(&error);
        if (would_block) break;  // not there yet: wait below
        finish_json(read->request, 400, json_string("could not read the request body"));
        g_object_unref(read->body_stream);
        g_object_unref(read->request);
        delete read;
        return;
      }
      if (n == 0) return dispatch_read(read);
      read->filled += gsize(n);
      this_turn += gsize(n);
      if (read->filled > kMaxIpcBodyBytes) {
        read->too_large = true;
        return dispatch_read(read);
      }
    }
  }
  ensure_room(read);
  g_input_stream_read_async(read->body_stream, body.data() + read->filled, body.size() - read->filled,
                            G_PRIORITY_DEFAULT, nullptr, &on_body_read, read);
}

// Commands come only from the main webview, and only while it shows one of
// our own pages: a page of any other origin that got into a webview gets
// nothing from the native side. Answers the window when the request may go on.
const ShellWindow* main_page_window(GtkApp& app, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const ShellWindow* window = app.window_for_webview(view);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!window || window->label != "main" || !page || !is_app_origin_uri(page)) return nullptr;
  return window;
}

void serve_ipc_request(GtkApp& app, WebKitURISchemeRequest* request, const char* path) {
  if (!main_page_window(app, request)) {
    finish_json(request, 403, json_string("commands are accepted only from the app's own page"));
    return;
  }

  auto* read = new IpcRead{&app, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), nullptr, {}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  read->raw.method = method ? method : "";
  read->raw.path = path ? path : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<RawIpcRequest*>(data)->headers.emplace_back(name, value);
        },
        &read->raw);
  }
  // The stream is ours to release (WebKit hands over a new reference with
  // each call); it holds the whole body, so it goes once the body is read.
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return dispatch_read(read);
  // The body is read in pieces as it arrives, so a large one never holds
  // the main thread.
  read->body_stream = body;
  for (const auto& [name, value] : read->raw.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") != 0) continue;
    guint64 length = 0;
    // One more byte than announced, so the end is seen without growing; an
    // announcement is not trusted beyond 64 MiB up front.
    if (g_ascii_string_to_unsigned(value.c_str(), 10, 0, kMaxIpcBodyBytes, &length, nullptr))
      read->raw.body.resize(std::min<std::size_t>(length, 64u << 20) + 1);
  }
  read_more(read);
}

// --- pictures --------------------------------------------------------------

// A picture of the images folder, read by `load_image` as the page's own
// call would read it, answered with its type so the element decodes it.
void serve_image_request(GtkApp& app, WebKitURISchemeRequest* request, const char* path) {
  const ShellWindow* window = main_page_window(app, request);
  if (!window) {
    finish_json(request, 403, json_string("pictures are served only to the app's own page"));
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  auto parsed = parse_image_request(method ? method : "GET", path ? path : "");
  if (auto* failure = std::get_if<IpcFailure>(&parsed)) {
    finish_json(request, failure->status, json_string(failure->message));
    return;
  }
  auto& command = std::get<IpcCommand>(parsed);
  const auto& name = std::get<JsonPayload>(command.payload).value().at("imagePath").as_string();
  const char* type = image_content_type(std::string_view(name.data(), name.size()));
  CommandRequest call;
  call.command = std::move(command.command);
  call.payload = std::move(command.payload);
  call.webview = WebviewRef{window->label, window->webview_id};
  call.app = app.shared_from_this();
  call.responder = std::make_shared<CommandResponder>(std::make_shared<SchemeAnswerSink>(request, type));
  app.dispatch(call);
}

void on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<GtkApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_origin_uri(uri)) {
    finish_json(request, 403, json_string("unknown host of the app scheme"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view p = path ? path : "/";
  if (p.starts_with(kIpcPathPrefix) || p == "/ipc") {
    serve_ipc_request(app, request, path);
    return;
  }
  if (p.starts_with(kImagesPathPrefix)) {
    serve_image_request(app, request, path);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    finish_json(request, 405, json_string("assets are read with GET"));
    return;
  }
  serve_asset_request(app, request, path);
}

}  // namespace

void register_app_scheme(GtkApp& app, WebKitWebContext* context) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &on_app_scheme_request, &app,
                                         nullptr);
}

}  // namespace quenza::shell::gtk
