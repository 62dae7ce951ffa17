#pragma once
// A GTK window holding one WebKit web view of the same label. Private to the GTK backend.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/cookie_wait.h"
#include "shell/window.h"

namespace velto::shell::gtk {

class GtkBackend;
class WebContent;

// Widgets are touched on the main thread only; the handles may travel to any thread.
struct WindowCore {
  GtkBackend* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;  // null once destroyed
  WebKitWebView* view = nullptr;
  std::function<void(const WindowEvent&)> handler;

  GtkWindow* native() const { return window ? GTK_WINDOW(window) : nullptr; }
  // Starts a query of the cookies for `url`; `wait` gets the answer. Main thread.
  void start_cookie_query(const std::string& url, const std::shared_ptr<CookieWait>& wait);
};

Result<WebviewWindow> build_web_window(GtkBackend& backend, WebContent& content,
                                       const WebviewWindowSpec& spec,
                                       std::shared_ptr<WindowCore>& core_out);
WebViewRef webview_handle(std::shared_ptr<WindowCore> core);
// Destroys the window without asking its handler (loop end).
void destroy_window(WindowCore& core);

}  // namespace velto::shell::gtk
