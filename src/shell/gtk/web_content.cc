/*
 * Sets up the one WebKit web context behind all web views: its own data and cache folders with an
 * SQLite cookie file, and a local URI scheme whose requests are answered from the context's
 * embedded assets. Each new view gets its own user content manager with the bridge script injected
 * and a reply-capable message handler. A page's postMessage call reaches on_page_call, which
 * builds a BridgeCall from the view's label and current address, passes it to handle_page_call and
 * returns the answer to the page as parsed JSON or as an error message.
 */
#include "shell/gtk/web_content.h"

#include <string_view>

#include <fmt/format.h>

#include "shell/asset_mime.h"
#include "shell/bridge.h"
#include "shell/gtk/gtk_backend.h"

namespace velto::shell::gtk {
namespace {

constexpr const char* kBridgeName = "velto";

// The page side of the bridge: window.__velto.invoke(command) gives a promise of the reply.
constexpr const char* kBridgeScript = R"JS((function () {
  if (window.__velto) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velto;
  if (!handler) return;
  Object.defineProperty(window, "__velto", {
    value: Object.freeze({ invoke: (command) => handler.postMessage(String(command)) }),
  });
})();)JS";

// One per view, owned by the message signal's closure and deleted when that closure is freed.
struct ViewBridge {
  GtkBackend* backend;
  std::string label;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const std::string key = asset_key(webkit_uri_scheme_request_get_path(request));
  const auto& assets = backend->context().assets;
  // With no asset store at all, every request fails as not found.
  std::optional<std::string> bytes = assets ? assets->get(key) : std::nullopt;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the data, so the body stays valid after bytes goes out of scope.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes->size()),
                                   asset_mime_type(key).c_str());
  // The stream and body are handed over in the finish call above, so the local references are
  // released here.
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  auto* bridge = static_cast<ViewBridge*>(data);
  BridgeCall call;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    // A non-string message leaves the command empty and is still passed on, for handle_page_call
    // to answer.
    call.command = text;
    g_free(text);
  }
  call.window_label = bridge->label;
  // Each window holds one view of the same label, so both labels are the view's label.
  call.webview_label = bridge->label;
  // The page's own address decides local or remote, never anything the page says.
  std::string uri = bridge->backend->page_uri(bridge->label);
  call.url = uri;
  call.local = uri.starts_with(fmt::format("{}:", kLocalScheme));
  Result<std::string> answer = handle_page_call(bridge->backend->context(), call);
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return TRUE;
  }
  // The reply must parse as JSON; the page then gets the parsed value, not the text.
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer->c_str());
  if (!value) {
    webkit_script_message_reply_return_error_message(reply, "reply is not JSON");
    return TRUE;
  }
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  // TRUE marks the message as answered, one way or the other, on every path.
  return TRUE;
}

}  // namespace

WebContent::WebContent(GtkBackend& backend) : backend_(backend) {
  // Own data folders, so the session survives restarts and nothing mixes with other programs.
  const std::string id =
      backend.context().identifier.empty() ? "velto" : backend.context().identifier;
  char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), "webkit", nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), "webkit", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  char* cookie_file = g_build_filename(data_dir, "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookie_file,
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookie_file);
  g_free(data_dir);
  g_free(cache_dir);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager, so this one can go.
  g_object_unref(data);
  // The backend is passed without a destroy notify, so it must outlive the context.
  webkit_web_context_register_uri_scheme(context_, kLocalScheme, serve_asset, &backend_, nullptr);
  // Marking the scheme secure lets local pages use features WebKit keeps to secure contexts.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context_), kLocalScheme);
}

WebContent::~WebContent() {
  if (context_) g_object_unref(context_);
}

WebKitWebView* WebContent::new_view(const std::string& label) {
  // A content manager per view lets each view's bridge carry its own label.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName,
                                                                         nullptr);
  g_signal_connect_data(
      content, fmt::format("script-message-with-reply-received::{}", kBridgeName).c_str(),
      G_CALLBACK(on_page_call), new ViewBridge{&backend_, label},
      [](gpointer data, GClosure*) { delete static_cast<ViewBridge*>(data); }, GConnectFlags{});
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, nullptr));
  // The view keeps its own reference to the content manager, so the local one is dropped.
  g_object_unref(content);
  return view;
}

}  // namespace velto::shell::gtk
