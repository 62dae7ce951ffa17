/*
 * Manages the autostart registration: once per user on the first run, and on each toggle of the
 * tray's check entry.
 */
#include "main/autostart.h"

#include <fmt/format.h>

#include "base/files.h"
#include "app/data_dirs.h"
#include "app/log.h"

namespace velto {

void autostart_first_run(const shell::App& app) {
  // Without the roaming folder there is nowhere to keep the marker, so autostart is not enabled.
  const auto roaming = roaming_data_dir();
  if (!roaming) {
    log_line("autostart: APPDATA missing, skip default enable");
    return;
  }
  const std::filesystem::path marker = *roaming / "autostart-initialized";
  // Any kind of file counts; only a path whose metadata cannot be read is "not yet".
  if (path_metadata(marker)) return;
  // Enabling comes before the marker is written, so a failed enable is tried again on the next
  // start.
  if (Status enabled = app.autostart().enable(); !enabled) {
    log_line(fmt::format("autostart enable failed: {}", enabled.error()));
    return;
  }
  if (marker.has_parent_path()) {
    if (Status made = create_dirs(marker.parent_path()); !made) {
      log_line(fmt::format("autostart: create marker dir failed: {}", made.error()));
      return;
    }
  }
  // If the marker cannot be written, autostart stays enabled, but the next start runs the
  // first-run path again.
  if (Status written = write_file(marker, "1"); !written) {
    log_line(fmt::format("autostart: write marker failed: {}", written.error()));
    return;
  }
  log_line("autostart enabled on first run");
}

void toggle_autostart(const shell::MenuItemRef& autostart_item, const shell::App& app) {
  shell::Autostart& facility = app.autostart();
  // A state that cannot be read counts as off, so the toggle then tries to enable.
  const bool old_state = facility.is_enabled().value_or(false);
  const Status done = old_state ? facility.disable() : facility.enable();
  if (done) {
    // The state is read back after the change; if that read fails, the flipped value is assumed.
    const bool new_state = facility.is_enabled().value_or(!old_state);
    (void)autostart_item->set_checked(new_state);
    log_line(fmt::format("autostart toggled -> {}", new_state));
  } else {
    (void)autostart_item->set_checked(old_state);
    log_line(fmt::format("autostart toggle failed: {}", done.error()));
  }
}

}  // namespace velto
