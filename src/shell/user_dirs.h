#pragma once
// The per-user base folders, before the program's own folder name. Read from the
// environment on every call; a folder that is absent does not exist for that use.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velto::shell {

// One environment variable's value when it is set and valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct UserDirs {
  std::optional<std::filesystem::path> roaming;  // settings, the log, the update state
  std::optional<std::filesystem::path> local;    // downloads
};

// Windows: APPDATA and LOCALAPPDATA. Elsewhere: those when set and not empty, otherwise the
// XDG homes: $XDG_CONFIG_HOME (or ~/.config) and $XDG_DATA_HOME (or ~/.local/share).
UserDirs user_dirs(const EnvLookup& env);
// The same from this process's environment.
UserDirs user_dirs();

}  // namespace velto::shell
