/*
 * Shows a tray icon through GtkStatusIcon and turns its button presses and releases into
 * TrayIconEvent values passed to the program's handler, opening the tray's menu on release.
 * StatusIconTray holds the spec and the icon and is shared between the backend and every
 * StatusIconHandle given to the program. The GTK signal handlers get a raw StatusIconTray pointer,
 * so remove_status_icon must disconnect them before the last shared reference goes. The menu can
 * be swapped from any thread under mutex_, while events are delivered on the main thread.
 */
#include "shell/gtk/status_icon.h"

#include <mutex>
#include <utility>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/pixbuf.h"
#include "shell/gtk/tray_menu.h"

// GtkStatusIcon is deprecated but is what XEmbed trays and left clicks need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace velto::shell::gtk {

class StatusIconTray {
 public:
  StatusIconTray(GtkBackend& backend, TraySpec spec) : backend_(backend), spec_(std::move(spec)) {}

  GtkBackend& backend_;
  TraySpec spec_;  // the menu under mutex_; the handlers main-thread only
  std::mutex mutex_;
  GtkStatusIcon* icon_ = nullptr;

  MenuRef menu() {
    std::lock_guard lock(mutex_);
    return spec_.menu;
  }
  // Events are dropped once backend_.app() gives nothing, so a handler never runs without an App
  // to pass it.
  void deliver(TrayIconEvent event) {
    std::optional<App> app = backend_.app();
    if (app && spec_.on_icon_event) spec_.on_icon_event(*app, event);
  }
};

namespace {

// A click of the left, middle or right button; other buttons give nothing.
std::optional<TrayIconEvent> click_of(const GdkEventButton* event, ButtonState state) {
  TrayIconEvent out;
  out.state = state;
  switch (event->button) {
    case 1: out.button = MouseButton::Left; break;
    case 2: out.button = MouseButton::Middle; break;
    case 3: out.button = MouseButton::Right; break;
    default: return std::nullopt;
  }
  return out;
}

gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  std::optional<TrayIconEvent> click = click_of(event, ButtonState::Pressed);
  // Returning TRUE without delivering swallows other press types, such as triple presses, and
  // buttons beyond the third.
  if (!click || (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)) return TRUE;
  // GDK also sends a plain press for each click of a double click, so the handler sees Pressed
  // events before the DoubleClick.
  if (event->type == GDK_2BUTTON_PRESS) click->kind = TrayIconEvent::Kind::DoubleClick;
  static_cast<StatusIconTray*>(data)->deliver(*click);
  return TRUE;  // no press-time "activate"/"popup-menu": the menu opens on release
}

gboolean on_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<StatusIconTray*>(data);
  std::optional<TrayIconEvent> click = click_of(event, ButtonState::Released);
  if (!click) return TRUE;
  tray->deliver(*click);
  // A right release always opens the menu; a left release opens it only when the spec asks for it.
  const bool opens = click->button == MouseButton::Right ||
                     (click->button == MouseButton::Left && tray->spec_.menu_on_left_click);
  // The MenuRef copied under the lock keeps the menu alive while it pops up, even if set_menu
  // swaps it meanwhile.
  MenuRef menu = tray->menu();
  GtkWidget* widget = menu ? menu_widget(menu) : nullptr;
  if (opens && widget)
    gtk_menu_popup_at_pointer(GTK_MENU(widget), reinterpret_cast<GdkEvent*>(event));
  return TRUE;
}

class StatusIconHandle final : public TrayIcon {
 public:
  explicit StatusIconHandle(std::shared_ptr<StatusIconTray> tray) : tray_(std::move(tray)) {}
  const std::string& id() const override { return tray_->spec_.id; }
  Status set_menu(MenuRef menu) override {
    // A null menu is allowed and removes the menu; only a menu with no GtkMenu behind it is
    // refused.
    if (menu && !menu_widget(menu)) return fail("menu of another backend");
    MenuRef old;
    {
      std::lock_guard lock(tray_->mutex_);
      old = std::exchange(tray_->spec_.menu, std::move(menu));
    }
    // The old menu goes on the main thread, where its widgets live.
    tray_->backend_.run_on_main([old] {});
    return {};
  }
  MenuRef menu() const override { return tray_->menu(); }

 private:
  std::shared_ptr<StatusIconTray> tray_;
};

}  // namespace

Result<std::shared_ptr<StatusIconTray>> new_status_icon(GtkBackend& backend, TraySpec spec) {
  // menu_widget is null for menus made by another backend, which could never be popped up here.
  if (spec.menu && !menu_widget(spec.menu)) return fail("menu of another backend");
  auto tray = std::make_shared<StatusIconTray>(backend, std::move(spec));
  GdkPixbuf* pixbuf = tray->spec_.icon ? pixbuf_from_image(*tray->spec_.icon) : nullptr;
  if (pixbuf) {
    tray->icon_ = gtk_status_icon_new_from_pixbuf(pixbuf);
    // The status icon keeps its own reference to the pixbuf, so this one is dropped at once.
    g_object_unref(pixbuf);
  } else {
    tray->icon_ = gtk_status_icon_new_from_icon_name("application-x-executable");
  }
  gtk_status_icon_set_tooltip_text(tray->icon_, tray->spec_.tooltip.c_str());
  gtk_status_icon_set_title(tray->icon_, tray->spec_.tooltip.c_str());
  // The raw tray pointer stays valid only while the backend holds its shared_ptr;
  // remove_status_icon disconnects these handlers first.
  g_signal_connect(tray->icon_, "button-press-event", G_CALLBACK(on_press), tray.get());
  g_signal_connect(tray->icon_, "button-release-event", G_CALLBACK(on_release), tray.get());
  gtk_status_icon_set_visible(tray->icon_, TRUE);
  return tray;
}

TrayIconRef tray_handle(const std::shared_ptr<StatusIconTray>& icon) {
  return std::make_shared<StatusIconHandle>(icon);
}

void remove_status_icon(StatusIconTray& tray) {
  if (!tray.icon_) return;
  // Matching on data disconnects both handlers connected with this tray, so no click reaches it
  // after removal.
  g_signal_handlers_disconnect_matched(tray.icon_, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                       &tray);
  gtk_status_icon_set_visible(tray.icon_, FALSE);
  g_object_unref(tray.icon_);
  tray.icon_ = nullptr;
  std::lock_guard lock(tray.mutex_);
  // Dropping the menu here lets the menu and its widgets go even while handles to the tray remain.
  tray.spec_.menu = nullptr;
}

}  // namespace velto::shell::gtk

#pragma GCC diagnostic pop
