#pragma once
// The Linux desktop backend: GTK 3, WebKitGTK 4.1, GtkStatusIcon and the session bus for
// notifications. Private to src/shell/gtk; the program reaches it only through shell::Backend.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "shell/app.h"
#include "shell/cookie_wait.h"
#include "shell/gtk/main_loop.h"
#include "shell/interior/app_link.h"
#include "shell/interior/backend.h"
#include "shell/interior/window_registry.h"

namespace velto::shell::gtk {

struct WindowCore;
class WebContent;
class SingleInstance;
class SessionBusNotifications;
class MessageDialogs;
class DesktopAutostart;
class StatusIconTray;

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  ~GtkBackend() override;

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

  // For the backend's own parts.
  MainLoop& loop() { return loop_; }
  // Runs inline on the main thread (also while the backend tears down after the loop),
  // queued otherwise; dropped once the loop is gone.
  void run_on_main(std::function<void()> task);
  // GTK needs a display; the first caller opens it. Main thread only.
  Status ensure_gtk();
  const AppContext& context() const { return link_.context(); }
  std::optional<App> app() const { return link_.app(); }
  void dispatch_menu_event(const std::string& id) { link_.dispatch_menu_event(id); }
  void forget_window(const std::string& label);
  // The address of the page the web view `label` shows ("" when none). Main thread.
  std::string page_uri(const std::string& label) const;
  CookieWaits& cookie_waits() { return cookie_waits_; }

 private:
  void shut_down();
  void apply_default_icon();

  MainLoop loop_;
  bool gtk_ready_ = false;
  std::string gtk_error_;
  AppLink link_;

  WindowRegistry<WindowCore> windows_;
  mutable std::mutex mutex_;  // guards the tray registry
  std::map<std::string, std::shared_ptr<StatusIconTray>, std::less<>> trays_;
  CookieWaits cookie_waits_;

  std::unique_ptr<WebContent> web_;
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<SessionBusNotifications> notifications_;
  std::unique_ptr<MessageDialogs> dialogs_;
  std::unique_ptr<DesktopAutostart> autostart_;
};

}  // namespace velto::shell::gtk
