/*
 * Builds a GTK top-level window holding one web view and relays its close request and focus
 * changes to the window core's handler. The WindowCore is shared between the backend's registry
 * and the handles, while GTK signals get its raw pointer; on_destroy clears its widget fields and
 * drops it from the registry, and destroy_window tears a window down without going through the
 * handler. Cookie queries are started on the main thread and answered asynchronously through a
 * CookieWait, which the caller waits on while the loop keeps turning.
 */
#include "shell/gtk/web_window.h"

#include <fmt/format.h>
#include <libsoup/soup.h>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/loop_wait.h"
#include "shell/gtk/web_content.h"
#include "shell/interior/window_handle.h"

namespace velto::shell::gtk {
namespace {

class GtkWindowHandle final : public WindowHandle<WindowCore> {
 public:
  using WindowHandle::WindowHandle;
  Status show() override {
    // Each operation hands a function of the GtkWindow to on_main, from WindowHandle.
    return on_main([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
  }
  Status unminimize() override { return on_main(gtk_window_deiconify); }
  Status set_focus() override { return on_main(gtk_window_present); }
  Status hide() override {
    return on_main([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  }
};

void cookies_ready(GObject* source, GAsyncResult* res, gpointer data) {
  // Takes ownership of the heap copy made in start_cookie_query, so it is freed on every return
  // path.
  std::unique_ptr<std::shared_ptr<CookieWait>> wait(
      static_cast<std::shared_ptr<CookieWait>*>(data));
  GError* error = nullptr;
  GList* list =
      webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), res, &error);
  if (error) {
    (*wait)->answer(fail(fmt::format("cookie query: {}", error->message)));
    g_error_free(error);
    return;
  }
  std::vector<Cookie> cookies;
  for (GList* it = list; it; it = it->next) {
    auto* cookie = static_cast<SoupCookie*>(it->data);
    // Only name and value are copied; the list and its cookies are freed just after.
    cookies.push_back({soup_cookie_get_name(cookie), soup_cookie_get_value(cookie)});
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  (*wait)->answer(std::move(cookies));
}

}  // namespace

void WindowCore::start_cookie_query(const std::string& url,
                                    const std::shared_ptr<CookieWait>& wait) {
  if (!view) {
    // After the window is destroyed view is null, so the wait is answered at once instead of
    // hanging.
    wait->answer(fail(fmt::format("web view {} is closed", label)));
    return;
  }
  WebKitWebContext* context = webkit_web_view_get_context(view);
  WebKitCookieManager* manager = webkit_website_data_manager_get_cookie_manager(
      webkit_web_context_get_website_data_manager(context));
  webkit_cookie_manager_get_cookies(manager, url.c_str(), nullptr, cookies_ready,
                                    new std::shared_ptr<CookieWait>(wait));
}

namespace {

class GtkWebViewHandle final : public WebViewHandle<WindowCore, GtkWindowHandle> {
 public:
  using WebViewHandle::WebViewHandle;

 private:
  Result<std::vector<Cookie>> cookies_on_main(const std::string& url) override {
    auto wait = std::make_shared<CookieWait>();
    // Once the loop has ended the query's callback could never run, so waiting would never end.
    if (core_->backend->loop().ended()) return fail("event loop has ended");
    core_->start_cookie_query(url, wait);
    return wait_turning_loop(*wait);  // the answer arrives through this same loop
  }
};

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  bool prevented = false;
  WindowEvent event;
  event.kind = WindowEvent::Kind::CloseRequested;
  // The handler may set this flag during the call only; the pointer is not valid after it.
  event.close_prevented = &prevented;
  if (core->handler) core->handler(event);
  // TRUE stops GTK's default action, so a handler that sets the flag keeps the window open.
  return prevented ? TRUE : FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  WindowEvent event;
  event.kind = WindowEvent::Kind::FocusChanged;
  event.focused = focus->in != 0;
  // FALSE lets GTK's own focus handling go on.
  if (core->handler) core->handler(event);
  return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto* core = static_cast<WindowCore*>(data);
  // The core may go with the registry entry below: no later signal may reach it.
  g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, core);
  // Clearing the fields makes later handle calls see a closed window, as start_cookie_query does
  // by checking view.
  core->window = nullptr;
  core->view = nullptr;
  core->handler = nullptr;
  core->backend->forget_window(core->label);  // may release the core: touch nothing after
}

}  // namespace

Result<WebviewWindow> build_web_window(GtkBackend& backend, WebContent& content,
                                       const WebviewWindowSpec& spec,
                                       std::shared_ptr<WindowCore>& core_out) {
  auto core = std::make_shared<WindowCore>();
  core->backend = &backend;
  core->label = spec.label;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(spec.width),
                              static_cast<int>(spec.height));
  // The hint is set only if either minimum is positive; for example min_width 300 with min_height
  // 0 limits the width only.
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(spec.min_width);
    hints.min_height = static_cast<int>(spec.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  WebKitWebView* view = content.new_view(spec.label);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  core->window = window;
  core->view = view;

  // The core outlives its widgets: the registry holds it until "destroy".
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), core.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), core.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), core.get());
  // All four handlers use the core as data, which lets a single disconnect by data remove them
  // together.
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());

  webkit_web_view_load_uri(view, spec.url.href().c_str());
  gtk_widget_show_all(window);
  // The caller takes the core for its registry, which keeps it alive while the window exists.
  core_out = core;
  return window_handles<GtkWindowHandle, GtkWebViewHandle>(core);
}

WebViewRef webview_handle(std::shared_ptr<WindowCore> core) {
  return std::make_shared<GtkWebViewHandle>(std::move(core));
}

void destroy_window(WindowCore& core) {
  // A null window means it is already gone, so a second call does nothing.
  if (!core.window) return;
  // Disconnecting first keeps on_destroy from running, so the handler is not asked and the
  // registry entry is left to the caller.
  g_signal_handlers_disconnect_matched(core.window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       &core);
  GtkWidget* window = core.window;
  core.window = nullptr;
  core.view = nullptr;
  core.handler = nullptr;
  gtk_widget_destroy(window);
}

}  // namespace velto::shell::gtk
