#pragma once
// What the desktop backends (GTK, Win32) share around their native parts: the task loop and
// the main-thread rule, the application they serve, their windows by label and the cookie
// queries in flight. `Loop` is the backend's TaskLoop; `Core` its window core, whose web view
// handle the backend's webview_handle(core) makes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/cookie_wait.h"
#include "shell/interior/app_link.h"
#include "shell/interior/backend.h"
#include "shell/interior/window_registry.h"
#include "shell/process.h"

namespace velto::shell {

template <class Loop, class Core>
class DesktopBackend : public Backend {
 public:
  int run_loop(std::function<void()> first_event) final {
    return loop_.run(first_event, [this] { shut_down(); });
  }
  bool on_main_thread() const final { return loop_.on_main_thread(); }
  bool post(std::function<void()> task) final { return loop_.post(std::move(task)); }
  bool request_exit(int code) final { return loop_.request_exit(code); }

  std::optional<WebViewRef> webview_by_label(std::string_view label) final {
    std::shared_ptr<Core> core = windows_.find(label);
    if (!core) return std::nullopt;
    return webview_handle(std::move(core));
  }

  Status start_process(const std::string& program, const std::vector<std::string>& args) final {
    return spawn_detached(program, args);
  }

  // For the backend's own parts.
  Loop& loop() { return loop_; }
  // Runs inline on the main thread (also while the backend tears down after the loop),
  // queued otherwise; dropped once the loop is gone.
  void run_on_main(std::function<void()> task) {
    if (loop_.on_loop_thread()) {
      task();
      return;
    }
    loop_.post(std::move(task));
  }
  const AppContext& context() const { return link_.context(); }
  std::optional<App> app() const { return link_.app(); }
  void dispatch_menu_event(const std::string& id) { link_.dispatch_menu_event(id); }
  void forget_window(const std::string& label) { windows_.forget(label); }
  CookieWaits& cookie_waits() { return cookie_waits_; }

 protected:
  // After the loop, on its thread: waits fail, windows and icons go, answer threads are
  // joined.
  virtual void shut_down() = 0;

  Loop loop_;
  AppLink link_;
  WindowRegistry<Core> windows_;
  CookieWaits cookie_waits_;
};

}  // namespace velto::shell
