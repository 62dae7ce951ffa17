/*
 * Builds GTK menus and entries where one entry, held as a shared ItemState, may show as a widget
 * in several menus. A value change is stored under the state's mutex and then a main-thread task
 * reapplies the values to every widget the entry has. Widgets reach the state only through weak
 * references owned by their signal closures, so a click after the entry's handle is gone does
 * nothing, and a destroyed widget removes itself from the list. Appending to a menu makes the
 * widget and so must happen on the main thread.
 */
#include "shell/gtk/tray_menu.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "shell/gtk/gtk_backend.h"
#include "shell/menu_values.h"

namespace velto::shell::gtk {
namespace {

// Shared by the handle and the widgets' signal closures (as weak references).
struct ItemState {
  GtkBackend* backend = nullptr;
  std::string id;
  MenuItemKind kind = MenuItemKind::Normal;
  mutable std::mutex mutex;  // the values; the widget list is main-thread only
  std::string text;
  bool enabled = true;
  bool checked = false;
  struct Shown {
    GtkWidget* widget;
    gulong activate_handler;
  };
  std::vector<Shown> widgets;
};

// Values are copied under the lock and the widget is then changed without it, so GTK signals
// raised here never run with the mutex held.
void apply(const ItemState& state, const ItemState::Shown& shown) {
  if (state.kind == MenuItemKind::Separator) return;
  std::string text;
  bool enabled = true, checked = false;
  {
    std::lock_guard lock(state.mutex);
    text = state.text;
    enabled = state.enabled;
    checked = state.checked;
  }
  gtk_menu_item_set_label(GTK_MENU_ITEM(shown.widget), text.c_str());
  gtk_widget_set_sensitive(shown.widget, enabled);
  if (state.kind == MenuItemKind::Check) {
    // Setting the mark activates the widget: keep that away from the program's handler.
    g_signal_handler_block(shown.widget, shown.activate_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(shown.widget), checked);
    g_signal_handler_unblock(shown.widget, shown.activate_handler);
  }
}

void on_activate(GtkMenuItem* widget, gpointer data) {
  // Closures hold only weak references; once every handle to the entry is gone, lock gives null
  // and the click is ignored.
  auto state = static_cast<std::weak_ptr<ItemState>*>(data)->lock();
  if (!state) return;
  if (state->kind == MenuItemKind::Check) {
    {
      std::lock_guard lock(state->mutex);
      // The widget has already toggled its mark, so its state is the new value the program reads
      // back through checked().
      state->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    }
    // The click turned over this widget's mark; the entry's other menus show it too.
    for (const auto& shown : state->widgets) apply(*state, shown);
  }
  // The event is sent after the check state is stored, so a handler reading checked() sees the new
  // value.
  state->backend->dispatch_menu_event(state->id);
}

void on_widget_destroy(GtkWidget* widget, gpointer data) {
  auto state = static_cast<std::weak_ptr<ItemState>*>(data)->lock();
  if (!state) return;
  // Without this the widget list would keep a dangling pointer that the next change would pass to
  // GTK.
  std::erase_if(state->widgets, [widget](const ItemState::Shown& s) { return s.widget == widget; });
}

// Runs as the closure's destroy notify, freeing the weak reference when the handler is
// disconnected or the widget finalized.
void free_weak(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<ItemState>*>(data); }

class GtkMenuItemHandle final : public MenuItem {
 public:
  explicit GtkMenuItemHandle(std::shared_ptr<ItemState> state) : state_(std::move(state)) {}
  const std::string& id() const override { return state_->id; }
  MenuItemKind kind() const override { return state_->kind; }
  std::string text() const override {
    std::lock_guard lock(state_->mutex);
    return state_->text;
  }
  bool enabled() const override {
    std::lock_guard lock(state_->mutex);
    return state_->enabled;
  }
  bool checked() const override {
    std::lock_guard lock(state_->mutex);
    return state_->checked;
  }
  Status set_text(const std::string& text) override {
    // Setters return success without checking the value; for example an empty text simply shows an
    // empty label.
    return change([&](ItemState& s) { s.text = text; });
  }
  Status set_enabled(bool enabled) override {
    return change([&](ItemState& s) { s.enabled = enabled; });
  }
  Status set_checked(bool checked) override {
    // Only check entries carry a mark; for the other kinds this fails and changes nothing.
    if (state_->kind != MenuItemKind::Check) return fail("not a check menu item");
    return change([&](ItemState& s) { s.checked = checked; });
  }

  // A new widget for this entry, remembered so later changes reach it (main thread).
  GtkWidget* new_widget() {
    GtkWidget* widget = nullptr;
    if (state_->kind == MenuItemKind::Separator) {
      widget = gtk_separator_menu_item_new();
    } else if (state_->kind == MenuItemKind::Check) {
      // Labels start empty and are filled by apply below, so the values are read in one place.
      widget = gtk_check_menu_item_new_with_label("");
    } else {
      widget = gtk_menu_item_new_with_label("");
    }
    // Separators keep a handler of 0, which apply never uses because it returns early for them.
    gulong handler = 0;
    if (state_->kind != MenuItemKind::Separator) {
      handler =
          g_signal_connect_data(widget, "activate", G_CALLBACK(on_activate),
                                new std::weak_ptr<ItemState>(state_), free_weak, GConnectFlags{});
    }
    g_signal_connect_data(widget, "destroy", G_CALLBACK(on_widget_destroy),
                          new std::weak_ptr<ItemState>(state_), free_weak, GConnectFlags{});
    state_->widgets.push_back({widget, handler});
    // apply reads the new entry through back(), so it must come after the push.
    apply(*state_, state_->widgets.back());
    gtk_widget_show(widget);
    return widget;
  }

 private:
  template <class F>
  Status change(F&& edit) {
    {
      std::lock_guard lock(state_->mutex);
      edit(*state_);
    }
    // The task holds its own shared_ptr, so the state lives until the task runs even if this
    // handle is dropped first.
    auto state = state_;
    state_->backend->run_on_main([state] {
      for (const auto& shown : state->widgets) apply(*state, shown);
    });
    return {};
  }

  std::shared_ptr<ItemState> state_;
};

class GtkMenuHandle final : public Menu {
 public:
  explicit GtkMenuHandle(GtkBackend& backend) : backend_(backend) {
    menu_ = gtk_menu_new();
    // Sinking the floating reference keeps the menu alive while it has no parent, between popups.
    g_object_ref_sink(menu_);
  }
  ~GtkMenuHandle() override {
    GtkWidget* menu = menu_;
    // The pointer is copied because the task runs after this handle is gone, on the main thread
    // where the widget lives.
    auto release = [menu] {
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    };
    backend_.run_on_main(release);
  }
  Status append(const MenuItemRef& item) override {
    // Only entries made by new_menu_item can be shown, since their widgets come from
    // GtkMenuItemHandle.
    auto* own = dynamic_cast<GtkMenuItemHandle*>(item.get());
    if (!own) return fail("menu item of another backend");
    if (!backend_.on_main_thread()) return fail("menus are changed on the main thread");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), own->new_widget());
    items_.append(item);
    return {};
  }
  std::vector<MenuItemRef> items() const override { return items_.items(); }
  GtkWidget* widget() const { return menu_; }

 private:
  GtkBackend& backend_;
  GtkWidget* menu_ = nullptr;
  MenuItemList items_;
};

}  // namespace

MenuItemRef new_menu_item(GtkBackend& backend, MenuItemKind kind, const std::string& id,
                          const std::string& text, bool enabled, bool checked) {
  auto state = std::make_shared<ItemState>();
  state->backend = &backend;
  // A separator gets an empty id, so it is never told apart by id.
  state->id = kind == MenuItemKind::Separator ? std::string() : id;
  state->kind = kind;
  state->text = text;
  state->enabled = enabled;
  // checked only holds for check entries: a Normal entry made with checked true starts unchecked.
  state->checked = kind == MenuItemKind::Check && checked;
  return std::make_shared<GtkMenuItemHandle>(std::move(state));
}

MenuRef new_menu(GtkBackend& backend) { return std::make_shared<GtkMenuHandle>(backend); }

GtkWidget* menu_widget(const MenuRef& menu) {
  auto* own = dynamic_cast<GtkMenuHandle*>(menu.get());
  // Null for menus not made by new_menu, which callers use to refuse another backend's menus.
  return own ? own->widget() : nullptr;
}

}  // namespace velto::shell::gtk
