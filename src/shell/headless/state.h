#pragma once
// What the headless backend and its driver share: the loop and every in-memory object.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/headless/driver.h"
#include "shell/interior/task_loop.h"

namespace velto::shell::headless {

// The event loop: the shell's task loop, woken through a condition variable, on the thread
// that called run().
class EventLoop final : public TaskLoop {
 public:
  // Called by the backend once it has torn down after run().
  void mark_finished(int code);

  bool wait_ready(std::chrono::milliseconds timeout);
  std::optional<int> wait_finished(std::chrono::milliseconds timeout);

 private:
  bool wake() override;
  void stop() override;
  void run_native(const std::function<bool()>& first_event) override;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = false;
  bool stopped_ = false;
  bool ready_ = false;
  std::optional<int> finished_;
};

struct WindowRecord {
  WindowRef window;
  WebViewRef webview;  // none once the window is closed
  WindowView view;
  std::function<void(const WindowEvent&)> handler;
};

struct TrayRecord {
  TrayIconRef icon;
  TraySpec spec;  // spec.menu is the current menu
  int menu_opened = 0;
};

struct DialogRecord {
  int id = 0;
  MessageDialogSpec spec;
  std::function<void(DialogAnswer)> on_answer;
};

struct State {
  EventLoop loop;

  // Guards everything below; never held while a handler of the program runs.
  mutable std::mutex mutex;
  // Bumped (under the mutex) on every recorded change and after every loop task.
  std::condition_variable changed;
  std::uint64_t version = 0;
  std::weak_ptr<AppCore> app;
  std::map<Op, std::string> failures;
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::map<std::string, TrayRecord, std::less<>> trays;
  std::vector<std::weak_ptr<MenuItem>> menu_items;
  std::vector<NotificationView> notifications;
  std::vector<DialogRecord> dialogs;
  int next_dialog_id = 1;
  std::vector<ProcessStart> processes;
  bool real_process_start = false;
  bool autostart = false;
  std::vector<Cookie> cookies;
  std::vector<CookieQuery> cookie_queries;
  std::function<void(std::vector<std::string>, std::string)> second_start;

  void touch_locked() {
    ++version;
    changed.notify_all();
  }
  // The injected failure of `op`, if any.
  Status check(Op op) const;
  std::optional<App> app_handle() const;
  // Drops every handler and open dialog: they may hold the App, which holds the backend.
  void tear_down();
};

// Runs `task` on the loop and waits until it has run; false when it cannot be delivered.
bool run_on_loop(State& state, std::function<void()> task);

WindowRef make_window(const std::shared_ptr<State>& state, const std::string& label);
WebViewRef make_webview(const std::shared_ptr<State>& state, const std::string& label,
                        WindowRef window);
TrayIconRef make_tray_icon(const std::shared_ptr<State>& state, const std::string& id);
MenuItemRef make_menu_item(MenuItemKind kind, const std::string& id, const std::string& text,
                           bool enabled, bool checked);
MenuRef make_menu();
std::vector<MenuItemView> menu_view(const MenuRef& menu);

std::unique_ptr<Notifications> make_notifications(const std::shared_ptr<State>& state);
std::unique_ptr<Dialogs> make_dialogs(const std::shared_ptr<State>& state);
std::unique_ptr<Autostart> make_autostart(const std::shared_ptr<State>& state);
std::shared_ptr<Backend> make_headless_backend(const std::shared_ptr<State>& state);

}  // namespace velto::shell::headless
