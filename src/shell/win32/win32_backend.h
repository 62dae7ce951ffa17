#pragma once
// The Windows desktop backend: Win32 windows, the notification area, task dialogs. Private to
// src/shell/win32; the program reaches it only through shell::Backend.
#include <windows.h>

#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/interior/desktop_backend.h"
#include "shell/win32/message_loop.h"
#include "shell/win32/webview_host.h"

namespace velto::shell::win32 {

struct WindowCore;
class SingleInstance;
class BalloonNotifications;
class TaskDialogs;
class RunKeyAutostart;
class NotifyIcons;

class Win32Backend final : public DesktopBackend<MessageLoop, WindowCore> {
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

  Result<WebviewWindow> build_webview_window(const WebviewWindowSpec& spec) override;

  Result<MenuItemRef> make_menu_item(MenuItemKind kind, const std::string& id,
                                     const std::string& text, bool enabled, bool checked) override;
  Result<MenuRef> make_menu() override;
  Result<TrayIconRef> build_tray(TraySpec spec) override;
  std::optional<TrayIconRef> tray_by_id(std::string_view id) override;

  Notifications& notifications() override;
  Dialogs& dialogs() override;
  Autostart& autostart() override;

  // Where the web view engine plugs in; without it windows stay empty. Before any window.
  void set_webview_host_factory(WebViewHostFactory factory) {
    webview_factory_ = std::move(factory);
  }

  // The default window icon as a Windows icon (null when the context has none). Main thread.
  HICON default_icon();
  NotifyIcons& notify_icons() { return *notify_icons_; }

 private:
  void shut_down() override;

  HICON default_icon_ = nullptr;
  bool default_icon_made_ = false;
  WebViewHostFactory webview_factory_;

  std::unique_ptr<NotifyIcons> notify_icons_;
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<BalloonNotifications> notifications_;
  std::unique_ptr<TaskDialogs> dialogs_;
  std::unique_ptr<RunKeyAutostart> autostart_;
};

}  // namespace velto::shell::win32
