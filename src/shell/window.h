#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "shell/types.h"

namespace velto::shell {

struct WindowEvent {
  enum class Kind { CloseRequested, FocusChanged, Other };
  Kind kind = Kind::Other;
  bool focused = false;  // FocusChanged: gained (true) or lost (false)

  // CloseRequested only, while the handler runs: the window stays open.
  void prevent_close() const {
    if (close_prevented) *close_prevented = true;
  }
  bool* close_prevented = nullptr;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::vector<std::string> webview_labels() const = 0;
  virtual Status show() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status hide() = 0;
  // Called on the main thread for every event of the window.
  virtual void on_window_event(std::function<void(const WindowEvent&)> handler) = 0;
};
using WindowRef = std::shared_ptr<Window>;

class WebView {
 public:
  virtual ~WebView() = default;
  virtual const std::string& label() const = 0;
  virtual WindowRef window() const = 0;
  // Carried to the main thread and answered there; a caller on another thread blocks until
  // the answer arrives. Fails when the request cannot be delivered (loop gone).
  virtual Result<std::vector<Cookie>> cookies_for_url(const net::Url& url) = 0;
};
using WebViewRef = std::shared_ptr<WebView>;

struct WebviewWindowSpec {
  std::string label;
  net::Url url;  // loaded as an external address
  std::string title;
  double width = 800, height = 600;      // logical inner size
  double min_width = 0, min_height = 0;  // logical minimum inner size
};

struct WebviewWindow {
  WindowRef window;
  WebViewRef webview;
};

}  // namespace velto::shell
