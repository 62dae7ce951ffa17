/*
 * Builds the tray menu in a fixed order from entries made at set-up, adding the install and later
 * entries only when ready.
 */
#include "app/tray_items.h"

#include <vector>

namespace velto {

Result<shell::MenuRef> build_tray_menu(const TrayItems& items, const shell::App& app, bool ready) {
  std::vector<Result<shell::MenuItemRef>> entries{items.open_item, items.autostart_item,
                                                  items.check_item};
  if (ready) {
    entries.emplace_back(items.install_item);
    entries.emplace_back(items.later_item);
  }
  entries.push_back(app.separator());
  entries.emplace_back(items.version_item);
  entries.emplace_back(items.quit_item);

  Result<shell::MenuRef> menu = app.menu();
  if (!menu) return menu;
  for (const Result<shell::MenuItemRef>& entry : entries) {
    // Only the separator's result can be an error here, since the stored entries convert to
    // successes; the first failure ends the build.
    if (!entry) return fail(entry.error());
    if (Status added = (*menu)->append(*entry); !added) return fail(std::move(added.error()));
  }
  return menu;
}

}  // namespace velto
