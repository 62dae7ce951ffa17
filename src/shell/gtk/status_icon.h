#pragma once
// The tray icon as a GtkStatusIcon (XEmbed). Private to the GTK backend.
#include <memory>

#include "shell/tray.h"

namespace velto::shell::gtk {

class GtkBackend;
class StatusIconTray;

// Builds the icon on the main thread; the backend keeps it until the loop ends.
Result<std::shared_ptr<StatusIconTray>> new_status_icon(GtkBackend& backend, TraySpec spec);
TrayIconRef tray_handle(const std::shared_ptr<StatusIconTray>& icon);
void remove_status_icon(StatusIconTray& icon);

}  // namespace velto::shell::gtk
