/*
 * Writes, removes and checks a desktop entry that starts the running program at login, named after
 * the configured identifier in the user's autostart directory. configure must run first; until
 * then every operation fails. The program path is quoted for Exec and then escaped again as a
 * string value, and the entry is written through a temporary file.
 */
#include "shell/gtk/desktop_autostart.h"

#include <system_error>

#include <fmt/format.h>
#include <glib.h>

#include "base/files.h"
#include "shell/program_file.h"

namespace velto::shell::gtk {
namespace {

// String values escape backslash and control characters.
std::string escape_string_value(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

Result<std::string> running_program() {
  Result<std::filesystem::path> exe = running_program_file();
  if (!exe) return fail(fmt::format("program path: {}", exe.error()));
  std::string path = exe->string();
  if (!g_utf8_validate(path.data(), static_cast<gssize>(path.size()), nullptr)) {
    return fail("program path is not valid UTF-8");
  }
  return path;
}

}  // namespace

std::string desktop_exec_value(const std::string& program) {
  // Inside double quotes, " ` $ and \ take a backslash; % is doubled for field codes.
  std::string quoted = "\"";
  for (char c : program) {
    // For example /opt/a$b%c becomes "/opt/a\$b%%c", and escape_string_value then doubles that
    // backslash, giving "/opt/a\\$b%%c" in the file.
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return escape_string_value(quoted);
}

void DesktopAutostart::configure(std::string identifier, std::string name) {
  std::lock_guard lock(mutex_);
  identifier_ = std::move(identifier);
  name_ = std::move(name);
}

Result<std::filesystem::path> DesktopAutostart::entry_path() const {
  std::lock_guard lock(mutex_);
  // An empty identifier, the state before configure, makes every operation fail.
  if (identifier_.empty()) return fail("autostart not initialised");
  // g_get_user_config_dir honours XDG_CONFIG_HOME and falls back to ~/.config.
  return std::filesystem::path(g_get_user_config_dir()) / "autostart" /
         fmt::format("{}.desktop", identifier_);
}

Status DesktopAutostart::enable() {
  Result<std::filesystem::path> path = entry_path();
  if (!path) return fail(path.error());
  Result<std::string> program = running_program();
  if (!program) return fail(program.error());
  std::string name;
  {
    std::lock_guard lock(mutex_);
    // An empty name falls back to the identifier for Name=.
    name = name_.empty() ? identifier_ : name_;
  }
  const std::string entry = fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      escape_string_value(name), desktop_exec_value(*program));

  // The directory is made first, since the temporary file is written into it.
  if (Status made = create_dirs(path->parent_path()); !made) {
    return fail(fmt::format("autostart dir: {}", made.error()));
  }
  std::filesystem::path temp = *path;
  // The temporary sits beside the entry, for example app.id.desktop.tmp in the same directory.
  temp += ".tmp";
  // Flushed to the disk before it replaces the old entry: a crash leaves the old or the new.
  if (Status written = atomic_replace(*path, temp, entry); !written) {
    return fail(fmt::format("autostart entry: {}", written.error()));
  }
  return {};
}

Status DesktopAutostart::disable() {
  Result<std::filesystem::path> path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  // Removing an absent entry is not an error: remove then returns false and leaves ec clear.
  std::filesystem::remove(*path, ec);
  if (ec) return fail(fmt::format("autostart entry: {}", ec.message()));
  return {};
}

Result<bool> DesktopAutostart::is_enabled() {
  Result<std::filesystem::path> path = entry_path();
  if (!path) return fail(path.error());
  std::error_code ec;
  const bool present = std::filesystem::is_regular_file(*path, ec);
  // No such file, which also covers a missing autostart directory, is the ordinary disabled case
  // and gives false.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return fail(fmt::format("autostart entry: {}", ec.message()));
  }
  return present;
}

}  // namespace velto::shell::gtk
