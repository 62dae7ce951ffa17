#pragma once
// The application handle and its builder: the program's only view of the desktop.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/result.h"
#include "shell/facilities.h"
#include "shell/menu.h"
#include "shell/runtime.h"
#include "shell/tray.h"
#include "shell/types.h"
#include "shell/window.h"

namespace velto::shell {

class Backend;
struct AppCore;

// How long the end of the program waits for background tasks to stop: short, since an
// installer started on the way out waits only a few seconds for the program to be gone.
inline constexpr std::chrono::milliseconds TASK_STOP_GRACE{300};

using SecondStartHandler =
    std::function<void(const class App&, std::vector<std::string> args, std::string cwd)>;
using SetupStep = std::function<Status(class App&)>;

// Cheap to copy; safe to use from any thread (window and menu operations belong on the main
// thread, as everywhere in the program).
class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);

  const PackageInfo& package_info() const;
  const std::string& identifier() const;
  const std::optional<Image>& default_window_icon() const;
  const AppContext& context() const;

  // Windows and web views by label; tray icons by id.
  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) const;
  std::optional<WebViewRef> webview_by_label(std::string_view label) const;
  std::optional<TrayIconRef> tray_by_id(std::string_view id) const;

  Result<MenuItemRef> menu_item(const std::string& id, const std::string& text, bool enabled) const;
  Result<MenuItemRef> check_menu_item(const std::string& id, const std::string& text, bool enabled,
                                      bool checked) const;
  Result<MenuItemRef> separator() const;
  Result<MenuRef> menu() const;
  Result<TrayIconRef> build_tray(TraySpec spec) const;

  // State store: the first object of a type wins; a later one is not stored (false).
  template <class T>
  bool manage(std::shared_ptr<T> object) const {
    return manage_erased(typeid(T), std::move(object));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(typeid(T)));
  }

  // Runs inline on the main thread, is queued from elsewhere, fails once the loop has ended.
  Status run_on_main_thread(std::function<void()> task) const;
  bool on_main_thread() const;

  // Ends the loop with the code; when that cannot be delivered the process ends at once.
  void exit(int code) const;

  Notifications& notifications() const;
  Dialogs& dialogs() const;
  Autostart& autostart() const;
  Runtime& runtime() const;
  void spawn(Runtime::Task task) const { runtime().spawn(std::move(task)); }

  // Starts a program found on PATH with arguments, hidden, without waiting for it.
  Status start_process(const std::string& program, const std::vector<std::string>& args) const;

  // The event loop: runs the set-up step on its first event, then dispatches until exit.
  // Returns the exit code. An error from set-up is a fatal stop. After the loop every task is
  // asked to stop and waited for; with a `task_grace`, only that long: when a task has not
  // ended by then, the process ends at once with the exit code (after a log line) instead.
  int run(std::optional<std::chrono::milliseconds> task_grace = std::nullopt);

  std::shared_ptr<AppCore> core() const { return core_; }

 private:
  bool manage_erased(std::type_index type, std::shared_ptr<void> object) const;
  std::shared_ptr<void> state_erased(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

class Builder {
 public:
  explicit Builder(std::shared_ptr<Backend> backend);

  // Facilities, initialised during build() in the order registered.
  Builder& single_instance(SecondStartHandler on_second_start);
  Builder& notifications();
  Builder& dialogs();
  Builder& autostart();
  Builder& setup(SetupStep step);

  // A second start of the program ends inside the single-instance initialisation (exit 0).
  Result<App> build(AppContext context);

 private:
  std::shared_ptr<Backend> backend_;
  struct Facility;
  std::vector<std::function<Status(App&)>> facilities_;
  SecondStartHandler on_second_start_;
  SetupStep setup_;
};

// The backend compiled into the program (chosen at configure time).
std::shared_ptr<Backend> make_default_backend();

}  // namespace velto::shell
