/*
 * Implements the GTK backend: it owns the single-instance guard, notifications, dialogs and
 * autostart, opens the display through ensure_gtk on first need, and keeps windows by label and
 * tray icons by id. attach hands the app's identifier and name to the facilities; shut_down tears
 * everything down after the loop.
 */
#include "shell/gtk/gtk_backend.h"

#include <gtk/gtk.h>

#include "shell/gtk/desktop_autostart.h"
#include "shell/gtk/message_dialog.h"
#include "shell/gtk/notifications.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/status_icon.h"
#include "shell/gtk/tray_menu.h"
#include "shell/gtk/web_content.h"
#include "shell/gtk/web_window.h"
#include "shell/interior/app_core.h"

namespace velto::shell::gtk {

GtkBackend::GtkBackend()
    : single_instance_(std::make_unique<SingleInstance>()),
      notifications_(std::make_unique<SessionBusNotifications>()),
      dialogs_(std::make_unique<MessageDialogs>(*this)),
      autostart_(std::make_unique<DesktopAutostart>()) {}

GtkBackend::~GtkBackend() = default;

Status GtkBackend::ensure_gtk() {
  if (gtk_ready_) return {};
  // A failed open is remembered: later calls return the same error without trying gtk_init_check
  // again.
  if (!gtk_error_.empty()) return fail(gtk_error_);
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    gtk_error_ = std::string("cannot open display ") + (display ? display : "(DISPLAY unset)");
    return fail(gtk_error_);
  }
  gtk_ready_ = true;
  // apply_default_icon does nothing until GTK is ready, so calling it here as well as in attach
  // covers an attach that came first.
  apply_default_icon();
  return {};
}

void GtkBackend::apply_default_icon() {
  if (!gtk_ready_ || !context().default_window_icon) return;
  if (GdkPixbuf* icon = pixbuf_from_image(*context().default_window_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

Status GtkBackend::init_single_instance(
    const std::string& identifier,
    std::function<void(std::vector<std::string>, std::string)> on_second_start) {
  // No display needed: a second start must end before anything is shown.
  return single_instance_->start(identifier, std::move(on_second_start));
}

Status GtkBackend::init_notifications() { return notifications_->init(); }

Status GtkBackend::init_dialogs() { return ensure_gtk(); }

Status GtkBackend::init_autostart() { return {}; }

void GtkBackend::attach(const App& app) {
  link_.attach(app);
  autostart_->configure(context().identifier, context().package.name);
  notifications_->set_app_name(context().package.name);
  apply_default_icon();
}

void GtkBackend::shut_down() {
  const WindowRegistry<WindowCore>::Map windows = windows_.snapshot();
  // Trays are swapped out under the lock, so removal runs with mutex_ released and tray_by_id
  // already finds none.
  std::map<std::string, std::shared_ptr<StatusIconTray>, std::less<>> trays;
  {
    std::lock_guard lock(mutex_);
    trays.swap(trays_);
  }
  // Threads blocked on cookie queries are woken with an error first, rather than waiting out their
  // time limit.
  cookie_waits_.fail_all("event loop has ended");
  dialogs_->close_all();
  single_instance_->stop();
  for (auto& [id, tray] : trays) remove_status_icon(*tray);
  for (const auto& [label, core] : windows) destroy_window(*core);
  windows_.clear();
  // The menu handler is cleared after every tray that could deliver to it has been removed.
  link_.set_menu_handler(nullptr);
  // Let GTK finish the destruction it queued; bounded, the loop is over.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

Result<WebviewWindow> GtkBackend::build_webview_window(const WebviewWindowSpec& spec) {
  if (!on_main_thread()) return fail("windows are built on the main thread");
  if (Status ready = ensure_gtk(); !ready) return fail(ready.error());
  // Labels are unique: a second window with the same label fails rather than replacing the first.
  if (windows_.contains(spec.label)) return fail("a window labelled " + spec.label + " exists");
  // One WebContent is created with the first window and passed to every later one.
  if (!web_) web_ = std::make_unique<WebContent>(*this);
  std::shared_ptr<WindowCore> core;
  Result<WebviewWindow> built = build_web_window(*this, *web_, spec, core);
  // Only a successful build is registered; build_web_window fills core.
  if (built) windows_.add(spec.label, core);
  return built;
}

std::string GtkBackend::page_uri(const std::string& label) const {
  std::shared_ptr<WindowCore> core = windows_.find(label);
  if (!core) return {};
  // Empty for an unknown label, a window without a view, or a view with no URI yet.
  const char* uri = core->view ? webkit_web_view_get_uri(core->view) : nullptr;
  return uri ? uri : "";
}

Result<MenuItemRef> GtkBackend::make_menu_item(MenuItemKind kind, const std::string& id,
                                               const std::string& text, bool enabled,
                                               bool checked) {
  // Unlike make_menu, this neither checks the thread nor opens GTK here.
  return new_menu_item(*this, kind, id, text, enabled, checked);
}

Result<MenuRef> GtkBackend::make_menu() {
  if (!on_main_thread()) return fail("menus are built on the main thread");
  if (Status ready = ensure_gtk(); !ready) return fail(ready.error());
  return new_menu(*this);
}

Result<TrayIconRef> GtkBackend::build_tray(TraySpec spec) {
  if (!on_main_thread()) return fail("tray icons are built on the main thread");
  if (Status ready = ensure_gtk(); !ready) return fail(ready.error());
  const std::string id = spec.id;
  {
    std::lock_guard lock(mutex_);
    // A duplicate id fails before any icon is built.
    if (trays_.contains(id)) return fail("a tray icon " + id + " exists");
  }
  // Copied because spec is moved into new_status_icon; only a tray with a handler replaces the
  // link's menu handler, so the latest such tray wins.
  auto handler = spec.on_menu_event;
  Result<std::shared_ptr<StatusIconTray>> tray = new_status_icon(*this, std::move(spec));
  if (!tray) return fail(tray.error());
  if (handler) link_.set_menu_handler(std::move(handler));
  std::lock_guard lock(mutex_);
  trays_[id] = *tray;
  return tray_handle(*tray);
}

std::optional<TrayIconRef> GtkBackend::tray_by_id(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return tray_handle(it->second);
}

Notifications& GtkBackend::notifications() { return *notifications_; }
Dialogs& GtkBackend::dialogs() { return *dialogs_; }
Autostart& GtkBackend::autostart() { return *autostart_; }

}  // namespace velto::shell::gtk
