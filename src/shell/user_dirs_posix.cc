#include "shell/user_dirs.h"

namespace velto::shell {
namespace {

namespace fs = std::filesystem;

// A value that is set and not empty.
std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The Windows variable when set; else the XDG variable when it holds an absolute path (a
// relative one is ignored, as XDG asks); else `fallback` under the home folder.
std::optional<fs::path> pick(const EnvLookup& env, const char* windows_name, const char* xdg_name,
                             const char* fallback) {
  if (std::optional<std::string> value = non_empty(env, windows_name)) return fs::path(*value);
  if (std::optional<std::string> xdg = non_empty(env, xdg_name)) {
    if (fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  }
  if (std::optional<std::string> home = non_empty(env, "HOME")) {
    return fs::path(*home) / fallback;
  }
  return std::nullopt;
}

}  // namespace

UserDirs user_dirs(const EnvLookup& env) {
  return UserDirs{
      .roaming = pick(env, "APPDATA", "XDG_CONFIG_HOME", ".config"),
      .local = pick(env, "LOCALAPPDATA", "XDG_DATA_HOME", ".local/share"),
  };
}

}  // namespace velto::shell
