#pragma once
// The window and web-view handles every desktop backend hands out. What they share is here:
// the label, the main-thread rule for window operations (queued from another thread, refused
// on a closed window), the event handler, and carrying a cookie query to the main thread.
//
// `Core` is the backend's window core, touched on the main thread only: `backend` (with
// loop(), run_on_main(), on_main_thread(), post() and cookie_waits()), `label`, `handler`,
// native() (the native window, null once destroyed) and start_cookie_query().
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "net/url.h"
#include "shell/cookie_wait.h"
#include "shell/window.h"

namespace velto::shell {

template <class Core>
class WindowHandle : public Window {
 public:
  explicit WindowHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  const std::string& label() const override { return core_->label; }
  std::vector<std::string> webview_labels() const override { return {core_->label}; }
  void on_window_event(std::function<void(const WindowEvent&)> handler) override {
    auto core = core_;
    core_->backend->run_on_main(
        [core, h = std::move(handler)]() mutable { core->handler = std::move(h); });
  }

 protected:
  using Native = decltype(std::declval<const Core&>().native());

  // Window operations belong on the main thread; from elsewhere they are queued there.
  Status on_main(void (*op)(Native)) {
    if (!core_->backend->loop().on_loop_thread()) {
      core_->backend->run_on_main([core = core_, op] {
        if (Native native = core->native()) op(native);
      });
      return {};
    }
    Native native = core_->native();
    if (!native) return fail("window " + core_->label + " is closed");
    op(native);
    return {};
  }

  std::shared_ptr<Core> core_;
};

// `Handle` is the backend's window handle, made from the same core.
template <class Core, class Handle>
class WebViewHandle : public WebView {
 public:
  explicit WebViewHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  const std::string& label() const override { return core_->label; }
  WindowRef window() const override { return std::make_shared<Handle>(core_); }

  Result<std::vector<Cookie>> cookies_for_url(const net::Url& url) override {
    auto& backend = *core_->backend;
    if (backend.on_main_thread()) return cookies_on_main(url.href());
    auto core = core_;
    return backend.cookie_waits().await(
        [&backend](std::function<void()> task) { return backend.post(std::move(task)); },
        [core, href = url.href()](const std::shared_ptr<CookieWait>& wait) {
          core->start_cookie_query(href, wait);
        });
  }

 protected:
  // On the main thread, where the answer arrives through the very loop that is asking.
  virtual Result<std::vector<Cookie>> cookies_on_main(const std::string& url) = 0;

  std::shared_ptr<Core> core_;
};

// The handles of a window just built: its window and its web view.
template <class WindowHandleType, class WebViewHandleType, class Core>
WebviewWindow window_handles(const std::shared_ptr<Core>& core) {
  return WebviewWindow{std::make_shared<WindowHandleType>(core),
                       std::make_shared<WebViewHandleType>(core)};
}

}  // namespace velto::shell
