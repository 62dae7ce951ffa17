#pragma once
// Menu entries and menus on GTK. An entry is one shared state shown by a widget in every menu
// it was appended to. Private to the GTK backend.
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "shell/menu.h"

namespace velto::shell::gtk {

class GtkBackend;

MenuItemRef new_menu_item(GtkBackend& backend, MenuItemKind kind, const std::string& id,
                          const std::string& text, bool enabled, bool checked);
MenuRef new_menu(GtkBackend& backend);
// The GtkMenu behind a menu made by new_menu (main thread).
GtkWidget* menu_widget(const MenuRef& menu);

}  // namespace velto::shell::gtk
