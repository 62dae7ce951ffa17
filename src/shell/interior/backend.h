#pragma once
// What a backend (headless, gtk, win32) implements. The program never sees this header;
// App and Builder forward to it and keep the shared logic (main-thread tasks, state store,
// runtime, set-up, bridge check) in one place.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/facilities.h"
#include "shell/menu.h"
#include "shell/tray.h"
#include "shell/types.h"
#include "shell/window.h"

namespace velto::shell {

class App;

class Backend {
 public:
  virtual ~Backend() = default;

  // Facility initialisation, in the order the builder registered them. `on_second_start`
  // must be run on the main thread. A second start hands over and ends the process with 0.
  virtual Status init_single_instance(
      const std::string& identifier,
      std::function<void(std::vector<std::string>, std::string)> on_second_start) = 0;
  virtual Status init_notifications() = 0;
  virtual Status init_dialogs() = 0;
  virtual Status init_autostart() = 0;

  // Called once by Builder::build after the facilities, with the finished handle.
  virtual void attach(const App& app) = 0;

  // Runs the loop on the calling thread. `first_event` runs once, before any other event.
  // Returns the exit code given to request_exit.
  virtual int run_loop(std::function<void()> first_event) = 0;
  virtual bool on_main_thread() const = 0;
  // Queues a task; false once the loop has ended (queued tasks then never run).
  virtual bool post(std::function<void()> task) = 0;
  // False when the loop is gone and the request cannot be delivered.
  virtual bool request_exit(int code) = 0;

  virtual Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) = 0;
  virtual std::optional<WebViewRef> webview_by_label(std::string_view label) = 0;

  virtual Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                             const std::string& text, bool enabled,
                                             bool checked) = 0;
  virtual Result<MenuRef> make_menu() = 0;
  virtual Result<TrayIconRef> build_tray(TraySpec spec) = 0;
  virtual std::optional<TrayIconRef> tray_by_id(std::string_view id) = 0;

  virtual Notifications& notifications() = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Autostart& autostart() = 0;

  virtual Status start_process(const std::string& program,
                               const std::vector<std::string>& args) = 0;
};

}  // namespace velto::shell
