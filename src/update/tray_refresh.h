#pragma once
// The tray menu follows the update state; refreshes run on the main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "app/tray_items.h"
#include "shell/app.h"
#include "update/updater.h"

namespace velto {

struct TrayRefresh {
  shell::App app;
  std::optional<std::string> version;  // Downloading and Ready only
  TrayItems tray_items;
  bool installed = false;
  UpdateState state = UpdateState::Idle;
};

// Any thread: mirrors a state change into the tray menu (on the main thread).
void set_tray_state(const Updater& updater, UpdateState state,
                    std::optional<std::string> version = std::nullopt);
// Main thread.
void refresh_tray_menu(const TrayRefresh& refresh);

}  // namespace velto
