/*
 * Collects the groups added by the core, tray and window lists, then sorts them by name so the
 * result is ordered whatever the add order.
 */
#include "config/command_groups.h"

#include <algorithm>

namespace velto {

std::vector<CommandGroup> command_groups() {
  std::vector<CommandGroup> groups;
  add_core_groups(groups);
  add_tray_groups(groups);
  add_window_groups(groups);
  std::sort(groups.begin(), groups.end(),
            [](const CommandGroup& a, const CommandGroup& b) { return a.name < b.name; });
  return groups;
}

}  // namespace velto
