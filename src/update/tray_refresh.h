#pragma once
// The tray menu follows the update state; refreshes run on the main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "main/tray.h"
#include "shell/app.h"

namespace velto {

struct TrayRefresh {
  shell::App app;
  std::optional<std::string> version;  // Downloading and Ready only
  TrayItems tray_items;
  bool installed = false;
  std::uint8_t state = 0;
};

void refresh_tray_menu(const TrayRefresh& refresh);

}  // namespace velto
