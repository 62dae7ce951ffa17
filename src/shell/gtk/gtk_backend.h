#pragma once
// The Linux desktop backend: GTK 3, WebKitGTK 4.1, GtkStatusIcon and the session bus for
// notifications. Private to src/shell/gtk; the program reaches it only through shell::Backend.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "shell/app.h"
#include "shell/gtk/main_loop.h"
#include "shell/interior/desktop_backend.h"

namespace velto::shell::gtk {

struct WindowCore;
class WebContent;
class SingleInstance;
class SessionBusNotifications;
class MessageDialogs;
class DesktopAutostart;
class StatusIconTray;

class GtkBackend final : public DesktopBackend<MainLoop, WindowCore> {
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

  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) override;

  Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                     const std::string& text, bool enabled, bool checked) override;
  Result<MenuRef> make_menu() override;
  Result<TrayIconRef> build_tray(TraySpec spec) override;
  std::optional<TrayIconRef> tray_by_id(std::string_view id) override;

  Notifications& notifications() override;
  Dialogs& dialogs() override;
  Autostart& autostart() override;

  // GTK needs a display; the first caller opens it. Main thread only.
  Status ensure_gtk();
  // The address of the page the web view `label` shows ("" when none). Main thread.
  std::string page_uri(const std::string& label) const;

 private:
  void shut_down() override;
  void apply_default_icon();

  bool gtk_ready_ = false;
  std::string gtk_error_;
  mutable std::mutex mutex_;  // guards the tray registry
  std::map<std::string, std::shared_ptr<StatusIconTray>, std::less<>> trays_;

  std::unique_ptr<WebContent> web_;
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<SessionBusNotifications> notifications_;
  std::unique_ptr<MessageDialogs> dialogs_;
  std::unique_ptr<DesktopAutostart> autostart_;
};

}  // namespace velto::shell::gtk
