#pragma once
// The Windows desktop backend: Win32 windows, the notification area, task dialogs. Private to
// src/shell/win32; the program reaches it only through shell::Backend.
#include <windows.h>

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/cookie_wait.h"
#include "shell/interior/app_link.h"
#include "shell/interior/backend.h"
#include "shell/interior/window_registry.h"
#include "shell/win32/message_loop.h"
#include "shell/win32/webview_host.h"

namespace velto::shell::win32 {

struct WindowCore;
class SingleInstance;
class BalloonNotifications;
class TaskDialogs;
class RunKeyAutostart;
class NotifyIcons;

class Win32Backend final : public Backend {
 public:
  Win32Backend();
  ~Win32Backend() override;

  Status init_single_instance(
      const std::string& identifier,
      std::function<void(std::vector<std::string>, std::string)> on_second_start) override;
  Status init_notifications() override;
  Status init_dialogs() override;
  Status init_autostart() override;
  void attach(const App& app) override;

  int run_loop(std::function<void()> first_event) override;
  // The loop's own thread while the loop has not ended: afterwards main-thread tasks fail
  // instead of running inline.
  bool on_main_thread() const override { return loop_.on_main_thread() && !loop_.ended(); }
  bool post(std::function<void()> task) override { return loop_.post(std::move(task)); }
  bool request_exit(int code) override { return loop_.request_exit(code); }

  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) override;
  std::optional<WebViewRef> webview_by_label(std::string_view label) override;

  Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                     const std::string& text, bool enabled, bool checked) override;
  Result<MenuRef> make_menu() override;
  Result<TrayIconRef> build_tray(TraySpec spec) override;
  std::optional<TrayIconRef> tray_by_id(std::string_view id) override;

  Notifications& notifications() override;
  Dialogs& dialogs() override;
  Autostart& autostart() override;

  Status start_process(const std::string& program, const std::vector<std::string>& args) override;

  // Where the web view engine plugs in; without it windows stay empty. Before any window.
  void set_webview_host_factory(WebViewHostFactory factory) {
    webview_factory_ = std::move(factory);
  }

  // For the backend's own parts.
  MessageLoop& loop() { return loop_; }
  // Runs inline on the main thread, queued otherwise; dropped once the loop is gone.
  void run_on_main(std::function<void()> task);
  const AppContext& context() const { return link_.context(); }
  std::optional<App> app() const { return link_.app(); }
  // The default window icon as a Windows icon (null when the context has none). Main thread.
  HICON default_icon();
  NotifyIcons& notify_icons() { return *notify_icons_; }
  void dispatch_menu_event(const std::string& id) { link_.dispatch_menu_event(id); }
  void forget_window(const std::string& label);
  CookieWaits& cookie_waits() { return cookie_waits_; }

 private:
  void shut_down();

  MessageLoop loop_;
  AppLink link_;
  HICON default_icon_ = nullptr;
  bool default_icon_made_ = false;
  WebViewHostFactory webview_factory_;

  WindowRegistry<WindowCore> windows_;
  CookieWaits cookie_waits_;

  std::unique_ptr<NotifyIcons> notify_icons_;
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<BalloonNotifications> notifications_;
  std::unique_ptr<TaskDialogs> dialogs_;
  std::unique_ptr<RunKeyAutostart> autostart_;
};

}  // namespace velto::shell::win32
