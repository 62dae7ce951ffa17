#pragma once
// The headless backend: everything in memory, the loop on the calling thread. Tests build
// the program against it and drive it through the Driver. Event methods are delivered on the
// loop's thread and return once handled.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/interior/backend.h"

namespace velto::shell::headless {

// Operations that can be made to fail on demand.
enum class Op {
  WindowBuild,
  MenuItem,
  Menu,
  TrayBuild,
  SetMenu,
  Notification,
  Dialog,
  AutostartEnable,
  AutostartDisable,
  AutostartIsEnabled,
  CookieQuery,
  ProcessStart,
  SingleInstance,
};

struct MenuItemView {
  std::string id;
  MenuItemKind kind;
  std::string text;
  bool enabled;
  bool checked;
};

struct TrayView {
  std::string tooltip;
  std::optional<Image> icon;
  std::vector<MenuItemView> menu;  // the current menu, in order
  int menu_opened = 0;             // how often the backend opened the menu
};

struct WindowView {
  bool shown = false;
  bool minimized = false;
  bool hidden = false;
  bool focused = false;
  bool closed = false;
  // The program's window operations in the order they came: "show", "unminimize",
  // "set_focus", "hide".
  std::vector<std::string> operations;
  std::string url;
  std::string title;
};

struct NotificationView {
  std::string title;
  std::string body;
};

struct DialogView {
  int id = 0;
  MessageDialogSpec spec;
};

struct ProcessStart {
  std::string program;
  std::vector<std::string> args;
};

// One cookie query of a web view, as the main thread answered it.
struct CookieQuery {
  std::string webview_label;
  std::string url;
  std::thread::id answered_on;
};

class Driver {
 public:
  virtual ~Driver() = default;

  // Waits until set-up has returned (false on timeout).
  virtual bool wait_ready(std::chrono::milliseconds timeout) = 0;
  // Waits until the loop has ended and gives the exit code.
  virtual std::optional<int> wait_exit(std::chrono::milliseconds timeout) = 0;

  // Events, each delivered on the loop thread; return once handled.
  virtual bool close_requested(const std::string& window_label) = 0;  // true: prevented
  virtual void focus_changed(const std::string& window_label, bool focused) = 0;
  virtual void tray_event(const std::string& tray_id, TrayIconEvent event) = 0;
  virtual void menu_event(const std::string& item_id) = 0;  // a check item toggles first
  virtual void second_start(std::vector<std::string> args, std::string cwd) = 0;
  virtual void minimize(const std::string& window_label) = 0;
  // A page call through the bridge, checked like every backend checks it.
  virtual Result<std::string> page_call(const BridgeCall& call) = 0;

  // What is on screen.
  virtual std::optional<TrayView> tray(const std::string& id) = 0;
  virtual std::optional<WindowView> window(const std::string& label) = 0;
  virtual std::vector<NotificationView> notifications() = 0;
  virtual std::vector<DialogView> open_dialogs() = 0;
  // Answers an open dialog; the answer runs on a waiter thread. Returns once it has run.
  virtual bool answer_dialog(int dialog_id, DialogAnswer answer) = 0;
  virtual std::vector<ProcessStart> processes() = 0;
  virtual bool autostart_enabled() = 0;
  virtual void set_autostart_enabled(bool enabled) = 0;

  // The cookies every web view answers with.
  virtual void set_cookies(std::vector<Cookie> cookies) = 0;
  virtual std::vector<CookieQuery> cookie_queries() = 0;

  // Off (default): process starts are only recorded. On: they also really start the program
  // (spawn_detached) and are recorded when that succeeded.
  virtual void set_real_process_start(bool real) = 0;

  // Waits until `condition` holds, checking it again after every change the backend records
  // and after every task of the loop; gives its last value at the timeout.
  virtual bool wait_until(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout) = 0;

  // Failure injection: the operation fails with `text` until cleared.
  virtual void fail(Op op, std::string text) = 0;
  virtual void clear_failure(Op op) = 0;
};

struct Headless {
  std::shared_ptr<Backend> backend;
  std::shared_ptr<Driver> driver;
};

Headless make_headless();

}  // namespace velto::shell::headless
