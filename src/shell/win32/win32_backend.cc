/*
 * Implements the Windows desktop backend over the shared DesktopBackend: it owns the
 * notification-area icons, single-instance guard, balloon notifications, task dialogs and run-key
 * autostart, and builds web view windows through a pluggable host factory. Windows are kept in
 * windows_ by label, so labels must be unique. shut_down fails pending cookie waits, closes
 * dialogs and icons, then destroys every registered window and clears the registry.
 */
#include "shell/win32/win32_backend.h"

#include "shell/cookie_wait.h"
#include "shell/interior/app_core.h"
#include "shell/menu_values.h"
#include "shell/win32/balloon_notifications.h"
#include "shell/win32/icon_image.h"
#include "shell/win32/main_window.h"
#include "shell/win32/notify_icons.h"
#include "shell/win32/run_key_autostart.h"
#include "shell/win32/single_instance.h"
#include "shell/win32/task_dialogs.h"

namespace velto::shell::win32 {

Status BalloonNotifications::show(const std::string& title, const std::string& body) {
  return icons_.balloon(title, body);
}

// notifications_ is built from *notify_icons_, so notify_icons_ must stay declared before it for
// the initializer order to hold.
Win32Backend::Win32Backend()
    : notify_icons_(std::make_unique<NotifyIcons>(*this)),
      single_instance_(std::make_unique<SingleInstance>()),
      notifications_(std::make_unique<BalloonNotifications>(*notify_icons_)),
      dialogs_(std::make_unique<TaskDialogs>()),
      autostart_(std::make_unique<RunKeyAutostart>()) {
  // Sharp windows on every monitor; refused when the process already has an awareness.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

Win32Backend::~Win32Backend() {
  // The icon exists only once default_icon() has made it from the context's image.
  if (default_icon_) DestroyIcon(default_icon_);
}

Status Win32Backend::init_single_instance(
    const std::string& identifier,
    std::function<void(std::vector<std::string>, std::string)> on_second_start) {
  return single_instance_->start(identifier, std::move(on_second_start));
}

// These three need no setup on Windows and always succeed.
Status Win32Backend::init_notifications() { return {}; }
Status Win32Backend::init_dialogs() { return {}; }
Status Win32Backend::init_autostart() { return {}; }

void Win32Backend::attach(const App& app) {
  link_.attach(app);
  autostart_->configure(context().identifier, context().package.name);
}

HICON Win32Backend::default_icon() {
  // default_icon_made_ is set even when icon_from_image yields null, so a failed conversion is not
  // retried on each call.
  if (!default_icon_made_ && context().default_window_icon) {
    default_icon_made_ = true;
    default_icon_ = icon_from_image(*context().default_window_icon);
  }
  return default_icon_;
}

void Win32Backend::shut_down() {
  // Windows are destroyed from a copy, then the registry is cleared, so destruction works on a
  // fixed set of windows.
  const WindowRegistry<WindowCore>::Map windows = windows_.snapshot();
  cookie_waits_.fail_all("event loop has ended");
  dialogs_->close_all();
  single_instance_->stop();
  notify_icons_->remove_all();
  for (const auto& [label, core] : windows) destroy_window(*core);
  windows_.clear();
  link_.set_menu_handler(nullptr);
}

Result<WebviewWindow> Win32Backend::build_webview_window(const WebviewWindowSpec& spec) {
  if (!on_main_thread()) return fail("windows are built on the main thread");
  if (windows_.contains(spec.label)) return fail("a window labelled " + spec.label + " exists");
  // With no factory the host is null and the window is built without web content.
  std::unique_ptr<WebViewHost> host = webview_factory_ ? webview_factory_(*this) : nullptr;
  std::shared_ptr<WindowCore> core;
  Result<WebviewWindow> built = build_window(*this, spec, std::move(host), core);
  // Only a successfully built window is registered, so a failed build leaves its label free.
  if (built) windows_.add(spec.label, core);
  return built;
}

Result<MenuItemRef> Win32Backend::make_menu_item(MenuItemKind kind, const std::string& id,
                                                 const std::string& text, bool enabled,
                                                 bool checked) {
  return make_value_menu_item(kind, id, text, enabled, checked);
}

Result<MenuRef> Win32Backend::make_menu() { return make_value_menu(); }

Result<TrayIconRef> Win32Backend::build_tray(TraySpec spec) {
  if (!on_main_thread()) return fail("tray icons are built on the main thread");
  // The handler is copied before spec is moved into add; it reaches link_ only when the tray was
  // built and a handler was given.
  auto handler = spec.on_menu_event;
  Result<TrayIconRef> tray = notify_icons_->add(std::move(spec));
  if (tray && handler) link_.set_menu_handler(std::move(handler));
  return tray;
}

std::optional<TrayIconRef> Win32Backend::tray_by_id(std::string_view id) {
  return notify_icons_->find(id);
}

Notifications& Win32Backend::notifications() { return *notifications_; }
Dialogs& Win32Backend::dialogs() { return *dialogs_; }
Autostart& Win32Backend::autostart() { return *autostart_; }

}  // namespace velto::shell::win32
