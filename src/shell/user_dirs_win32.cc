#include "shell/user_dirs.h"

#include "base/utf16.h"

namespace velto::shell {
namespace {

// A set value is used as it stands, empty or not.
std::optional<std::filesystem::path> folder(const EnvLookup& env, const char* name) {
  const std::optional<std::string> value = env(name);
  if (!value) return std::nullopt;
  return path_from_utf8(*value);
}

}  // namespace

UserDirs user_dirs(const EnvLookup& env) {
  return UserDirs{.roaming = folder(env, "APPDATA"), .local = folder(env, "LOCALAPPDATA")};
}

}  // namespace velto::shell
