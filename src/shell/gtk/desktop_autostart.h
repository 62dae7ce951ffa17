#pragma once
// Start at login: a desktop entry for the running program in $XDG_CONFIG_HOME/autostart.
#include <filesystem>
#include <mutex>
#include <string>

#include "shell/facilities.h"

namespace velto::shell::gtk {

class DesktopAutostart final : public Autostart {
 public:
  // `identifier` names the entry file, `name` is the entry's Name.
  void configure(std::string identifier, std::string name);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  Result<std::filesystem::path> entry_path() const;

  mutable std::mutex mutex_;
  std::string identifier_;
  std::string name_;
};

// The Exec value for a program path: quoted and escaped as the Desktop Entry rules ask.
std::string desktop_exec_value(const std::string& program);

}  // namespace velto::shell::gtk
